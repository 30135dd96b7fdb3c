#pragma once

#include "common/json.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>
#include <utility>

namespace ostrelin {

// Reading functions shared by the Skerra records. Each takes a member's value, or none when the
// member is absent.
namespace cloud {

using Value = const json::bj::value *;

/// The integer value of a number (a real truncated toward zero, saturated to the 64-bit range); 0 otherwise.
[[nodiscard]] qint64 _i(Value v);
/// The integer value of a number; none for anything else.
[[nodiscard]] std::optional<qint64> _n(Value v);
/// The value as an object when it is one; none otherwise.
[[nodiscard]] std::optional<json::bj::object> _m(Value v);
/// The object elements of an array, in order; an empty list for anything else.
[[nodiscard]] QList<json::bj::object> _maps(Value v);
/// `_i` of every element of an array (same length); an empty list for anything else.
[[nodiscard]] QList<qint64> _ints(Value v);
/// The local time that many whole seconds after the epoch, for a number above 0; none otherwise.
[[nodiscard]] std::optional<QDateTime> _time(Value v);

/// The member `key` of `o`, or none.
[[nodiscard]] Value member(const json::bj::object &o, std::string_view key);
/// Text-or-default: the member when it is a text, else `fallback`. Never fails.
[[nodiscard]] QString text(const json::bj::object &o, std::string_view key, const QString &fallback = {});
/// Strict text: `fallback` when absent or null, the member when it is a text; FormatError otherwise.
[[nodiscard]] QString strictText(const json::bj::object &o, std::string_view key, const QString &fallback = {});
/// True only for a member that is exactly JSON true.
[[nodiscard]] bool truth(const json::bj::object &o, std::string_view key);
/// The member as an object; empty when absent or null, FormatError for any other kind.
[[nodiscard]] json::bj::object strictObject(const json::bj::object &o, std::string_view key);
/// The member as an array whose every element is an object; empty when absent or null,
/// FormatError for any other kind or for an element that is not an object.
[[nodiscard]] QList<json::bj::object> strictMaps(const json::bj::object &o, std::string_view key);

} // namespace cloud

/// Base of the Skerra records: one decoded JSON object, read on demand. A record whose members have
/// kinds to check checks them once, when it is made from the server's answer (FormatError there), so
/// that reading a record that exists never fails.
class CloudRecord
{
public:
    CloudRecord() = default;
    explicit CloudRecord(json::bj::object object)
        : m_o(std::move(object))
    { }
    /// The wrapped object as the server sent it.
    [[nodiscard]] const json::bj::object &json() const { return m_o; }

protected:
    [[nodiscard]] cloud::Value at(std::string_view key) const { return cloud::member(m_o, key); }
    json::bj::object m_o;
};

/// The result of the automatic security scan of a project's app.
class CloudScan : public CloudRecord
{
public:
    CloudScan() = default;
    /// FormatError when a strict-text member is of the wrong kind.
    explicit CloudScan(json::bj::object object);
    /// "", "running", "error" or "done".
    [[nodiscard]] QString state() const;
    /// The server's French verdict words ("").
    [[nodiscard]] QString verdict() const;
    /// The server's explanation when the state is "error" ("").
    [[nodiscard]] QString error() const;
    /// Findings per severity; empty when absent or not an object.
    [[nodiscard]] json::bj::object counts() const;
    [[nodiscard]] qint64 critical() const;
    [[nodiscard]] qint64 high() const;
    [[nodiscard]] qint64 medium() const;
};

/// One scan finding; the severity words are French ("critique", "élevé", "moyen").
class Finding : public CloudRecord
{
public:
    Finding() = default;
    /// FormatError when a member is not a text.
    explicit Finding(json::bj::object object);
    [[nodiscard]] QString severity() const;
    [[nodiscard]] QString title() const;
    [[nodiscard]] QString detail() const;
    [[nodiscard]] QString fix() const;
};

/// One project: an app protected by Skerra.
class CloudProject : public CloudRecord
{
public:
    CloudProject() = default;
    /// FormatError without a text `id`, or when a strict-text member, `usage`, `scan` or `report.findings` is of the
    /// wrong kind.
    explicit CloudProject(json::bj::object object);
    /// The project id used in every project path.
    [[nodiscard]] QString id() const;
    [[nodiscard]] QString appUrl() const;
    /// `appUrl` without a leading "http://" or "https://" (case-sensitive): the display name.
    [[nodiscard]] QString host() const;
    /// "monitor" (the default) or "enforce".
    [[nodiscard]] QString mode() const;
    /// True once traffic has passed through Skerra (`protected` on the wire).
    [[nodiscard]] bool isProtected() const;
    /// This month's usage; empty when absent.
    [[nodiscard]] json::bj::object usage() const;
    [[nodiscard]] qint64 requests() const;
    [[nodiscard]] qint64 blocked() const;
    /// Monthly free quota; 0 means unknown.
    [[nodiscard]] qint64 quota() const;
    [[nodiscard]] bool overQuota() const;
    [[nodiscard]] bool nearQuota() const;
    [[nodiscard]] bool alerts() const;
    /// "supabase" (the default), "api" or "site".
    [[nodiscard]] QString origin() const;
    [[nodiscard]] QString upstream() const;
    /// The scan found no Supabase project: origin "supabase" with no upstream.
    [[nodiscard]] bool noSupabase() const;
    [[nodiscard]] QString domain() const;
    /// "", "pending", "review", "active" or "blocked".
    [[nodiscard]] QString domainState() const;
    [[nodiscard]] QString domainNote() const;
    /// True unless `origin_ok` is exactly false.
    [[nodiscard]] bool originOk() const;
    [[nodiscard]] QString abuseContact() const;
    [[nodiscard]] QString siteUrl() const;
    [[nodiscard]] QString proofTxt() const;
    [[nodiscard]] QString proofValue() const;
    [[nodiscard]] QString proofUrl() const;
    [[nodiscard]] QString edgeUrl() const;
    [[nodiscard]] QString cname() const;
    /// The scan (of an empty object when absent).
    [[nodiscard]] CloudScan scan() const;
    /// `report.findings` when `report` is an object.
    [[nodiscard]] QList<Finding> findings() const;
};

/// One app's summary in the account overview.
class OverviewApp : public CloudRecord
{
public:
    using CloudRecord::CloudRecord;
    [[nodiscard]] QString id() const;
    [[nodiscard]] qint64 attempts() const;
    [[nodiscard]] std::optional<qint64> previous() const;
    /// "", "ok", "errors", "down" or "idle".
    [[nodiscard]] QString health() const;
    /// Attack attempts per day, oldest first.
    [[nodiscard]] QList<qint64> spark() const;
    [[nodiscard]] qint64 quota() const;
    /// "" when the quota lasts the month, else the ISO date it will be reached; none when not a text.
    [[nodiscard]] std::optional<QString> quotaDate() const;
};

/// The account overview.
class CloudOverview : public CloudRecord
{
public:
    using CloudRecord::CloudRecord;
    /// The account totals, when present as an object.
    [[nodiscard]] std::optional<json::bj::object> _t() const;
    [[nodiscard]] bool hasTotals() const;
    [[nodiscard]] qint64 requests() const;
    [[nodiscard]] qint64 blocked() const;
    /// Attack attempts over the last 30 days.
    [[nodiscard]] qint64 attempts() const;
    /// Attempts in the 30 days before; none when unknown.
    [[nodiscard]] std::optional<qint64> previous() const;
    /// Apps whose `id` is a non-empty text, in the server's order.
    [[nodiscard]] QList<OverviewApp> apps() const;
};

/// One day of traffic.
class TrafficDay : public CloudRecord
{
public:
    using CloudRecord::CloudRecord;
    [[nodiscard]] qint64 requests() const;
    [[nodiscard]] qint64 blocked() const;
    [[nodiscard]] qint64 errors() const;
};

/// One family of attacks.
class AttackFamily : public CloudRecord
{
public:
    using CloudRecord::CloudRecord;
    [[nodiscard]] QString code() const;
    /// French label.
    [[nodiscard]] QString fr() const;
    [[nodiscard]] qint64 count() const;
};

/// One attacking address.
class TopIp : public CloudRecord
{
public:
    using CloudRecord::CloudRecord;
    [[nodiscard]] QString ip() const;
    /// ISO 3166-1 alpha-2 code.
    [[nodiscard]] QString country() const;
    [[nodiscard]] qint64 attempts() const;
    /// Last seen.
    [[nodiscard]] std::optional<QDateTime> last() const;
    /// "blocked", "stopped", "slowed", "observed"; anything else means noted.
    [[nodiscard]] QString outcome() const;
};

/// One recent attack in a project's activity.
class Incident : public CloudRecord
{
public:
    Incident() = default;
    /// FormatError when a strict-text member is of the wrong kind.
    explicit Incident(json::bj::object object);
    /// Local time; the epoch itself when absent.
    [[nodiscard]] QDateTime time() const;
    [[nodiscard]] QString ip() const;
    [[nodiscard]] QString country() const;
    [[nodiscard]] QString path() const;
    [[nodiscard]] QString outcome() const;
    [[nodiscard]] qint64 attempts() const;
    /// French description (`text_fr`).
    [[nodiscard]] QString text() const;
};

/// When the monthly quota will be reached at the current pace.
class QuotaForecast : public CloudRecord
{
public:
    using CloudRecord::CloudRecord;
    /// At least 1 for a forecast that Activity hands out.
    [[nodiscard]] qint64 quota() const;
    /// The reach date; "" means the quota lasts the month.
    [[nodiscard]] QString date() const;
};

/// An app's recent health.
class CloudHealth : public CloudRecord
{
public:
    using CloudRecord::CloudRecord;
    /// Traffic was seen in the last hour.
    [[nodiscard]] bool loaded() const;
    [[nodiscard]] bool upstreamDown() const;
    [[nodiscard]] qint64 errors1h() const;
    [[nodiscard]] qint64 p50() const;
    [[nodiscard]] qint64 p95() const;
    /// "down", "idle", "ok" or "errors".
    [[nodiscard]] QString code() const;
};

/// A project's activity over the last 30 days.
class Activity : public CloudRecord
{
public:
    Activity() = default;
    /// FormatError when `days`, `countries` or `incidents` is not a list of objects, or for a country or an incident
    /// with a member of the wrong kind.
    explicit Activity(json::bj::object object);
    /// Attempts per day, oldest first.
    [[nodiscard]] QList<qint64> days() const;
    [[nodiscard]] qint64 total() const;
    [[nodiscard]] std::optional<qint64> previous() const;
    [[nodiscard]] QList<TrafficDay> traffic() const;
    /// Families with a count above 0.
    [[nodiscard]] QList<AttackFamily> families() const;
    /// Attempts per hour of day (UTC, hour 0 first) when exactly 24 are sent; empty otherwise.
    [[nodiscard]] QList<qint64> hours() const;
    /// (path, attempts), entries without a path dropped.
    [[nodiscard]] QList<std::pair<QString, qint64>> topPaths() const;
    /// Addresses with a non-empty `ip`.
    [[nodiscard]] QList<TopIp> topIps() const;
    /// (country, attempts).
    [[nodiscard]] QList<std::pair<QString, qint64>> countries() const;
    [[nodiscard]] QList<Incident> incidents() const;
    /// The forecast when `quota` is an object whose `quota` is at least 1.
    [[nodiscard]] std::optional<QuotaForecast> quota() const;
    [[nodiscard]] std::optional<CloudHealth> health() const;
};

} // namespace ostrelin
