#include "cloud/cloud_api.h"

#include "common/lang.h"
#include "platform/errors.h"
#include "platform/line_reader.h"
#include "platform/plain_text.h"

#include <QStringDecoder>
#include <QUrl>

namespace ostrelin {

namespace bj = json::bj;

namespace {

/// The response body as JSON text in UTF-8, decoded by the charset of its Content-Type (JSON without a
/// charset is UTF-8, other types without one are Latin-1); none when it cannot be decoded.
std::optional<QByteArray> bodyAsUtf8(const QByteArray &contentType, const QByteArray &body)
{
    const QList<QByteArray> parts = contentType.split(';');
    const QByteArray mime = parts.value(0).trimmed().toLower();
    QByteArray charset;
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const QByteArray param = parts[i].trimmed();
        const qsizetype eq = param.indexOf('=');
        if (eq > 0 && param.left(eq).trimmed().toLower() == "charset") {
            charset = param.mid(eq + 1).trimmed();
            if (charset.size() >= 2 && charset.startsWith('"') && charset.endsWith('"'))
                charset = charset.mid(1, charset.size() - 2);
            charset = charset.toLower();
        }
    }
    if (charset.isEmpty())
        charset = mime == "application/json" ? QByteArray("utf-8") : QByteArray("iso-8859-1");
    if (charset == "utf-8" || charset == "utf8") {
        if (!isValidUtf8(body))
            return std::nullopt;
        return body;
    }
    std::optional<QStringConverter::Encoding> encoding = QStringConverter::encodingForName(charset.constData());
    if (!encoding)
        encoding = QStringConverter::Latin1; // an unknown charset reads as Latin-1
    QStringDecoder decode(*encoding);
    const QString text = decode(body);
    if (decode.hasError())
        return std::nullopt;
    return text.toUtf8();
}

/// A request body of one member.
bj::value one(std::string_view key, bj::value value)
{
    bj::object o;
    o.emplace(key, std::move(value));
    return o;
}

QString statusText(int status)
{
    return QString::number(status);
}

} // namespace

CloudApi::CloudApi(QString baseUrl, QString token, const HttpClientFactory &clients)
    : CloudApi(baseUrl, std::move(token), makeHttpClient(clients, baseUrl))
{ }

CloudApi::CloudApi(QString baseUrl, QString token, std::unique_ptr<HttpClient> client)
    : m_base(std::move(baseUrl))
    , m_token(std::move(token))
    , m_client(std::move(client))
{ }

CloudApi::~CloudApi()
{
    close();
}

void CloudApi::close()
{
    m_client->close();
}

HttpRequest CloudApi::makeRequest(const QByteArray &method, const QString &path, const QString &lang) const
{
    HttpRequest req;
    req.method = method;
    req.url = QUrl(m_base + path);
    req.setHeader("Authorization", "Bearer " + m_token.toUtf8());
    req.setHeader("Accept", "application/json");
    req.setHeader("X-Lang", lang.toUtf8());
    return req;
}

QString CloudApi::projectPath(const QString &projectId)
{
    return QStringLiteral("/api/projects/") + pathSegment(projectId);
}

QCoro::Task<std::optional<bj::value>> CloudApi::_send(
    QByteArray method, QString path, std::optional<bj::value> body, QString lang)
{
    HttpRequest req = makeRequest(method, path, lang);
    if (body) {
        req.setHeader("Content-Type", "application/json");
        req.body = json::serialize(*body);
    }
    req.beginTimeout = BeginLimit;
    // From here on only locals are used: the CloudApi may be gone when the answer comes.
    auto reply = m_client->send(std::move(req));
    co_await reply->started();
    const int status = reply->status();
    const QByteArray contentType = reply->header("Content-Type");
    const QByteArray raw = co_await reply->readAll();

    std::optional<bj::value> value;
    if (status != 204 && !raw.isEmpty()) {
        if (const auto utf8 = bodyAsUtf8(contentType, raw); utf8 && !utf8->isEmpty())
            value = json::parse(QByteArrayView(*utf8));
    }
    // A redirect is never followed (the key must not travel to another address), so it is a refusal too.
    if (status < 300)
        co_return value;

    QString message = QStringLiteral("Erreur ") + statusText(status);
    if (value && value->is_object()) {
        if (const auto *error = value->get_object().if_contains("error"); error && error->is_string())
            message = plaintext::shown(json::toQString(error->get_string()));
    }
    throw ApiException(status, message);
}

