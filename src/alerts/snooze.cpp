#include "alerts/snooze.h"

#include "platform/dev_log.h"

namespace ostrelin {

AlertSnooze &AlertSnooze::instance()
{
    static AlertSnooze snooze;
    return snooze;
}

QDateTime AlertSnooze::nextMorning(const QDateTime &now)
{
    const QDateTime local = now.toLocalTime();
    QDateTime morning(local.date(), QTime(MorningHour, 0), Qt::LocalTime);
    if (morning <= local)
        morning = QDateTime(local.date().addDays(1), QTime(MorningHour, 0), Qt::LocalTime);
    return morning.toUTC();
}

void AlertSnooze::snoozeFor(Duration length)
{
    pauseUntil(Scheduler::instance().now().addMSecs(length.count()));
}

void AlertSnooze::snoozeUntilMorning()
{
    pauseUntil(nextMorning(Scheduler::instance().now()));
}

void AlertSnooze::pauseUntil(QDateTime end)
{
    const qint64 left = Scheduler::instance().now().msecsTo(end);
    if (left <= 0) {
        lift();
        return;
    }
    m_until = end.toUTC();
    m_end = Scheduler::instance().singleShot(Duration(left), [this] {
        devlog::write(QStringLiteral("alert pause ended"));
        m_until.reset();
        Q_EMIT changed();
    });
    devlog::write(QStringLiteral("alerts paused until ") + m_until->toString(Qt::ISODate));
    Q_EMIT changed();
}

void AlertSnooze::lift()
{
    m_end.cancel();
    if (!m_until)
        return;
    m_until.reset();
    devlog::write(QStringLiteral("alert pause lifted"));
    Q_EMIT changed();
}

} // namespace ostrelin
