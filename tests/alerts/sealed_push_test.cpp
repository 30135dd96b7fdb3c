// Opening sealed pushes with the stored device keys, and showing payloads as system notifications
// through the real D-Bus interface and a test notification service on the session's private bus.
#include "coro_helpers.h"
#include "memory_secure_store.h"
#include "seal_sender.h"
#include "test_notification_server.h"
#include "virtual_scheduler.h"

#include "alerts/sealed_push.h"
#include "link/pairings.h"
#include "platform/dbus_notifications.h"

#include <gtest/gtest.h>

#include <QSet>

#include <algorithm>

using namespace ostrelin;
using namespace ostrelin::testing;
using namespace ostrelin::notifications;

namespace {

class SealedPushTest : public ::testing::Test
{
protected:
    SealedPushTest()
    {
        SecureStore::setInstance(&secure);
        resetLocal();
    }
    ~SealedPushTest() override
    {
        LocalNotifications::setInstance(nullptr);
        SecureStore::setInstance(nullptr);
    }

    DeviceKey pair(const QString &id, const QString &name)
    {
        Shield s;
        s.id = id;
        s.url = "https://" + id + ".example";
        s.name = name;
        s.key = "k";
        const DeviceKey key = newDeviceKey();
        run(store.add(s, key));
        return key;
    }

    static QString seal(const DeviceKey &key, const QByteArray &json)
    {
        return QString::fromUtf8(sealTo(key.publicKey(), json));
    }

    MemorySecureStore secure;
    ShieldStore store;
    Pairings pairings;
};

QString install(const Unsealed &u)
{
    return payloadText(u.payload, "install");
}

} // namespace

TEST_F(SealedPushTest, TheFirstStoredKeyThatOpensThePushWins)
{
    const DeviceKey a = pair("a", "Alpha");
    const DeviceKey b = pair("b", "Beta");
    pair("c", "");
    // An entry whose seed is gone is skipped, not a failure.
    secure.entries(storage::currentLocation()).remove(storage::seedKey("c"));
    const DeviceKey stranger = newDeviceKey();

    // Attributed to the entry whose key opened it, whatever its "install" says.
    auto opened = run(unseal(seal(b, R"({"t":"alert","install":"other","level":"block"})"), pairings));
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->shield.id, "b");
    EXPECT_EQ(install(*opened), "other");

    // An empty or missing "install" becomes the entry's label.
    opened = run(unseal(seal(a, R"({"install":"","level":"ban"})"), pairings));
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->shield.id, "a");
    EXPECT_EQ(install(*opened), "Alpha");
    opened = run(unseal(seal(b, R"({"level":"ban"})"), pairings));
    ASSERT_TRUE(opened);
    EXPECT_EQ(json::serialize(opened->payload), R"({"level":"ban","install":"Beta"})");

    // Nothing opens these.
    const QString nothing[] = { seal(stranger, R"({"t":"test"})"), seal(a, "[1,2]"), seal(a, "not json"),
        QStringLiteral("{\"v\":1}"), QStringLiteral("garbage"), QString() };
    for (const QString &sealed : nothing)
        EXPECT_FALSE(run(unseal(sealed, pairings))) << sealed.toStdString();
    EXPECT_FALSE(run(unseal(std::nullopt, pairings)));
    EXPECT_FALSE(run(showSealed(seal(stranger, R"({"t":"test"})"), pairings)));
}

TEST_F(SealedPushTest, AStoreThatCannotBeReadFailsTheOpening)
{
    pair("a", "Alpha");
    secure.setFailing(storage::currentLocation(), true);
    EXPECT_THROW(run(unseal(QStringLiteral("x"), pairings)), StorageError);
}

class SealedPushNotificationTest : public SealedPushTest
{
protected:
    void SetUp() override
    {
        if (!QDBusConnection::sessionBus().isConnected())
            GTEST_SKIP() << "no session bus: run the tests through scripts/with-test-session";
        ASSERT_TRUE(server.registered());
        clock.install();
        LocalNotifications::setInstance(&service);
    }

    TestNotificationServer server;
    DBusNotifications service;
    VirtualScheduler clock { QDateTime::fromMSecsSinceEpoch(1773482400123, Qt::UTC) };
};

