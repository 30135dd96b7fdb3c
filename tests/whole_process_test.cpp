// The real executable, started as a user would start it, reads a paired shield from the test session's
// keyring, sets up its notifications on the session's bus, watches the shield on a loopback socket and
// tells the user about the block the shield streams; driven by keyboard alone, it lets every control of its
// screens be reached. None of its runs prints a warning.
#include "coro_helpers.h"
#include "loopback_server.h"
#include "test_notification_server.h"
#include "test_tray_watcher.h"

#include "platform/app_identity.h"
#include "platform/dbus_application.h"
#include "platform/keychain_store.h"
#include "shield/demo.h"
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
#include <QScopeGuard>

#include <algorithm>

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
        readChild();
        readSecond();
        expectNoQtWarnings(childOutput);
        expectNoQtWarnings(secondOutput);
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
    void startProgram(const QStringList &arguments, const QProcessEnvironment &extra = {})
    {
        startProgram(child, arguments, extra);
    }
    static void startProgram(QProcess &process, const QStringList &arguments, const QProcessEnvironment &extra = {})
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(extra);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        // Each message says its kind, so that a warning of Qt or of the views is told apart.
        env.insert(QStringLiteral("QT_MESSAGE_PATTERN"), QString::fromLatin1(MessagePattern));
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

    TestNotificationServer notifications;
    KeychainStore keychain;
    ShieldStore store;
    LoopbackServer shield;
    QProcess child;
    QProcess second;
    QByteArray childOutput;
    QByteArray secondOutput;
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

TEST_F(WholeProcessTest, InTheBackgroundTheBlockBecomesASystemNotification)
{
    pairBlockingShield();

    // Started at login, say: no window in front, so the alert goes to the system's notifications.
    startProgram({QStringLiteral("--background")});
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
    EXPECT_EQ(runSecond({QStringLiteral("--open"), QStringLiteral("whole-1")}, &secondSaid), 0)
        << secondSaid.toStdString();
    QByteArray said;
    EXPECT_TRUE(firstSays("shield screen opened for whole-1 on tab 2", said)) << said.toStdString();

    // A plain second start only brings the window forward.
    EXPECT_EQ(runSecond({}, &secondSaid), 0) << secondSaid.toStdString();
    EXPECT_EQ(runSecond({QStringLiteral("--background")}), 0);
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
    startProgram({QStringLiteral("--open"), QStringLiteral("whole-1")});
    ASSERT_TRUE(child.waitForStarted(5000)) << child.errorString().toStdString();
    QByteArray said;
    ASSERT_TRUE(firstSays("shield screen opened for whole-1", said)) << said.toStdString();
    // The screen retries every 5 s and the watcher after 3 and 6 s: several refusals of each.
    ASSERT_TRUE(spinUntil([&] { return refused >= 5; }, 20000)) << refused;
    spinUntil([] { return false; }, 300);
    readChild();
    EXPECT_EQ(child.state(), QProcess::Running);
}

// Without a tray host the window's close button ends the program: the shield screen's stream and
// polls, the watchers and the window all go while the program says nothing but its own log.
TEST_F(WholeProcessTest, ClosingTheWindowOnAnOpenShieldScreenEndsTheProgramQuietly)
{
    pairBlockingShield();
    Probe probe;
    startProgram({QStringLiteral("--open"), QStringLiteral("whole-1")}, probe.environment());
    ASSERT_TRUE(child.waitForStarted(5000)) << child.errorString().toStdString();
    QByteArray said;
    ASSERT_TRUE(firstSays("shield screen opened for whole-1", said)) << said.toStdString();
    // Both the watcher and the screen hold a stream open.
    const auto streams = [&] {
        const auto requests = shield.requests();
        return std::count_if(requests.begin(), requests.end(), [](const ReceivedRequest &r) {
            return r.target == "/api/stream";
        });
    };
    ASSERT_TRUE(spinUntil([&] { return streams() >= 2 && probe.answers(); }, 20000)) << streams();
    // The wide layout, whose side panels poll as well.
    ASSERT_TRUE(probe.resize(1280, 800));
    settle(probe);

    ASSERT_TRUE(probe.close());
    ASSERT_TRUE(spinUntil([&] { return child.state() == QProcess::NotRunning; }, 20000)) << readChild().toStdString();
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.exitCode(), 0) << readChild().toStdString();
}
