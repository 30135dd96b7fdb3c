// The shield screen's rules on virtual time: tabs and sections, the bounded live list, map pulses,
// reconnection, the revoked state, the wide layout's side data, and the demo shield end to end.
#include "ui/shield/shield_screen.h"

#include "common/app_events.h"
#include "common/lang.h"
#include "coro_helpers.h"
#include "fake_clipboard.h"
#include "memory_secure_store.h"
#include "mistyped.h"
#include "platform/errors.h"
#include "platform/http_client.h"
#include "platform/secure_store.h"
#include "scripted_ui_host.h"
#include "shield/demo.h"
#include "ui/app/app.h"
#include "ui/common/poll_panel.h"
#include "ui/common/theme.h"
#include "ui/qml_harness.h"
#include "virtual_scheduler.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QDir>
#include <QQuickItem>
#include <QSignalSpy>
#include <QTest>

#include <map>
#include <memory>
#include <string_view>
#include <vector>

using namespace ostrelin;
using namespace ostrelin::testing;

namespace {

/// What the fake shield answers, shared by every client the factory makes.
struct FakeShield
{
    QList<HttpRequest> requests;
    std::vector<std::shared_ptr<HttpReplyFeed>> streams;
    /// Path → (status, JSON body); paths not listed answer 404.
    std::map<QString, std::pair<int, QByteArray>> answers { { "/api/events", { 200, "[]" } } };
    int streamStatus = 200;
    int clientsClosed = 0;

    [[nodiscard]] int count(const QString &path) const
    {
        return int(std::count_if(
            requests.begin(), requests.end(), [&](const HttpRequest &r) { return r.url.path() == path; }));
    }
    /// Sends one event on the newest stream.
    void send(const QByteArray &json) const { streams.back()->data("data: " + json + "\n\n"); }
};

class FakeShieldClient final : public HttpClient
{
public:
    explicit FakeShieldClient(std::shared_ptr<FakeShield> shield)
        : m_shield(std::move(shield))
    { }
    std::unique_ptr<HttpReply> send(HttpRequest request) override
    {
        auto [reply, feed] = HttpReply::create();
        m_shield->requests.append(request);
        const QString path = request.url.path();
        if (m_closed) {
            feed->fail(std::make_exception_ptr(NetworkError(QStringLiteral("client closed"))));
        } else if (path == QLatin1String("/api/stream")) {
            feed->head(m_shield->streamStatus, { { "Content-Type", "text/event-stream" } });
            if (m_shield->streamStatus == 200)
                m_shield->streams.push_back(feed);
            else
                feed->end();
        } else {
            const auto it = m_shield->answers.find(path);
            const auto [status, body] = it != m_shield->answers.end() ? it->second : std::pair { 404, QByteArray() };
            feed->head(status, { { "Content-Type", "application/json" } });
            feed->data(body);
            feed->end();
        }
        return std::move(reply);
    }
    void close() override
    {
        m_closed = true;
        ++m_shield->clientsClosed;
    }

private:
    std::shared_ptr<FakeShield> m_shield;
    bool m_closed = false;
};

Shield record(const QString &url = QStringLiteral("https://shop.example"))
{
    Shield s;
    s.id = url + QStringLiteral("#d1");
    s.url = url;
    s.name = QStringLiteral("Boutique");
    s.key = QStringLiteral("k");
    return s;
}

QByteArray event(int n, const char *country = "", const char *kind = "decision", const char *severity = "low")
{
    // A ban that blocks is strong; the other actions keep the event's own title.
    const char *action = qstrcmp(kind, "ban") == 0 ? "block" : "x";
    return QStringLiteral(R"({"kind":"%1","action":"%5","title":"e%2","severity":"%3","country":"%4","enforced":true})")
        .arg(QLatin1String(kind))
        .arg(n)
        .arg(QLatin1String(severity), QLatin1String(country), QLatin1String(action))
        .toUtf8();
}

class ShieldScreenTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        clock.install();
        SecureStore::setInstance(&memory);
    }
    void TearDown() override
    {
        screen.reset();
        clock.runPending();
        SecureStore::setInstance(nullptr);
    }

    ShieldScreen &open(int tab = 0, Shield s = record())
    {
        screen = std::make_unique<ShieldScreen>(std::move(s), pairings, tab, host);
        clock.runPending();
        return *screen;
    }
    void advance(Duration d)
    {
        clock.advance(d);
        clock.runPending();
    }

    VirtualScheduler clock;
    MemorySecureStore memory;
    ScriptedUiHost host;
    std::shared_ptr<FakeShield> shield = std::make_shared<FakeShield>();
    /// Every client talks to the fake shield of the moment, unless a test says otherwise.
    HttpClientFactory servers = [this](const QString &) { return std::make_unique<FakeShieldClient>(shield); };
    Pairings pairings { ShieldStore(), [this](const QString &base) { return servers(base); } };
    std::unique_ptr<ShieldScreen> screen;
};

TEST_F(ShieldScreenTest, TabsAreClampedAndMappedToSidebarSections)
{
    struct Case
    {
        int given, tab, section;
    };
    for (const Case c : { Case { 7, 4, 5 }, Case { -1, 0, 0 }, Case { 0, 0, 0 }, Case { 1, 1, 0 }, Case { 2, 2, 2 },
             Case { 3, 3, 1 }, Case { 4, 4, 5 } }) {
        ShieldScreen &s = open(c.given);
        EXPECT_EQ(s.tab(), c.tab) << c.given;
        EXPECT_EQ(s.sideTab(), c.section) << c.given;
    }
}

TEST_F(ShieldScreenTest, ChoosingATabOrSectionReportsItsScreenName)
{
    ShieldScreen &s = open();
    QSignalSpy views(&s, &ShieldScreen::screenViewed);
    for (int i = 0; i < ShieldScreen::TabCount; ++i)
        s.select(i);
    for (int i = 0; i < ShieldScreen::SectionCount; ++i)
        s.selectSide(i);
    QStringList names;
    for (const auto &args : views)
        names.append(args.at(0).toString());
    EXPECT_EQ(names,
        QStringList({ "resume", "carte", "attaquants", "direct", "alertes", "resume", "direct", "attaquants",
            "incidents", "admin", "alertes" }));
    EXPECT_EQ(s.tab(), 4);
    EXPECT_EQ(s.sideTab(), 5);
}

TEST_F(ShieldScreenTest, TheLiveListKeepsTheNewest300)
{
    ShieldScreen &s = open();
    ASSERT_EQ(shield->streams.size(), 1u);
    for (int i = 1; i <= 301; ++i)
        shield->send(event(i));
    clock.runPending();
    ASSERT_EQ(s.events()->count(), LiveList::Capacity);
    EXPECT_EQ(s.events()->at(0).title, "e301");
    EXPECT_EQ(s.events()->at(299).title, "e2");
    EXPECT_EQ(s.events()->rowCount(), 300);
}

TEST_F(ShieldScreenTest, StoredEventsGoBehindTheLiveOnesNewestFirst)
{
    shield->answers["/api/events"] = { 200, "[" + event(1) + "," + event(2) + "]" };
    // The stored events come back only after a live event has arrived.
    ShieldScreen *s = nullptr;
    screen = std::make_unique<ShieldScreen>(record(), pairings, 0, host);
    s = screen.get();
    shield->send(event(9));
    clock.runPending();
    ASSERT_EQ(s->events()->count(), 3);
    EXPECT_EQ(s->events()->at(0).title, "e9");
    EXPECT_EQ(s->events()->at(1).title, "e2");
    EXPECT_EQ(s->events()->at(2).title, "e1");
}

TEST_F(ShieldScreenTest, WithoutStoredEventsTheListFillsFromTheStream)
{
    shield->answers["/api/events"] = { 500, R"({"error":"indisponible"})" };
    ShieldScreen &s = open();
    EXPECT_FALSE(s.revoked());
    EXPECT_EQ(s.events()->count(), 0);
    shield->send(event(1));
    clock.runPending();
    ASSERT_EQ(s.events()->count(), 1);
    EXPECT_EQ(s.events()->at(0).title, "e1");
}

