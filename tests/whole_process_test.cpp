// The real executable, started as a user would start it, reads a paired shield from the test session's
// keyring, sets up its notifications on the session's bus, watches the shield on a loopback socket and
// tells the user about the block the shield streams; driven by keyboard alone, it lets every control of its
// screens be reached. None of its runs prints a warning.
#include "coro_helpers.h"
#include "loopback_server.h"
#include "polkit_stand_in.h"
#include "qr_image.h"
#include "self_signed_tls.h"
#include "test_notification_portal.h"
#include "test_notification_server.h"
#include "test_tray_watcher.h"

#include "common/json.h"
#include "platform/app_identity.h"
#include "platform/dbus_application.h"
#include "platform/device_owner.h"
#include "platform/keychain_store.h"
#include "shield/demo.h"
#include "shield/seal.h"
#include "shield/storage.h"

#include <gtest/gtest.h>

#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLibraryInfo>
#include <QPainter>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSet>
#include <QSslServer>
#include <QSslSocket>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTemporaryDir>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include <csignal>
#include <signal.h>
#include <sys/types.h>

using namespace ostrelin;
using namespace ostrelin::testing;

namespace {

const HttpHeaders Json = { { "Content-Type", "application/json" } };

/// The session's bus may start the program by its name from a service file whose command is
/// `exec`, as the installed one does (the test session's bus reads the services of its
/// XDG_DATA_HOME). Going, it removes the file and ends the program the bus started.
class StartedByTheBus
{
public:
    explicit StartedByTheBus(const QByteArray &exec)
    {
        const QString services = qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/dbus-1/services");
        if (qEnvironmentVariableIsEmpty("XDG_DATA_HOME") || !QDir().mkpath(services))
            return;
        m_file.setFileName(services + QLatin1Char('/') + applicationId() + QStringLiteral(".service"));
        if (!m_file.open(QIODevice::WriteOnly))
            return;
        m_file.write("[D-BUS Service]\nName=" + applicationId().toUtf8() + "\nExec=" + exec + "\n");
        m_file.close();
        reloadBus();
        m_ready = true;
    }
    ~StartedByTheBus()
    {
        m_file.remove();
        reloadBus();
        if (m_started != 0)
            ::kill(pid_t(m_started), SIGTERM);
    }
    StartedByTheBus(const StartedByTheBus &) = delete;
    StartedByTheBus &operator=(const StartedByTheBus &) = delete;

    [[nodiscard]] bool ready() const { return m_ready; }
    /// The process that owns the program's name now, kept to be ended; 0 when none does.
    uint started()
    {
        auto *bus = QDBusConnection::sessionBus().interface();
        if (m_started == 0 && bus->isServiceRegistered(applicationId()))
            m_started = bus->servicePid(applicationId()).value();
        return m_started;
    }

private:
    static void reloadBus()
    {
        QDBusConnection::sessionBus().call(QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
            QStringLiteral("/org/freedesktop/DBus"), QStringLiteral("org.freedesktop.DBus"),
            QStringLiteral("ReloadConfig")));
    }

    QFile m_file;
    bool m_ready = false;
    uint m_started = 0;
};

class WholeProcessTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!QDBusConnection::sessionBus().isConnected())
            GTEST_SKIP() << "no session bus: run the tests through scripts/with-test-session";
        ASSERT_TRUE(notifications.registered());
        SecureStore::setInstance(&keychain);
    }
    void TearDown() override
    {
        for (QProcess *p : { &child, &second }) {
            if (p->state() != QProcess::NotRunning) {
                p->kill();
                p->waitForFinished(5000);
            }
        }
        readChild();
        readSecond();
        expectNoQtWarnings(childOutput);
        expectNoQtWarnings(secondOutput);
        if (paired)
            pairedIds.prepend(QStringLiteral("whole-1"));
        for (const QString &id : pairedIds) {
            try {
                run(store.remove(id));
            } catch (const std::exception &e) {
                ADD_FAILURE() << "keyring clean-up: " << e.what();
            }
        }
        SecureStore::setInstance(nullptr);
    }

    /// A loopback shield that streams one block, stored with its seed in the session's keyring.
    void pairBlockingShield()
    {
        shield.setHandler([](Exchange &e) {
            const QByteArray target = e.request().target;
            if (target == "/api/stream") {
                e.head(200, { { "Content-Type", "text/event-stream" } });
                e.writeLater(300,
                    R"(data: {"kind":"decision","action":"block","ip":"203.0.113.5","country":"FR","rule":"SQLI-1",)"
                    R"("path":"/login","enforced":true})"
                    "\n\n");
            } else if (target == "/api/me") {
                e.respond(200,
                    R"({"device":{"name":"Cet ordinateur","prefs":{"throttle":false,"challenge":false,"block":true,)"
                    R"("ban":true,"money":true}},"notifications":true})",
                    Json);
            } else {
                e.respond(404, R"({"error":"not found"})", Json);
            }
        });

        Shield entry;
        entry.id = QStringLiteral("whole-1");
        entry.url = shield.base();
        entry.name = QStringLiteral("Boutique");
        entry.key = QStringLiteral("k-whole");
        run(store.add(entry, newDeviceKey()));
        paired = true;
    }

    /// One more pairing in the session's keyring, forgotten after the test.
    void pair(
        const QString &id, const QString &name, const QString &url, const QString &kind = QStringLiteral("shield"))
    {
        Shield entry;
        entry.id = id;
        entry.url = url;
        entry.name = name;
        entry.key = QStringLiteral("k-secret-") + id;
        entry.kind = kind;
        run(store.add(entry, newDeviceKey()));
        pairedIds.append(id);
    }

    /// What a command of the program printed, apart on each stream, and how it ended.
    struct Ran
    {
        int status = -1;
        QByteArray out;
        QByteArray err;
    };

    /// The environment of a command for scripts: the test session, and no display of any kind.
    static QProcessEnvironment commandEnvironment(const QProcessEnvironment &extra = {}, const QStringList &unset = {})
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char *name : { "DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM" })
            env.remove(QString::fromLatin1(name));
        for (const QString &name : unset)
            env.remove(name);
        env.insert(QStringLiteral("QT_MESSAGE_PATTERN"), QString::fromLatin1(MessagePattern));
        env.insert(extra);
        return env;
    }

    /// Runs a command of the program to its end while this process serves the loopback shields.
    Ran runCommand(const QStringList &arguments, const QProcessEnvironment &extra = {}, const QStringList &unset = {})
    {
        QProcess process;
        process.setProcessEnvironment(commandEnvironment(extra, unset));
        process.start(QStringLiteral(OSTRELIN_EXECUTABLE), arguments);
        Ran ran;
        if (!process.waitForStarted(5000))
            return ran;
        const bool ended = spinUntil([&] { return process.state() == QProcess::NotRunning; }, 40000);
        if (!ended) {
            process.kill();
            process.waitForFinished(5000);
        }
        ran.out = process.readAllStandardOutput();
        ran.err = process.readAllStandardError();
        if (ended && process.exitStatus() == QProcess::NormalExit)
            ran.status = process.exitCode();
        expectNoQtWarnings(ran.err);
        return ran;
    }

    void expectUnreadableAnswersShownAsFailures(
        const std::function<std::pair<int, QByteArray>(const QByteArray &)> &answer);

    /// A shield that answers its overview with these figures, and 404 to everything else.
    static void serveOverview(LoopbackServer &server, const QByteArray &overview)
    {
        server.setHandler([overview](Exchange &e) {
            if (e.request().target == "/api/overview")
                e.respond(200, overview, Json);
            else
                e.respond(404, R"({"error":"not found"})", Json);
        });
    }

    /// An address on which nothing listens: connections to it are refused.
    static QString nobodyListens()
    {
        QTcpServer probe;
        EXPECT_TRUE(probe.listen(QHostAddress::LocalHost));
        const QString url = QStringLiteral("http://127.0.0.1:%1").arg(probe.serverPort());
        probe.close();
        return url;
    }

    /// Starts the window on the screen of the shield "whole-1" and waits until it says it opened it.
    void openShieldScreen(const QProcessEnvironment &extra)
    {
        startProgram({ QStringLiteral("--open"), QStringLiteral("whole-1") }, extra);
        ASSERT_TRUE(child.waitForStarted(5000)) << child.errorString().toStdString();
        QByteArray said;
        ASSERT_TRUE(firstSays("shield screen opened for whole-1", said)) << said.toStdString();
    }

    /// Starts the real executable on the offscreen platform inside the test session.
    void startProgram(const QStringList &arguments, const QProcessEnvironment &extra = {})
    {
        startProgram(child, arguments, extra);
    }
    static void startProgram(QProcess &process, const QStringList &arguments, const QProcessEnvironment &extra = {})
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // What the program did is read from its developer log, which is off unless asked for.
        env.insert(QStringLiteral("QT_LOGGING_RULES"), QString::fromLatin1(DevLogOn));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(extra);
        // Each message says its kind, so that a warning of Qt or of the views is told apart.
        env.insert(QStringLiteral("QT_MESSAGE_PATTERN"), QString::fromLatin1(MessagePattern));
        process.setProcessEnvironment(env);
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(QStringLiteral(OSTRELIN_EXECUTABLE), arguments);
    }

    static bool nameOwned() { return QDBusConnection::sessionBus().interface()->isServiceRegistered(applicationId()); }

    /// Starts the program and waits until it answers on the bus under its name.
    void startFirstInstance()
    {
        startProgram({});
        ASSERT_TRUE(child.waitForStarted(5000)) << child.errorString().toStdString();
        ASSERT_TRUE(spinUntil([&] { return nameOwned(); }, 30000)) << readChild().toStdString();
    }

    /// Runs a second start to its end while this process keeps answering the bus; its exit status.
    int runSecond(const QStringList &arguments, QByteArray *said = nullptr)
    {
        startProgram(second, arguments);
        if (!second.waitForStarted(5000))
            return -1;
        if (!spinUntil([&] { return second.state() == QProcess::NotRunning; }, 30000))
            return -2;
        if (said)
            *said = readSecond();
        return second.exitStatus() == QProcess::NormalExit ? second.exitCode() : -3;
    }

    /// What the first program said since the last read; all of it stays in childOutput.
    QByteArray readChild() { return readInto(child, childOutput); }
    QByteArray readSecond() { return readInto(second, secondOutput); }
    static QByteArray readInto(QProcess &process, QByteArray &log)
    {
        if (!process.isOpen())
            return {};
        const QByteArray said = process.readAll();
        log += said;
        return said;
    }

    static constexpr char DevLogOn[] = "ostrelin.dev.info=true";
    static constexpr char MessagePattern[] = "[%{type}] %{if-category}%{category}: %{endif}%{message}";

    /// A program run in these tests prints no warning, critical or fatal message of Qt or of its views.
    /// The offscreen platform's own word that it cannot do what a desktop does (raise a window) is
    /// about the test platform, not the program.
    static void expectNoQtWarnings(const QByteArray &output)
    {
        for (const QByteArray &line : output.split('\n')) {
            if (line.startsWith("[warning] This plugin does not support "))
                continue;
            EXPECT_FALSE(line.startsWith("[warning]") || line.startsWith("[critical]") || line.startsWith("[fatal]"))
                << line.toStdString();
        }
    }

    /// What the first program said until `expected` (or 20 s).
    bool firstSays(const QByteArray &expected, QByteArray &said, int ms = 20000)
    {
        return spinUntil(
            [&] {
                said += readChild();
                return said.contains(expected);
            },
            ms);
    }

    /// Pairs the blocking shield and starts the program in the background until its first alert has
    /// reached `portal`; `said` holds what the program printed meanwhile.
    ::testing::AssertionResult alertReaches(const TestNotificationPortal &portal, QByteArray &said)
    {
        pairBlockingShield();
        startProgram({ QStringLiteral("--background") });
        if (!child.waitForStarted(5000))
            return ::testing::AssertionFailure() << child.errorString().toStdString();
        if (!spinUntil(
                [&] {
                    said += readChild();
                    return !portal.added().isEmpty();
                },
                30000))
            return ::testing::AssertionFailure() << "the executable said:\n" << said.toStdString();
        return ::testing::AssertionSuccess();
    }

    TestNotificationServer notifications;
    KeychainStore keychain;
    ShieldStore store;
    LoopbackServer shield;
    QProcess child;
    QProcess second;
    QByteArray childOutput;
    QByteArray secondOutput;
    bool paired = false;
    QStringList pairedIds;
};

const QByteArray BusyShield = R"({"requests":1200,"blocked":35,"challenged":3,"throttled":4,"rate_limited":1,)"
                              R"("bans_active":2,"money":1,"mode":"enforce","version":"2.4.1","uptime":"3 j"})";

} // namespace

TEST_F(WholeProcessTest, TheExecutableWatchesAStoredShieldAndAlertsItsBlock)
{
    pairBlockingShield();
    startProgram({});
    ASSERT_TRUE(child.waitForStarted(5000)) << child.errorString().toStdString();

    // The offscreen window is the active one, so the alert goes to the in-app banner; the program's
    // developer log says what the banner showed.
    QByteArray said;
    const QByteArray expected = "alert shown in the window for whole-1: 🇫🇷 203.0.113.5 bloquée | "
                                "Boutique · France · SQLI-1 · /login";
    const bool shown = spinUntil(
        [&] {
            said += readChild();
            return said.contains(expected);
        },
        30000);
    ASSERT_TRUE(shown) << "the executable said:\n" << said.toStdString();
    EXPECT_EQ(shield.requests().first().header("Authorization"), "Bearer k-whole");
    EXPECT_FALSE(said.contains("local notifications unavailable"));
    // Told in the window, so no system notification as well; and one block is one alert.
    spinUntil([] { return false; }, 500);
    said += readChild();
    EXPECT_TRUE(notifications.notifications().isEmpty());
    EXPECT_EQ(said.count("alert shown in the window"), 1);
    EXPECT_EQ(child.state(), QProcess::Running);
}

// The developer log says at every start how the window is drawn: only when asked for.
TEST_F(WholeProcessTest, TheDeveloperLogIsOffUnlessAsked)
{
    for (const bool asked : { false, true }) {
        QProcess process;
        QProcessEnvironment env;
        if (!asked)
            env.insert(QStringLiteral("QT_LOGGING_RULES"), QString());
        startProgram(process, { QStringLiteral("--self-test") }, env);
        ASSERT_TRUE(process.waitForFinished(30000));
        const QByteArray said = process.readAll();
        EXPECT_TRUE(said.contains("Ostrelin: first frame")) << said.toStdString();
        EXPECT_EQ(said.contains("ostrelin.dev: "), asked) << said.toStdString();
    }
}

