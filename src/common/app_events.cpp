#include "common/app_events.h"

namespace ostrelin {

AppEvents &AppEvents::instance()
{
    static AppEvents events;
    return events;
}

void AppEvents::requestRefresh()
{
    ++m_refreshNow;
    Q_EMIT refreshNowChanged();
}

void AppEvents::addLiveShield(const QString &id)
{
    if (m_liveShields.contains(id))
        return;
    m_liveShields.insert(id);
    Q_EMIT liveShieldsChanged();
}

void AppEvents::removeLiveShield(const QString &id)
{
    if (m_liveShields.remove(id))
        Q_EMIT liveShieldsChanged();
}

} // namespace ostrelin
