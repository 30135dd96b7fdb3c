// What sending every request that changes something on a connection of its own costs: N POSTs, one
// after the other as a user's actions come, to a loopback shield that keeps connections alive for
// whoever does not ask to close them, against N GETs on the connection the polls keep alive; over
// plain HTTP, and over TLS (where each connection of its own costs a handshake). Prints the time
// per request and how many connections the shield accepted for each kind.
#include "coro_helpers.h"
#include "loopback_server.h"
#include "self_signed_tls.h"

#include "platform/network_http_client.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSslConfiguration>
#include <QSslServer>
#include <QSslSocket>

#include <cstdio>
#include <functional>

using namespace ostrelin;
using namespace ostrelin::testing;

namespace {

struct Figures
{
    double msPerRequest = 0;
    int connections = 0;
};

/// An HTTPS shield on loopback with the tests' self-signed certificate, which the client is told to
/// trust; alive unless the client asked to close, as an HTTP/1.1 server is.
class TlsShield
{
public:
    TlsShield()
    {
        const QSslCertificate certificate = selfSignedCertificate();
        m_server.setSslConfiguration(selfSignedServerConfiguration());
        QSslConfiguration trusting = QSslConfiguration::defaultConfiguration();
        trusting.addCaCertificate(certificate);
        QSslConfiguration::setDefaultConfiguration(trusting);
        QObject::connect(&m_server, &QSslServer::pendingConnectionAvailable, &m_server, [this] {
            while (auto *socket = static_cast<QSslSocket *>(m_server.nextPendingConnection())) {
                ++connections;
                QObject::connect(socket, &QSslSocket::readyRead, socket, [socket] { answer(socket); });
                QObject::connect(socket, &QSslSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
        if (!m_server.listen(QHostAddress::LocalHost, 0))
            qFatal("cannot listen");
    }
    QUrl url() const
    {
        return QUrl(QStringLiteral("https://127.0.0.1:%1/api/approvals/a1/approve").arg(m_server.serverPort()));
    }

    int connections = 0;

private:
    /// Answers each whole request on the socket (these carry no body).
    static void answer(QSslSocket *socket)
    {
        QByteArray buffer = socket->property("pending").toByteArray() + socket->readAll();
        qsizetype end;
        while ((end = buffer.indexOf("\r\n\r\n")) >= 0) {
            const bool close = buffer.left(end).toLower().contains("connection: close");
            buffer.remove(0, end + 4);
            socket->write(QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 11\r\nConnection: ")
                + (close ? "close" : "keep-alive") + "\r\n\r\n{\"ok\":true}");
            if (close) {
                socket->disconnectFromHost();
                return;
            }
        }
        socket->setProperty("pending", buffer);
    }

    QSslServer m_server;
};

Figures timeOn(const QUrl &url, const QByteArray &method, int count, const std::function<int()> &connections)
{
    NetworkHttpClient client;
    HttpRequest request;
    request.url = url;
    request.method = method;
    // One request first, so that the figures leave out the first connection of either kind.
    run(fetch(client, request));
    const int before = connections();
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < count; ++i) {
        if (run(fetch(client, request)).status != 200)
            qFatal("the loopback shield did not answer 200");
    }
    return { double(timer.nsecsElapsed()) / 1e6 / count, connections() - before };
}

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
    return timeOn(
        server.url(QStringLiteral("/api/approvals/a1/approve")), method, count, [&] { return server.connections(); });
}

Figures timeTlsRequests(TlsShield &shield, const QByteArray &method, int count)
{
    return timeOn(shield.url(), method, count, [&] { return shield.connections; });
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int count = argc > 1 ? std::atoi(argv[1]) : 500;
    for (const QByteArray method : { "GET", "POST" }) {
        const Figures f = timeRequests(method, count);
        std::printf("http  %-4s x %d: %.3f ms per request, %d connections\n", method.constData(), count, f.msPerRequest,
            f.connections);
    }
    TlsShield shield;
    for (const QByteArray method : { "GET", "POST" }) {
        const Figures f = timeTlsRequests(shield, method, count);
        std::printf("https %-4s x %d: %.3f ms per request, %d connections\n", method.constData(), count, f.msPerRequest,
            f.connections);
    }
    return 0;
}
