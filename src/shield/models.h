#pragma once

#include "common/json.h"
#include "common/json_index.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <array>
#include <initializer_list>

#include <memory>
#include <optional>
#include <string_view>
#include <utility>

namespace ostrelin {

/// One (value, count) entry of a counts list, as a shield reports them (`ua_families`, `path_prefixes`).
struct CountEntry
{
    QString value;
    qint64 count = 0;
    friend bool operator==(const CountEntry &, const CountEntry &) = default;
};

/// The conversions every shield record reads its members with. None of them fails.
namespace models {

/// The number truncated toward zero when `v` is a number, otherwise 0 (json::toInt: a number beyond
/// the 64-bit range saturates, NaN reads as 0).
[[nodiscard]] qint64 asInt(const json::bj::value *v);
/// The number as a real when `v` is a finite number, otherwise 0.
[[nodiscard]] double asReal(const json::bj::value *v);
/// The instant, in local time, of a text holding an ISO 8601 date-time; none otherwise.
[[nodiscard]] std::optional<QDateTime> asTime(const json::bj::value *v);
/// Like asTime, but none for instants whose UTC year is 1 or less: shields send the zero time for "never".
[[nodiscard]] std::optional<QDateTime> asTimeNotZero(const json::bj::value *v);
/// The object elements of an array as (value, count) pairs, in order; an empty list for anything else.
/// A `value` that is present but not a text fails with FormatError, like every text member.
[[nodiscard]] QList<CountEntry> asCounts(const json::bj::value *v);

[[nodiscard]] inline qint64 asInt(const json::bj::value &v)
{
    return asInt(&v);
}
[[nodiscard]] inline double asReal(const json::bj::value &v)
{
    return asReal(&v);
}
[[nodiscard]] inline std::optional<QDateTime> asTime(const json::bj::value &v)
{
    return asTime(&v);
}
[[nodiscard]] inline std::optional<QDateTime> asTimeNotZero(const json::bj::value &v)
{
    return asTimeNotZero(&v);
}
[[nodiscard]] inline QList<CountEntry> asCounts(const json::bj::value &v)
{
    return asCounts(&v);
}

/// Parses an ISO 8601 date-time text (date, optional time with fraction, optional zone). A text without a
/// zone is local time. None for anything else, out-of-range fields included.
[[nodiscard]] std::optional<QDateTime> parseIsoTime(QStringView text);

/// A compact French duration: "1h30m0s" gives "1 h 30 min", "24h0m0s" "24 h", "5m" "5 min";
/// a text of another form, or one with neither hours nor minutes, is returned unchanged.
[[nodiscard]] QString duration(const QString &text);

} // namespace models

/// Base of the shield records: one decoded JSON object, read on demand. Each record checks the kinds of
/// its members once, when it is made from the shield's answer (FormatError there for a member of the
/// wrong kind), so that reading a record that exists never fails.
class JsonRecord
{
public:
    JsonRecord() = default;
    explicit JsonRecord(json::bj::object object)
        : m_json(std::move(object))
    { }

    /// The object as the shield sent it, keys in the shield's order.
    [[nodiscard]] const json::bj::object &json() const { return m_json; }

    /// The member `key` as a text: "" when missing, null or (in a record that was not checked for it) of
    /// another kind. Never fails.
    [[nodiscard]] QString text(std::string_view key) const;
    /// True only when the member is the JSON literal true.
    [[nodiscard]] bool flag(std::string_view key) const;
    /// The member through models::asInt.
    [[nodiscard]] qint64 count(std::string_view key) const { return models::asInt(m_json.if_contains(key)); }
    /// The member through models::asReal.
    [[nodiscard]] double real(std::string_view key) const { return models::asReal(m_json.if_contains(key)); }
    /// The member through models::asTime.
    [[nodiscard]] std::optional<QDateTime> time(std::string_view key) const
    {
        return models::asTime(m_json.if_contains(key));
    }
    /// The member through models::asTimeNotZero.
    [[nodiscard]] std::optional<QDateTime> timeNotZero(std::string_view key) const
    {
        return models::asTimeNotZero(m_json.if_contains(key));
    }

protected:
    /// FormatError when one of the members `keys` is present, not null and not a text.
    void requireTexts(std::initializer_list<std::string_view> keys) const;

