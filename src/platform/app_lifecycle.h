#pragma once

#include <optional>

namespace ostrelin {

/// Where the application stands in its lifecycle, as the platform reports it.
enum class LifecycleState { Unknown, Resumed, Inactive, Hidden, Paused, Detached };

/// The application's lifecycle state: Qt's application state, unless a test has set one.
class AppLifecycle
{
public:
    /// Qt::ApplicationActive is "resumed", Inactive "inactive", Hidden "hidden", Suspended "paused";
    /// "unknown" when no GUI application runs.
    [[nodiscard]] static LifecycleState state();
    /// True while the state is not yet known or is "resumed": an alert can be shown in the window.
    [[nodiscard]] static bool inForeground();
    /// Overrides the platform's answer (tests); none goes back to it.
    static void setState(std::optional<LifecycleState> state);
};

} // namespace ostrelin
