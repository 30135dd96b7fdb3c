#pragma once

#include <QCoroTask>
#include <QDateTime>

#include <chrono>
#include <functional>
#include <memory>

namespace ostrelin {

using Duration = std::chrono::milliseconds;
using namespace std::chrono_literals;

namespace detail {
struct TimerState;
}

/// A running one-shot or periodic timer. Move-only; destroying it or calling cancel() stops it.
class Timer
{
public:
    Timer() = default;
    explicit Timer(std::shared_ptr<detail::TimerState> state);
    Timer(Timer &&other) noexcept = default;
    Timer &operator=(Timer &&other) noexcept;
    Timer(const Timer &) = delete;
    Timer &operator=(const Timer &) = delete;
    ~Timer();

    void cancel();
    /// True while the timer may still fire.
    [[nodiscard]] bool active() const;

private:
    std::shared_ptr<detail::TimerState> m_state;
};

/// The one source of time and timers for product code.
class Scheduler
{
public:
    virtual ~Scheduler() = default;

    /// The current instant (UTC).
    [[nodiscard]] virtual QDateTime now() const = 0;
    /// Runs `fn` once after `delay`.
    [[nodiscard]] virtual Timer singleShot(Duration delay, std::function<void()> fn) = 0;
    /// Runs `fn` every `interval`, first after one interval.
    [[nodiscard]] virtual Timer periodic(Duration interval, std::function<void()> fn) = 0;

    /// Suspends the calling coroutine for `delay`. Destroying the suspended coroutine cancels the timer.
    [[nodiscard]] QCoro::Task<void> sleep(Duration delay);

    /// The scheduler the running program uses (set once at start-up, or by a test).
    static Scheduler &instance();
    static void setInstance(Scheduler *scheduler);
};

/// The real clock and Qt's timers.
class QtScheduler final : public Scheduler
{
public:
    [[nodiscard]] QDateTime now() const override;
    [[nodiscard]] Timer singleShot(Duration delay, std::function<void()> fn) override;
    [[nodiscard]] Timer periodic(Duration interval, std::function<void()> fn) override;
};

namespace detail {
/// Shared between a Timer handle and the scheduler that will fire it.
struct TimerState
{
    std::function<void()> fn;
    bool cancelled = false;
    bool periodic = false;
    /// Scheduler-specific cancel hook (stops the backing QTimer, drops a queue entry).
    std::function<void()> onCancel;
};
} // namespace detail

} // namespace ostrelin
