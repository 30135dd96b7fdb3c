#pragma once

#include "alerts/alert_ledger.h"
#include "common/notifications.h"
#include "platform/scheduler.h"
#include "shield/shield.h"

#include <QHash>
#include <QSet>
#include <QString>

#include <deque>
#include <functional>
#include <optional>

namespace ostrelin {

/// One voice for the desktop watchers of every pairing: each shield's gate keeps its own floods down,
/// and this cap keeps their sum readable. At most `Limit` notifications go out per `Window`; the rest
/// are folded into one summary a window later that says how many alerts on how many pairings were held.
/// Approval requests always pass, since a human decision waits on them; they and the summary take their
/// place in the window like any other notification. What it folds goes to the AlertLedger.
///
/// When quiet hours end, it also says in one notification what they held on every pairing whose quiet
/// hours ended with them, from the alert history (since the last such digest, so what was held before
/// the program stopped is told at the next start): what still stands first (a shield that still does not
/// answer: its own alert is folded in), then the count; nothing after quiet hours that held nothing.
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
    /// What a click on the digest of quiet hours opens: the history over a span, as
    /// "history:" + first ms since the epoch + "-" + last ms.
    static inline const QString HistoryTarget = QStringLiteral("history:");
    /// How long after a pairing's quiet hours end its digest waits for the other pairings whose quiet
    /// hours end at the same time, so that one notification tells them all.
    static constexpr Duration DigestAfter = std::chrono::seconds(90);
    /// The message a watcher's rules give when a shield's quiet hours are over (or found over at the
    /// first look after start-up); the cap keeps it for the digest and never passes it on.
    static inline const char *const QuietOver = "quiet_over";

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
    /// The entry a digest is delivered for: its id is the HistoryTarget of its span.
    [[nodiscard]] static Shield historyEntry(const QDateTime &from, const QDateTime &to);
    /// The span of a HistoryTarget id; none for any other id.
    [[nodiscard]] static std::optional<std::pair<QDateTime, QDateTime>> spanOf(const QString &id);

private:
    void send(const Shield &entry, const notifications::Payload &payload, qint64 now);
    /// `entry`'s quiet hours are over: its digest is due DigestAfter from now, unless one is already.
    void quietOver(const Shield &entry);
    /// Alerts held by `entry`'s quiet hours that no digest told yet.
    [[nodiscard]] qint64 undigested(const Shield &entry);
    void digest();
    [[nodiscard]] QDateTime digestedUntil(const QString &pairingId);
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

    /// The pairings whose quiet hours ended, for the digest that is due.
    QList<Shield> m_quietOver;
    /// What still stands, for the digest: the alerts it folds in, in the order they came.
    QList<std::pair<Shield, notifications::Payload>> m_still;
    Timer m_digest;
    /// Until when each pairing's quiet hours were told; the last digest in the history for the others.
    QHash<QString, QDateTime> m_digested;
    std::optional<QDateTime> m_lastDigest;
};

} // namespace ostrelin