TEST_F(WholeProcessTest, InTheBackgroundTheBlockBecomesASystemNotification)
{
    pairBlockingShield();

    // Started at login, say: no window in front, so the alert goes to the system's notifications.
    startProgram({ QStringLiteral("--background") });
    ASSERT_TRUE(child.waitForStarted(5000)) << child.errorString().toStdString();
    QByteArray said;
    const bool notified = spinUntil(
        [&] {
            said += readChild();
            return !notifications.notifications().isEmpty();
        },
        30000);
    ASSERT_TRUE(notified) << "the executable said:\n" << said.toStdString();
    const auto &n = notifications.notifications().first();
    EXPECT_EQ(n.summary, QStringLiteral("🇫🇷 203.0.113.5 bloquée"));
    EXPECT_EQ(n.body, QStringLiteral("Boutique · France · SQLI-1 · /login"));
    EXPECT_EQ(n.appName, QStringLiteral("Ostrelin"));
    spinUntil([] { return false; }, 500);
    EXPECT_EQ(notifications.notifications().size(), 1) << "one block is one alert";

    EXPECT_EQ(child.state(), QProcess::Running);
}

TEST_F(WholeProcessTest, ASecondStartHandsItsOpenToTheRunningProgramAndEnds)
{
    pairBlockingShield();
    startFirstInstance();

    QByteArray secondSaid;
    EXPECT_EQ(runSecond({ QStringLiteral("--open"), QStringLiteral("whole-1") }, &secondSaid), 0)
        << secondSaid.toStdString();
    QByteArray said;
    EXPECT_TRUE(firstSays("shield screen opened for whole-1 on tab 2", said)) << said.toStdString();

    // A plain second start only brings the window forward.
    EXPECT_EQ(runSecond({}, &secondSaid), 0) << secondSaid.toStdString();
    EXPECT_EQ(runSecond({ QStringLiteral("--background") }), 0);
    EXPECT_EQ(child.state(), QProcess::Running);
    said += readChild();
    EXPECT_EQ(said.count("shield screen opened for"), 1);
}

TEST_F(WholeProcessTest, BadSecondStartsAreToldWhyAndOpenNothing)
{
    pairBlockingShield();
    startFirstInstance();

    struct Case
    {
        QStringList arguments;
        int status;
        QByteArray says;
    };
    const QList<Case> cases = {
        { { QStringLiteral("--open"), QStringLiteral("unpaired-7") }, 1,
            "Aucun bouclier ni compte appairé n'a l'identifiant « unpaired-7 »." },
        { { QStringLiteral("--open"), QString() }, 2, "--open attend l'identifiant" },
        { { QStringLiteral("--open"), QStringLiteral("whole-1\n--evil") }, 2, "caractères de contrôle" },
        { { QStringLiteral("--open") }, 2, "--open" },
        { { QStringLiteral("--open"), QStringLiteral("a"), QStringLiteral("--open"), QStringLiteral("b") }, 2,
            "qu'un bouclier à la fois" },
    };
    for (const Case &c : cases) {
        QByteArray secondSaid;
        EXPECT_EQ(runSecond(c.arguments, &secondSaid), c.status) << c.arguments.join(u' ').toStdString();
        EXPECT_TRUE(secondSaid.contains(c.says)) << secondSaid.toStdString();
    }
    QByteArray said;
    spinUntil([] { return false; }, 300);
    said += readChild();
    EXPECT_FALSE(said.contains("shield screen opened for")) << said.toStdString();
    EXPECT_EQ(child.state(), QProcess::Running);
}

TEST_F(WholeProcessTest, AfterACrashTheNextStartIsTheProgram)
{
    startFirstInstance();
    // A crashed program's connection ends with it, and so does its hold on the name.
    child.kill();
    child.waitForFinished(5000);
    ASSERT_TRUE(spinUntil([] { return !nameOwned(); }, 5000));

    startProgram(second, {});
    ASSERT_TRUE(second.waitForStarted(5000));
    EXPECT_TRUE(spinUntil([] { return nameOwned(); }, 30000)) << readSecond().toStdString();
    EXPECT_EQ(second.state(), QProcess::Running);
}

TEST_F(WholeProcessTest, AHolderOfTheNameThatDoesNotAnswerIsReported)
{
    // Something holds the name but serves nothing there (a stuck or foreign program).
    QDBusConnection holderBus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("holder"));
    ASSERT_TRUE(holderBus.registerService(applicationId()));

    QByteArray said;
    EXPECT_EQ(runSecond({ QStringLiteral("--open"), QStringLiteral("whole-1") }, &said), 1);
    EXPECT_TRUE(said.contains("Ostrelin est déjà lancé mais ne répond pas")) << said.toStdString();
    holderBus.unregisterService(applicationId());
    QDBusConnection::disconnectFromBus(QStringLiteral("holder"));
}

TEST_F(WholeProcessTest, WithADesktopPortalTheAlertGoesThroughItAndItsClickOpensTheShield)
{
    // The portal under its own name, as a desktop session has it; the notification server stays on
    // the bus and must get nothing.
    TestNotificationPortal portal(QStringLiteral("org.freedesktop.portal.Desktop"));
    ASSERT_TRUE(portal.registered());
    QByteArray said;
    ASSERT_TRUE(alertReaches(portal, said));
    // Told who it is before anything else of the program spoke to the portal, or the portal refuses.
    EXPECT_EQ(portal.applicationId(), applicationId());
    const QVariantMap n = portal.added().first().notification;
    EXPECT_EQ(n.value("title").toString(), QStringLiteral("🇫🇷 203.0.113.5 bloquée"));
    EXPECT_EQ(n.value("body").toString(), QStringLiteral("Boutique · France · SQLI-1 · /login"));
    EXPECT_EQ(n.value("default-action-target"), QVariant(QStringLiteral("whole-1")));
    EXPECT_TRUE(notifications.notifications().isEmpty());

    const QDBusMessage reply = run(portal.click(portal.added().first().id), 15000);
    EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
    EXPECT_TRUE(firstSays("shield screen opened for whole-1 on tab 2", said)) << said.toStdString();
}

TEST_F(WholeProcessTest, AClickOnAPortalAlertAfterTheProgramEndedStartsItAndOpensTheShield)
{
    StartedByTheBus bus(OSTRELIN_EXECUTABLE " --background");
    ASSERT_TRUE(bus.ready());

    TestNotificationPortal portal(QStringLiteral("org.freedesktop.portal.Desktop"));
    ASSERT_TRUE(portal.registered());
    QByteArray said;
    ASSERT_TRUE(alertReaches(portal, said));

    // The user quits; the alert stays with the portal.
    child.terminate();
    ASSERT_TRUE(spinUntil([&] { return child.state() == QProcess::NotRunning; }, 10000));
    ASSERT_TRUE(spinUntil([] { return !nameOwned(); }, 5000));

    // Its answer comes once the page is open: a pairing it could not find is refused with the reason.
    const QDBusMessage reply = run(portal.click(portal.added().first().id, -1, 30000), 35000);
    const uint started = bus.started();
    EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
    EXPECT_NE(started, 0u) << "the bus did not start the program";
    EXPECT_NE(started, uint(child.processId()));
}

namespace {

/// The tooltip of a StatusNotifierItem (icon name, icon pixmaps, title, text) as "title | text".
QString trayTooltip(const QString &service)
{
    QDBusMessage get = QDBusMessage::createMethodCall(service, QStringLiteral("/StatusNotifierItem"),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get << QStringLiteral("org.kde.StatusNotifierItem") << QStringLiteral("ToolTip");
    const QDBusMessage reply = QDBusConnection::sessionBus().call(get, QDBus::Block, 5000);
    if (reply.type() != QDBusMessage::ReplyMessage)
        return QStringLiteral("error: ") + reply.errorMessage();
    const QDBusArgument arg = reply.arguments().value(0).value<QDBusVariant>().variant().value<QDBusArgument>();
    QString iconName, title, text;
    arg.beginStructure();
    arg >> iconName;
    arg.beginArray();
    while (!arg.atEnd()) {
        int w = 0, h = 0;
        QByteArray bytes;
        arg.beginStructure();
        arg >> w >> h >> bytes;
        arg.endStructure();
    }
    arg.endArray();
    arg >> title >> text;
    arg.endStructure();
    return title + QStringLiteral(" | ") + text;
}

/// The running program's debug probe on the test session's bus: what has keyboard focus, the
/// controls on screen, and key presses delivered as the platform delivers them.
class Probe
{
public:
    Probe()
        : m_service(QStringLiteral("eu.quellmarch.ostrelin.test.Probe%1").arg(QCoreApplication::applicationPid()))
    { }

    /// The environment that makes the program serve this probe.
    [[nodiscard]] QProcessEnvironment environment() const
    {
        QProcessEnvironment env;
        env.insert(QStringLiteral("OSTRELIN_DEBUG_PROBE"), m_service);
        return env;
    }
    [[nodiscard]] bool answers() { return call("FramesSwapped").isValid(); }
    [[nodiscard]] uint framesSwapped() { return call("FramesSwapped").toUInt(); }
    [[nodiscard]] bool windowShown() { return call("WindowShown").toBool(); }
    /// The program's Qt Quick windows, shown or not; -1 when the probe does not answer.
    [[nodiscard]] int quickWindows()
    {
        const QVariant n = call("QuickWindows");
        return n.isValid() ? int(n.toUInt()) : -1;
    }
    [[nodiscard]] QVariantMap focus() { return qdbus_cast<QVariantMap>(call("Focus")); }
    /// One field of the focused item's description ("objectName", "role", "type").
    [[nodiscard]] QString focused(const char *field) { return focus().value(QString::fromLatin1(field)).toString(); }
    /// The focused item as the walk reports it: its accessible name, or its type when it has none.
    [[nodiscard]] QString focusName()
    {
        const QVariantMap f = focus();
        const QString name = f.value(QStringLiteral("name")).toString();
        return name.isEmpty() ? QStringLiteral("? ") + f.value(QStringLiteral("type")).toString() : name;
    }
    [[nodiscard]] QStringList controls() { return call("Controls").toStringList(); }
    /// The snack bar texts the program showed, oldest first.
    [[nodiscard]] QStringList snacks() { return call("Snacks").toStringList(); }
    [[nodiscard]] QStringList texts() { return call("Texts").toStringList(); }
    bool key(const QString &keys) { return call("Key", { keys }).toBool(); }
    bool resize(int width, int height) { return call("Resize", { width, height }).toBool(); }
    /// Closes the window as its close button would.
    bool close() { return call("Close").toBool(); }

    /// Presses `keys` `times` times; the names focused after each press.
    QStringList walk(const QString &keys, int times)
    {
        QStringList seen;
        for (int i = 0; i < times; ++i) {
            EXPECT_TRUE(key(keys)) << keys.toStdString();
            seen.append(focusName());
        }
        return seen;
    }

private:
    QVariant call(const char *method, const QVariantList &arguments = {})
    {
        QDBusMessage message = QDBusMessage::createMethodCall(m_service, QStringLiteral("/DebugProbe"),
            QStringLiteral("eu.quellmarch.ostrelin.DebugProbe"), QString::fromLatin1(method));
        message.setArguments(arguments);
        const QDBusMessage reply = QDBusConnection::sessionBus().call(message, QDBus::Block, 5000);
        return reply.type() == QDBusMessage::ReplyMessage ? reply.arguments().value(0) : QVariant();
    }

    QString m_service;
};

/// The controls of `screen` that Tab and Shift+Tab never reached; fails the test for each.
void expectAllReached(Probe &probe, const char *screen)
{
    const QStringList controls = probe.controls();
    ASSERT_FALSE(controls.isEmpty()) << screen;
    // Twice round the focus chain, each way.
    const int presses = 2 * int(controls.size()) + 2;
    const QStringList forward = probe.walk(QStringLiteral("Tab"), presses);
    const QStringList backward = probe.walk(QStringLiteral("Shift+Tab"), presses);
    for (const QString &control : controls) {
        EXPECT_TRUE(forward.contains(control)) << screen << ": Tab never reaches \"" << control.toStdString()
                                               << "\"; it went " << forward.join(QStringLiteral(" → ")).toStdString();
        EXPECT_TRUE(backward.contains(control))
            << screen << ": Shift+Tab never reaches \"" << control.toStdString() << "\"";
    }
}

/// Waits until the controls on screen have stayed the same for a second: a page's transition has
/// ended and what it loads is shown (a loaded machine stretches both).
void settle(Probe &probe)
{
    QStringList last = probe.controls();
    int same = 0;
    spinUntil(
        [&] {
            spinUntil([] { return false; }, 250);
            const QStringList now = probe.controls();
            same = now == last ? same + 1 : 0;
            last = now;
            return same >= 4;
        },
        20000);
}

/// True when a control on screen is named by each of `names` (or begins with it: a badge may follow).
bool shows(Probe &probe, const QStringList &names)
{
    const QStringList controls = probe.controls();
    return std::all_of(names.begin(), names.end(), [&](const QString &name) {
        return std::any_of(controls.begin(), controls.end(), [&](const QString &c) { return c.startsWith(name); });
    });
}

} // namespace

// A desktop launching the program from its menu asks the bus to activate it by name: the bus
// starts it in the background and hands it the calls as soon as it holds its name, before its
// window exists (held back here on purpose). They take effect once the window is there.
TEST_F(WholeProcessTest, ActivationsThatComeBeforeTheWindowTakeEffectOnceItExists)
{
    pairBlockingShield();
    Probe probe;
    QTemporaryDir logs;
    ASSERT_TRUE(logs.isValid());
    const QString log = logs.filePath(QStringLiteral("started.log"));
    StartedByTheBus bus("/usr/bin/env OSTRELIN_HOLD_WINDOW_MS=3000 QT_QPA_PLATFORM=offscreen QT_LOGGING_RULES="
        + QByteArray(DevLogOn) + " OSTRELIN_DEBUG_PROBE="
        + probe.environment().value(QStringLiteral("OSTRELIN_DEBUG_PROBE")).toUtf8()
        + " 'QT_MESSAGE_PATTERN=" + MessagePattern
        + "' /bin/sh -c 'exec \"$0\" --background >\"$1\" 2>&1' " OSTRELIN_EXECUTABLE " " + log.toUtf8());
    ASSERT_TRUE(bus.ready());
    const auto startedSaid = [&] {
        QFile f(log);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };

    const auto call = [](const QString &method, const QVariantList &arguments) {
        QDBusMessage m = QDBusMessage::createMethodCall(
            applicationId(), DBusApplication::objectPath(applicationId()), DBusApplication::Interface, method);
        m.setArguments(arguments);
        return QDBusConnection::sessionBus().asyncCall(m, 30000);
    };
    const QVariantMap platformData { { QStringLiteral("activation-token"), QStringLiteral("launcher-7_TIME42") } };
    QDBusPendingCall activated = call(QStringLiteral("Activate"), { platformData });
    QDBusPendingCall opened = call(QStringLiteral("ActivateAction"),
        { QStringLiteral("open-shield"), QVariant::fromValue(QVariantList { QStringLiteral("whole-1") }),
            platformData });
    ASSERT_TRUE(spinUntil([&] { return activated.isFinished(); }, 30000)) << startedSaid().toStdString();
    EXPECT_FALSE(activated.isError()) << activated.error().message().toStdString();
    EXPECT_NE(bus.started(), 0u) << "the bus did not start the program";
    // Answered while the window is held back: the probe comes with the window.
    EXPECT_FALSE(probe.answers()) << "the window was already there";
    EXPECT_FALSE(opened.isFinished()) << "the pairing opened before the window existed";

    EXPECT_TRUE(spinUntil([&] { return probe.answers() && probe.windowShown(); }, 30000))
        << "the window never came:\n"
        << startedSaid().toStdString();
    ASSERT_TRUE(spinUntil([&] { return opened.isFinished(); }, 30000)) << startedSaid().toStdString();
    EXPECT_FALSE(opened.isError()) << opened.error().message().toStdString();
    EXPECT_TRUE(spinUntil([&] { return startedSaid().contains("shield screen opened for whole-1 on tab 2"); }, 20000))
        << startedSaid().toStdString();
    expectNoQtWarnings(startedSaid());
}

namespace {

/// The QML modules' plugins (Qt Quick Controls, Layouts...) mapped into process `pid`: a QML
/// engine loads them when a view imports its modules, and nothing else does.
QStringList qmlPluginsMapped(qint64 pid)
{
    QFile maps(QStringLiteral("/proc/%1/maps").arg(pid));
    if (!maps.open(QIODevice::ReadOnly))
        return { QStringLiteral("(maps unreadable)") };
    const QString imports = QLibraryInfo::path(QLibraryInfo::QmlImportsPath) + QLatin1Char('/');
    QSet<QString> plugins;
    for (const QByteArray &line : maps.readAll().split('\n')) {
        const qsizetype at = line.indexOf('/');
        const QString file = at < 0 ? QString() : QString::fromUtf8(line.mid(at));
        if (file.startsWith(imports) && file.endsWith(QLatin1String(".so")))
            plugins.insert(file.mid(imports.size()));
    }
    return plugins.values();
}

} // namespace

// Started in the background (at login), the program watches and notifies without a window: it
// makes no Qt Quick window, and so no QML engine, and loads no QML module until the user opens it.
// Opened then, from a second start or from a clicked notification, the window shows its page.
TEST_F(WholeProcessTest, InTheBackgroundTheWindowIsMadeOnlyWhenTheUserOpensIt)
{
    pairBlockingShield();
    struct Case
    {
        const char *opening;
        std::function<void()> open;
        /// Shown once the window is open: a control whose name begins so, or what the log says.
        QString control;
        QByteArray says;
    };
    const QList<Case> cases = {
        { "a second start", [&] { EXPECT_EQ(runSecond({}), 0) << readSecond().toStdString(); },
            QStringLiteral("Boutique"), QByteArray() },
        { "a click on its notification", [&] { notifications.click(notifications.notifications().last().id); },
            QString(), "shield screen opened for whole-1 on tab 2" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.opening);
        Probe probe;
        const qsizetype told = notifications.notifications().size();
        startProgram({ QStringLiteral("--background") }, probe.environment());
        ASSERT_TRUE(child.waitForStarted(5000)) << child.errorString().toStdString();
        QByteArray said;
        // Its watcher has told the shield's block as a system notification.
        ASSERT_TRUE(spinUntil(
            [&] {
                said += readChild();
                return notifications.notifications().size() > told && probe.answers();
            },
            30000))
            << said.toStdString();
        EXPECT_EQ(probe.quickWindows(), 0);
        const QStringList loaded = qmlPluginsMapped(child.processId());
        EXPECT_TRUE(loaded.isEmpty()) << loaded.join(QStringLiteral(", ")).toStdString();

        c.open();
        EXPECT_TRUE(spinUntil(
            [&] {
                said += readChild();
                return probe.windowShown() && probe.framesSwapped() > 0
                    && (c.control.isEmpty() ? said.contains(c.says) : shows(probe, { c.control }));
            },
            30000))
            << probe.controls().join(QStringLiteral(", ")).toStdString() << "\n"
            << said.toStdString();
        EXPECT_EQ(probe.quickWindows(), 1);
        EXPECT_FALSE(qmlPluginsMapped(child.processId()).isEmpty());
        said += readChild();
        expectNoQtWarnings(said);
        child.kill();
        child.waitForFinished(5000);
    }
}

namespace {

/// The labels of a tray item's exported menu (com.canonical.dbusmenu), depth first, as a host that
/// never opens the menu (and so never sends AboutToShow) reads them.
void readMenuLabels(const QDBusArgument &arg, QStringList &labels)
{
    int id = 0;
    QVariantMap properties;
    arg.beginStructure();
    arg >> id >> properties;
    if (properties.contains(QStringLiteral("label")))
        labels.append(properties.value(QStringLiteral("label")).toString());
    arg.beginArray();
    while (!arg.atEnd()) {
        QDBusVariant child;
        arg >> child;
        readMenuLabels(child.variant().value<QDBusArgument>(), labels);
    }
    arg.endArray();
    arg.endStructure();
}

QStringList trayMenuLabels(const QString &service)
{
    QDBusMessage get = QDBusMessage::createMethodCall(service, QStringLiteral("/StatusNotifierItem"),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get << QStringLiteral("org.kde.StatusNotifierItem") << QStringLiteral("Menu");
    const QDBusMessage menu = QDBusConnection::sessionBus().call(get, QDBus::Block, 5000);
    const QString path = menu.arguments().value(0).value<QDBusVariant>().variant().value<QDBusObjectPath>().path();
    if (path.isEmpty())
        return { QStringLiteral("error: no menu: ") + menu.errorMessage() };
    QDBusMessage layout = QDBusMessage::createMethodCall(
        service, path, QStringLiteral("com.canonical.dbusmenu"), QStringLiteral("GetLayout"));
    layout << 0 << -1 << QStringList { QStringLiteral("label") };
    const QDBusMessage reply = QDBusConnection::sessionBus().call(layout, QDBus::Block, 5000);
    if (reply.type() != QDBusMessage::ReplyMessage)
        return { QStringLiteral("error: ") + reply.errorMessage() };
    QStringList labels;
    readMenuLabels(reply.arguments().value(1).value<QDBusArgument>(), labels);
    return labels;
}

/// A virtual X server of its own for one test, ended with it. `arguments` go to the server as
/// they are (a screen's size, -noreset...).
class VirtualX
{
public:
    explicit VirtualX(const QStringList &arguments = {})
    {
        // The server takes a display that no other server holds and names it once it takes
        // connections. A number picked here could be one that a test of another run on this machine
        // already holds: this server would then end at once, and that one's socket pass for its own.
        const QStringList own { QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"),
            QStringLiteral("tcp") };
        m_server.start(QStringLiteral("Xvfb"), own + arguments);
        if (!m_server.waitForStarted(5000)
            || !spinUntil([&] { return m_server.canReadLine() || m_server.state() != QProcess::Running; }, 10000))
            return;
        bool named = false;
        const int number = m_server.readLine().trimmed().toInt(&named);
        m_ready = named && m_server.state() == QProcess::Running;
        m_display = QStringLiteral(":%1").arg(number);
    }
    ~VirtualX()
    {
        m_server.terminate();
        m_server.waitForFinished(5000);
    }
    VirtualX(const VirtualX &) = delete;
    VirtualX &operator=(const VirtualX &) = delete;

    [[nodiscard]] bool ready() const { return m_ready; }
    [[nodiscard]] const QString &display() const { return m_display; }

    /// What xprop says of `property` on the top-level window named `title`.
    [[nodiscard]] QString property(const QString &title, const QString &property) const
    {
        QProcess xprop;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), m_display);
        xprop.setProcessEnvironment(env);
        xprop.start(QStringLiteral("xprop"), { QStringLiteral("-name"), title, property });
        if (!xprop.waitForFinished(5000))
            return QStringLiteral("xprop did not answer");
        return QString::fromUtf8(xprop.readAllStandardOutput() + xprop.readAllStandardError()).trimmed();
    }

private:
    QString m_display;
    QProcess m_server;
    bool m_ready = false;
};

} // namespace

