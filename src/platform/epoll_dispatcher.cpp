#include "platform/epoll_dispatcher.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QThread>

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstring>

namespace ostrelin {

namespace {

/// What a kind of notifier waits for. A hang-up or an error wakes readers and writers alike: the
/// next read or write then reports it, as with poll().
quint32 eventsOf(QSocketNotifier::Type type)
{
    switch (type) {
    case QSocketNotifier::Read:
        return EPOLLIN | EPOLLRDHUP;
    case QSocketNotifier::Write:
        return EPOLLOUT;
    case QSocketNotifier::Exception:
        return EPOLLPRI;
    }
    return 0;
}

} // namespace

EpollEventDispatcher::EpollEventDispatcher()
    : m_epoll(epoll_create1(EPOLL_CLOEXEC))
    , m_wake(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
{
    if (m_epoll < 0 || m_wake < 0)
        qFatal("cannot make an epoll event dispatcher: %s", strerror(errno));
    epoll_event event {};
    event.events = EPOLLIN;
    event.data.fd = m_wake;
    epoll_ctl(m_epoll, EPOLL_CTL_ADD, m_wake, &event);
}

EpollEventDispatcher::~EpollEventDispatcher()
{
    ::close(m_wake);
    ::close(m_epoll);
}

void EpollEventDispatcher::update(int fd, Watch &watch, bool renew)
{
    quint32 events = 0;
    if (watch.read)
        events |= eventsOf(QSocketNotifier::Read);
    if (watch.write)
        events |= eventsOf(QSocketNotifier::Write);
    if (watch.exception)
        events |= eventsOf(QSocketNotifier::Exception);
    if (events == watch.events && !renew)
        return;
    epoll_event event {};
    event.events = events;
    event.data.fd = fd;
    if (events == 0) {
        epoll_ctl(m_epoll, EPOLL_CTL_DEL, fd, nullptr);
        m_watches.remove(fd);
        return;
    }
    const int op = watch.events == 0 ? EPOLL_CTL_ADD : EPOLL_CTL_MOD;
    int done = epoll_ctl(m_epoll, op, fd, &event);
    // A socket closed while still watched left epoll by itself; its number may be a new socket's.
    if (done != 0 && op == EPOLL_CTL_MOD && errno == ENOENT)
        done = epoll_ctl(m_epoll, EPOLL_CTL_ADD, fd, &event);
    if (done != 0)
        qWarning("epoll cannot watch socket %d: %s", fd, strerror(errno));
    watch.events = events;
}

void EpollEventDispatcher::registerSocketNotifier(QSocketNotifier *notifier)
{
    const int fd = int(notifier->socket());
    Watch &watch = m_watches[fd];
    switch (notifier->type()) {
    case QSocketNotifier::Read:
        watch.read = notifier;
        break;
    case QSocketNotifier::Write:
        watch.write = notifier;
        break;
    case QSocketNotifier::Exception:
        watch.exception = notifier;
        break;
    }
    // Told to epoll again even when nothing seems to change: the number may be a new socket's.
    update(fd, watch, true);
}

void EpollEventDispatcher::unregisterSocketNotifier(QSocketNotifier *notifier)
{
    const int fd = int(notifier->socket());
    const auto it = m_watches.find(fd);
    if (it == m_watches.end())
        return;
    for (QSocketNotifier **slot : { &it->read, &it->write, &it->exception }) {
        if (*slot == notifier)
            *slot = nullptr;
    }
    update(fd, *it, false);
}

void EpollEventDispatcher::activate(int fd, quint32 ready)
{
    // Each notifier is looked up again: the one before may have removed or replaced it.
    const auto send = [&](QSocketNotifier *Watch::*slot) {
        const auto it = m_watches.constFind(fd);
        if (it == m_watches.cend() || !(it.value().*slot))
            return;
        QEvent event(QEvent::SockAct);
        QCoreApplication::sendEvent(it.value().*slot, &event);
    };
    const quint32 failed = EPOLLERR | EPOLLHUP;
    if (ready & (EPOLLIN | EPOLLRDHUP | failed))
        send(&Watch::read);
    if (ready & (EPOLLOUT | failed))
        send(&Watch::write);
    if (ready & EPOLLPRI)
        send(&Watch::exception);
}

void EpollEventDispatcher::registerTimer(int timerId, qint64 interval, Qt::TimerType timerType, QObject *object)
{
    m_timers.push_back({ timerId, interval, timerType, object, Clock::now() + std::chrono::milliseconds(interval) });
}

bool EpollEventDispatcher::unregisterTimer(int timerId)
{
    const auto it = std::find_if(m_timers.begin(), m_timers.end(), [&](const Timer &t) { return t.id == timerId; });
    if (it == m_timers.end())
        return false;
    m_timers.erase(it);
    return true;
}

bool EpollEventDispatcher::unregisterTimers(QObject *object)
{
    const auto size = m_timers.size();
    std::erase_if(m_timers, [&](const Timer &t) { return t.object == object; });
    return m_timers.size() != size;
}

QList<QAbstractEventDispatcher::TimerInfo> EpollEventDispatcher::registeredTimers(QObject *object) const
{
    QList<TimerInfo> out;
    for (const Timer &t : m_timers) {
        if (t.object == object)
            out.append(TimerInfo(t.id, int(t.interval), t.type));
    }
    return out;
}

int EpollEventDispatcher::remainingTime(int timerId)
{
    for (const Timer &t : m_timers) {
        if (t.id == timerId) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(t.due - Clock::now()).count();
            return int(std::max<qint64>(0, left));
        }
    }
    return -1;
}

int EpollEventDispatcher::nextTimeout() const
{
    if (m_timers.empty())
        return -1;
    const auto next = std::min_element(
        m_timers.begin(), m_timers.end(), [](const Timer &a, const Timer &b) { return a.due < b.due; });
    // Rounded up: woken a little early, the timer would not be due yet and the wait would spin.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(next->due - Clock::now()).count();
    return int(std::clamp<qint64>(left, 0, INT_MAX));
}

bool EpollEventDispatcher::fireTimers()
{
    const auto now = Clock::now();
    std::vector<int> due;
    for (const Timer &t : m_timers) {
        if (t.due <= now)
            due.push_back(t.id);
    }
    for (const int id : due) {
        // A timer event may stop or restart any timer, this one included.
        const auto it = std::find_if(m_timers.begin(), m_timers.end(), [&](const Timer &t) { return t.id == id; });
        if (it == m_timers.end())
            continue;
        it->due = std::max(it->due + std::chrono::milliseconds(it->interval), now);
        QObject *object = it->object;
        QTimerEvent event(id);
        QCoreApplication::sendEvent(object, &event);
    }
    return !due.empty();
}

bool EpollEventDispatcher::processEvents(QEventLoop::ProcessEventsFlags flags)
{
    m_interrupted = false;
    emit awake();
    QCoreApplication::sendPostedEvents();

    const bool wait = flags.testFlag(QEventLoop::WaitForMoreEvents) && !m_interrupted;
    int timeout = wait ? nextTimeout() : 0;
    if (timeout != 0 && wait)
        emit aboutToBlock();
    std::array<epoll_event, 256> ready;
    int n = epoll_wait(m_epoll, ready.data(), int(ready.size()), timeout);
    if (n < 0 && errno != EINTR)
        qWarning("epoll_wait failed: %s", strerror(errno));
    emit awake();
    bool handled = false;
    for (int i = 0; i < n; ++i) {
        const int fd = ready[size_t(i)].data.fd;
        if (fd == m_wake) {
            eventfd_t count;
            eventfd_read(m_wake, &count);
            continue;
        }
        if (!flags.testFlag(QEventLoop::ExcludeSocketNotifiers)) {
            activate(fd, ready[size_t(i)].events);
            handled = true;
        }
    }
    if (!flags.testFlag(QEventLoop::X11ExcludeTimers))
        handled = fireTimers() || handled;
    QCoreApplication::sendPostedEvents();
    if (m_afterWake)
        m_afterWake();
    return handled;
}

void EpollEventDispatcher::wakeUp()
{
    eventfd_write(m_wake, 1);
}

void EpollEventDispatcher::interrupt()
{
    m_interrupted = true;
    wakeUp();
}

} // namespace ostrelin
