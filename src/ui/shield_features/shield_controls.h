#pragma once

#include "incidents/incidents.h"
#include "shield/models.h"

#include <QCoroTask>
#include <QList>
#include <QString>

#include <memory>
#include <optional>

namespace ostrelin {

class ShieldApi;

/// What one discovery pass found of a shield's optional features. A feature that is not offered,
/// or whose request failed for any reason but a 401, is absent.
struct ShieldControls
{
    std::optional<Approvals> approvals;
    std::optional<IssuerHealth> issuer;
    QList<InternalNet> internal;
    std::optional<IncidentRegister> incidents;

    /// Approvals enabled, or the issuer check enabled, or internal networks, or an enabled register.
    [[nodiscard]] bool any() const;
    [[nodiscard]] bool showApprovals() const { return approvals && approvals->enabled(); }
    [[nodiscard]] bool showIssuer() const { return issuer && issuer->enabled(); }
    [[nodiscard]] bool showInternal() const { return !internal.isEmpty(); }
    [[nodiscard]] bool showIncidents() const { return incidents && incidents->enabled(); }

    /// Asks for the four features at once on `api`. Fails only with the ApiException of a 401, and
    /// only once all four requests have finished. `api` must outlive the task.
    [[nodiscard]] static QCoro::Task<ShieldControls> load(std::shared_ptr<ShieldApi> api);
};

} // namespace ostrelin
