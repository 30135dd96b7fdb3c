#pragma once

#include <optional>

class QWindow;

namespace ostrelin::runner {

/// Settings of the running GUI application: names shown by the desktop, and the program ends
/// when its last window closes. Call once the QGuiApplication exists.
void configureApplication();

/// Qt 6.4's Wayland text input dies when the compositor offers no seat (a headless or kiosk
/// compositor): its input context then asks a seat that does not exist for its text input, on the
/// first text the window lays out. Where the program is bound for a Wayland display that offers no
/// seat, and no input method was asked for, the input method is turned off (without a seat there is
/// no keyboard to type with). Call before the QGuiApplication exists.
void avoidTextInputWithoutSeat();

/// True when the Wayland display the environment names offers a seat (wl_seat); none when no
/// display answers.
[[nodiscard]] std::optional<bool> waylandDisplayHasSeat();

/// On X11, gives `window` the class its desktop entry names (StartupWMClass, the application id),
/// so that docks and task bars that match windows by class show it under the program's launcher.
/// Qt would name the class after the executable and the application's name. Makes the platform
/// window if need be; call before it is shown.
void matchDesktopEntry(QWindow &window);

/// Names a number of milliseconds for which a start runs its event loop before it makes its window,
/// with its name already on the bus: the whole-process tests hold the window back this way to see
/// that a desktop's request that comes before the window still takes effect. Never set otherwise.
inline constexpr char HoldWindowVariable[] = "OSTRELIN_HOLD_WINDOW_MS";
/// Runs the event loop for the time HoldWindowVariable names (at most 30 s); returns at once when
/// it is not set.
void holdBackWindowIfAsked();

} // namespace ostrelin::runner
