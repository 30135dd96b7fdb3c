// Discovery of a shield's optional features, the summary and admin panels built on it, and the
// time texts every control shares; on virtual time with a shield in memory.
#include "ui/shield_features/shield_controls.h"

#include "common/app_events.h"
#include "common/lang.h"
#include "coro_helpers.h"
#include "platform/errors.h"
#include "route_shield.h"
#include "scripted_ui_host.h"
#include "ui/common/time_texts.h"
#include "ui/shield/shield_panels.h"
#include "virtual_scheduler.h"

#include <gtest/gtest.h>

#include <limits>

using namespace ostrelin;
using namespace ostrelin::testing;

namespace {

// Runs feature discovery, the summary and admin panels and the time helpers against canned answers
// on a virtual clock. ControlsTest ties the clock, a route table and an api together: a test fills
// the table, starts a load or a panel, then runs the clock to let the answers through. SummaryTest
// adds overview and geo replies and collects the failures a panel reports. Results are read from
// the loaded values or the panel, and from the requests the shield recorded. A route left out of
// the table answers 404, which discovery takes as a feature not offered.
const QByteArray Approvals1 = R"({"enabled":true,"items":[{"id":"a1","status":"pending","amount":1234.5}]})";
const QByteArray Issuer1 = R"({"enabled":true,"enforcing":true})";
const QByteArray Internal1 = R"([{"name":"Bureau","learning":true}])";
const QByteArray Register1 = R"({"enabled":true,"open":1,"incidents":[]})";

// Member order matters: api is built from shield, and clock, declared first, is destroyed last,
// after the objects that run on it.
class ControlsTest : public ::testing::Test
{
protected:
    void SetUp() override { clock.install(); }
    // The baseline with all four features present. Setting a route again replaces its answer, so
    // tests call this first and then override.
    void allFour()
    {
        shield->set("GET /api/approvals", 200, Approvals1);
        shield->set("GET /api/issuer", 200, Issuer1);
        shield->set("GET /api/internal", 200, Internal1);
        shield->set("GET /api/incidents", 200, Register1);
    }
    // Runs what is due now without moving time on, so no further poll of a panel is triggered.
    void settle() { clock.runPending(); }

