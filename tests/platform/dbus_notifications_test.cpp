#include "coro_helpers.h"
#include "test_notification_portal.h"
#include "test_notification_server.h"

#include "platform/dbus_notifications.h"
#include "platform/errors.h"

#include "platform/dev_log.h"

#include <gtest/gtest.h>

#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusMessage>

#include <algorithm>
#include <utility>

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
    EXPECT_EQ(n.appIcon, "eu.quellmarch.ostrelin");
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

TEST_F(DBusNotificationsTest, NotificationsGivenTogetherAllGoOutInTurnAndAWaitingOneGivesWayToItsReplacement)
{
    DBusNotifications notifications;
    run(notifications.initialize());
    std::vector<Watched<void>> shown;
    for (int i = 0; i < 5; ++i)
        shown.push_back(watch(notifications.show(10 + i, QStringLiteral("alert %1").arg(i), "", "s")));
    // Given while "alert 3" still waits: it alone goes out, as the newest.
    shown.push_back(watch(notifications.show(13, "alert 3 again", "", "s")));
    ASSERT_TRUE(
        spinUntil([&] { return std::all_of(shown.begin(), shown.end(), [](const auto &w) { return w.done(); }); }));
    ASSERT_TRUE(spinUntil([&] { return server.notifications().size() == 5; }));
    spinUntil([] { return false; }, 50);
    QStringList summaries;
    for (const auto &n : server.notifications()) {
        summaries << n.summary;
        EXPECT_EQ(n.replacesId, 0u) << qPrintable(n.summary);
    }
    EXPECT_EQ(summaries, QStringList({ "alert 0", "alert 1", "alert 2", "alert 4", "alert 3 again" }));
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
    server.click(999); // not ours
    server.click(second);
    ASSERT_TRUE(spinUntil([&] { return !opened.isEmpty(); }));
    spinUntil([] { return false; }, 50);
    EXPECT_EQ(opened, QStringList { "shield-2" });

    // Once dismissed it is forgotten.
    server.dismiss(second);
    spinUntil([] { return false; }, 50);
    server.click(second);
    spinUntil([] { return false; }, 50);
    EXPECT_EQ(opened.size(), 1);
}

namespace {
// Each test runs in a process of its own, in parallel with others: a portal name per process.
QString portalName(const char *what)
{
    return QStringLiteral("eu.quellmarch.ostrelin.TestPortal.%1.p%2")
        .arg(QLatin1String(what))
        .arg(QCoreApplication::applicationPid());
}
} // namespace

TEST_F(DBusNotificationsTest, APortalThatOffersNotificationsTakesThemWithTheOpenActionAndPlainText)
{
    TestNotificationPortal portal(portalName("offers"));
    ASSERT_TRUE(portal.registered());
    DBusNotifications notifications(QDBusConnection::sessionBus(), nullptr, 3000, portal.service());
    run(notifications.show(42, QStringLiteral("key:ab12 <b>bannie</b>"), QStringLiteral("shop & co · R1"),
        QStringLiteral("https://shield.example#dev1")));
    run(notifications.show(42, QStringLiteral("second"), QString(), QStringLiteral("s-2")));
    run(notifications.show(43, QStringLiteral("summary"), QString(), QString()));

    EXPECT_EQ(notifications.route(), DBusNotifications::Route::Portal);
    EXPECT_TRUE(server.notifications().isEmpty()) << "the notification server got them too";
    ASSERT_EQ(portal.added().size(), 3);
    const QVariantMap &n = portal.added()[0].notification;
    EXPECT_EQ(n.value("title").toString(), "key:ab12 <b>bannie</b>");
    EXPECT_EQ(n.value("body").toString(), "shop & co · R1");
    EXPECT_EQ(n.value("default-action").toString(), "app.open-shield");
    EXPECT_EQ(n.value("default-action-target"), QVariant(QStringLiteral("https://shield.example#dev1")));
    const QVariantList buttons = n.value("buttons").toList();
    ASSERT_EQ(buttons.size(), 1);
    const QVariantMap open = buttons[0].toMap();
    EXPECT_EQ(open.value("label").toString(), "Ouvrir");
    EXPECT_EQ(open.value("action").toString(), "app.open-shield");
    EXPECT_EQ(open.value("target"), QVariant(QStringLiteral("https://shield.example#dev1")));

    // The same identifier replaces the earlier notification, which the portal does by its id.
    EXPECT_EQ(portal.added()[1].id, portal.added()[0].id);
    EXPECT_EQ(portal.added()[1].notification.value("default-action-target"), QVariant(QStringLiteral("s-2")));
    EXPECT_NE(portal.added()[2].id, portal.added()[0].id);
    // Nothing to open: no action that would hand the program an empty id.
    EXPECT_FALSE(portal.added()[2].notification.contains("default-action"));
    EXPECT_FALSE(portal.added()[2].notification.contains("buttons"));
}

