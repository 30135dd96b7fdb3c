#include "ui/cloud/cloud_flows.h"

#include "platform/dev_log.h"

namespace ostrelin {

namespace {

QCoro::Task<void> logged(QCoro::Task<void> task, QString prefix)
{
    try {
        co_await std::move(task);
    } catch (...) {
        devlog::failure(prefix, std::current_exception());
    }
}

} // namespace

void detachFlow(QCoro::Task<void> task, QString prefix)
{
    // Eager: it runs to its first suspension here and finishes on the event loop.
    auto running = logged(std::move(task), std::move(prefix));
    Q_UNUSED(running);
}

} // namespace ostrelin