TEST_F(ShieldScreenTest, PulsesLiveFor1point7SecondsBeforeTheLatestStrongEvent)
{
    struct Case
    {
        Duration third;
        int pulses;
    };
    for (const Case c : { Case { 2000ms, 1 }, Case { 500ms, 3 }, Case { 700ms, 3 } }) {
        ShieldScreen &s = open();
        shield->send(event(1, "FR", "signal", "high"));
        clock.runPending();
        advance(1000ms);
        shield->send(event(2, "FR", "signal", "high"));
        clock.runPending();
        EXPECT_EQ(s.pulses().size(), 2u);
        advance(c.third);
        shield->send(event(3, "FR", "ban", "low"));
        clock.runPending();
        ASSERT_EQ(int(s.pulses().size()), c.pulses) << c.third.count();
        EXPECT_EQ(s.pulses().back().at, clock.now());
        EXPECT_TRUE(s.pulses().back().hot);
        EXPECT_EQ(s.pulses().front().hot, c.pulses == 1);
    }
}

TEST_F(ShieldScreenTest, WeakEventsAndEventsWithoutCountryMakeNoPulse)
{
    ShieldScreen &s = open();
    shield->send(event(1, "FR", "signal", "low"));
    shield->send(event(2, "", "signal", "critical"));
    shield->send(event(3, "DE", "decision", "critical"));
    clock.runPending();
    EXPECT_EQ(s.events()->count(), 3);
    EXPECT_TRUE(s.pulses().empty());
    shield->send(event(4, "DE", "signal", "critical"));
    clock.runPending();
    ASSERT_EQ(s.pulses().size(), 1u);
    EXPECT_EQ(s.pulses()[0].country, "DE");
    EXPECT_TRUE(s.pulses()[0].hot);
}

// When the link asks for the stream again is the links' table's; the screen says what it is at.
TEST_F(ShieldScreenTest, SaysConnectingWhileTheStreamIsAskedForAgainAndKeepsItsEvents)
{
    ShieldScreen &s = open();
    for (int round = 1; round <= 3; ++round) {
        ASSERT_EQ(shield->count("/api/stream"), round);
        EXPECT_TRUE(s.connected());
        EXPECT_EQ(s.statusText(), "en direct");
        shield->send(event(round));
        shield->streams.back()->end();
        clock.runPending();
        EXPECT_FALSE(s.connected()) << round;
        EXPECT_EQ(s.statusText(), "connexion…");
        advance(ShieldScreen::ReconnectAfter);
    }
    EXPECT_EQ(s.events()->count(), 3);
}

// How long a stream may be silent, and what keeps it alive, is the links' table's; the screen says so.
TEST_F(ShieldScreenTest, AStalledStreamSaysConnectingAndTheNextStreamFillsTheList)
{
    ShieldScreen &s = open();
    ASSERT_EQ(shield->count("/api/stream"), 1);
    EXPECT_EQ(s.statusText(), "en direct");

    // Nothing at all, the connection still open.
    advance(LinkBase::Silence);
    EXPECT_FALSE(s.connected());
    EXPECT_EQ(s.statusText(), "connexion…");
    EXPECT_TRUE(shield->streams.back()->closed()) << "the stalled connection is closed";
    advance(ShieldScreen::ReconnectAfter);
    ASSERT_EQ(shield->count("/api/stream"), 2);
    shield->send(event(1));
    clock.runPending();
    EXPECT_TRUE(s.connected());
    EXPECT_EQ(s.events()->count(), 1);
}

// When a refused or broken stream is asked for again is the links' table's; the screen says only
// that it connects, and neither revokes nor complains.
TEST_F(ShieldScreenTest, ARefusedOrBrokenStreamIsRetriedSilently)
{
    shield->streamStatus = 503;
    ShieldScreen &s = open();
    EXPECT_FALSE(s.connected());
    EXPECT_EQ(s.statusText(), "connexion…");
    shield->streamStatus = 200;
    advance(ShieldScreen::ReconnectAfter);
    ASSERT_EQ(shield->count("/api/stream"), 2);
    EXPECT_TRUE(s.connected());
    shield->streams.back()->fail(std::make_exception_ptr(NetworkError(QStringLiteral("reset"))));
    clock.runPending();
    EXPECT_FALSE(s.connected());
    EXPECT_FALSE(s.revoked());
    EXPECT_EQ(s.statusText(), "connexion…");
    EXPECT_TRUE(host.snacks().isEmpty());
    advance(ShieldScreen::ReconnectAfter);
    EXPECT_TRUE(s.connected());
}

// That a 401 on the stream keeps it shut is the links' table's; a 401 from another call of the screen
// ends its subscription, which shuts the stream too.
TEST_F(ShieldScreenTest, A401FromAnyCallRevokesAndStopsReconnecting)
{
    struct Case
    {
        const char *what;
        std::function<void(FakeShield &)> arrange;
        bool streamShut;
    };
    const std::vector<Case> cases {
        { "stream", [](FakeShield &f) { f.streamStatus = 401; }, false },
        { "events",
            [](FakeShield &f) {
                f.answers["/api/events"] = { 401, R"({"error":"gone"})" };
            },
            true },
    };
    for (const Case &c : cases) {
        shield = std::make_shared<FakeShield>();
        c.arrange(*shield);
        ShieldScreen &s = open();
        EXPECT_TRUE(s.revoked()) << c.what;
        if (!c.streamShut)
            continue;
        ASSERT_FALSE(shield->streams.empty()) << c.what;
        EXPECT_TRUE(shield->streams.back()->closed()) << c.what;
        const int streams = shield->count("/api/stream");
        advance(30s);
        EXPECT_EQ(shield->count("/api/stream"), streams) << c.what;
    }
}

TEST_F(ShieldScreenTest, OnlyA401FromAPanelRevokes)
{
    ShieldScreen &s = open();
    QSignalSpy revoked(&s, &ShieldScreen::revokedChanged);
    s.fail(std::make_exception_ptr(ApiException(500, QStringLiteral("Erreur 500"))));
    s.fail(std::make_exception_ptr(TimeoutError(QStringLiteral("late"))));
    EXPECT_FALSE(s.revoked());
    s.fail(std::make_exception_ptr(ApiException(401, QStringLiteral("Erreur 401"))));
    EXPECT_TRUE(s.revoked());
    EXPECT_EQ(revoked.count(), 1);
}

TEST_F(ShieldScreenTest, WideLayoutLoadsSideDataAtOnceEveryTenSecondsAndOnRefresh)
{
    shield->answers["/api/overview"] = { 200, R"({"actors":12,"mode":"enforce","uptime":"3j","version":"2.1"})" };
    ShieldScreen &s = open();
    s.setWidth(700);
    advance(20s);
    AppEvents::instance().requestRefresh();
    clock.runPending();
    EXPECT_EQ(shield->count("/api/overview"), 0);
    EXPECT_FALSE(s.wide());
    EXPECT_TRUE(s.rail());

    s.setWidth(900);
    clock.runPending();
    EXPECT_TRUE(s.wide());
    EXPECT_EQ(shield->count("/api/overview"), 1);
    EXPECT_EQ(shield->count("/api/approvals"), 1);
    EXPECT_EQ(shield->count("/api/incidents"), 1);
    EXPECT_TRUE(s.overviewLoaded());
    EXPECT_EQ(s.modeText(), "PROTECTION");
    EXPECT_EQ(s.sinceText(), "depuis 3j · 2.1");
    s.setWidth(1000); // still wide: no extra load
    advance(10s);
    EXPECT_EQ(shield->count("/api/overview"), 2);
    AppEvents::instance().requestRefresh();
    clock.runPending();
    EXPECT_EQ(shield->count("/api/overview"), 3);

    s.setWidth(700);
    advance(30s);
    AppEvents::instance().requestRefresh();
    clock.runPending();
    EXPECT_EQ(shield->count("/api/overview"), 3);
    s.setWidth(500);
    EXPECT_FALSE(s.rail());
}

TEST_F(ShieldScreenTest, A401FromTheSideDataRevokesAndEndsTheWideLayout)
{
    shield->answers["/api/overview"] = { 200, "{}" };
    shield->answers["/api/approvals"] = { 401, "{}" };
    ShieldScreen &s = open();
    s.setWidth(900);
    clock.runPending();
    EXPECT_TRUE(s.revoked());
    EXPECT_FALSE(s.wide());
    EXPECT_FALSE(s.overviewLoaded());
    advance(30s);
    EXPECT_EQ(shield->count("/api/overview"), 1);
    // Every feature was still asked for before the 401 was raised.
    EXPECT_EQ(shield->count("/api/internal"), 1);
    EXPECT_EQ(shield->count("/api/issuer"), 1);
}

