#include "incidents/incident_routes.h"

#include "platform/errors.h"
#include "platform/http_client.h"

#include <QUrl>

namespace ostrelin {

namespace bj = json::bj;

namespace {

// A query component as forms write it: every reserved character percent-encoded, a space as "+".
QString queryComponent(const QString &s)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(s).replace("%20", "+"));
}

// Milliseconds and "Z", the form the register's servers store.
QString utcIso(const QDateTime &t)
{
    return t.toUTC().toString(Qt::ISODateWithMs);
}

} // namespace

IncidentRoutes::IncidentRoutes(IncidentTransport &transport, QString basePath)
    : m_transport(&transport)
    , m_base(std::move(basePath))
{ }

IncidentRoutes IncidentRoutes::forShield(IncidentTransport &transport)
{
    return IncidentRoutes(transport, shieldBasePath());
}

IncidentRoutes IncidentRoutes::forCloud(IncidentTransport &transport, const QString &projectId)
{
    try {
        return IncidentRoutes(transport, cloudBasePath(projectId));
    } catch (const FormatError &) {
        // Raised by every call instead, before anything is sent.
        IncidentRoutes routes(transport, QString());
        routes.m_invalid = std::current_exception();
        return routes;
    }
}

QString IncidentRoutes::shieldBasePath()
{
    return QStringLiteral("/api/incidents");
}

QString IncidentRoutes::cloudBasePath(const QString &projectId)
{
    return QStringLiteral("/api/projects/") + pathSegment(projectId) + QStringLiteral("/incidents");
}

const QString &IncidentRoutes::base() const
{
    if (m_invalid)
        std::rethrow_exception(m_invalid);
    return m_base;
}

QString IncidentRoutes::inc(const QString &id) const
{
    return base() + QLatin1Char('/') + pathSegment(id);
}

QCoro::Task<std::optional<IncidentRegister>> IncidentRoutes::incidents()
{
    IncidentTransport *transport = m_transport;
    const QString path = base();
    std::optional<bj::value> reply;
    bool absent = false;
    try {
        reply = co_await transport->sendJson("GET", path, std::nullopt);
    } catch (const ApiException &e) {
        // A server without a register answers 404 or 405: the register is simply off there.
        if (e.status != 404 && e.status != 405)
            throw;
        absent = true;
    }
    if (absent || !reply || !reply->is_object())
        co_return std::nullopt;
    co_return IncidentRegister(std::move(reply->as_object()));
}

QCoro::Task<CyberIncident> IncidentRoutes::incidentCall(QByteArray method, QString path, std::optional<bj::value> body)
{
    IncidentTransport *transport = m_transport;
    std::optional<bj::value> reply = co_await transport->sendJson(std::move(method), path, std::move(body));
    // Screens show an answer that is no incident as a server that does not answer.
    if (!reply || !reply->is_object())
        throw NetworkError(QStringLiteral("incident reply to %1 is not a JSON object").arg(path));
    co_return CyberIncident(std::move(reply->as_object()));
}

QCoro::Task<CyberIncident> IncidentRoutes::incident(QString id)
{
    co_return co_await incidentCall("GET", inc(id), std::nullopt);
}

QCoro::Task<CyberIncident> IncidentRoutes::createIncident(bj::object fields)
{
    co_return co_await incidentCall("POST", base(), bj::value(std::move(fields)));
}

QCoro::Task<CyberIncident> IncidentRoutes::updateIncident(QString id, bj::object fields)
{
    co_return co_await incidentCall("PATCH", inc(id), bj::value(std::move(fields)));
}

QCoro::Task<CyberIncident> IncidentRoutes::incidentNote(QString id, QString text)
{
    bj::object body;
    body["text"] = json::toJson(text);
    co_return co_await incidentCall("POST", inc(id) + QStringLiteral("/notes"), bj::value(std::move(body)));
}

QCoro::Task<CyberIncident> IncidentRoutes::incidentSent(QString id, QString stage, QDateTime at)
{
    bj::object body;
    body["stage"] = json::toJson(stage);
    body["at"] = json::toJson(utcIso(at));
    co_return co_await incidentCall("POST", inc(id) + QStringLiteral("/notices"), bj::value(std::move(body)));
}

QCoro::Task<CyberIncident> IncidentRoutes::incidentStatus(QString id, bool close)
{
    // Chosen apart from the call: GCC 12 destroys a ?: result inside a co_await expression twice.
    const QString path = inc(id) + (close ? QStringLiteral("/close") : QStringLiteral("/reopen"));
    co_return co_await incidentCall("POST", path, std::nullopt);
}

QCoro::Task<QString> IncidentRoutes::incidentDraft(QString id, QString stage, QString lang)
{
    co_return co_await incidentText(inc(id) + QStringLiteral("/draft?stage=") + queryComponent(stage)
        + QStringLiteral("&lang=") + queryComponent(lang));
}

QCoro::Task<QString> IncidentRoutes::incidentsCsv()
{
    co_return co_await incidentText(base() + QStringLiteral("/export?format=csv&lang=fr"));
}

QCoro::Task<QString> IncidentRoutes::incidentText(QString path)
{
    return m_transport->incidentText(std::move(path));
}

} // namespace ostrelin