// A tray host cannot run here: a stand-in watcher on the private bus says one runs, and the real
// program, on a virtual X server, puts its StatusNotifierItem up through Qt's tray support, with
// the pairings in its menu before any host opened it. Its window is the one its desktop entry
// names (StartupWMClass), and closing it into the tray is told as the program's other notices.
TEST_F(WholeProcessTest, WithATrayHostTheProgramPutsItsItemInTheTray)
{
    TestTrayWatcher watcher;
    ASSERT_TRUE(watcher.registered());
    VirtualX x;
    if (!x.ready())
        GTEST_SKIP() << "no Xvfb: scripts/setup installs xvfb";

    pairBlockingShield();
    pair(QStringLiteral("whole-2"), QStringLiteral("Atelier"), nobodyListens());
    Probe probe;
    QProcessEnvironment env = probe.environment();
    env.insert(QStringLiteral("DISPLAY"), x.display());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    startProgram({}, env);
    ASSERT_TRUE(child.waitForStarted(5000));
    const bool shown = spinUntil([&] { return !watcher.items().isEmpty() && probe.windowShown(); }, 30000);
    ASSERT_TRUE(shown) << readChild().toStdString();
    const QString item = watcher.items().first();
    // Qt gives the tooltip as the title of the item's tooltip.
    EXPECT_EQ(trayTooltip(item).toStdString(), "Ostrelin · alertes actives | ");
    QStringList labels;
    EXPECT_TRUE(spinUntil(
        [&] {
            labels = trayMenuLabels(item);
            return labels.contains(QStringLiteral("Boutique")) && labels.contains(QStringLiteral("Atelier"));
        },
        20000))
        << labels.join(QStringLiteral(" | ")).toStdString();

    EXPECT_EQ(x.property(QStringLiteral("Ostrelin"), QStringLiteral("WM_CLASS")).toStdString(),
        "WM_CLASS(STRING) = \"eu.quellmarch.ostrelin\", \"eu.quellmarch.ostrelin\"");

    ASSERT_TRUE(probe.close());
    ASSERT_TRUE(spinUntil([&] { return !notifications.notifications().isEmpty(); }, 20000)) << readChild().toStdString();
    const auto &told = notifications.notifications().first();
    EXPECT_EQ(told.body, QStringLiteral("Ostrelin continue de surveiller vos boucliers depuis la zone de notification."));
    EXPECT_EQ(told.appIcon.toStdString(), applicationId().toStdString());
    EXPECT_EQ(told.hints.value(QStringLiteral("desktop-entry")).toString().toStdString(), applicationId().toStdString());
    EXPECT_EQ(child.state(), QProcess::Running) << "closing the window ended the program";
    // Ended before its X server goes.
    child.kill();
    child.waitForFinished(5000);
}

namespace {

/// Weston's headless back end for one test, drawing with pixman so that it can be photographed: a
/// Wayland compositor that offers no seat at all. Ended with the test.
class HeadlessWeston
{
public:
    HeadlessWeston()
    {
        if (!m_runtime.isValid())
            return;
        QFile::setPermissions(m_runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_runtime.path());
        m_server.setProcessEnvironment(env);
        m_server.setStandardOutputFile(QProcess::nullDevice());
        m_server.setStandardErrorFile(m_runtime.filePath(QStringLiteral("weston.log")));
        // --debug lets a client take screenshots.
        m_server.start(QStringLiteral("weston"),
            { QStringLiteral("--backend=headless-backend.so"), QStringLiteral("--use-pixman"), QStringLiteral("--debug"),
                QStringLiteral("--socket=ostrelin-test"), QStringLiteral("--width=1280"),
                QStringLiteral("--height=800"), QStringLiteral("--idle-time=0") });
        m_ready = m_server.waitForStarted(5000) && spinUntil([&] { return QFile::exists(socket()); }, 10000);
    }
    ~HeadlessWeston()
    {
        m_server.terminate();
        if (!m_server.waitForFinished(5000))
            m_server.kill();
    }
    HeadlessWeston(const HeadlessWeston &) = delete;
    HeadlessWeston &operator=(const HeadlessWeston &) = delete;

    [[nodiscard]] bool ready() const { return m_ready; }
    /// The display's socket by its full path, as WAYLAND_DISPLAY may name it.
    [[nodiscard]] QString socket() const { return m_runtime.filePath(QStringLiteral("ostrelin-test")); }

    /// What the compositor shows, through weston-screenshooter; a null image when it failed.
    [[nodiscard]] QImage screenshot() const
    {
        QTemporaryDir into;
        QProcess shooter;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("WAYLAND_DISPLAY"), socket());
        shooter.setProcessEnvironment(env);
        shooter.setWorkingDirectory(into.path());
        shooter.start(QStringLiteral("weston-screenshooter"), {});
        if (!shooter.waitForFinished(10000))
            return {};
        const QStringList shots = QDir(into.path()).entryList({ QStringLiteral("*.png") });
        return shots.isEmpty() ? QImage() : QImage(into.filePath(shots.first()));
    }

private:
    QTemporaryDir m_runtime;
    QProcess m_server;
    bool m_ready = false;
};

} // namespace

// Under a Wayland compositor without a seat (weston's headless back end) the program starts, draws
// its window, tells the shield's block as a system notification, and its click opens the shield.
TEST_F(WholeProcessTest, UnderAWaylandCompositorWithoutASeatTheProgramShowsAndAlerts)
{
    HeadlessWeston weston;
    if (!weston.ready())
        GTEST_SKIP() << "no weston: scripts/setup installs weston";

    pairBlockingShield();
    Probe probe;
    QProcessEnvironment env = probe.environment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland"));
    env.insert(QStringLiteral("WAYLAND_DISPLAY"), weston.socket());
    startProgram({}, env);
    ASSERT_TRUE(child.waitForStarted(5000));
    ASSERT_TRUE(spinUntil([&] { return probe.framesSwapped() > 0 && probe.windowShown(); }, 30000))
        << "no first frame; the program said:\n"
        << readChild().toStdString();

    // The compositor shows the window: far more than the few colours of weston's own background
    // and panel.
    const QImage shot = weston.screenshot();
    ASSERT_FALSE(shot.isNull()) << "weston-screenshooter took no picture";
    EXPECT_EQ(shot.size(), QSize(1280, 800));
    QSet<QRgb> colours;
    for (int y = 0; y < shot.height(); y += 4) {
        for (int x = 0; x < shot.width(); x += 4)
            colours.insert(shot.pixel(x, y));
    }
    EXPECT_GT(colours.size(), 50) << "the screen is nearly blank";

    // Without a seat the window never has the keyboard, so the alert is a system notification.
    ASSERT_TRUE(spinUntil([&] { return !notifications.notifications().isEmpty(); }, 30000)) << readChild().toStdString();
    EXPECT_EQ(notifications.notifications().first().summary, QStringLiteral("🇫🇷 203.0.113.5 bloquée"));
    notifications.click(notifications.notifications().first().id);
    QByteArray said;
    EXPECT_TRUE(firstSays("shield screen opened for whole-1 on tab 2", said)) << said.toStdString();
    EXPECT_EQ(child.state(), QProcess::Running);
    // Ended before its compositor goes.
    child.kill();
    child.waitForFinished(5000);
}