TEST_F(DBusNotificationsTest, WithoutAUsablePortalTheNotificationServerTakesThem)
{
    struct Case
    {
        const char *name;
        bool portalRuns;
        TestNotificationPortal::Offers offers;
        bool portalKnowsUs;
    };
    const Case cases[] = {
        { "no portal on the bus", false, {}, true },
        { "a portal without a notification backend", true, { false, true }, true },
        { "a portal that does not know the program", true, {}, false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const qsizetype before = server.notifications().size();
        const QString name = portalName("fallback");
        std::optional<TestNotificationPortal> portal;
        if (c.portalRuns) {
            portal.emplace(name, c.offers);
            ASSERT_TRUE(portal->registered());
        }
        DBusNotifications notifications(
            QDBusConnection::sessionBus(), nullptr, 3000, c.portalKnowsUs ? name : QString());
        run(notifications.show(5, "t", "b", "shield-5"));
        EXPECT_EQ(notifications.route(), DBusNotifications::Route::NotificationServer);
        ASSERT_EQ(server.notifications().size(), before + 1);
        EXPECT_EQ(server.notifications().last().actions.value(0), "default");
        if (portal) {
            EXPECT_TRUE(portal->added().isEmpty());
        }
    }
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

namespace {

/// A notification daemon that holds its answers until told, or refuses every call: the two ways a
/// daemon under a flood of alerts lets its clients down.
class StalledNotificationServer : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    // A connection of its own, so that the client's calls go over the bus and can be held.
    StalledNotificationServer()
        : bus(QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("ostrelin-stalled-daemon")))
    {
        registered = bus.registerObject(
                         QStringLiteral("/org/freedesktop/Notifications"), this, QDBusConnection::ExportAllSlots)
            && bus.registerService(QStringLiteral("org.freedesktop.Notifications"));
    }
    ~StalledNotificationServer() override
    {
        bus.unregisterService(QStringLiteral("org.freedesktop.Notifications"));
        bus.unregisterObject(QStringLiteral("/org/freedesktop/Notifications"));
        QDBusConnection::disconnectFromBus(QStringLiteral("ostrelin-stalled-daemon"));
    }

    QDBusConnection bus;
    bool registered = false;
    bool refuse = false;
    QStringList summaries;
    QList<QDBusMessage> held;

    /// Answers every held call, in order.
    void release()
    {
        for (const QDBusMessage &m : std::as_const(held))
            bus.send(m.createReply(QVariant::fromValue(uint(summaries.size()))));
        held.clear();
    }

public Q_SLOTS:
    uint Notify(const QString &, uint, const QString &, const QString &summary, const QString &, const QStringList &,
        const QVariantMap &, int)
    {
        summaries << summary;
        if (refuse) {
            sendErrorReply(QDBusError::Failed, QStringLiteral("too many notifications"));
            return 0;
        }
        setDelayedReply(true);
        held << message();
        return 0;
    }
    QStringList GetCapabilities() { return { QStringLiteral("body"), QStringLiteral("actions") }; }
};

class DBusNotificationsFloodTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!QDBusConnection::sessionBus().isConnected())
            GTEST_SKIP() << "no session bus: run the tests through scripts/with-test-session";
        ASSERT_TRUE(server.registered);
        devlog::setSink([this](const QString &line) { log << line; });
    }
    void TearDown() override { devlog::setSink({}); }

    /// Shows `n` notifications at once, as a flood of alerts does, without waiting for any.
    std::vector<Watched<void>> flood(DBusNotifications &notifications, int n, qint64 firstId = 1)
    {
        std::vector<Watched<void>> shown;
        for (int i = 0; i < n; ++i)
            shown.push_back(watch(notifications.show(firstId + i, QStringLiteral("alert %1").arg(i), "", "s")));
        return shown;
    }
    [[nodiscard]] qsizetype refusalsLogged() const
    {
        return std::count_if(
            log.begin(), log.end(), [](const QString &l) { return l.startsWith("notification refused: "); });
    }

    StalledNotificationServer server;
    QStringList log;
};

} // namespace

