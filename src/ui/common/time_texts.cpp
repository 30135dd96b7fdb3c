#include "ui/common/time_texts.h"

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

} // namespace ostrelin
