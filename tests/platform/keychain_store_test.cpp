// Runs against the real keyring of the private test session. The failure cases run in a child
// process of this test binary, on a private bus of their own, so that the keyring backend that
// QtKeychain picks once per process is the one under test.
#include "platform/keychain_store.h"

#include "coro_helpers.h"
#include "private_bus_config.h"
#include "platform/errors.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QUuid>

#include <csignal>
#include <iostream>

using namespace ostrelin;
using namespace ostrelin::testing;

namespace {

QString uniqueKey(const char *what)
{
    return QStringLiteral("%1-%2").arg(QLatin1String(what), QUuid::createUuid().toString(QUuid::WithoutBraces));
}

// What a job ended with, as "<kind>: <text>".
template <typename T> std::string outcome(QCoro::Task<T> task)
{
    try {
        if constexpr (std::is_void_v<T>) {
            run(std::move(task), 20000);
            return "ok";
        } else {
            const auto value = run(std::move(task), 20000);
            return value ? "value: " + value->toStdString() : "none";
        }
    } catch (const TimeoutError &e) {
        return std::string("TimeoutError: ") + e.what();
    } catch (const StorageError &e) {
        static const char *const reasons[] = { "failed", "locked", "denied", "unavailable" };
        return std::string("StorageError: ") + e.what() + " {" + reasons[int(e.reason)] + "}";
    } catch (const std::exception &e) {
        return std::string("other: ") + e.what();
    }
}

/// A session bus with no services on it and no way to start any.
class EmptyBus
{
public:
    EmptyBus()
    {
        const QString config = m_dir.filePath("bus.conf");
        QFile f(config);
        f.open(QIODevice::WriteOnly);
        f.write(privateBusConfig(QStringLiteral("unix:path=") + m_dir.filePath("bus")));
        f.close();
        QProcess daemon;
        daemon.start("dbus-daemon", { "--config-file=" + config, "--fork", "--print-address=1", "--print-pid=1" });
        daemon.waitForFinished(10000);
        const auto lines = QString::fromUtf8(daemon.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
        if (lines.size() >= 2) {
            address = lines[0].trimmed();
            m_pid = lines[1].trimmed().toLongLong();
        }
    }
    ~EmptyBus()
    {
        if (m_pid > 0)
            ::kill(pid_t(m_pid), SIGTERM);
    }
    QString address;

private:
    QTemporaryDir m_dir;
    qint64 m_pid = 0;
};

// Runs this binary's probe in a child process on `bus` and returns the child's output.
QString runProbe(const EmptyBus &bus, const QString &mode, const QProcessEnvironment &extra = {})
{
    QProcess child;
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert(extra);
    env.insert("DBUS_SESSION_BUS_ADDRESS", bus.address);
    env.insert("OSTRELIN_KEYCHAIN_PROBE", mode);
    for (const char *desktop : { "XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "KDE_FULL_SESSION", "QTKEYCHAIN_BACKEND" })
        env.remove(desktop);
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
        { "--gtest_filter=KeychainProbe.*", "--gtest_also_run_disabled_tests" });
    child.waitForFinished(60000);
    const QString output = QString::fromUtf8(child.readAll());
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << output.toStdString();
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    return output;
}

/// Homes of their own for a keyring daemon that a probe starts on its private bus, so that it
/// neither sees nor locks the keyring of the test session.
class KeyringHome
{
public:
    QProcessEnvironment environment() const
    {
        QProcessEnvironment env;
        for (const char *name : { "HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR" }) {
            const QString path = m_dir.filePath(QString::fromLatin1(name));
            QDir().mkpath(path);
            QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
            env.insert(QString::fromLatin1(name), path);
        }
        return env;
    }

private:
    QTemporaryDir m_dir;
};

// The probe's side: the keyring daemon it starts, stops and locks on its private bus.
namespace keyring {

bool waitForService(bool present)
{
    auto *bus = QDBusConnection::sessionBus().interface();
    for (int i = 0; i < 100; ++i) {
        if (bus->isServiceRegistered(QStringLiteral("org.freedesktop.secrets")).value() == present)
            return true;
        QThread::msleep(50);
        QCoreApplication::processEvents();
    }
    return false;
}

/// Starts gnome-keyring-daemon with the login keyring unlocked by its password, as a desktop login does.
bool start()
{
    QProcess daemon;
    daemon.start(
        QStringLiteral("gnome-keyring-daemon"), { QStringLiteral("--unlock"), QStringLiteral("--components=secrets") });
    daemon.write("ostrelin-test");
    daemon.closeWriteChannel();
    daemon.waitForFinished(10000);
    // The daemon forks; its service appears once it is ready, or on first use through activation.
    return waitForService(true);
}

/// Ends the daemon that owns the service on this bus (and only that one: it is checked by its pid).
bool stop()
{
    const uint pid = QDBusConnection::sessionBus().interface()->servicePid(QStringLiteral("org.freedesktop.secrets"));
    QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
    if (pid == 0 || !comm.open(QIODevice::ReadOnly) || comm.readAll().trimmed() != "gnome-keyring-d")
        return false;
    ::kill(pid_t(pid), SIGTERM);
    return waitForService(false);
}

QString defaultCollection()
{
    auto alias = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.secrets"),
        QStringLiteral("/org/freedesktop/secrets"), QStringLiteral("org.freedesktop.Secret.Service"),
        QStringLiteral("ReadAlias"));
    alias << QStringLiteral("default");
    const QDBusMessage reply = QDBusConnection::sessionBus().call(alias);
    return reply.arguments().value(0).value<QDBusObjectPath>().path();
}

bool lock()
{
    auto lock = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.secrets"),
        QStringLiteral("/org/freedesktop/secrets"), QStringLiteral("org.freedesktop.Secret.Service"),
        QStringLiteral("Lock"));
    lock << QVariant::fromValue(QList<QDBusObjectPath> { QDBusObjectPath(defaultCollection()) });
    return QDBusConnection::sessionBus().call(lock).type() == QDBusMessage::ReplyMessage;
}

} // namespace keyring

/// Stands in for a Secret Service whose default collection is locked: Unlock hands out a prompt,
/// which completes as told (dismissed after `answerAfter`, or never when that is negative).
class LockedService final : public QDBusVirtualObject
{
public:
    LockedService(QDBusConnection bus, int answerAfterMs)
        : m_bus(std::move(bus))
        , m_answerAfterMs(answerAfterMs)
    { }
    QString introspect(const QString &) const override { return {}; }
    bool handleMessage(const QDBusMessage &message, const QDBusConnection &) override
    {
        const QString member = message.member();
        calls.append(member);
        QDBusMessage reply = message.createReply();
        if (member == u"ReadAlias")
            reply << QVariant::fromValue(QDBusObjectPath(QStringLiteral("/org/freedesktop/secrets/collection/login")));
        else if (member == u"Get")
            reply << QVariant::fromValue(QDBusVariant(true));
        else if (member == u"Unlock")
            reply << QVariant::fromValue(QList<QDBusObjectPath>())
                  << QVariant::fromValue(QDBusObjectPath(QStringLiteral("/org/freedesktop/secrets/prompt/p1")));
        else if (member == u"Prompt" && m_answerAfterMs >= 0)
            QTimer::singleShot(m_answerAfterMs, [this] {
                auto completed = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/secrets/prompt/p1"),
                    QStringLiteral("org.freedesktop.Secret.Prompt"), QStringLiteral("Completed"));
                completed << true << QVariant::fromValue(QDBusVariant(QString()));
                m_bus.send(completed);
            });
        m_bus.send(reply);
        return true;
    }
    QStringList calls;

private:
    QDBusConnection m_bus;
    int m_answerAfterMs;
};