TEST_F(ShieldScreenTest, OtherSideFailuresLeaveTheFeatureOut)
{
    shield->answers["/api/overview"] = { 200, R"({"mode":"monitor"})" };
    shield->answers["/api/issuer"] = { 500, "{}" };
    shield->answers["/api/approvals"] = { 200, R"({"enabled":true,"items":[{"status":"pending"}]})" };
    ShieldScreen &s = open();
    s.setWidth(900);
    clock.runPending();
    ASSERT_TRUE(s.side());
    EXPECT_FALSE(s.side()->issuer);
    EXPECT_TRUE(s.side()->approvals);
    EXPECT_EQ(s.modeText(), "OBSERVATION");
    EXPECT_FALSE(s.modeFilled());
}

TEST_F(ShieldScreenTest, TheSidebarIsReadOnceAtLoadAndLiveEventsOnlyMoveTheLiveBadge)
{
    shield->answers["/api/overview"] = { 200, R"({"actors":3})" };
    shield->answers["/api/approvals"] = { 200, R"({"enabled":true,"items":[{"status":"pending"},{"status":"done"}]})" };
    ShieldScreen &s = open();
    s.setWidth(900);
    clock.runPending();
    auto badges = [&] {
        QStringList out;
        for (const QVariant &v : s.sections())
            out.append(v.toMap().value("badge").toString());
        return out;
    };
    EXPECT_EQ(badges(), QStringList({ "", "", "3", "1 à valider", "" }));
    shield->send(event(1));
    shield->send(event(2));
    clock.runPending();
    EXPECT_EQ(badges(), QStringList({ "", "2", "3", "1 à valider", "" }));
}

TEST_F(ShieldScreenTest, APendingListThatCannotBeReadLeavesTheSidebarReadable)
{
    struct Case
    {
        const char *approvals;
    };
    for (const Case c :
        { Case { R"({"enabled":true,"items":7})" }, Case { R"({"enabled":true,"items":[{"status":3}]})" } }) {
        shield->answers["/api/overview"] = { 200, "{}" };
        shield->answers["/api/approvals"] = { 200, c.approvals };
        ShieldScreen &s = open();
        s.setWidth(900);
        clock.runPending();
        ASSERT_TRUE(s.side()) << c.approvals;
        QVariantList sections;
        EXPECT_NO_THROW(sections = s.sections()) << c.approvals;
        // Enabled approvals still show the admin section, without a pending badge.
        ASSERT_EQ(sections.size(), 5) << c.approvals;
        EXPECT_EQ(sections[3].toMap().value("index").toInt(), 4);
        EXPECT_EQ(sections[3].toMap().value("badge").toString(), "");
    }
}

json::bj::object parse(const char *text)
{
    return json::parse(QByteArray(text))->as_object();
}

TEST(ShieldScreenSections, BadgesAndHiddenSections)
{
    using Side = ShieldScreen::SideData;
    auto side = [](const char *overview, const char *incidents, const char *approvals = nullptr,
                    const char *issuer = nullptr, bool internal = false) {
        Side s { Overview(parse(overview)), {}, {}, {}, {} };
        if (incidents)
            s.incidents = IncidentRegister(parse(incidents));
        if (approvals)
            s.approvals = Approvals(parse(approvals));
        if (issuer)
            s.issuer = IssuerHealth(parse(issuer));
        if (internal)
            s.internal.append(InternalNet(parse(R"({"id":"n"})")));
        return std::optional<Side>(std::move(s));
    };

    const auto none = ShieldScreen::sectionsFor(std::nullopt, 0);
    EXPECT_EQ(none[0].label, "Vue d’ensemble");
    EXPECT_TRUE(none[3].hidden);
    EXPECT_TRUE(none[4].hidden);
    for (const int i : { 0, 1, 2, 5 }) {
        EXPECT_FALSE(none[i].hidden);
        EXPECT_EQ(none[i].badge, "");
    }
    EXPECT_EQ(ShieldScreen::sectionsFor(std::nullopt, 1234)[1].badge, "1\u202F234");

    struct Case
    {
        const char *incidents;
        const char *badge;
        bool red;
    };
    for (const Case c : {
             Case { R"({"enabled":true,"open":0})", "0 ouvert", false },
             Case { R"({"enabled":true,"open":1})", "1 ouvert", false },
             Case { R"({"enabled":true,"open":2,"late":1})", "2 ouverts", true },
         }) {
        const auto list = ShieldScreen::sectionsFor(side("{}", c.incidents), 0);
        EXPECT_FALSE(list[3].hidden) << c.incidents;
        EXPECT_EQ(list[3].badge, c.badge);
        EXPECT_EQ(list[3].badgeRed, c.red);
    }
    EXPECT_TRUE(ShieldScreen::sectionsFor(side("{}", R"({"enabled":false,"open":3})"), 0)[3].hidden);

    EXPECT_EQ(ShieldScreen::sectionsFor(side(R"({"actors":7})", nullptr), 0)[2].badge, "7");
    EXPECT_EQ(ShieldScreen::sectionsFor(side(R"({"actors":0})", nullptr), 0)[2].badge, "");

    // Admin and money: shown for enabled approvals, an enabled issuer check or any internal network.
    EXPECT_TRUE(
        ShieldScreen::sectionsFor(side("{}", nullptr, R"({"enabled":false})", R"({"enabled":false})"), 0)[4].hidden);
    EXPECT_FALSE(ShieldScreen::sectionsFor(side("{}", nullptr, nullptr, R"({"enabled":true})"), 0)[4].hidden);
    EXPECT_FALSE(ShieldScreen::sectionsFor(side("{}", nullptr, nullptr, nullptr, true), 0)[4].hidden);
    const auto admin = ShieldScreen::sectionsFor(
        side(
            "{}", nullptr, R"({"enabled":true,"items":[{"status":"pending"},{"status":"done"},{"status":"pending"}]})"),
        0)[4];
    EXPECT_FALSE(admin.hidden);
    EXPECT_EQ(admin.badge, "2 à valider");
    EXPECT_TRUE(admin.badgeRed);
    const auto quiet = ShieldScreen::sectionsFor(side("{}", nullptr, R"({"enabled":true,"items":[]})"), 0)[4];
    EXPECT_EQ(quiet.badge, "");
    EXPECT_FALSE(quiet.badgeRed);
}

TEST_F(ShieldScreenTest, AHiddenSectionShowsTheOverviewInstead)
{
    ShieldScreen &s = open(4);
    EXPECT_EQ(s.shownSection(), 5);
    s.selectSide(3);
    EXPECT_EQ(s.sideTab(), 3);
    EXPECT_EQ(s.shownSection(), 0);
    EXPECT_EQ(s.sectionTitle(), "Vue d’ensemble");
    EXPECT_EQ(s.sections().size(), 4);
}

TEST_F(ShieldScreenTest, NumbersAndArrowsMoveAlongTheNavigationOnScreen)
{
    ShieldScreen &s = open(0);
    s.setWidth(500);
    EXPECT_EQ(s.navigationEntries(), QList<int>({ 0, 1, 2, 3, 4 }));
    s.pick(3);
    EXPECT_EQ(s.tab(), 2);
    for (const int outside : { 0, 6, -1 }) {
        s.pick(outside);
        EXPECT_EQ(s.tab(), 2) << outside;
    }
    s.step(1);
    EXPECT_EQ(s.tab(), 3);
    s.step(5);
    EXPECT_EQ(s.tab(), 4);
    s.step(-9);
    EXPECT_EQ(s.tab(), 0);

    // Wide, without incidents or admin features: the numbers count the sections shown.
    s.setWidth(1000);
    clock.runPending();
    ASSERT_TRUE(s.wide());
    EXPECT_EQ(s.navigationEntries(), QList<int>({ 0, 1, 2, 5 }));
    s.pick(4);
    EXPECT_EQ(s.shownSection(), 5);
    s.pick(5);
    EXPECT_EQ(s.shownSection(), 5);
    s.step(1);
    EXPECT_EQ(s.shownSection(), 5);
    s.step(-1);
    EXPECT_EQ(s.shownSection(), 2);
    EXPECT_EQ(s.tab(), 0) << "the narrow tab stays as it was";

    s.fail(std::make_exception_ptr(ApiException(401, QStringLiteral("Erreur 401"))));
    EXPECT_TRUE(s.navigationEntries().isEmpty());
    s.pick(1);
    s.step(-1);
    EXPECT_EQ(s.shownSection(), 2);
}

