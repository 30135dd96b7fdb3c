// Whether a pairing answers: when an outage, a recovery and a removal are told, in which words, and how
// the gate holds them like any other alert.
#include "virtual_scheduler.h"

#include "alerts/alert_ledger.h"
#include "alerts/desktop.h"
#include "alerts/health.h"
#include "common/lang.h"
#include "platform/errors.h"

#include <gtest/gtest.h>

using namespace ostrelin;
using namespace ostrelin::testing;
using namespace std::chrono_literals;
using Change = PairingHealth::Change;
using Outcome = PairingHealth::Outcome;

namespace {

class PairingHealthTest : public ::testing::Test
{
protected:
    PairingHealthTest() { clock.install(); }

    VirtualScheduler clock;
    QList<Change> told;
    PairingHealth health { [this](Change c) { told.append(c); } };
};

} // namespace

TEST_F(PairingHealthTest, AnOutageIsToldOnceAfterFiveMinutesAndItsEndOnce)
{
    health.report(Outcome::Failed);
    clock.advance(2min);
    // Failures during the outage do not move its start.
    health.report(Outcome::Failed);
    clock.advance(3min - 1ms);
    EXPECT_TRUE(told.isEmpty());
    clock.advance(1ms);
    EXPECT_EQ(told, QList<Change> { Change::Down });
    EXPECT_TRUE(health.down());
    health.report(Outcome::Failed);
    clock.advance(30min);
    EXPECT_EQ(told.size(), 1);

    health.report(Outcome::Answered);
    health.report(Outcome::Answered);
    EXPECT_EQ(told, (QList<Change> { Change::Down, Change::Up }));

    // A short break is no outage: an answer within the five minutes starts the count afresh.
    health.report(Outcome::Failed);
    clock.advance(4min);
    health.report(Outcome::Answered);
    health.report(Outcome::Failed);
    clock.advance(4min);
    EXPECT_EQ(told.size(), 2);
}

TEST_F(PairingHealthTest, AnOpenStreamKeepsThePairingUpWhilePollsFail)
{
    health.setStreamOpen(true);
    health.report(Outcome::Failed);
    clock.advance(10min);
    EXPECT_TRUE(told.isEmpty());
    // The stream breaks too: now the outage counts.
    health.setStreamOpen(false);
    health.report(Outcome::Failed);
    clock.advance(5min);
    EXPECT_EQ(told, QList<Change> { Change::Down });
    health.setStreamOpen(true);
    EXPECT_EQ(told, (QList<Change> { Change::Down, Change::Up }));
}

TEST_F(PairingHealthTest, TheFirst401IsToldOnceAndEndsTheOutageWithoutARecovery)
{
    health.report(Outcome::Failed);
    clock.advance(5min);
    health.report(Outcome::Unauthorized);
    EXPECT_EQ(told, (QList<Change> { Change::Down, Change::Revoked }));
    EXPECT_FALSE(health.down());
    // Revoked: answers and failures tell nothing more.
    health.report(Outcome::Failed);
    clock.advance(10min);
    health.report(Outcome::Answered);
    health.report(Outcome::Unauthorized);
    EXPECT_EQ(told.size(), 2);

    // Taken again and removed again: the pairing's one removal was already told.
    health.restored();
    health.report(Outcome::Unauthorized);
    EXPECT_EQ(told.size(), 2);
    health.restored();
    health.report(Outcome::Failed);
    clock.advance(5min);
    EXPECT_EQ(told.last(), Change::Down);

    health.stop();
    health.report(Outcome::Answered);
    EXPECT_EQ(told.last(), Change::Down);
}

TEST(PairingHealthOutcomeTest, WhatEachEndOfARequestTellsOfThePairing)
{
    const struct
    {
        const char *name;
        std::exception_ptr error;
        Outcome outcome;
    } cases[] = {
        { "success", nullptr, Outcome::Answered },
        { "401", std::make_exception_ptr(ApiException(401, "x")), Outcome::Unauthorized },
        { "503", std::make_exception_ptr(ApiException(503, "x")), Outcome::Failed },
        { "500", std::make_exception_ptr(ApiException(500, "x")), Outcome::Failed },
        { "404 is an answer", std::make_exception_ptr(ApiException(404, "x")), Outcome::Answered },
        { "403 is an answer", std::make_exception_ptr(ApiException(403, "x")), Outcome::Answered },
        { "refused", std::make_exception_ptr(NetworkError("refused")), Outcome::Failed },
        { "silent", std::make_exception_ptr(TimeoutError("late")), Outcome::Failed },
        { "malformed", std::make_exception_ptr(FormatError("bad")), Outcome::Answered },
        { "cancelled", std::make_exception_ptr(CancelledError()), Outcome::Ignored },
        { "not https", std::make_exception_ptr(InsecureAddressError("http://x")), Outcome::Ignored },
    };
    for (const auto &c : cases)
        EXPECT_EQ(PairingHealth::outcomeOf(c.error), c.outcome) << c.name;
}