QCoro::Task<bj::object> CloudApi::_object(QByteArray method, QString path)
{
    const auto value = co_await _send(std::move(method), std::move(path));
    if (!value || !value->is_object())
        throw FormatError(QStringLiteral("Skerra answer is not an object"));
    co_return value->get_object();
}

QCoro::Task<std::optional<bj::value>> CloudApi::sendJson(QByteArray method, QString path, std::optional<bj::value> body)
{
    co_return co_await _send(std::move(method), std::move(path), std::move(body));
}

QCoro::Task<QString> CloudApi::incidentText(QString path)
{
    HttpRequest req;
    req.method = "GET";
    req.url = QUrl(m_base + path);
    req.setHeader("Authorization", "Bearer " + m_token.toUtf8());
    req.setHeader("X-Lang", "fr");

    // The limit covers the whole response, not only its beginning: a server that trickles the
    // export must not hold the screen for ever.
    bool timedOut = false;
    auto reply = m_client->send(std::move(req));
    HttpReply *const r = reply.get();
    const Timer deadline = Scheduler::instance().singleShot(TextLimit, [&timedOut, r] {
        timedOut = true;
        r->abort();
    });
    QByteArray body;
    int status = 0;
    try {
        co_await reply->started();
        status = reply->status();
        if (status == 200)
            body = co_await reply->readAll();
    } catch (const CancelledError &) {
        if (timedOut)
            throw TimeoutError(QStringLiteral("no complete answer within 30 s"));
        throw;
    }
    if (status != 200)
        throw ApiException(status, QStringLiteral("Export impossible (") + statusText(status) + QLatin1Char(')'));
    if (!isValidUtf8(body))
        throw FormatError(QStringLiteral("export is not valid UTF-8"));
    co_return exportText(body);
}

// ---- the account and its projects ----

QCoro::Task<bj::object> CloudApi::me()
{
    co_return co_await _object("GET", QStringLiteral("/api/me"));
}

QCoro::Task<QList<CloudProject>> CloudApi::projects()
{
    const bj::object answer = co_await _object("GET", QStringLiteral("/api/projects"));
    QList<CloudProject> out;
    for (auto &o : cloud::strictMaps(answer, "projects"))
        out.append(CloudProject(std::move(o)));
    co_return out;
}

QCoro::Task<std::optional<CloudOverview>> CloudApi::overview()
{
    std::optional<bj::value> value;
    try {
        value = co_await _send("GET", QStringLiteral("/api/overview"));
    } catch (const ApiException &e) {
        if (e.status == 404 || e.status == 405)
            co_return std::nullopt;
        throw;
    }
    if (!value || !value->is_object())
        co_return std::nullopt;
    co_return CloudOverview(std::move(value->get_object()));
}

QCoro::Task<CloudProject> CloudApi::project(QString id)
{
    co_return CloudProject(co_await _object("GET", projectPath(id)));
}

QCoro::Task<Activity> CloudApi::activity(QString id)
{
    co_return Activity(co_await _object("GET", projectPath(id) + QStringLiteral("/activity")));
}

QCoro::Task<std::optional<bj::value>> CloudApi::setOrigin(QString id, QString upstream)
{
    co_return co_await _send(
        "PUT", projectPath(id) + QStringLiteral("/origin"), one("upstream", json::toJson(upstream)));
}

QCoro::Task<std::optional<bj::value>> CloudApi::checkOrigin(QString id)
{
    co_return co_await _send("POST", projectPath(id) + QStringLiteral("/origin/check"));
}

