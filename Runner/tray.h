#pragma once

#include "ui/app/tray_controller.h"

#include <QIcon>
#include <QMenu>
#include <QObject>
#include <QSettings>
#include <QSystemTrayIcon>

#include <memory>

namespace ostrelin::runner {

/// The tray icon over Qt's tray support (a StatusNotifierItem when the desktop runs a host): the
/// application icon, dimmed while alerts are paused and marked with the number of alerts since the
/// window was last shown; its menu is the controller's.
class Tray : public QObject
{
    Q_OBJECT
public:
    explicit Tray(TrayController &controller, QObject *parent = nullptr);

    /// A tray host runs on this desktop.
    [[nodiscard]] static bool hostPresent();
    /// Tells the user something from the tray (a system notification through the host).
    void tell(const QString &text);

    /// The icon for a state: `paused` greys it, `count` > 0 adds its number.
    [[nodiscard]] static QIcon iconFor(bool paused, int count);

private:
    void rebuild();

    TrayController &m_controller;
    QMenu m_menu;
    QSystemTrayIcon m_icon;
};

class MainWindow;
class Activation;

/// The tray with everything it drives, when a tray host runs: its controller over the process's
/// list of pairings, closing the window into the tray (told the first time), the count reset when the
/// window shows. Without a host nothing of it exists and closing the window quits.
class TrayShell
{
public:
    /// None without a tray host.
    /// `pairings` and `startAtLogin` outlive the tray.
    [[nodiscard]] static std::unique_ptr<TrayShell> start(
        Activation &activation, Pairings &pairings, StartAtLogin &startAtLogin);
    TrayShell(Activation &activation, Pairings &pairings, StartAtLogin &startAtLogin);
    ~TrayShell();

    /// Closing `window` goes into the tray, and showing it resets the count. Once the window
    /// exists: a start in the background makes it only when the user opens it.
    void attachWindow(MainWindow &window);

    [[nodiscard]] TrayController &controller() { return *m_controller; }

private:
    QSettings m_settings;
    std::unique_ptr<TrayController> m_controller;
    std::unique_ptr<Tray> m_tray;
};

} // namespace ostrelin::runner