TEST(LiveListRows, TextsOfARow)
{
    const QDateTime at = QDateTime(QDate(2026, 3, 14), QTime(14, 7), Qt::LocalTime);
    const QString when = QLocale::system().toString(QTime(14, 7), LiveList::hourMinuteFormat());
    EXPECT_FALSE(LiveList::hourMinuteFormat().contains(QLatin1Char('s')));
    EXPECT_TRUE(when.contains(QLatin1String("07"))) << when.toStdString();
    ShieldEvent full(
        json::parse(QStringLiteral(R"({"kind":"decision","action":"block","severity":"critical","country":"FR",)"
                                   R"("ip":"203.0.113.9","actor":"a1","method":"POST","path":"/login",)"
                                   R"("time":"%1","enforced":false,"engagement":"red-1"})")
                        .arg(at.toUTC().toString(Qt::ISODate))
                        .toUtf8())
            ->as_object());
    const LiveList::Row row = LiveList::rowFor(full);
    EXPECT_EQ(row.title, "Bloquée");
    EXPECT_EQ(row.severity, Qel::severityFr("critical"));
    EXPECT_EQ(row.severityColor, QColor::fromRgba(Qel::level("critical")));
    EXPECT_TRUE(row.critical);
    EXPECT_EQ(row.detail,
        QStringLiteral("🇫🇷 203.0.113.9  ·  POST /login  ·  %1  ·  observation  ·  mission red-1").arg(when));

    ShieldEvent bare(json::parse(QByteArray(R"({"kind":"signal","title":"Scan","severity":"low","actor":"k9",)"
                                            R"("enforced":true})"))
                         ->as_object());
    const LiveList::Row plain = LiveList::rowFor(bare);
    EXPECT_EQ(plain.detail, "k9");
    EXPECT_FALSE(plain.critical);

    LiveList list;
    EXPECT_FALSE(list.prepend(ShieldEvent(json::parse(QByteArray(R"({"kind":3})"))->as_object())));
    EXPECT_EQ(list.count(), 0);
    EXPECT_TRUE(list.prepend(bare));
    const QModelIndex first = list.index(0);
    EXPECT_EQ(list.data(first, LiveList::DetailRole).toString(), "k9");
    EXPECT_EQ(list.roleNames().value(LiveList::SeverityColorRole), "severityColor");
}

TEST(LiveListRows, TheMenuCopiesTheAddressOrThePathTheEventNames)
{
    FakeClipboard clipboard;
    Clipboard::setInstance(&clipboard);
    LiveList list;
    const auto add
        = [&](const char *json) { ASSERT_TRUE(list.prepend(ShieldEvent(json::parse(QByteArray(json))->as_object()))); };
    add(R"({"kind":"signal","title":"Scan","severity":"low","actor":"k9"})");
    add(R"({"kind":"signal","title":"Scan","severity":"low","method":"GET","path":"/.env"})");
    add(R"({"kind":"decision","severity":"high","ip":"2001:db8::7","method":"POST","path":"/login?u=a b"})");
    const auto actions = [&](int row) {
        QStringList out;
        for (const QVariant &e : list.menu(row))
            out.append(e.toMap().value(QStringLiteral("action")).toString() + QLatin1Char('=')
                + e.toMap().value(QStringLiteral("text")).toString());
        return out;
    };
    EXPECT_EQ(actions(0),
        (QStringList { QStringLiteral("address=Copier l’adresse"), QStringLiteral("path=Copier le chemin") }));
    EXPECT_EQ(actions(1), QStringList { QStringLiteral("path=Copier le chemin") });
    EXPECT_TRUE(actions(2).isEmpty()) << "an actor alone is no address";
    EXPECT_TRUE(list.menu(3).isEmpty());
    EXPECT_TRUE(list.menu(-1).isEmpty());

    list.trigger(0, QStringLiteral("address"));
    EXPECT_EQ(clipboard.text(), "2001:db8::7");
    list.trigger(0, QStringLiteral("path"));
    EXPECT_EQ(clipboard.text(), "/login?u=a b") << "the path alone, without the method";
    list.trigger(1, QStringLiteral("address"));
    list.trigger(7, QStringLiteral("path"));
    list.trigger(1, QStringLiteral("other"));
    EXPECT_EQ(clipboard.text(), "/login?u=a b") << "nothing to copy leaves the clipboard as it was";
    Clipboard::setInstance(nullptr);
}

TEST_F(ShieldScreenTest, ClosingCancelsTheStreamAndClosesTheClient)
{
    open();
    ASSERT_EQ(shield->streams.size(), 1u);
    const auto stream = shield->streams.back();
    screen->setWidth(900);
    clock.runPending();
    screen.reset();
    clock.runPending();
    EXPECT_TRUE(stream->closed());
    EXPECT_GE(shield->clientsClosed, 1);
    const auto sent = shield->requests.size();
    advance(60s);
    AppEvents::instance().requestRefresh();
    clock.runPending();
    EXPECT_EQ(shield->requests.size(), sent);
}

TEST_F(ShieldScreenTest, TheRevokedPanelForgetsThePairingAndClosesThePage)
{
    const Shield s = record();
    memory.entries(storage::currentLocation())[QString(storage::shieldsKey)]
        = QString::fromUtf8(json::serialize(json::bj::array { s.toJson() }));
    shield->streamStatus = 401;
    ShieldScreen &page = open(0, s);
    ASSERT_TRUE(page.revoked());
    EXPECT_EQ(page.revokedText(),
        "Cet ordinateur a été retiré du bouclier depuis le tableau de bord. Il n’a plus accès et ne reçoit plus "
        "d’alertes.");
    QSignalSpy closing(&page, &ShieldScreen::closeRequested);
    page.removeFromApp();
    clock.runPending();
    EXPECT_EQ(closing.count(), 1);
    EXPECT_EQ(host.closeRequests(), 1) << "the page closes through the window's host";
    EXPECT_EQ(memory.entries(storage::currentLocation()).value(QString(storage::shieldsKey)), "[]");
}

TEST_F(ShieldScreenTest, ARemovalTheStoreRefusedIsSaidAndThePageStays)
{
    shield->streamStatus = 401;
    ShieldScreen &page = open();
    ASSERT_TRUE(page.revoked());
    memory.setFailing(storage::currentLocation(), true);
    QSignalSpy closing(&page, &ShieldScreen::closeRequested);
    page.removeFromApp();
    clock.runPending();
    EXPECT_EQ(closing.count(), 0);
    EXPECT_EQ(host.closeRequests(), 0);
    EXPECT_EQ(host.snacks(),
        QStringList { QStringLiteral(
            "Ce bouclier n’a pas pu être retiré de l’application. Le trousseau de clés du système a échoué.") });
}

TEST_F(ShieldScreenTest, A401IsReportedOnceForTheHomeCard)
{
    QSignalSpy revoked(&AppEvents::instance(), &AppEvents::pairingRevoked);
    shield->streamStatus = 401;
    ShieldScreen &page = open();
    ASSERT_TRUE(page.revoked());
    page.fail(std::make_exception_ptr(ApiException(401, QStringLiteral("again"))));
    ASSERT_EQ(revoked.count(), 1);
    EXPECT_EQ(revoked.first().at(0).toString(), record().id);
}

TEST_F(ShieldScreenTest, TheDemoTitleNeverChangesAndStaysFrench)
{
    AppLang::instance().setValue(QStringLiteral("en"));
    ShieldScreen &s = open(0, demoShield());
    EXPECT_TRUE(s.connected());
    EXPECT_EQ(s.statusText(), "démonstration · données fictives");
    shield->streams.back()->end();
    clock.runPending();
    EXPECT_FALSE(s.connected());
    EXPECT_EQ(s.statusText(), "démonstration · données fictives");
    shield->streamStatus = 503;
    EXPECT_EQ(ShieldScreen(record(), pairings, 0, host).statusText(), "connexion…");
    AppLang::instance().setValue(QStringLiteral("fr"));
}

TEST_F(ShieldScreenTest, TheDemoShieldShowsAnEventEverySevenSeconds)
{
    servers = App::httpClients();
    ShieldScreen &s = open(3, demoShield());
    EXPECT_TRUE(s.connected());
    const int stored = s.events()->count();
    EXPECT_GT(stored, 0);
    advance(6999ms);
    EXPECT_EQ(s.events()->count(), stored);
    for (int i = 1; i <= 3; ++i) {
        advance(i == 1 ? 1ms : 7s);
        EXPECT_EQ(s.events()->count(), stored + i);
    }
    EXPECT_EQ(s.events()->at(0).event.time()->toUTC(), clock.now());
}

