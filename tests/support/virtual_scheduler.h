#pragma once

#include "platform/scheduler.h"

#include <QDateTime>

#include <map>
#include <memory>

namespace ostrelin::testing {

/// A scheduler whose clock moves only when the test advances it.
/// Timers fire in time order (ties in the order they were started); queued events run between them.
class VirtualScheduler final : public Scheduler
{
public:
    explicit VirtualScheduler(QDateTime start = QDateTime(QDate(2026, 3, 14), QTime(9, 0), Qt::UTC));
    ~VirtualScheduler() override;

    [[nodiscard]] QDateTime now() const override { return m_now; }
    [[nodiscard]] Timer singleShot(Duration delay, std::function<void()> fn) override;
    [[nodiscard]] Timer periodic(Duration interval, std::function<void()> fn) override;

    /// Moves the clock forward by `d`, firing every timer that falls due on the way.
    void advance(Duration d);
    /// Runs queued events (posted calls, deferred deletes, resumed coroutines) without moving the clock.
    void runPending();
    /// Sets the clock without firing timers (for tests that need a particular wall time).
    void setNow(const QDateTime &t) { m_now = t; }

    /// Number of timers that may still fire.
    [[nodiscard]] int pendingTimers() const;
    /// Number of timers started so far (a periodic one counts once).
    [[nodiscard]] int startedTimers() const { return m_started; }

    /// Installs this scheduler as Scheduler::instance() for its lifetime.
    void install();

private:
    struct Entry
    {
        std::weak_ptr<ostrelin::detail::TimerState> state;
        Duration interval;
    };
    Timer add(Duration delay, Duration interval, std::function<void()> fn, bool periodic);

    QDateTime m_now;
    // Ordered by (due time in ms since start, sequence number).
    std::map<std::pair<qint64, quint64>, Entry> m_queue;
    quint64 m_seq = 0;
    int m_started = 0;
    qint64 m_offsetMs = 0;
    bool m_installed = false;
    Scheduler *m_previous = nullptr;
};

} // namespace ostrelin::testing
