// Push start-up, token sync and the routing of alerts, with the executable's side of the channel
// played by the test and shields on loopback sockets.
#include "coro_helpers.h"
#include "loopback_server.h"
#include "memory_secure_store.h"
#include "seal_sender.h"
#include "virtual_scheduler.h"

#include "common/app_events.h"
#include "link/pairings.h"
#include "shield/demo.h"
#include "alerts/desktop.h"
#include "platform/app_lifecycle.h"
#include "platform/dev_log.h"
#include "platform/errors.h"
#include "platform/local_notifications.h"
#include "platform/method_channel.h"
#include "platform/network_http_client.h"
#include "alerts/push.h"
#include "alerts/snooze.h"

#include <gtest/gtest.h>

#include <QPointer>

#include <map>

using namespace ostrelin;
using namespace ostrelin::testing;
using notifications::Payload;

namespace {

const HttpHeaders Json = { { "Content-Type", "application/json" } };

/// Records what would be shown; can be made to fail.
class RecordingNotifications final : public LocalNotifications
{
public:
    struct Shown
    {
        qint64 id;
        QString title;
        QString body;
        QString payload;
    };
    QCoro::Task<void> initialize() override
    {
        ++initialized;
        if (failing)
            throw Error("no notification service");
        co_return;
    }
    QCoro::Task<void> show(qint64 id, QString title, QString body, QString payload) override
    {
        if (failing)
            throw Error("no notification service");
        shown.append({ id, title, body, payload });
        co_return;
    }
    void setOpenHandler(std::function<void(const QString &)> handler) override { open = std::move(handler); }

    bool failing = false;
    int initialized = 0;
    QList<Shown> shown;
    std::function<void(const QString &)> open;
};

class PushTest : public ::testing::Test
{
protected:
    PushTest()
    {
        clock.install();
        SecureStore::setInstance(&secure);
        LocalNotifications::setInstance(&local);
        notifications::resetLocal();
        AppLifecycle::setState(LifecycleState::Resumed);
        devlog::setSink([this](const QString &line) { log << line; });
        channel = MethodChannel::get(Push::ChannelName);
    }
    ~PushTest() override
    {
        push.reset();
        channel->setHandler(MethodChannel::Side::Host, {});
        spinUntil([] { return false; }, 20);
        AppLifecycle::setState(std::nullopt);
        devlog::setSink({});
        LocalNotifications::setInstance(nullptr);
        SecureStore::setInstance(nullptr);
    }

    /// The executable answers "token" at once with `token`.
    void executableAnswers(std::optional<QString> token)
    {
        channel->setHandler(MethodChannel::Side::Host,
            [token](const QString &method, const std::optional<QString> &, MethodReply reply) {
                if (method == QLatin1String("token"))
                    reply.success(token);
                else
                    reply.notImplemented();
            });
    }

    Shield pair(const QString &id, const QString &url, const QString &kind = QStringLiteral("shield"))
    {
        Shield s;
        s.id = id;
        s.url = url;
        s.name = id.toUpper();
        s.key = "k-" + id;
        s.kind = kind;
        keys.emplace(id, newDeviceKey());
        run(pairings.add(s, keys.at(id)));
        return s;
    }

    Push::AlertHandler alertHandler(bool answer)
    {
        return [this, answer](const Shield &shield, const Payload &payload) {
            inApp.append({ shield.id, payload });
            return answer;
        };
    }

    void initPush(Push::AlertHandler onAlert)
    {
        run(push.init(std::move(onAlert), [this](const QString &id) { opened << id; }));
    }

    [[nodiscard]] QHash<QString, QString> &current() { return secure.entries(storage::currentLocation()); }

    VirtualScheduler clock;
    MemorySecureStore secure;
    RecordingNotifications local;
    /// The window's list, with its clients: the in-process demo for the demo sentinel, the loopback
    /// network otherwise.
    Pairings pairings { ShieldStore(), [this](const QString &url) -> std::unique_ptr<HttpClient> {
                           if (isDemoUrl(url))
                               return std::make_unique<DemoClient>();
                           return std::make_unique<NetworkHttpClient>(clock);
                       } };
    Push push { pairings };
    std::shared_ptr<MethodChannel> channel;
    std::map<QString, DeviceKey> keys;
    QList<std::pair<QString, Payload>> inApp;
    QStringList opened;
    QStringList log;
};

} // namespace

