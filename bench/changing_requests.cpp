// What sending every request that changes something on a connection of its own costs: N POSTs, one
// after the other as a user's actions come, to a loopback shield that keeps connections alive for
// whoever does not ask to close them, against N GETs on the connection the polls keep alive.
// Prints the time per request and how many connections the shield accepted for each kind.
#include "coro_helpers.h"
#include "loopback_server.h"

#include "platform/network_http_client.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <cstdio>

using namespace ostrelin;
using namespace ostrelin::testing;

namespace {

struct Figures
{
    double msPerRequest = 0;
    int connections = 0;
};

Figures timeRequests(const QByteArray &method, int count)
{
    LoopbackServer server;
    server.setHandler([](Exchange &e) {
        // As an HTTP/1.1 server does: alive unless the client asked to close.
        if (e.request().header("Connection").toLower().contains("close"))
            e.respond(200, R"({"ok":true})");
        else
            e.respondKeepingAlive(200, R"({"ok":true})");
    });
    NetworkHttpClient client;
    HttpRequest request;
    request.url = server.url(QStringLiteral("/api/approvals/a1/approve"));
    request.method = method;
    // One request first, so that the figures leave out the first connection of either kind.
    run(fetch(client, request));
    const int before = server.connections();
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < count; ++i) {
        if (run(fetch(client, request)).status != 200)
            qFatal("the loopback shield did not answer 200");
    }
    return { double(timer.nsecsElapsed()) / 1e6 / count, server.connections() - before };
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int count = argc > 1 ? std::atoi(argv[1]) : 500;
    for (const QByteArray method : { "GET", "POST" }) {
        const Figures f = timeRequests(method, count);
        std::printf("%-4s x %d: %.3f ms per request, %d connections\n", method.constData(), count, f.msPerRequest,
            f.connections);
    }
    return 0;
}