/// Stands in for a Secret Service without a default collection yet: it answers that, and nothing
/// else, as a service would while it waits for the user to name the new keyring's password.
class UncreatedService final : public QDBusVirtualObject
{
public:
    explicit UncreatedService(QDBusConnection bus)
        : m_bus(std::move(bus))
    { }
    QString introspect(const QString &) const override { return {}; }
    bool handleMessage(const QDBusMessage &message, const QDBusConnection &) override
    {
        if (message.member() == u"ReadAlias") {
            QDBusMessage reply = message.createReply();
            reply << QVariant::fromValue(QDBusObjectPath(QStringLiteral("/")));
            m_bus.send(reply);
        }
        return true;
    }

private:
    QDBusConnection m_bus;
};

/// Owns the secret service's name and never answers: a hung wallet.
class SilentService final : public QDBusVirtualObject
{
public:
    QString introspect(const QString &) const override { return {}; }
    bool handleMessage(const QDBusMessage &, const QDBusConnection &) override
    {
        ++calls;
        return true; // taken, and no reply will ever come
    }
    int calls = 0;
};

} // namespace

TEST(KeychainStore, RoundTripAtTwoServicesOfTheRealKeyring)
{
    KeychainStore store;
    const QString one = QStringLiteral("eu.quellmarch.test.one");
    const QString two = QStringLiteral("eu.quellmarch.test.two");
    const QString key = uniqueKey("round-trip");
    const QString json = QStringLiteral(R"([{"id":"https://a.example#d1","name":"Caf\u00e9 \u2014 \U0001F6E1"}])");

    EXPECT_EQ(run(store.read(one, key)), std::nullopt);
    run(store.write(one, key, json));
    run(store.write(two, key, QStringLiteral("other")));
    EXPECT_EQ(run(store.read(one, key)), json);
    EXPECT_EQ(run(store.read(two, key)), QStringLiteral("other"));

    run(store.write(one, key, QStringLiteral("second")));
    EXPECT_EQ(run(store.read(one, key)), QStringLiteral("second"));
    EXPECT_EQ(run(store.read(two, key)), QStringLiteral("other")) << "services are separate locations";

    run(store.remove(one, key));
    EXPECT_EQ(run(store.read(one, key)), std::nullopt);
    EXPECT_EQ(run(store.read(two, key)), QStringLiteral("other"));
    EXPECT_EQ(outcome(store.remove(one, key)), "ok") << "deleting what is not there succeeds";
    run(store.remove(two, key));
    EXPECT_EQ(run(store.read(two, key)), std::nullopt);
}

TEST(KeychainStore, NoSecretServiceIsAClearStorageError)
{
    EmptyBus bus;
    ASSERT_FALSE(bus.address.isEmpty()) << "dbus-daemon did not start";
    const QString output = runProbe(bus, "absent");
    for (const char *line : { "probe read: StorageError: secure store: reading \"probe\" at eu.quellmarch.probe failed",
             "probe write: StorageError: secure store: writing \"probe\" at eu.quellmarch.probe failed",
             "probe remove: StorageError: secure store: deleting \"probe\" at eu.quellmarch.probe failed" })
        EXPECT_TRUE(output.contains(QLatin1String(line))) << line << "\n--- child output:\n" << output.toStdString();
    EXPECT_EQ(output.count("failed: no secret service is running (The name org.freedesktop.secrets"), 3)
        << output.toStdString();
}

TEST(KeychainStore, HungSecretServiceRunsIntoTheDeadline)
{
    EmptyBus bus;
    ASSERT_FALSE(bus.address.isEmpty()) << "dbus-daemon did not start";
    const QString output = runProbe(bus, "silent");
    EXPECT_TRUE(output.contains("probe read: TimeoutError: secure store: reading \"probe\" at eu.quellmarch.probe "
                                "got no answer within 0.3 s"))
        << output.toStdString();
    EXPECT_TRUE(output.contains("probe service saw calls")) << output.toStdString();
}

TEST(KeychainStore, ALockedKeyringIsSaidAndNeverReadsAsNothingStored)
{
    EmptyBus bus;
    ASSERT_FALSE(bus.address.isEmpty()) << "dbus-daemon did not start";
    KeyringHome home;
    const QString output = runProbe(bus, "locked", home.environment());
    // Unlocking asks the user; no prompter can show on this bus, so the keyring stays locked.
    for (const char *line : { "probe before: value: stored",
             "probe read: StorageError: secure store: reading \"probe\" at eu.quellmarch.probe failed: the keyring "
             "stayed locked",
             "probe write: StorageError: secure store: writing \"probe\" at eu.quellmarch.probe failed: the keyring "
             "stayed locked" })
        EXPECT_TRUE(output.contains(QLatin1String(line))) << line << "\n--- child output:\n" << output.toStdString();
    EXPECT_EQ(output.count("{locked}"), 2) << output.toStdString();
}

TEST(KeychainStore, AfterTheKeyringDaemonRestartsJobsReconnect)
{
    EmptyBus bus;
    ASSERT_FALSE(bus.address.isEmpty()) << "dbus-daemon did not start";
    KeyringHome home;
    const QString output = runProbe(bus, "restart", home.environment());
    for (const char *line : { "probe before: value: stored", "probe restarted", "probe write after: ok",
             "probe read after: value: again", "probe old entry after: value: stored" })
        EXPECT_TRUE(output.contains(QLatin1String(line))) << line << "\n--- child output:\n" << output.toStdString();
}

TEST(KeychainStore, AnUnlockPromptGetsAPersonsTimeNotTheJobDeadline)
{
    EmptyBus bus;
    ASSERT_FALSE(bus.address.isEmpty()) << "dbus-daemon did not start";
    const QString dismissed = runProbe(bus, "prompt-dismissed");
    EXPECT_TRUE(dismissed.contains("probe read: StorageError: secure store: reading \"probe\" at eu.quellmarch.probe "
                                   "failed: the keyring stayed locked: its unlock prompt was dismissed {locked}"))
        << dismissed.toStdString();
    EXPECT_TRUE(dismissed.contains("probe waited for the answer")) << dismissed.toStdString();

    const QString unanswered = runProbe(bus, "prompt-unanswered");
    EXPECT_TRUE(unanswered.contains("probe read: StorageError: secure store: reading \"probe\" at "
                                    "eu.quellmarch.probe failed: the keyring stayed locked: its unlock prompt got no "
                                    "answer within 1 s {locked}"))
        << unanswered.toStdString();
    EXPECT_TRUE(unanswered.contains("probe calls: ReadAlias Get Unlock Prompt Dismiss")) << unanswered.toStdString();
}

TEST(KeychainStore, TheWriteThatCreatesTheFirstKeyringWaitsForThePerson)
{
    EmptyBus bus;
    ASSERT_FALSE(bus.address.isEmpty()) << "dbus-daemon did not start";
    const QString output = runProbe(bus, "uncreated");
    EXPECT_TRUE(output.contains("probe write: TimeoutError: secure store: writing \"probe\" at eu.quellmarch.probe "
                                "got no answer within 1.5 s"))
        << output.toStdString();
    EXPECT_TRUE(output.contains("probe read: TimeoutError: secure store: reading \"probe\" at eu.quellmarch.probe "
                                "got no answer within 0.3 s"))
        << "a read makes no keyring: it keeps the job deadline\n"
        << output.toStdString();
}

// The child side of the tests above; disabled unless a parent starts it.
TEST(KeychainProbe, DISABLED_InChildProcess)
{
    const QByteArray mode = qgetenv("OSTRELIN_KEYCHAIN_PROBE");
    if (mode.isEmpty())
        GTEST_SKIP() << "runs only as the child of a KeychainStore test";
    const QString service = QStringLiteral("eu.quellmarch.probe");
    const QString key = QStringLiteral("probe");
    if (mode == "absent") {
        KeychainStore store;
        std::cout << "probe read: " << outcome(store.read(service, key)) << std::endl;
        std::cout << "probe write: " << outcome(store.write(service, key, "v")) << std::endl;
        std::cout << "probe remove: " << outcome(store.remove(service, key)) << std::endl;
    } else if (mode == "silent") {
        auto bus = QDBusConnection::connectToBus(qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS"), "silent-secrets");
        ASSERT_TRUE(bus.isConnected());
        SilentService silent;
        ASSERT_TRUE(bus.registerVirtualObject("/", &silent, QDBusConnection::SubPath));
        ASSERT_TRUE(bus.registerService("org.freedesktop.secrets"));
        KeychainStore store(300ms);
        std::cout << "probe read: " << outcome(store.read(service, key)) << std::endl;
        if (silent.calls > 0)
            std::cout << "probe service saw calls" << std::endl;
    } else if (mode == "locked" || mode == "restart") {
        ASSERT_TRUE(keyring::start()) << "gnome-keyring-daemon did not start";
        KeychainStore store(3s, 3s);
        run(store.write(service, key, "stored"));
        std::cout << "probe before: " << outcome(store.read(service, key)) << std::endl;
        if (mode == "locked") {
            ASSERT_TRUE(keyring::lock());
            std::cout << "probe read: " << outcome(store.read(service, key)) << std::endl;
            std::cout << "probe write: " << outcome(store.write(service, key, "v")) << std::endl;
        } else {
            ASSERT_TRUE(keyring::stop());
            ASSERT_TRUE(keyring::start());
            std::cout << "probe restarted" << std::endl;
            std::cout << "probe write after: " << outcome(store.write(service, "second", "again")) << std::endl;
            std::cout << "probe read after: " << outcome(store.read(service, "second")) << std::endl;
            std::cout << "probe old entry after: " << outcome(store.read(service, key)) << std::endl;
        }
        keyring::stop();
    } else if (mode == "uncreated") {
        auto bus = QDBusConnection::connectToBus(qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS"), "new-secrets");
        ASSERT_TRUE(bus.isConnected());
        UncreatedService uncreated(bus);
        ASSERT_TRUE(bus.registerVirtualObject("/", &uncreated, QDBusConnection::SubPath));
        ASSERT_TRUE(bus.registerService("org.freedesktop.secrets"));
        KeychainStore store(300ms, 1500ms);
        std::cout << "probe write: " << outcome(store.write(service, key, "v")) << std::endl;
        std::cout << "probe read: " << outcome(store.read(service, key)) << std::endl;
    } else if (mode == "prompt-dismissed" || mode == "prompt-unanswered") {
        auto bus = QDBusConnection::connectToBus(qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS"), "locked-secrets");
        ASSERT_TRUE(bus.isConnected());
        const bool answers = mode == "prompt-dismissed";
        LockedService locked(bus, answers ? 1000 : -1);
        ASSERT_TRUE(bus.registerVirtualObject("/", &locked, QDBusConnection::SubPath));
        ASSERT_TRUE(bus.registerService("org.freedesktop.secrets"));
        // A job deadline far shorter than the user's answer: the prompt must not be cut short by it.
        KeychainStore store(300ms, answers ? 5s : 1s);
        QElapsedTimer waited;
        waited.start();
        std::cout << "probe read: " << outcome(store.read(service, key)) << std::endl;
        if (answers && waited.elapsed() >= 1000)
            std::cout << "probe waited for the answer" << std::endl;
        QTest::qWait(100);
        std::cout << "probe calls: " << locked.calls.join(' ').toStdString() << std::endl;
    }
}
