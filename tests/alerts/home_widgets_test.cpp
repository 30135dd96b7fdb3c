#include "alerts/home_widgets.h"

#include "coro_helpers.h"

#include <gtest/gtest.h>

using namespace ostrelin;

namespace {

class OneTaskScheduler final : public BackgroundTasks
{
public:
    void executeTask(Handler handler) override { handlers.push_back(std::move(handler)); }
    std::vector<Handler> handlers;
};

} // namespace

TEST(HomeWidgets, RefreshCompletesAtOnceOnTheDesktop)
{
    auto refresh = ostrelin::testing::watch(refreshHomeSummary());
    EXPECT_TRUE(refresh.done()); // without turning the event loop
    EXPECT_NO_THROW(refresh.get());
}

TEST(HomeWidgets, DispatcherReportsEveryTaskAsDone)
{
    OneTaskScheduler scheduler;
    widgetsDispatcher(scheduler);
    ASSERT_EQ(scheduler.handlers.size(), 1u);
    for (const char *task : { "homeSummary", "" }) {
        auto result = ostrelin::testing::watch(scheduler.handlers.front()(QString::fromUtf8(task)));
        ASSERT_TRUE(result.done());
        EXPECT_TRUE(result.get()) << task;
    }
}
