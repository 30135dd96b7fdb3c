#pragma once

#include "platform/scheduler.h"

#include <QDateTime>
#include <QObject>

#include <optional>

namespace ostrelin {

/// A pause of the system notifications that this computer raises for the desktop watchers' alerts.
/// While it runs, alerts still reach the window's banner and are still counted; only the system
/// notifications are held. It ends by itself at its end time, or earlier when lifted. It lives for
/// the run of the program (a pause is not kept across starts).
class AlertSnooze : public QObject
{
    Q_OBJECT
public:
    static constexpr Duration Hour = std::chrono::hours(1);
    /// "Tomorrow morning" is the next 08:00, local time.
    static constexpr int MorningHour = 8;

    static AlertSnooze &instance();

    /// Pauses from now for `length` (replacing any pause that runs).
    void snoozeFor(Duration length);
    /// Pauses until the next local morning.
    void snoozeUntilMorning();
    /// Ends the pause now.
    void lift();

    /// True while a pause runs.
    [[nodiscard]] bool active() const { return m_until.has_value(); }
    /// The end of the running pause (UTC), none without one.
    [[nodiscard]] std::optional<QDateTime> until() const { return m_until; }

    /// The first local `MorningHour`:00 after `now`.
    [[nodiscard]] static QDateTime nextMorning(const QDateTime &now);

    /// One alert of the watchers reached this computer (shown, held or told in the window).
    void countAlert() { Q_EMIT alerted(); }

Q_SIGNALS:
    /// The pause began, moved, was lifted or ran out.
    void changed();
    void alerted();

private:
    void pauseUntil(QDateTime end);

    std::optional<QDateTime> m_until;
    Timer m_end;
};

} // namespace ostrelin