    VirtualScheduler clock;
    std::shared_ptr<RouteShield> shield = std::make_shared<RouteShield>();
    std::shared_ptr<ShieldApi> api = routeApi(shield);
};

struct Answer
{
    const char *route;
    int status;
    const char *body;
};

// One row of the discovery table: overrides laid over allFour(), then what load() must yield.
struct DiscoveryCase
{
    const char *name;
    std::vector<Answer> answers;
    bool approvals, issuer;
    // The number of entries in the list, not a flag: this feature has no has_value() of its own.
    int internal;
    bool incidents, any;
    // Zero means the load must succeed. Otherwise it is the status the exception must carry, and
    // the expectations above are not looked at.
    int failsWith = 0;
};

TEST_F(ControlsTest, DiscoveryTakesEachFeatureAsItsAnswerSays)
{
    // Being present and being switched on differ. In the "switched off" row approvals, issuer and
    // incidents all have a value, yet any() is false: "true" as a string and 1 as a number do not
    // count as enabled, and the internal list is empty.
    const std::vector<DiscoveryCase> cases {
        { "all offered", {}, true, true, 1, true, true },
        { "404 and 405 are not offered",
            { { "GET /api/approvals", 404, "{}" }, { "GET /api/issuer", 404, "{}" }, { "GET /api/internal", 404, "{}" },
                { "GET /api/incidents", 405, "{}" } },
            false, false, 0, false, false },
        { "a 500 leaves that feature out only", { { "GET /api/issuer", 500, R"({"error":"boom"})" } }, true, false, 1,
            true, true },
        { "internal as an object is an empty list", { { "GET /api/internal", 200, R"({"name":"x"})" } }, true, true, 0,
            true, true },
        { "a reply that is no object", { { "GET /api/approvals", 200, "[1,2]" }, { "GET /api/issuer", 200, "\"x\"" } },
            false, false, 1, true, true },
        { "switched off features",
            { { "GET /api/approvals", 200, R"({"enabled":"true"})" },
                { "GET /api/issuer", 200, R"({"enabled":false})" }, { "GET /api/internal", 200, "[]" },
                { "GET /api/incidents", 200, R"({"enabled":1})" } },
            true, true, 0, true, false },
        { "a 401 fails the whole pass", { { "GET /api/approvals", 401, R"({"error":"revoked"})" } }, false, false, 0,
            false, false, 401 },
        { "a 401 of the register too", { { "GET /api/incidents", 401, "{}" } }, false, false, 0, false, false, 401 },
    };
    for (const DiscoveryCase &c : cases) {
        // A new shield per case drops the previous overrides and starts the request count at zero
        // again.
        shield = std::make_shared<RouteShield>();
        api = routeApi(shield);
        allFour();
        for (const Answer &a : c.answers)
            shield->set(QString::fromLatin1(a.route), a.status, a.body);
        auto load = watch(ShieldControls::load(api));
        settle();
        ASSERT_TRUE(load.done()) << c.name;
        if (c.failsWith) {
            try {
                load.get();
                // Reached only when get() returned normally, which a case with failsWith must not
                // do.
                ADD_FAILURE() << c.name << ": no failure";
            } catch (const ApiException &e) {
                EXPECT_EQ(e.status, c.failsWith) << c.name;
            }
            continue;
        }
        const ShieldControls controls = load.get();
        EXPECT_EQ(controls.approvals.has_value(), c.approvals) << c.name;
        EXPECT_EQ(controls.issuer.has_value(), c.issuer) << c.name;
        EXPECT_EQ(controls.internal.size(), c.internal) << c.name;
        EXPECT_EQ(controls.incidents.has_value(), c.incidents) << c.name;
        EXPECT_EQ(controls.any(), c.any) << c.name;
        // Four requests whatever the answers were: a 404 or a 500 is neither retried nor a reason
        // to skip the rest.
        EXPECT_EQ(shield->sent.size(), 4) << c.name;
    }
}

TEST_F(ControlsTest, TheFourRequestsGoOutAtOnceAndA401WaitsForTheOthers)
{
    allFour();
    shield->set("GET /api/approvals", 401, "{}");
    // Approvals is not held, so its 401 arrives while the other three are still open.
    shield->held = { "GET /api/issuer", "GET /api/internal", "GET /api/incidents" };
    auto load = watch(ShieldControls::load(api));
    settle();
    // Every request is out before any has answered.
    EXPECT_EQ(shield->routes(),
        QStringList({ "GET /api/approvals", "GET /api/issuer", "GET /api/internal", "GET /api/incidents" }));
    EXPECT_FALSE(load.done());
    // Released in another order than asked, and one is kept back, so the load cannot finish by
    // counting on the order of the answers.
    shield->release("GET /api/incidents");
    shield->release("GET /api/issuer");
    settle();
    EXPECT_FALSE(load.done());
    shield->release("GET /api/internal");
    settle();
    ASSERT_TRUE(load.done());
    // The 401 surfaces only now, after the last answer is in.
    EXPECT_THROW(load.get(), ApiException);
}

TEST(ControlTimes, TwoHmAndDayHm)
{
    EXPECT_EQ(two(7), "07");
    EXPECT_EQ(two(0), "00");
    // Padding is a minimum width: longer numbers are not cut.
    EXPECT_EQ(two(123), "123");
    const QDateTime t(QDate(2026, 3, 3), QTime(14, 7), Qt::LocalTime);
    EXPECT_EQ(hm(QDateTime(QDate(2026, 1, 1), QTime(9, 5), Qt::LocalTime)), "09:05");
    // 03/03 reads the same either way round; the 5 March case on the next line settles that the
    // day comes first.
    EXPECT_EQ(dayHm(t), "03/03 14:07");
    EXPECT_EQ(dayHm(QDateTime(QDate(2026, 3, 5), QTime(14, 7), Qt::LocalTime)), "05/03 14:07");
    // Shown in local time whatever zone the instant came in.
    EXPECT_EQ(hm(t.toUTC()), "14:07");
    EXPECT_EQ(hm(std::nullopt), "");
    EXPECT_EQ(dayHm(std::nullopt), "");
}

class SummaryTest : public ControlsTest
{
protected:
    void SetUp() override
    {
        ControlsTest::SetUp();
        // The money member is deliberately text where a figure belongs, and the update is
        // announced without naming a version. The feature routes stay unset, so they answer 404.
        shield->set("GET /api/overview", 200,
            R"({"mode":"enforce","uptime":"3 j","version":"2.4.1","requests":12345,"blocked":4,"challenged":2,)"
            R"("throttled":3,"rate_limited":4,"bans_active":1,"money":"x","network":{"update_available":true}})");
        // FR and US add up to zero, SN has only bans, and six countries have something to show,
        // one more than the list displays.
        shield->set("GET /api/geo", 200,
            R"({"enabled":true,"countries":[{"country":"FR","signals":0},{"country":"DE","signals":5,"actors":3},)"
            R"({"country":"US","bans":0},{"country":"SN","bans":2,"actors":1},{"country":"BR","signals":1},)"
            R"({"country":"CN","signals":1},{"country":"RU","signals":1},{"country":"IN","signals":1}]})");
    }
    // Returns after the first cycle has run. The callback captures the fixture, so the panel must
    // not outlive it.
    std::unique_ptr<SummaryPanel> open()
    {
        auto panel = std::make_unique<SummaryPanel>(
            api, [this](const std::exception_ptr &e) { failures.append(e); }, host);
        settle();
        return panel;
    }
    ScriptedUiHost host;
    QList<std::exception_ptr> failures;
};

TEST_F(SummaryTest, ACycleAsksOverviewThenGeoThenTheFeaturesAndShowsThem)
{
    auto panel = open();
    ASSERT_TRUE(panel->loaded());
    const QStringList routes = shield->routes();
    // Overview, geo and the four feature requests. The first two are checked by position because
    // they go out one after the other.
    ASSERT_EQ(routes.size(), 6);
    EXPECT_EQ(routes[0], "GET /api/overview");
    EXPECT_EQ(routes[1], "GET /api/geo");
    EXPECT_EQ(shield->sent[1].query, "range=24h");
    EXPECT_EQ(panel->headline(), "Protection active.");
    EXPECT_EQ(panel->sinceLine(), "DEPUIS 3 J · 2.4.1");
    EXPECT_TRUE(panel->updateShown());
    // No latest version: two spaces before " est disponible".
    EXPECT_EQ(panel->updateTitle(), "Ostrelin  est disponible");
    EXPECT_EQ(panel->updateSubtitle(), "Ce bouclier tourne en 2.4.1.");
    QStringList tiles;
    for (const QVariant &t : panel->tiles())
        tiles.append(t.toMap()["label"].toString() + "=" + t.toMap()["value"].toString());
    // Ralenties adds throttled and rate_limited, 3 + 4 = 7. The unreadable money figure counts as
    // 0, and thousands are grouped with a narrow no-break space.
    EXPECT_EQ(tiles,
        QStringList({ QString::fromUtf8("Requêtes=12\u202F345"), "Bloquées=4", "Défis=2", "Ralenties=7",
            "Bannissements actifs=1", "Fraude paiement=0" }));
    // The one country list: the count with its actors, and a bar of the share of the top count.
    QStringList countries;
    QList<double> bars;
    for (const QVariant &c : panel->countries()) {
        countries.append(c.toMap()["detail"].toString());
        bars.append(c.toMap()["fraction"].toDouble());
    }
    // DE shows 5 signals and SN its 2 bans. Countries at zero are dropped and the list stops at
    // five, so IN is missing. Without actors only the count is shown.
    EXPECT_EQ(countries, QStringList({ "5 · 3 actifs", "2 · 1 actif", "1", "1", "1" }));
    // Shares of the top count, 5: 5/5 = 1.0, 2/5 = 0.4 and 1/5 = 0.2.
    EXPECT_EQ(bars, (QList<double> { 1.0, 0.4, 0.2, 0.2, 0.2 }));
    EXPECT_FALSE(panel->sectionShown());
    EXPECT_TRUE(panel->section()->empty());
}

TEST_F(SummaryTest, ObservationModeAndTheFeatureCards)
{
    // Every member but the mode is missing, which must still make a complete cycle.
    shield->set("GET /api/overview", 200, R"({"mode":"monitor"})");
    shield->set("GET /api/geo", 200, R"({"countries":[]})");
    allFour();
    auto panel = open();
    EXPECT_EQ(panel->headline(), "Mode observation : rien n’est bloqué.");
    EXPECT_FALSE(panel->updateShown());
    EXPECT_TRUE(panel->countries().isEmpty());
    EXPECT_TRUE(panel->sectionShown());
    ControlsSection *s = panel->section();
    EXPECT_NE(s->incidents(), nullptr);
    EXPECT_NE(s->approvals(), nullptr);
    EXPECT_NE(s->issuer(), nullptr);
    EXPECT_NE(s->internal(), nullptr);

    // A feature switched off at the next cycle loses its card; the others stay the same objects.
    ApprovalsCard *approvals = s->approvals();
    shield->set("GET /api/issuer", 500, "{}");
    clock.advance(PollPanel::Every);
    settle();
    EXPECT_EQ(s->issuer(), nullptr);
    EXPECT_EQ(s->approvals(), approvals);
}

TEST_F(SummaryTest, PollsEveryFiveSecondsAndOnRefreshRequestsAndStopsWhenGone)
{
    auto panel = open();
    EXPECT_EQ(shield->count("GET /api/overview"), 1);
    clock.advance(PollPanel::Every);
    EXPECT_EQ(shield->count("GET /api/overview"), 2);
    // No time passes here, so the third request can come only from the refresh event and not from
    // the timer.
    AppEvents::instance().requestRefresh();
    settle();
    EXPECT_EQ(shield->count("GET /api/overview"), 3);
    panel.reset();
    // Both triggers are tried after the panel is gone, the timer over three periods and then the
    // event; the count must stay at 3.
    clock.advance(PollPanel::Every * 3);
    AppEvents::instance().requestRefresh();
    settle();
    EXPECT_EQ(shield->count("GET /api/overview"), 3);
}

TEST_F(SummaryTest, FailuresFailTheCycleAndReachTheScreen)
{
    // An array where an object is expected fails the cycle; it is not read as an empty country
    // list.
    shield->set("GET /api/geo", 200, "[]");
    auto panel = open();
    EXPECT_FALSE(panel->loaded());
    EXPECT_TRUE(panel->failed());
    EXPECT_EQ(panel->failText(), "Le bouclier ne répond pas.");
    ASSERT_EQ(failures.size(), 1);

    // A later failure keeps the last good figures.
    shield->set("GET /api/geo", 200, R"({"countries":[]})");
    clock.advance(PollPanel::Every);
    ASSERT_TRUE(panel->loaded());
    // Discovery is the last part of the cycle, so overview and geo have already succeeded when
    // this 401 fails it.
    shield->set("GET /api/approvals", 401, R"({"error":"revoked"})");
    clock.advance(PollPanel::Every);
    EXPECT_TRUE(panel->loaded());
    // With good figures on display the panel does not turn to its failed state; the error reaches
    // the screen through the callback alone.
    EXPECT_FALSE(panel->failed());
    ASSERT_EQ(failures.size(), 2);
    try {
        std::rethrow_exception(failures.last());
    } catch (const ApiException &e) {
        EXPECT_EQ(e.status, 401);
    }
}

TEST_F(SummaryTest, AMemberOfTheWrongKindFailsTheCycleWithoutACrash)
{
    // Unlike the text in place of the money figure, which counts as 0, a wrong kind for these
    // members fails the whole cycle.
    shield->set("GET /api/overview", 200, R"({"mode":5,"network":"up"})");
    auto panel = open();
    EXPECT_TRUE(panel->failed());
    EXPECT_EQ(failures.size(), 1);
}

// Counts a shield sends may sit at the 64-bit limits: a tile or a country total made of two of them holds
// there instead of wrapping into a negative figure, and the country stays in the list.
TEST_F(SummaryTest, SumsOfCountsAtTheLimitsHoldThere)
{
    // The first figure is the largest 64-bit value and the second lies far beyond it, so both the
    // conversion and the sum have to stop at the limit.
    shield->set("GET /api/overview", 200, R"({"throttled":9223372036854775807,"rate_limited":1e300})");
    // Adding 5 bans to the largest value would wrap to a negative total, and the country would
    // then look like one with nothing to show.
    shield->set("GET /api/geo", 200, R"({"countries":[{"country":"FR","signals":9223372036854775807,"bans":5}]})");
    auto panel = open();
    ASSERT_TRUE(panel->loaded());
    // Formatted by the program's own function, so the comparison does not depend on how digits are
    // grouped.
    const QString max = lang::fmt(std::numeric_limits<qint64>::max());
    // Stays empty if no tile has that label, and the comparison below then fails.
    QString slowed;
    for (const QVariant &t : panel->tiles()) {
        if (t.toMap()["label"].toString() == QStringLiteral("Ralenties"))
            slowed = t.toMap()["value"].toString();
    }
    EXPECT_EQ(slowed, max);
    ASSERT_EQ(panel->countries().size(), 1);
    EXPECT_EQ(panel->countries()[0].toMap()["detail"].toString(), max);
}

TEST_F(ControlsTest, AdminMoneyShowsTheMoneyCardsWithoutTheRegister)
{
    allFour();
    ScriptedUiHost host;
    AdminMoneyPanel panel(api, {}, host);
    settle();
    ASSERT_TRUE(panel.loaded());
    // The register answered as enabled and was asked for like the others; this panel still makes
    // no card for it.
    EXPECT_EQ(panel.section()->incidents(), nullptr);
    EXPECT_NE(panel.section()->approvals(), nullptr);
    EXPECT_NE(panel.section()->issuer(), nullptr);
    EXPECT_NE(panel.section()->internal(), nullptr);
    // Only the four feature requests: no overview.
    EXPECT_EQ(shield->sent.size(), 4);
}

} // namespace
