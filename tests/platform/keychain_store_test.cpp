// Runs against the real keyring of the private test session. The failure cases run in a child
// process of this test binary, on a private bus of their own, so that the keyring backend that
// QtKeychain picks once per process is the one under test.
#include "platform/keychain_store.h"

#include "coro_helpers.h"
#include "platform/errors.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusVirtualObject>
#include <QProcess>
#include <QTemporaryDir>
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
        return std::string("StorageError: ") + e.what();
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
        f.write(QStringLiteral(R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path=%1</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)")
                    .arg(m_dir.filePath("bus"))
                    .toUtf8());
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
QString runProbe(const EmptyBus &bus, const QString &mode)
{
    QProcess child;
    auto env = QProcessEnvironment::systemEnvironment();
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

// The child side of the two tests above; disabled unless a parent starts it.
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
    }
}