TEST_F(DBusNotificationsFloodTest, OneCallInFlightTheRestWaitInOrderUpToTheirLimit)
{
    DBusNotifications notifications;
    constexpr int Limit = DBusNotifications::WaitingLimit;
    auto shown = flood(notifications, Limit + 4);
    // Every alert but the one in flight is handed over at once: their callers are not kept waiting.
    ASSERT_TRUE(spinUntil([&] {
        return std::count_if(shown.begin(), shown.end(), [](const auto &w) { return w.done(); }) == Limit + 3;
    }));
    spinUntil([] { return false; }, 100);
    // The daemon holds its answer: nothing else is sent meanwhile.
    EXPECT_EQ(server.summaries, QStringList { "alert 0" });

    // Then one at a time, oldest first; the three oldest beyond the limit were dropped.
    for (int sent = 1; sent <= Limit; ++sent) {
        server.release();
        ASSERT_TRUE(spinUntil([&] { return server.summaries.size() == sent + 1; })) << sent;
    }
    server.release();
    ASSERT_TRUE(
        spinUntil([&] { return std::all_of(shown.begin(), shown.end(), [](const auto &w) { return w.done(); }); }));
    spinUntil([] { return false; }, 100);
    ASSERT_EQ(server.summaries.size(), Limit + 1);
    EXPECT_EQ(server.summaries[1], "alert 4");
    EXPECT_EQ(server.summaries.last(), QStringLiteral("alert %1").arg(Limit + 3));
    for (auto &w : shown)
        EXPECT_NO_THROW(w.get());
}

TEST_F(DBusNotificationsFloodTest, AnUnansweredCallEndsAtItsDeadlineAndABurstIsLoggedOnce)
{
    DBusNotifications notifications(QDBusConnection::sessionBus(), nullptr, 100);
    constexpr int Limit = DBusNotifications::WaitingLimit;
    auto first = flood(notifications, Limit + 3);
    // Unanswered: the call in flight gives up at its deadline, then the oldest waiting one goes.
    ASSERT_TRUE(spinUntil([&] { return server.summaries.size() == 2; }, 5000));
    EXPECT_EQ(server.summaries[1], "alert 3");
    ASSERT_TRUE(spinUntil(
        [&] { return std::all_of(first.begin(), first.end(), [](const auto &w) { return w.done(); }); }, 5000));
    // Each waiting one has its own deadline, and the burst is still logged once.
    ASSERT_TRUE(spinUntil([&] { return server.summaries.size() == Limit + 1; }, 10000));
    EXPECT_EQ(refusalsLogged(), 1);
    EXPECT_TRUE(log.first().contains("2 more coalesced")) << qPrintable(log.first());

    // Refused at once, again and again: still the same burst, so no new line.
    server.refuse = true;
    server.held.clear();
    for (int round = 0; round < 3; ++round)
        run(notifications.show(100 + round, "again", "", "s"));
    EXPECT_EQ(refusalsLogged(), 1);

    // One shown ends the burst; the next refusal starts a new one, logged again.
    server.refuse = false;
    auto one = flood(notifications, 1, 200);
    ASSERT_TRUE(spinUntil([&] { return !server.held.isEmpty(); }));
    server.release();
    ASSERT_TRUE(spinUntil([&] { return one[0].done(); }));
    server.refuse = true;
    run(notifications.show(300, "later", "", "s"));
    EXPECT_EQ(refusalsLogged(), 2);
}

#include "dbus_notifications_test.moc"
