#include "platform/frame_log.h"

#include <QQuickItem>
#include <QQuickWindow>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>

namespace ostrelin::framelog {

namespace {

QQuickItem *find(QQuickItem *item, const QString &name)
{
    if (!item)
        return nullptr;
    if (item->objectName() == name)
        return item;
    for (QQuickItem *child : item->childItems()) {
        if (QQuickItem *found = find(child, name))
            return found;
    }
    return nullptr;
}

void stamp(const char *what)
{
    const auto ns
        = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch());
    std::fprintf(stderr, "frame %s %lld\n", what, static_cast<long long>(ns.count()));
    std::fflush(stderr);
}

} // namespace

std::optional<Target> parse(const QString &text)
{
    const qsizetype eq = text.lastIndexOf(QLatin1Char('='));
    if (eq <= 0)
        return std::nullopt;
    bool ok = false;
    const int count = text.mid(eq + 1).toInt(&ok);
    if (!ok || count < 1)
        return std::nullopt;
    return Target { text.left(eq), count };
}

bool shows(const QQuickWindow &window, const Target &target)
{
    const QQuickItem *item = find(window.contentItem(), target.objectName);
    return item && item->isVisible() && item->property("count").toInt() >= target.count;
}

void watchIfAsked(QQuickWindow &window)
{
    const std::optional<Target> target = parse(qEnvironmentVariable(Variable));
    if (!target)
        return;
    struct State
    {
        std::atomic<bool> first { true };
        // Set on the interface thread before the frame is synchronised, read where it is swapped.
        std::atomic<bool> armed { false };
        std::atomic<bool> done { false };
    };
    auto state = std::make_shared<State>();
    QQuickWindow *w = &window;
    QObject::connect(w, &QQuickWindow::afterAnimating, w, [w, state, target = *target] {
        if (!state->armed && shows(*w, target))
            state->armed = true;
    });
    // frameSwapped comes from the render thread under the threaded loop: stamped there, at once.
    QObject::connect(
        w, &QQuickWindow::frameSwapped, w,
        [state] {
            if (state->first.exchange(false))
                stamp("first");
            if (state->armed && !state->done.exchange(true))
                stamp("target");
        },
        Qt::DirectConnection);
}

} // namespace ostrelin::framelog
