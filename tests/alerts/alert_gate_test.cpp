#include "alerts/alert_gate.h"

#include "alerts/alerts.h"
#include "common/notifications.h"
#include "virtual_scheduler.h"

#include <gtest/gtest.h>

using namespace ostrelin;
namespace bj = boost::json;

namespace {

bj::object obj(std::string_view text)
{
    return bj::parse(text).as_object();
}

class AlertGateTest : public ::testing::Test
{
protected:
    AlertGateTest()
        : clock(QDateTime(QDate(2026, 3, 14), QTime(12, 0), Qt::UTC))
    {
        clock.install();
    }

    QDateTime now() const { return Scheduler::instance().now(); }
    bool fresh(const char *key, const char *level)
    {
        return gate.fresh(QString::fromUtf8(key), QString::fromUtf8(level), now());
    }

    // The payload a watcher builds for a decision event of `ip`.
    static bj::object alertFor(const QString &ip, const char *action, const char *country)
    {
        bj::object e = obj(R"({"kind":"decision"})");
        e["action"] = action;
        e["ip"] = json::toJson(ip);
        e["country"] = country;
        const ShieldEvent event(e);
        return alerts::alertMessage(event, alerts::classify(event), QStringLiteral("api"));
    }

    ostrelin::testing::VirtualScheduler clock;
    AlertGate gate;
};

} // namespace

TEST_F(AlertGateTest, RanksTheLevels)
{
    const std::pair<const char *, int> cases[] = { { "throttle", 1 }, { "challenge", 2 }, { "block", 3 }, { "ban", 4 },
        { "money", 5 }, { "approval", 6 }, { "", 0 }, { "Ban", 0 } };
    for (const auto &[level, rank] : cases)
        EXPECT_EQ(AlertGate::rank(QString::fromUtf8(level)), rank) << level;
}

TEST_F(AlertGateTest, RepeatWithinTenMinutesIsDropped)
{
    const ShieldEvent event(obj(R"({"kind":"decision","action":"block","ip":"198.51.100.7"})"));
    const QString level = alerts::classify(event);
    const QString key = alerts::subjectOf(event);
    ASSERT_EQ(level, QStringLiteral("block"));
    ASSERT_EQ(key, QStringLiteral("ip:198.51.100.7"));

    EXPECT_TRUE(gate.fresh(key, level, now()));
    clock.advance(5min);
    EXPECT_FALSE(gate.fresh(key, level, now()));
    // The window runs from the alert let through, not from the dropped repeat.
    clock.advance(5min - 1ms);
    EXPECT_FALSE(gate.fresh(key, level, now()));
    clock.advance(1ms);
    EXPECT_TRUE(gate.fresh(key, level, now()));
    // Another subject has its own window.
    EXPECT_TRUE(fresh("ip:198.51.100.8", "block"));
}

TEST_F(AlertGateTest, EscalationPassesAtOnceLowerLevelsDoNot)
{
    EXPECT_TRUE(fresh("ip:1", "block")); // 12:00:00
    clock.advance(30s);
    EXPECT_TRUE(fresh("ip:1", "ban")); // 12:00:30
    clock.advance(30s);
    EXPECT_FALSE(fresh("ip:1", "block")); // 12:01: a higher rank was let through
    EXPECT_FALSE(fresh("ip:1", "ban"));
    EXPECT_FALSE(fresh("ip:1", "throttle"));
    EXPECT_TRUE(fresh("ip:1", "money"));
    // The window of the key now runs from the money alert at 12:01.
    clock.advance(9min + 59s);
    EXPECT_FALSE(fresh("ip:1", "block"));
    clock.advance(1s);
    EXPECT_TRUE(fresh("ip:1", "block"));
    // A level without rank passes only for a key that is not remembered.
    EXPECT_FALSE(fresh("ip:1", "probe"));
    EXPECT_TRUE(fresh("ip:2", "probe"));
}

