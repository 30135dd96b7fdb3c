// The polling cycle on virtual time: at once, every 5 s, on refresh requests; the last good
// result stays; overlapping loads end with the last to finish; closing ends everything.
#include "ui/shield/poll.h"

#include "common/app_events.h"
#include "platform/errors.h"
#include "virtual_scheduler.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

#include <deque>
#include <memory>

using namespace ostrelin;
using namespace ostrelin::testing;

namespace {

/// Loads answer in the order they start: each takes its planned time, then gives its number or fails.
struct Plan
{
    struct Step
    {
        Duration takes = 0ms;
        bool fails = false;
        int status = 500;
    };
    std::deque<Step> steps;
    int started = 0;
};

QCoro::Task<int> planned(std::shared_ptr<Plan> plan)
{
    const int n = ++plan->started;
    Plan::Step step;
    if (!plan->steps.empty()) {
        step = plan->steps.front();
        plan->steps.pop_front();
    }
    if (step.takes > 0ms)
        co_await Scheduler::instance().sleep(step.takes);
    if (step.fails)
        throw ApiException(step.status, QStringLiteral("Erreur"));
    co_return n;
}

class PollTest : public ::testing::Test
{
protected:
    void SetUp() override { clock.install(); }
    void TearDown() override
    {
        poll.reset();
        clock.runPending();
    }
    PollOf<int> &start()
    {
        poll = std::make_unique<PollOf<int>>(
            [p = plan] { return planned(p); }, [this](const std::exception_ptr &e) { failures.push_back(e); });
        clock.runPending();
        return *poll;
    }
    void advance(Duration d)
    {
        clock.advance(d);
        clock.runPending();
    }
    static int status(const std::exception_ptr &e)
    {
        try {
            std::rethrow_exception(e);
        } catch (const ApiException &a) {
            return a.status;
        } catch (...) {
            return 0;
        }
    }

    VirtualScheduler clock;
    std::shared_ptr<Plan> plan = std::make_shared<Plan>();
    std::vector<std::exception_ptr> failures;
    std::unique_ptr<PollOf<int>> poll;
};

TEST_F(PollTest, LoadsAtOnceEveryFiveSecondsAndOnRefreshRequests)
{
    auto &p = start();
    EXPECT_EQ(plan->started, 1);
    ASSERT_TRUE(p.ready());
    EXPECT_EQ(*p.result(), 1);
    advance(4999ms);
    EXPECT_EQ(plan->started, 1);
    advance(1ms);
    EXPECT_EQ(plan->started, 2);
    EXPECT_EQ(*p.result(), 2);
    requestRefresh();
    clock.runPending();
    EXPECT_EQ(plan->started, 3);
    p.refresh();
    clock.runPending();
    EXPECT_EQ(*p.result(), 4);
}

TEST_F(PollTest, SpinnerThenFailureTextUntilTheFirstSuccess)
{
    plan->steps = { { 1s, false }, {} };
    auto &p = start();
    EXPECT_FALSE(p.ready());
    EXPECT_FALSE(p.failed());
    advance(1s);
    EXPECT_TRUE(p.ready());

    plan->steps = { { 0ms, true } };
    start();
    EXPECT_FALSE(poll->ready());
    EXPECT_TRUE(poll->failed());
    EXPECT_EQ(poll->failureText(), QStringLiteral("Le bouclier ne répond pas."));
    advance(5s);
    EXPECT_TRUE(poll->ready());
    EXPECT_FALSE(poll->failed());
    EXPECT_EQ(poll->error(), nullptr);
}

TEST_F(PollTest, ALaterFailureKeepsTheLastGoodResultAndReachesTheHandler)
{
    plan->steps = { {}, { 0ms, true, 503 }, { 0ms, true, 401 } };
    auto &p = start();
    advance(5s);
    EXPECT_TRUE(p.ready());
    EXPECT_FALSE(p.failed());
    EXPECT_EQ(*p.result(), 1);
    ASSERT_NE(p.error(), nullptr);
    advance(5s);
    ASSERT_EQ(failures.size(), 2u);
    EXPECT_EQ(status(failures[0]), 503);
    EXPECT_EQ(status(failures[1]), 401);
    EXPECT_EQ(*p.result(), 1);
}

TEST_F(PollTest, OverlappingLoadsEndWithTheLastToFinish)
{
    // The first load takes 8 s; the tick at 5 s starts one that takes 1 s and finishes first.
    plan->steps = { { 8s, false }, { 1s, false } };
    auto &p = start();
    advance(6s);
    ASSERT_TRUE(p.ready());
    EXPECT_EQ(*p.result(), 2);
    advance(2s);
    EXPECT_EQ(*p.result(), 1);
}

TEST_F(PollTest, ClosingStopsTheTimerAndTheListenerAndDropsLateAnswers)
{
    plan->steps = { { 2s, false } };
    auto &p = start();
    QSignalSpy changed(&p, &Poll::changed);
    p.close();
    advance(2s);
    EXPECT_EQ(changed.count(), 0);
    EXPECT_FALSE(p.ready());
    advance(20s);
    requestRefresh();
    p.refresh();
    clock.runPending();
    EXPECT_EQ(plan->started, 1);
    EXPECT_EQ(clock.pendingTimers(), 0);
}

TEST_F(PollTest, AnAnswerArrivingAfterThePollIsGoneIsDropped)
{
    plan->steps = { { 2s, true, 401 } };
    start();
    poll.reset();
    advance(3s);
    // The page still hears of the 401 (its handler guards itself); nothing else happens.
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(status(failures[0]), 401);
    EXPECT_EQ(plan->started, 1);
}

} // namespace