TEST_F(SealedPushNotificationTest, ASealedPushIsShownWithItsTextsAndAClickOpensItsShield)
{
    const DeviceKey key = pair("shop-1", "shop");
    QStringList opened;
    QStringList secondHandler;
    EXPECT_FALSE(localReady());
    run(_ensureLocal([&](const QString &id) { opened << id; }));
    EXPECT_TRUE(localReady());
    // A later set-up does not replace the first click handler.
    run(_ensureLocal([&](const QString &id) { secondHandler << id; }));

    const QByteArray payload = R"({"t":"incident","level":"blocked","count":1,"title":"SQL injection",)"
                               R"("country":"FR","ip":"203.0.113.5"})";
    EXPECT_TRUE(run(showSealed(seal(key, payload), pairings)));
    ASSERT_EQ(server.notifications().size(), 1);
    const auto &n = server.notifications().first();
    EXPECT_EQ(n.summary, "Attaque bloquée · shop");
    EXPECT_EQ(n.body, "SQL injection · 1 essai · 🇫🇷 France · 203.0.113.5");

    server.click(n.id);
    ASSERT_TRUE(spinUntil([&] { return !opened.isEmpty(); }));
    EXPECT_EQ(opened, QStringList { "shop-1" });
    EXPECT_TRUE(secondHandler.isEmpty());
}

TEST_F(SealedPushNotificationTest, AlertsOfTheSameMillisecondAreAllShownAndTheSameIdentifierStillReplaces)
{
    Shield s;
    s.id = "a";
    // Four alerts raised together, as one poll of a shield raises them: the clock does not move.
    std::vector<Watched<void>> shown;
    for (const char *install : { "shop", "api", "blog", "docs" }) {
        json::bj::object payload;
        payload["t"] = "test";
        payload["install"] = install;
        shown.push_back(watch(showMessage(s, payload)));
    }
    ASSERT_TRUE(
        spinUntil([&] { return std::all_of(shown.begin(), shown.end(), [](const auto &w) { return w.done(); }); }));
    ASSERT_EQ(server.notifications().size(), 4);
    QStringList bodies;
    QSet<uint> ids;
    for (const auto &n : server.notifications()) {
        bodies << n.body;
        ids.insert(n.id);
        EXPECT_EQ(n.replacesId, 0u) << qPrintable(n.body);
    }
    EXPECT_EQ(bodies,
        QStringList({ "Les alertes fonctionnent · shop", "Les alertes fonctionnent · api",
            "Les alertes fonctionnent · blog", "Les alertes fonctionnent · docs" }));
    EXPECT_EQ(ids.size(), 4);
    for (auto &w : shown)
        EXPECT_NO_THROW(w.get());

    // A notification given an identifier already shown still takes the place of the earlier one.
    const qint64 next = NotificationIds::instance().next(clock.now());
    run(LocalNotifications::instance().show(next, "first", "", "a"));
    run(LocalNotifications::instance().show(next, "again", "", "a"));
    ASSERT_EQ(server.notifications().size(), 6);
    EXPECT_EQ(server.notifications()[5].replacesId, server.notifications()[4].id);
}

TEST_F(SealedPushNotificationTest, APayloadOfTheWrongShapeFailsToTheCaller)
{
    Shield s;
    s.id = "a";
    json::bj::object payload;
    payload["title"] = 5;
    EXPECT_THROW(run(showMessage(s, payload)), FormatError);
    EXPECT_TRUE(server.notifications().isEmpty());
}

TEST_F(SealedPushTest, ANotificationServiceThatComesUpAfterStartStillOpensClickedShields)
{
    if (!QDBusConnection::sessionBus().isConnected())
        GTEST_SKIP() << "no session bus: run the tests through scripts/with-test-session";
    VirtualScheduler clock;
    clock.install();
    DBusNotifications service;
    LocalNotifications::setInstance(&service);
    QStringList opened;

    // Start-up, before the notification service is up: the set-up fails.
    EXPECT_ANY_THROW(run(_ensureLocal([&](const QString &id) { opened << id; })));
    EXPECT_FALSE(localReady());

    // The service appears; the first notification sets it up, from a call without a handler.
    TestNotificationServer server;
    ASSERT_TRUE(server.registered());
    Shield shield;
    shield.id = QStringLiteral("shop-1");
    run(showMessage(shield, json::parse(std::string_view(R"({"t":"test"})"))->as_object()));
    EXPECT_TRUE(localReady());
    ASSERT_EQ(server.notifications().size(), 1);
    server.click(server.notifications().first().id);
    ASSERT_TRUE(spinUntil([&] { return !opened.isEmpty(); }));
    EXPECT_EQ(opened, QStringList { "shop-1" });
    LocalNotifications::setInstance(nullptr);
}
