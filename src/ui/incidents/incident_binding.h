#pragma once

#include "incidents/incident_routes.h"
#include "incidents/incident_transport.h"

#include <QString>

#include <memory>

namespace ostrelin {

/// The register routes of one shield or Skerra project, with the client they borrow kept alive for
/// as long as a screen holds them.
struct IncidentBinding
{
    std::shared_ptr<IncidentTransport> client;
    QString basePath;

    /// The routes over the client; valid while this binding lives.
    [[nodiscard]] IncidentRoutes routes() const { return IncidentRoutes(*client, basePath); }

    [[nodiscard]] static IncidentBinding forShield(std::shared_ptr<IncidentTransport> client)
    {
        return { std::move(client), IncidentRoutes::shieldBasePath() };
    }
    [[nodiscard]] static IncidentBinding forCloud(std::shared_ptr<IncidentTransport> client, const QString &projectId)
    {
        return { std::move(client), IncidentRoutes::cloudBasePath(projectId) };
    }
};

} // namespace ostrelin
