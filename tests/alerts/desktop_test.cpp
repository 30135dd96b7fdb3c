// The desktop watchers: alert rules, and whole watches against loopback shields in virtual time.
#include "coro_helpers.h"
#include "loopback_server.h"
#include "memory_secure_store.h"
#include "virtual_scheduler.h"

#include "alerts/desktop.h"
#include "common/app_events.h"
#include "link/pairings.h"
#include "platform/dev_log.h"
#include "platform/network_http_client.h"
#include "shield/demo.h"
#include "shield/seal.h"
#include "shield/storage.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QPointer>
#include <QSignalSpy>

#include <QTimeZone>

#include <ctime>
#include <functional>

using namespace ostrelin;
using namespace ostrelin::testing;
using notifications::Payload;

namespace {

const HttpHeaders Json = { { "Content-Type", "application/json" } };
const HttpHeaders EventStream = { { "Content-Type", "text/event-stream" } };

json::bj::object object(const char *text)
{
    return json::parse(std::string_view(text))->as_object();
}

ShieldEvent eventOf(const char *text)
{
    return ShieldEvent(object(text));
}

QDateTime at(int hour, int minute)
{
    return QDateTime(QDate(2026, 3, 14), QTime(hour, minute), Qt::UTC);
}

Prefs defaultPrefs()
{
    Prefs p;
    p.block = p.ban = p.money = true;
    return p;
}

/// Enabled approvals with these items (a comma-separated list of objects).
std::optional<Approvals> approvals(const std::string &items)
{
    return Approvals(object((R"({"enabled":true,"items":[)" + items + "]}").c_str()));
}

/// An enabled incident register with these incidents.
std::optional<IncidentRegister> reg(const std::string &items)
{
    return IncidentRegister(object((R"({"enabled":true,"incidents":[)" + items + "]}").c_str()));
}

QString text(const Payload &p, const char *key)
{
    const auto *v = p.if_contains(key);
    return v && v->is_string() ? json::toQString(v->get_string()) : QString();
}

} // namespace

// ---- the rules of one shield ----

TEST(ShieldAlertsTest, TheFirstPollOnlyLearnsAndLaterPollsAnnounceWhatIsNew)
{
    ShieldAlerts alerts("shop");
    const char *a1 = R"({"id":"aaaaaaaa-1111","status":"pending","ip":"198.51.100.7","detail":"Refund","path":"/r"})";
    const char *a2 = R"({"id":"bbbbbbbb-2222","status":"pending","ip":"198.51.100.8","detail":"Payout","path":"/p"})";
    const char *done = R"({"id":"cccccccc-3333","status":"approved"})";
    const char *i1 = R"({"id":"inc-1","status":"open","title":"Old","events":3,"severity":"minor"})";
    const char *i2 = R"({"id":"inc-2","status":"open","title":"SQLi wave","events":12,"severity":"major"})";
    const char *closed = R"({"id":"inc-3","status":"closed","title":"Gone"})";

    EXPECT_TRUE(alerts.poll(approvals(a1), at(10, 0), defaultPrefs(), reg(i1)).isEmpty());
    EXPECT_TRUE(alerts.approvalsLearnt());
    EXPECT_TRUE(alerts.incidentsLearnt());

    const QList<Payload> second = alerts.poll(approvals((std::string(a1) + "," + a2 + "," + done).c_str()), at(10, 1),
        defaultPrefs(), reg((std::string(i1) + "," + i2 + "," + closed).c_str()));
    ASSERT_EQ(second.size(), 2);
    EXPECT_EQ(text(second[0], "level"), "approval");
    EXPECT_EQ(text(second[0], "detail"), "Payout");
    EXPECT_EQ(json::serialize(second[1]),
        R"({"t":"register","install":"shop","title":"SQLi wave","count":12,"level":"major"})");

    // Nothing is announced twice.
    EXPECT_TRUE(alerts
                    .poll(approvals((std::string(a1) + "," + a2).c_str()), at(10, 2), defaultPrefs(),
                        reg((std::string(i1) + "," + i2).c_str()))
                    .isEmpty());
    // A register or approvals that are switched off are not read.
    EXPECT_TRUE(alerts
                    .poll(std::optional<Approvals>(
                              Approvals(object(R"({"enabled":false,"items":[{"id":"x","status":"pending"}]})"))),
                        at(10, 3), defaultPrefs(), std::nullopt)
                    .isEmpty());
}

