#include "ui/shield_features/controls_section.h"

#include "shield/api.h"

namespace ostrelin {

namespace {

/// Makes the card when its feature appears and drops it when the feature goes; true when that changed.
template <typename Card, typename Make> bool place(std::unique_ptr<Card> &card, bool shown, Make make)
{
    if (shown == bool(card))
        return false;
    if (shown)
        card = make();
    else
        card.reset();
    return true;
}

} // namespace

ControlsSection::ControlsSection(
    std::shared_ptr<ShieldApi> api, UiHost &host, Refresh refresh, bool withIncidents, QObject *parent)
    : QObject(parent)
    , m_api(std::move(api))
    , m_host(&host)
    , m_refresh(std::move(refresh))
    , m_withIncidents(withIncidents)
{ }

ControlsSection::~ControlsSection() = default;

void ControlsSection::setControls(const ShieldControls &c)
{
    bool changed = false;
    changed |= place(m_incidents, m_withIncidents && c.showIncidents(),
        [&] { return std::make_unique<IncidentsCard>(IncidentBinding::forShield(m_api), *m_host, m_refresh); });
    changed |= place(
        m_approvals, c.showApprovals(), [&] { return std::make_unique<ApprovalsCard>(m_api, *m_host, m_refresh); });
    changed |= place(m_issuer, c.showIssuer(), [] { return std::make_unique<IssuerCard>(); });
    changed |= place(
        m_internal, c.showInternal(), [&] { return std::make_unique<InternalNetsCard>(m_api, *m_host, m_refresh); });
    if (m_incidents)
        m_incidents->setRegister(*c.incidents);
    if (m_approvals)
        m_approvals->setApprovals(*c.approvals);
    if (m_issuer)
        m_issuer->setHealth(*c.issuer);
    if (m_internal)
        m_internal->setNets(c.internal);
    if (changed)
        Q_EMIT cardsChanged();
}

} // namespace ostrelin