TEST_F(WholeProcessTest, EveryControlOfTheHomeAndShieldScreensIsReachedByKeyboardAlone)
{
    Probe probe;
    startProgram({}, probe.environment());
    ASSERT_TRUE(child.waitForStarted(5000)) << child.errorString().toStdString();
    ASSERT_TRUE(spinUntil([&] { return probe.answers(); }, 30000)) << readChild().toStdString();
    const QString demoId = demoShield().id;
    const auto forgetDemo = qScopeGuard([&] {
        try {
            run(store.remove(demoId));
        } catch (const std::exception &e) {
            ADD_FAILURE() << "keyring clean-up: " << e.what();
        }
    });

    // The welcome card of an empty keyring.
    ASSERT_TRUE(spinUntil([&] { return probe.controls().size() >= 3; }, 20000)) << readChild().toStdString();
    settle(probe);
    expectAllReached(probe, "welcome");

    // Enter on the demo button opens the demo shield's screen.
    for (int i = 0; i < 10 && probe.focused("objectName") != u"demoButton"; ++i)
        probe.key(QStringLiteral("Tab"));
    ASSERT_EQ(probe.focused("objectName"), QStringLiteral("demoButton"));
    probe.key(QStringLiteral("Return"));
    // The tabs of the shield screen's narrow layout, as they are named on screen.
    const QStringList tabs = { QStringLiteral("Résumé"), QStringLiteral("Carte"), QStringLiteral("Attaquants"),
        QStringLiteral("En direct"), QStringLiteral("Alertes") };
    const auto onShieldScreen = [&] { return shows(probe, tabs); };
    ASSERT_TRUE(spinUntil(onShieldScreen, 20000))
        << "the shield screen's tabs are no controls: " << probe.controls().join(QStringLiteral(", ")).toStdString();
    settle(probe);
    expectAllReached(probe, "shield screen, rail");

    // The wide layout's sidebar sections, and the narrow one's bottom bar.
    ASSERT_TRUE(probe.resize(1280, 800));
    const QStringList sections
        = { QStringLiteral("Vue d’ensemble"), QStringLiteral("En direct"), QStringLiteral("Attaquants"),
              QStringLiteral("Incidents"), QStringLiteral("Admin et argent"), QStringLiteral("Alertes") };
    EXPECT_TRUE(spinUntil([&] { return shows(probe, sections); }, 10000))
        << "the sidebar's sections are no controls: " << probe.controls().join(QStringLiteral(", ")).toStdString();
    settle(probe);
    expectAllReached(probe, "shield screen, wide");
    ASSERT_TRUE(probe.resize(420, 760));
    ASSERT_TRUE(spinUntil(onShieldScreen, 10000));
    settle(probe);
    expectAllReached(probe, "shield screen, narrow");
    ASSERT_TRUE(probe.resize(800, 600));
    ASSERT_TRUE(spinUntil(onShieldScreen, 10000));

    // Enter picks a tab that Tab has reached; the arrows move between the tabs.
    const auto picked = [&] {
        const QVariantMap f = probe.focus();
        return f.value(QStringLiteral("selected")).toBool() || f.value(QStringLiteral("checked")).toBool();
    };
    for (int i = 0; i < 20 && (probe.focused("role") != u"PageTab" || picked()); ++i)
        probe.key(QStringLiteral("Tab"));
    ASSERT_EQ(probe.focused("role"), QStringLiteral("PageTab")) << probe.focusName().toStdString();
    ASSERT_FALSE(picked()) << "Tab reaches only the current tab";
    probe.key(QStringLiteral("Return"));
    EXPECT_TRUE(spinUntil(picked, 5000)) << "Enter does not pick the tab " << probe.focusName().toStdString();
    // The rail runs top to bottom, the bar left to right; the last tab goes no further.
    const QString first = probe.focusName();
    for (const char *arrow : { "Down", "Up", "Right", "Left" }) {
        probe.key(QString::fromLatin1(arrow));
        if (probe.focusName() != first)
            break;
    }
    EXPECT_EQ(probe.focused("role"), QStringLiteral("PageTab"));
    EXPECT_NE(probe.focusName(), first) << "arrows do not move between the tabs";

    // Escape goes back to the home screen, where the demo shield now has its card.
    probe.key(QStringLiteral("Escape"));
    EXPECT_TRUE(spinUntil([&] { return !onShieldScreen(); }, 10000));
    settle(probe);
    expectAllReached(probe, "home");
    EXPECT_EQ(child.state(), QProcess::Running);
}

// "Tout en direct" on the demo shield and a loopback shield: opened from the home screen by keyboard, it
// shows the events of both, each row naming its pairing; a pairing's chip keeps that one's rows; Enter on
// a row opens its shield's screen on the live list; and once the loopback shield is gone, the page says
// it does not answer.
TEST_F(WholeProcessTest, AllLiveMergesTheDemoAndALoopbackShieldAndSaysWhichStopsAnswering)
{
    auto server = std::make_unique<LoopbackServer>();
    server->setHandler([](Exchange &e) {
        const QByteArray target = e.request().target;
        if (target == "/api/stream") {
            e.head(200, { { "Content-Type", "text/event-stream" } });
            for (int i = 0; i < 120; ++i)
                e.writeLater(250,
                    QByteArray(R"(data: {"kind":"decision","action":"block","ip":"203.0.113.)") + QByteArray::number(i)
                        + R"(","country":"FR","rule":"SQLI-1","path":"/login","enforced":true})"
                          "\n\n");
        } else if (target == "/api/overview") {
            e.respond(200, BusyShield, Json);
        } else {
            e.respond(404, R"({"error":"not found"})", Json);
        }
    });
    pair(QStringLiteral("whole-atelier"), QStringLiteral("Atelier"), server->base());
    const Shield demo = demoShield();
    run(store.add(demo, newDeviceKey()));
    pairedIds.append(demo.id);

    Probe probe;
    startProgram({}, probe.environment());
    ASSERT_TRUE(child.waitForStarted(5000)) << child.errorString().toStdString();
    ASSERT_TRUE(spinUntil([&] { return probe.answers(); }, 30000)) << readChild().toStdString();
    ASSERT_TRUE(spinUntil([&] { return shows(probe, { QStringLiteral("Tout en direct") }); }, 20000))
        << probe.controls().join(QStringLiteral(", ")).toStdString();
    settle(probe);

    // The home screen's button, reached by Tab and pressed by Enter.
    for (int i = 0; i < 30 && probe.focused("objectName") != u"allLiveButton"; ++i)
        probe.key(QStringLiteral("Tab"));
    ASSERT_EQ(probe.focused("objectName"), QStringLiteral("allLiveButton"));
    probe.key(QStringLiteral("Return"));

    // A row is a control named by its pairing, its title and its detail.
    const QString atelier = QStringLiteral("Atelier, ");
    const QString demoRow = demo.name + QStringLiteral(", ");
    const auto rows = [&](const QString &of) {
        const QStringList controls = probe.controls();
        return int(std::count_if(
            controls.begin(), controls.end(), [&](const QString &c) { return c.startsWith(of); }));
    };
    EXPECT_TRUE(spinUntil([&] { return rows(atelier) > 0 && rows(demoRow) > 0; }, 30000))
        << probe.controls().join(QStringLiteral(" | ")).toStdString();
    EXPECT_TRUE(probe.texts().contains(QStringLiteral("Atelier")));
    EXPECT_TRUE(probe.texts().contains(demo.name));

    // The loopback shield's chip keeps its rows alone.
    for (int i = 0; i < 30 && probe.focusName() != u"Atelier"; ++i)
        probe.key(QStringLiteral("Tab"));
    ASSERT_EQ(probe.focusName(), QStringLiteral("Atelier"));
    probe.key(QStringLiteral("Space"));
    // The keyboard stays on the chip pressed, now checked.
    EXPECT_TRUE(spinUntil([&] { return probe.focus().value(QStringLiteral("checked")).toBool(); }, 5000));
    EXPECT_EQ(probe.focusName(), QStringLiteral("Atelier"));
    EXPECT_TRUE(spinUntil([&] { return rows(demoRow) == 0 && rows(atelier) > 0; }, 10000))
        << probe.controls().join(QStringLiteral(" | ")).toStdString();

    // Enter on a row opens its shield's screen on the live list: the tab picked there is "En direct".
    for (int i = 0; i < 30 && !probe.focusName().startsWith(atelier); ++i)
        probe.key(QStringLiteral("Tab"));
    ASSERT_TRUE(probe.focusName().startsWith(atelier)) << probe.focusName().toStdString();
    probe.key(QStringLiteral("Return"));
    const QStringList tabs = { QStringLiteral("Résumé"), QStringLiteral("Carte"), QStringLiteral("Attaquants"),
        QStringLiteral("En direct"), QStringLiteral("Alertes") };
    ASSERT_TRUE(spinUntil([&] { return shows(probe, tabs); }, 20000))
        << probe.controls().join(QStringLiteral(", ")).toStdString();
    settle(probe);
    QString picked;
    for (int i = 0; i < 40 && picked.isEmpty(); ++i) {
        probe.key(QStringLiteral("Tab"));
        const QVariantMap f = probe.focus();
        if (f.value(QStringLiteral("role")).toString() == u"PageTab"
            && (f.value(QStringLiteral("selected")).toBool() || f.value(QStringLiteral("checked")).toBool()))
            picked = f.value(QStringLiteral("name")).toString();
    }
    EXPECT_TRUE(picked.startsWith(QStringLiteral("En direct"))) << picked.toStdString();

    // Back on the page, the loopback shield stops: the page says it does not answer.
    probe.key(QStringLiteral("Escape"));
    ASSERT_TRUE(spinUntil([&] { return !shows(probe, tabs) && rows(atelier) > 0; }, 10000))
        << probe.controls().join(QStringLiteral(" | ")).toStdString();
    const QString silent = QStringLiteral("Ne répond pas : Atelier");
    EXPECT_FALSE(probe.texts().contains(silent));
    server.reset();
    EXPECT_TRUE(spinUntil([&] { return probe.texts().contains(silent); }, 30000))
        << probe.texts().join(QStringLiteral(" | ")).toStdString();
    EXPECT_EQ(child.state(), QProcess::Running);
}

// Each refused stream is given up on its status while Qt may still be on its way to report that
// status as an error: the reply must fail once, so Qt never warns that it was failed twice.
TEST_F(WholeProcessTest, AStormOfRefusedStreamsOnAnOpenShieldScreenSaysNoWarning)
{
    pairBlockingShield();
    int refused = 0;
    shield.setHandler([&](Exchange &e) {
        if (e.request().target == "/api/stream") {
            ++refused;
            e.respond(503, R"({"error":"busy"})", Json);
        } else {
            e.respond(404, R"({"error":"not found"})", Json);
        }
    });
    startProgram({ QStringLiteral("--open"), QStringLiteral("whole-1") });
    ASSERT_TRUE(child.waitForStarted(5000)) << child.errorString().toStdString();
    QByteArray said;
    ASSERT_TRUE(firstSays("shield screen opened for whole-1", said)) << said.toStdString();
    // The screen and the watcher share the shield's link, which retries every 5 s while the screen
    // is shown: several refusals.
    ASSERT_TRUE(spinUntil([&] { return refused >= 5; }, 30000)) << refused;
    spinUntil([] { return false; }, 300);
    readChild();
    EXPECT_EQ(child.state(), QProcess::Running);
}

/// Opens the shield screen's overview section in the wide layout on a shield that answers each request
/// with `answer(target)` (a status and a body), and checks that the program keeps running past the
/// sidebar's next reload and says, in place of the figures, that the shield does not answer, without a
/// single warning of its views.
void WholeProcessTest::expectUnreadableAnswersShownAsFailures(
    const std::function<std::pair<int, QByteArray>(const QByteArray &)> &answer)
{
    pairBlockingShield();
    int overviews = 0;
    shield.setHandler([&](Exchange &e) {
        const QByteArray target = e.request().target;
        if (target == "/api/stream") {
            e.head(200, { { "Content-Type", "text/event-stream" } });
            return;
        }
        overviews += target == "/api/overview" ? 1 : 0;
        const auto [status, body] = answer(target);
        e.respond(status, body, Json);
    });
    Probe probe;
    startProgram({ QStringLiteral("--open"), QStringLiteral("whole-1") }, probe.environment());
    ASSERT_TRUE(child.waitForStarted(5000)) << child.errorString().toStdString();
    QByteArray said;
    ASSERT_TRUE(firstSays("shield screen opened for whole-1", said)) << said.toStdString();
    ASSERT_TRUE(spinUntil([&] { return probe.answers(); }, 20000));
    // The wide layout reads the overview for its sidebar (at once, then every 10 s) and for its overview
    // section (every 5 s).
    ASSERT_TRUE(probe.resize(1280, 800));
    const int before = overviews;
    ASSERT_TRUE(probe.key(QStringLiteral("Ctrl+1")));
    const QString failed = QStringLiteral("Le bouclier ne répond pas.");
    const auto texts = [&] { return probe.texts().join(QStringLiteral(" | ")).toStdString(); };
    EXPECT_TRUE(spinUntil([&] { return probe.texts().contains(failed); }, 20000)) << texts();
    // Past the sidebar's first reload, which reads what the first load kept.
    spinUntil([] { return false; }, 11500);
    EXPECT_GE(overviews, before + 4);
    ASSERT_EQ(child.state(), QProcess::Running) << readChild().toStdString();
    ASSERT_TRUE(probe.answers());
    const QStringList shown = probe.texts();
    EXPECT_TRUE(shown.contains(failed)) << texts();
    for (const QString &read :
        { QStringLiteral("PROTECTION"), QStringLiteral("OBSERVATION"), QStringLiteral("depuis ") })
        EXPECT_FALSE(std::any_of(shown.begin(), shown.end(), [&](const QString &t) { return t.startsWith(read); }))
            << "an unreadable overview is shown as read: " << texts();
    readChild();
}

TEST_F(WholeProcessTest, AShieldWhoseOverviewHasMembersOfTheWrongKindIsSaidNotToAnswer)
{
    expectUnreadableAnswersShownAsFailures([](const QByteArray &target) -> std::pair<int, QByteArray> {
        if (target == "/api/overview")
            return { 200, R"({"requests":10,"mode":5,"version":7,"uptime":"3 j"})" };
        if (target.startsWith("/api/geo"))
            return { 200, R"({"enabled":true,"countries":[]})" };
        if (target == "/api/events" || target == "/api/actors" || target == "/api/bans")
            return { 200, "[]" };
        return { 404, R"({"error":"not found"})" };
    });
}

TEST_F(WholeProcessTest, AShieldAnsweringGarbageEverywhereIsSaidNotToAnswer)
{
    expectUnreadableAnswersShownAsFailures([](const QByteArray &) -> std::pair<int, QByteArray> {
        return { 200,
            R"({"mode":5,"version":7,"uptime":[],"network":"up","enabled":true,"release":3,)"
            R"("countries":{"FR":1},"items":"none","reason":{},"name":7,"device":5})" };
    });
}