TEST(ShieldAlertsTest, AnApprovalSeenOnTheStreamAndThenInAPollGivesOneAlert)
{
    const auto pending = [](const char *id) {
        return std::optional<Approvals>(Approvals(object(
            (std::string(R"({"enabled":true,"items":[{"id":")") + id + R"(","status":"pending","detail":"Refund"}]})")
                .c_str())));
    };
    const ShieldEvent approval = eventOf(R"({"kind":"signal","rule":"ADMIN-MONEY-APPROVAL","severity":"critical",)"
                                         R"j("ip":"198.51.100.7","detail":"Refund 900 EUR (request 1a2b3c4d)"})j");
    {
        ShieldAlerts alerts("shop");
        EXPECT_TRUE(alerts.poll(std::nullopt, at(10, 0), defaultPrefs(), std::nullopt).isEmpty());
        const QList<Payload> streamed = alerts.event(approval, defaultPrefs(), at(10, 0));
        ASSERT_EQ(streamed.size(), 1);
        EXPECT_EQ(text(streamed[0], "level"), "approval");
        EXPECT_TRUE(
            alerts.poll(pending("1a2b3c4d-0000-4000-8000-000000000000"), at(10, 1), defaultPrefs(), std::nullopt)
                .isEmpty());
    }
    {
        // The other way round: announced by a poll, then the stream repeats it.
        ShieldAlerts alerts("shop");
        const auto none = std::optional<Approvals>(Approvals(object(R"({"enabled":true,"items":[]})")));
        EXPECT_TRUE(alerts.poll(none, at(10, 0), defaultPrefs(), std::nullopt).isEmpty());
        EXPECT_EQ(alerts.poll(pending("1a2b3c4d-0000-4000-8000-000000000000"), at(10, 1), defaultPrefs(), std::nullopt)
                      .size(),
            1);
        EXPECT_TRUE(alerts.event(approval, defaultPrefs(), at(10, 2)).isEmpty());
    }
}

TEST(ShieldAlertsTest, QuietHoursSilenceAttacksAndNewIncidentsForGoodButNotApprovals)
{
    Prefs quiet = defaultPrefs();
    quiet.quiet_from = "22:00";
    quiet.quiet_to = "07:00";
    ShieldAlerts alerts("shop");
    const auto reg = [](bool withNew) {
        std::string items = R"({"id":"inc-1","status":"open","title":"Old"})";
        if (withNew)
            items += R"(,{"id":"inc-2","status":"open","title":"Night"})";
        return std::optional<IncidentRegister>(
            IncidentRegister(object((R"({"enabled":true,"incidents":[)" + items + "]}").c_str())));
    };
    EXPECT_TRUE(alerts.poll(std::nullopt, at(21, 0), quiet, reg(false)).isEmpty());
    // Shows up at 23:00, in quiet hours: marked seen, never announced, not even after they end.
    EXPECT_TRUE(alerts.poll(std::nullopt, at(23, 0), quiet, reg(true)).isEmpty());
    EXPECT_TRUE(alerts.poll(std::nullopt, at(23, 59), quiet, reg(true)).isEmpty());
    QDateTime morning = at(8, 0).addDays(1);
    // Nothing of it in the morning; only the word that quiet hours which held something are over.
    const QList<Payload> after = alerts.poll(std::nullopt, morning, quiet, reg(true));
    ASSERT_EQ(after.size(), 1);
    EXPECT_EQ(text(after[0], "t"), AlertCap::QuietOver);
    EXPECT_TRUE(alerts.poll(std::nullopt, morning.addSecs(60), quiet, reg(true)).isEmpty());

    const ShieldEvent block = eventOf(R"({"kind":"decision","action":"block","ip":"203.0.113.5"})");
    EXPECT_TRUE(alerts.event(block, quiet, at(23, 30)).isEmpty());
    const ShieldEvent approval = eventOf(
        R"j({"kind":"signal","rule":"ADMIN-MONEY-APPROVAL","severity":"critical","detail":"x (request 00000000)"})j");
    EXPECT_EQ(alerts.event(approval, quiet, at(23, 30)).size(), 1);
    // Outside quiet hours the same block passes (it was never let through, so it is fresh).
    const QList<Payload> day = alerts.event(block, quiet, morning);
    ASSERT_EQ(day.size(), 1);
    EXPECT_EQ(text(day[0], "actor"), "ip:203.0.113.5");
    EXPECT_EQ(text(day[0], "install"), "shop");
}

TEST(ShieldAlertsTest, QuietHoursKeepToThisComputersClockAcrossChangesOfDaylightSavingTime)
{
    const QTimeZone paris("Europe/Paris");
    ASSERT_TRUE(paris.isValid()) << "no time-zone data for Europe/Paris";
    // Saved in winter: the offset the shield keeps for this device is that of winter.
    Prefs prefs = defaultPrefs();
    prefs.quiet_from = "22:00";
    prefs.quiet_to = "07:00";
    prefs.utc_offset_minutes = 60;
    const auto utc = [](int month, int day, int hour, int minute) {
        return QDateTime(QDate(2026, month, day), QTime(hour, minute), Qt::UTC);
    };
    const struct
    {
        QDateTime now;
        bool quiet;
        const char *what;
    } rows[] = {
        { utc(1, 15, 6, 30), false, "07:30 in January" },
        { utc(1, 15, 5, 30), true, "06:30 in January" },
        { utc(3, 29, 1, 0), true, "03:00 the night the clocks go forward" },
        { utc(3, 29, 4, 59), true, "06:59 that morning" },
        { utc(3, 29, 5, 0), false, "07:00 that morning" },
        { utc(7, 15, 4, 30), true, "06:30 in July" },
        { utc(7, 15, 5, 30), false, "07:30 in July" },
        { utc(7, 15, 19, 30), false, "21:30 in July" },
        { utc(7, 15, 20, 30), true, "22:30 in July" },
        { utc(10, 25, 5, 30), true, "06:30 the morning the clocks go back" },
        { utc(10, 25, 6, 0), false, "07:00 that morning" },
    };
    const auto check = [&](ShieldAlerts &alerts) {
        int n = 0;
        for (const auto &row : rows) {
            const QByteArray json
                = QStringLiteral(R"({"kind":"decision","action":"block","ip":"192.0.2.%1"})").arg(++n).toUtf8();
            const ShieldEvent block = eventOf(json.constData());
            EXPECT_EQ(alerts.event(block, prefs, row.now).isEmpty(), row.quiet) << row.what;
        }
    };
    {
        SCOPED_TRACE("the zone given");
        ShieldAlerts alerts("shop", {}, paris);
        check(alerts);
    }
    {
        // The watchers give none: the computer's own zone, here that of the process.
        SCOPED_TRACE("this computer's zone");
        const QByteArray before = qgetenv("TZ");
        qputenv("TZ", "Europe/Paris");
        tzset();
        ShieldAlerts alerts("shop");
        check(alerts);
        qputenv("TZ", before);
        tzset();
    }
}

TEST(ShieldAlertsTest, StreamEventsPassThePrefsAndTheGate)
{
    ShieldAlerts alerts("shop");
    Prefs prefs = defaultPrefs();
    const ShieldEvent throttle = eventOf(R"({"kind":"decision","action":"throttle","ip":"203.0.113.9"})");
    EXPECT_TRUE(alerts.event(throttle, prefs, at(10, 0)).isEmpty()); // not wanted by default
    prefs.throttle = true;
    EXPECT_EQ(alerts.event(throttle, prefs, at(10, 0)).size(), 1);
    EXPECT_TRUE(alerts.event(throttle, prefs, at(10, 5)).isEmpty()); // a repeat within 10 minutes
    EXPECT_TRUE(alerts.event(eventOf(R"({"kind":"decision","action":"allow"})"), prefs, at(10, 5)).isEmpty());

    // More than five a minute: the rest is counted and summed up at the next poll.
    for (int i = 0; i < 7; ++i) {
        const std::string e
            = R"({"kind":"decision","action":"block","country":"RU","ip":"192.0.2.)" + std::to_string(i) + "\"}";
        const bool passes = !alerts.event(eventOf(e.c_str()), prefs, at(11, 0).addSecs(i)).isEmpty();
        EXPECT_EQ(passes, i < 5) << i;
    }
    const QList<Payload> polled = alerts.poll(std::nullopt, at(11, 1), prefs, std::nullopt);
    ASSERT_EQ(polled.size(), 1);
    EXPECT_EQ(json::serialize(polled[0]),
        R"({"t":"summary","install":"shop","count":2,"levels":{"block":2},"countries":{"RU":2}})");
}

TEST(ShieldAlertsTest, AListIsLearntAtTheFirstPollThatReadsItAndOneThatCannotBeReadIsLogged)
{
    QStringList log;
    devlog::setSink([&](const QString &line) { log << line; });
    ShieldAlerts alerts("shop");
    const char *a1 = R"({"id":"aaaaaaaa-1","status":"pending","detail":"Old"})";
    const char *a2 = R"({"id":"bbbbbbbb-2","status":"pending","detail":"New"})";
    const char *i1 = R"({"id":"inc-1","status":"open","title":"Old"})";
    const char *i2 = R"({"id":"inc-2","status":"open","title":"New"})";

    // The first polls fail (no network yet), then the approvals cannot be read.
    EXPECT_TRUE(alerts.poll(std::nullopt, at(10, 0), defaultPrefs(), std::nullopt).isEmpty());
    EXPECT_TRUE(
        alerts.poll(approvals(R"({"id":7,"status":"pending"})"), at(10, 1), defaultPrefs(), std::nullopt).isEmpty());
    EXPECT_TRUE(alerts.poll(approvals(R"({"id":"x","status":1})"), at(10, 1), defaultPrefs(), std::nullopt).isEmpty());
    EXPECT_FALSE(alerts.approvalsLearnt());
    EXPECT_FALSE(alerts.incidentsLearnt());
    ASSERT_EQ(log.size(), 2);
    EXPECT_TRUE(log[0].startsWith("desktop alerts: shop approvals: ")) << log[0].toStdString();
    EXPECT_TRUE(log[0].contains("\"id\"")) << log[0].toStdString();
    EXPECT_TRUE(log[1].contains("\"status\"")) << log[1].toStdString();

    // The first poll that reads them learns what already exists; only what comes later is announced.
    EXPECT_TRUE(alerts.poll(approvals(a1), at(10, 2), defaultPrefs(), reg(i1)).isEmpty());
    const QList<Payload> next = alerts.poll(approvals((std::string(a1) + "," + a2).c_str()), at(10, 3), defaultPrefs(),
        reg((std::string(i1) + "," + i2).c_str()));
    ASSERT_EQ(next.size(), 2);
    EXPECT_EQ(text(next[0], "detail"), "New");
    EXPECT_EQ(text(next[1], "title"), "New");
    devlog::setSink({});
}

