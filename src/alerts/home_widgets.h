#pragma once

#include <QCoroTask>
#include <QString>

#include <functional>

namespace ostrelin {

/// Brings the home-screen summaries up to date where the platform has them. The desktop has none, so it
/// completes at once; callers ignore its failures all the same.
[[nodiscard]] QCoro::Task<void> refreshHomeSummary();

/// The platform's background-task scheduler: it runs the handler once per task and reads its answer as
/// the task's success. The desktop has none, and the application schedules no task itself.
class BackgroundTasks
{
public:
    using Handler = std::function<QCoro::Task<bool>(QString task)>;
    virtual ~BackgroundTasks() = default;
    virtual void executeTask(Handler handler) = 0;
};

/// Hands `scheduler` the handler that refreshes the home-screen summaries for each task and reports
/// success whatever happened inside.
void widgetsDispatcher(BackgroundTasks &scheduler);

} // namespace ostrelin
