#include "coro_helpers.h"
#include "test_notification_server.h"

#include "platform/dbus_notifications.h"
#include "platform/errors.h"

#include <gtest/gtest.h>

using namespace ostrelin;
using namespace ostrelin::testing;

class DBusNotificationsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!QDBusConnection::sessionBus().isConnected())
            GTEST_SKIP() << "no session bus: run the tests through scripts/with-test-session";
        ASSERT_TRUE(server.registered());
    }
    TestNotificationServer server;
};

TEST_F(DBusNotificationsTest, ShowsEscapedTextWithADefaultActionAndTheApplicationEntry)
{
    DBusNotifications notifications;
    run(notifications.show(42, QStringLiteral("key:ab12 <b>bannie</b>"), QStringLiteral("shop & co · R1"),
                           QStringLiteral("https://shield.example#dev1")));
    ASSERT_EQ(server.notifications().size(), 1);
    const auto &n = server.notifications().first();
    EXPECT_EQ(n.appName, "Ostrelin");
    EXPECT_EQ(n.summary, "key:ab12 &lt;b&gt;bannie&lt;/b&gt;");
    EXPECT_EQ(n.body, "shop &amp; co · R1");
    EXPECT_EQ(n.actions.value(0), "default");
    EXPECT_EQ(n.hints.value("desktop-entry").toString(), "eu.quellmarch.ostrelin");
    EXPECT_EQ(n.replacesId, 0u);
}

TEST_F(DBusNotificationsTest, TheSameIdentifierReplacesTheEarlierNotification)
{
    DBusNotifications notifications;
    run(notifications.show(7, "first", "", "a"));
    run(notifications.show(8, "other", "", "b"));
    run(notifications.show(7, "second", "", "c"));
    ASSERT_EQ(server.notifications().size(), 3);
    EXPECT_EQ(server.notifications()[2].replacesId, server.notifications()[0].id);
    EXPECT_EQ(server.notifications()[1].replacesId, 0u);
}

TEST_F(DBusNotificationsTest, AClickCallsTheOpenHandlerWithThePayload)
{
    DBusNotifications notifications;
    QStringList opened;
    notifications.setOpenHandler([&](const QString &payload) { opened << payload; });
    run(notifications.show(1, "t", "b", "shield-1"));
    run(notifications.show(2, "t", "b", "shield-2"));
    const uint second = server.notifications()[1].id;
    server.click(second, "other-action"); // not the default action
    server.click(999);                    // not ours
    server.click(second);
    ASSERT_TRUE(spinUntil([&] { return !opened.isEmpty(); }));
    spinUntil([] { return false; }, 50);
    EXPECT_EQ(opened, QStringList{"shield-2"});

    // Once dismissed it is forgotten.
    server.dismiss(second);
    spinUntil([] { return false; }, 50);
    server.click(second);
    spinUntil([] { return false; }, 50);
    EXPECT_EQ(opened.size(), 1);
}

TEST(DBusNotificationsWithoutService, FailsClearlyWhenNoServiceAnswers)
{
    if (!QDBusConnection::sessionBus().isConnected())
        GTEST_SKIP() << "no session bus";
    DBusNotifications notifications;
    try {
        run(notifications.show(1, "t", "b", "p"));
        FAIL() << "expected an error";
    } catch (const Error &e) {
        EXPECT_TRUE(e.text().startsWith("notification service unavailable")) << e.what();
    }
}