// ---- the rules of one Skerra account ----

TEST(CloudAlertsTest, ANoticeKeyAlertsOnceInTenMinutesAndOtherKindsAreIgnored)
{
    CloudAlerts alerts;
    const Payload push = object(R"({"t":"incident","install":"app.example","level":"blocked"})");
    const auto notice = [&](const char *kind, const char *ip, const QDateTime &when) {
        return alerts.notice(kind, "app-1", "blocked", ip, push, when).has_value();
    };
    EXPECT_TRUE(notice("incident", "203.0.113.5", at(10, 0)));
    EXPECT_FALSE(notice("incident", "203.0.113.5", at(10, 9)));
    EXPECT_TRUE(notice("incident", "203.0.113.6", at(10, 9))); // another address is another key
    EXPECT_TRUE(notice("incident", "203.0.113.5", at(10, 10)));
    EXPECT_TRUE(notice("quota", "", at(10, 10)));
    EXPECT_FALSE(notice("quota", "", at(10, 11)));
    EXPECT_FALSE(notice("attack", "203.0.113.7", at(10, 11)));
    EXPECT_FALSE(notice("", "203.0.113.7", at(10, 11)));
    EXPECT_EQ(alerts.notice("incident", "app-2", "blocked", "", push, at(10, 12)).value(), push);
}

// ---- whole watches over loopback shields ----

namespace {

/// A shield on a loopback socket whose answers each test arranges.
class FakeShield
{
public:
    explicit FakeShield(VirtualScheduler &clock)
        : m_clock(clock)
    {
        server.setHandler([this](Exchange &e) { answer(e); });
    }

    /// "hold": 200 and the stream stays open; "401" or "500": the stream is refused; "drop": the connection
    /// is closed as soon as the request has come, before any answer.
    QByteArray streamMode = "hold";
    QByteArray me = R"({"device":{"name":"x","prefs":{"block":true,"ban":true,"money":true}}})";
    QByteArray approvals; // empty: not offered (404)
    QByteArray incidents; // empty: not offered (404)
    /// Polls answered 503 before the shield answers them.
    int refusePolls = 0;
    /// Takes every request and never answers it.
    bool silent = false;
    /// Answers every request 401, as a shield that this computer was removed from.
    bool revoked = false;

    LoopbackServer server;
    /// Seconds of virtual time at which each stream request arrived.
    QList<qint64> streamAt;
    QList<QPointer<Exchange>> streams;

    [[nodiscard]] int count(const QByteArray &target) const
    {
        int n = 0;
        for (const ReceivedRequest &r : server.requests())
            n += r.target == target;
        return n;
    }
    void send(const QByteArray &eventJson)
    {
        ASSERT_FALSE(streams.isEmpty());
        ASSERT_TRUE(streams.last());
        streams.last()->write("data: " + eventJson + "\n\n");
    }

private:
    void answer(Exchange &e)
    {
        const QByteArray target = e.request().target;
        if (target == "/api/stream")
            streamAt << m_clock.now().toSecsSinceEpoch() - m_start;
        if (silent)
            return;
        if (revoked) {
            e.respond(401, R"({"error":"unknown device"})", Json);
            return;
        }
        if (target == "/api/stream") {
            if (streamMode == "hold") {
                e.head(200, EventStream);
                streams << &e;
            } else if (streamMode == "drop") {
                e.close();
            } else {
                e.respond(streamMode.toInt(), R"({"error":"refused"})", Json);
            }
            return;
        }
        if (refusePolls > 0) {
            if (target == "/api/incidents")
                --refusePolls;
            e.respond(503, R"({"error":"starting"})", Json);
            return;
        }
        const QByteArray body = target == "/api/me" ? me
            : target == "/api/approvals"            ? approvals
            : target == "/api/incidents"            ? incidents
                                                    : QByteArray();
        if (body.isEmpty())
            e.respond(404, R"({"error":"not found"})", Json);
        else
            e.respond(200, body, Json);
    }

    VirtualScheduler &m_clock;
    const qint64 m_start = m_clock.now().toSecsSinceEpoch();
};

class DesktopWatchNetworkTest : public ::testing::Test
{
protected:
    DesktopWatchNetworkTest()
    {
        clock.install();
        SecureStore::setInstance(&secure);
        devlog::setSink([this](const QString &line) { log << line; });
    }
    ~DesktopWatchNetworkTest() override
    {
        if (watch)
            watch->stop();
        watch.reset();
        links.reset();
        pairings.reset();
        spinUntil([] { return false; }, 30);
        devlog::setSink({});
        SecureStore::setInstance(nullptr);
    }

    /// The window's clients: the in-process demo for the demo sentinel, the loopback network otherwise.
    HttpClientFactory clients()
    {
        return [this](const QString &url) -> std::unique_ptr<HttpClient> {
            if (isDemoUrl(url))
                return std::make_unique<DemoClient>();
            return std::make_unique<NetworkHttpClient>(clock);
        };
    }

    Shield pair(const QString &id, const QString &url, const QString &kind = QStringLiteral("shield"))
    {
        Shield s;
        s.id = id;
        s.url = url;
        s.name = id.toUpper();
        s.key = "k-" + id;
        s.kind = kind;
        run(pairings->add(s, newDeviceKey()));
        return s;
    }

    void startWatch()
    {
        pairings->start();
        watch = DesktopWatch::create(*links, [this](const Shield &entry, const Payload &payload) {
            alerts.append({ entry.id, payload });
        });
        auto started = ostrelin::testing::watch(watch->start());
        ASSERT_TRUE(spinUntil([&] { return started.done(); }));
        started.get();
    }

    /// Moves virtual time on second by second, letting the sockets work in between.
    void seconds(int n, FakeShield *shield = nullptr)
    {
        for (int i = 0; i < n; ++i) {
            const qsizetype streamsBefore = shield ? shield->streamAt.size() : 0;
            const qsizetype logBefore = log.size();
            clock.advance(std::chrono::seconds(1));
            spinUntil([] { return false; }, 10);
            // A refused stream must have been read and logged before the clock moves on, or its
            // reconnect would be scheduled from a later instant.
            if (shield && shield->streamMode != "hold" && shield->streamAt.size() > streamsBefore)
                spinUntil([&] { return log.size() > logBefore; }, 3000);
        }
    }

