/*
 * Writes instants as short local-time texts, either in a fixed two-digit form or in the platform's
 * own format, with the day put before the hour where it is wanted.
 */
#include "ui/common/time_texts.h"

#include <QLocale>
#include <QRegularExpression>

namespace ostrelin {

QString two(qint64 n)
{
    return QString::number(n).rightJustified(2, QLatin1Char('0'));
}

QString hm(const std::optional<QDateTime> &t)
{
    if (!t)
        return {};
    const QTime local = t->toLocalTime().time();
    return two(local.hour()) + QLatin1Char(':') + two(local.minute());
}

QString dayHm(const std::optional<QDateTime> &t)
{
    if (!t)
        return {};
    const QDate local = t->toLocalTime().date();
    return two(local.day()) + QLatin1Char('/') + two(local.month()) + QLatin1Char(' ') + hm(t);
}

QString systemHourMinuteFormat()
{
    QString format = QLocale::system().timeFormat(QLocale::ShortFormat);
    // The separator leaves with the seconds, so "HH:mm:ss" becomes "HH:mm" and "h:mm:ss AP"
    // becomes "h:mm AP".
    static const QRegularExpression seconds(QStringLiteral("[:.]ss?"));
    format.remove(seconds);
    return format;
}

QString systemDayTime(const QDateTime &at, const QDateTime &now)
{
    const QLocale system = QLocale::system();
    const QDateTime local = at.toLocalTime();
    QString when = system.toString(local.time(), systemHourMinuteFormat());
    // Calendar days are compared, not elapsed hours: 23:50 seen at 00:10 gets its date.
    if (local.date() != now.toLocalTime().date())
        when = system.toString(local.date(), QLocale::ShortFormat) + QLatin1Char(' ') + when;
    return when;
}

} // namespace ostrelin