/// Every item named `name` under `root`, in visual-tree order (Repeater and Loader items have no QObject parent).
QList<QQuickItem *> itemsNamed(QQuickItem *root, const QString &name)
{
    return QmlHarness::itemsNamed(root, name);
}

QQuickItem *itemNamed(QQuickItem *root, const QString &name)
{
    const auto found = itemsNamed(root, name);
    return found.isEmpty() ? nullptr : found.first();
}

/// The view over a live controller: which layout is built, what the rows and the sidebar show.
class ShieldScreenViewTest : public ShieldScreenTest
{
protected:
    QQuickItem *showPage(QmlHarness &harness, ShieldScreen &s)
    {
        QString error;
        auto *item
            = qobject_cast<QQuickItem *>(harness.show(viewUrl(QStringLiteral("ShieldScreen.qml")), {}, &error, &s));
        EXPECT_NE(item, nullptr) << error.toStdString();
        clock.runPending();
        harness.settle();
        return item;
    }
    /// Makes the window the active one, so that keys reach it.
    static bool activate(QmlHarness &harness)
    {
        harness.window().requestActivate();
        return QTest::qWaitForWindowActive(&harness.window());
    }
    static QString focusedName(QmlHarness &harness)
    {
        QQuickItem *item = harness.window().activeFocusItem();
        return item ? item->objectName() : QString();
    }
    /// Fails on any warning the views printed since the last call.
    void expectNoWarnings()
    {
        const QStringList seen = warnings.take();
        EXPECT_TRUE(seen.isEmpty()) << seen.join(QLatin1Char('\n')).toStdString();
    }
    void feedSample()
    {
        shield->answers["/api/overview"]
            = { 200, R"({"actors":42,"mode":"enforce","uptime":"6j 4h","version":"2.4.1"})" };
        shield->answers["/api/incidents"] = { 200, R"({"enabled":true,"open":2,"late":1,"incidents":[]})" };
        shield->answers["/api/approvals"] = { 200, R"({"enabled":true,"items":[{"status":"pending","id":"a"}]})" };
    }
    void sendSample()
    {
        shield->send(R"({"kind":"decision","action":"block","severity":"critical","country":"FR","ip":"203.0.113.9",)"
                     R"("method":"POST","path":"/login","time":"2026-03-14T08:59:00Z","enforced":true})");
        shield->send(R"({"kind":"ban","action":"block","title":"Auto ban for 1h30m0s","severity":"high",)"
                     R"("country":"DE","actor":"fp:9a7c","time":"2026-03-14T08:58:00Z","enforced":false,)"
                     R"("engagement":"pentest-q1"})");
        shield->send(
            R"({"kind":"signal","title":"Scanner","rule":"paths.probe","severity":"medium",)"
            R"("ip":"198.51.100.4","method":"GET","path":"/.env","time":"2026-03-14T08:57:30Z","enforced":true})");
        clock.runPending();
    }
    WarningRecorder warnings;
};

TEST_F(ShieldScreenViewTest, EachLayoutBuildsWithoutWarnings)
{
    feedSample();
    ShieldScreen &s = open(3);
    sendSample();
    {
        QmlHarness harness(QSize(700, 600));
        QQuickItem *page = showPage(harness, s);
        ASSERT_NE(page, nullptr);
        EXPECT_FALSE(s.wide());
        EXPECT_TRUE(s.rail());
        auto *rows = itemNamed(page, QStringLiteral("liveRows"));
        ASSERT_NE(rows, nullptr);
        EXPECT_EQ(rows->property("count").toInt(), 3);
        EXPECT_EQ(itemNamed(page, QStringLiteral("sidebar")), nullptr);

        harness.window().resize(1000, 600);
        page->setWidth(1000);
        harness.settle();
        clock.runPending();
        harness.settle();
        EXPECT_TRUE(s.wide());
        ASSERT_NE(itemNamed(page, QStringLiteral("sidebar")), nullptr);
        EXPECT_EQ(itemNamed(page, QStringLiteral("titleBar")), nullptr);
        QStringList badges;
        for (auto *badge : itemsNamed(page, QStringLiteral("badge")))
            badges.append(badge->property("text").toString());
        badges.removeAll(QString());
        EXPECT_EQ(badges, QStringList({ "3", "42", "2 ouverts", "1 à valider" }));

        s.fail(std::make_exception_ptr(ApiException(401, QStringLiteral("Erreur 401"))));
        harness.settle();
        auto *text = itemNamed(page, QStringLiteral("revokedText"));
        ASSERT_NE(text, nullptr);
        EXPECT_TRUE(text->isVisible());
        EXPECT_EQ(itemNamed(page, QStringLiteral("tabPanels")), nullptr);
    }
    const QStringList seen = warnings.take();
    EXPECT_TRUE(seen.isEmpty()) << seen.join(QLatin1Char('\n')).toStdString();
}

// The page comes in with its bar or sidebar alone: no panel is made before the first frame, so that
// opening it never holds the window for all of them; the frames after make them all, the one
// shown in view.
TEST_F(ShieldScreenViewTest, ThePanelsAreMadeInTheFramesAfterThePageFirstShows)
{
    const struct
    {
        QSize size;
        int tab;
        QStringList panels;
        const char *shown;
    } layouts[] = {
        { QSize(1000, 600), 2, { "sideOverviewPanel", "livePanel", "attackersPanel", "alertSettingsPanel" },
            "attackersPanel" },
        { QSize(420, 760), 4, { "summaryPanel", "mapPanel", "attackersPanel", "livePanel", "alertSettingsPanel" },
            "alertSettingsPanel" },
    };
    feedSample();
    for (const auto &l : layouts) {
        SCOPED_TRACE(l.shown);
        ShieldScreen &s = open(l.tab);
        s.setWidth(l.size.width());
        QmlHarness harness(l.size);
        QStringList atFirstFrame;
        bool framed = false;
        QQuickItem *page = nullptr;
        QObject::connect(
            &harness.window(), &QQuickWindow::afterRendering, &harness.window(),
            [&] {
                if (framed || !page)
                    return;
                framed = true;
                for (const QString &name : l.panels) {
                    if (itemNamed(page, name))
                        atFirstFrame.append(name);
                }
            },
            Qt::DirectConnection);
        QQmlComponent component(&harness.engine(), viewUrl(QStringLiteral("ShieldScreen.qml")));
        page = qobject_cast<QQuickItem *>(component.createWithInitialProperties(
            { { QStringLiteral("controller"), QVariant::fromValue(static_cast<QObject *>(&s)) } }));
        ASSERT_NE(page, nullptr) << component.errorString().toStdString();
        page->setParentItem(harness.window().contentItem());
        page->setSize(l.size);
        ASSERT_TRUE(spinUntil([&] { return framed; }));
        EXPECT_EQ(atFirstFrame.join(QStringLiteral(", ")).toStdString(), "");
        harness.settle();
        for (const QString &name : l.panels)
            EXPECT_NE(itemNamed(page, name), nullptr) << name.toStdString();
        QQuickItem *shown = itemNamed(page, QString::fromLatin1(l.shown));
        ASSERT_NE(shown, nullptr);
        EXPECT_TRUE(shown->isVisible());
        delete page;
        harness.settle();
    }
    const QStringList seen = warnings.take();
    EXPECT_TRUE(seen.isEmpty()) << seen.join(QLatin1Char('\n')).toStdString();
}

// At 2x on a 1080p screen the window is 960 x 524: the sidebar keeps "Mes boucliers" within reach,
// brought into view when it takes the focus.
TEST_F(ShieldScreenViewTest, OnAShortWindowTheSidebarsLastButtonStaysWithinReach)
{
    feedSample();
    ShieldScreen &s = open(3);
    sendSample();
    QmlHarness harness(QSize(960, 524));
    QQuickItem *page = showPage(harness, s);
    ASSERT_NE(page, nullptr);
    clock.runPending();
    harness.settle();
    ASSERT_TRUE(s.wide());
    QQuickItem *sidebar = itemNamed(page, QStringLiteral("sidebar"));
    QQuickItem *back = itemNamed(page, QStringLiteral("backToShields"));
    ASSERT_NE(sidebar, nullptr);
    ASSERT_NE(back, nullptr);
    const auto shown = [&] {
        const QRectF at = back->mapRectToItem(sidebar, QRectF(0, 0, back->width(), back->height()));
        return at.top() >= 0 && at.bottom() <= sidebar->height();
    };
    ASSERT_TRUE(activate(harness));
    back->forceActiveFocus(Qt::TabFocusReason);
    harness.settle();
    EXPECT_TRUE(shown()) << "the button is cut off below the sidebar's " << sidebar->height() << " pixels";
    const QStringList seen = warnings.take();
    EXPECT_TRUE(seen.isEmpty()) << seen.join(QLatin1Char('\n')).toStdString();
}

