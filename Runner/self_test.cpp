#include "self_test.h"

#include "platform/scheduler.h"

#include <QCoreApplication>

#include <cstdio>
#include <memory>

namespace ostrelin::runner {

void quitAfterFirstFrame(QQuickWindow &window, std::chrono::milliseconds limit)
{
    auto deadline = std::make_shared<Timer>(Scheduler::instance().singleShot(limit, [limit] {
        std::fprintf(stderr, "Ostrelin: no frame within %lld ms\n", static_cast<long long>(limit.count()));
        QCoreApplication::exit(1);
    }));
    QObject::connect(
        &window, &QQuickWindow::frameSwapped, &window,
        [deadline] {
            deadline->cancel();
            std::printf("Ostrelin: first frame\n");
            std::fflush(stdout);
            QCoreApplication::exit(0);
        },
        Qt::SingleShotConnection);
}

} // namespace ostrelin::runner
