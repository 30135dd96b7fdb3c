#pragma once

#include "alerts/snooze.h"
#include "link/pairings.h"
#include "shield/shield.h"
#include "shield/storage.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QSettings>
#include <QString>

#include <functional>

namespace ostrelin {

class StartAtLogin;

/// One entry of the tray menu.
struct TrayEntry
{
    enum class Kind { Action, Toggle, Info, Separator };
    Kind kind = Kind::Action;
    /// What triggering it does: "open", "shield:" + pairing id, "snooze-hour", "snooze-morning",
    /// "lift", "start-at-login", "close-to-tray", "quit"; "" for info lines and separators.
    QString id;
    QString text;
    bool checked = false;
    friend bool operator==(const TrayEntry &, const TrayEntry &) = default;
};

/// What the tray shows and does while a tray host runs: whether alerts are on, how many arrived
/// since the window was last shown, and the menu (the window, the pairings, the alert pause,
/// start at login, closing to the tray, quit). The tray icon itself belongs to the executable.
class TrayController : public QObject
{
    Q_OBJECT
public:
    struct Deps
    {
        std::function<void()> showWindow;
        std::function<void(const QString &shieldId)> openShield;
        std::function<void()> quit;
        StartAtLogin *startAtLogin = nullptr;
        AlertSnooze *snooze = &AlertSnooze::instance();
    };

    /// `settings` keeps the closing-to-tray choice and whether the user was told about it. The menu lists
    /// `pairings` (which outlives the controller) and follows each of its changes.
    TrayController(Pairings &pairings, Deps deps, QSettings *settings, QObject *parent = nullptr);

    [[nodiscard]] QList<TrayEntry> entries() const;
    [[nodiscard]] bool alertsOn() const { return !m_deps.snooze->active(); }
    /// Alerts counted since the window was last shown.
    [[nodiscard]] int unseen() const { return m_unseen; }
    [[nodiscard]] QString tooltip() const;
    /// "Alertes en pause jusqu'à 14:05", "… jusqu'à demain 08:00"; "" without a pause.
    [[nodiscard]] QString pauseText() const;

    /// Closing the window keeps the program in the tray (on unless the user turned it off).
    [[nodiscard]] bool closeToTray() const;
    void setCloseToTray(bool on);
    /// The window was closed into the tray: the text to tell the user the first time, "" afterwards.
    [[nodiscard]] QString takeCloseNotice();

    /// Runs the entry `id` (see TrayEntry::id).
    void trigger(const QString &id);
    /// The window came into view: the count starts again.
    void windowShown();
    /// Takes the list of pairings (the menu is about to show).
    [[nodiscard]] QCoro::Task<void> reload();

Q_SIGNALS:
    /// The entries, the count or the state changed.
    void changed();

private:
    Pairings &m_pairings;
    Deps m_deps;
    QSettings *m_settings;
    QList<Shield> m_shields;
    int m_unseen = 0;
};

} // namespace ostrelin