// A shield of another version, or a broken one, may send any member in any kind: every panel of both
// layouts loads such answers, and their reloads, without an abort, a warning or a TypeError.
TEST_F(ShieldScreenViewTest, EveryPanelTakesAnswersOfTheWrongKindWithoutAWarning)
{
    const std::map<QString, QByteArray> good {
        { "/api/overview",
            R"({"requests":1200,"blocked":35,"challenged":3,"throttled":4,"rate_limited":1,"bans_active":2,)"
            R"("money":1,"actors":42,"mode":"enforce","uptime":"6j 4h","version":"2.4.1",)"
            R"("network":{"latest":"2.5.0","update_available":true}})" },
        { "/api/geo",
            R"({"enabled":true,"release":"2026-03","countries":[{"country":"FR","signals":4,"bans":2,"actors":3},)"
            R"({"country":"DE","signals":1,"bans":0,"actors":1}]})" },
        { "/api/approvals",
            R"({"enabled":true,"items":[{"id":"a1","status":"pending","amount":1234.5,"method":"POST",)"
            R"("path":"/refund","ip":"10.0.0.1","user":"marie","created":"2026-03-14T08:00:00Z",)"
            R"("expires":"2026-03-14T09:00:00Z","detail":"Remboursement"},{"id":"a2","status":"done",)"
            R"("decided_by":"dashboard","result_status":201,"amount":10,"method":"POST","path":"/p"}]})" },
        { "/api/issuer",
            R"({"enabled":true,"enforcing":false,"checks":10,"failed":2,"users":7,)"
            R"("last_push":"2026-03-14T08:00:00Z","reason":"trop d’inconnus","reason_key":"ratio"})" },
        { "/api/internal",
            R"([{"id":"n1","name":"Bureau","cidrs":["10.0.0.0/8"],"learning":false,"on_deviation":"block",)"
            R"("requests":99,"ua_families":[{"value":"Chrome","count":5}],"path_prefixes":[{"value":"/api","count":3}]}])" },
        { "/api/incidents",
            R"({"enabled":true,"open":2,"late":1,"incidents":[{"id":"INC-1","title":"Injection",)"
            R"("severity":"significant","status":"open","detected_at":"2026-03-13T22:14:00Z",)"
            R"("notices":[{"stage":"notice","due":"2026-03-14T08:14:00Z","late":true}]}]})" },
        { "/api/actors",
            R"([{"actor":"ip:203.0.113.5","country":"FR","requests":31,"last_seen":"2026-03-14T08:59:00Z",)"
            R"("banned_for":"1h","level":"high","score":0.9}])" },
        { "/api/bans",
            R"([{"actor":"ip:203.0.113.5","country":"FR","manual":true,"reason":"sqli","until":"2026-03-14T10:00:00Z"}])" },
        { "/api/events",
            R"([{"kind":"decision","action":"block","severity":"critical","country":"FR","ip":"203.0.113.9",)"
            R"("method":"POST","path":"/login","time":"2026-03-14T08:59:00Z","enforced":true}])" },
        { "/api/me",
            R"({"device":{"name":"Cet ordinateur","prefs":{"throttle":true,"block":true,"quiet_from":"22:00",)"
            R"("quiet_to":"07:00","utc_offset_minutes":60}},"notifications":true})" },
    };
    const QByteArray live = R"({"kind":"ban","action":"block","title":"Auto ban for 1h30m0s","severity":"high",)"
                            R"("country":"DE","actor":"fp:9a7c","time":"2026-03-14T08:58:00Z","enforced":false})";
    // Every answer of the wrong kind; then all but the figures, so that the cards behind them load too.
    const auto row = [&](Mistype kind, bool figures) {
        for (const auto &[path, body] : good) {
            const bool figure = path == u"/api/overview" || path == u"/api/geo";
            shield->answers[path] = { 200, figures && figure ? body : mistyped(body, kind) };
        }
    };
    for (const auto &[kind, figures] : [] {
             std::vector<std::pair<Mistype, bool>> rows;
             for (const Mistype kind : AllMistypes)
                 rows.insert(rows.end(), { { kind, false }, { kind, true } });
             return rows;
         }()) {
        SCOPED_TRACE(std::string(mistypeName(kind)) + (figures ? ", figures read" : ""));
        row(kind, figures);
        ShieldScreen &s = open(0);
        shield->send(mistyped(live, kind));
        clock.runPending();
        {
            QmlHarness harness(QSize(700, 600));
            QQuickItem *page = showPage(harness, s);
            ASSERT_NE(page, nullptr);
            const auto step = [&](Duration d) {
                advance(d);
                harness.settle();
            };
            for (int tab = 0; tab < ShieldScreen::TabCount; ++tab) {
                s.select(tab);
                step(6s);
            }
            harness.window().resize(1100, 700);
            page->setWidth(1100);
            step(0s);
            ASSERT_TRUE(s.wide());
            for (int section = 0; section < ShieldScreen::SectionCount; ++section) {
                s.selectSide(section);
                step(ShieldScreen::SideEvery);
            }
        }
        const QStringList seen = warnings.take();
        EXPECT_TRUE(seen.isEmpty()) << seen.join(QLatin1Char('\n')).toStdString();
    }
    for (const auto &[path, body] : good)
        EXPECT_GT(shield->count(path), 0) << path.toStdString() << " was never asked for";
}

TEST_F(ShieldScreenViewTest, TheKeyboardReachesAndDrivesTheNavigation)
{
    feedSample();
    ShieldScreen &s = open(0);
    sendSample();
    QmlHarness harness(QSize(420, 700));
    QQuickItem *page = showPage(harness, s);
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(activate(harness));
    const auto key = [&](Qt::Key k, Qt::KeyboardModifiers m = Qt::NoModifier) {
        QTest::keyClick(&harness.window(), k, m);
        clock.runPending();
        harness.settle();
    };
    const auto focused = [&]() -> QString {
        QQuickItem *item = harness.window().activeFocusItem();
        return item ? item->objectName() : QString();
    };
    // Tab walks until `name` has the focus, each stop showing its ring and telling its name.
    const auto tabTo = [&](const QString &name) {
        for (int i = 0; i < 20 && focused() != name; ++i) {
            key(Qt::Key_Tab);
            QQuickItem *item = harness.window().activeFocusItem();
            if (!item || item == harness.window().contentItem())
                continue;
            auto *ring = item->findChild<QQuickItem *>(QStringLiteral("focusRing"));
            EXPECT_TRUE(ring && ring->isVisible()) << item->objectName().toStdString() << " shows no ring";
            QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(item);
            EXPECT_TRUE(accessible && !accessible->text(QAccessible::Name).isEmpty())
                << item->objectName().toStdString() << " has no accessible name";
        }
        return focused() == name;
    };

    ASSERT_TRUE(tabTo(QStringLiteral("tab0")));
    key(Qt::Key_Right);
    EXPECT_EQ(s.tab(), 1);
    EXPECT_EQ(focused(), "tab1");
    key(Qt::Key_4, Qt::ControlModifier);
    EXPECT_EQ(s.tab(), 3);
    key(Qt::Key_Left);
    EXPECT_EQ(s.tab(), 2) << "the arrows move on from the tab shown";
    EXPECT_EQ(focused(), "tab2");
    ASSERT_TRUE(tabTo(QStringLiteral("tab4")));
    key(Qt::Key_Space);
    EXPECT_EQ(s.tab(), 4);
    ASSERT_TRUE(tabTo(QStringLiteral("tab0")));
    key(Qt::Key_Return);
    EXPECT_EQ(s.tab(), 0);

    harness.window().resize(1000, 700);
    page->setWidth(1000);
    clock.runPending();
    harness.settle();
    ASSERT_TRUE(s.wide());
    ASSERT_TRUE(tabTo(QStringLiteral("section0")));
    key(Qt::Key_Down);
    EXPECT_EQ(s.shownSection(), 1);
    EXPECT_EQ(focused(), "section1");
    key(Qt::Key_6, Qt::ControlModifier);
    EXPECT_EQ(s.shownSection(), 5);
    key(Qt::Key_Up);
    EXPECT_EQ(s.shownSection(), 4);
    ASSERT_TRUE(tabTo(QStringLiteral("backToShields")));
    QSignalSpy closing(&s, &ShieldScreen::closeRequested);
    key(Qt::Key_Space);
    EXPECT_EQ(closing.count(), 1);
    static_cast<void>(warnings.take());
}