TEST(PairingHealthTextTest, TheThreeAlertsInFrenchAndInEnglish)
{
    const auto title = [](Change c) { return notifications::describe(PairingHealth::message(c, "Boutique")).title; };
    EXPECT_EQ(title(Change::Down), QStringLiteral("Boutique ne répond plus depuis 5 min"));
    EXPECT_EQ(title(Change::Up), QStringLiteral("Boutique répond à nouveau"));
    EXPECT_EQ(title(Change::Revoked), QStringLiteral("Cet ordinateur a été retiré de Boutique"));
    AppLang::instance().setValue(QStringLiteral("en"));
    EXPECT_EQ(title(Change::Down), QStringLiteral("Boutique has not answered for 5 min"));
    EXPECT_EQ(title(Change::Up), QStringLiteral("Boutique is answering again"));
    EXPECT_EQ(title(Change::Revoked), QStringLiteral("This computer was removed from Boutique"));
    AppLang::instance().setValue(QStringLiteral("fr"));
    // Folded into a summary, they are counted in words too.
    EXPECT_EQ(
        notifications::_levelsFr(json::parse(std::string_view(R"({"down":2,"block":1,"revoked":1})"))->as_object()),
        QStringLiteral("2 pannes, 1 bloquée, 1 retrait"));
}

namespace {

class HealthGateTest : public ::testing::Test
{
protected:
    HealthGateTest() { AlertLedger::instance().clear(); }
    ~HealthGateTest() override { AlertLedger::instance().clear(); }

    static QDateTime at(int hour, int minute) { return QDateTime(QDate(2026, 3, 14), QTime(hour, minute), Qt::UTC); }
    [[nodiscard]] bool told(Change c, const QDateTime &when) { return !alerts.health(c, prefs, when).isEmpty(); }

    Prefs prefs;
    ShieldAlerts alerts { QStringLiteral("Boutique"), QStringLiteral("id-shop") };
};

} // namespace

TEST_F(HealthGateTest, FlappingIsHeldAsARepeatButARecoveryOfAToldOutageAlwaysPasses)
{
    EXPECT_TRUE(told(Change::Down, at(10, 0)));
    EXPECT_TRUE(told(Change::Up, at(10, 1)));
    // Down again within the gate's window: a repeat, and so is the recovery that answers it.
    EXPECT_FALSE(told(Change::Down, at(10, 7)));
    EXPECT_FALSE(told(Change::Up, at(10, 8)));
    // An outage told after the window is followed by its recovery, though the last one was told 9 min ago.
    EXPECT_TRUE(told(Change::Down, at(10, 10)));
    EXPECT_TRUE(told(Change::Up, at(10, 10)));

    const QList<HeldAlert> held = AlertLedger::instance().newestFirst();
    ASSERT_EQ(held.size(), 2);
    EXPECT_EQ(held[0].title, QStringLiteral("Boutique répond à nouveau"));
    EXPECT_EQ(held[0].why, QStringLiteral("Déjà signalée il y a 7 min"));
    EXPECT_EQ(held[1].title, QStringLiteral("Boutique ne répond plus depuis 5 min"));
    EXPECT_EQ(held[1].why, QStringLiteral("Déjà signalée il y a 7 min"));
    EXPECT_EQ(held[1].reason, HeldReason::Repeat);
    EXPECT_EQ(held[1].shieldId, QStringLiteral("id-shop"));
}

TEST_F(HealthGateTest, QuietHoursAndTheRateLimitHoldThemLikeOtherAlerts)
{
    prefs.quiet_from = QStringLiteral("22:00");
    prefs.quiet_to = QStringLiteral("07:00");
    EXPECT_FALSE(told(Change::Down, at(23, 0)));
    EXPECT_FALSE(told(Change::Revoked, at(23, 30)));
    ASSERT_EQ(AlertLedger::instance().entries().size(), 2u);
    EXPECT_EQ(AlertLedger::instance().entries()[0].reason, HeldReason::Quiet);
    EXPECT_EQ(AlertLedger::instance().entries()[1].title, QStringLiteral("Cet ordinateur a été retiré de Boutique"));
    AlertLedger::instance().clear();

    // Five attacks this minute: the outage is counted for the summary of the next poll.
    prefs.block = true;
    for (int i = 0; i < 5; ++i) {
        const ShieldEvent block(
            json::parse(QStringLiteral(R"({"kind":"decision","action":"block","ip":"192.0.2.%1"})").arg(i).toUtf8())
                ->as_object());
        EXPECT_EQ(alerts.event(block, prefs, at(12, 0)).size(), 1);
    }
    EXPECT_FALSE(told(Change::Down, at(12, 0)));
    const QList<notifications::Payload> polled = alerts.poll(std::nullopt, at(12, 1), prefs, std::nullopt);
    ASSERT_EQ(polled.size(), 1);
    EXPECT_EQ(json::serialize(polled[0]),
        R"({"t":"summary","install":"Boutique","count":1,"levels":{"down":1},"countries":{}})");
    ASSERT_EQ(AlertLedger::instance().entries().size(), 1u);
    EXPECT_EQ(AlertLedger::instance().entries()[0].reason, HeldReason::Summarised);
    EXPECT_EQ(AlertLedger::instance().entries()[0].why, QStringLiteral("Résumé : 1 alerte en 1 min"));
}

