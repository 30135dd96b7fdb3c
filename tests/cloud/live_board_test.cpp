#include "cloud/live_board.h"

#include "virtual_scheduler.h"

#include <gtest/gtest.h>

using namespace ostrelin;
using namespace ostrelin::testing;

namespace {

LiveEvent event(const char *name, const QByteArray &json)
{
    auto e = LiveEvent::parse(SseEvent { name, json });
    if (!e)
        throw std::runtime_error("bad fixture");
    return *e;
}
LiveEvent attack(const QByteArray &ip, const QByteArray &app = "p1", const QByteArray &extra = {})
{
    return event(
        "attack", "{\"ip\":\"" + ip + "\",\"app\":\"" + app + "\",\"host\":\"" + app + ".example\"" + extra + "}");
}
LiveEvent tick(qint64 requests, const QByteArray &apps = "[]", qint64 blocked = 0)
{
    return event("tick",
        "{\"requests\":" + QByteArray::number(requests) + ",\"blocked\":" + QByteArray::number(blocked)
            + ",\"apps\":" + apps + "}");
}
LiveEvent action(const QByteArray &ip, const QByteArray &app, const QByteArray &outcome)
{
    return event("action", "{\"ip\":\"" + ip + "\",\"app\":\"" + app + "\",\"outcome\":\"" + outcome + "\"}");
}
QList<qint64> values(const LiveBoard::Series &s)
{
    return QList<qint64>(s.begin(), s.end());
}

} // namespace

TEST(LiveBoard, KeepsTheFiftyNewestAttacks)
{
    LiveBoard board;
    for (int i = 0; i < 51; ++i)
        EXPECT_TRUE(board.apply(attack(QByteArray::number(i))));
    ASSERT_EQ(board.rows().size(), 50u);
    EXPECT_EQ(board.rows().front().attack()->ip(), "50");
    EXPECT_EQ(board.rows().back().attack()->ip(), "1");
    EXPECT_EQ(board.pendingAttacks(), 51);
}

TEST(LiveBoard, OnlyAttacksAskForAReload)
{
    LiveBoard board;
    EXPECT_FALSE(board.apply(tick(3, R"([{"id":"a","skipped":2}])")));
    EXPECT_FALSE(board.apply(action("1.1.1.1", "", "blocked")));
    EXPECT_FALSE(board.apply(event("hello", "{}")));
    EXPECT_FALSE(board.apply(event("notice", "{\"kind\":\"quota\"}")));
    EXPECT_FALSE(board.apply(LiveStatus { QStringLiteral("open"), std::nullopt }));
    EXPECT_EQ(board.rows().size(), 1u); // the skipped batch: the tick changed the board but returns false
}

TEST(LiveBoard, TickFoldsPendingAttacksAndSkippedBatches)
{
    VirtualScheduler clock;
    clock.install();
    LiveBoard board;
    for (int i = 0; i < 4; ++i)
        board.apply(attack("9.9.9." + QByteArray::number(i)));
    board.apply(event("tick", R"({"requests":100,"blocked":7,"apps":[
        {"id":"a","host":"a.example","requests":60,"skipped":3},
        {"id":"","skipped":50}, {"host":"nohost","skipped":40},
        {"id":"b","host":"b.example","requests":40,"skipped":2},
        {"id":"c","requests":1,"skipped":0}]})"));
    EXPECT_EQ(values(board.attemptsSeries()), (QList<qint64> { 9 }));
    EXPECT_EQ(values(board.requestsSeries()), (QList<qint64> { 100 }));
    EXPECT_EQ(values(board.blockedSeries()), (QList<qint64> { 7 }));
    EXPECT_EQ(board.pendingAttacks(), 0);
    ASSERT_EQ(board.rows().size(), 6u);
    const LiveRow &top = board.rows()[0];
    EXPECT_FALSE(top.attack().has_value());
    EXPECT_EQ(top.skipped(), 2);
    EXPECT_EQ(top.app(), "b");
    EXPECT_EQ(top.host(), "b.example");
    EXPECT_EQ(top.outcome(), "");
    EXPECT_EQ(top.time(), clock.now()); // the tick had no `at`
    EXPECT_EQ(board.rows()[1].skipped(), 3);
    EXPECT_EQ(board.rows()[1].app(), "a");
    EXPECT_EQ(board.rows()[2].attack()->ip(), "9.9.9.3");
    EXPECT_EQ(board.rows()[2].outcome(), "noted");

    board.apply(event("tick", R"({"at":1767225600,"apps":[{"id":"a","skipped":1}]})"));
    EXPECT_EQ(board.rows()[0].time(), QDateTime::fromSecsSinceEpoch(1767225600, Qt::UTC));
    EXPECT_EQ(values(board.attemptsSeries()), (QList<qint64> { 9, 1 }));
    EXPECT_EQ(board.attempts60(), 10);
}

