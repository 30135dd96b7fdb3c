// The real executable, started as a user would start it, reads a paired shield from the test session's
// keyring, sets up its notifications on the session's bus, watches the shield on a loopback socket and
// tells the user about the block the shield streams.
#include "coro_helpers.h"
#include "loopback_server.h"
#include "test_notification_server.h"
#include "test_tray_watcher.h"

#include "platform/app_identity.h"
#include "platform/dbus_application.h"
#include "platform/keychain_store.h"
#include "shield/seal.h"
#include "shield/storage.h"

#include <gtest/gtest.h>

#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>

using namespace ostrelin;
using namespace ostrelin::testing;

namespace {

const HttpHeaders Json = { { "Content-Type", "application/json" } };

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
        for (QProcess *p : {&child, &second}) {
            if (p->state() != QProcess::NotRunning) {
                p->kill();
                p->waitForFinished(5000);
            }
        }
        if (paired) {
            try {
                run(store.remove(QStringLiteral("whole-1")));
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

    /// Starts the real executable on the offscreen platform inside the test session.
    void startProgram(const QStringList &arguments) { startProgram(child, arguments); }
    static void startProgram(QProcess &process, const QStringList &arguments)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        process.setProcessEnvironment(env);
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(QStringLiteral(OSTRELIN_EXECUTABLE), arguments);
    }

    static bool nameOwned()
    {
        return QDBusConnection::sessionBus().interface()->isServiceRegistered(applicationId());
    }

    /// Starts the program and waits until it answers on the bus under its name.
    void startFirstInstance()
    {
        startProgram({});
        ASSERT_TRUE(child.waitForStarted(5000)) << child.errorString().toStdString();
        ASSERT_TRUE(spinUntil([&] { return nameOwned(); }, 30000)) << child.readAll().toStdString();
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
            *said = second.readAll();
        return second.exitStatus() == QProcess::NormalExit ? second.exitCode() : -3;
    }

    /// What the first program said until `expected` (or 20 s).
    bool firstSays(const QByteArray &expected, QByteArray &said, int ms = 20000)
    {
        return spinUntil(
            [&] {
                said += child.readAll();
                return said.contains(expected);
            },
            ms);
    }

    TestNotificationServer notifications;
    KeychainStore keychain;
    ShieldStore store;
    LoopbackServer shield;
    QProcess child;
    QProcess second;
    bool paired = false;
};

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
            said += child.readAll();
            return said.contains(expected);
        },
        30000);
    ASSERT_TRUE(shown) << "the executable said:\n" << said.toStdString();
    EXPECT_EQ(shield.requests().first().header("Authorization"), "Bearer k-whole");
    EXPECT_FALSE(said.contains("local notifications unavailable"));
    // Told in the window, so no system notification as well; and one block is one alert.
    spinUntil([] { return false; }, 500);
    said += child.readAll();
    EXPECT_TRUE(notifications.notifications().isEmpty());
    EXPECT_EQ(said.count("alert shown in the window"), 1);
    EXPECT_EQ(child.state(), QProcess::Running);
}