TEST_F(ShieldScreenViewTest, ALiveRowIsSelectableAndItsMenuCopiesByKeyboard)
{
    FakeClipboard clipboard;
    Clipboard::setInstance(&clipboard);
    ShieldScreen &s = open(3);
    sendSample();
    QmlHarness harness(QSize(700, 600));
    QQuickItem *page = showPage(harness, s);
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(activate(harness));
    for (QQuickItem *detail : itemsNamed(page, QStringLiteral("liveDetail"))) {
        EXPECT_TRUE(detail->property("selectByMouse").toBool());
        EXPECT_TRUE(detail->property("readOnly").toBool());
    }
    auto *rows = itemNamed(page, QStringLiteral("liveRows"));
    ASSERT_NE(rows, nullptr);
    rows->forceActiveFocus(Qt::TabFocusReason);
    harness.settle();
    // The newest row (the scanner, with an address and a path) is current.
    QTest::keyClick(&harness.window(), Qt::Key_Menu);
    harness.settle();
    // Menus open on the window's overlay, beside its content.
    QQuickItem *top = harness.window().contentItem();
    while (top->parentItem())
        top = top->parentItem();
    auto *entry = itemNamed(top, QStringLiteral("menuEntry_address"));
    ASSERT_NE(entry, nullptr) << "the menu opened with its address entry";
    QTest::keyClick(&harness.window(), Qt::Key_Down);
    QTest::keyClick(&harness.window(), Qt::Key_Return);
    harness.settle();
    EXPECT_EQ(clipboard.text(), "198.51.100.4");
    Clipboard::setInstance(nullptr);
    static_cast<void>(warnings.take());
}

// A list at its top shows each new event at once; one the user scrolled keeps the row it showed
// and says how many came in above, with a way back to the top.
TEST_F(ShieldScreenViewTest, TheLiveListFollowsAtItsTopAndCountsWhatCameInOtherwise)
{
    // A page opened before any event: the list fills as the events come, one frame after another.
    ShieldScreen &s = open(3);
    QmlHarness harness(QSize(700, 500));
    QQuickItem *page = showPage(harness, s);
    ASSERT_NE(page, nullptr);
    auto *rows = itemNamed(page, QStringLiteral("liveRows"));
    auto *more = itemNamed(page, QStringLiteral("liveNewEvents"));
    ASSERT_TRUE(rows && more);
    for (int i = 0; i < 40; ++i) {
        shield->send(event(i));
        clock.runPending();
        static_cast<void>(harness.grab());
    }
    // The event of the row at the top of the viewport, once laid out as a frame of the window would.
    const auto topTitle = [&] {
        harness.settle();
        QMetaObject::invokeMethod(rows, "forceLayout");
        const qreal y = rows->property("contentY").toReal() + 1;
        int index = -1;
        QMetaObject::invokeMethod(rows, "indexAt", Q_RETURN_ARG(int, index), Q_ARG(qreal, 10), Q_ARG(qreal, y));
        return index < 0 ? QString()
                         : s.liveFilter()->data(s.liveFilter()->index(index, 0), LiveList::TitleRole).toString();
    };
    const auto sendNew = [&](int n) {
        shield->send(event(n));
        clock.runPending();
        static_cast<void>(harness.grab());
    };
    ASSERT_EQ(topTitle(), "e39");
    for (const int n : { 100, 101 }) {
        sendNew(n);
        EXPECT_EQ(topTitle(), QStringLiteral("e%1").arg(n)) << "a list at its top shows the new event";
        EXPECT_FALSE(more->isVisible());
    }

    rows->setProperty("contentY", rows->property("originY").toReal() + 400);
    const QString shown = topTitle();
    ASSERT_NE(shown, "e101");
    for (const auto &[n, text] :
        { std::pair { 102, "1 nouvel événement" }, std::pair { 103, "2 nouveaux événements" } }) {
        sendNew(n);
        EXPECT_EQ(topTitle(), shown) << "a scrolled list keeps its place";
        EXPECT_TRUE(more->isVisible());
        EXPECT_EQ(more->property("text").toString(), QString::fromUtf8(text));
    }
    QMetaObject::invokeMethod(more, "clicked");
    EXPECT_EQ(topTitle(), "e103");
    EXPECT_FALSE(more->isVisible());
    expectNoWarnings();
}

TEST_F(ShieldScreenViewTest, TheSearchAndTheChipsNarrowTheRowsShownByKeyboard)
{
    ShieldScreen &s = open(3);
    sendSample();
    QmlHarness harness(QSize(700, 600));
    QQuickItem *page = showPage(harness, s);
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(activate(harness));
    const auto key = [&](Qt::Key k, Qt::KeyboardModifiers m = Qt::NoModifier) {
        QTest::keyClick(&harness.window(), k, m);
        harness.settle();
    };
    const auto focused = [&]() -> QString {
        QQuickItem *item = harness.window().activeFocusItem();
        return item ? item->objectName() : QString();
    };
    auto *rows = itemNamed(page, QStringLiteral("liveRows"));
    auto *hidden = itemNamed(page, QStringLiteral("liveHidden"));
    auto *empty = itemNamed(page, QStringLiteral("liveEmpty"));
    ASSERT_TRUE(rows && hidden && empty);
    EXPECT_FALSE(hidden->isVisible());

    key(Qt::Key_F, Qt::ControlModifier);
    ASSERT_EQ(focused(), "liveSearch");
    for (const char c : std::string_view("198.51"))
        QTest::keyClick(&harness.window(), c);
    harness.settle();
    EXPECT_EQ(s.liveFilter()->query(), "198.51");
    EXPECT_EQ(rows->property("count").toInt(), 1);
    EXPECT_TRUE(hidden->isVisible());
    EXPECT_EQ(hidden->property("text").toString(), "2 événements masqués");

    // An event the search keeps out only raises the count: the row shown keeps its delegate.
    const QList<QQuickItem *> before = itemsNamed(page, QStringLiteral("liveRow"));
    shield->send(R"({"kind":"decision","action":"block","severity":"critical","ip":"203.0.113.50","path":"/a"})");
    clock.runPending();
    harness.settle();
    EXPECT_EQ(hidden->property("text").toString(), "3 événements masqués");
    EXPECT_EQ(itemsNamed(page, QStringLiteral("liveRow")), before);

    // The critical chip, by keyboard, leaves nothing that also holds the search.
    auto *chip = itemNamed(page, QStringLiteral("levelChip_critical"));
    ASSERT_NE(chip, nullptr);
    chip->forceActiveFocus(Qt::TabFocusReason);
    key(Qt::Key_Space);
    EXPECT_TRUE(chip->property("checked").toBool());
    EXPECT_EQ(rows->property("count").toInt(), 0);
    EXPECT_TRUE(empty->isVisible());
    EXPECT_EQ(empty->property("text").toString(), "Aucun événement ne correspond au filtre.");

    // Escape empties the search and leaves the chip: the two critical events.
    key(Qt::Key_F, Qt::ControlModifier);
    ASSERT_EQ(focused(), "liveSearch");
    key(Qt::Key_Escape);
    EXPECT_EQ(s.liveFilter()->query(), QString());
    EXPECT_EQ(itemNamed(page, QStringLiteral("liveSearch"))->property("text").toString(), QString());
    EXPECT_EQ(rows->property("count").toInt(), 2);

    // "Tout afficher" empties a search typed anew, in the field too, and unchecks the chip.
    for (const char c : std::string_view("203.0"))
        QTest::keyClick(&harness.window(), c);
    harness.settle();
    ASSERT_EQ(rows->property("count").toInt(), 2);
    auto *showAll = itemNamed(page, QStringLiteral("liveShowAll"));
    ASSERT_NE(showAll, nullptr);
    showAll->forceActiveFocus(Qt::TabFocusReason);
    key(Qt::Key_Return);
    EXPECT_EQ(rows->property("count").toInt(), 4);
    EXPECT_EQ(itemNamed(page, QStringLiteral("liveSearch"))->property("text").toString(), QString());
    EXPECT_FALSE(chip->property("checked").toBool());
    EXPECT_FALSE(hidden->isVisible());
    const QStringList seen = warnings.take();
    EXPECT_TRUE(seen.isEmpty()) << seen.join(QLatin1Char('\n')).toStdString();
}