TEST(LiveBoard, AttackRowsTakeTheirTimeOrNow)
{
    VirtualScheduler clock;
    clock.install();
    LiveBoard board;
    board.apply(attack("1", "p", ",\"at\":1767225600"));
    EXPECT_EQ(board.rows()[0].time(), QDateTime::fromSecsSinceEpoch(1767225600, Qt::UTC));
    for (const QByteArray at : { ",\"at\":0", ",\"at\":-5", ",\"at\":\"1767225600\"", "" }) {
        board.apply(attack("2", "p", at));
        EXPECT_EQ(board.rows()[0].time(), clock.now()) << at.toStdString();
    }
    board.apply(event("attack", "{\"app\":7}"));
    EXPECT_EQ(board.rows()[0].app(), "");
    EXPECT_EQ(board.rows()[0].host(), "");
}

TEST(LiveBoard, SeriesKeepTheLastSixtyTicks)
{
    LiveBoard board;
    for (int i = 1; i <= 61; ++i)
        board.apply(tick(i, "[]", 2 * i));
    ASSERT_EQ(board.requestsSeries().size(), 60u);
    EXPECT_EQ(board.requestsSeries().front(), 2);
    EXPECT_EQ(board.requestsSeries().back(), 61);
    EXPECT_EQ(board.blockedSeries().front(), 4);
    EXPECT_EQ(board.attemptsSeries().size(), 60u);
    EXPECT_EQ(LiveBoard::series(board.requestsSeries()), values(board.requestsSeries()));

    LiveBoard ten;
    for (int i = 1; i <= 10; ++i)
        ten.apply(tick(i));
    QList<qint64> expected(50, 0);
    for (int i = 1; i <= 10; ++i)
        expected.append(i);
    EXPECT_EQ(LiveBoard::series(ten.requestsSeries()), expected);
    EXPECT_EQ(LiveBoard::series({}), QList<qint64>(60, 0));
}

TEST(LiveBoard, RatesAverageTheLastFiveTicks)
{
    LiveBoard board;
    EXPECT_EQ(board.rate(), 0.0);
    EXPECT_EQ(board.blockedRate(), 0.0);
    board.apply(tick(7, "[]", 3));
    EXPECT_EQ(board.rate(), 7.0);
    EXPECT_EQ(board.blockedRate(), 3.0);
    for (int r : { 20, 30, 40, 50, 60 })
        board.apply(tick(r));
    EXPECT_EQ(board.rate(), 40.0);
    EXPECT_EQ(LiveBoard::avg({ 1, 2 }), 1.5);
}