    /// Moves virtual time on in steps of 10 s, for the long stretches where nothing is timed closely.
    void jump(int n)
    {
        for (int i = 0; i < n; i += 10) {
            clock.advance(std::chrono::seconds(10));
            spinUntil([] { return false; }, 20);
        }
    }

    /// The titles of the health alerts that reached the sink, in order.
    [[nodiscard]] QStringList healthTitles() const
    {
        QStringList titles;
        for (const auto &[id, payload] : alerts) {
            if (text(payload, "t") == "health")
                titles << notifications::describe(payload).title;
        }
        return titles;
    }

    /// Back to an empty store and no watch, for the next case of a table.
    void reset()
    {
        watch->stop();
        watch.reset();
        links.reset();
        pairings = std::make_unique<Pairings>(ShieldStore(), clients());
        links = std::make_unique<Links>(*pairings);
        alerts.clear();
        log.clear();
        secure.entries(storage::currentLocation()).remove("shields");
        spinUntil([] { return false; }, 30);
    }

    VirtualScheduler clock;
    MemorySecureStore secure;
    /// The list the watch follows, as the window's; a fresh one for each case of a table.
    std::unique_ptr<Pairings> pairings = std::make_unique<Pairings>(ShieldStore(), clients());
    /// The links the watch subscribes to, over that list.
    std::unique_ptr<Links> links = std::make_unique<Links>(*pairings);
    std::shared_ptr<DesktopWatch> watch;
    QList<std::pair<QString, Payload>> alerts;
    QStringList log;
};

} // namespace

TEST_F(DesktopWatchNetworkTest, StreamAlertsReachTheSinkDemoIsNeverWatchedAndARemovedEntryStops)
{
    FakeShield shield(clock);
    run(pairings->add(demoShield(), newDeviceKey()));
    pair("a", shield.server.base());
    startWatch();
    EXPECT_EQ(watch->watched(), QList<QString> { "a" });
    ASSERT_TRUE(spinUntil([&] { return shield.streams.size() == 1; }));
    EXPECT_EQ(shield.server.requests().first().header("Authorization"), "Bearer k-a");
    EXPECT_EQ(shield.count("/api/me"), 1);

    shield.send(
        R"({"kind":"decision","action":"block","ip":"198.51.100.7","country":"FR","title":"SQLi","path":"/login"})");
    shield.send(R"({"kind":"decision","action":"allow","ip":"198.51.100.9"})");
    ASSERT_TRUE(spinUntil([&] { return !alerts.isEmpty(); }));
    spinUntil([] { return false; }, 50);
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_EQ(alerts[0].first, "a");
    EXPECT_EQ(json::serialize(alerts[0].second),
        R"({"t":"alert","install":"A","level":"block","actor":"ip:198.51.100.7","ip":"198.51.100.7","country":"FR",)"
        R"("rule":"","title":"SQLi","detail":"","path":"/login","enforced":false})");

    // Removed on this computer: dropped at once, before any sync, its stream closed and never reopened.
    run(pairings->remove("a"));
    ASSERT_TRUE(spinUntil([&] { return watch->watched().isEmpty(); })) << "still watched until the next sync";
    ASSERT_TRUE(spinUntil([&] { return !shield.streams.last() || shield.streams.last()->disconnected(); }));
    seconds(120, &shield);
    EXPECT_EQ(shield.streamAt.size(), 1);
    EXPECT_EQ(shield.count("/api/me"), 1);
}

TEST_F(DesktopWatchNetworkTest, ARevokedShieldIsToldOnceItsStreamStaysShutAndItIsOnlyProbedEveryFifteenMinutes)
{
    FakeShield shield(clock);
    shield.revoked = true;
    pair("a", shield.server.base());
    QSignalSpy revoked(&AppEvents::instance(), &AppEvents::pairingRevoked);
    startWatch();
    // The stream and the first poll start together: the stream has reached the shield, or the
    // poll's refusal came first and the stream was never sent.
    ASSERT_TRUE(spinUntil([&] { return !healthTitles().isEmpty(); }));
    spinUntil([] { return false; }, 200);
    const qsizetype opened = shield.streamAt.size();
    EXPECT_LE(opened, 1);
    ASSERT_EQ(revoked.count(), 1) << "the home card hears of it at once";
    EXPECT_EQ(revoked.first().at(0).toString(), QStringLiteral("a"));

    jump(890);
    EXPECT_EQ(shield.streamAt, QList<qint64>(opened, 0));
    EXPECT_EQ(shield.count("/api/me"), 1);
    EXPECT_EQ(shield.count("/api/approvals"), 0);
    jump(20);
    ASSERT_TRUE(spinUntil([&] { return shield.count("/api/me") == 2; })) << "probed at 15 min";
    EXPECT_EQ(shield.streamAt.size(), opened);
    EXPECT_EQ(healthTitles(), QStringList { QStringLiteral("Cet ordinateur a été retiré d’A") });
    EXPECT_EQ(revoked.count(), 1);

    // The shield takes the key again: at the next probe its stream reopens and the polls are back.
    shield.revoked = false;
    jump(900);
    ASSERT_TRUE(spinUntil([&] { return shield.streams.size() == 1; }));
    jump(120);
    EXPECT_GE(shield.count("/api/approvals"), 3);
    ASSERT_GT(shield.streamAt.size(), opened);
    EXPECT_GE(shield.streamAt[opened], 1800) << "reopened before the probe";
    EXPECT_EQ(healthTitles().size(), 1) << "neither a recovery nor a second removal";
    EXPECT_TRUE(log.join('\n').contains("desktop alerts: A takes this computer's key again"));
}

TEST_F(DesktopWatchNetworkTest, AShieldThatStopsAnsweringIsToldDownOnceAfterFiveMinutesAndUpOnceItAnswers)
{
    const struct
    {
        const char *name;
        std::function<void(FakeShield &)> fail;
        std::function<void(FakeShield &)> recover;
    } outages[] = {
        { "503",
            [](FakeShield &s) {
                s.streamMode = "503";
                s.refusePolls = 1 << 20;
            },
            [](FakeShield &s) {
                s.streamMode = "hold";
                s.refusePolls = 0;
            } },
        { "silent", [](FakeShield &s) { s.silent = true; }, [](FakeShield &s) { s.silent = false; } },
        { "connection refused", [](FakeShield &s) { s.server.refuseConnections(); },
            [](FakeShield &s) { s.server.listenAgain(); } },
    };
    const QString down = QStringLiteral("A ne répond plus depuis 5 min");
    const QString up = QStringLiteral("A répond à nouveau");
    for (const auto &outage : outages) {
        SCOPED_TRACE(outage.name);
        FakeShield shield(clock);
        pair("a", shield.server.base());
        startWatch();
        ASSERT_TRUE(spinUntil([&] { return shield.streams.size() == 1; }));
        outage.fail(shield);
        // The open stream is cut when the shield goes; a silent one is found broken by its idle limit.
        if (!shield.silent)
            shield.streams.last()->close();
        seconds(299, &shield);
        EXPECT_TRUE(healthTitles().isEmpty()) << "told before 5 min";
        seconds(100, &shield);
        EXPECT_EQ(healthTitles(), QStringList { down });
        seconds(120, &shield);
        EXPECT_EQ(healthTitles(), QStringList { down }) << "told twice";

        outage.recover(shield);
        seconds(61, &shield);
        ASSERT_TRUE(spinUntil([&] { return healthTitles().size() == 2; }));
        EXPECT_EQ(healthTitles(), (QStringList { down, up }));
        EXPECT_EQ(alerts.last().first, "a") << "a click opens the shield";
        jump(600);
        EXPECT_EQ(healthTitles().size(), 2);
        reset();
    }
}

