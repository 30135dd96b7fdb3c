#include "platform/stop_request.h"

#include <QSocketNotifier>

#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace ostrelin {

namespace {

// Written by the signal handler, which may do nothing but write(2) to it.
volatile std::sig_atomic_t g_writeFd = -1;

void onSignal(int)
{
    const int fd = g_writeFd;
    if (fd < 0)
        return;
    const char byte = 1;
    // A full socket already holds a wake-up: the byte can be lost without losing the request.
    [[maybe_unused]] const ssize_t written = ::write(fd, &byte, 1);
}

void handle(int signal, void (*handler)(int))
{
    struct sigaction action = {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(signal, &action, nullptr);
}

} // namespace

StopRequest::StopRequest(std::function<void()> onStop, QObject *parent)
    : QObject(parent)
    , m_onStop(std::move(onStop))
{
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, m_fds) != 0) {
        m_fds[0] = m_fds[1] = -1;
        return;
    }
    g_writeFd = m_fds[0];
    m_notifier = new QSocketNotifier(m_fds[1], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &StopRequest::drain);
    handle(SIGINT, &onSignal);
    handle(SIGTERM, &onSignal);
}

StopRequest::~StopRequest()
{
    if (!armed())
        return;
    handle(SIGINT, SIG_DFL);
    handle(SIGTERM, SIG_DFL);
    g_writeFd = -1;
    delete m_notifier;
    ::close(m_fds[0]);
    ::close(m_fds[1]);
}

void StopRequest::drain()
{
    char bytes[16];
    bool received = false;
    while (::read(m_fds[1], bytes, sizeof bytes) > 0)
        received = true;
    if (received && m_onStop)
        m_onStop();
}

} // namespace ostrelin
