#pragma once

#include "alerts/alert_ledger.h"
#include "common/notifications.h"
#include "platform/scheduler.h"
#include "shield/shield.h"

#include <QSet>
#include <QString>

#include <deque>
#include <functional>

namespace ostrelin {

/// One voice for the desktop watchers of every pairing: each shield's gate keeps its own floods down,
/// and this cap keeps their sum readable. At most `Limit` notifications go out per `Window`; the rest
/// are folded into one summary a window later that says how many alerts on how many pairings were held.
/// Approval requests always pass, since a human decision waits on them; they and the summary take their
/// place in the window like any other notification. What it folds goes to the AlertLedger.
class AlertCap
{
public:
    /// Where the alerts that pass go (the entry they belong to, the payload).
    using Sink = std::function<void(const Shield &entry, const notifications::Payload &payload)>;

    /// Notifications let through per Window, across every pairing.
    static constexpr int Limit = 10;
    /// Window of the cap; the summary of what it held follows the first held alert by this much.
    static constexpr Duration Window = std::chrono::seconds(60);
    /// What a click on the summary opens: the home screen (no shield id has this form).
    static inline const QString HomeTarget = QStringLiteral("home:");

    explicit AlertCap(Sink sink);
    AlertCap(const AlertCap &) = delete;
    AlertCap &operator=(const AlertCap &) = delete;

    /// One alert of `entry`: to the sink when the window has room (or it is an approval request), else
    /// counted for the next summary. A shield's own summary counts as the alerts it names.
    void offer(const Shield &entry, const notifications::Payload &payload);

    /// Drops the summary that was due (what it held still goes to the ledger): nothing goes to the sink
    /// after this until the next offer.
    void stop();

    /// Alerts held since the last summary, and the pairings they came from.
    [[nodiscard]] int heldBack() const { return m_count; }
    [[nodiscard]] qsizetype heldShields() const { return m_shields.size(); }

    /// The entry a summary across pairings is delivered for: its id is HomeTarget and its name the app's.
    [[nodiscard]] static Shield homeEntry();

private:
    void send(const Shield &entry, const notifications::Payload &payload, qint64 now);
    void flush();
    /// Records what the summary tells, or would have told, in the ledger and starts the count again.
    void release();

    Sink m_sink;
    std::deque<qint64> m_sent; // ms since the epoch
    int m_count = 0;
    QSet<QString> m_shields;
    /// Those of `m_shields` that are Skerra accounts.
    QSet<QString> m_accounts;
    json::bj::object m_levels;
    /// What the next summary tells, for the ledger once it is made.
    QList<HeldAlert> m_held;
    bool m_summaryDue = false;
    Timer m_summary;
};

} // namespace ostrelin