TEST_F(DesktopWatchNetworkTest, WhatQuietHoursHeldOfAShieldIsToldOnceWhenTheyEndIfItStillStands)
{
    const struct
    {
        const char *name;
        /// What happens to the shield during the quiet quarter of an hour, from its start (`wait` moves time on).
        std::function<void(FakeShield &, const std::function<void(int)> &wait)> night;
        /// The one health alert after the quiet hours, or none.
        QString told;
    } cases[] = {
        { "down, and still down when they end",
            [](FakeShield &s, const auto &) {
                s.server.refuseConnections();
                s.streams.last()->close();
            },
            // Counted from the first refused reconnect, 3 s after the stream was cut, to the poll at 15 min.
            QStringLiteral("A ne répond plus depuis 14 min") },
        { "down, and back before they end",
            [](FakeShield &s, const auto &wait) {
                s.server.refuseConnections();
                s.streams.last()->close();
                wait(420);
                s.server.listenAgain();
            },
            QString() },
        { "removed", [](FakeShield &s, const auto &) { s.revoked = true; },
            QStringLiteral("Cet ordinateur a été retiré d’A") },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A quarter of an hour of quiet from now, on this computer's clock (the test session's zone).
        const QTime start = clock.now().toLocalTime().time();
        const auto hhmm = [](QTime t) { return t.toString(QStringLiteral("HH:mm")).toUtf8(); };
        FakeShield shield(clock);
        shield.me = R"({"device":{"prefs":{"block":true,"ban":true,"money":true,"quiet_from":")" + hhmm(start)
            + R"(","quiet_to":")" + hhmm(start.addSecs(15 * 60)) + R"("}}})";
        pair("a", shield.server.base());
        startWatch();
        ASSERT_TRUE(spinUntil([&] { return shield.streams.size() == 1; }));
        c.night(shield, [this](int n) { jump(n); });
        jump(clock.now().toLocalTime().time().secsTo(start.addSecs(14 * 60)));
        EXPECT_TRUE(healthTitles().isEmpty()) << "told in quiet hours";
        jump(180);
        if (c.told.isEmpty()) {
            EXPECT_TRUE(healthTitles().isEmpty());
        } else {
            ASSERT_EQ(healthTitles().size(), 1);
            EXPECT_EQ(healthTitles()[0], c.told);
            EXPECT_EQ(alerts.last().first, "a");
        }
        // Once: not again at the next polls.
        jump(300);
        EXPECT_EQ(healthTitles().size(), c.told.isEmpty() ? 0 : 1);
        reset();
    }
}

TEST_F(DesktopWatchNetworkTest, AShieldOrAccountAtAnAddressThatMayNotCarryTheKeyIsNeverAskedAndLoggedOnce)
{
    FakeShield shield(clock);
    // A host name rather than an address literal: it could be made to resolve elsewhere.
    const QString url = QStringLiteral("http://localhost:%1").arg(shield.server.url().port());
    pair("a", url);
    pair("c", url, "cloud");
    startWatch();
    EXPECT_EQ(watch->watched(), (QList<QString> { "a", "c" }));
    jump(600);
    EXPECT_TRUE(shield.server.requests().isEmpty());
    EXPECT_TRUE(alerts.isEmpty()) << "an address refused here is no outage";
    ASSERT_EQ(log.size(), 2) << log.join('\n').toStdString();
    EXPECT_TRUE(log[0].startsWith("desktop alerts: A not watched: ")) << log[0].toStdString();
    EXPECT_TRUE(log[1].startsWith("desktop alerts: C not watched: ")) << log[1].toStdString();
}

TEST_F(DesktopWatchNetworkTest, ASkerraAccountIsToldDownUpAndRemovedFromItsLiveStream)
{
    LoopbackServer skerra;
    QByteArray mode = "hold";
    QList<QPointer<Exchange>> open;
    skerra.setHandler([&](Exchange &e) {
        if (e.request().target != "/api/live") {
            e.respond(404, R"({"error":"not found"})", Json);
        } else if (mode == "hold") {
            e.head(200, EventStream);
            open << &e;
        } else {
            e.respond(mode.toInt(), R"({"error":"refused"})", Json);
        }
    });
    const auto lives = [&] {
        int n = 0;
        for (const ReceivedRequest &r : skerra.requests())
            n += r.target == "/api/live";
        return n;
    };
    pair("c", skerra.base(), "cloud");
    startWatch();
    ASSERT_TRUE(spinUntil([&] { return open.size() == 1; }));
    mode = "503";
    open.last()->close();
    seconds(299);
    EXPECT_TRUE(healthTitles().isEmpty());
    seconds(31);
    EXPECT_EQ(healthTitles(), QStringList { QStringLiteral("C ne répond plus depuis 5 min") });

    mode = "hold";
    seconds(31);
    ASSERT_TRUE(spinUntil([&] { return healthTitles().size() == 2; }));
    EXPECT_EQ(healthTitles().last(), QStringLiteral("C répond à nouveau"));

    mode = "401";
    open.last()->close();
    seconds(10);
    ASSERT_TRUE(spinUntil([&] { return healthTitles().size() == 3; }));
    EXPECT_EQ(healthTitles().last(), QStringLiteral("Cet ordinateur a été retiré de C"));
    const int asked = lives();
    jump(600);
    EXPECT_EQ(lives(), asked) << "a refused key is not tried again";
    EXPECT_EQ(healthTitles().size(), 3);
    EXPECT_EQ(alerts.last().first, "c");
}

// Each reconnect is one request, whether the shield refuses the stream or drops the connection before
// answering (which Qt's own connections would answer by sending the request again, up to three times).
TEST_F(DesktopWatchNetworkTest, FiveEndsInARowReconnectAfterThreeSixTwelveTwentyFourAndThirtySeconds)
{
    const struct
    {
        QByteArray mode;
        const char *logged;
    } ends[] = {
        { "500", "desktop alerts: A stream: HTTP 500" },
        { "drop", "desktop alerts: A stream: the connection closed before the answer began" },
    };
    for (const auto &end : ends) {
        SCOPED_TRACE(end.mode.constData());
        FakeShield shield(clock);
        shield.streamMode = end.mode;
        pair("a", shield.server.base());
        startWatch();
        ASSERT_TRUE(spinUntil([&] { return !log.isEmpty(); }));
        // Up to each reconnect the clock moves without waiting; at it, the test waits for the request and
        // its refusal, so that a loaded machine cannot make the next delay start from a later instant.
        const QList<qint64> expected { 0, 3, 9, 21, 45, 75, 105 };
        qint64 now = 0;
        for (qsizetype i = 1; i < expected.size(); ++i) {
            for (; now < expected[i] - 1; ++now)
                clock.advance(std::chrono::seconds(1));
            spinUntil([] { return false; }, 10);
            EXPECT_EQ(shield.streamAt.size(), i) << "reconnected before " << expected[i] << " s";
            const qsizetype logBefore = log.size();
            clock.advance(std::chrono::seconds(1));
            ++now;
            ASSERT_TRUE(spinUntil([&] { return shield.streamAt.size() >= i + 1 && log.size() > logBefore; }));
        }
        spinUntil([] { return false; }, 100);
        EXPECT_EQ(shield.streamAt, expected) << "one request per reconnect";
        EXPECT_TRUE(log.join('\n').contains(QLatin1String(end.logged))) << log.join('\n').toStdString();
        reset();
    }
}

