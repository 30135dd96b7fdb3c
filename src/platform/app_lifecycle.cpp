#include "app_lifecycle.h"

#include <QGuiApplication>
#include <QWindow>

namespace ostrelin {

namespace {
std::optional<LifecycleState> g_override;
}

AppLifecycle::AppLifecycle()
{
    if (auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        connect(app, &QGuiApplication::applicationStateChanged, this, &AppLifecycle::update);
    m_last = g_override ? *g_override : platformState();
}

AppLifecycle &AppLifecycle::instance()
{
    // Lives as long as the process: screens disconnect from it when they go.
    static auto *lifecycle = new AppLifecycle;
    return *lifecycle;
}

LifecycleState AppLifecycle::platformState() const
{
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return LifecycleState::Unknown;
    if (m_window) {
        const QWindow::Visibility v = m_window->visibility();
        if (v == QWindow::Hidden || v == QWindow::Minimized)
            return LifecycleState::Hidden;
        return QGuiApplication::applicationState() == Qt::ApplicationActive ? LifecycleState::Resumed
                                                                            : LifecycleState::Inactive;
    }
    switch (QGuiApplication::applicationState()) {
    case Qt::ApplicationActive:
        return LifecycleState::Resumed;
    case Qt::ApplicationInactive:
        return LifecycleState::Inactive;
    case Qt::ApplicationHidden:
        return LifecycleState::Hidden;
    case Qt::ApplicationSuspended:
        return LifecycleState::Paused;
    }
    return LifecycleState::Unknown;
}

LifecycleState AppLifecycle::state()
{
    if (g_override)
        return *g_override;
    return instance().platformState();
}

bool AppLifecycle::inForeground()
{
    const LifecycleState s = state();
    return s == LifecycleState::Unknown || s == LifecycleState::Resumed;
}

void AppLifecycle::setState(std::optional<LifecycleState> state)
{
    g_override = state;
    instance().update();
}

void AppLifecycle::watchWindow(QWindow *window)
{
    if (m_window)
        disconnect(m_window, nullptr, this, nullptr);
    m_window = window;
    if (window)
        connect(window, &QWindow::visibilityChanged, this, &AppLifecycle::update);
    update();
}

void AppLifecycle::update()
{
    const LifecycleState now = state();
    if (now == m_last)
        return;
    m_last = now;
    Q_EMIT changed(now);
}

} // namespace ostrelin
