#pragma once

#include "incidents/incident_transport.h"
#include "incidents/incidents.h"

#include <QCoroTask>
#include <QDateTime>
#include <QString>

#include <exception>
#include <optional>

namespace ostrelin {

/// The incident-register operations, bound to a shield's or a Skerra project's client through its
/// IncidentTransport and a base path. Borrows the transport, which must outlive the routes' calls.
class IncidentRoutes
{
public:
    IncidentRoutes(IncidentTransport &transport, QString basePath);

    /// The routes of a shield, under "/api/incidents".
    [[nodiscard]] static IncidentRoutes forShield(IncidentTransport &transport);
    /// The routes of a Skerra project, under cloudBasePath(projectId). A project id that cannot be a path
    /// segment makes every call fail with FormatError, before anything is sent.
    [[nodiscard]] static IncidentRoutes forCloud(IncidentTransport &transport, const QString &projectId);

    [[nodiscard]] static QString shieldBasePath();
    /// "/api/projects/" + the project id encoded as one path segment + "/incidents"; FormatError for "." and "..".
    [[nodiscard]] static QString cloudBasePath(const QString &projectId);

    [[nodiscard]] const QString &basePath() const { return m_base; }

    /// The register; none when the reply is not an object or the server has no register (404, 405).
    [[nodiscard]] QCoro::Task<std::optional<IncidentRegister>> incidents();
    [[nodiscard]] QCoro::Task<CyberIncident> incident(QString id);
    /// Creates an incident from the editor's fields; the result carries its new id.
    [[nodiscard]] QCoro::Task<CyberIncident> createIncident(json::bj::object fields);
    [[nodiscard]] QCoro::Task<CyberIncident> updateIncident(QString id, json::bj::object fields);
    [[nodiscard]] QCoro::Task<CyberIncident> incidentNote(QString id, QString text);
    /// Records that the notice of `stage` was sent at `at`.
    [[nodiscard]] QCoro::Task<CyberIncident> incidentSent(QString id, QString stage, QDateTime at);
    /// Closes the incident, or reopens it when `close` is false.
    [[nodiscard]] QCoro::Task<CyberIncident> incidentStatus(QString id, bool close);
    /// The server-written draft of a notice.
    [[nodiscard]] QCoro::Task<QString> incidentDraft(QString id, QString stage, QString lang);
    /// The register's CSV export, as the server wrote it.
    [[nodiscard]] QCoro::Task<QString> incidentsCsv();
    /// A text GET through the binding's text transport.
    [[nodiscard]] QCoro::Task<QString> incidentText(QString path);

    /// The path of one incident: the base path + "/" + the id encoded as one path segment (pathSegment).
    [[nodiscard]] QString inc(const QString &id) const;

private:
    [[nodiscard]] QCoro::Task<CyberIncident> incidentCall(
        QByteArray method, QString path, std::optional<json::bj::value> body);

    [[nodiscard]] const QString &base() const;

    IncidentTransport *m_transport;
    QString m_base;
    /// Why the base path could not be made, raised by every call.
    std::exception_ptr m_invalid;
};

} // namespace ostrelin