TEST_F(DesktopWatchNetworkTest, AStreamSilentForSeventySecondsIsBrokenAndReopened)
{
    FakeShield shield(clock);
    pair("a", shield.server.base());
    startWatch();
    ASSERT_TRUE(spinUntil([&] { return shield.streams.size() == 1; }));
    seconds(69, &shield);
    EXPECT_EQ(shield.streamAt.size(), 1);
    // A line keeps it alive: the limit counts from the last line. An alerting one, so that its
    // arrival can be waited for however loaded the machine is.
    shield.send(R"({"kind":"decision","action":"block","ip":"198.51.100.7","country":"FR","title":"SQLi"})");
    ASSERT_TRUE(spinUntil([&] { return !alerts.isEmpty(); }));
    seconds(69, &shield);
    EXPECT_EQ(shield.streamAt.size(), 1);
    // Then silence: broken at 69 + 70 s, reopened 3 s later (it had opened, so the count started afresh).
    seconds(10, &shield);
    EXPECT_EQ(shield.streamAt, (QList<qint64> { 0, 142 }));
}

namespace {

/// The names of this process's threads, as the kernel knows them.
QStringList threadNames()
{
    QStringList names;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString &task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(task + QStringLiteral("/comm")));
        if (comm.open(QIODevice::ReadOnly))
            names << QString::fromUtf8(comm.readAll()).trimmed();
    }
    names.sort();
    return names;
}

} // namespace

TEST_F(DesktopWatchNetworkTest, ThreadsDoNotGrowWithThePairings)
{
    std::vector<std::unique_ptr<FakeShield>> shields;
    shields.push_back(std::make_unique<FakeShield>(clock));
    pair("s0", shields[0]->server.base());
    startWatch();
    ASSERT_TRUE(spinUntil([&] { return shields[0]->streams.size() == 1; }));
    // Qt names a manager's HTTP thread after it (the kernel keeps 15 characters).
    const QString httpThread = QStringLiteral("QNetworkAccessManager thread").left(15);
    const QStringList one = threadNames();
    EXPECT_EQ(one.count(httpThread), 1);

    for (int i = 1; i < 50; ++i) {
        shields.push_back(std::make_unique<FakeShield>(clock));
        pair(QStringLiteral("s%1").arg(i), shields.back()->server.base());
    }
    seconds(60);
    ASSERT_TRUE(spinUntil(
        [&] {
            return std::all_of(shields.begin(), shields.end(), [](const auto &s) { return s->streams.size() == 1; });
        },
        10000));
    EXPECT_EQ(watch->watched().size(), 50);
    // Every watcher's polls and stream go through the one manager of the process, whose HTTP
    // thread serves them all.
    const QStringList fifty = threadNames();
    EXPECT_EQ(fifty.count(httpThread), 1);
    EXPECT_EQ(fifty.size(), one.size()) << qPrintable(fifty.join(u' '));
}

TEST_F(DesktopWatchNetworkTest, ApprovalsAndIncidentsPendingAtStartAreNotAnnouncedNewOnesAre)
{
    FakeShield shield(clock);
    shield.approvals = R"({"enabled":true,"items":[{"id":"aaaaaaaa-1","status":"pending","detail":"Old"}]})";
    shield.incidents = R"({"enabled":true,"incidents":[{"id":"i1","status":"open","title":"Old"}]})";
    pair("a", shield.server.base());
    startWatch();
    EXPECT_TRUE(alerts.isEmpty());
    shield.approvals = R"({"enabled":true,"items":[{"id":"aaaaaaaa-1","status":"pending","detail":"Old"},)"
                       R"({"id":"bbbbbbbb-2","status":"pending","detail":"Refund 900 EUR","ip":"198.51.100.7"}]})";
    shield.incidents = R"({"enabled":true,"incidents":[{"id":"i1","status":"open","title":"Old"},)"
                       R"({"id":"i2","status":"open","title":"New","events":2,"severity":"minor"}]})";
    seconds(60, &shield);
    ASSERT_TRUE(spinUntil([&] { return alerts.size() == 2; }));
    EXPECT_EQ(text(alerts[0].second, "detail"), "Refund 900 EUR");
    EXPECT_EQ(text(alerts[1].second, "t"), "register");
    EXPECT_EQ(text(alerts[1].second, "title"), "New");
}

TEST_F(DesktopWatchNetworkTest, AFailedSyncIsLoggedAndTheNextTickTriesAgain)
{
    FakeShield shield(clock);
    secure.entries(storage::currentLocation())["shields"] = "not json";
    startWatch();
    EXPECT_TRUE(watch->watched().isEmpty());
    ASSERT_FALSE(log.isEmpty());
    EXPECT_TRUE(log.last().startsWith("desktop alerts: ")) << log.last().toStdString();

    secure.entries(storage::currentLocation()).remove("shields");
    pair("b", shield.server.base());
    seconds(60, &shield);
    EXPECT_EQ(watch->watched(), QList<QString> { "b" });
    ASSERT_TRUE(spinUntil([&] { return shield.streams.size() == 1; }));
}

TEST_F(DesktopWatchNetworkTest, APairingMadeHereIsWatchedAtOnceAndOnesChangedByAnotherProcessAfterTheReRead)
{
    FakeShield shield(clock);
    startWatch();
    EXPECT_TRUE(watch->watched().isEmpty());
    pair("a", shield.server.base());
    ASSERT_TRUE(spinUntil([&] { return watch->watched() == QList<QString> { "a" }; })) << "not left to the next sync";
    ASSERT_TRUE(spinUntil([&] { return shield.streams.size() == 1; }));
    ASSERT_TRUE(spinUntil([&] { return shield.count("/api/me") == 1; })) << "and polled first";

    // The command line forgets it: the list's re-read drops it, its stream closes, nothing is said.
    const QString withA = secure.entries(storage::currentLocation()).value("shields");
    secure.entries(storage::currentLocation()).insert("shields", "[]");
    seconds(static_cast<int>(std::chrono::duration_cast<std::chrono::seconds>(Pairings::reReadEvery).count()), &shield);
    EXPECT_TRUE(watch->watched().isEmpty());
    ASSERT_TRUE(spinUntil([&] { return !shield.streams.last() || shield.streams.last()->disconnected(); }));

    // And pairs it again: watched again after the next re-read.
    secure.entries(storage::currentLocation()).insert("shields", withA);
    seconds(static_cast<int>(std::chrono::duration_cast<std::chrono::seconds>(Pairings::reReadEvery).count()), &shield);
    EXPECT_EQ(watch->watched(), QList<QString> { "a" });
    ASSERT_TRUE(spinUntil([&] { return shield.streams.size() == 2; }));
    EXPECT_TRUE(alerts.isEmpty());
}