TEST_F(PushTest, TheTokenIsSentToEveryEntryAndRecordedOnlyWhereItWasAccepted)
{
    LoopbackServer accepting;
    accepting.setHandler([](Exchange &e) { e.respond(200, "{}", Json); });
    LoopbackServer refusing;
    refusing.setHandler([](Exchange &e) { e.respond(500, R"({"error":"token store down"})", Json); });
    LoopbackServer cloud;
    cloud.setHandler([](Exchange &e) { e.respond(204, ""); });
    pair("a", accepting.base());
    pair("b", refusing.base());
    run(pairings.add(demoShield(), newDeviceKey()));
    pair("c", cloud.base(), "cloud");

    executableAnswers(QStringLiteral("00ab"));
    initPush(alertHandler(true));

    EXPECT_TRUE(push.macPushActive());
    EXPECT_EQ(push.pushToken(), "00ab");
    EXPECT_FALSE(push.activeWatch()); // push mode: no watchers
    for (LoopbackServer *server : { &accepting, &refusing, &cloud }) {
        ASSERT_EQ(server->requests().size(), 1);
        const ReceivedRequest &r = server->requests().first();
        EXPECT_EQ(r.method, "PUT");
        EXPECT_EQ(r.target, "/api/me/push-token");
        EXPECT_EQ(r.body, R"({"push_token":"00ab"})");
    }
    EXPECT_EQ(accepting.requests().first().header("Authorization"), "Bearer k-a");
    EXPECT_EQ(current().value("pushtok:a"), "00ab");
    EXPECT_FALSE(current().contains("pushtok:b"));
    EXPECT_EQ(current().value("pushtok:" + demoShield().id), "00ab");
    EXPECT_EQ(current().value("pushtok:c"), "00ab");
    EXPECT_TRUE(log.contains("push token not sent to B: HTTP 500: token store down")) << log.join('\n').toStdString();
}

TEST_F(PushTest, WithoutStoredEntriesOrWithoutATokenNothingIsSent)
{
    push.setPushToken(QStringLiteral("t"));
    run(push.syncTokens());
    EXPECT_FALSE(secure.log().join('\n').contains("write"));

    LoopbackServer shield;
    shield.setHandler([](Exchange &e) { e.respond(200, "{}", Json); });
    pair("a", shield.base());
    push.setPushToken(std::nullopt);
    secure.clearLog();
    run(push.syncTokens());
    EXPECT_TRUE(shield.requests().isEmpty());
    EXPECT_FALSE(secure.log().join('\n').contains("write"));
}

TEST_F(PushTest, NoTokenFromTheExecutableMeansLocalMode)
{
    const std::optional<QString> answers[] = { QString(), std::nullopt };
    for (const auto &answer : answers) {
        push.reset();
        executableAnswers(answer);
        initPush(alertHandler(true));
        EXPECT_FALSE(push.macPushActive());
        EXPECT_FALSE(push.pushToken());
        EXPECT_TRUE(push.activeWatch());
    }
    // No handler at all on the executable's side (it never attached the channel).
    push.reset();
    channel->setHandler(MethodChannel::Side::Host, {});
    initPush(alertHandler(true));
    EXPECT_TRUE(push.activeWatch());
    EXPECT_TRUE(log.last().startsWith("no Apple push token: ")) << log.last().toStdString();
}

TEST_F(PushTest, AnAnswerAfterTwelveSecondsIsIgnored)
{
    QList<MethodReply> held;
    channel->setHandler(MethodChannel::Side::Host,
        [&](const QString &, const std::optional<QString> &, MethodReply reply) { held.append(reply); });
    auto started = watch(push.init(alertHandler(true), {}));
    ASSERT_TRUE(spinUntil([&] { return !held.isEmpty(); }));
    clock.advance(std::chrono::milliseconds(9999));
    spinUntil([] { return false; }, 20);
    EXPECT_FALSE(started.done());
    clock.advance(std::chrono::milliseconds(1));
    ASSERT_TRUE(spinUntil([&] { return started.done(); }));
    EXPECT_TRUE(log.contains("no Apple push token: no answer within 10 s"));
    EXPECT_TRUE(push.activeWatch());

    clock.advance(std::chrono::seconds(2));
    held.first().success(QStringLiteral("late"));
    spinUntil([] { return false; }, 30);
    EXPECT_FALSE(push.macPushActive());
    EXPECT_FALSE(push.pushToken());
}

