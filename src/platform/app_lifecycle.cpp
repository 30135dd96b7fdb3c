#include "app_lifecycle.h"

#include <QGuiApplication>

namespace ostrelin {

namespace {
std::optional<LifecycleState> g_override;
}

LifecycleState AppLifecycle::state()
{
    if (g_override)
        return *g_override;
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return LifecycleState::Unknown;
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

bool AppLifecycle::inForeground()
{
    const LifecycleState s = state();
    return s == LifecycleState::Unknown || s == LifecycleState::Resumed;
}

void AppLifecycle::setState(std::optional<LifecycleState> state)
{
    g_override = state;
}

} // namespace ostrelin
