#pragma once

#include <QString>

#include <optional>

class QQuickWindow;

namespace ostrelin::framelog {

/// The environment variable that asks for the line: "<objectName>=<count>".
inline constexpr char Variable[] = "OSTRELIN_FRAME_LOG";

/// The frame waited for: the first one in which the shown item named `objectName` holds at least
/// `count` entries (its `count` property: a list, a grid, a repeater).
struct Target
{
    QString objectName;
    int count = 0;
    friend bool operator==(const Target &, const Target &) = default;
};

/// "grid=10" as a target; none for an empty name, a count below 1 or anything else.
[[nodiscard]] std::optional<Target> parse(const QString &text);

/// Whether `window` shows the target now: an item of that name, visible, holding enough entries.
[[nodiscard]] bool shows(const QQuickWindow &window, const Target &target);

/// The start-up benchmark's clock on `window`: when the variable names a target, writes to
/// standard error the steady clock (CLOCK_MONOTONIC, in ns) of the first frame swapped, as
/// "frame first <ns>", and of the first frame swapped that shows the target, as
/// "frame target <ns>". The target is checked once the frame's items are laid out and before
/// they are handed to the renderer, so the frame logged is the one that draws them. Does nothing
/// without the variable. Shared by the program and the benchmark's reference program, so both
/// are timed by the same code.
void watchIfAsked(QQuickWindow &window);

} // namespace ostrelin::framelog
