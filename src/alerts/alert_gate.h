#pragma once

#include "common/json.h"
#include "platform/scheduler.h"

#include <QDateTime>
#include <QHash>
#include <QString>

#include <deque>
#include <optional>

namespace ostrelin {

/// Keeps repeats and floods of alerts away from the user: one alert per key and level every 10 minutes
/// (`fresh`), at most 5 alerts a minute (`room`), and a summary of what `room` held back (`flush`).
/// One gate per watched shield or Skerra account; nothing is persisted.
class AlertGate
{
public:
    /// Repeat window of `fresh`.
    Duration window = std::chrono::seconds(600);
    /// Window of the rate limit.
    Duration roomWindow = std::chrono::seconds(60);
    /// Alerts let through per roomWindow.
    int roomLimit = 5;

    /// Rank of an alert level: throttle 1, challenge 2, block 3, ban 4, money 5, approval 6, others 0.
    [[nodiscard]] static int rank(const QString &level);

    /// True when no alert of the same or a higher rank was let through for `key` within the window;
    /// then the key's window starts again at `now`. A subject that escalates passes at once.
    [[nodiscard]] bool fresh(const QString &key, const QString &level, const QDateTime &now);

    /// How long ago `key` was last let through, none when it is not remembered.
    [[nodiscard]] std::optional<Duration> sinceLast(const QString &key, const QDateTime &now) const;

    /// True when fewer than roomLimit alerts passed in the last roomWindow (and counts this one);
    /// otherwise the payload's "level" and "country" are counted for the next summary.
    [[nodiscard]] bool room(const json::bj::object &payload, const QDateTime &now);

    /// Forgets keys whose window has run out; then, when `room` held alerts back, returns their summary
    /// payload ("t" "summary", "install", "count", "levels", "countries") and starts counting afresh.
    /// During quiet hours the summary is dropped, and what it counted is forgotten.
    [[nodiscard]] std::optional<json::bj::object> flush(const QDateTime &now, const QString &install, bool quiet);

    /// Alerts held back since the last flush.
    [[nodiscard]] int heldBack() const { return m_count; }
    /// Keys whose last alert is remembered.
    [[nodiscard]] qsizetype remembered() const { return m_last.size(); }

private:
    struct Last
    {
        int rank = 0;
        qint64 at = 0; // ms since the epoch
    };
    [[nodiscard]] bool expired(const Last &last, qint64 now) const;
    void forgetExpired(qint64 now);

    QHash<QString, Last> m_last;
    qsizetype m_pruneAt = 64;
    std::deque<qint64> m_sent;
    int m_count = 0;
    json::bj::object m_levels;
    json::bj::object m_countries;
};

} // namespace ostrelin