TEST(CloudHealthGateTest, AnAccountsOutageAndRecoveryGoThroughItsGate)
{
    AlertLedger::instance().clear();
    CloudAlerts alerts(QStringLiteral("app.example"), QStringLiteral("id-cloud"));
    const QDateTime t0(QDate(2026, 3, 14), QTime(10, 0), Qt::UTC);
    const std::optional<notifications::Payload> down = alerts.health(Change::Down, t0);
    ASSERT_TRUE(down);
    EXPECT_EQ(json::serialize(*down), R"({"t":"health","install":"app.example","level":"down","count":5})");
    EXPECT_TRUE(alerts.health(Change::Up, t0.addSecs(60)));
    EXPECT_FALSE(alerts.health(Change::Down, t0.addSecs(420)));
    EXPECT_FALSE(alerts.health(Change::Up, t0.addSecs(480)));
    ASSERT_EQ(AlertLedger::instance().entries().size(), 2u);
    EXPECT_EQ(AlertLedger::instance().entries()[0].shieldId, QStringLiteral("id-cloud"));
    EXPECT_TRUE(alerts.health(Change::Revoked, t0.addSecs(500)));
    AlertLedger::instance().clear();
}

TEST(QuietHealthTest, WhatQuietHoursHeldIsToldOnceTheyEndIfItStillStands)
{
    // Minutes past midnight of the first night; 24:00 and later are the next day.
    const auto at = [](int hour, int minute) {
        return QDateTime(QDate(2026, 3, 14), QTime(0, 0), Qt::UTC).addSecs((hour * 60 + minute) * 60);
    };
    const QString down = QStringLiteral("Boutique ne répond plus depuis 5 min");
    const QString up = QStringLiteral("Boutique répond à nouveau");
    const QString removed = QStringLiteral("Cet ordinateur a été retiré de Boutique");
    struct Step
    {
        /// A change of health, or (afterQuiet) the poll that looks at what still stands.
        bool afterQuiet;
        Change change;
        QDateTime at;
        QStringList told;
    };
    const struct
    {
        const char *name;
        std::vector<Step> steps;
    } cases[] = {
        { "down in the night and still down in the morning: told once, with how long",
            { { false, Change::Down, at(23, 0), {} }, { true, Change::Down, at(30, 59), {} },
                { true, Change::Down, at(31, 0), { QStringLiteral("Boutique ne répond plus depuis 485 min") } },
                { true, Change::Down, at(31, 1), {} } } },
        { "down and back up in the night: nothing",
            { { false, Change::Down, at(23, 0), {} }, { false, Change::Up, at(26, 0), {} },
                { true, Change::Up, at(31, 0), {} } } },
        { "an outage told before the night, its end in the night: told in the morning",
            { { false, Change::Down, at(21, 0), { down } }, { false, Change::Up, at(23, 0), {} },
                { true, Change::Up, at(31, 0), { up } }, { true, Change::Up, at(31, 1), {} } } },
        { "told before, back and down again in the night: nothing new",
            { { false, Change::Down, at(21, 0), { down } }, { false, Change::Up, at(23, 0), {} },
                { false, Change::Down, at(27, 0), {} }, { true, Change::Down, at(31, 0), {} },
                { false, Change::Up, at(31, 30), { up } } } },
        { "removed in the night: told once in the morning",
            { { false, Change::Revoked, at(23, 30), {} }, { true, Change::Revoked, at(31, 0), { removed } },
                { true, Change::Revoked, at(31, 1), {} } } },
        { "removed in the night and taken back before the morning: nothing",
            { { false, Change::Revoked, at(23, 30), {} }, { true, Change::Up, at(31, 0), {} } } },
    };
    Prefs prefs;
    prefs.quiet_from = QStringLiteral("22:00");
    prefs.quiet_to = QStringLiteral("07:00");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ShieldAlerts alerts(QStringLiteral("Boutique"), QStringLiteral("id-shop"), QTimeZone::utc());
        for (const Step &step : c.steps) {
            const QList<notifications::Payload> out = step.afterQuiet ? alerts.afterQuiet(step.change, prefs, step.at)
                                                                      : alerts.health(step.change, prefs, step.at);
            QStringList titles;
            for (const auto &payload : out)
                titles << notifications::describe(payload).title;
            EXPECT_EQ(titles, step.told) << qPrintable(step.at.toString(Qt::ISODate));
        }
    }
    AlertLedger::instance().clear();
}