// Without a tray host the window's close button ends the program: the shield screen's stream and
// polls, the watchers and the window all go while the program says nothing but its own log.
TEST_F(WholeProcessTest, ClosingTheWindowOnAnOpenShieldScreenEndsTheProgramQuietly)
{
    pairBlockingShield();
    Probe probe;
    startProgram({ QStringLiteral("--open"), QStringLiteral("whole-1") }, probe.environment());
    ASSERT_TRUE(child.waitForStarted(5000)) << child.errorString().toStdString();
    QByteArray said;
    ASSERT_TRUE(firstSays("shield screen opened for whole-1", said)) << said.toStdString();
    // The watcher and the screen share the one stream of the shield's link.
    const auto streams = [&] {
        const auto requests = shield.requests();
        return std::count_if(
            requests.begin(), requests.end(), [](const ReceivedRequest &r) { return r.target == "/api/stream"; });
    };
    ASSERT_TRUE(spinUntil([&] { return streams() >= 1 && probe.answers(); }, 20000)) << streams();
    // The wide layout, whose side panels poll as well.
    ASSERT_TRUE(probe.resize(1280, 800));
    settle(probe);

    ASSERT_TRUE(probe.close());
    ASSERT_TRUE(spinUntil([&] { return child.state() == QProcess::NotRunning; }, 20000)) << readChild().toStdString();
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.exitCode(), 0) << readChild().toStdString();
}

// Paired with a shield and a Skerra account, the program shows each one's screen while its desktop
// watcher runs: the screen and the watcher of a pairing share its link, so each server sees one open
// stream from this computer, and never a second request for it.
TEST_F(WholeProcessTest, EachShownPairingKeepsOneStreamThatItsScreenAndItsWatcherShare)
{
    pairBlockingShield();
    LoopbackServer skerra;
    QList<QPointer<Exchange>> lives;
    skerra.setHandler([&](Exchange &e) {
        const QByteArray target = e.request().target;
        if (target == "/api/live") {
            e.head(200, { { "Content-Type", "text/event-stream" } });
            e.write("event: hello\ndata: {}\n\n");
            lives << &e;
        } else if (target == "/api/projects") {
            e.respond(200, R"({"projects":[]})", Json);
        } else if (target == "/api/me") {
            e.respond(200, R"({"device":{"push":true},"weekly":false})", Json);
        } else if (target == "/api/overview") {
            e.respond(200, R"({"totals":{"requests_30d":0,"blocked_30d":0,"attempts_30d":0},"apps":[]})", Json);
        } else {
            e.respond(404, R"({"error":"not found"})", Json);
        }
    });
    pair(QStringLiteral("whole-sk"), QStringLiteral("Espace"), skerra.base(), QStringLiteral("cloud"));
    const auto asked = [](const LoopbackServer &server, const QByteArray &target) {
        const auto requests = server.requests();
        return std::count_if(requests.begin(), requests.end(), [&](const ReceivedRequest &r) {
            return r.target == target && r.header("Authorization").startsWith("Bearer k-");
        });
    };
    const auto open = [](const QList<QPointer<Exchange>> &streams) {
        return std::count_if(
            streams.begin(), streams.end(), [](const QPointer<Exchange> &e) { return e && !e->disconnected(); });
    };
    QList<QPointer<Exchange>> shieldStreams;
    shield.setHandler([&](Exchange &e) {
        const QByteArray target = e.request().target;
        if (target == "/api/stream") {
            e.head(200, { { "Content-Type", "text/event-stream" } });
            shieldStreams << &e;
        } else if (target == "/api/me") {
            e.respond(200, R"({"device":{"name":"Cet ordinateur","prefs":{"block":true}},"notifications":true})", Json);
        } else {
            e.respond(404, R"({"error":"not found"})", Json);
        }
    });

    Probe probe;
    openShieldScreen(probe.environment());
    if (HasFatalFailure())
        return;
    // The watchers run: the shield's first poll, and the account's live stream before its screen opens.
    ASSERT_TRUE(spinUntil([&] { return asked(shield, "/api/me") >= 1 && lives.size() == 1 && probe.answers(); }, 20000))
        << readChild().toStdString();
    settle(probe);
    EXPECT_EQ(asked(skerra, "/api/live"), 1) << "the watcher's";

    // The account's screen, on top of the shield's, which stays open below it; it reads the account's
    // projects at once (the home screen's card has read them before).
    const auto projectsBefore = asked(skerra, "/api/projects");
    EXPECT_EQ(runSecond({ QStringLiteral("--open"), QStringLiteral("whole-sk") }), 0);
    ASSERT_TRUE(spinUntil([&] { return asked(skerra, "/api/projects") > projectsBefore; }, 20000))
        << readChild().toStdString();
    settle(probe);
    // Past the reconnects a second connection would have made.
    spinUntil([] { return false; }, 6000);

    EXPECT_EQ(asked(shield, "/api/stream"), 1);
    EXPECT_EQ(open(shieldStreams), 1);
    EXPECT_EQ(asked(skerra, "/api/live"), 1);
    EXPECT_EQ(open(lives), 1);
    EXPECT_EQ(child.state(), QProcess::Running) << readChild().toStdString();
}

// ---- the commands for scripts: no window, no display, pairings from the session's keyring ----

TEST_F(WholeProcessTest, ListPrintsEachPairingOnOneLineAndNeverItsKey)
{
    pair(QStringLiteral("cli-a"), QStringLiteral("Boutique"), QStringLiteral("https://shop.example:8443"));
    // A label is what the pairing brought: a line end or a terminal escape in it must stay harmless.
    pair(QStringLiteral("cli-b"), QStringLiteral("Atelier\n\x1b]0;title\x07\u0085\u2028!"),
        QStringLiteral("https://ops:pw@sk.example/"), QStringLiteral("cloud"));

    const Ran text = runCommand({ QStringLiteral("list") });
    EXPECT_EQ(text.status, 0) << text.err.toStdString();
    EXPECT_EQ(text.out.toStdString(),
        "cli-a\tshield\tBoutique\thttps://shop.example:8443\n"
        "cli-b\tcloud\tAtelier  ]0;title   !\thttps://sk.example/\n");
    EXPECT_TRUE(text.err.isEmpty()) << text.err.toStdString();

    const Ran json = runCommand({ QStringLiteral("list"), QStringLiteral("--json") });
    EXPECT_EQ(json.status, 0) << json.err.toStdString();
    EXPECT_EQ(json.out.toStdString(),
        R"({"pairings":[{"id":"cli-a","kind":"shield","label":"Boutique","url":"https://shop.example:8443"},)"
        R"({"id":"cli-b","kind":"cloud","label":"Atelier\n\u001b]0;title\u0007)"
        "\u0085\u2028"
        R"(!","url":"https://sk.example/"}]})"
        "\n");
    for (const Ran &ran : { text, json }) {
        EXPECT_FALSE(ran.out.contains("k-secret")) << "a key was printed";
        EXPECT_FALSE(ran.out.contains(":pw@")) << "a password of the address was printed";
    }
}

// The alert the program showed stays in its history after it ended: the history command prints it,
// with where it came from and that it was shown, and never the pairing's key.
TEST_F(WholeProcessTest, AShownAlertOutlivesTheProgramAndTheHistoryCommandPrintsIt)
{
    QTemporaryDir data;
    QProcessEnvironment env;
    env.insert(QStringLiteral("XDG_DATA_HOME"), data.path());
    pairBlockingShield();
    startProgram({}, env);
    ASSERT_TRUE(child.waitForStarted(5000)) << child.errorString().toStdString();
    QByteArray said;
    ASSERT_TRUE(spinUntil(
        [&] {
            said += readChild();
            return said.contains("alert shown in the window for whole-1");
        },
        30000))
        << said.toStdString();
    // Its writer takes a moment; the program is then stopped as a session's end stops it.
    spinUntil([] { return false; }, 500);
    child.terminate();
    ASSERT_TRUE(child.waitForFinished(10000));
    const QString file = data.filePath(QStringLiteral("ostrelin/history.sqlite"));
    ASSERT_TRUE(QFile::exists(file));

    const Ran json = runCommand({ QStringLiteral("history"), QStringLiteral("--json") }, env);
    EXPECT_EQ(json.status, 0) << json.err.toStdString();
    const auto doc = json::parse(json.out);
    ASSERT_TRUE(doc && doc->is_object()) << json.out.toStdString();
    const auto &alerts = doc->as_object().at("alerts").as_array();
    ASSERT_EQ(alerts.size(), 1u) << json.out.toStdString();
    const auto &alert = alerts[0].as_object();
    EXPECT_EQ(alert.at("id").as_string(), "whole-1");
    EXPECT_EQ(alert.at("label").as_string(), "Boutique");
    EXPECT_EQ(alert.at("level").as_string(), "block");
    EXPECT_EQ(alert.at("title").as_string(), "🇫🇷 203.0.113.5 bloquée");
    EXPECT_EQ(alert.at("body").as_string(), "Boutique · France · SQLI-1 · /login");
    EXPECT_TRUE(alert.at("shown").as_bool());
    EXPECT_TRUE(alert.at("reason").is_null());

    const Ran text
        = runCommand({ QStringLiteral("history"), QStringLiteral("--pairing"), QStringLiteral("whole-1") }, env);
    EXPECT_EQ(text.status, 0) << text.err.toStdString();
    EXPECT_TRUE(text.out.contains("\tBoutique\tmontrée\t🇫🇷 203.0.113.5 bloquée\tBoutique · France · SQLI-1 · /login\n"))
        << text.out.toStdString();
    for (const auto &[arguments, lines] : std::initializer_list<std::pair<QStringList, int>> {
             { { QStringLiteral("history"), QStringLiteral("--pairing"), QStringLiteral("other") }, 0 },
             { { QStringLiteral("history"), QStringLiteral("--since"), QStringLiteral("2999-01-01") }, 0 },
             { { QStringLiteral("history"), QStringLiteral("--since"), QStringLiteral("2000-01-01T00:00:00Z") }, 1 },
         }) {
        const Ran ran = runCommand(arguments, env);
        EXPECT_EQ(ran.status, 0) << arguments.join(u' ').toStdString();
        EXPECT_EQ(ran.out.count('\n'), lines) << arguments.join(u' ').toStdString() << "\n" << ran.out.toStdString();
    }
    // No key in the file, nor in what the command prints.
    QFile stored(file);
    ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
    QByteArray bytes = stored.readAll();
    QFile wal(file + QStringLiteral("-wal"));
    if (wal.open(QIODevice::ReadOnly))
        bytes += wal.readAll();
    EXPECT_FALSE(bytes.contains("k-whole")) << "the pairing's key went into the history";
    EXPECT_FALSE(json.out.contains("k-whole"));
}

TEST_F(WholeProcessTest, StatusWithOneShieldDownTellsWhichAndEndsWith1)
{
    LoopbackServer up;
    serveOverview(up, BusyShield);
    pair(QStringLiteral("cli-up"), QStringLiteral("Boutique"), up.base());
    pair(QStringLiteral("cli-down"), QStringLiteral("Entrepôt"), nobodyListens());

    const Ran text = runCommand({ QStringLiteral("status") });
    EXPECT_EQ(text.status, 1) << text.err.toStdString();
    const QList<QByteArray> lines = text.out.split('\n');
    ASSERT_EQ(lines.size(), 3) << text.out.toStdString();
    EXPECT_EQ(lines[0].toStdString(),
        "Boutique (cli-up) : joignable · protection active · requêtes 1200 · bloquées 35 · défis 3 · ralenties 4 · "
        "limitées en débit 1 · bannissements actifs 2 · fraude paiement 1");
    EXPECT_TRUE(lines[1].startsWith("Entrepôt (cli-down) : injoignable · ")) << lines[1].toStdString();
    EXPECT_GT(lines[1].size(), QByteArray("Entrepôt (cli-down) : injoignable · ").size()) << "no reason given";

    const Ran json = runCommand({ QStringLiteral("status"), QStringLiteral("--json") });
    EXPECT_EQ(json.status, 1) << json.err.toStdString();
    ASSERT_TRUE(json.out.endsWith('\n') && json.out.count('\n') == 1) << json.out.toStdString();
    const std::optional<json::bj::value> doc = json::parse(json.out);
    ASSERT_TRUE(doc && doc->is_object()) << json.out.toStdString();
    EXPECT_EQ(doc->at("all_reachable"), false);
    const json::bj::array &pairings = doc->at("pairings").as_array();
    ASSERT_EQ(pairings.size(), 2u);
    EXPECT_EQ(json::serialize(pairings[0]).toStdString(),
        R"({"id":"cli-up","kind":"shield","label":"Boutique","url":")" + up.base().toStdString()
            + R"(","reachable":true,"revoked":false,"unreadable":false,"error":null,"overview":{"mode":"enforce","requests":1200,)"
              R"("blocked":35,"challenged":3,"throttled":4,"rate_limited":1,"bans_active":2,"money":1}})");
    const json::bj::value &down = pairings[1];
    EXPECT_EQ(down.at("id"), "cli-down");
    EXPECT_EQ(down.at("reachable"), false);
    EXPECT_EQ(down.at("revoked"), false);
    EXPECT_EQ(down.at("unreadable"), false);
    EXPECT_TRUE(down.at("error").is_string() && !down.at("error").get_string().empty());
    EXPECT_TRUE(down.at("overview").is_null());
    // Each pairing is reached once per run: the two runs asked the reachable shield twice in all.
    EXPECT_EQ(up.requests().size(), 2);
}

TEST_F(WholeProcessTest, StatusWithEveryPairingReachableEndsWith0)
{
    LoopbackServer shop, account;
    serveOverview(shop, R"({"requests":10,"mode":"monitor"})");
    serveOverview(account, R"({"totals":{"requests_30d":500,"blocked_30d":20,"attempts_30d":7}})");
    pair(QStringLiteral("cli-shop"), QStringLiteral("Boutique"), shop.base());
    pair(QStringLiteral("cli-sk"), QStringLiteral("Skerra perso"), account.base(), QStringLiteral("cloud"));

    const Ran text = runCommand({ QStringLiteral("status") });
    EXPECT_EQ(text.status, 0) << text.err.toStdString();
    EXPECT_EQ(text.out.toStdString(),
        "Boutique (cli-shop) : joignable · mode observation · requêtes 10 · bloquées 0 · défis 0 · ralenties 0 · "
        "limitées en débit 0 · bannissements actifs 0 · fraude paiement 0\n"
        "Skerra perso (cli-sk) : joignable · requêtes (30 j) 500 · bloquées (30 j) 20 · attaques (30 j) 7\n");

    const Ran json = runCommand({ QStringLiteral("status"), QStringLiteral("--json") });
    EXPECT_EQ(json.status, 0) << json.err.toStdString();
    const std::optional<json::bj::value> doc = json::parse(json.out);
    ASSERT_TRUE(doc && doc->is_object()) << json.out.toStdString();
    EXPECT_EQ(doc->at("all_reachable"), true);
    EXPECT_EQ(json::serialize(doc->at("pairings").at(1)).toStdString(),
        R"({"id":"cli-sk","kind":"cloud","label":"Skerra perso","url":")" + account.base().toStdString()
            + R"(","reachable":true,"revoked":false,"unreadable":false,"error":null,)"
              R"("overview":{"requests_30d":500,"blocked_30d":20,"attempts_30d":7}})");
    EXPECT_EQ(account.requests().first().header("Authorization"), "Bearer k-secret-cli-sk");
}

