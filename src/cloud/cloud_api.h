#pragma once

#include "cloud/cloud_brand.h"
#include "cloud/cloud_code.h"
#include "cloud/cloud_models.h"
#include "incidents/incident_routes.h"
#include "incidents/incident_transport.h"
#include "common/json.h"
#include "cloud/live.h"
#include "platform/http_client.h"

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QString>

#include <memory>
#include <optional>

namespace ostrelin {

/// The HTTP client of one paired Skerra account. Whoever creates it owns it and closes it;
/// the screens of the account borrow it. Calls may overlap; it holds no state besides its client.
class CloudApi final : public IncidentTransport
{
public:
    /// `baseUrl` and `token` are the stored account's `url` and `key`; the client comes from `clients`.
    CloudApi(QString baseUrl, QString token, const HttpClientFactory &clients);
    /// With an explicit client (tests, the demo).
    CloudApi(QString baseUrl, QString token, std::unique_ptr<HttpClient> client);
    /// Closes the client, failing what still runs.
    ~CloudApi() override;
    CloudApi(const CloudApi &) = delete;
    CloudApi &operator=(const CloudApi &) = delete;

    /// Ends the client; running and later requests fail with its error.
    void close();

    [[nodiscard]] const QString &baseUrl() const { return m_base; }

    /// The account's live stream over this client (which must outlive it); nothing is sent until
    /// the first next(). Each call makes an independent sequence with its own connection.
    [[nodiscard]] std::unique_ptr<LiveStream> live(Duration idle = 45s)
    {
        LiveStream::Options options;
        options.idle = idle;
        return std::make_unique<LiveStream>(*m_client, m_base, m_token, options);
    }
    /// The client itself, for the live stream that holds its own long request on it.
    [[nodiscard]] HttpClient &httpClient() { return *m_client; }
    /// A request to base URL + `path` with the account's headers (bearer token, JSON accept, `X-Lang`),
    /// no body and no time limit: the starting point of every call, the live stream's included.
    [[nodiscard]] HttpRequest makeRequest(
        const QByteArray &method, const QString &path, const QString &lang = QStringLiteral("fr")) const;

    /// "/api/projects/" followed by the project id percent-encoded as one path segment.
    [[nodiscard]] static QString projectPath(const QString &projectId);

    // ---- the account and its projects ----

    /// The account object (`device.push`, `weekly`); FormatError when the answer is not an object.
    [[nodiscard]] QCoro::Task<json::bj::object> me();
    /// The projects in the server's order; missing or null `projects` gives an empty list.
    [[nodiscard]] QCoro::Task<QList<CloudProject>> projects();
    /// The account overview; none when the answer is not an object or the server has no overview (404, 405).
    [[nodiscard]] QCoro::Task<std::optional<CloudOverview>> overview();
    [[nodiscard]] QCoro::Task<CloudProject> project(QString id);
    [[nodiscard]] QCoro::Task<Activity> activity(QString id);
    /// An empty `upstream` puts Skerra back in front of the Supabase project.
    [[nodiscard]] QCoro::Task<std::optional<json::bj::value>> setOrigin(QString id, QString upstream);
    [[nodiscard]] QCoro::Task<std::optional<json::bj::value>> checkOrigin(QString id);
    /// An empty `domain` removes the domain.
    [[nodiscard]] QCoro::Task<std::optional<json::bj::value>> setDomain(QString id, QString domain);
    [[nodiscard]] QCoro::Task<std::optional<json::bj::value>> checkDomain(QString id);
    [[nodiscard]] QCoro::Task<std::optional<json::bj::value>> rescan(QString id);
    [[nodiscard]] QCoro::Task<std::optional<json::bj::value>> setAlerts(QString id, bool on);
    /// `mode` is "enforce" or "monitor".
    [[nodiscard]] QCoro::Task<std::optional<json::bj::value>> setMode(QString id, QString mode);
    /// The answer's `weekly` when it is a truth value; none otherwise.
    [[nodiscard]] QCoro::Task<std::optional<bool>> setWeekly(bool on);
    /// Asks the server to send a test alert to this device.
    [[nodiscard]] QCoro::Task<std::optional<json::bj::value>> test();
    /// The server forgets this device.
    [[nodiscard]] QCoro::Task<std::optional<json::bj::value>> unpair();

    // ---- brand watch ----

    [[nodiscard]] QCoro::Task<BrandView> brand(QString project);
    /// Starts a manual search.
    [[nodiscard]] QCoro::Task<void> brandRun(QString project);
    /// `state` is "new", "dismissed" or "watch".
    [[nodiscard]] QCoro::Task<void> brandDecide(QString project, qint64 id, QString state);
    /// The takedown or removal request, written in the application language.
    [[nodiscard]] QCoro::Task<BrandEvidence> brandEvidence(QString project, qint64 id);

    // ---- CI code scan ----

    [[nodiscard]] QCoro::Task<CiView> ci(QString project);
    [[nodiscard]] QCoro::Task<CiReport> ciReport(QString project, QString reportId);
    /// The new key, shown once; "" when the answer holds none.
    [[nodiscard]] QCoro::Task<QString> ciNewKey(QString project);
    [[nodiscard]] QCoro::Task<void> ciDeleteKey(QString project);

    // ---- incident register transport ----

    [[nodiscard]] QCoro::Task<std::optional<json::bj::value>> sendJson(
        QByteArray method, QString path, std::optional<json::bj::value> body) override;
    [[nodiscard]] QCoro::Task<QString> incidentText(QString path) override;

    /// The incident register of one project, over this client (which it borrows).
    [[nodiscard]] IncidentRoutes incidents(const QString &projectId) { return IncidentRoutes::forCloud(*this, projectId); }

    /// Limit for the response to begin, on every JSON call.
    static constexpr Duration BeginLimit = std::chrono::seconds(15);
    /// Limit for the whole of a text export.
    static constexpr Duration TextLimit = std::chrono::seconds(30);

private:
    /// The one JSON transport: none for 204, an empty or unreadable body; ApiException from 400 on.
    [[nodiscard]] QCoro::Task<std::optional<json::bj::value>> _send(QByteArray method, QString path,
        std::optional<json::bj::value> body = std::nullopt, QString lang = QStringLiteral("fr"));
    /// `_send` whose answer must be an object.
    [[nodiscard]] QCoro::Task<json::bj::object> _object(QByteArray method, QString path);

    QString m_base;
    QString m_token;
    std::unique_ptr<HttpClient> m_client;
};

} // namespace ostrelin