    json::bj::object m_json;
};

/// Reads the text member `key` of `object` with the records' rule ("" when missing or null, FormatError
/// when of another kind).
[[nodiscard]] QString textMember(const json::bj::object &object, std::string_view key);

/// One security event of a shield, from its event list or its live stream. A busy stream brings
/// thousands of them, so the record reads its members from a strict index over the event's own text
/// instead of a decoded tree: texts are decoded only when asked for.
class ShieldEvent
{
public:
    /// An event with no members: every text is empty.
    ShieldEvent() = default;
    /// The event of one indexed object (a stream line).
    explicit ShieldEvent(std::shared_ptr<const JsonIndex> document);
    /// An event of a decoded list (the shield's stored events), indexed anew from its text.
    explicit ShieldEvent(const json::bj::object &object);

    [[nodiscard]] QString kind() const { return text(Field::Kind); }
    [[nodiscard]] QString action() const { return text(Field::Action); }
    [[nodiscard]] QString title() const { return text(Field::Title); }
    [[nodiscard]] QString rule() const { return text(Field::Rule); }
    [[nodiscard]] QString severity() const { return text(Field::Severity); }
    [[nodiscard]] QString actor() const { return text(Field::Actor); }
    [[nodiscard]] QString ip() const { return text(Field::Ip); }
    [[nodiscard]] QString country() const { return text(Field::Country); }
    [[nodiscard]] QString method() const { return text(Field::Method); }
    [[nodiscard]] QString path() const { return text(Field::Path); }
    [[nodiscard]] QString detail() const { return text(Field::Detail); }
    /// The name of the mission (engagement) the event belongs to.
    [[nodiscard]] QString engagement() const { return text(Field::Engagement); }
    /// The `time` text as an instant, in local time; none when it is not an ISO 8601 date-time.
    [[nodiscard]] std::optional<QDateTime> time() const;
    /// False when the shield only observed and did not act.
    [[nodiscard]] bool enforced() const;
    /// A ban that blocks, or a signal of medium severity or above.
    [[nodiscard]] bool strong() const;

    /// The member `key` as a text: "" when missing or null; FormatError when it is another kind.
    [[nodiscard]] QString text(std::string_view key) const;
    /// The event's JSON text as it was read (empty for an event with no members).
    [[nodiscard]] QByteArray source() const;

private:
    // The members the accessors read, found in one pass over the object when the event is made.
    enum class Field : quint8 {
        Kind,
        Action,
        Title,
        Rule,
        Severity,
        Actor,
        Ip,
        Country,
        Method,
        Path,
        Detail,
        Engagement,
        Time,
        Enforced,
        Count
    };
    void locateFields();
    [[nodiscard]] QString text(Field field) const;
    [[nodiscard]] QString text(const JsonIndex::Node *v, std::string_view key) const;
    [[nodiscard]] const JsonIndex::Node *member(Field field) const
    {
        const quint32 at = m_fields[size_t(field)];
        return at ? &m_doc->nodes()[at] : nullptr;
    }

    std::shared_ptr<const JsonIndex> m_doc;
    /// Node index of each field's member; 0 (the object itself) when it is missing.
    std::array<quint32, size_t(Field::Count)> m_fields {};
};

/// The French title of a live event.
[[nodiscard]] QString eventTitle(const ShieldEvent &event);

/// The shield's traffic summary.
class Overview : public JsonRecord
{
public:
    Overview() = default;
    /// FormatError when a text member, `network` or `network.latest` is of the wrong kind.
    explicit Overview(json::bj::object object);

    [[nodiscard]] qint64 requests() const { return count("requests"); }
    [[nodiscard]] qint64 blocked() const { return count("blocked"); }
    [[nodiscard]] qint64 challenged() const { return count("challenged"); }
    [[nodiscard]] qint64 throttled() const { return count("throttled"); }
    [[nodiscard]] qint64 rateLimited() const { return count("rate_limited"); }
    [[nodiscard]] qint64 bansActive() const { return count("bans_active"); }
    [[nodiscard]] qint64 money() const { return count("money"); }
    [[nodiscard]] qint64 actors() const { return count("actors"); }
    /// "enforce" for protection; anything else is observation.
    [[nodiscard]] QString mode() const { return text("mode"); }
    [[nodiscard]] QString uptime() const { return text("uptime"); }
    [[nodiscard]] QString version() const { return text("version"); }
    /// The `network` object; empty when missing or null.
    [[nodiscard]] json::bj::object network() const;
    /// The newest version available (`network.latest`).
    [[nodiscard]] QString latest() const;
    [[nodiscard]] bool updateAvailable() const;

private:
    [[nodiscard]] const json::bj::object *networkObject() const;
};

/// Attacks from one country over a range.
class CountryCount : public JsonRecord
{
public:
    CountryCount() = default;
    /// FormatError when `country` is of the wrong kind.
    explicit CountryCount(json::bj::object object);