// The sidebar's count of approvals to make and the approvals card read the same answer: when the
// card's panel reloads, the sidebar says what the card says at once, not at its own next reload.
TEST_F(ShieldScreenViewTest, TheSidebarAndTheApprovalsCardCountFromOneAnswer)
{
    const QByteArray two = R"({"enabled":true,"items":[{"status":"pending","id":"a"},{"status":"pending","id":"b"}]})";
    const QByteArray one = R"({"enabled":true,"items":[{"status":"pending","id":"b"}]})";
    feedSample();
    shield->answers["/api/approvals"] = { 200, two };
    ShieldScreen &s = open(0);
    s.selectSide(4);
    QmlHarness harness(QSize(1200, 800));
    QQuickItem *page = showPage(harness, s);
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(s.wide());
    const auto sidebarBadge = [&] {
        auto *section = itemNamed(page, QStringLiteral("section4"));
        return section ? section->property("badge").toString() : QString();
    };
    EXPECT_EQ(sidebarBadge(), "2 à valider");
    // Half-way to the sidebar's own reload, the card's panel reloads with one approval left.
    shield->answers["/api/approvals"] = { 200, one };
    advance(PollPanel::Every);
    harness.settle();
    ASSERT_LT(PollPanel::Every, ShieldScreen::SideEvery);
    EXPECT_EQ(sidebarBadge(), "1 à valider");
    expectNoWarnings();
}

// Each group of chips is one Tab stop; Left and Right move within it and stop at its ends.
TEST_F(ShieldScreenViewTest, TheArrowsMoveBetweenTheChipsOfOneGroup)
{
    ShieldScreen &s = open(3);
    sendSample();
    QmlHarness harness(QSize(700, 600));
    QQuickItem *page = showPage(harness, s);
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(activate(harness));
    const auto press = [&](Qt::Key k) {
        QTest::keyClick(&harness.window(), k);
        harness.settle();
        return focusedName(harness);
    };
    itemNamed(page, QStringLiteral("liveSearch"))->forceActiveFocus(Qt::TabFocusReason);
    harness.settle();
    EXPECT_EQ(press(Qt::Key_Tab), "levelChip_critical");
    EXPECT_EQ(press(Qt::Key_Right), "levelChip_high");
    EXPECT_EQ(press(Qt::Key_Right), "levelChip_medium");
    EXPECT_EQ(press(Qt::Key_Left), "levelChip_high");
    EXPECT_EQ(press(Qt::Key_Tab), "decisionChip_block") << "Tab leaves the group";
    EXPECT_EQ(press(Qt::Key_Left), "decisionChip_block") << "the arrows stay in their group";
    for (int i = 0; i < 6; ++i)
        press(Qt::Key_Right);
    EXPECT_EQ(focusedName(harness), "decisionChip_ban");
    EXPECT_EQ(press(Qt::Key_Backtab), "levelChip_high") << "back to the chip last used in the first group";
    EXPECT_FALSE(itemNamed(page, QStringLiteral("levelChip_high"))->property("checked").toBool())
        << "moving checks nothing";
    expectNoWarnings();
}

// Renders the screen narrow and wide, light and dark, for a person to look at:
// test_ui_shield_screen --gtest_also_run_disabled_tests --gtest_filter='*DISABLED_Render'
TEST_F(ShieldScreenViewTest, DISABLED_Render)
{
    const QString dir = qEnvironmentVariable("OSTRELIN_SCREENSHOT_DIR", QStringLiteral("screenshots"));
    ASSERT_TRUE(QDir().mkpath(dir));
    feedSample();
    for (const bool dark : { false, true }) {
        Theme::instance().setDark(dark);
        for (const auto &[name, size] : { std::pair { "shield-narrow", QSize(420, 760) },
                 std::pair { "shield-rail", QSize(760, 600) }, std::pair { "shield-wide", QSize(1200, 760) } }) {
            ShieldScreen &s = open(3);
            sendSample();
            QmlHarness harness(size);
            ASSERT_NE(showPage(harness, s), nullptr);
            harness.settle(20);
            const QString path
                = QStringLiteral("%1/%2-%3.png")
                      .arg(dir, QLatin1String(name), dark ? QStringLiteral("dark") : QStringLiteral("light"));
            ASSERT_TRUE(harness.grab().save(path)) << path.toStdString();
            std::cout << path.toStdString() << "\n";
        }
        // The demo shield (its long status text in the sidebar), and a long label with long details.
        for (const auto &[name, size] : { std::pair { "shield-demo-wide", QSize(1200, 760) },
                 std::pair { "shield-demo-narrow", QSize(420, 760) } }) {
            ShieldScreen &s = open(3, demoShield());
            QmlHarness harness(size);
            ASSERT_NE(showPage(harness, s), nullptr);
            clock.advance(15s);
            clock.runPending();
            harness.settle(20);
            ASSERT_TRUE(harness.grab().save(
                QStringLiteral("%1/%2-%3.png").arg(dir, QLatin1String(name), dark ? u"dark" : u"light")));
        }
        for (const auto &[name, size] :
            { std::pair { "shield-long-wide", QSize(1000, 700) }, std::pair { "shield-long-rail", QSize(640, 700) } }) {
            Shield longName = record();
            longName.name = QStringLiteral("Boutique en ligne des Établissements Dupont-Lefèvre et associés");
            ShieldScreen &s = open(3, longName);
            sendSample();
            shield->send(
                R"({"kind":"signal","title":"Injection SQL dans un paramètre de recherche très long",)"
                R"("rule":"sqli.union","severity":"high","ip":"2001:db8:85a3::8a2e:370:7334","method":"GET",)"
                R"("path":"/api/v2/customers/8c2f5a1e-7d3b-4b1e-9f0a-2c6d8e4b1a7f/orders?include=items,)"
                R"(payments,shipping&filter=status%20eq%20open","time":"2026-03-14T08:59:30Z","enforced":true})");
            clock.runPending();
            QmlHarness harness(size);
            ASSERT_NE(showPage(harness, s), nullptr);
            harness.settle(20);
            ASSERT_TRUE(harness.grab().save(
                QStringLiteral("%1/%2-%3.png").arg(dir, QLatin1String(name), dark ? u"dark" : u"light")));
        }
        // A live list scrolled away from its top, with the events that came in above it.
        for (const auto &[name, size] : { std::pair { "shield-new-events-narrow", QSize(420, 760) },
                 std::pair { "shield-new-events-wide", QSize(1200, 760) } }) {
            ShieldScreen &s = open(3);
            for (int i = 0; i < 40; ++i)
                shield->send(event(i));
            clock.runPending();
            QmlHarness harness(size);
            QQuickItem *page = showPage(harness, s);
            ASSERT_NE(page, nullptr);
            auto *rows = itemNamed(page, QStringLiteral("liveRows"));
            ASSERT_NE(rows, nullptr);
            rows->setProperty("contentY", rows->property("originY").toReal() + 500);
            QMetaObject::invokeMethod(rows, "forceLayout");
            for (int i = 40; i < 43; ++i)
                shield->send(event(i));
            clock.runPending();
            harness.settle(20);
            ASSERT_TRUE(harness.grab().save(
                QStringLiteral("%1/%2-%3.png").arg(dir, QLatin1String(name), dark ? u"dark" : u"light")));
        }
        // The live list narrowed by a search and a chip, with its hidden count.
        for (const auto &[name, size] : { std::pair { "shield-filter-wide", QSize(1200, 760) },
                 std::pair { "shield-filter-narrow", QSize(420, 760) } }) {
            ShieldScreen &s = open(3);
            sendSample();
            s.liveFilter()->setQuery(QStringLiteral("/"));
            s.liveFilter()->toggleDecision(QStringLiteral("block"));
            QmlHarness harness(size);
            ASSERT_NE(showPage(harness, s), nullptr);
            harness.settle(20);
            ASSERT_TRUE(harness.grab().save(
                QStringLiteral("%1/%2-%3.png").arg(dir, QLatin1String(name), dark ? u"dark" : u"light")));
        }
        shield->streamStatus = 401;
        ShieldScreen &s = open(0);
        QmlHarness harness(QSize(420, 760));
        ASSERT_NE(showPage(harness, s), nullptr);
        harness.settle(20);
        ASSERT_TRUE(harness.grab().save(QStringLiteral("%1/shield-revoked-%2.png")
                                            .arg(dir, dark ? QStringLiteral("dark") : QStringLiteral("light"))));
        shield->streamStatus = 200;
    }
    Theme::instance().followSystem();
    static_cast<void>(warnings.take());
}

} // namespace
