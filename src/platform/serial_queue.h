#pragma once

#include <QCoreApplication>

#include <coroutine>
#include <deque>
#include <utility>

namespace ostrelin {

/// Lets asynchronous operations run one at a time, in the order they asked: `co_await queue.next()`
/// waits for the turn and gives a Turn, and dropping the Turn passes it on.
class SerialQueue
{
public:
    class Turn
    {
    public:
        explicit Turn(SerialQueue *queue)
            : m_queue(queue)
        { }
        Turn(Turn &&other) noexcept
            : m_queue(std::exchange(other.m_queue, nullptr))
        { }
        Turn(const Turn &) = delete;
        Turn &operator=(const Turn &) = delete;
        Turn &operator=(Turn &&) = delete;
        ~Turn()
        {
            if (m_queue)
                m_queue->release();
        }

    private:
        SerialQueue *m_queue;
    };

    class Wait
    {
    public:
        explicit Wait(SerialQueue &queue)
            : m_queue(&queue)
        { }
        Wait(Wait &&other) noexcept = default;
        bool await_ready() noexcept
        {
            if (m_queue->m_busy)
                return false;
            m_queue->m_busy = true;
            return true;
        }
        void await_suspend(std::coroutine_handle<> handle) { m_queue->m_waiting.push_back(handle); }
        Turn await_resume() noexcept { return Turn(m_queue); }

    private:
        SerialQueue *m_queue;
    };

    [[nodiscard]] Wait next() { return Wait(*this); }

private:
    void release()
    {
        if (m_waiting.empty()) {
            m_busy = false;
            return;
        }
        // The turn passes straight to the next waiter; it resumes from the event loop, not from
        // inside the operation that just ended.
        auto handle = m_waiting.front();
        m_waiting.pop_front();
        Q_ASSERT(QCoreApplication::instance());
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [handle] { handle.resume(); }, Qt::QueuedConnection);
    }

    bool m_busy = false;
    std::deque<std::coroutine_handle<>> m_waiting;
};

} // namespace ostrelin
