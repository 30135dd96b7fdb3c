// The real executable, started as a user would start it, reads a paired shield from the test session's
// keyring, sets up its notifications on the session's bus, watches the shield on a loopback socket and
// tells the user about the block the shield streams.
#include "coro_helpers.h"
#include "loopback_server.h"
#include "test_notification_server.h"

#include "platform/keychain_store.h"
#include "shield/seal.h"
#include "shield/storage.h"

#include <gtest/gtest.h>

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
        if (child.state() != QProcess::NotRunning) {
            child.kill();
            child.waitForFinished(5000);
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
    void startProgram(const QStringList &arguments)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QStringLiteral(OSTRELIN_EXECUTABLE), arguments);
    }

    TestNotificationServer notifications;
    KeychainStore keychain;
    ShieldStore store;
    LoopbackServer shield;
    QProcess child;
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
