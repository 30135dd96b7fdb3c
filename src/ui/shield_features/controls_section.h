#pragma once

#include "ui/common/poll_panel.h"
#include "ui/shield_features/approvals_card.h"
#include "ui/shield_features/shield_cards.h"
#include "ui/shield_features/shield_controls.h"
#include "ui/incidents/incidents_card.h"

#include <QObject>

#include <memory>

namespace ostrelin {

class ShieldApi;
class UiHost;

/// The cards of a shield's optional features, each present only while its feature is: incidents
/// (unless left out), approvals, issuer check, internal networks. A card lives as long as its
/// feature stays, so a flow started on it keeps going across polling cycles.
class ControlsSection : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QObject *incidents READ incidents NOTIFY cardsChanged)
    Q_PROPERTY(QObject *approvals READ approvals NOTIFY cardsChanged)
    Q_PROPERTY(QObject *issuer READ issuer NOTIFY cardsChanged)
    Q_PROPERTY(QObject *internal READ internal NOTIFY cardsChanged)
    Q_PROPERTY(bool empty READ empty NOTIFY cardsChanged)
public:
    ControlsSection(
        std::shared_ptr<ShieldApi> api, UiHost &host, Refresh refresh, bool withIncidents, QObject *parent = nullptr);
    ~ControlsSection() override;

    /// Shows the controls of the latest cycle.
    void setControls(const ShieldControls &controls);

    [[nodiscard]] IncidentsCard *incidents() const { return m_incidents.get(); }
    [[nodiscard]] ApprovalsCard *approvals() const { return m_approvals.get(); }
    [[nodiscard]] IssuerCard *issuer() const { return m_issuer.get(); }
    [[nodiscard]] InternalNetsCard *internal() const { return m_internal.get(); }
    [[nodiscard]] bool empty() const { return !m_incidents && !m_approvals && !m_issuer && !m_internal; }

Q_SIGNALS:
    void cardsChanged();

private:
    std::shared_ptr<ShieldApi> m_api;
    UiHost *m_host;
    Refresh m_refresh;
    bool m_withIncidents;
    std::unique_ptr<IncidentsCard> m_incidents;
    std::unique_ptr<ApprovalsCard> m_approvals;
    std::unique_ptr<IssuerCard> m_issuer;
    std::unique_ptr<InternalNetsCard> m_internal;
};

} // namespace ostrelin
