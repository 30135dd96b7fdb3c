#include "scheduler.h"

#include <QTimer>

#include <coroutine>

namespace ostrelin {

Timer::Timer(std::shared_ptr<detail::TimerState> state)
    : m_state(std::move(state))
{
}

Timer &Timer::operator=(Timer &&other) noexcept
{
    if (this != &other) {
        cancel();
        m_state = std::move(other.m_state);
    }
    return *this;
}

Timer::~Timer()
{
    cancel();
}

void Timer::cancel()
{
    if (!m_state)
        return;
    auto state = std::move(m_state);
    if (!state->cancelled) {
        state->cancelled = true;
        if (state->onCancel)
            std::exchange(state->onCancel, {})();
    }
    // The callback may own objects whose lifetime is tied to this timer.
    state->fn = {};
}

bool Timer::active() const
{
    return m_state && !m_state->cancelled;
}

namespace {

Scheduler *g_scheduler = nullptr;

// Awaiters get constructors, never braced initialisation: GCC 12 destroys the members of a
// braced aggregate temporary in a co_await expression twice.
class SleepAwaiter
{
public:
    SleepAwaiter(Scheduler &scheduler, Duration delay)
        : scheduler(scheduler)
        , delay(delay)
    {
    }

    bool await_ready() const noexcept { return delay <= Duration::zero(); }
    void await_suspend(std::coroutine_handle<> handle)
    {
        timer = scheduler.singleShot(delay, [handle] { handle.resume(); });
    }
    void await_resume() const noexcept {}

private:
    Scheduler &scheduler;
    Duration delay;
    Timer timer;
};

} // namespace

QCoro::Task<void> Scheduler::sleep(Duration delay)
{
    co_await SleepAwaiter(*this, delay);
}

Scheduler &Scheduler::instance()
{
    if (!g_scheduler) {
        static QtScheduler real;
        g_scheduler = &real;
    }
    return *g_scheduler;
}

void Scheduler::setInstance(Scheduler *scheduler)
{
    g_scheduler = scheduler;
}

QDateTime QtScheduler::now() const
{
    return QDateTime::currentDateTimeUtc();
}

namespace {

Timer startQtTimer(Duration delay, std::function<void()> fn, bool periodic)
{
    auto state = std::make_shared<detail::TimerState>();
    state->fn = std::move(fn);
    state->periodic = periodic;
    auto *timer = new QTimer;
    timer->setSingleShot(!periodic);
    timer->setTimerType(Qt::PreciseTimer);
    std::weak_ptr<detail::TimerState> weak = state;
    QObject::connect(timer, &QTimer::timeout, timer, [weak, timer] {
        auto s = weak.lock();
        if (!s || s->cancelled) {
            timer->deleteLater();
            return;
        }
        if (!s->periodic) {
            s->cancelled = true;
            s->onCancel = {};
            timer->deleteLater();
        }
        auto fn = s->fn; // the callback may cancel or replace the timer that runs it
        if (fn)
            fn();
    });
    state->onCancel = [timer] {
        timer->stop();
        timer->deleteLater();
    };
    timer->start(std::max<qint64>(0, delay.count()));
    return Timer(std::move(state));
}

} // namespace

Timer QtScheduler::singleShot(Duration delay, std::function<void()> fn)
{
    return startQtTimer(delay, std::move(fn), false);
}

Timer QtScheduler::periodic(Duration interval, std::function<void()> fn)
{
    return startQtTimer(interval, std::move(fn), true);
}

} // namespace ostrelin
