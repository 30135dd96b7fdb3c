/*
 * Runs timers, socket notifiers and queued calls on a worker thread whose event loop sits on the
 * epoll dispatcher, and checks what fired, how often and in what order. The test body stays on its
 * own thread, hands work over through blocking or queued calls, and reads back a mutex-guarded log
 * of strings. The dispatcher's after-wake callback writes "wake" into the same log, so wake-ups
 * can be counted against the handlers' entries. Timers and notifiers belong to the worker thread,
 * so they are made there and handed to the fixture, which destroys them there too.
 */
#include "platform/epoll_dispatcher.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>

#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

using namespace ostrelin;

namespace {

/// A thread that runs its event loop on the epoll dispatcher, and what happened on it, in order.
class EpollThread
{
public:
    EpollThread()
    {
        auto *dispatcher = new EpollEventDispatcher;
        dispatcher->setAfterWake([this] { note("wake"); });
        // QThread takes ownership of the dispatcher, and accepts one only before the thread has
        // started.
        m_thread.setEventDispatcher(dispatcher);
        m_context = std::make_unique<QObject>();
        // Calls invoked on this object run in the thread it lives in, which is what carries work
        // across.
        m_context->moveToThread(&m_thread);
        m_thread.start();
    }
    ~EpollThread()
    {
        // Qt timers and notifiers must be destroyed in their own thread, so this comes before
        // quit. If a test has already ended the loop, a blocking call would wait forever, hence
        // the check.
        if (m_thread.isRunning())
            onThread([this] { m_owned.clear(); });
        m_thread.quit();
        m_thread.wait();
    }

    /// Queues `work` for the thread.
    template <typename Work> void post(Work work)
    {
        QMetaObject::invokeMethod(m_context.get(), std::move(work), Qt::QueuedConnection);
    }

    /// Runs `work` on the thread and waits for it.
    template <typename Work> void onThread(Work work)
    {
        // Must not be called from the worker itself: it would wait for a loop that is busy
        // waiting.
        QMetaObject::invokeMethod(m_context.get(), std::move(work), Qt::BlockingQueuedConnection);
    }

    /// Keeps `object` (made on the thread) until the thread ends.
    void keep(QObject *object) { m_owned.emplace_back(object); }

    void note(std::string what)
    {
        const std::lock_guard lock(m_mutex);
        m_log.push_back(std::move(what));
    }
    std::vector<std::string> log()
    {
        const std::lock_guard lock(m_mutex);
        // Returns a copy, so callers can search it without the lock while the worker goes on
        // writing.
        return m_log;
    }
    /// Waits (up to 5 s) until `done` holds for the log.
    template <typename Done> bool waitFor(Done done)
    {
        QElapsedTimer clock;
        clock.start();
        // The log is looked at before the clock, so a condition that already holds returns at
        // once.
        while (!done(log())) {
            if (clock.elapsed() > 5000)
                return false;
            QThread::msleep(2);
        }
        return true;
    }

    QThread m_thread;

private:
    std::unique_ptr<QObject> m_context;
    std::vector<std::unique_ptr<QObject>> m_owned;
    std::mutex m_mutex;
    std::vector<std::string> m_log;
};

qsizetype count(const std::vector<std::string> &log, const std::string &what)
{
    return std::count(log.begin(), log.end(), what);
}

struct SocketPair
{
    SocketPair() { EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0); }
    ~SocketPair()
    {
        ::close(fds[0]);
        ::close(fds[1]);
    }
    // One byte per call, and the handlers read one byte at a time, so each send accounts for one
    // "read" in the log.
    void send() const { EXPECT_EQ(::write(fds[1], "x", 1), 1); }
    int fds[2];
};

} // namespace

TEST(EpollEventDispatcher, TimersFireInTheirOrderAndStopWhenStopped)
{
    EpollThread thread;
    thread.onThread([&] {
        QTimer::singleShot(40, [&] { thread.note("late"); });
        QTimer::singleShot(5, [&] { thread.note("early"); });
        auto *repeating = new QTimer;
        thread.keep(repeating);
        QObject::connect(repeating, &QTimer::timeout, [&, repeating] {
            thread.note("tick");
            // The tick is noted before it is counted, so the third one stops the timer and the log
            // ends with exactly three.
            if (count(thread.log(), "tick") == 3)
                repeating->stop();
        });
        repeating->start(2);
        auto *stopped = new QTimer;
        thread.keep(stopped);
        QObject::connect(stopped, &QTimer::timeout, [&] { thread.note("stopped"); });
        stopped->start(1);
        // Stopped in the same call that started it, before the loop regains control, so it has no
        // chance to fire.
        stopped->stop();
    });
    ASSERT_TRUE(thread.waitFor([](const auto &log) { return count(log, "late") == 1; }));
    // Time enough for a 2 ms timer that was not really stopped to show extra ticks.
    QThread::msleep(30);
    const auto log = thread.log();
    const auto early = std::find(log.begin(), log.end(), "early");
    // If "early" is missing, its position is the log's end, which lies beyond "late", so the check
    // fails then as well.
    EXPECT_LT(early - log.begin(), std::find(log.begin(), log.end(), "late") - log.begin());
    EXPECT_EQ(count(log, "tick"), 3);
    EXPECT_EQ(count(log, "stopped"), 0);
}

