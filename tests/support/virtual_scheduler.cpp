#include "virtual_scheduler.h"

#include <QCoreApplication>
#include <QAbstractEventDispatcher>
#include <QEventLoop>

namespace ostrelin::testing {

VirtualScheduler::VirtualScheduler(QDateTime start)
    : m_now(std::move(start))
{
}

VirtualScheduler::~VirtualScheduler()
{
    if (m_installed)
        Scheduler::setInstance(m_previous);
}

void VirtualScheduler::install()
{
    if (!m_installed) {
        m_previous = &Scheduler::instance();
        m_installed = true;
    }
    Scheduler::setInstance(this);
}

Timer VirtualScheduler::add(Duration delay, Duration interval, std::function<void()> fn, bool periodic)
{
    auto state = std::make_shared<ostrelin::detail::TimerState>();
    state->fn = std::move(fn);
    state->periodic = periodic;
    const auto key = std::make_pair(m_offsetMs + std::max<qint64>(0, delay.count()), m_seq++);
    m_queue.emplace(key, Entry{state, interval});
    ++m_started;
    return Timer(std::move(state));
}

Timer VirtualScheduler::singleShot(Duration delay, std::function<void()> fn)
{
    return add(delay, delay, std::move(fn), false);
}

Timer VirtualScheduler::periodic(Duration interval, std::function<void()> fn)
{
    // A zero interval would fire for ever within one advance().
    return add(interval, std::max(interval, Duration(1)), std::move(fn), true);
}

void VirtualScheduler::runPending()
{
    // Resumed coroutines may post further events; drain until quiet.
    for (int round = 0; round < 100; ++round) {
        QCoreApplication::sendPostedEvents(nullptr, 0);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        if (!QCoreApplication::instance()->eventDispatcher()->processEvents(QEventLoop::AllEvents))
            break;
    }
}

void VirtualScheduler::advance(Duration d)
{
    const qint64 target = m_offsetMs + std::max<qint64>(0, d.count());
    runPending();
    while (!m_queue.empty()) {
        auto it = m_queue.begin();
        if (it->first.first > target)
            break;
        const qint64 due = it->first.first;
        Entry entry = it->second;
        m_queue.erase(it);
        auto state = entry.state.lock();
        if (!state || state->cancelled)
            continue;
        m_now = m_now.addMSecs(due - m_offsetMs);
        m_offsetMs = due;
        if (state->periodic) {
            m_queue.emplace(std::make_pair(due + entry.interval.count(), m_seq++), entry);
        } else {
            state->cancelled = true;
        }
        auto fn = state->fn; // the callback may cancel the timer that runs it
        if (fn)
            fn();
        runPending();
    }
    m_now = m_now.addMSecs(target - m_offsetMs);
    m_offsetMs = target;
    runPending();
}

int VirtualScheduler::pendingTimers() const
{
    int n = 0;
    for (const auto &[key, entry] : m_queue) {
        auto state = entry.state.lock();
        if (state && !state->cancelled)
            ++n;
    }
    return n;
}

} // namespace ostrelin::testing
