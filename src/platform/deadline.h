#pragma once

#include "platform/scheduler.h"

#include <coroutine>
#include <functional>
#include <memory>

namespace ostrelin {

/// Awaits one event that something outside the coroutine reports, or a deadline on the scheduler,
/// whichever comes first; `co_await` gives true when the deadline came first. `start` receives the
/// function to call when the event happens; calling it late, twice or after the awaiting coroutine is
/// gone does nothing. It has a constructor on purpose: GCC 12 mishandles braced awaiters.
class EventOrDeadline
{
public:
    using Settle = std::function<void()>;
    using Start = std::function<void(Settle settle)>;

    EventOrDeadline(Duration deadline, Start start)
        : m_deadline(deadline)
        , m_start(std::move(start))
        , m_state(std::make_shared<State>())
    { }
    EventOrDeadline(EventOrDeadline &&) noexcept = default;
    EventOrDeadline(const EventOrDeadline &) = delete;

    bool await_ready() const noexcept { return false; }

    bool await_suspend(std::coroutine_handle<> handle)
    {
        m_state->handle = handle;
        const std::weak_ptr<State> weak = m_state;
        m_state->starting = true;
        m_state->timer = Scheduler::instance().singleShot(m_deadline, [weak] {
            if (auto state = weak.lock())
                finish(state, true);
        });
        m_start([weak] {
            if (auto state = weak.lock())
                finish(state, false);
        });
        m_state->starting = false;
        // An event reported from inside `start` resumes at once instead of from within this call.
        return !m_state->settled;
    }

    bool await_resume() const noexcept { return m_state->timedOut; }

private:
    struct State
    {
        std::coroutine_handle<> handle;
        Timer timer;
        bool starting = false;
        bool settled = false;
        bool timedOut = false;
    };

    static void finish(const std::shared_ptr<State> &state, bool timedOut)
    {
        if (state->settled)
            return;
        state->settled = true;
        state->timedOut = timedOut;
        // A timer that fired is left alone: it is still running the callback that got here.
        if (!timedOut)
            state->timer.cancel();
        if (!state->starting)
            std::exchange(state->handle, {}).resume();
    }

    Duration m_deadline;
    Start m_start;
    std::shared_ptr<State> m_state;
};

} // namespace ostrelin