TEST(LiveBoard, PerAppSeriesFillSilentAppsWithZeros)
{
    LiveBoard board;
    board.apply(tick(10, R"([{"id":"a","requests":4},{"id":"b","requests":6}])"));
    board.apply(tick(10, R"([{"id":"b","requests":8}])"));
    EXPECT_EQ(values(*board.appSeries("a")), (QList<qint64> { 4, 0 }));
    EXPECT_EQ(values(*board.appSeries("b")), (QList<qint64> { 6, 8 }));
    EXPECT_EQ(board.appRate("b"), 7.0);
    for (int i = 0; i < 5; ++i)
        board.apply(tick(0));
    EXPECT_EQ(values(*board.appSeries("a")), (QList<qint64> { 0, 0, 0, 0, 0 }));
    EXPECT_EQ(board.appRate("a"), 0.0);
    EXPECT_EQ(board.appSeries("zz"), nullptr);
    EXPECT_EQ(board.appRate("zz"), 0.0);
    EXPECT_EQ(board.appCount(), 2);
}

TEST(LiveBoard, ActionsSetTheOutcomeOfMatchingRows)
{
    LiveBoard board;
    board.apply(attack("1.1.1.1", "a"));
    board.apply(attack("2.2.2.2", "a"));
    board.apply(attack("1.1.1.1", "b"));
    board.apply(attack("1.1.1.1", "a"));
    board.apply(attack("1.1.1.1", "a", ",\"enforced\":false"));
    // rows, newest first: [0] 1.1.1.1 a observed, [1] 1.1.1.1 a, [2] 1.1.1.1 b, [3] 2.2.2.2 a, [4] 1.1.1.1 a
    auto outcomes = [&] {
        QStringList out;
        for (const LiveRow &row : board.rows())
            out << row.outcome();
        return out;
    };
    EXPECT_EQ(outcomes(), (QStringList { "observed", "noted", "noted", "noted", "noted" }));
    board.apply(action("1.1.1.1", "a", "blocked"));
    EXPECT_EQ(outcomes(), (QStringList { "observed", "blocked", "noted", "noted", "blocked" }));
    board.apply(action("1.1.1.1", "", "slowed"));
    EXPECT_EQ(outcomes(), (QStringList { "observed", "slowed", "slowed", "noted", "slowed" }));
    board.apply(action("", "a", "stopped"));
    board.apply(event("action", R"({"ip":5,"outcome":"stopped"})"));
    board.apply(action("9.9.9.9", "", "stopped"));
    EXPECT_EQ(outcomes(), (QStringList { "observed", "slowed", "slowed", "noted", "slowed" }));
}

TEST(LiveBoard, ClearKeepsTheRows)
{
    LiveBoard board;
    board.apply(attack("1"));
    board.apply(tick(5, R"([{"id":"a","requests":5}])"));
    board.apply(attack("2"));
    board.clear();
    EXPECT_EQ(board.rows().size(), 2u);
    EXPECT_TRUE(board.requestsSeries().empty());
    EXPECT_TRUE(board.blockedSeries().empty());
    EXPECT_TRUE(board.attemptsSeries().empty());
    EXPECT_EQ(board.appCount(), 0);
    EXPECT_EQ(board.pendingAttacks(), 0);
    board.apply(tick(1));
    EXPECT_EQ(values(board.attemptsSeries()), QList<qint64> { 0 });
}

TEST(LiveBoard, StaysBoundedOverALongRun)
{
    LiveBoard board;
    for (int t = 0; t < 5000; ++t) {
        // A new app id every tick, as a misbehaving server might send.
        board.apply(tick(t, "[{\"id\":\"app" + QByteArray::number(t) + "\",\"requests\":1,\"skipped\":1}]"));
        board.apply(attack(QByteArray::number(t)));
    }
    EXPECT_EQ(board.rows().size(), 50u);
    EXPECT_EQ(board.requestsSeries().size(), 60u);
    EXPECT_LE(board.appCount(), LiveBoard::MaxApps);
    // The app silent for longest went first; the newest are kept.
    ASSERT_NE(board.appSeries("app4999"), nullptr);
    EXPECT_EQ(board.appSeries("app0"), nullptr);
}