TEST_F(WholeProcessTest, StatusOfAShieldThatRemovedThisComputerSaysRevoked)
{
    LoopbackServer gone;
    gone.setHandler([](Exchange &e) { e.respond(401, R"({"error":"unknown device"})", Json); });
    pair(QStringLiteral("cli-gone"), QStringLiteral("Ancien"), gone.base());

    const Ran text = runCommand({ QStringLiteral("status") });
    EXPECT_EQ(text.status, 1) << text.err.toStdString();
    EXPECT_EQ(text.out.toStdString(), "Ancien (cli-gone) : retiré · cet ordinateur a été retiré de ce bouclier\n");

    const Ran json = runCommand({ QStringLiteral("status"), QStringLiteral("--json") });
    EXPECT_EQ(json.status, 1);
    const std::optional<json::bj::value> doc = json::parse(json.out);
    ASSERT_TRUE(doc && doc->is_object()) << json.out.toStdString();
    const json::bj::value &entry = doc->at("pairings").at(0);
    EXPECT_EQ(entry.at("reachable"), false);
    EXPECT_EQ(entry.at("revoked"), true);
    EXPECT_EQ(entry.at("unreadable"), false);
    EXPECT_TRUE(entry.at("overview").is_null());
}

// An answer of the wrong shape is no reachable shield with zero figures: it is said unreadable, with why.
TEST_F(WholeProcessTest, StatusOfAShieldWithAnUnreadableOverviewSaysSoAndTellsNoFigure)
{
    const QByteArray answers[]
        = { R"({"requests":1200,"mode":5})", R"({"requests":3,"version":7})", R"({"network":"up"})", R"([1,2])" };
    std::vector<std::unique_ptr<LoopbackServer>> shields;
    for (const QByteArray &answer : answers) {
        shields.push_back(std::make_unique<LoopbackServer>());
        serveOverview(*shields.back(), answer);
        const QString id = QStringLiteral("cli-bad-%1").arg(shields.size());
        pair(id, id, shields.back()->base());
    }

    const Ran text = runCommand({ QStringLiteral("status") });
    EXPECT_EQ(text.status, 1) << text.err.toStdString();
    const QList<QByteArray> lines = text.out.trimmed().split('\n');
    ASSERT_EQ(lines.size(), qsizetype(std::size(answers))) << text.out.toStdString();
    for (const QByteArray &line : lines) {
        EXPECT_TRUE(line.contains(") : illisible · réponse illisible (")) << line.toStdString();
        EXPECT_FALSE(line.contains("requêtes")) << line.toStdString();
    }

    const Ran json = runCommand({ QStringLiteral("status"), QStringLiteral("--json") });
    EXPECT_EQ(json.status, 1) << json.err.toStdString();
    const std::optional<json::bj::value> doc = json::parse(json.out);
    ASSERT_TRUE(doc && doc->is_object()) << json.out.toStdString();
    EXPECT_EQ(doc->at("all_reachable"), false);
    const json::bj::array &pairings = doc->at("pairings").as_array();
    ASSERT_EQ(pairings.size(), std::size(answers));
    for (const json::bj::value &entry : pairings) {
        SCOPED_TRACE(json::serialize(entry).toStdString());
        EXPECT_EQ(entry.at("reachable"), false);
        EXPECT_EQ(entry.at("revoked"), false);
        EXPECT_EQ(entry.at("unreadable"), true);
        EXPECT_TRUE(entry.at("error").is_string() && !entry.at("error").get_string().empty());
        EXPECT_TRUE(entry.at("overview").is_null());
    }
}

TEST_F(WholeProcessTest, WatchPrintsEachAlertOnOneLineAndEndsWith0WhenStopped)
{
    pairBlockingShield();
    const QByteArray title = "🇫🇷 203.0.113.5 bloquée";
    const QByteArray body = "Boutique · France · SQLI-1 · /login";
    struct Case
    {
        int signal;
        bool json;
    };
    for (const Case c : { Case { SIGTERM, true }, Case { SIGINT, false } }) {
        QStringList arguments = { QStringLiteral("watch") };
        if (c.json)
            arguments.append(QStringLiteral("--json"));
        QProcess watch;
        watch.setProcessEnvironment(commandEnvironment());
        watch.start(QStringLiteral(OSTRELIN_EXECUTABLE), arguments);
        ASSERT_TRUE(watch.waitForStarted(5000));
        QByteArray out;
        const bool alerted = spinUntil(
            [&] {
                out += watch.readAllStandardOutput();
                return out.contains('\n');
            },
            30000);
        ASSERT_TRUE(alerted) << watch.readAllStandardError().toStdString();
        EXPECT_FALSE(nameOwned()) << "a command took the window's one-instance name";

        const QByteArray first = out.left(out.indexOf('\n'));
        QString time;
        if (c.json) {
            const std::optional<json::bj::value> alert = json::parse(first);
            ASSERT_TRUE(alert && alert->is_object()) << first.toStdString();
            EXPECT_EQ(alert->at("id"), "whole-1");
            EXPECT_EQ(alert->at("kind"), "shield");
            EXPECT_EQ(alert->at("label"), "Boutique");
            EXPECT_EQ(std::string(alert->at("title").as_string()), title.toStdString());
            EXPECT_EQ(std::string(alert->at("body").as_string()), body.toStdString());
            EXPECT_EQ(alert->at("payload").at("ip"), "203.0.113.5");
            time = json::toQString(alert->at("time").as_string());
        } else {
            EXPECT_TRUE(first.endsWith("  " + title + " — " + body)) << first.toStdString();
            time = QString::fromUtf8(first.left(first.indexOf("  ")));
        }
        const QDateTime at = QDateTime::fromString(time, Qt::ISODate);
        EXPECT_TRUE(at.isValid() && std::abs(at.secsTo(QDateTime::currentDateTimeUtc())) < 60) << first.toStdString();

        ::kill(pid_t(watch.processId()), c.signal);
        ASSERT_TRUE(spinUntil([&] { return watch.state() == QProcess::NotRunning; }, 10000)) << c.signal;
        EXPECT_EQ(watch.exitStatus(), QProcess::NormalExit) << c.signal;
        EXPECT_EQ(watch.exitCode(), 0) << c.signal;
        out += watch.readAllStandardOutput();
        EXPECT_EQ(out.count('\n'), 1) << "one block is one alert:\n" << out.toStdString();
        expectNoQtWarnings(watch.readAllStandardError());
    }
}

TEST_F(WholeProcessTest, WithoutASecretServiceEveryCommandSaysSoAndEndsWith2)
{
    pairBlockingShield();
    // A bus address that leads nowhere; and a cron job's bare environment: no address, no display
    // and no runtime folder's bus to find one by.
    QProcessEnvironment nowhere;
    nowhere.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=/nonexistent/ostrelin-bus"));
    QTemporaryDir emptyRuntime;
    ASSERT_TRUE(emptyRuntime.isValid());
    QProcessEnvironment bare;
    bare.insert(QStringLiteral("XDG_RUNTIME_DIR"), emptyRuntime.path());
    const QStringList noAddress = { QStringLiteral("DBUS_SESSION_BUS_ADDRESS") };
    struct Case
    {
        const char *what;
        QProcessEnvironment extra;
        QStringList unset;
    };
    for (const Case &c : { Case { "bus nowhere", nowhere, {} }, Case { "no bus address", bare, noAddress } }) {
        for (const char *command : { "list", "status", "watch" }) {
            const Ran ran = runCommand({ QString::fromLatin1(command), QStringLiteral("--json") }, c.extra, c.unset);
            EXPECT_EQ(ran.status, 2) << c.what << ", " << command << "\n" << ran.err.toStdString();
            EXPECT_TRUE(ran.err.startsWith("ostrelin : Aucun trousseau de clés ne répond"))
                << c.what << ", " << command << "\n"
                << ran.err.toStdString();
            EXPECT_TRUE(ran.out.isEmpty()) << c.what << ", " << command << "\n" << ran.out.toStdString();
        }
    }
}

TEST_F(WholeProcessTest, AWrongCommandLineEndsWith2AndOpensNoWindow)
{
    struct Case
    {
        QStringList arguments;
        QByteArray says;
    };
    const QList<Case> cases = {
        { { QStringLiteral("status"), QStringLiteral("--jsn") }, "status : argument inconnu « --jsn »" },
        { { QStringLiteral("watch"), QStringLiteral("extra") }, "watch : argument inconnu « extra »" },
        { { QStringLiteral("lsit") }, "commande inconnue « lsit »" },
        { { QStringLiteral("history"), QStringLiteral("--since"), QStringLiteral("hier") },
            "history : date illisible « hier »" },
        { { QStringLiteral("history"), QStringLiteral("--pairing") },
            "history : il manque la valeur de « --pairing »" },
        { { QStringLiteral("list"), QStringLiteral("--since"), QStringLiteral("2027-01-01") },
            "list : argument inconnu « --since »" },
    };
    for (const Case &c : cases) {
        const Ran ran = runCommand(c.arguments);
        EXPECT_EQ(ran.status, 2) << c.arguments.join(u' ').toStdString();
        EXPECT_TRUE(ran.err.contains(c.says)) << ran.err.toStdString();
        EXPECT_TRUE(ran.out.isEmpty()) << ran.out.toStdString();
    }
    const Ran help = runCommand({ QStringLiteral("status"), QStringLiteral("--help") });
    EXPECT_EQ(help.status, 0);
    EXPECT_TRUE(help.out.startsWith("Usage: ostrelin status [--json]")) << help.out.toStdString();
}

// Removing a shield from its alert settings tells the shield, which ends this computer's stream and from
// then on refuses its key: the program forgot the shield first, so no watcher comes back to say that
// the shield removed this computer, neither in the window nor as a system notification.
TEST_F(WholeProcessTest, RemovingAShieldOnThisComputerNeverSaysTheShieldRemovedIt)
{
    pairBlockingShield();
    bool forgotten = false;
    QList<QPointer<Exchange>> streams;
    shield.setHandler([&](Exchange &e) {
        const ReceivedRequest &r = e.request();
        if (forgotten) {
            e.respond(401, R"({"error":"unknown device"})", Json);
        } else if (r.target == "/api/stream") {
            e.head(200, { { "Content-Type", "text/event-stream" } });
            streams << &e;
        } else if (r.target == "/api/me" && r.method == "DELETE") {
            forgotten = true;
            e.respond(200, R"({"ok":true})", Json);
            for (const QPointer<Exchange> &stream : streams) {
                if (stream)
                    stream->close();
            }
        } else if (r.target == "/api/me") {
            e.respond(200,
                R"({"device":{"name":"Cet ordinateur","prefs":{"block":true,"ban":true,"money":true}},)"
                R"("notifications":true})",
                Json);
        } else {
            e.respond(404, R"({"error":"not found"})", Json);
        }
    });
    Probe probe;
    startProgram({ QStringLiteral("--open"), QStringLiteral("whole-1") }, probe.environment());
    ASSERT_TRUE(child.waitForStarted(5000)) << child.errorString().toStdString();
    QByteArray said;
    ASSERT_TRUE(firstSays("shield screen opened for whole-1", said)) << said.toStdString();
    ASSERT_TRUE(spinUntil([&] { return streams.size() >= 1 && probe.answers(); }, 20000)) << streams.size();
    ASSERT_TRUE(spinUntil([&] { return shows(probe, { QStringLiteral("Alertes") }); }, 20000))
        << probe.controls().join(QStringLiteral(", ")).toStdString();
    settle(probe);

    // To the alert settings, in the wide layout whatever size the window opened at: there Tab reaches
    // the sidebar's entry itself (in the narrow one it would reach the current tab, the arrows the others).
    ASSERT_TRUE(probe.resize(1280, 800));
    settle(probe);
    QStringList walked;
    for (int i = 0; i < 40 && probe.focused("role") != u"PageTab" && probe.focusName() != u"Alertes"; ++i) {
        probe.key(QStringLiteral("Tab"));
        walked << probe.focusName();
    }
    ASSERT_TRUE(probe.focused("role") == u"PageTab" || probe.focusName() == u"Alertes")
        << walked.join(QStringLiteral(" → ")).toStdString();
    for (int i = 0; i < 10 && probe.focusName() != u"Alertes"; ++i) {
        const QString before = probe.focusName();
        probe.key(QStringLiteral("Down"));
        if (probe.focusName() == before)
            probe.key(QStringLiteral("Right"));
    }
    ASSERT_EQ(probe.focusName(), QStringLiteral("Alertes"));
    probe.key(QStringLiteral("Return"));
    settle(probe);
    const auto focusStarts = [&](const QString &name) {
        for (int i = 0; i < 40 && !probe.focusName().startsWith(name); ++i)
            probe.key(QStringLiteral("Tab"));
        return probe.focusName().startsWith(name);
    };
    ASSERT_TRUE(focusStarts(QStringLiteral("Retirer ce bouclier")))
        << probe.controls().join(QStringLiteral(", ")).toStdString();
    probe.key(QStringLiteral("Return"));
    settle(probe);
    ASSERT_TRUE(focusStarts(QStringLiteral("Retirer"))) << probe.controls().join(QStringLiteral(", ")).toStdString();
    ASSERT_EQ(probe.focusName(), QStringLiteral("Retirer"));
    probe.key(QStringLiteral("Return"));

    ASSERT_TRUE(spinUntil([&] { return forgotten; }, 10000)) << readChild().toStdString();
    const auto streamsAsked = [&] {
        const auto requests = shield.requests();
        return std::count_if(
            requests.begin(), requests.end(), [](const ReceivedRequest &r) { return r.target == "/api/stream"; });
    };
    const auto askedBefore = streamsAsked();
    ASSERT_TRUE(spinUntil(
        [&] {
            const QList<Shield> all = run(store.all());
            return std::none_of(all.begin(), all.end(), [](const Shield &s) { return s.id == u"whole-1"; });
        },
        10000));
    // Past the watcher's first reconnect (3 s) and the screen's (5 s).
    spinUntil([] { return false; }, 8000);
    said += readChild();
    // The link went with the removal: no stream is left open, and none was asked for again.
    EXPECT_TRUE(std::all_of(
        streams.begin(), streams.end(), [](const QPointer<Exchange> &e) { return !e || e->disconnected(); }));
    EXPECT_EQ(streamsAsked(), askedBefore) << "the stream was asked for again after the removal";
    EXPECT_FALSE(said.contains("alert shown in the window for whole-1: Cet ordinateur a été retiré"))
        << said.toStdString();
    for (const auto &n : notifications.notifications())
        EXPECT_FALSE(n.summary.contains(QStringLiteral("retiré"))) << n.summary.toStdString();
    EXPECT_EQ(child.state(), QProcess::Running);
}

