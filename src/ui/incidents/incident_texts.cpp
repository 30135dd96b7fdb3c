#include "ui/incidents/incident_texts.h"

#include "common/lang.h"
#include "ui/common/time_texts.h"

#include <QColor>
#include <QStringList>

namespace ostrelin {

bool incidentKindMatches(const CyberIncident &incident, const QString &kind)
{
    if (kind == QLatin1String("mission"))
        return !incident.engagement().isEmpty();
    if (kind == QLatin1String("real"))
        return incident.engagement().isEmpty();
    if (kind == QLatin1String("offp"))
        return incident.offPerimeter();
    return true;
}

QString severityLabel(const QString &severity)
{
    if (severity == QLatin1String("major"))
        return QStringLiteral("Majeur");
    if (severity == QLatin1String("significant"))
        return QStringLiteral("Significatif");
    if (severity == QLatin1String("minor"))
        return QStringLiteral("Mineur");
    return QStringLiteral("À qualifier");
}

QRgb severityColor(const QString &severity)
{
    if (severity == QLatin1String("major"))
        return Qel::Red;
    if (severity == QLatin1String("significant"))
        return Qel::Amber;
    if (severity == QLatin1String("minor"))
        return Qel::Grey;
    return Qel::Violet;
}

QString stamp(const QDateTime &t)
{
    const QDateTime local = t.toLocalTime();
    return QString::number(local.date().year()) + two(local.date().month()) + two(local.date().day()) + QLatin1Char('-')
        + two(local.time().hour()) + two(local.time().minute());
}

QVariantMap incidentTile(const CyberIncident &incident)
{
    QStringList meta { incident.id(), dayHm(incident.detectedAt()),
        incident.open() ? QStringLiteral("ouvert") : QStringLiteral("clos") };
    if (!incident.engagement().isEmpty())
        meta.append(QStringLiteral("mission ") + incident.engagement());
    if (incident.offPerimeter())
        meta.append(QStringLiteral("hors périmètre"));
    QString next;
    bool late = false;
    if (const auto notice = incident.nextNotice()) {
        late = notice->late();
        next = (late ? QStringLiteral("EN RETARD · ") : QString()) + stageShort(notice->stage())
            + QStringLiteral(" avant ") + dayHm(notice->due());
    }
    const QString severity = incident.severity();
    return {
        { QStringLiteral("id"), incident.id() },
        { QStringLiteral("title"), incident.title() },
        { QStringLiteral("severity"), severityLabel(severity).toUpper() },
        { QStringLiteral("severityColor"), QColor::fromRgba(severityColor(severity)) },
        { QStringLiteral("meta"), meta.join(QStringLiteral(" · ")) },
        { QStringLiteral("next"), next },
        { QStringLiteral("nextLate"), late },
    };
}

} // namespace ostrelin