QCoro::Task<std::optional<bj::value>> CloudApi::setDomain(QString id, QString domain)
{
    co_return co_await _send("PUT", projectPath(id) + QStringLiteral("/domain"), one("domain", json::toJson(domain)));
}

QCoro::Task<std::optional<bj::value>> CloudApi::checkDomain(QString id)
{
    co_return co_await _send("POST", projectPath(id) + QStringLiteral("/domain/check"));
}

QCoro::Task<std::optional<bj::value>> CloudApi::rescan(QString id)
{
    co_return co_await _send("POST", projectPath(id) + QStringLiteral("/scan"));
}

QCoro::Task<std::optional<bj::value>> CloudApi::setAlerts(QString id, bool on)
{
    co_return co_await _send("PUT", projectPath(id) + QStringLiteral("/alerts"), one("on", on));
}

QCoro::Task<std::optional<bj::value>> CloudApi::setMode(QString id, QString mode)
{
    co_return co_await _send("PUT", projectPath(id) + QStringLiteral("/mode"), one("mode", json::toJson(mode)));
}

QCoro::Task<std::optional<bool>> CloudApi::setWeekly(bool on)
{
    const auto value = co_await _send("PUT", QStringLiteral("/api/me/weekly"), one("on", on));
    if (value && value->is_object()) {
        if (const auto *weekly = value->get_object().if_contains("weekly"); weekly && weekly->is_bool())
            co_return weekly->get_bool();
    }
    co_return std::nullopt;
}

QCoro::Task<std::optional<bj::value>> CloudApi::test()
{
    co_return co_await _send("POST", QStringLiteral("/api/me/test"));
}

QCoro::Task<std::optional<bj::value>> CloudApi::unpair()
{
    co_return co_await _send("DELETE", QStringLiteral("/api/me"));
}

// ---- brand watch ----

QCoro::Task<BrandView> CloudApi::brand(QString project)
{
    co_return BrandView(co_await _object("GET", projectPath(project) + QStringLiteral("/brand")));
}

QCoro::Task<void> CloudApi::brandRun(QString project)
{
    co_await _send("POST", projectPath(project) + QStringLiteral("/brand/run"));
}

QCoro::Task<void> CloudApi::brandDecide(QString project, qint64 id, QString state)
{
    co_await _send("PUT", projectPath(project) + QStringLiteral("/brand/") + QString::number(id),
        one("state", json::toJson(state)));
}

QCoro::Task<BrandEvidence> CloudApi::brandEvidence(QString project, qint64 id)
{
    const QString path
        = projectPath(project) + QStringLiteral("/brand/") + QString::number(id) + QStringLiteral("/evidence");
    const QString lang = lang::isEn() ? QStringLiteral("en") : QStringLiteral("fr");
    const auto value = co_await _send("GET", path, std::nullopt, lang);
    if (!value || !value->is_object())
        throw FormatError(QStringLiteral("Skerra answer is not an object"));
    co_return BrandEvidence(value->get_object());
}

// ---- CI code scan ----

QCoro::Task<CiView> CloudApi::ci(QString project)
{
    co_return CiView(co_await _object("GET", projectPath(project) + QStringLiteral("/ci")));
}

QCoro::Task<CiReport> CloudApi::ciReport(QString project, QString reportId)
{
    co_return CiReport(co_await _object("GET", projectPath(project) + QStringLiteral("/ci/") + pathSegment(reportId)));
}

QCoro::Task<QString> CloudApi::ciNewKey(QString project)
{
    const auto value = co_await _send("POST", projectPath(project) + QStringLiteral("/ci/key"));
    if (value && value->is_object())
        co_return cloud::text(value->get_object(), "key");
    co_return QString();
}

QCoro::Task<void> CloudApi::ciDeleteKey(QString project)
{
    co_await _send("DELETE", projectPath(project) + QStringLiteral("/ci/key"));
}

} // namespace ostrelin
