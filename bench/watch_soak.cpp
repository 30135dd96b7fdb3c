// How the program's memory behaves over a long watch: starts loopback shields that stream events
// and answer the watchers' polls, pairs them in the session's keyring, runs the real program in the
// background on them, and samples its resident memory and its share of a core beside the share
// the stand-in shields (this process) take in the same run. After the warm-up, prints the growth
// per hour (least squares over the samples) and the median shares. With --tls the shields answer
// over TLS with a certificate of a certificate authority made for the run, which the program
// trusts as a system one: it runs with that authority alone in place of the system's certificate
// folder (bwrap binds it there, for the program only). Run it through bench/watch_soak, which
// gives it the private test session.
#include "coro_helpers.h"
#include "loopback_server.h"
#include "test_notification_server.h"

#include "platform/keychain_store.h"
#include "shield/seal.h"
#include "shield/storage.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSslConfiguration>
#include <QSslKey>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <memory>
#include <optional>
#include <vector>

using namespace ostrelin;
using namespace ostrelin::testing;

namespace {

const HttpHeaders Json = { { "Content-Type", "application/json" } };
/// Milliseconds between two moments at which some of the shields send an event.
constexpr int EventTick = 10;

/// One shield: its event stream stays open; its polls get the answers a plain shield gives.
struct SoakShield
{
    std::unique_ptr<LoopbackServer> server;
    std::vector<QPointer<Exchange>> streams;
    qint64 sent = 0;