// The owner approves an operation and polkit confirms them; the shield reads the approval, then
// drops the connection without answering. It receives the approval once, and the user is told that
// the shield does not answer.
TEST_F(WholeProcessTest, AnApprovalTheShieldDropsReachesItOnceAndTheUserIsToldItDoesNotAnswer)
{
    PolkitStandIn polkit;
    ASSERT_TRUE(polkit.busUp());
    ASSERT_TRUE(polkit.start());
    ASSERT_TRUE(polkit.control(
        QStringLiteral("SetAllowed"), { QStringList { QString::fromLatin1(PolkitDeviceOwner::ActionId) } }));
    pairBlockingShield();
    int decisions = 0;
    shield.setHandler([&](Exchange &e) {
        const ReceivedRequest &r = e.request();
        if (r.method == "POST" && r.target.startsWith("/api/approvals/")) {
            // Read, then dropped without a word; the same approval again would be taken.
            if (++decisions == 1)
                e.close();
            else
                e.respond(200, "{}", Json);
        } else if (r.target == "/api/approvals") {
            e.respondKeepingAlive(200,
                R"({"enabled":true,"items":[{"id":"ap-1","amount":1234.5,"method":"POST","path":"/transfer",)"
                R"("user":"lea","ip":"198.51.100.7","status":"pending"}]})",
                Json);
        } else if (r.target == "/api/overview") {
            e.respondKeepingAlive(200, BusyShield, Json);
        } else if (r.target == "/api/stream") {
            e.head(200, { { "Content-Type", "text/event-stream" } });
        } else {
            e.respondKeepingAlive(404, R"({"error":"not found"})", Json);
        }
    });
    Probe probe;
    QProcessEnvironment env = probe.environment();
    env.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), polkit.address());
    startProgram({ QStringLiteral("--open"), QStringLiteral("whole-1") }, env);
    ASSERT_TRUE(child.waitForStarted(5000)) << child.errorString().toStdString();
    QByteArray said;
    ASSERT_TRUE(firstSays("shield screen opened for whole-1", said)) << said.toStdString();
    ASSERT_TRUE(spinUntil([&] { return probe.answers(); }, 20000));
    ASSERT_TRUE(probe.resize(1280, 800));
    // Tab until the focused control's name begins with `name`.
    const auto tabTo = [&](const QString &name) {
        for (int i = 0; i < 60 && !probe.focusName().startsWith(name); ++i)
            probe.key(QStringLiteral("Tab"));
        return probe.focusName().startsWith(name);
    };

    // The section that holds the approvals card, then its approve button.
    const QString section = QStringLiteral("Admin et argent");
    ASSERT_TRUE(spinUntil([&] { return shows(probe, { section }); }, 10000))
        << probe.controls().join(QStringLiteral(", ")).toStdString();
    ASSERT_TRUE(tabTo(section)) << probe.focusName().toStdString();
    probe.key(QStringLiteral("Return"));
    // The card's button says the amount it approves (then what it approves); the dialog's says no
    // more than "Valider".
    const QString approve = QStringLiteral("Valider 1\u202F235, ");
    ASSERT_TRUE(spinUntil([&] { return shows(probe, { approve }); }, 15000))
        << probe.controls().join(QStringLiteral(", ")).toStdString();
    ASSERT_TRUE(tabTo(approve)) << probe.focusName().toStdString();
    probe.key(QStringLiteral("Return"));
    ASSERT_TRUE(spinUntil([&] { return probe.controls().contains(QStringLiteral("Annuler")); }, 10000))
        << probe.controls().join(QStringLiteral(", ")).toStdString();
    for (int i = 0; i < 10 && probe.focusName() != u"Valider"; ++i)
        probe.key(QStringLiteral("Tab"));
    ASSERT_EQ(probe.focusName(), QStringLiteral("Valider"));
    probe.key(QStringLiteral("Return"));

    const QString noAnswer = QStringLiteral("Le bouclier ne répond pas.");
    EXPECT_TRUE(spinUntil([&] { return probe.snacks().contains(noAnswer); }, 20000))
        << probe.snacks().join(QStringLiteral(" | ")).toStdString();
    // Whatever would still go out has had the time to arrive.
    spinUntil([] { return false; }, 500);
    EXPECT_EQ(decisions, 1);
    EXPECT_FALSE(probe.snacks().contains(QStringLiteral("Opération validée.")));
    readChild();
    EXPECT_EQ(child.state(), QProcess::Running);
}

// The shield's dashboard shows its pairing code on this screen (here the virtual X server's root
// window, which the program sees once its own window is out of the way). The program reads it from
// the screen, asks the name under the code's name, and calls the shield the code names. The shield's
// certificate is the tests' own, which the program does not trust: it says the shield does not
// answer and stores nothing, as for any pairing.
TEST_F(WholeProcessTest, APairingCodeShownOnTheScreenIsReadFromItAndItsShieldCalled)
{
    if (QStandardPaths::findExecutable(QStringLiteral("xsetroot")).isEmpty())
        GTEST_SKIP() << "no xsetroot: scripts/setup installs x11-xserver-utils";
    if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty())
        GTEST_SKIP() << "no Xvfb: scripts/setup installs xvfb";
    // -noreset: the root window keeps what xsetroot drew after it disconnects.
    VirtualX x(
        { QStringLiteral("-noreset"), QStringLiteral("-screen"), QStringLiteral("0"), QStringLiteral("1920x1080x24") });
    ASSERT_TRUE(x.ready()) << "Xvfb named no display";
    // The program leaves before its display does.
    const auto stopProgram = qScopeGuard([&] {
        child.kill();
        child.waitForFinished(5000);
    });
    const QString &display = x.display();

    QSslServer server;
    int handshakes = 0;
    QObject::connect(&server, &QSslServer::startedEncryptionHandshake, &server, [&] { ++handshakes; });
    server.setSslConfiguration(selfSignedServerConfiguration());
    // Whatever reaches it past the handshake would be a request to a shield the program cannot trust.
    QList<QByteArray> received;
    QObject::connect(&server, &QSslServer::pendingConnectionAvailable, &server, [&] {
        while (auto *socket = static_cast<QSslSocket *>(server.nextPendingConnection())) {
            QObject::connect(socket, &QSslSocket::readyRead, socket, [&received, socket] {
                received << socket->readAll();
                socket->disconnectFromHost();
            });
        }
    });
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    const QString url = QStringLiteral("https://127.0.0.1:%1").arg(server.serverPort());

    QTemporaryDir files;
    ASSERT_TRUE(files.isValid());
    // The code as the dashboard shows it, drawn on the root window.
    const QString code
        = QStringLiteral("{\"v\":1,\"u\":\"%1\",\"c\":\"0123456789abcdef0123456789ABCDEF\",\"n\":\"Kora\"}").arg(url);
    const QString bitmap = files.filePath(QStringLiteral("code.xbm"));
    // One code at the right of the screen, where a browser beside the program would show it: under
    // the program's window, which starts centred (a bitmap as large as the screen, so that the root
    // window does not tile it).
    QImage screen(1920, 1080, QImage::Format_RGB32);
    screen.fill(Qt::white);
    {
        QPainter painter(&screen);
        painter.drawImage(1400, 300, qrImage(code));
    }
    ASSERT_TRUE(screen.convertToFormat(QImage::Format_Mono).save(bitmap, "XBM"));
    QProcess root;
    QProcessEnvironment xEnv = QProcessEnvironment::systemEnvironment();
    xEnv.insert(QStringLiteral("DISPLAY"), display);
    root.setProcessEnvironment(xEnv);
    root.start(QStringLiteral("xsetroot"), { QStringLiteral("-bitmap"), bitmap, QStringLiteral("-fg"),
                                                 QStringLiteral("black"), QStringLiteral("-bg"), QStringLiteral("white") });
    ASSERT_TRUE(root.waitForFinished(10000));
    ASSERT_EQ(root.exitCode(), 0) << root.readAllStandardError().toStdString();

    Probe probe;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(probe.environment());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("DISPLAY"), display);
    env.insert(QStringLiteral("QT_MESSAGE_PATTERN"), QString::fromLatin1(MessagePattern));
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QStringLiteral(OSTRELIN_EXECUTABLE), {});
    ASSERT_TRUE(child.waitForStarted(5000));
    // On the virtual X server rather than offscreen: the program must see the screen.
    ASSERT_TRUE(spinUntil([&] { return probe.answers() && probe.windowShown(); }, 30000)) << readChild().toStdString();
    settle(probe);

    const QString label = QStringLiteral("Lire le code affiché à l’écran");
    for (int i = 0; i < 30 && probe.focusName() != label; ++i) {
        probe.key(QStringLiteral("Tab"));
        spinUntil([] { return false; }, 100);
    }
    ASSERT_EQ(probe.focusName(), label) << probe.controls().join(QStringLiteral(", ")).toStdString();
    probe.key(QStringLiteral("Return"));

    // The name dialog names the shield found on the screen.
    ASSERT_TRUE(spinUntil(
        [&] {
            const QStringList texts = probe.texts();
            return texts.contains(QStringLiteral("Associer Kora ?"));
        },
        20000))
        << probe.texts().join(QStringLiteral(" | ")).toStdString() << "\n"
        << probe.snacks().join(QStringLiteral(" | ")).toStdString() << "\n" << readChild().toStdString();
    for (int i = 0; i < 10 && probe.focusName() != u"Associer"; ++i)
        probe.key(QStringLiteral("Tab"));
    ASSERT_EQ(probe.focusName(), QStringLiteral("Associer"));
    probe.key(QStringLiteral("Return"));

    const QString unreachable
        = QStringLiteral("Le tableau de bord ne répond pas. Vérifiez son adresse et votre connexion.");
    ASSERT_TRUE(spinUntil([&] { return probe.snacks().contains(unreachable); }, 20000))
        << probe.snacks().join(QStringLiteral(" | ")).toStdString() << "\n" << readChild().toStdString();
    EXPECT_GE(handshakes, 1) << "the shield the code names was not called";
    EXPECT_TRUE(received.isEmpty()) << "a request went to an untrusted shield";
    const QList<Shield> all = run(store.all());
    EXPECT_TRUE(std::none_of(all.begin(), all.end(), [&](const Shield &s) { return s.url == url; }));
}

namespace {

/// One node of the accessibility tree as a screen reader reads it over AT-SPI.
struct AccessibleNode
{
    QString path;
    QString role;
    QString name;
    QString description;
    QStringList states;
    QStringList actions;

    [[nodiscard]] bool showing() const { return states.contains(u"showing"); }
    [[nodiscard]] bool pressable() const { return actions.contains(u"Press"); }
    /// The node and its place, for failure messages.
    [[nodiscard]] std::string said() const { return (role + QStringLiteral(" \"") + name + u'"').toStdString(); }
};
using AccessibleTree = std::vector<AccessibleNode>;

/// The session's accessibility bus, as a desktop runs it: at-spi2-core's bus launcher answers as
/// org.a11y.Bus on the test session's bus and starts the bus and its registry; the program draws on
/// a virtual X server, whose platform plugin is the one that speaks AT-SPI. A driver reads the tree
/// and presses through it as screen readers and voice control do.
class AccessibilityBus
{
public:
    AccessibilityBus()
    {
        // A display no other run holds (test runs of other checkouts may share the machine).
        int number = 80;
        while (number < 99 && QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(number)))
            ++number;
        m_display = QStringLiteral(":%1").arg(number);
        m_xvfb.start(QStringLiteral("Xvfb"), { m_display, QStringLiteral("-nolisten"), QStringLiteral("tcp") });
        if (!m_xvfb.waitForStarted(5000)) {
            m_error = "no Xvfb: scripts/setup installs xvfb";
            return;
        }
        const QString socket = QStringLiteral("/tmp/.X11-unix/X%1").arg(number);
        if (!spinUntil([&] { return QFile::exists(socket) || m_xvfb.state() != QProcess::Running; }, 10000)
            || m_xvfb.state() != QProcess::Running) {
            m_error = "Xvfb did not start on " + m_display.toStdString() + ": " + m_xvfb.readAll().toStdString();
            return;
        }
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The session's data folders hold no settings schemas; the launcher reads the installed ones.
        env.insert(QStringLiteral("GSETTINGS_SCHEMA_DIR"), QStringLiteral("/usr/share/glib-2.0/schemas"));
        m_launcher.setProcessEnvironment(env);
        m_launcher.setProcessChannelMode(QProcess::MergedChannels);
        m_launcher.start(
            QStringLiteral("/usr/libexec/at-spi-bus-launcher"), { QStringLiteral("--launch-immediately") });
        if (!m_launcher.waitForStarted(5000)) {
            m_error = "no at-spi-bus-launcher: scripts/setup installs at-spi2-core";
            return;
        }
        auto *bus = QDBusConnection::sessionBus().interface();
        if (!spinUntil([&] { return bus->isServiceRegistered(QStringLiteral("org.a11y.Bus")).value(); }, 10000)) {
            m_error = "the bus launcher never took org.a11y.Bus: " + m_launcher.readAll().toStdString();
            return;
        }
        m_driver.setProcessChannelMode(QProcess::SeparateChannels);
        m_driver.start(QStringLiteral("/usr/bin/python3"), { QStringLiteral(ATSPI_DRIVER) });
        if (!m_driver.waitForStarted(5000) || answer().toString() != u"ready") {
            m_error = "the AT-SPI driver does not answer (scripts/setup installs python3-gi and gir1.2-atspi-2.0): "
                + m_driver.readAllStandardError().toStdString();
            return;
        }
    }
    ~AccessibilityBus()
    {
        for (QProcess *p : { &m_driver, &m_launcher, &m_xvfb }) {
            if (p->state() != QProcess::NotRunning) {
                p->terminate();
                if (!p->waitForFinished(5000)) {
                    p->kill();
                    p->waitForFinished(5000);
                }
            }
        }
    }
    AccessibilityBus(const AccessibilityBus &) = delete;
    AccessibilityBus &operator=(const AccessibilityBus &) = delete;

    /// What the driver said on its error output since the last call.
    [[nodiscard]] std::string driverErrors() { return m_driver.readAllStandardError().toStdString(); }
    /// Empty when the bus, the display and the driver are up; else what is missing.
    [[nodiscard]] const std::string &error() const { return m_error; }

    /// What the program needs to draw on the virtual display and speak AT-SPI from its start.
    [[nodiscard]] QProcessEnvironment environment() const
    {
        QProcessEnvironment env;
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("DISPLAY"), m_display);
        env.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
        return env;
    }

    /// The program's tree, read afresh.
    AccessibleTree tree()
    {
        AccessibleTree nodes;
        const QJsonArray read = ask(QStringLiteral("tree Ostrelin")).toArray();
        for (const QJsonValue &v : read) {
            const QJsonObject o = v.toObject();
            QStringList path;
            for (const QJsonValue &i : o.value(u"path").toArray())
                path.append(QString::number(i.toInt()));
            const auto strings = [&](QStringView key) {
                QStringList out;
                for (const QJsonValue &s : o.value(key).toArray())
                    out.append(s.toString());
                return out;
            };
            nodes.push_back({ path.join(u'.'), o.value(u"role").toString(), o.value(u"name").toString(),
                o.value(u"description").toString(), strings(u"states"), strings(u"actions") });
        }
        return nodes;
    }
    /// Runs the node's Press action; false when it has none or the program refused it.
    bool press(const AccessibleNode &node)
    {
        return ask(QStringLiteral("press ") + node.path + QStringLiteral(" Ostrelin")).toBool();
    }
    /// The alerts a screen reader announced since the last call.
    QStringList alerts()
    {
        QStringList out;
        for (const QJsonValue &v : ask(QStringLiteral("alerts")).toArray())
            out.append(v.toString());
        return out;
    }

