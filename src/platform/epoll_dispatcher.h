#pragma once

#include <QAbstractEventDispatcher>
#include <QHash>

#include <atomic>
#include <chrono>
#include <functional>
#include <vector>

class QSocketNotifier;

namespace ostrelin {

/// An event dispatcher that waits with epoll: the kernel tells it which of its sockets are ready,
/// instead of it handing over every socket on each wake-up as poll() needs. With hundreds of
/// long-lived connections that sit idle most of the time, a wake-up costs what is ready, not what
/// is open. Timers and posted events behave as on Qt's own dispatchers; after each wake-up's work
/// it runs the hook given to setAfterWake(), where the thread hands over what that wake-up
/// gathered.
class EpollEventDispatcher final : public QAbstractEventDispatcher
{
public:
    EpollEventDispatcher();
    ~EpollEventDispatcher() override;

    bool processEvents(QEventLoop::ProcessEventsFlags flags) override;
    void registerSocketNotifier(QSocketNotifier *notifier) override;
    void unregisterSocketNotifier(QSocketNotifier *notifier) override;
    void registerTimer(int timerId, qint64 interval, Qt::TimerType timerType, QObject *object) override;
    bool unregisterTimer(int timerId) override;
    bool unregisterTimers(QObject *object) override;
    [[nodiscard]] QList<TimerInfo> registeredTimers(QObject *object) const override;
    int remainingTime(int timerId) override;
    void wakeUp() override;
    void interrupt() override;

    /// Runs on the dispatcher's thread at the end of every processEvents().
    void setAfterWake(std::function<void()> hook) { m_afterWake = std::move(hook); }

private:
    using Clock = std::chrono::steady_clock;
    struct Watch
    {
        QSocketNotifier *read = nullptr;
        QSocketNotifier *write = nullptr;
        QSocketNotifier *exception = nullptr;
        quint32 events = 0;
    };
    struct Timer
    {
        int id;
        qint64 interval;
        Qt::TimerType type;
        QObject *object;
        Clock::time_point due;
    };

    /// Tells epoll what `fd` is watched for; `renew` tells it even when that seems unchanged.
    void update(int fd, Watch &watch, bool renew);
    void activate(int fd, quint32 ready);
    /// Milliseconds until the next timer is due (0 when one is), -1 without timers.
    [[nodiscard]] int nextTimeout() const;
    /// Sends the timer events that are due; true if it sent any.
    bool fireTimers();

    int m_epoll = -1;
    int m_wake = -1;
    QHash<int, Watch> m_watches;
    std::vector<Timer> m_timers;
    std::function<void()> m_afterWake;
    std::atomic<bool> m_interrupted = false;
};

} // namespace ostrelin
