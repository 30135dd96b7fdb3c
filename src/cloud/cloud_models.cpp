#include "cloud/cloud_models.h"

#include "platform/errors.h"
#include "platform/plain_text.h"

#include <initializer_list>

namespace ostrelin {

namespace cloud {

namespace bj = json::bj;

namespace {

[[noreturn]] void wrongKind(std::string_view key, const char *expected)
{
    throw FormatError(
        QStringLiteral("Skerra answer: \"%1\" is not %2").arg(json::toQString(key), QLatin1String(expected)));
}

bool absent(Value v)
{
    return v == nullptr || v->is_null();
}

} // namespace

qint64 _i(Value v)
{
    return json::toInt(v);
}

std::optional<qint64> _n(Value v)
{
    if (v == nullptr || !v->is_number())
        return std::nullopt;
    return _i(v);
}

std::optional<bj::object> _m(Value v)
{
    if (v == nullptr || !v->is_object())
        return std::nullopt;
    return v->get_object();
}

QList<bj::object> _maps(Value v)
{
    QList<bj::object> out;
    if (v == nullptr || !v->is_array())
        return out;
    for (const auto &e : v->get_array()) {
        if (e.is_object())
            out.append(e.get_object());
    }
    return out;
}

QList<qint64> _ints(Value v)
{
    QList<qint64> out;
    if (v == nullptr || !v->is_array())
        return out;
    out.reserve(qsizetype(v->get_array().size()));
    for (const auto &e : v->get_array())
        out.append(_i(&e));
    return out;
}

std::optional<QDateTime> _time(Value v)
{
    if (v == nullptr || !v->is_number())
        return std::nullopt;
    const bool positive = v->is_double() ? v->get_double() > 0 : _i(v) > 0;
    if (!positive)
        return std::nullopt;
    const QDateTime t = QDateTime::fromSecsSinceEpoch(_i(v));
    if (!t.isValid())
        return std::nullopt;
    return t;
}

Value member(const bj::object &o, std::string_view key)
{
    return o.if_contains(key);
}

QString text(const bj::object &o, std::string_view key, const QString &fallback)
{
    const Value v = member(o, key);
    if (v == nullptr || !v->is_string())
        return fallback;
    return plaintext::shown(json::toQString(v->get_string()));
}

QString strictText(const bj::object &o, std::string_view key, const QString &fallback)
{
    const Value v = member(o, key);
    if (absent(v))
        return fallback;
    if (!v->is_string())
        wrongKind(key, "a text");
    return plaintext::shown(json::toQString(v->get_string()));
}

bool truth(const bj::object &o, std::string_view key)
{
    const Value v = member(o, key);
    return v != nullptr && v->is_bool() && v->get_bool();
}

bj::object strictObject(const bj::object &o, std::string_view key)
{
    const Value v = member(o, key);
    if (absent(v))
        return {};
    if (!v->is_object())
        wrongKind(key, "an object");
    return v->get_object();
}

QList<bj::object> strictMaps(const bj::object &o, std::string_view key)
{
    QList<bj::object> out;
    const Value v = member(o, key);
    if (absent(v))
        return out;
    if (!v->is_array())
        wrongKind(key, "a list");
    out.reserve(qsizetype(v->get_array().size()));
    for (const auto &e : v->get_array()) {
        if (!e.is_object())
            wrongKind(key, "a list of objects");
        out.append(e.get_object());
    }
    return out;
}

} // namespace cloud

using namespace cloud;

namespace {

/// FormatError when one of the members `keys` of `o` is present, not null and not a text.
void requireTexts(const bj::object &o, std::initializer_list<std::string_view> keys)
{
    for (const std::string_view key : keys)
        (void)strictText(o, key);
}

} // namespace

CloudScan::CloudScan(json::bj::object object)
    : CloudRecord(std::move(object))
{
    requireTexts(m_o, { "state", "verdict", "error" });
}

Finding::Finding(json::bj::object object)
    : CloudRecord(std::move(object))
{
    requireTexts(m_o, { "severity", "title", "detail", "fix" });
}

CloudProject::CloudProject(json::bj::object object)
    : CloudRecord(std::move(object))
{
    const Value id = at("id");
    if (id == nullptr || !id->is_string())
        throw FormatError(QStringLiteral("Skerra answer: project without a text \"id\""));
    requireTexts(m_o,
        { "app_url", "mode", "origin", "upstream", "domain", "domain_state", "domain_note", "abuse_contact", "site_url",
            "proof_txt", "proof_value", "proof_url", "edge_url", "cname" });
    (void)strictObject(m_o, "usage");
    (void)CloudScan(strictObject(m_o, "scan"));
    if (const auto report = _m(at("report"))) {
        for (auto &o : strictMaps(*report, "findings"))
            (void)Finding(std::move(o));
    }
}

Incident::Incident(json::bj::object object)
    : CloudRecord(std::move(object))
{
    requireTexts(m_o, { "ip", "country", "path", "outcome", "text_fr" });
}

Activity::Activity(json::bj::object object)
    : CloudRecord(std::move(object))
{
    (void)strictMaps(m_o, "days");
    for (const auto &o : strictMaps(m_o, "countries"))
        requireTexts(o, { "country" });
    for (auto &o : strictMaps(m_o, "incidents"))
        (void)Incident(std::move(o));
}

// ---- CloudScan, Finding ----

QString CloudScan::state() const
{
    return cloud::text(m_o, "state");
}

QString CloudScan::verdict() const
{
    return cloud::text(m_o, "verdict");
}

QString CloudScan::error() const
{
    return cloud::text(m_o, "error");
}

json::bj::object CloudScan::counts() const
{
    return _m(at("counts")).value_or(json::bj::object());
}

qint64 CloudScan::critical() const
{
    return _i(member(counts(), "critical"));
}

qint64 CloudScan::high() const
{
    return _i(member(counts(), "high"));
}

qint64 CloudScan::medium() const
{
    return _i(member(counts(), "medium"));
}

QString Finding::severity() const
{
    return cloud::text(m_o, "severity");
}

QString Finding::title() const
{
    return cloud::text(m_o, "title");
}

QString Finding::detail() const
{
    return cloud::text(m_o, "detail");
}

QString Finding::fix() const
{
    return cloud::text(m_o, "fix");
}

// ---- CloudProject ----

QString CloudProject::id() const
{
    return cloud::text(m_o, "id");
}

QString CloudProject::appUrl() const
{
    return cloud::text(m_o, "app_url");
}

QString CloudProject::host() const
{
    const QString url = appUrl();
    for (const QLatin1String scheme : { QLatin1String("http://"), QLatin1String("https://") }) {
        if (url.startsWith(scheme, Qt::CaseSensitive))
            return url.mid(scheme.size());
    }
    return url;
}

QString CloudProject::mode() const
{
    return cloud::text(m_o, "mode", QStringLiteral("monitor"));
}

bool CloudProject::isProtected() const
{
    return truth(m_o, "protected");
}

json::bj::object CloudProject::usage() const
{
    return _m(at("usage")).value_or(json::bj::object());
}

qint64 CloudProject::requests() const
{
    return _i(member(usage(), "requests"));
}

qint64 CloudProject::blocked() const
{
    return _i(member(usage(), "blocked"));
}

qint64 CloudProject::quota() const
{
    return _i(at("quota"));
}

bool CloudProject::overQuota() const
{
    return truth(m_o, "over_quota");
}

bool CloudProject::nearQuota() const
{
    return truth(m_o, "near_quota");
}

bool CloudProject::alerts() const
{
    return truth(m_o, "alerts");
}

QString CloudProject::origin() const
{
    return cloud::text(m_o, "origin", QStringLiteral("supabase"));
}

QString CloudProject::upstream() const
{
    return cloud::text(m_o, "upstream");
}

bool CloudProject::noSupabase() const
{
    return origin() == QLatin1String("supabase") && upstream().isEmpty();
}

QString CloudProject::domain() const
{
    return cloud::text(m_o, "domain");
}

QString CloudProject::domainState() const
{
    return cloud::text(m_o, "domain_state");
}

QString CloudProject::domainNote() const
{
    return cloud::text(m_o, "domain_note");
}

bool CloudProject::originOk() const
{
    const Value v = at("origin_ok");
    return !(v != nullptr && v->is_bool() && !v->get_bool());
}

QString CloudProject::abuseContact() const
{
    return cloud::text(m_o, "abuse_contact");
}

QString CloudProject::siteUrl() const
{
    return cloud::text(m_o, "site_url");
}

QString CloudProject::proofTxt() const
{
    return cloud::text(m_o, "proof_txt");
}

QString CloudProject::proofValue() const
{
    return cloud::text(m_o, "proof_value");
}

QString CloudProject::proofUrl() const
{
    return cloud::text(m_o, "proof_url");
}

QString CloudProject::edgeUrl() const
{
    return cloud::text(m_o, "edge_url");
}

QString CloudProject::cname() const
{
    return cloud::text(m_o, "cname");
}

CloudScan CloudProject::scan() const
{
    return CloudScan(_m(at("scan")).value_or(json::bj::object()));
}

QList<Finding> CloudProject::findings() const
{
    QList<Finding> out;
    const auto report = _m(at("report"));
    if (!report)
        return out;
    for (auto &o : _maps(member(*report, "findings")))
        out.append(Finding(std::move(o)));
    return out;
}

// ---- CloudOverview, OverviewApp ----

QString OverviewApp::id() const
{
    return text(m_o, "id");
}

qint64 OverviewApp::attempts() const
{
    return _i(at("attempts_30d"));
}

std::optional<qint64> OverviewApp::previous() const
{
    return _n(at("attempts_prev_30d"));
}

QString OverviewApp::health() const
{
    return text(m_o, "health");
}

QList<qint64> OverviewApp::spark() const
{
    return _ints(at("spark"));
}

qint64 OverviewApp::quota() const
{
    return _i(at("quota"));
}

std::optional<QString> OverviewApp::quotaDate() const
{
    const Value v = at("quota_date");
    if (v == nullptr || !v->is_string())
        return std::nullopt;
    return json::toQString(v->get_string());
}

std::optional<json::bj::object> CloudOverview::_t() const
{
    return _m(at("totals"));
}

bool CloudOverview::hasTotals() const
{
    return _t().has_value();
}

qint64 CloudOverview::requests() const
{
    const auto t = _t();
    return t ? _i(member(*t, "requests_30d")) : 0;
}

qint64 CloudOverview::blocked() const
{
    const auto t = _t();
    return t ? _i(member(*t, "blocked_30d")) : 0;
}

qint64 CloudOverview::attempts() const
{
    const auto t = _t();
    return t ? _i(member(*t, "attempts_30d")) : 0;
}

std::optional<qint64> CloudOverview::previous() const
{
    const auto t = _t();
    return t ? _n(member(*t, "attempts_prev_30d")) : std::nullopt;
}

QList<OverviewApp> CloudOverview::apps() const
{
    QList<OverviewApp> out;
    for (auto &o : _maps(at("apps"))) {
        OverviewApp app(std::move(o));
        if (!app.id().isEmpty())
            out.append(std::move(app));
    }
    return out;
}

// ---- Activity and its parts ----

qint64 TrafficDay::requests() const
{
    return _i(at("requests"));
}

qint64 TrafficDay::blocked() const
{
    return _i(at("blocked"));
}

qint64 TrafficDay::errors() const
{
    return _i(at("errors"));
}

QString AttackFamily::code() const
{
    return text(m_o, "code");
}

QString AttackFamily::fr() const
{
    return text(m_o, "fr");
}

qint64 AttackFamily::count() const
{
    return _i(at("count"));
}

QString TopIp::ip() const
{
    return text(m_o, "ip");
}

QString TopIp::country() const
{
    return text(m_o, "country");
}

qint64 TopIp::attempts() const
{
    return _i(at("attempts"));
}

std::optional<QDateTime> TopIp::last() const
{
    return _time(at("last"));
}

QString TopIp::outcome() const
{
    return text(m_o, "outcome");
}

QDateTime Incident::time() const
{
    const QDateTime t = QDateTime::fromSecsSinceEpoch(_i(at("time")));
    return t.isValid() ? t : QDateTime::fromSecsSinceEpoch(0);
}

QString Incident::ip() const
{
    return cloud::text(m_o, "ip");
}

QString Incident::country() const
{
    return cloud::text(m_o, "country");
}

QString Incident::path() const
{
    return cloud::text(m_o, "path");
}

QString Incident::outcome() const
{
    return cloud::text(m_o, "outcome");
}

qint64 Incident::attempts() const
{
    return _i(at("attempts"));
}

QString Incident::text() const
{
    return cloud::text(m_o, "text_fr");
}

qint64 QuotaForecast::quota() const
{
    return _i(at("quota"));
}

QString QuotaForecast::date() const
{
    return cloud::text(m_o, "date");
}

bool CloudHealth::loaded() const
{
    return truth(m_o, "loaded");
}

bool CloudHealth::upstreamDown() const
{
    return truth(m_o, "upstream_down");
}

qint64 CloudHealth::errors1h() const
{
    return _i(at("errors_1h"));
}

qint64 CloudHealth::p50() const
{
    return _i(at("p50_ms"));
}

qint64 CloudHealth::p95() const
{
    return _i(at("p95_ms"));
}

QString CloudHealth::code() const
{
    if (upstreamDown())
        return QStringLiteral("down");
    if (!loaded())
        return QStringLiteral("idle");
    if (errors1h() < 1)
        return QStringLiteral("ok");
    return QStringLiteral("errors");
}

QList<qint64> Activity::days() const
{
    QList<qint64> out;
    for (const auto &o : _maps(at("days")))
        out.append(_i(member(o, "attempts")));
    return out;
}

qint64 Activity::total() const
{
    return _i(at("total_30d"));
}

std::optional<qint64> Activity::previous() const
{
    return _n(at("previous_30d"));
}

QList<TrafficDay> Activity::traffic() const
{
    QList<TrafficDay> out;
    for (auto &o : _maps(at("traffic")))
        out.append(TrafficDay(std::move(o)));
    return out;
}

QList<AttackFamily> Activity::families() const
{
    QList<AttackFamily> out;
    for (auto &o : _maps(at("families"))) {
        AttackFamily f(std::move(o));
        if (f.count() > 0)
            out.append(std::move(f));
    }
    return out;
}

QList<qint64> Activity::hours() const
{
    QList<qint64> h = _ints(at("hours"));
    return h.size() == 24 ? h : QList<qint64>();
}

QList<std::pair<QString, qint64>> Activity::topPaths() const
{
    QList<std::pair<QString, qint64>> out;
    for (const auto &o : _maps(at("top_paths"))) {
        QString path = cloud::text(o, "path");
        if (!path.isEmpty())
            out.append({ std::move(path), _i(member(o, "attempts")) });
    }
    return out;
}

QList<TopIp> Activity::topIps() const
{
    QList<TopIp> out;
    for (auto &o : _maps(at("top_ips"))) {
        TopIp ip(std::move(o));
        if (!ip.ip().isEmpty())
            out.append(std::move(ip));
    }
    return out;
}

QList<std::pair<QString, qint64>> Activity::countries() const
{
    QList<std::pair<QString, qint64>> out;
    for (const auto &o : _maps(at("countries")))
        out.append({ cloud::text(o, "country"), _i(member(o, "attempts")) });
    return out;
}

QList<Incident> Activity::incidents() const
{
    QList<Incident> out;
    for (auto &o : _maps(at("incidents")))
        out.append(Incident(std::move(o)));
    return out;
}

std::optional<QuotaForecast> Activity::quota() const
{
    auto q = _m(at("quota"));
    if (!q || _i(member(*q, "quota")) < 1)
        return std::nullopt;
    return QuotaForecast(std::move(*q));
}

std::optional<CloudHealth> Activity::health() const
{
    auto h = _m(at("health"));
    if (!h)
        return std::nullopt;
    return CloudHealth(std::move(*h));
}

} // namespace ostrelin