TEST_F(WholeProcessTest, InTheBackgroundTheBlockBecomesASystemNotification)
{
    pairBlockingShield();

    // Started at login, say: no window in front, so the alert goes to the system's notifications.
    startProgram({QStringLiteral("--background")});
    ASSERT_TRUE(child.waitForStarted(5000)) << child.errorString().toStdString();
    QByteArray said;
    const bool notified = spinUntil(
        [&] {
            said += child.readAll();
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
    EXPECT_EQ(runSecond({QStringLiteral("--open"), QStringLiteral("whole-1")}, &secondSaid), 0)
        << secondSaid.toStdString();
    QByteArray said;
    EXPECT_TRUE(firstSays("shield screen opened for whole-1 on tab 2", said)) << said.toStdString();

    // A plain second start only brings the window forward.
    EXPECT_EQ(runSecond({}, &secondSaid), 0) << secondSaid.toStdString();
    EXPECT_EQ(runSecond({QStringLiteral("--background")}), 0);
    EXPECT_EQ(child.state(), QProcess::Running);
    said += child.readAll();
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
        {{QStringLiteral("--open"), QStringLiteral("unpaired-7")}, 1,
         "Aucun bouclier ni compte appairé n'a l'identifiant « unpaired-7 »."},
        {{QStringLiteral("--open"), QString()}, 2, "--open attend l'identifiant"},
        {{QStringLiteral("--open"), QStringLiteral("whole-1\n--evil")}, 2, "caractères de contrôle"},
        {{QStringLiteral("--open")}, 2, "--open"},
        {{QStringLiteral("--open"), QStringLiteral("a"), QStringLiteral("--open"), QStringLiteral("b")}, 2,
         "qu'un bouclier à la fois"},
    };
    for (const Case &c : cases) {
        QByteArray secondSaid;
        EXPECT_EQ(runSecond(c.arguments, &secondSaid), c.status) << c.arguments.join(u' ').toStdString();
        EXPECT_TRUE(secondSaid.contains(c.says)) << secondSaid.toStdString();
    }
    QByteArray said;
    spinUntil([] { return false; }, 300);
    said += child.readAll();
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
    EXPECT_TRUE(spinUntil([] { return nameOwned(); }, 30000)) << second.readAll().toStdString();
    EXPECT_EQ(second.state(), QProcess::Running);
}

TEST_F(WholeProcessTest, AHolderOfTheNameThatDoesNotAnswerIsReported)
{
    // Something holds the name but serves nothing there (a stuck or foreign program).
    QDBusConnection holderBus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("holder"));
    ASSERT_TRUE(holderBus.registerService(applicationId()));

    QByteArray said;
    EXPECT_EQ(runSecond({QStringLiteral("--open"), QStringLiteral("whole-1")}, &said), 1);
    EXPECT_TRUE(said.contains("Ostrelin est déjà lancé mais ne répond pas")) << said.toStdString();
    holderBus.unregisterService(applicationId());
    QDBusConnection::disconnectFromBus(QStringLiteral("holder"));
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

} // namespace

// A tray host cannot run here: a stand-in watcher on the private bus says one runs, and the real
// program, on a virtual X server, puts its StatusNotifierItem up through Qt's tray support.
TEST_F(WholeProcessTest, WithATrayHostTheProgramPutsItsItemInTheTray)
{
    TestTrayWatcher watcher;
    ASSERT_TRUE(watcher.registered());
    const QString display = QStringLiteral(":%1").arg(90 + QCoreApplication::applicationPid() % 9);
    QProcess xvfb;
    xvfb.start(QStringLiteral("Xvfb"), {display, QStringLiteral("-nolisten"), QStringLiteral("tcp")});
    if (!xvfb.waitForStarted(5000))
        GTEST_SKIP() << "no Xvfb: scripts/setup installs xvfb";
    const QString socket = QStringLiteral("/tmp/.X11-unix/X") + display.mid(1);
    ASSERT_TRUE(spinUntil([&] { return QFile::exists(socket); }, 10000));

    pairBlockingShield();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("DISPLAY"), display);
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QStringLiteral(OSTRELIN_EXECUTABLE), {QStringLiteral("--background")});
    ASSERT_TRUE(child.waitForStarted(5000));
    const bool shown = spinUntil([&] { return !watcher.items().isEmpty(); }, 30000);
    QByteArray said = child.readAll();
    EXPECT_TRUE(shown) << said.toStdString();
    if (shown) {
        const QString item = watcher.items().first();
        // Qt gives the tooltip as the title of the item's tooltip.
        EXPECT_EQ(trayTooltip(item).toStdString(), "Ostrelin · alertes actives | ");
    }
    EXPECT_EQ(child.state(), QProcess::Running);
    child.kill();
    child.waitForFinished(5000);
    xvfb.terminate();
    xvfb.waitForFinished(5000);
}
