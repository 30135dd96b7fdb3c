#include "alerts/home_widgets.h"

#include <exception>

namespace ostrelin {

QCoro::Task<void> refreshHomeSummary()
{
    co_return;
}

void widgetsDispatcher(BackgroundTasks &scheduler)
{
    scheduler.executeTask([](QString) -> QCoro::Task<bool> {
        try {
            co_await refreshHomeSummary();
        } catch (...) { // a failed refresh must not make the scheduler retry or give up on the task
        }
        co_return true;
    });
}

} // namespace ostrelin