TEST_F(DesktopWatchNetworkTest, SkerraNoticesBecomeAlertsOncePerKeyAndOtherLiveEventsAreIgnored)
{
    LoopbackServer skerra;
    skerra.setHandler([](Exchange &e) {
        if (e.request().target != "/api/live") {
            e.respond(404, R"({"error":"not found"})", Json);
            return;
        }
        const QByteArray notice = R"({"kind":"incident","level":"blocked","app":"app-1","host":"app.example",)"
                                  R"("title":"SQL injection","ip":"203.0.113.5","country":"FR","count":3})";
        e.head(200, EventStream);
        e.write("event: notice\ndata: " + notice + "\n\n");
        e.write("event: attack\ndata: {\"app\":\"app-1\",\"ip\":\"203.0.113.5\"}\n\n");
        e.write("event: notice\ndata: {\"kind\":\"brand\",\"app\":\"app-1\"}\n\n");
        e.write("event: notice\ndata: " + notice + "\n\n"); // a repeat within 10 minutes
    });
    pair("c", skerra.base(), "cloud");
    startWatch();
    EXPECT_EQ(watch->watched(), QList<QString> { "c" });
    ASSERT_TRUE(spinUntil([&] { return !alerts.isEmpty(); }));
    spinUntil([] { return false; }, 100);
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_EQ(alerts[0].first, "c");
    EXPECT_EQ(text(alerts[0].second, "t"), "incident");
    EXPECT_EQ(text(alerts[0].second, "install"), "app.example");
    EXPECT_EQ(text(alerts[0].second, "detail"), "app-1");
    EXPECT_EQ(skerra.requests().first().header("Authorization"), "Bearer k-c");
}

TEST_F(DesktopWatchNetworkTest, AShieldWhoseFirstPollFailsLearnsFromItsFirstGoodPoll)
{
    FakeShield shield(clock);
    shield.refusePolls = 1;
    shield.approvals = R"({"enabled":true,"items":[{"id":"aaaaaaaa-1","status":"pending","detail":"Old"}]})";
    shield.incidents = R"({"enabled":true,"incidents":[{"id":"i1","status":"open","title":"Old"}]})";
    pair("a", shield.server.base());
    startWatch();
    EXPECT_EQ(shield.count("/api/approvals"), 1);
    seconds(60, &shield);
    ASSERT_TRUE(spinUntil([&] { return shield.count("/api/incidents") == 2; }));
    spinUntil([] { return false; }, 50);
    EXPECT_TRUE(alerts.isEmpty());

    shield.approvals = R"({"enabled":true,"items":[{"id":"aaaaaaaa-1","status":"pending","detail":"Old"},)"
                       R"({"id":"bbbbbbbb-2","status":"pending","detail":"Refund 900 EUR"}]})";
    seconds(60, &shield);
    ASSERT_TRUE(spinUntil([&] { return alerts.size() == 1; }));
    EXPECT_EQ(text(alerts[0].second, "detail"), "Refund 900 EUR");
}

TEST_F(DesktopWatchNetworkTest, AShieldThatAnswersMistypedShapesFailsAloneAndTheOthersStillAlert)
{
    struct Shape
    {
        const char *name;
        const char *me;
        const char *approvals;
        const char *incidents;
        const char *event;
    };
    const Shape shapes[] = {
        { "numbers for texts", R"({"device":{"prefs":{"quiet_from":2200}}})",
            R"({"enabled":true,"items":[{"id":7,"status":"pending"}]})",
            R"({"enabled":true,"incidents":[{"id":3,"status":"open"}]})",
            R"({"kind":"decision","action":"block","ip":5})" },
        { "statuses that are not texts", R"({"device":{"prefs":{"quiet_to":true}}})",
            R"({"enabled":true,"items":[{"id":"x","status":1}]})",
            R"({"enabled":true,"incidents":[{"id":"i","status":{}}]})", R"({"kind":["ban"]})" },
        { "lists of another kind", R"({"device":[]})", R"({"enabled":true,"items":{"id":"x"}})",
            R"({"enabled":true,"incidents":"many"})", R"({"kind":"ban","action":"block","title":7})" },
    };
    const QByteArray pending = R"({"enabled":true,"items":[{"id":"aaaaaaaa-1","status":"pending","detail":"Old"}]})";
    const QByteArray more = R"({"enabled":true,"items":[{"id":"aaaaaaaa-1","status":"pending","detail":"Old"},)"
                            R"({"id":"bbbbbbbb-2","status":"pending","detail":"New"}]})";
    for (const Shape &shape : shapes) {
        SCOPED_TRACE(shape.name);
        FakeShield first(clock), middle(clock), last(clock);
        first.approvals = last.approvals = pending;
        middle.me = shape.me;
        middle.approvals = shape.approvals;
        middle.incidents = shape.incidents;
        pair("a", first.server.base());
        pair("b", middle.server.base());
        pair("c", last.server.base());
        startWatch();
        EXPECT_EQ(watch->watched(), (QList<QString> { "a", "b", "c" }));
        ASSERT_TRUE(spinUntil(
            [&] { return first.streams.size() == 1 && middle.streams.size() == 1 && last.streams.size() == 1; }));
        EXPECT_TRUE(std::any_of(log.begin(), log.end(), [](const QString &l) {
            return l.startsWith("desktop alerts: B ");
        })) << log.join('\n').toStdString();

        middle.send(shape.event);
        last.send(R"({"kind":"decision","action":"block","ip":"203.0.113.5"})");
        ASSERT_TRUE(spinUntil([&] { return alerts.size() == 1; }));
        EXPECT_EQ(alerts[0].first, "c");
        first.approvals = last.approvals = more;
        seconds(60);
        ASSERT_TRUE(spinUntil([&] { return alerts.size() == 3; }));
        EXPECT_EQ(alerts[1].first, "a");
        EXPECT_EQ(alerts[2].first, "c");
        EXPECT_EQ(text(alerts[2].second, "detail"), "New");

        watch->stop();
        watch.reset();
        links.reset();
        pairings = std::make_unique<Pairings>(ShieldStore(), clients());
        links = std::make_unique<Links>(*pairings);
        alerts.clear();
        log.clear();
        secure.entries(storage::currentLocation()).remove("shields");
        spinUntil([] { return false; }, 30);
    }
}

