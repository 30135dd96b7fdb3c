#include "ui/incidents/incidents_card.h"

#include "platform/ui_host.h"
#include "ui/incidents/incident_screen.h"
#include "ui/incidents/incident_texts.h"
#include "ui/incidents/incidents_screen.h"

namespace ostrelin {

IncidentsCard::IncidentsCard(IncidentBinding binding, UiHost &host, Refresh refresh, QObject *parent)
    : QObject(parent)
    , m_binding(std::move(binding))
    , m_host(&host)
    , m_refresh(std::move(refresh))
{ }

void IncidentsCard::setRegister(const IncidentRegister &reg)
{
    const qint64 open = reg.open();
    const qint64 late = reg.late();
    m_count = QString::number(open) + QStringLiteral(" ouvert") + (open >= 2 ? QStringLiteral("s") : QString());
    if (late >= 1)
        m_count += QStringLiteral(" · ") + QString::number(late) + QStringLiteral(" en retard");
    m_late = late >= 1;
    m_integrity = ostrelin::integrityText(reg);
    m_intact = reg.integrity().ok;

    const QList<CyberIncident> all = reg.incidents();
    QList<const CyberIncident *> shown;
    for (const CyberIncident &i : all) {
        if (shown.size() < TilesShown && i.open())
            shown.append(&i);
    }
    for (const CyberIncident &i : all) {
        if (shown.size() < TilesShown && !i.open())
            shown.append(&i);
    }
    m_tiles.clear();
    m_ids.clear();
    for (const CyberIncident *i : shown) {
        m_tiles.append(incidentTile(*i));
        m_ids.append(i->id());
    }
    Q_EMIT changed();
}

QString IncidentsCard::emptyText() const
{
    return m_tiles.isEmpty() ? QStringLiteral("Aucun incident. Une attaque critique en ouvre un ici ; les tentatives "
                                              "bloquées restent dans l’historique.")
                             : QString();
}

void IncidentsCard::openIncident(int index)
{
    if (index < 0 || index >= m_ids.size())
        return;
    openPage(
        Page(QStringLiteral("IncidentScreen"), std::make_unique<IncidentScreen>(m_binding, *m_host, m_ids.at(index))));
}

void IncidentsCard::openAll()
{
    openPage(Page(QStringLiteral("IncidentsScreen"), std::make_unique<IncidentsScreen>(m_binding, *m_host, false)));
}

void IncidentsCard::openNew()
{
    openPage(
        Page(QStringLiteral("IncidentScreen"), std::make_unique<IncidentScreen>(m_binding, *m_host, std::nullopt)));
}

QCoro::Task<void> IncidentsCard::openPage(Page page)
{
    UiHost *host = m_host;
    // The refresh callback does nothing once its panel is gone.
    const Refresh refresh = m_refresh;
    co_await host->push(std::move(page));
    if (refresh)
        co_await refresh();
}

} // namespace ostrelin