    /// The two-letter country code.
    [[nodiscard]] QString country() const { return text("country"); }
    /// The `signals` member (`signals` itself is a Qt keyword).
    [[nodiscard]] qint64 signalCount() const { return count("signals"); }
    [[nodiscard]] qint64 bans() const { return count("bans"); }
    [[nodiscard]] qint64 actors() const { return count("actors"); }
    /// signals + bans, held at the 64-bit limits rather than wrapping.
    [[nodiscard]] qint64 total() const { return json::addCounts(signalCount(), bans()); }
};

/// Attacks by country over a range.
class GeoData : public JsonRecord
{
public:
    GeoData() = default;
    /// FormatError when `release` is not a text, or when `countries` is not an array or holds something
    /// other than objects, or a country of the wrong kind.
    explicit GeoData(json::bj::object object);

    /// False when the shield has country lookup switched off.
    [[nodiscard]] bool enabled() const { return flag("enabled"); }
    /// Release of the geolocation database.
    [[nodiscard]] QString release() const { return text("release"); }
    /// The countries in the shield's order; empty when missing or null.
    [[nodiscard]] const QList<CountryCount> &countries() const { return m_countries; }

private:
    QList<CountryCount> m_countries;
};

/// A sensitive operation that the shield holds until a person decides.
class Approval : public JsonRecord
{
public:
    Approval() = default;
    /// FormatError when a text member is of the wrong kind.
    explicit Approval(json::bj::object object);

    /// Identifies the request in the decision call.
    [[nodiscard]] QString id() const { return text("id"); }
    [[nodiscard]] QString ip() const { return text("ip"); }
    [[nodiscard]] QString path() const { return text("path"); }
    /// "pending" while undecided.
    [[nodiscard]] QString status() const { return text("status"); }
    [[nodiscard]] QString detail() const { return text("detail"); }
    [[nodiscard]] QString decidedBy() const { return text("decided_by"); }
    /// The HTTP status the held request finally got.
    [[nodiscard]] qint64 result() const { return count("result_status"); }
    [[nodiscard]] std::optional<QDateTime> expires() const { return timeNotZero("expires"); }
    [[nodiscard]] std::optional<QDateTime> created() const { return timeNotZero("created"); }
    /// The money amount; 0 when missing or not a number.
    [[nodiscard]] double amount() const { return real("amount"); }
    [[nodiscard]] QString method() const { return text("method"); }
    /// The account that made the request; "" when the shield does not know it.
    [[nodiscard]] QString user() const { return text("user"); }
    [[nodiscard]] bool pending() const { return status() == QLatin1String("pending"); }
};

/// The shield's held operations.
class Approvals : public JsonRecord
{
public:
    Approvals() = default;
    /// Reads the list at once. A list that cannot be read (`items` not an array, or an item with a
    /// member of the wrong kind) does not fail here: the record says so through readable().
    explicit Approvals(json::bj::object object);

    [[nodiscard]] bool enabled() const { return flag("enabled"); }
    /// False when the shield sent a list this program cannot read. Never fails.
    [[nodiscard]] bool readable() const { return m_problem.isEmpty(); }
    /// What is wrong with the list, for the developer log; empty when it was read.
    [[nodiscard]] const QString &problem() const { return m_problem; }
    /// The object elements of `items`, in order (others skipped); empty when missing or null,
    /// FormatError when the list cannot be read.
    [[nodiscard]] const QList<Approval> &items() const;
    /// The items whose status is "pending", in order; fails like items().
    [[nodiscard]] QList<Approval> pending() const;
    /// How many items are pending; fails like items().
    [[nodiscard]] qsizetype pendingCount() const;

private:
    QList<Approval> m_items;
    QString m_problem;
};

/// The health of the shield's forged-token check.
class IssuerHealth : public JsonRecord
{
public:
    IssuerHealth() = default;
    /// FormatError when `reason` or `reason_key` is of the wrong kind.
    explicit IssuerHealth(json::bj::object object);

