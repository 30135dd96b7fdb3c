#pragma once

#include "cloud/live_event.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>

#include <deque>
#include <optional>

namespace ostrelin {

/// One line of the live list: an attack, or a batch of attacks the server only counted.
class LiveRow
{
public:
    /// A row for `attack`, stamped with its `at` or, without one, with the scheduler's now.
    [[nodiscard]] static LiveRow ofAttack(const LiveAttack &attack);
    /// A skipped-batch row for one app of a tick, stamped with the tick's `at` or the scheduler's now.
    [[nodiscard]] static LiveRow ofSkipped(const LiveTickApp &app, const std::optional<QDateTime> &tickAt);

    /// The attack shown; none for a skipped batch.
    [[nodiscard]] const std::optional<LiveAttack> &attack() const { return m_attack; }
    /// Attacks in a skipped batch; 0 for an attack row.
    [[nodiscard]] qint64 skipped() const { return m_skipped; }
    /// Project id of the app hit ("" when unknown).
    [[nodiscard]] QString app() const { return m_attack ? m_attack->app() : m_app; }
    /// Display host of that app ("" when unknown).
    [[nodiscard]] QString host() const { return m_attack ? m_attack->host() : m_host; }
    /// When it happened (UTC; shown in local time).
    [[nodiscard]] const QDateTime &time() const { return m_time; }
    /// "observed" for an attack that was only observed, whatever an action said; else the
    /// outcome an action set; else "noted" for an attack and "" for a skipped batch.
    [[nodiscard]] QString outcome() const;

private:
    friend class LiveBoard;
    LiveRow() = default;

    std::optional<LiveAttack> m_attack;
    qint64 m_skipped = 0;
    // Skipped batches only: an attack row reads both from its attack when asked.
    QString m_app;
    QString m_host;
    QDateTime m_time;
    std::optional<QString> m_storedOutcome;
    /// The attack's ip as sent, so that actions match rows without reading each attack again.
    QByteArray m_ip;
};

/// What the cloud screen draws from the live stream: the latest attacks, three rolling
/// per-tick series (one tick a second) and short per-app request series. No I/O, no timers;
/// every list is bounded, so hours of streaming cost constant memory.
class LiveBoard
{
public:
    using Series = std::deque<qint64>;

    static constexpr int MaxRows = 50;
    static constexpr int SeriesLength = 60;
    static constexpr int AppSeriesLength = 5;
    /// Apps tracked at once; beyond it the app silent for longest is forgotten.
    static constexpr int MaxApps = 512;

    /// Folds one event in. True only for an attack (the caller then reloads early).
    bool apply(const LiveEvent &event);
    /// Empties the series and the per-app map; the rows stay, so recent attacks survive a reconnect.
    void clear();

    /// Newest first, at most 50.
    [[nodiscard]] const std::deque<LiveRow> &rows() const { return m_rows; }
    /// Rows added since the board was made. Rows only ever join at the front, so the row at index
    /// i is the (added() − i)-th ever added: a key that stays with it while it is listed.
    [[nodiscard]] quint64 added() const { return m_added; }
    /// `requests` of each tick, oldest first, at most 60.
    [[nodiscard]] const Series &requestsSeries() const { return m_requests; }
    /// `blocked` of each tick, oldest first, at most 60.
    [[nodiscard]] const Series &blockedSeries() const { return m_blocked; }
    /// Attacks per tick (attack events since the previous tick plus the tick's skipped counts).
    [[nodiscard]] const Series &attemptsSeries() const { return m_attempts; }
    /// The last five per-tick request counts of an app (0 for ticks that did not mention it);
    /// null for an app never seen since the last clear().
    [[nodiscard]] const Series *appSeries(const QString &appId) const;
    /// Number of apps in the per-app map.
    [[nodiscard]] qsizetype appCount() const { return m_apps.size(); }
    /// Attack events received since the last tick.
    [[nodiscard]] qint64 pendingAttacks() const { return m_pending; }

    /// Mean of the last five requests values; 0 without ticks.
    [[nodiscard]] double rate() const { return avg(m_requests); }
    /// Mean of the last five blocked values; 0 without ticks.
    [[nodiscard]] double blockedRate() const { return avg(m_blocked); }
    /// Sum of the attempts series.
    [[nodiscard]] qint64 attempts60() const;
    /// Mean of an app's series; 0 for an unknown app.
    [[nodiscard]] double appRate(const QString &appId) const;

    /// `list` left-padded with zeros to exactly 60 entries, for a 60-bar chart.
    [[nodiscard]] static QList<qint64> series(const Series &list);
    /// 0 for an empty list, else the mean of its last five entries (of all when fewer).
    [[nodiscard]] static double avg(const Series &list);

private:
    struct AppEntry
    {
        Series values;
        quint64 lastTick = 0;
    };

    void add(LiveRow row);
    static void push(Series &list, qint64 value, qsizetype keep = SeriesLength);
    void applyTick(const LiveTick &tick);
    void applyAction(const LiveAction &action);
    AppEntry &appEntry(const QString &id);

    std::deque<LiveRow> m_rows;
    Series m_requests;
    Series m_blocked;
    Series m_attempts;
    QHash<QString, AppEntry> m_apps;
    quint64 m_tick = 0;
    qint64 m_pending = 0;
    quint64 m_added = 0;
};

} // namespace ostrelin