TEST_F(PushTest, LocalAlertsGoToTheWindowWhenInFrontElseToASystemNotification)
{
    Shield shield;
    shield.id = "a";
    shield.name = "shop";
    Payload payload;
    payload["t"] = "test";
    payload["install"] = "shop";
    const struct
    {
        LifecycleState state;
        bool takes;
        int inApp;
        int notified;
    } cases[] = {
        { LifecycleState::Resumed, true, 1, 0 },
        { LifecycleState::Unknown, true, 1, 0 },
        { LifecycleState::Resumed, false, 1, 1 },
        { LifecycleState::Inactive, true, 0, 1 },
        { LifecycleState::Hidden, true, 0, 1 },
        { LifecycleState::Paused, true, 0, 1 },
        { LifecycleState::Detached, true, 0, 1 },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(int(c.state));
        inApp.clear();
        local.shown.clear();
        AppLifecycle::setState(c.state);
        const int refreshes = AppEvents::instance().refreshNow();
        run(Push::deliverLocal(shield, payload, alertHandler(c.takes)));
        EXPECT_EQ(inApp.size(), c.inApp);
        ASSERT_EQ(local.shown.size(), c.notified);
        if (c.notified) {
            EXPECT_EQ(local.shown[0].title, "Ostrelin");
            EXPECT_EQ(local.shown[0].body, "Les alertes fonctionnent · shop");
            EXPECT_EQ(local.shown[0].payload, "a");
        }
        EXPECT_EQ(AppEvents::instance().refreshNow(), refreshes + 1);
    }

    // A notification that cannot be shown is logged; the refresh still happens.
    local.failing = true;
    AppLifecycle::setState(LifecycleState::Hidden);
    const int refreshes = AppEvents::instance().refreshNow();
    run(Push::deliverLocal(shield, payload, alertHandler(true)));
    EXPECT_EQ(AppEvents::instance().refreshNow(), refreshes + 1);
    EXPECT_TRUE(log.last().startsWith("notification not shown: ")) << log.last().toStdString();
}

TEST_F(PushTest, APauseHoldsSystemNotificationsForItsTimeAndLiftsOnTime)
{
    Shield shield;
    shield.id = "a";
    shield.name = "shop";
    Payload payload;
    payload["t"] = "test";
    payload["install"] = "shop";
    AlertSnooze &snooze = AlertSnooze::instance();
    int counted = 0;
    QObject::connect(&snooze, &AlertSnooze::alerted, &snooze, [&] { ++counted; });
    AppLifecycle::setState(LifecycleState::Hidden);

    snooze.snoozeFor(AlertSnooze::Hour);
    ASSERT_TRUE(snooze.active());
    EXPECT_EQ(*snooze.until(), clock.now().addSecs(3600));
    // Held from the system's notifications, still given to the window's banner.
    run(Push::deliverLocal(shield, payload, alertHandler(true)));
    EXPECT_TRUE(local.shown.isEmpty());
    EXPECT_EQ(inApp.size(), 1);
    // No window to show it either: held all the same, and said in the log.
    run(Push::deliverLocal(shield, payload, alertHandler(false)));
    EXPECT_TRUE(local.shown.isEmpty());
    EXPECT_EQ(log.last(), "notification held by the alert pause for a");

    clock.advance(std::chrono::minutes(59));
    EXPECT_TRUE(snooze.active());
    clock.advance(std::chrono::minutes(1));
    EXPECT_FALSE(snooze.active());
    inApp.clear();
    run(Push::deliverLocal(shield, payload, alertHandler(true)));
    EXPECT_EQ(local.shown.size(), 1);
    EXPECT_TRUE(inApp.isEmpty());
    EXPECT_EQ(counted, 3);

    // Lifted early from the menu: notifications come back at once.
    snooze.snoozeUntilMorning();
    ASSERT_TRUE(snooze.active());
    snooze.lift();
    EXPECT_FALSE(snooze.active());
    EXPECT_EQ(clock.pendingTimers(), 0);
    run(Push::deliverLocal(shield, payload, alertHandler(true)));
    EXPECT_EQ(local.shown.size(), 2);
}

TEST(AlertSnooze, TomorrowMorningIsTheNextEightOClockLocalTime)
{
    const QTime eight(AlertSnooze::MorningHour, 0);
    const QDateTime evening(QDate(2026, 3, 14), QTime(22, 30), Qt::LocalTime);
    EXPECT_EQ(AlertSnooze::nextMorning(evening.toUTC()).toLocalTime(), QDateTime(QDate(2026, 3, 15), eight, Qt::LocalTime));
    const QDateTime night(QDate(2026, 3, 15), QTime(1, 0), Qt::LocalTime);
    EXPECT_EQ(AlertSnooze::nextMorning(night.toUTC()).toLocalTime(), QDateTime(QDate(2026, 3, 15), eight, Qt::LocalTime));
    const QDateTime atEight(QDate(2026, 3, 15), eight, Qt::LocalTime);
    EXPECT_EQ(AlertSnooze::nextMorning(atEight.toUTC()).toLocalTime(), QDateTime(QDate(2026, 3, 16), eight, Qt::LocalTime));
}