TEST(EpollEventDispatcher, ASocketWakesItsNotifierOnlyWhenReadyAndWhileEnabled)
{
    EpollThread thread;
    SocketPair pair;
    QSocketNotifier *notifier = nullptr;
    thread.onThread([&] {
        notifier = new QSocketNotifier(pair.fds[0], QSocketNotifier::Read);
        thread.keep(notifier);
        QObject::connect(notifier, &QSocketNotifier::activated, [&] {
            char byte;
            (void)::read(pair.fds[0], &byte, 1);
            thread.note("read");
        });
    });
    QThread::msleep(20);
    EXPECT_EQ(count(thread.log(), "read"), 0);
    pair.send();
    ASSERT_TRUE(thread.waitFor([](const auto &log) { return count(log, "read") == 1; }));

    thread.onThread([&] { notifier->setEnabled(false); });
    pair.send();
    QThread::msleep(20);
    EXPECT_EQ(count(thread.log(), "read"), 1);
    // The byte sent while disabled still waits in the socket, so enabling the notifier must report
    // it without another send.
    thread.onThread([&] { notifier->setEnabled(true); });
    ASSERT_TRUE(thread.waitFor([](const auto &log) { return count(log, "read") == 2; }));
}

TEST(EpollEventDispatcher, ASocketNumberTakenAgainAfterACloseIsWatchedAgain)
{
    EpollThread thread;
    auto first = std::make_unique<SocketPair>();
    const int number = first->fds[0];
    thread.onThread([&] {
        // Closed while still watched: epoll lets it go by itself, the dispatcher does not know.
        auto *stale = new QSocketNotifier(number, QSocketNotifier::Read);
        thread.keep(stale);
        first.reset();
    });
    SocketPair second;
    // The system hands out the lowest free descriptor, so the pair just closed normally gives its
    // number to this one. Otherwise the test would prove nothing.
    ASSERT_EQ(second.fds[0], number) << "the system gave the number to another socket";
    thread.onThread([&] {
        auto *notifier = new QSocketNotifier(second.fds[0], QSocketNotifier::Read);
        thread.keep(notifier);
        QObject::connect(notifier, &QSocketNotifier::activated, [&] {
            char byte;
            (void)::read(second.fds[0], &byte, 1);
            thread.note("read");
        });
    });
    // The stale notifier has no handler, so a "read" can only come from the new one.
    second.send();
    EXPECT_TRUE(thread.waitFor([](const auto &log) { return count(log, "read") == 1; }));
}

TEST(EpollEventDispatcher, OneWakeUpHandlesEverySocketThatIsReady)
{
    EpollThread thread;
    std::vector<std::unique_ptr<SocketPair>> pairs(20);
    for (auto &pair : pairs)
        pair = std::make_unique<SocketPair>();
    thread.onThread([&] {
        for (size_t i = 0; i < pairs.size(); ++i) {
            auto *notifier = new QSocketNotifier(pairs[i]->fds[0], QSocketNotifier::Read);
            thread.keep(notifier);
            QObject::connect(notifier, &QSocketNotifier::activated, [&, i] {
                char byte;
                (void)::read(pairs[i]->fds[0], &byte, 1);
                thread.note("read");
            });
        }
    });
    // Every socket becomes ready while the thread is busy; the next wake-up finds them all.
    std::atomic<bool> busy = true;
    thread.post([&] {
        while (busy)
            QThread::msleep(1);
    });
    // Lets the worker enter the busy call first, so that the sends below all fall within it.
    QThread::msleep(10);
    const auto wakesBefore = count(thread.log(), "wake");
    for (const auto &pair : pairs)
        pair->send();
    busy = false;
    ASSERT_TRUE(thread.waitFor([&](const auto &log) { return count(log, "read") == qsizetype(pairs.size()); }));
    // The last read may be logged before the callback that closes its round, so the count waits
    // for that entry.
    ASSERT_TRUE(thread.waitFor([&](const auto &log) { return log.back() == "wake"; }));
    const auto log = thread.log();
    // The hand-over after a wake-up comes once, after all twenty were read: at most one more
    // wake-up (the one that ran the busy call) lies between.
    EXPECT_LE(count(log, "wake") - wakesBefore, 2);
}

TEST(EpollEventDispatcher, CallsFromOtherThreadsWakeItAndQuitEndsItsLoop)
{
    EpollThread thread;
    // Nothing is due: the loop sleeps in epoll until the call wakes it.
    QThread::msleep(20);
    thread.onThread([&] { thread.note("called"); });
    EXPECT_EQ(count(thread.log(), "called"), 1);
    thread.m_thread.quit();
    // The wait is bounded, so a loop that sleeps through quit fails the test instead of hanging
    // it.
    EXPECT_TRUE(thread.m_thread.wait(2000));
}
