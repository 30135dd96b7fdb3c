#pragma once

#include <QCoroTask>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>

#include <exception>
#include <optional>
#include <stdexcept>
#include <type_traits>

namespace ostrelin::testing {

/// Watches a task started by a test: done() tells whether it finished, get() gives its result
/// or rethrows its error. The task runs as the test drives the event loop or the virtual clock.
template<typename T>
class Watched
{
public:
    bool done() const { return m_state->done; }
    T get() const
    {
        if (!m_state->done)
            throw std::logic_error("task has not finished");
        if (m_state->error)
            std::rethrow_exception(m_state->error);
        if constexpr (!std::is_void_v<T>)
            return *m_state->value;
    }
    std::exception_ptr error() const { return m_state->error; }

    struct State
    {
        bool done = false;
        std::exception_ptr error;
        std::conditional_t<std::is_void_v<T>, bool, std::optional<T>> value{};
    };
    std::shared_ptr<State> m_state = std::make_shared<State>();
};

namespace detail {
template<typename T>
QCoro::Task<void> watchInto(QCoro::Task<T> task, std::shared_ptr<typename Watched<T>::State> state)
{
    try {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(task);
        } else {
            state->value.emplace(co_await std::move(task));
        }
    } catch (...) {
        state->error = std::current_exception();
    }
    state->done = true;
}
} // namespace detail

template<typename T>
Watched<T> watch(QCoro::Task<T> task)
{
    Watched<T> w;
    detail::watchInto<T>(std::move(task), w.m_state);
    return w;
}

/// Spins the real event loop until `pred()` holds or `ms` of real time have passed.
template<typename Pred>
bool spinUntil(Pred pred, int ms = 5000)
{
    QDeadlineTimer deadline(ms);
    while (!pred()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 10);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return true;
}

/// Runs `task` on the real event loop until it finishes (at most `ms` of real time) and returns its result.
template<typename T>
T run(QCoro::Task<T> task, int ms = 10000)
{
    auto w = watch(std::move(task));
    if (!spinUntil([&] { return w.done(); }, ms))
        throw std::runtime_error("task did not finish in time");
    return w.get();
}

} // namespace ostrelin::testing