TEST_F(PushTest, MessagesFromTheExecutableAreShownInTheWindowOnlyWhenInFront)
{
    pair("a", "https://a.example");
    pair("b", "https://b.example");
    executableAnswers(QStringLiteral("tok"));
    initPush(alertHandler(true));
    const QString sealed
        = QString::fromUtf8(sealTo(keys.at("b").publicKey(), R"({"t":"alert","level":"ban","ip":"192.0.2.1"})"));
    const auto message = [&](std::optional<QString> argument, const char *method = "message") {
        return run(channel->invoke(MethodChannel::Side::Host, QString::fromLatin1(method), std::move(argument)));
    };

    const int refreshes = AppEvents::instance().refreshNow();
    EXPECT_EQ(message(sealed), "true");
    ASSERT_EQ(inApp.size(), 1);
    EXPECT_EQ(inApp[0].first, "b");
    EXPECT_EQ(notifications::payloadText(inApp[0].second, "install"), "B");
    EXPECT_TRUE(local.shown.isEmpty());
    EXPECT_EQ(AppEvents::instance().refreshNow(), refreshes + 1);

    // In the background, or when no key opens it, nothing is shown: the desktop raises no notification itself.
    AppLifecycle::setState(LifecycleState::Inactive);
    EXPECT_EQ(message(sealed), "false");
    AppLifecycle::setState(LifecycleState::Resumed);
    EXPECT_EQ(message(QString::fromUtf8(sealTo(newDeviceKey().publicKey(), "{}"))), "false");
    EXPECT_EQ(message(std::nullopt), "false");
    EXPECT_EQ(inApp.size(), 1);
    EXPECT_TRUE(local.shown.isEmpty());
    EXPECT_EQ(message(sealed, "other"), std::nullopt);

    // Asked to notify (the phone path's rule), a message the window does not take becomes a notification.
    EXPECT_TRUE(run(Push::onForegroundMessage(sealed, pairings, alertHandler(false), true)));
    ASSERT_EQ(local.shown.size(), 1);
    EXPECT_EQ(local.shown[0].title, "192.0.2.1 bannie");
    EXPECT_EQ(local.shown[0].payload, "b");
}

TEST_F(PushTest, ATapThatStartedTheProgramOpensItsShieldAfterStartUpAndLaterTapsToo)
{
    executableAnswers(std::nullopt);
    local.setLaunchPayload(QStringLiteral("a"));
    auto started = watch(push.init(alertHandler(true), [&](const QString &id) { opened << id; }));
    // Deferred to the event loop, not called inside the start-up step.
    EXPECT_TRUE(opened.isEmpty());
    ASSERT_TRUE(spinUntil([&] { return started.done() && !opened.isEmpty(); }));
    EXPECT_EQ(opened, QStringList { "a" });
    EXPECT_EQ(local.initialized, 1);
    ASSERT_TRUE(local.open);
    local.open("b");
    EXPECT_EQ(opened, (QStringList { "a", "b" }));
}

TEST_F(PushTest, NotificationsThatCannotBeSetUpAreLoggedAndStartUpGoesOn)
{
    local.failing = true;
    executableAnswers(std::nullopt);
    initPush(alertHandler(true));
    EXPECT_TRUE(log.contains("local notifications unavailable: no notification service"));
    EXPECT_TRUE(push.activeWatch());
}

TEST_F(PushTest, WatchedAlertsGoThroughDeliverLocalAndANewWatchReplacesTheOldOne)
{
    LoopbackServer shield;
    QList<QPointer<Exchange>> streams;
    shield.setHandler([&](Exchange &e) {
        if (e.request().target == "/api/stream") {
            e.head(200, { { "Content-Type", "text/event-stream" } });
            streams << &e;
        } else {
            e.respond(404, "{}", Json);
        }
    });
    pair("a", shield.base());
    executableAnswers(std::nullopt);
    initPush(alertHandler(true));
    const std::shared_ptr<DesktopWatch> first = push.activeWatch();
    ASSERT_TRUE(first);
    ASSERT_TRUE(spinUntil([&] { return streams.size() == 1; }));

    const int refreshes = AppEvents::instance().refreshNow();
    streams[0]->write("data: {\"kind\":\"ban\",\"action\":\"block\",\"ip\":\"192.0.2.4\"}\n\n");
    ASSERT_TRUE(spinUntil([&] { return !inApp.isEmpty(); }));
    EXPECT_EQ(inApp[0].first, "a");
    EXPECT_EQ(notifications::payloadText(inApp[0].second, "level"), "ban");
    EXPECT_TRUE(local.shown.isEmpty());
    EXPECT_EQ(AppEvents::instance().refreshNow(), refreshes + 1);

    run(push.startWatch(alertHandler(true)));
    EXPECT_NE(push.activeWatch(), first);
    EXPECT_TRUE(first->watched().isEmpty());
    ASSERT_TRUE(spinUntil([&] { return streams.size() == 2 && (!streams[0] || streams[0]->disconnected()); }));
}
