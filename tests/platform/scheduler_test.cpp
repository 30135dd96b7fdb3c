#include "coro_helpers.h"
#include "virtual_scheduler.h"

#include <gtest/gtest.h>

#include <QTimer>

using namespace ostrelin;
using namespace ostrelin::testing;

TEST(VirtualScheduler, FiresInTimeOrderWithTiesInStartOrder)
{
    VirtualScheduler s;
    QStringList fired;
    auto a = s.singleShot(3s, [&] { fired << "a@" + QString::number(s.now().time().second()); });
    auto b = s.singleShot(1s, [&] { fired << "b"; });
    auto c = s.singleShot(1s, [&] { fired << "c"; });
    s.advance(2s);
    EXPECT_EQ(fired, (QStringList{"b", "c"}));
    s.advance(1s);
    EXPECT_EQ(fired, (QStringList{"b", "c", "a@3"}));
    EXPECT_EQ(s.pendingTimers(), 0);
}

TEST(VirtualScheduler, PeriodicAndCancellation)
{
    VirtualScheduler s;
    int ticks = 0;
    auto p = s.periodic(5s, [&] { ++ticks; });
    s.advance(16s);
    EXPECT_EQ(ticks, 3);
    p.cancel();
    EXPECT_FALSE(p.active());
    s.advance(60s);
    EXPECT_EQ(ticks, 3);

    int once = 0;
    {
        auto dropped = s.singleShot(1s, [&] { ++once; });
    } // destroying the handle cancels it
    s.advance(2s);
    EXPECT_EQ(once, 0);
}

TEST(VirtualScheduler, CallbackMayCancelItsOwnPeriodicTimer)
{
    VirtualScheduler s;
    int ticks = 0;
    Timer t;
    t = s.periodic(1s, [&] {
        if (++ticks == 2)
            t.cancel();
    });
    s.advance(10s);
    EXPECT_EQ(ticks, 2);
}

TEST(VirtualScheduler, TimersStartedByCallbacksFireWithinTheSameAdvance)
{
    VirtualScheduler s;
    QList<int> at;
    Timer second;
    auto first = s.singleShot(1s, [&] {
        second = s.singleShot(2s, [&] { at << int(s.now().time().second()); });
    });
    s.advance(5s);
    EXPECT_EQ(at, QList<int>{3});
    EXPECT_EQ(s.now().time().second(), 5);
}

TEST(VirtualScheduler, SleepResumesCoroutineAndQueuedEventsRunBetweenTimers)
{
    VirtualScheduler s;
    QStringList log;
    auto task = [&]() -> QCoro::Task<void> {
        log << "start";
        co_await s.sleep(10s);
        log << "woke";
        QMetaObject::invokeMethod(qApp, [&] { log << "queued"; }, Qt::QueuedConnection);
        co_await s.sleep(10s);
        log << "end";
    };
    auto w = watch(task());
    s.advance(9s);
    EXPECT_EQ(log, QStringList{"start"});
    s.advance(1s);
    EXPECT_EQ(log, (QStringList{"start", "woke", "queued"}));
    s.advance(10s);
    EXPECT_TRUE(w.done());
    EXPECT_EQ(log.last(), "end");
}

TEST(QtScheduler, RealTimersFire)
{
    QtScheduler s;
    int fired = 0;
    auto t = s.singleShot(5ms, [&] { ++fired; });
    auto cancelled = s.singleShot(5ms, [&] { fired += 100; });
    cancelled.cancel();
    ASSERT_TRUE(spinUntil([&] { return fired > 0; }, 2000));
    spinUntil([] { return false; }, 30);
    EXPECT_EQ(fired, 1);
    EXPECT_FALSE(t.active());
}