TEST_F(AlertGateTest, SevenAlertsInTwentySecondsGiveFiveAndASummary)
{
    const char *countries[] = { "CN", "RU", "FR", "CN", "RU", "RU", "CN" };
    const char *actions[] = { "block", "block", "challenge", "block", "block", "challenge", "block" };
    int passed = 0;
    for (int i = 0; i < 7; ++i) {
        const bj::object payload = alertFor(QStringLiteral("203.0.113.%1").arg(i), actions[i], countries[i]);
        ASSERT_TRUE(gate.fresh(QStringLiteral("ip:203.0.113.%1").arg(i), QStringLiteral("block"), now()));
        passed += gate.room(payload, now()) ? 1 : 0;
        EXPECT_EQ(passed, std::min(i + 1, 5)) << "alert " << i;
        clock.advance(3s);
    }
    EXPECT_EQ(gate.heldBack(), 2);

    clock.advance(40s); // the next poll
    const std::optional<bj::object> summary = gate.flush(now(), QStringLiteral("api"), false);
    ASSERT_TRUE(summary);
    EXPECT_EQ(json::serialize(*summary),
        json::serialize(obj(R"({"t":"summary","install":"api","count":2,"levels":{"challenge":1,"block":1},
                  "countries":{"RU":1,"CN":1}})")));
    const notifications::Described text = notifications::describe(*summary);
    EXPECT_EQ(text.title, QString::fromUtf8("2 autres alertes en 1 min · api"));
    EXPECT_EQ(text.body, QString::fromUtf8("1 mise au défi, 1 bloquée · surtout 🇷🇺 Russie"));

    // Counting starts afresh.
    EXPECT_EQ(gate.heldBack(), 0);
    EXPECT_FALSE(gate.flush(now(), QStringLiteral("api"), false));
}

TEST_F(AlertGateTest, RoomOpensAgainSixtySecondsAfterEachAlert)
{
    const bj::object payload = alertFor(QStringLiteral("192.0.2.1"), "block", "FR");
    for (int i = 0; i < 5; ++i) {
        EXPECT_TRUE(gate.room(payload, now()));
        clock.advance(10s);
    }
    // 12:00:50: the alerts of 12:00:00 to 12:00:40 still count.
    EXPECT_FALSE(gate.room(payload, now()));
    clock.advance(9s + 999ms);
    EXPECT_FALSE(gate.room(payload, now()));
    clock.advance(1ms); // 12:01:00: the first alert is 60 s old and no longer counts
    EXPECT_TRUE(gate.room(payload, now()));
    EXPECT_FALSE(gate.room(payload, now()));
    EXPECT_EQ(gate.heldBack(), 3);
}

TEST_F(AlertGateTest, HeldBackWithoutCountryOrLevel)
{
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(gate.room(bj::object(), now()));
    EXPECT_FALSE(gate.room(obj(R"({"level":"ban","country":""})"), now()));
    EXPECT_FALSE(gate.room(obj(R"({"country":"DE"})"), now()));
    EXPECT_FALSE(gate.room(obj(R"({"level":"ban"})"), now()));
    const auto summary = gate.flush(now(), QString(), false);
    ASSERT_TRUE(summary);
    EXPECT_EQ(json::serialize(*summary), json::serialize(obj(R"({"t":"summary","install":"","count":3,
        "levels":{"ban":2,"":1},"countries":{"DE":1}})")));
}

TEST_F(AlertGateTest, QuietFlushDropsTheSummaryAndForgetsItsCounts)
{
    for (int i = 0; i < 7; ++i)
        (void)gate.room(alertFor(QStringLiteral("192.0.2.%1").arg(i), "block", "CN"), now());
    ASSERT_EQ(gate.heldBack(), 2);
    clock.advance(60s);
    EXPECT_FALSE(gate.flush(now(), QStringLiteral("api"), true));
    EXPECT_EQ(gate.heldBack(), 0);
    // What was held back before quiet hours is not reported after them either.
    EXPECT_FALSE(gate.flush(now(), QStringLiteral("api"), false));
    // The next flood is counted from zero.
    for (int i = 0; i < 6; ++i)
        (void)gate.room(alertFor(QStringLiteral("192.0.2.%1").arg(i), "challenge", "FR"), now());
    const auto summary = gate.flush(now(), QStringLiteral("api"), false);
    ASSERT_TRUE(summary);
    EXPECT_EQ(json::serialize(summary->at("levels")), json::serialize(obj(R"({"challenge":1})")));
}

TEST_F(AlertGateTest, FlushForgetsKeysWhoseWindowHasRunOut)
{
    EXPECT_TRUE(fresh("ip:old", "ban"));
    clock.advance(5min);
    EXPECT_TRUE(fresh("ip:new", "ban"));
    clock.advance(5min); // ip:old is exactly 600 s old
    EXPECT_FALSE(gate.flush(now(), QString(), false));
    EXPECT_EQ(gate.remembered(), 1);
    EXPECT_FALSE(fresh("ip:new", "ban"));
    EXPECT_TRUE(fresh("ip:old", "throttle"));
}

TEST_F(AlertGateTest, NeverFlushedGateKeepsOnlyTheLastWindowOfKeys)
{
    // A Skerra account's gate is never flushed: old keys must not pile up for the life of the watcher,
    // and forgetting them must not let a key that is still in its window through.
    for (int round = 0; round < 20; ++round) {
        for (int i = 0; i < 100; ++i)
            ASSERT_TRUE(gate.fresh(
                QStringLiteral("incident|app|blocked|%1.%2").arg(round).arg(i), QStringLiteral("approval"), now()));
        for (int i = 0; i < 100; i += 7)
            EXPECT_FALSE(gate.fresh(
                QStringLiteral("incident|app|blocked|%1.%2").arg(round).arg(i), QStringLiteral("approval"), now()));
        EXPECT_LE(gate.remembered(), 400) << "round " << round;
        clock.advance(11min);
    }
}
