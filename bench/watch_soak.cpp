// How the program's memory behaves over a long watch: starts loopback shields that stream events
// and answer the watchers' polls, pairs them in the session's keyring, runs the real program in the
// background on them, and samples its resident memory. After the warm-up, prints the growth per
// hour (least squares over the samples). Run it through bench/watch_soak, which gives it the
// private test session.
#include "coro_helpers.h"
#include "loopback_server.h"
#include "test_notification_server.h"

#include "platform/keychain_store.h"
#include "shield/seal.h"
#include "shield/storage.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QPointer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTimer>

#include <cstdio>
#include <memory>
#include <vector>

using namespace ostrelin;
using namespace ostrelin::testing;

namespace {

const HttpHeaders Json = { { "Content-Type", "application/json" } };

/// One shield: its event stream stays open; its polls get the answers a plain shield gives.
struct SoakShield
{
    LoopbackServer server;
    std::vector<QPointer<Exchange>> streams;
    qint64 sent = 0;

    SoakShield()
    {
        server.setHandler([this](Exchange &e) {
            const QByteArray target = e.request().target;
            if (target == "/api/stream") {
                e.head(200, { { "Content-Type", "text/event-stream" } });
                streams.push_back(&e);
            } else if (target == "/api/me") {
                e.respond(200,
                    R"({"device":{"name":"PC","prefs":{"throttle":false,"challenge":false,"block":true,)"
                    R"("ban":true,"money":true}},"notifications":true})",
                    Json);
            } else if (target == "/api/approvals") {
                e.respond(200, R"({"enabled":true,"items":[]})", Json);
            } else if (target == "/api/incidents") {
                e.respond(200, R"({"enabled":true,"incidents":[]})", Json);
            } else {
                e.respond(404, R"({"error":"not found"})", Json);
            }
        });
    }

    /// One event on every open stream: traffic the shield let through, which raises no alert.
    void emitEvent()
    {
        const QByteArray line = "data: {\"kind\":\"decision\",\"action\":\"allow\",\"title\":\"Page vue\","
                                "\"ip\":\"198.51.100."
            + QByteArray::number(sent % 250) + "\",\"country\":\"FR\",\"method\":\"GET\",\"path\":\"/produits/"
            + QByteArray::number(sent) + "\",\"time\":\"2026-03-14T09:00:00Z\",\"enforced\":false}\n\n";
        ++sent;
        for (const auto &stream : streams) {
            if (stream && !stream->disconnected())
                stream->write(line);
        }
    }
};

/// The number in field `name` ("VmRSS:", "Threads:") of the process's status, or -1.
qint64 statusField(qint64 pid, QByteArrayView name)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(name))
            return line.mid(name.size()).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

/// The slope of the least-squares line through (minutes, KiB), in MiB per hour.
double growthPerHour(const std::vector<std::pair<double, double>> &samples)
{
    const double n = double(samples.size());
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (const auto &[x, y] : samples) {
        sx += x;
        sy += y;
        sxx += x * x;
        sxy += x * y;
    }
    const double slope = (n * sxy - sx * sy) / (n * sxx - sx * sx); // KiB per minute
    return slope * 60.0 / 1024.0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser args;
    args.addHelpOption();
    args.addOption({ QStringLiteral("program"), QStringLiteral("The ostrelin executable."), QStringLiteral("path") });
    args.addOption({ QStringLiteral("shields"), QStringLiteral("Shields to watch (50)."), QStringLiteral("n"),
        QStringLiteral("50") });
    args.addOption({ QStringLiteral("rate"), QStringLiteral("Events a second on each stream (2)."), QStringLiteral("n"),
        QStringLiteral("2") });
    args.addOption({ QStringLiteral("warmup"), QStringLiteral("Minutes before measuring (10)."), QStringLiteral("min"),
        QStringLiteral("10") });
    args.addOption({ QStringLiteral("minutes"), QStringLiteral("Minutes measured after the warm-up (60)."),
        QStringLiteral("min"), QStringLiteral("60") });
    args.process(app);
    const int shieldCount = args.value(QStringLiteral("shields")).toInt();
    const int rate = std::max(1, args.value(QStringLiteral("rate")).toInt());
    const double warmup = args.value(QStringLiteral("warmup")).toDouble();
    const double minutes = args.value(QStringLiteral("minutes")).toDouble();

    TestNotificationServer notifications;
    KeychainStore keychain;
    SecureStore::setInstance(&keychain);
    ShieldStore store;
    std::vector<std::unique_ptr<SoakShield>> shields;
    for (int i = 0; i < shieldCount; ++i) {
        shields.push_back(std::make_unique<SoakShield>());
        Shield entry;
        entry.id = QStringLiteral("soak-%1").arg(i);
        entry.url = shields.back()->server.base();
        entry.name = QStringLiteral("Boutique %1").arg(i);
        entry.key = QStringLiteral("k-soak-%1").arg(i);
        run(store.add(entry, newDeviceKey()));
    }

    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    program.setProcessEnvironment(env);
    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    program.start(args.value(QStringLiteral("program")), { QStringLiteral("--background") });
    if (!program.waitForStarted(10000)) {
        std::fprintf(stderr, "the program did not start: %s\n", qPrintable(program.errorString()));
        return 2;
    }
    const qint64 pid = program.processId();

    QTimer events;
    QObject::connect(&events, &QTimer::timeout, [&] {
        for (auto &s : shields)
            s->emitEvent();
    });
    events.start(1000 / rate);

    QElapsedTimer clock;
    clock.start();
    std::vector<std::pair<double, double>> measured;
    QTimer sampler;
    QObject::connect(&sampler, &QTimer::timeout, [&] {
        const double at = double(clock.elapsed()) / 60000.0;
        const qint64 kib = statusField(pid, "VmRSS:");
        qint64 open = 0;
        for (const auto &s : shields)
            for (const auto &stream : s->streams)
                open += stream && !stream->disconnected();
        std::printf("%7.2f min  RSS %7.1f MiB  threads %3d  open streams %lld\n", at, double(kib) / 1024.0,
            int(statusField(pid, "Threads:")), static_cast<long long>(open));
        std::fflush(stdout);
        if (at >= warmup)
            measured.push_back({ at, double(kib) });
        if (at >= warmup + minutes || program.state() == QProcess::NotRunning)
            app.quit();
    });
    sampler.start(30000);
    app.exec();

    int status = 0;
    if (program.state() == QProcess::NotRunning) {
        std::fprintf(stderr, "the program ended early (exit %d)\n", program.exitCode());
        status = 1;
    } else if (measured.size() >= 2) {
        std::printf(
            "growth after %.1f min of warm-up, over %.1f min: %.2f MiB per hour (%d shields, %d events/s each)\n",
            warmup, measured.back().first - measured.front().first, growthPerHour(measured), shieldCount, rate);
    }
    program.terminate();
    if (!program.waitForFinished(10000))
        program.kill();
    for (int i = 0; i < shieldCount; ++i)
        run(store.remove(QStringLiteral("soak-%1").arg(i)));
    SecureStore::setInstance(nullptr);
    return status;
}