TEST_F(DesktopWatchNetworkTest, TwelveShieldsUnderAttackGiveTenAlertsAndOneSummaryAMinute)
{
    std::vector<std::unique_ptr<FakeShield>> shields;
    for (int i = 0; i < 12; ++i) {
        shields.push_back(std::make_unique<FakeShield>(clock));
        pair(QStringLiteral("s%1").arg(i), shields.back()->server.base());
    }
    startWatch();
    ASSERT_TRUE(spinUntil(
        [&] {
            return std::all_of(shields.begin(), shields.end(), [](const auto &s) { return s->streams.size() == 1; });
        },
        10000));
    // Four distinct attackers on each shield: within each shield's own limit, far over the one of all.
    // The first round fills the minute whatever order the sockets deliver it in; the later rounds are
    // then all held, on every shield.
    const auto attack = [&](int round) {
        for (int i = 0; i < 12; ++i) {
            shields[i]->send(QStringLiteral(R"({"kind":"decision","action":"block","ip":"198.51.%1.%2"})")
                                 .arg(i)
                                 .arg(round + 1)
                                 .toUtf8());
        }
    };
    attack(0);
    ASSERT_TRUE(spinUntil([&] { return alerts.size() == AlertCap::Limit && watch->cap().heldBack() == 2; }));
    for (int round = 1; round < 4; ++round)
        attack(round);
    ASSERT_TRUE(spinUntil([&] { return watch->cap().heldBack() == 38; }));
    EXPECT_EQ(alerts.size(), AlertCap::Limit);
    // A decision a human must take goes out however loud the minute is.
    shields[3]->send(R"({"kind":"signal","rule":"ADMIN-MONEY-APPROVAL","severity":"critical",)"
                     R"j("ip":"198.51.100.7","detail":"Refund 900 EUR (request 1a2b3c4d)"})j");
    ASSERT_TRUE(spinUntil([&] { return alerts.size() == AlertCap::Limit + 1; }));
    EXPECT_EQ(alerts.last().first, "s3");

    seconds(59);
    EXPECT_EQ(alerts.size(), AlertCap::Limit + 1);
    seconds(1);
    ASSERT_TRUE(spinUntil([&] { return alerts.size() == AlertCap::Limit + 2; }));
    EXPECT_EQ(alerts.last().first, AlertCap::HomeTarget);
    EXPECT_EQ(notifications::describe(alerts.last().second).title, QStringLiteral("38 alertes sur 12 boucliers"));
    seconds(120);
    EXPECT_EQ(alerts.size(), AlertCap::Limit + 2) << "one summary for what was held, no more";
}

TEST_F(DesktopWatchNetworkTest, AShieldThatRefusesTheKeyOfAPairingNoLongerKeptHereSaysNothing)
{
    const struct
    {
        const char *name;
        /// Forgets the pairing "a"; gives the removal still running, if any.
        std::function<std::optional<Watched<void>>()> forget;
        /// Stream requests the shield sees in all.
        qsizetype streams;
        /// Whether the 401 reached the watcher, which logs that it says nothing of it.
        bool refused;
    } cases[] = {
        // A removal from this computer whose keyring is slow: the shield, told first, already refuses;
        // the link is dropped as the removal starts, so the stream is not even asked for again.
        { "being removed here",
            [this]() -> std::optional<Watched<void>> {
                secure.setDelay(std::chrono::seconds(20));
                return ostrelin::testing::watch(pairings->remove("a"));
            },
            1, false },
        // The stored list no longer holds it, and nothing in this process said so.
        { "no longer stored",
            [this]() -> std::optional<Watched<void>> {
                secure.entries(storage::currentLocation()).insert("shields", "[]");
                return std::nullopt;
            },
            2, true },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        FakeShield shield(clock);
        pair("a", shield.server.base());
        QSignalSpy revoked(&AppEvents::instance(), &AppEvents::pairingRevoked);
        startWatch();
        ASSERT_TRUE(spinUntil([&] { return shield.streams.size() == 1; }));
        std::optional<Watched<void>> removal = c.forget();
        shield.revoked = true;
        shield.streams.last()->close();
        seconds(4);
        if (c.streams == 2)
            ASSERT_TRUE(spinUntil([&] { return shield.streamAt.size() == 2; })) << "the stream is reopened once";
        else
            EXPECT_EQ(links->linked(), QList<QString> {}) << "the link goes as the removal starts";
        spinUntil([] { return false; }, 100);
        jump(1000);
        if (removal) {
            ASSERT_TRUE(spinUntil([&] { return removal->done(); }));
            removal->get();
        }
        EXPECT_TRUE(healthTitles().isEmpty()) << healthTitles().join(u'\n').toStdString();
        EXPECT_EQ(revoked.count(), 0) << "no home card hears of a removal";
        EXPECT_EQ(shield.streamAt.size(), c.streams) << "nor is it asked again";
        EXPECT_EQ(shield.count("/api/me"), 1);
        EXPECT_EQ(log.join('\n').contains("desktop alerts: A refused the key but is no longer paired here"), c.refused)
            << log.join('\n').toStdString();
        secure.setDelay(std::chrono::seconds(0));
        reset();
    }
}

TEST_F(DesktopWatchNetworkTest, ASkerraAccountThatRefusedTheKeyIsAskedEveryFifteenMinutesAndWatchedAgainOnceItTakesIt)
{
    LoopbackServer skerra;
    bool refusing = false;
    QList<QPointer<Exchange>> open;
    skerra.setHandler([&](Exchange &e) {
        const QByteArray target = e.request().target;
        if (refusing) {
            e.respond(401, R"({"error":"unknown device"})", Json);
        } else if (target == "/api/live") {
            e.head(200, EventStream);
            open << &e;
        } else if (target == "/api/me") {
            e.respond(200, R"({"weekly":false})", Json);
        } else {
            e.respond(404, R"({"error":"not found"})", Json);
        }
    });
    const auto count = [&](const QByteArray &target) {
        int n = 0;
        for (const ReceivedRequest &r : skerra.requests())
            n += r.target == target;
        return n;
    };
    pair("c", skerra.base(), "cloud");
    startWatch();
    ASSERT_TRUE(spinUntil([&] { return open.size() == 1; }));
    EXPECT_EQ(count("/api/me"), 0) << "an account that takes the key is not asked";

    refusing = true;
    open.last()->close();
    seconds(10);
    ASSERT_TRUE(spinUntil([&] { return healthTitles().size() == 1; }));
    EXPECT_EQ(healthTitles().first(), QStringLiteral("Cet ordinateur a été retiré de C"));
    const int lives = count("/api/live");
    jump(880);
    EXPECT_EQ(count("/api/me"), 0) << "asked before 15 min";
    jump(90);
    ASSERT_TRUE(spinUntil([&] { return count("/api/me") == 1; })) << "asked at 15 min";
    spinUntil([] { return false; }, 100);
    EXPECT_EQ(count("/api/live"), lives) << "still refused: the stream stays shut";
    EXPECT_EQ(healthTitles().size(), 1) << "told once";

    // Taken again: at the next probe the live stream reopens and its notices are alerts again.
    refusing = false;
    jump(900);
    ASSERT_TRUE(spinUntil([&] { return open.size() == 2; })) << count("/api/me");
    EXPECT_EQ(count("/api/me"), 2);
    EXPECT_TRUE(log.join('\n').contains("desktop alerts: C takes this computer's key again"));
    open.last()->write("event: notice\ndata: "
                       R"({"kind":"incident","level":"blocked","app":"app-1","host":"app.example",)"
                       R"("title":"SQL injection","ip":"203.0.113.5"})"
                       "\n\n");
    ASSERT_TRUE(spinUntil([&] { return !alerts.isEmpty() && text(alerts.last().second, "t") == "incident"; }));
    EXPECT_EQ(alerts.last().first, "c");
    EXPECT_EQ(healthTitles().size(), 1) << "neither a recovery nor a second removal";
}