    /// With `keepAlive`, the polls' connections stay open for the next request, as behind most web
    /// servers; otherwise each answer closes its connection.
    SoakShield(const std::optional<QSslConfiguration> &tls, bool keepAlive)
        : server(tls ? std::make_unique<LoopbackServer>(*tls) : std::make_unique<LoopbackServer>())
    {
        server->setHandler([this, keepAlive](Exchange &e) {
            const auto respond = [&e, keepAlive](int status, const QByteArray &body) {
                if (keepAlive)
                    e.respondKeepingAlive(status, body, Json);
                else
                    e.respond(status, body, Json);
            };
            const QByteArray target = e.request().target;
            if (target == "/api/stream") {
                e.head(200, { { "Content-Type", "text/event-stream" } });
                streams.push_back(&e);
            } else if (target == "/api/me") {
                respond(200,
                    R"({"device":{"name":"PC","prefs":{"throttle":false,"challenge":false,"block":true,)"
                    R"("ban":true,"money":true}},"notifications":true})");
            } else if (target == "/api/approvals") {
                respond(200, R"({"enabled":true,"items":[]})");
            } else if (target == "/api/incidents") {
                respond(200, R"({"enabled":true,"incidents":[]})");
            } else {
                respond(404, R"({"error":"not found"})");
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

/// What process `pid` has resident of the OpenGL driver (its DRI module and the LLVM it
/// compiles with), in KiB.
qint64 driverKiB(qint64 pid)
{
    QFile smaps(QStringLiteral("/proc/%1/smaps").arg(pid));
    if (!smaps.open(QIODevice::ReadOnly))
        return -1;
    qint64 kib = 0;
    bool driver = false;
    for (const QByteArray &line : smaps.readAll().split('\n')) {
        if (line.startsWith("Rss:")) {
            if (driver)
                kib += line.mid(4).trimmed().split(' ').value(0).toLongLong();
        } else if (!line.isEmpty() && !std::isupper(static_cast<unsigned char>(line[0]))) {
            // A mapping's first line: its address range, then, for a file, its path.
            driver = line.contains("libLLVM") || line.contains("_dri.so") || line.contains("libgallium");
        }
    }
    return kib;
}

/// How long the program's interface thread keeps a call waiting: a call every 50 ms to its debug
/// probe (answered on that thread), from a thread of its own so that this process's load does not
/// delay the answers it reads. Holds the longest wait since the last take() and overall.
class Responsiveness
{
public:
    explicit Responsiveness(QString service)
        : m_thread(QThread::create([this, service] { loop(service); }))
    {
        m_thread->start();
    }
    ~Responsiveness()
    {
        m_stop = true;
        m_thread->wait();
    }
    /// The longest wait since the last call, in ms, and resets it; -1 before any answer.
    double take() { return double(m_longest.exchange(-1)) / 1000.0; }
    /// Calls since the start of measuring, and those that waited more than 16 ms.
    [[nodiscard]] qint64 calls() const { return m_calls; }
    [[nodiscard]] qint64 slow() const { return m_slow; }
    [[nodiscard]] double longest() const { return double(m_longestMeasured) / 1000.0; }
    void startMeasuring() { m_measuring = true; }

private:
    void loop(const QString &service)
    {
        QDBusConnection bus = QDBusConnection::sessionBus();
        const QDBusMessage call = QDBusMessage::createMethodCall(service, QStringLiteral("/DebugProbe"),
            QStringLiteral("eu.quellmarch.ostrelin.DebugProbe"), QStringLiteral("FramesSwapped"));
        QElapsedTimer clock;
        while (!m_stop) {
            clock.start();
            const QDBusMessage reply = bus.call(call, QDBus::Block, 5000);
            const qint64 us = clock.nsecsElapsed() / 1000;
            if (reply.type() == QDBusMessage::ReplyMessage) {
                qint64 seen = m_longest;
                while (us > seen && !m_longest.compare_exchange_weak(seen, us)) { }
                if (m_measuring) {
                    ++m_calls;
                    m_slow += us > 16000;
                    m_longestMeasured = std::max<qint64>(m_longestMeasured, us);
                }
            }
            QThread::msleep(50);
        }
    }

    std::unique_ptr<QThread> m_thread;
    std::atomic<bool> m_stop = false;
    std::atomic<bool> m_measuring = false;
    std::atomic<qint64> m_longest = -1;
    std::atomic<qint64> m_calls = 0;
    std::atomic<qint64> m_slow = 0;
    std::atomic<qint64> m_longestMeasured = 0;
};

/// CPU time (user and system) of process `pid` so far, in seconds, or -1.
double cpuSeconds(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray line = stat.readAll();
    // Fields after the command's closing parenthesis, which may itself hold spaces: utime and stime
    // are the 14th and 15th fields of the line, the 12th and 13th after it.
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return -1;
    return double(fields[11].toLongLong() + fields[12].toLongLong()) / double(sysconf(_SC_CLK_TCK));
}

/// The process that `pid` runs the program in: itself, or the first descendant that runs it (under
/// bwrap, or under a tool given with --through).
qint64 programPid(qint64 pid, const QString &program)
{
    const QString wanted = QFileInfo(program).canonicalFilePath();
    std::vector<qint64> queue { pid };
    for (size_t i = 0; i < queue.size() && i < 64; ++i) {
        if (QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(queue[i])) == wanted)
            return queue[i];
        QFile children(QStringLiteral("/proc/%1/task/%1/children").arg(queue[i]));
        if (children.open(QIODevice::ReadOnly)) {
            for (const QByteArray &child : children.readAll().trimmed().split(' '))
                if (!child.isEmpty())
                    queue.push_back(child.toLongLong());
        }
    }
    return -1;
}

double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

/// Runs `command`; false (with what it said) when it fails.
bool runTool(const QString &command, const QStringList &arguments, const QString &folder)
{
    QProcess tool;
    tool.setWorkingDirectory(folder);
    tool.setProcessChannelMode(QProcess::MergedChannels);
    tool.start(command, arguments);
    if (tool.waitForFinished(60000) && tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0)
        return true;
    std::fprintf(stderr, "%s failed: %s\n", qPrintable(command), tool.readAll().constData());
    return false;
}

/// A certificate authority made for this run, in `folder`, and a certificate for 127.0.0.1 that it
/// signed: the shields' TLS configuration. `folder`/ca holds the authority alone, in the hashed form
/// of a system certificate folder.
std::optional<QSslConfiguration> privateAuthority(const QString &folder)
{
    const QString openssl = QStringLiteral("openssl");
    const auto in = [&](const char *name) { return QDir(folder).filePath(QString::fromLatin1(name)); };
    QFile ext(in("leaf.ext"));
    if (!ext.open(QIODevice::WriteOnly))
        return std::nullopt;
    ext.write("subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n");
    ext.close();
    QDir(folder).mkdir(QStringLiteral("ca"));
    const bool made = runTool(openssl,
                          { "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes", "-days",
                              "2", "-subj", "/CN=Soak test authority", "-keyout", "ca.key", "-out", "ca/ca.pem" },
                          folder)
        && runTool(openssl,
            { "req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes", "-subj", "/CN=127.0.0.1",
                "-keyout", "leaf.key", "-out", "leaf.csr" },
            folder)
        && runTool(openssl,
            { "x509", "-req", "-in", "leaf.csr", "-CA", "ca/ca.pem", "-CAkey", "ca.key", "-CAcreateserial", "-days",
                "2", "-extfile", "leaf.ext", "-out", "leaf.pem" },
            folder)
        && runTool(openssl, { "rehash", "ca" }, folder);
    if (!made)
        return std::nullopt;
    QFile cert(in("leaf.pem"));
    QFile key(in("leaf.key"));
    if (!cert.open(QIODevice::ReadOnly) || !key.open(QIODevice::ReadOnly))
        return std::nullopt;
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    config.setLocalCertificate(QSslCertificate(cert.readAll()));
    config.setPrivateKey(QSslKey(key.readAll(), QSsl::Ec));
    config.setPeerVerifyMode(QSslSocket::VerifyNone);
    return config;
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
    args.addOption({ QStringLiteral("sample"), QStringLiteral("Seconds between samples (30)."), QStringLiteral("s"),
        QStringLiteral("30") });
    args.addOption({ QStringLiteral("platform"),
        QStringLiteral("The program's platform plugin (offscreen; xcb under bench/watch_soak --x11)."),
        QStringLiteral("name"), QStringLiteral("offscreen") });
    args.addOption({ QStringLiteral("through"),
        QStringLiteral("A tool that runs the program, with its arguments (\"heaptrack -o /tmp/x\")."),
        QStringLiteral("command") });
    args.addOption(
        { QStringLiteral("tls"), QStringLiteral("The shields answer over TLS (with a private authority).") });
    args.addOption({ QStringLiteral("keep-alive"),
        QStringLiteral("The shields keep the polls' connections open after an answer (otherwise each answer closes its "
                       "connection).") });
    args.process(app);
    const int shieldCount = args.value(QStringLiteral("shields")).toInt();
    const int rate = std::max(1, args.value(QStringLiteral("rate")).toInt());
    const double warmup = args.value(QStringLiteral("warmup")).toDouble();
    const double minutes = args.value(QStringLiteral("minutes")).toDouble();

    QTemporaryDir scratch;
    std::optional<QSslConfiguration> tls;
    if (args.isSet(QStringLiteral("tls"))) {
        tls = privateAuthority(scratch.path());
        if (!tls) {
            std::fprintf(stderr, "could not make the private certificate authority\n");
            return 2;
        }
    }

    TestNotificationServer notifications;
    KeychainStore keychain;
    SecureStore::setInstance(&keychain);
    ShieldStore store;
    std::vector<std::unique_ptr<SoakShield>> shields;
    for (int i = 0; i < shieldCount; ++i) {
        shields.push_back(std::make_unique<SoakShield>(tls, args.isSet(QStringLiteral("keep-alive"))));
        Shield entry;
        entry.id = QStringLiteral("soak-%1").arg(i);
        entry.url = shields.back()->server->base();
        entry.name = QStringLiteral("Boutique %1").arg(i);
        entry.key = QStringLiteral("k-soak-%1").arg(i);
        run(store.add(entry, newDeviceKey()));
    }

    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), args.value(QStringLiteral("platform")));
    const QString probe = QStringLiteral("eu.quellmarch.ostrelin.SoakProbe");
    env.insert(QStringLiteral("OSTRELIN_DEBUG_PROBE"), probe);
    program.setProcessEnvironment(env);
    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    const QString executable = args.value(QStringLiteral("program"));
    QStringList command = QProcess::splitCommand(args.value(QStringLiteral("through")));
    if (tls) {
        command = QStringList { "bwrap", "--dev-bind", "/", "/", "--bind",
            QDir(scratch.path()).filePath(QStringLiteral("ca")), "/etc/ssl/certs" }
            + command;
    }
    command << executable << QStringLiteral("--background");
    program.start(command.takeFirst(), command);
    if (!program.waitForStarted(10000)) {
        std::fprintf(stderr, "the program did not start: %s\n", qPrintable(program.errorString()));
        return 2;
    }
    qint64 pid = -1;
    for (int tries = 0; pid < 0 && tries < 100; ++tries) {
        pid = programPid(program.processId(), executable);
        if (pid < 0)
            QThread::msleep(50);
    }
    if (pid < 0) {
        std::fprintf(stderr, "the program's process was not found\n");
        return 2;
    }
    const qint64 self = QCoreApplication::applicationPid();
    Responsiveness responsiveness(probe);

    // Each shield sends at its own moment of the period, as shields that know nothing of each
    // other do: the program wakes for a few streams at a time, not once for all of them together.
    const int period = 1000 / rate;
    const int moments = std::max(1, period / EventTick);
    int slot = 0;
    QTimer events;
    events.setTimerType(Qt::PreciseTimer);
    QObject::connect(&events, &QTimer::timeout, [&] {
        for (size_t i = size_t(slot); i < shields.size(); i += size_t(moments))
            shields[i]->emitEvent();
        slot = (slot + 1) % moments;
    });
    events.start(period / moments);

    QElapsedTimer clock;
    clock.start();
    std::vector<std::pair<double, double>> measured;
    // Shares of a core over each sample's interval: the program's, and the stand-in shields'.
    std::vector<double> programShares, shieldShares;
    double lastAt = 0, lastProgram = cpuSeconds(pid), lastShields = cpuSeconds(self);
    QTimer sampler;
    QObject::connect(&sampler, &QTimer::timeout, [&] {
        const double at = double(clock.elapsed()) / 60000.0;
        const qint64 kib = statusField(pid, "VmRSS:");
        const double programCpu = cpuSeconds(pid), shieldsCpu = cpuSeconds(self);
        const double seconds = (at - lastAt) * 60.0;
        const double programShare = 100.0 * (programCpu - lastProgram) / seconds;
        const double shieldShare = 100.0 * (shieldsCpu - lastShields) / seconds;
        lastAt = at;
        lastProgram = programCpu;
        lastShields = shieldsCpu;
        qint64 open = 0;
        for (const auto &s : shields)
            for (const auto &stream : s->streams)
                open += stream && !stream->disconnected();
        std::printf("%7.2f min  RSS %7.1f MiB  threads %3d  open streams %lld  CPU %5.1f %%  shields' CPU %5.1f %%"
                    "  GL driver %5.1f MiB  longest wait %6.1f ms\n",
            at, double(kib) / 1024.0, int(statusField(pid, "Threads:")), static_cast<long long>(open), programShare,
            shieldShare, double(driverKiB(pid)) / 1024.0, responsiveness.take());
        std::fflush(stdout);
        if (at >= warmup) {
            responsiveness.startMeasuring();
            measured.push_back({ at, double(kib) });
            programShares.push_back(programShare);
            shieldShares.push_back(shieldShare);
        }
        if (at >= warmup + minutes || program.state() == QProcess::NotRunning)
            app.quit();
    });
    sampler.start(args.value(QStringLiteral("sample")).toInt() * 1000);
    app.exec();

    int status = 0;
    if (program.state() == QProcess::NotRunning) {
        std::fprintf(stderr, "the program ended early (exit %d)\n", program.exitCode());
        status = 1;
    } else if (measured.size() >= 2) {
        std::printf(
            "growth after %.1f min of warm-up, over %.1f min: %.2f MiB per hour (%d shields, %d events/s each)\n",
            warmup, measured.back().first - measured.front().first, growthPerHour(measured), shieldCount, rate);
        std::printf("median share of a core: program %.1f %%, stand-in shields %.1f %% (%s; peak RSS %.1f MiB)\n",
            median(programShares), median(shieldShares), tls ? "TLS" : "plain HTTP",
            double(statusField(pid, "VmHWM:")) / 1024.0);
        // The polls come once a minute: over whole minutes, each sample counts its share of a round.
        const size_t perMinute = size_t(std::max(1, 60 / std::max(1, args.value(QStringLiteral("sample")).toInt())));
        const size_t whole = programShares.size() - programShares.size() % perMinute;
        if (whole > 0) {
            double sum = 0;
            for (size_t i = 0; i < whole; ++i)
                sum += programShares[i];
            std::printf("mean share of a core over %zu whole minutes (poll rounds): program %.1f %%\n",
                whole / perMinute, sum / double(whole));
        }
        std::printf("interface thread: %lld calls after the warm-up, %lld waited over 16 ms, the longest %.1f ms\n",
            static_cast<long long>(responsiveness.calls()), static_cast<long long>(responsiveness.slow()),
            responsiveness.longest());
    }
    program.terminate();
    if (!program.waitForFinished(10000))
        program.kill();
    for (int i = 0; i < shieldCount; ++i)
        run(store.remove(QStringLiteral("soak-%1").arg(i)));
    SecureStore::setInstance(nullptr);
    return status;
}
