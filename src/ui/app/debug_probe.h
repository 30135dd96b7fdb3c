#pragma once

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QVariantMap>

class QQuickWindow;

namespace ostrelin {

/// A window on the running program for the whole-process tests and the benchmarks, on the session
/// bus: frames swapped, the item with keyboard focus and the controls on screen, and key presses
/// delivered as the platform delivers them (shortcuts included). Never part of a normal run: it
/// exists only when OSTRELIN_DEBUG_PROBE names the bus name to take.
class DebugProbe : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "eu.quellmarch.ostrelin.DebugProbe")
public:
    static constexpr char Variable[] = "OSTRELIN_DEBUG_PROBE";
    static inline const QString Path = QStringLiteral("/DebugProbe");

    /// Registers the probe when the environment asks for it; does nothing otherwise.
    static void installIfAsked();
    /// Counts the frames of `window` too, when the probe is installed: a start in the background
    /// makes its window after the probe.
    static void watchWindow(QQuickWindow &window);

    /// Describes `item` as assistive technology sees it: "name", "role" (a QAccessible::Role
    /// name), "checked", "selected", and "type" (the QML type or class) and "objectName".
    [[nodiscard]] static QVariantMap describe(QObject *item);

public Q_SLOTS:
    /// Frames swapped by every Qt Quick window since the probe was installed.
    uint FramesSwapped() const;
    /// A window of the program is shown on the desktop (neither hidden nor minimised).
    bool WindowShown() const;
    /// The Qt Quick windows the program has made, shown or not: each holds a QML engine with the
    /// root loaded. None in a start in the background until the user opens the window.
    uint QuickWindows() const;
    /// The item with active focus, described; an empty map when none has it.
    QVariantMap Focus() const;
    /// The enabled, visible controls of the focus window (buttons, tabs, list entries, fields,
    /// switches...), by accessible name in stacking order; a nameless one as "?" and its type.
    QStringList Controls() const;
    /// The texts that the visible text items of the focus window show, in stacking order.
    QStringList Texts() const;
    /// Presses and releases `keys` ("Tab", "Shift+Tab", "Down", "Return", "Escape", "Ctrl+2") in the
    /// focus window; false when the text names no key or no window has focus.
    bool Key(const QString &keys);
    /// Resizes the window keys go to, as a window manager would; false when there is none.
    bool Resize(int width, int height);
    /// Closes the window keys go to, as a window manager's close button would, once this call has
    /// been answered; false when there is none.
    bool Close();
    /// The snack bar texts the program showed since the probe was installed, oldest first.
    QStringList Snacks() const;

private:
    explicit DebugProbe(QObject *parent);
    void watch(QObject *window);

    uint m_frames = 0;
    QStringList m_snacks;
};

} // namespace ostrelin