private:
    QJsonValue ask(const QString &command)
    {
        m_driver.write(command.toUtf8() + '\n');
        return answer();
    }
    QJsonValue answer()
    {
        if (!spinUntil([&] { return m_driver.canReadLine() || m_driver.state() != QProcess::Running; }, 30000)
            || !m_driver.canReadLine())
            return {};
        const QByteArray line = m_driver.readLine();
        return QJsonDocument::fromJson("[" + line + "]").array().at(0);
    }

    QString m_display;
    QProcess m_xvfb;
    QProcess m_launcher;
    QProcess m_driver;
    std::string m_error;
};

/// The first showing node whose name starts with `name` (a badge may follow), with `role` when given.
std::optional<AccessibleNode> findNode(const AccessibleTree &tree, const QString &name, const QString &role = {})
{
    for (const AccessibleNode &n : tree) {
        if (n.showing() && n.name.startsWith(name) && (role.isEmpty() || n.role == role))
            return n;
    }
    return std::nullopt;
}

/// The nodes that hold `node`, nearest first.
std::vector<const AccessibleNode *> ancestors(const AccessibleTree &tree, const AccessibleNode &node)
{
    std::vector<const AccessibleNode *> out;
    QString path = node.path;
    while (!path.isEmpty()) {
        const qsizetype dot = path.lastIndexOf(u'.');
        path = dot < 0 ? QString() : path.left(dot);
        for (const AccessibleNode &n : tree) {
            if (n.path == path) {
                out.push_back(&n);
                break;
            }
        }
    }
    return out;
}

/// Roles that may hold nothing a user presses: a press there is a control in the wrong role.
const QStringList NoControlRoles = { QStringLiteral("label"), QStringLiteral("static"), QStringLiteral("heading"),
    QStringLiteral("image"), QStringLiteral("unknown"), QStringLiteral("filler"), QStringLiteral("panel"),
    QStringLiteral("paragraph"), QStringLiteral("chart") };

/// A role and the roles one of which must hold it: a row outside any list, a tab outside a tab
/// list, a menu entry outside a menu, a radio button outside a group are each read wrong.
struct HeldRole
{
    QString role;
    QStringList holders;
};
const std::vector<HeldRole> HeldRoles = {
    { QStringLiteral("list item"), { QStringLiteral("list"), QStringLiteral("list box") } },
    { QStringLiteral("page tab"), { QStringLiteral("page tab list") } },
    { QStringLiteral("menu item"), { QStringLiteral("menu"), QStringLiteral("popup menu") } },
    { QStringLiteral("check menu item"), { QStringLiteral("menu"), QStringLiteral("popup menu") } },
    { QStringLiteral("radio button"), { QStringLiteral("panel"), QStringLiteral("grouping") } },
};

/// Controls of the demo read in a role that does not match them: a choice of a single-choice group
/// read as a check box, a row action read as a list item, a sidebar section read as a button.
struct WrongRole
{
    QString name;
    QString role;
};
const std::vector<WrongRole> WrongRoles = {
    { QStringLiteral("dernière heure"), QStringLiteral("check box") },
    { QStringLiteral("24 dernières heures"), QStringLiteral("check box") },
    { QStringLiteral("Tous"), QStringLiteral("check box") },
    { QStringLiteral("Ouverts"), QStringLiteral("check box") },
    { QStringLiteral("Missions red team"), QStringLiteral("check box") },
    { QStringLiteral("Hors périmètre"), QStringLiteral("check box") },
    { QStringLiteral("Envoyer une alerte de test"), QStringLiteral("list item") },
    { QStringLiteral("Retirer ce bouclier"), QStringLiteral("list item") },
    { QStringLiteral("Vue d’ensemble"), QStringLiteral("push button") },
    { QStringLiteral("Vue d’ensemble"), QStringLiteral("check box") },
};

/// Fails for each showing control without a name, each press offered by a node that is no
/// control, each control that cannot take focus, each control in a wrong role, and each role
/// outside the role that must hold it.
void expectReadable(const AccessibleTree &tree, const char *screen)
{
    for (const AccessibleNode &n : tree) {
        if (!n.showing())
            continue;
        if (n.pressable()) {
            EXPECT_FALSE(n.name.trimmed().isEmpty()) << screen << ": a " << n.role.toStdString() << " has no name";
            EXPECT_FALSE(NoControlRoles.contains(n.role))
                << screen << ": " << n.said() << " is pressed but is no control";
            EXPECT_TRUE(n.states.contains(u"focusable")) << screen << ": " << n.said() << " cannot take focus";
        }
        if (n.role == u"dialog" || n.role == u"text" || n.role == u"scroll bar" || n.role == u"popup menu"
            || n.role == u"alert") {
            EXPECT_FALSE(n.name.trimmed().isEmpty()) << screen << ": a " << n.role.toStdString() << " has no name";
        }
        for (const WrongRole &wrong : WrongRoles) {
            EXPECT_FALSE(n.role == wrong.role && n.name == wrong.name)
                << screen << ": " << n.said() << " is read in the wrong role";
        }
        for (const HeldRole &held : HeldRoles) {
            if (n.role != held.role)
                continue;
            const auto holders = ancestors(tree, n);
            const auto holder = std::find_if(holders.begin(), holders.end(),
                [&](const AccessibleNode *a) { return held.holders.contains(a->role) && !a->name.isEmpty(); });
            EXPECT_NE(holder, holders.end()) << screen << ": " << n.said() << " is in no named "
                                             << held.holders.join(QStringLiteral(" or ")).toStdString();
        }
    }
}

/// What a screen reader can tell of the screen: the showing nodes with their names and states.
QStringList heard(const AccessibleTree &tree)
{
    QStringList out;
    for (const AccessibleNode &n : tree) {
        if (n.showing())
            out.append(n.role + u'|' + n.name + u'|' + n.states.join(u','));
    }
    return out;
}

} // namespace

// A screen-reader user reads and drives the program over AT-SPI alone: every control is named and
// in the role that matches it, every text of the overview is in the tree, every press through the
// tree does what a click does, and what the program says in passing is announced.
TEST_F(WholeProcessTest, AScreenReaderReadsAndPressesTheHomeAndDemoShieldScreensOverAtSpi)
{
    AccessibilityBus a11y;
    ASSERT_EQ(a11y.error(), "");
    Probe probe;
    QProcessEnvironment env = probe.environment();
    env.insert(a11y.environment());
    env.insert(QStringLiteral("QT_MESSAGE_PATTERN"), QString::fromLatin1(MessagePattern));
    QProcessEnvironment all = QProcessEnvironment::systemEnvironment();
    all.insert(env);
    child.setProcessEnvironment(all);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QStringLiteral(OSTRELIN_EXECUTABLE), {});
    ASSERT_TRUE(child.waitForStarted(5000)) << child.errorString().toStdString();
    const QString demoId = demoShield().id;
    const auto forgetDemo = qScopeGuard([&] {
        // The program ends before its display and its accessibility bus do.
        child.kill();
        child.waitForFinished(5000);
        try {
            run(store.remove(demoId));
        } catch (const std::exception &e) {
            ADD_FAILURE() << "keyring clean-up: " << e.what();
        }
    });
    ASSERT_TRUE(spinUntil([&] { return probe.answers() && probe.resize(1280, 800); }, 30000))
        << readChild().toStdString();

    // Presses the showing node named `name` (with `role` when given) through the tree; true once
    // `done` holds of the tree after it, as it would after a click.
    const auto pressShows
        = [&](const QString &name, const QString &role, const std::function<bool(const AccessibleTree &)> &done) {
              const auto node = findNode(a11y.tree(), name, role);
              if (!node) {
                  ADD_FAILURE() << "no " << role.toStdString() << " \"" << name.toStdString() << "\" to press";
                  return false;
              }
              if (!a11y.press(*node)) {
                  ADD_FAILURE() << node->said() << " takes no press";
                  return false;
              }
              const bool shown = spinUntil([&] { return done(a11y.tree()); }, 10000);
              EXPECT_TRUE(shown) << "pressing " << node->said() << " through AT-SPI does nothing";
              settle(probe);
              return shown;
          };
    const auto hasNode = [](const QString &name, const QString &role, const QString &state = {}) {
        return [=](const AccessibleTree &tree) {
            const auto n = findNode(tree, name, role);
            return n && (state.isEmpty() || n->states.contains(state));
        };
    };
    const auto menuOpen = [](const AccessibleTree &tree) {
        return std::any_of(tree.begin(), tree.end(),
            [](const AccessibleNode &n) { return n.showing() && n.role.contains(u"menu item"); });
    };

    const QString demo = QStringLiteral("Pas encore de bouclier ? Essayer la démonstration");
    ASSERT_TRUE(spinUntil([&] { return findNode(a11y.tree(), demo).has_value(); }, 30000))
        << readChild().toStdString() << heard(a11y.tree()).join(QStringLiteral("\n")).toStdString()
        << a11y.driverErrors();
    settle(probe);
    expectReadable(a11y.tree(), "welcome");

    // The home menu opens as a named menu of entries; an entry opens its page, whose back button
    // comes back.
    const QString push = QStringLiteral("push button");
    ASSERT_TRUE(pressShows(QStringLiteral("Menu"), push, menuOpen));
    expectReadable(a11y.tree(), "home menu");
    ASSERT_TRUE(pressShows(QStringLiteral("Historique des alertes"), {}, hasNode(QStringLiteral("Retour"), push)));
    expectReadable(a11y.tree(), "held alerts");
    ASSERT_TRUE(pressShows(QStringLiteral("Retour"), push, hasNode(demo, push)));

    // The paste dialog is named by its title, and so is its field, whose description is the
    // instructions above it.
    const QString paste = QStringLiteral("Coller le code de jumelage");
    const QString dialog = QStringLiteral("dialog");
    ASSERT_TRUE(pressShows(paste, push, hasNode(paste, dialog)));
    const AccessibleTree pasting = a11y.tree();
    expectReadable(pasting, "paste dialog");
    const auto field = findNode(pasting, paste, QStringLiteral("text"));
    ASSERT_TRUE(field) << "the field for the pasted code is not named by the dialog's title";
    EXPECT_TRUE(field->description.startsWith(u"Copiez le code de jumelage")) << field->description.toStdString();
    probe.key(QStringLiteral("Escape"));
    ASSERT_TRUE(spinUntil([&] { return !hasNode(paste, dialog)(a11y.tree()); }, 10000)) << "Escape left the dialog";
    settle(probe);

    const QStringList sections
        = { QStringLiteral("Vue d’ensemble"), QStringLiteral("En direct"), QStringLiteral("Attaquants"),
              QStringLiteral("Incidents"), QStringLiteral("Admin et argent"), QStringLiteral("Alertes") };
    const QString entry = QStringLiteral("list item");
    ASSERT_TRUE(pressShows(demo, push, hasNode(sections.first(), entry)));

    // What a sighted user reads in a row's colour and layout, in each section: a name of a control
    // there must say it.
    const std::map<QString, QRegularExpression> said = {
        { sections[0], QRegularExpression(QStringLiteral("^En direct, \\d")) },
        { sections[1], QRegularExpression(QStringLiteral("^(CRITIQUE|ÉLEVÉ|MOYEN|FAIBLE|INFO), ")) },
        { sections[2], QRegularExpression(QStringLiteral(", (BANNI|BLOQUÉ|DÉFI|RALENTI|OBSERVÉ), \\d+$")) },
        { sections[3], QRegularExpression(QStringLiteral(", (MAJEUR|SIGNIFICATIF|MINEUR), .*, EN RETARD · ")) },
        { sections[4],
            QRegularExpression(QStringLiteral("^Valider [0-9\u202F\u00A0 ]+, (GET|POST|PUT|PATCH|DELETE) /.+, "
                                              ".+expire à \\d\\d:\\d\\d$")) },
    };
    for (const QString &section : sections) {
        if (!hasNode(section, entry, QStringLiteral("selected"))(a11y.tree()))
            pressShows(section, entry, hasNode(section, entry, QStringLiteral("selected")));
        ASSERT_TRUE(hasNode(section, entry, QStringLiteral("selected"))(a11y.tree()))
            << section.toStdString() << " is not the section shown";
        AccessibleTree tree = a11y.tree();
        expectReadable(tree, section.toUtf8().constData());
        if (const auto it = said.find(section); it != said.end()) {
            EXPECT_TRUE(std::any_of(tree.begin(), tree.end(),
                [&](const AccessibleNode &n) {
                    return n.showing() && n.pressable() && it->second.match(n.name).hasMatch();
                }))
                << section.toStdString() << ": no control's name says " << it->second.pattern().toStdString();
        }
        // Each text a sighted user reads is in the tree, on its own or in the name or description of
        // what holds it (read before and after it, as live figures move on). A label drawn in capitals
        // is named in its own case, which a reader speaks as a word rather than letter by letter.
        const QStringList texts = probe.texts();
        const AccessibleTree after = a11y.tree();
        tree.insert(tree.end(), after.begin(), after.end());
        for (const QString &text : texts) {
            if (text.trimmed().isEmpty())
                continue;
            EXPECT_TRUE(std::any_of(tree.begin(), tree.end(),
                [&](const AccessibleNode &n) {
                    return n.name.contains(text.trimmed(), Qt::CaseInsensitive)
                        || n.description.contains(text.trimmed(), Qt::CaseInsensitive);
                }))
                << section.toStdString() << ": \"" << text.toStdString() << "\" is on screen, not in the tree";
        }
    }

    // What the overview offers: a range of the map (one choice of a group), a country to pick.
    ASSERT_TRUE(pressShows(sections.first(), entry, hasNode(sections.first(), entry, QStringLiteral("selected"))));
    const QString radio = QStringLiteral("radio button");
    for (const QString &range : { QStringLiteral("dernière heure"), QStringLiteral("24 dernières heures") })
        pressShows(range, radio, hasNode(range, radio, QStringLiteral("checked")));
    pressShows(QStringLiteral("Allemagne"), {}, hasNode(QStringLiteral("Allemagne"), {}, QStringLiteral("selected")));

    // An action that says something in passing: what it says is announced as an alert.
    const QString incidents = QStringLiteral("Incidents");
    ASSERT_TRUE(pressShows(incidents, entry, hasNode(incidents, entry, QStringLiteral("selected"))));
    a11y.alerts();
    const QString copied = QStringLiteral("Export CSV copié dans le presse-papiers.");
    pressShows(QStringLiteral("Copier l’export CSV"), push,
        [&](const AccessibleTree &) { return probe.snacks().contains(copied); });
    QStringList announced;
    EXPECT_TRUE(spinUntil(
        [&] {
            announced += a11y.alerts();
            return announced.contains(copied);
        },
        10000))
        << "said on screen: " << probe.snacks().join(QStringLiteral(" | ")).toStdString()
        << "; announced: " << announced.join(QStringLiteral(" | ")).toStdString();

    // The narrow layout's tabs are a named tab list, and pressed as clicked.
    ASSERT_TRUE(probe.resize(420, 760));
    const QString tab = QStringLiteral("page tab");
    ASSERT_TRUE(spinUntil([&] { return hasNode(QStringLiteral("Carte"), tab)(a11y.tree()); }, 10000));
    settle(probe);
    expectReadable(a11y.tree(), "narrow");
    pressShows(QStringLiteral("Carte"), tab, hasNode(QStringLiteral("Carte"), tab, QStringLiteral("selected")));
    readChild();
    EXPECT_EQ(child.state(), QProcess::Running);
}