    [[nodiscard]] qint64 checks() const { return count("checks"); }
    [[nodiscard]] qint64 failed() const { return count("failed"); }
    [[nodiscard]] qint64 users() const { return count("users"); }
    [[nodiscard]] std::optional<QDateTime> lastPush() const { return timeNotZero("last_push"); }
    [[nodiscard]] QString reason() const { return text("reason"); }
    /// Why the check is not enforcing: "waiting", "silent", "ratio" or another value.
    [[nodiscard]] QString reasonKey() const { return text("reason_key"); }
    [[nodiscard]] bool enforcing() const { return flag("enforcing"); }
    [[nodiscard]] bool enabled() const { return flag("enabled"); }
};

/// An internal network the shield learnt.
class InternalNet : public JsonRecord
{
public:
    InternalNet() = default;
    /// FormatError when a text member, or the `value` of a counts entry, is of the wrong kind.
    explicit InternalNet(json::bj::object object);

    /// Identifies the network in its routes.
    [[nodiscard]] QString id() const { return text("id"); }
    [[nodiscard]] QString name() const { return text("name"); }
    /// The text elements of `cidrs`; empty when missing or not an array.
    [[nodiscard]] QStringList cidrs() const;
    [[nodiscard]] bool learning() const { return flag("learning"); }
    [[nodiscard]] std::optional<QDateTime> learnUntil() const { return timeNotZero("learn_until"); }
    /// "block", "challenge" or another value.
    [[nodiscard]] QString onDeviation() const { return text("on_deviation"); }
    [[nodiscard]] qint64 requests() const { return count("requests"); }
    [[nodiscard]] const QList<CountEntry> &uaFamilies() const { return m_uaFamilies; }
    [[nodiscard]] const QList<CountEntry> &pathPrefixes() const { return m_pathPrefixes; }

private:
    QList<CountEntry> m_uaFamilies;
    QList<CountEntry> m_pathPrefixes;
};

/// One active ban.
class Ban : public JsonRecord
{
public:
    Ban() = default;
    /// FormatError when a text member is of the wrong kind.
    explicit Ban(json::bj::object object);

    [[nodiscard]] QString actor() const { return text("actor"); }
    [[nodiscard]] QString country() const { return text("country"); }
    [[nodiscard]] bool manual() const { return flag("manual"); }
    [[nodiscard]] QString reason() const { return text("reason"); }
    [[nodiscard]] std::optional<QDateTime> until() const { return time("until"); }
};

/// One attacking client.
class Actor : public JsonRecord
{
public:
    Actor() = default;
    /// FormatError when a text member is of the wrong kind.
    explicit Actor(json::bj::object object);

    [[nodiscard]] QString actor() const { return text("actor"); }
    [[nodiscard]] QString country() const { return text("country"); }
    [[nodiscard]] qint64 requests() const { return count("requests"); }
    [[nodiscard]] std::optional<QDateTime> lastSeen() const { return time("last_seen"); }
    [[nodiscard]] QString bannedFor() const { return text("banned_for"); }
    [[nodiscard]] QString level() const { return text("level"); }
    [[nodiscard]] double score() const { return real("score"); }
};

/// This device's alert preferences on one shield.
struct Prefs
{
    bool throttle = false;
    bool challenge = false;
    bool block = false;
    bool ban = false;
    bool money = false;
    /// "HH:MM" in local time, or "" for no quiet hours.
    QString quiet_from;
    QString quiet_to;
    /// How far local time is ahead of UTC.
    qint64 utc_offset_minutes = 0;

    /// Reads the object leniently (flags true only for literal true); a present non-text quiet hour fails
    /// with FormatError.
    [[nodiscard]] static Prefs fromJson(const json::bj::object &object);
    /// The object the shield stores, keys in its documented order; empty quiet hours are left out.
    [[nodiscard]] json::bj::object toJson() const;

    friend bool operator==(const Prefs &, const Prefs &) = default;
};

} // namespace ostrelin
