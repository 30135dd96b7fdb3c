#include "ui/shield/poll.h"

#include "common/app_events.h"

namespace ostrelin {

Poll::Poll(OnFail onFail, Duration every, QObject *parent)
    : QObject(parent)
    , m_onFail(std::move(onFail))
    , m_every(every)
{ }

Poll::~Poll()
{
    close();
}

QString Poll::failureText() const
{
    return QStringLiteral("Le bouclier ne répond pas.");
}

void Poll::start()
{
    m_refresh = connect(&AppEvents::instance(), &AppEvents::refreshNowChanged, this, &Poll::refresh);
    m_timer = Scheduler::instance().periodic(m_every, [this] { refresh(); });
    refresh();
}

void Poll::refresh()
{
    if (!m_closed)
        loadOnce();
}

void Poll::close()
{
    m_closed = true;
    disconnect(m_refresh);
    m_timer.cancel();
}

void Poll::succeeded()
{
    m_ready = true;
    m_error = nullptr;
    Q_EMIT changed();
}

void Poll::failedWith(const std::exception_ptr &error)
{
    m_error = error;
    Q_EMIT changed();
}

} // namespace ostrelin
