// The real executable, started as a user would start it, watches a paired shield on a loopback socket
// and raises a system notification for the block the shield streams, through the test session's
// keyring and notification service.
#include "coro_helpers.h"
#include "loopback_server.h"
#include "test_notification_server.h"

#include "platform/keychain_store.h"
#include "seal.h"
#include "storage.h"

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

    TestNotificationServer notifications;
    KeychainStore keychain;
    ShieldStore store;
    LoopbackServer shield;
    QProcess child;
    bool paired = false;
};

} // namespace

TEST_F(WholeProcessTest, TheExecutableWatchesAStoredShieldAndNotifiesItsBlock)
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

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QStringLiteral(OSTRELIN_EXECUTABLE), {});
    ASSERT_TRUE(child.waitForStarted(5000)) << child.errorString().toStdString();

    const bool notified = spinUntil([&] { return !notifications.notifications().isEmpty(); }, 30000);
    ASSERT_TRUE(notified) << "the executable said:\n" << child.readAll().toStdString();
    const auto &n = notifications.notifications().first();
    EXPECT_EQ(n.appName, "Ostrelin");
    EXPECT_EQ(n.summary, "🇫🇷 203.0.113.5 bloquée");
    EXPECT_EQ(n.body, "Boutique · France · SQLI-1 · /login");
    EXPECT_EQ(shield.requests().first().header("Authorization"), "Bearer k-whole");

    // One block, one alert.
    spinUntil([] { return false; }, 500);
    EXPECT_EQ(notifications.notifications().size(), 1);
    EXPECT_EQ(child.state(), QProcess::Running);
}
