#pragma once

#include <QObject>
#include <QPointer>

#include <optional>

class QWindow;

namespace ostrelin {

/// Where the application stands in its lifecycle, as the platform reports it.
enum class LifecycleState { Unknown, Resumed, Inactive, Hidden, Paused, Detached };

/// The application's lifecycle state, and its changes. A desktop has no "paused" of its own, so the
/// state is read from the window: minimised or hidden is "hidden", shown without the focus is
/// "inactive", shown with it is "resumed". Without a watched window it is Qt's application state.
class AppLifecycle : public QObject
{
    Q_OBJECT
public:
    /// The one instance, which emits changed().
    static AppLifecycle &instance();

    /// The current state (a test's override first).
    [[nodiscard]] static LifecycleState state();
    /// True while the state is not yet known or is "resumed": an alert can be shown in the window.
    [[nodiscard]] static bool inForeground();
    /// Overrides the platform's answer (tests); none goes back to it. Emits changed() when the
    /// state it gives differs from the one before.
    static void setState(std::optional<LifecycleState> state);

    /// Reads the state from `window` from now on (the program's main window).
    void watchWindow(QWindow *window);

Q_SIGNALS:
    /// The state changed to `state`.
    void changed(ostrelin::LifecycleState state);

private:
    AppLifecycle();
    [[nodiscard]] LifecycleState platformState() const;
    /// Emits changed() when the state differs from the last one announced.
    void update();

    QPointer<QWindow> m_window;
    LifecycleState m_last = LifecycleState::Unknown;
};

} // namespace ostrelin
