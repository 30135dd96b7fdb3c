#include "shield/models.h"

#include "platform/errors.h"
#include "platform/plain_text.h"

#include <QDate>
#include <QTime>

#include <algorithm>
#include <array>
#include <cstring>

namespace ostrelin {

namespace {

constexpr qint64 MsPerDay = 86'400'000;

// Days from 1970-01-01 to the given proleptic Gregorian date (year 0 is 1 BC).
constexpr qint64 daysFromCivil(qint64 y, int m, int d)
{
    y -= m <= 2;
    const qint64 era = (y >= 0 ? y : y - 399) / 400;
    const qint64 yoe = y - era * 400;
    const qint64 doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const qint64 doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

// The first instant of year 2 in UTC: anything before it is the shields' "zero time".
constexpr qint64 Year2Ms = daysFromCivil(2, 1, 1) * MsPerDay;

bool leapYear(qint64 y)
{
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

int daysInMonth(qint64 y, int m)
{
    static constexpr int days[] = { 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31 };
    return m == 2 && leapYear(y) ? 29 : days[m - 1];
}

class Cursor
{
public:
    explicit Cursor(QStringView s)
        : m_s(s)
    { }
    [[nodiscard]] bool atEnd() const { return m_i >= m_s.size(); }
    [[nodiscard]] QChar peek() const { return atEnd() ? QChar() : m_s[m_i]; }
    bool take(QChar c)
    {
        if (peek() != c)
            return false;
        ++m_i;
        return true;
    }
    [[nodiscard]] bool digitAhead() const { return !atEnd() && isDigit(m_s[m_i]); }
    /// Exactly `n` ASCII digits.
    bool digits(int n, int &out)
    {
        if (m_i + n > m_s.size())
            return false;
        int v = 0;
        for (int k = 0; k < n; ++k) {
            const QChar c = m_s[m_i + k];
            if (!isDigit(c))
                return false;
            v = v * 10 + (c.unicode() - '0');
        }
        m_i += n;
        out = v;
        return true;
    }
    /// One or more ASCII digits; the first three give milliseconds, the rest are dropped.
    bool fraction(int &ms)
    {
        if (!digitAhead())
            return false;
        int v = 0;
        int n = 0;
        while (digitAhead()) {
            if (n < 3)
                v = v * 10 + (m_s[m_i].unicode() - '0');
            ++n;
            ++m_i;
        }
        while (n < 3) {
            v *= 10;
            ++n;
        }
        ms = v;
        return true;
    }

private:
    static bool isDigit(QChar c) { return c.unicode() >= '0' && c.unicode() <= '9'; }
    QStringView m_s;
    qsizetype m_i = 0;
};

// White space as the shields' title patterns mean it (the JavaScript \s class).
bool isSpace(char16_t c)
{
    switch (c) {
    case u'\t':
    case u'\n':
    case u'\v':
    case u'\f':
    case u'\r':
    case u' ':
    case 0x00A0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
    case 0xFEFF:
        return true;
    default:
        return c >= 0x2000 && c <= 0x200A;
    }
}

// "for " + a non-space run that ends the title: the run, or none.
std::optional<QString> banDuration(const QString &title)
{
    qsizetype start = title.size();
    while (start > 0 && !isSpace(title[start - 1].unicode()))
        --start;
    if (start == title.size() || start < 4)
        return std::nullopt;
    if (QStringView(title).sliced(start - 4, 4) != u"for ")
        return std::nullopt;
    return title.sliced(start);
}

// Digits without their leading zeros ("0" for none), so a long digit run never overflows.
QStringView significant(QStringView digits)
{
    while (digits.size() > 1 && digits.front() == u'0')
        digits = digits.sliced(1);
    return digits;
}

} // namespace

namespace models {

qint64 asInt(const json::bj::value *v)
{
    return json::toInt(v);
}

double asReal(const json::bj::value *v)
{
    return json::toReal(v);
}

std::optional<QDateTime> parseIsoTime(QStringView text)
{
    Cursor c(text);
    int sign = 1;
    int yearDigits = 4;
    if (c.take(u'+')) {
        yearDigits = 6;
    } else if (c.take(u'-')) {
        sign = -1;
        yearDigits = 6;
    }
    int year = 0, month = 0, day = 0;
    if (!c.digits(yearDigits, year))
        return std::nullopt;
    const qint64 y = qint64(sign) * year;
    c.take(u'-');
    if (!c.digits(2, month))
        return std::nullopt;
    c.take(u'-');
    if (!c.digits(2, day))
        return std::nullopt;
    if (month < 1 || month > 12 || day < 1 || day > daysInMonth(y, month))
        return std::nullopt;

    int hour = 0, minute = 0, second = 0, ms = 0;
    bool zoned = false;
    int offsetMinutes = 0;
    if (!c.atEnd()) {
        if (!(c.take(u'T') || c.take(u't') || c.take(u' ')))
            return std::nullopt;
        if (!c.digits(2, hour))
            return std::nullopt;
        const bool colon = c.take(u':');
        if (c.digitAhead()) {
            if (!c.digits(2, minute))
                return std::nullopt;
            const bool colon2 = c.take(u':');
            if (c.digitAhead()) {
                if (!c.digits(2, second))
                    return std::nullopt;
                if (c.take(u'.') || c.take(u',')) {
                    if (!c.fraction(ms))
                        return std::nullopt;
                }
            } else if (colon2) {
                return std::nullopt;
            }
        } else if (colon) {
            return std::nullopt;
        }
        if (c.peek() == u' ') {
            // A space may only stand before a zone.
            c.take(u' ');
            const QChar z = c.peek();
            if (z != u'Z' && z != u'z' && z != u'+' && z != u'-')
                return std::nullopt;
        }
        if (c.take(u'Z') || c.take(u'z')) {
            zoned = true;
        } else if (c.peek() == u'+' || c.peek() == u'-') {
            const int offSign = c.take(u'-') ? -1 : (c.take(u'+'), 1);
            int oh = 0, om = 0;
            if (!c.digits(2, oh))
                return std::nullopt;
            c.take(u':');
            if (c.digitAhead() && !c.digits(2, om))
                return std::nullopt;
            if (oh > 23 || om > 59)
                return std::nullopt;
            zoned = true;
            offsetMinutes = offSign * (oh * 60 + om);
        }
        if (!c.atEnd())
            return std::nullopt;
    }
    if (hour > 23 || minute > 59 || second > 59)
        return std::nullopt;

    const qint64 msOfDay = ((hour * 60 + minute) * 60 + second) * 1000LL + ms;
    if (zoned) {
        const qint64 utcMs = daysFromCivil(y, month, day) * MsPerDay + msOfDay - offsetMinutes * 60'000LL;
        return QDateTime::fromMSecsSinceEpoch(utcMs, Qt::UTC).toLocalTime();
    }
    // QDate has no year 0: its year -1 is the ISO year 0.
    const QDate date(int(y <= 0 ? y - 1 : y), month, day);
    const QDateTime local(date, QTime(hour, minute, second, ms), Qt::LocalTime);
    if (!local.isValid())
        return std::nullopt;
    return local;
}

std::optional<QDateTime> asTime(const json::bj::value *v)
{
    if (!v || !v->is_string())
        return std::nullopt;
    const auto &s = v->get_string();
    if (s.size() > 64)
        return std::nullopt;
    return parseIsoTime(json::toQString(s));
}

std::optional<QDateTime> asTimeNotZero(const json::bj::value *v)
{
    auto t = asTime(v);
    if (t && t->toMSecsSinceEpoch() < Year2Ms)
        return std::nullopt;
    return t;
}

QList<CountEntry> asCounts(const json::bj::value *v)
{
    QList<CountEntry> out;
    if (!v || !v->is_array())
        return out;
    for (const auto &e : v->get_array()) {
        if (const auto *o = e.if_object())
            out.append(CountEntry { textMember(*o, "value"), asInt(o->if_contains("count")) });
    }
    return out;
}

QString duration(const QString &text)
{
    QStringView parts[3];
    qsizetype i = 0;
    const qsizetype n = text.size();
    const char16_t units[3] = { u'h', u'm', u's' };
    for (int u = 0; u < 3; ++u) {
        qsizetype j = i;
        while (j < n && text[j].unicode() >= '0' && text[j].unicode() <= '9')
            ++j;
        if (j > i && j < n && text[j].unicode() == units[u]) {
            parts[u] = QStringView(text).sliced(i, j - i);
            i = j + 1;
        }
    }
    if (i != n)
        return text;
    const QStringView h = parts[0].isEmpty() ? QStringView(u"0") : significant(parts[0]);
    const QStringView m = parts[1].isEmpty() ? QStringView(u"0") : significant(parts[1]);
    const bool hasH = h != u"0";
    const bool hasM = m != u"0";
    if (hasH && hasM)
        return h.toString() + QStringLiteral(" h ") + m.toString() + QStringLiteral(" min");
    if (hasH)
        return h.toString() + QStringLiteral(" h");
    if (hasM)
        return m.toString() + QStringLiteral(" min");
    return text;
}

} // namespace models

QString textMember(const json::bj::object &object, std::string_view key)
{
    const auto *v = object.if_contains(key);
    if (!v || v->is_null())
        return {};
    if (!v->is_string())
        throw FormatError(QStringLiteral("member \"%1\" is not a text").arg(json::toQString(key)));
    return plaintext::shown(json::toQString(v->get_string()));
}

QString JsonRecord::text(std::string_view key) const
{
    const auto *v = m_json.if_contains(key);
    return v && v->is_string() ? plaintext::shown(json::toQString(v->get_string())) : QString();
}

void JsonRecord::requireTexts(std::initializer_list<std::string_view> keys) const
{
    for (const std::string_view key : keys)
        (void)textMember(m_json, key);
}

bool JsonRecord::flag(std::string_view key) const
{
    const auto *v = m_json.if_contains(key);
    return v && v->is_bool() && v->get_bool();
}

namespace {

/// The keys of ShieldEvent's fields, in the order of its Field enumeration.
constexpr std::string_view EventKeys[] = { "kind", "action", "title", "rule", "severity", "actor", "ip", "country",
    "method", "path", "detail", "engagement", "time", "enforced" };
constexpr size_t EventFieldCount = std::size(EventKeys);

/// A perfect hash of the field keys' prefixes into 32 slots, so that telling a member's field
/// costs one multiplication and one comparison, whatever the number of fields.
struct FieldTable
{
    std::array<quint64, EventFieldCount> prefixes {};
    std::array<quint32, EventFieldCount> lengths {};
    std::array<qint8, 32> fieldAt {};
    quint64 multiplier = 0;

    [[nodiscard]] size_t slotOf(quint64 prefix) const { return size_t((prefix * multiplier) >> 59); }
};

const FieldTable &fieldTable()
{
    static const FieldTable table = [] {
        FieldTable t;
        for (size_t i = 0; i < EventFieldCount; ++i) {
            t.prefixes[i] = JsonIndex::keyPrefix(EventKeys[i].data(), EventKeys[i].size());
            t.lengths[i] = quint32(EventKeys[i].size());
        }
        // The first odd multiplier (from a fixed start, so every run finds the same) that gives each
        // key a slot of its own.
        for (quint64 m = 0x9E3779B97F4A7C15ull;; m += 2) {
            t.fieldAt.fill(-1);
            t.multiplier = m;
            bool distinct = true;
            for (size_t i = 0; i < EventFieldCount && distinct; ++i) {
                qint8 &slot = t.fieldAt[t.slotOf(t.prefixes[i])];
                distinct = slot < 0;
                slot = qint8(i);
            }
            if (distinct)
                return t;
        }
    }();
    return table;
}

} // namespace

ShieldEvent::ShieldEvent(std::shared_ptr<const JsonIndex> document)
    : m_doc(std::move(document))
{
    locateFields();
}

ShieldEvent::ShieldEvent(const json::bj::object &object)
    // A decoded object serialises to strict JSON no deeper than its list was, so this never fails
    // for a member of a shield's answer.
    : m_doc(JsonIndex::parseObject(json::serialize(object)))
{
    locateFields();
}

void ShieldEvent::locateFields()
{
    static_assert(EventFieldCount == size_t(Field::Count));
    if (!m_doc)
        return;
    static const FieldTable &table = fieldTable();
    const JsonIndex &doc = *m_doc;
    const char *const text = doc.text();
    // Forwards, each match overwriting the last: with a repeated key the last one counts.
    doc.forEachChild(doc.root(), [&](const JsonIndex::Node &member) {
        const quint32 at = quint32(&member - doc.nodes().data());
        if (member.keyEscaped) {
            const QByteArray key = doc.keyBytes(member);
            for (size_t i = 0; i < m_fields.size(); ++i) {
                if (QByteArrayView(key) == QByteArrayView(EventKeys[i].data(), qsizetype(EventKeys[i].size())))
                    m_fields[i] = at;
            }
            return;
        }
        const int i = table.fieldAt[table.slotOf(member.keyPrefix)];
        if (i < 0)
            return;
        if (member.keyPrefix != table.prefixes[i] || member.keyLength != table.lengths[i])
            return;
        if (member.keyLength > 8
            && std::memcmp(text + member.keyBegin + 8, EventKeys[i].data() + 8, member.keyLength - 8) != 0)
            return;
        m_fields[size_t(i)] = at;
    });
}

namespace {

constexpr quint64 HighBits = 0x8080808080808080ull;

/// The `length` (1 to 8) bytes at `p`, zero-padded, as one word.
quint64 shortBytes(const char *p, const char *textEnd, quint32 length)
{
    quint64 bytes = 0;
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
    if (textEnd - p >= 8) {
        // One whole load and a mask rather than a copy of `length` bytes.
        std::memcpy(&bytes, p, 8);
        return length < 8 ? bytes & ((quint64(1) << (8 * length)) - 1) : bytes;
    }
#endif
    std::memcpy(&bytes, p, length);
    return bytes;
}

/// Whether the `length` (more than 8) bytes at `p` are ASCII, a word at a time.
bool isAscii(const char *p, quint32 length)
{
    quint64 any = 0;
    quint64 word;
    for (quint32 i = 0; i + 8 <= length; i += 8) {
        std::memcpy(&word, p + i, 8);
        any |= word;
    }
    // The last word overlaps the ones before it rather than going byte by byte.
    std::memcpy(&word, p + length - 8, 8);
    return ((any | word) & HighBits) == 0;
}

/// Short texts (kinds, actions, severities, countries, methods) come back in nearly every event of
/// a stream, and the alert rules read them all: a small table per thread hands out shared copies of
/// those it saw last, so reading them neither decodes nor allocates. `bytes` are the text's 1 to 8
/// ASCII bytes as shortBytes() gives them.
QString sharedShortText(quint64 bytes, const char *p, quint32 length)
{
    struct Entry
    {
        quint64 bytes = 0;
        QString text;
    };
    // A raw string holds no NUL byte, so its zero-padded bytes tell it apart from any other short one.
    // The program's library is linked at start, never opened later, so its thread storage can be
    // reached without a lookup.
    [[gnu::tls_model("initial-exec")]] thread_local std::array<Entry, 64> recent;
    Entry &entry = recent[size_t((bytes * 0x9E3779B97F4A7C15ull) >> 58)];
    if (entry.bytes != bytes || entry.text.isNull()) {
        entry.bytes = bytes;
        entry.text = QString::fromLatin1(p, length);
    }
    return entry.text;
}

} // namespace

QString ShieldEvent::text(const JsonIndex::Node *v, std::string_view key) const
{
    if (!v || v->kind == JsonIndex::Kind::Null)
        return {};
    if (v->kind != JsonIndex::Kind::String)
        throw FormatError(
            QStringLiteral("member \"%1\" is not a text").arg(QLatin1String(key.data(), qsizetype(key.size()))));
    if (v->escaped)
        return QString::fromUtf8(m_doc->stringBytes(*v));
    const char *const p = m_doc->text() + v->begin;
    const quint32 length = v->length;
    if (length == 0)
        return QString::fromLatin1(p, 0);
    if (length <= 8) {
        const quint64 bytes = shortBytes(p, m_doc->text() + m_doc->source().size(), length);
        return (bytes & HighBits) == 0 ? sharedShortText(bytes, p, length) : QString::fromUtf8(p, length);
    }
    return isAscii(p, length) ? QString::fromLatin1(p, length) : QString::fromUtf8(p, length);
}

QString ShieldEvent::text(Field field) const
{
    return plaintext::shown(text(member(field), EventKeys[size_t(field)]));
}

QString ShieldEvent::text(std::string_view key) const
{
    return plaintext::shown(text(m_doc ? m_doc->member(m_doc->root(), key) : nullptr, key));
}

std::optional<QDateTime> ShieldEvent::time() const
{
    const JsonIndex::Node *v = member(Field::Time);
    if (!v || v->kind != JsonIndex::Kind::String)
        return std::nullopt;
    const QByteArray bytes = m_doc->stringBytes(*v);
    // Longer texts are no date-time worth parsing.
    if (bytes.size() > 64)
        return std::nullopt;
    return models::parseIsoTime(QString::fromUtf8(bytes));
}

bool ShieldEvent::enforced() const
{
    const JsonIndex::Node *v = member(Field::Enforced);
    return v && v->kind == JsonIndex::Kind::Bool && v->boolean;
}

QByteArray ShieldEvent::source() const
{
    return m_doc ? m_doc->source() : QByteArray();
}

bool ShieldEvent::strong() const
{
    const QString k = kind();
    if (k == QLatin1String("ban"))
        return action() == QLatin1String("block");
    if (k == QLatin1String("signal")) {
        const QString s = severity();
        return s == QLatin1String("medium") || s == QLatin1String("high") || s == QLatin1String("critical");
    }
    return false;
}

QString eventTitle(const ShieldEvent &event)
{
    const QString kind = event.kind();
    if (kind == QLatin1String("decision")) {
        const QString action = event.action();
        if (action == QLatin1String("block"))
            return QStringLiteral("Bloquée");
        if (action == QLatin1String("challenge"))
            return QStringLiteral("Mise au défi");
        if (action == QLatin1String("throttle"))
            return QStringLiteral("Ralentie");
        if (action == QLatin1String("allow"))
            return QStringLiteral("Retour à la normale");
        return event.title();
    }
    if (kind == QLatin1String("ban")) {
        if (event.action() == QLatin1String("allow"))
            return QStringLiteral("Débannie");
        const QString title = event.title();
        const auto run = banDuration(title);
        const QString suffix = run ? QStringLiteral(" pour ") + models::duration(*run) : QString();
        if (title.startsWith(QLatin1String("Manual ban")))
            return QStringLiteral("Bannie à la main") + suffix;
        return QStringLiteral("Bannie") + suffix;
    }
    const QString title = event.title();
    const QString base = title.isEmpty() ? kind : title;
    const QString rule = event.rule();
    return rule.isEmpty() ? base : base + QStringLiteral(" · ") + rule;
}

Overview::Overview(json::bj::object object)
    : JsonRecord(std::move(object))
{
    requireTexts({ "mode", "uptime", "version" });
    const auto *v = m_json.if_contains("network");
    if (v && !v->is_null()) {
        if (!v->is_object())
            throw FormatError(QStringLiteral("member \"network\" is not an object"));
        (void)textMember(v->get_object(), "latest");
    }
}

const json::bj::object *Overview::networkObject() const
{
    const auto *v = m_json.if_contains("network");
    return v ? v->if_object() : nullptr;
}

json::bj::object Overview::network() const
{
    const auto *o = networkObject();
    return o ? *o : json::bj::object();
}

QString Overview::latest() const
{
    const auto *o = networkObject();
    const auto *v = o ? o->if_contains("latest") : nullptr;
    return v && v->is_string() ? plaintext::shown(json::toQString(v->get_string())) : QString();
}

bool Overview::updateAvailable() const
{
    const auto *o = networkObject();
    if (!o)
        return false;
    const auto *v = o->if_contains("update_available");
    return v && v->is_bool() && v->get_bool();
}

CountryCount::CountryCount(json::bj::object object)
    : JsonRecord(std::move(object))
{
    requireTexts({ "country" });
}

GeoData::GeoData(json::bj::object object)
    : JsonRecord(std::move(object))
{
    requireTexts({ "release" });
    const auto *v = m_json.if_contains("countries");
    if (!v || v->is_null())
        return;
    if (!v->is_array())
        throw FormatError(QStringLiteral("member \"countries\" is not an array"));
    for (const auto &e : v->get_array()) {
        if (!e.is_object())
            throw FormatError(QStringLiteral("an element of \"countries\" is not an object"));
        m_countries.append(CountryCount(e.get_object()));
    }
}

Approval::Approval(json::bj::object object)
    : JsonRecord(std::move(object))
{
    requireTexts({ "id", "ip", "path", "status", "detail", "decided_by", "method", "user" });
}

Approvals::Approvals(json::bj::object object)
    : JsonRecord(std::move(object))
{
    const auto *v = m_json.if_contains("items");
    if (!v || v->is_null())
        return;
    if (!v->is_array()) {
        m_problem = QStringLiteral("member \"items\" is not an array");
        return;
    }
    try {
        for (const auto &e : v->get_array()) {
            if (const auto *o = e.if_object())
                m_items.append(Approval(*o));
        }
    } catch (const FormatError &e) {
        // Part of a list of money operations is no list to show or to act on.
        m_items.clear();
        m_problem = QStringLiteral("an element of \"items\": ") + e.text();
    }
}

const QList<Approval> &Approvals::items() const
{
    if (!m_problem.isEmpty())
        throw FormatError(m_problem);
    return m_items;
}

QList<Approval> Approvals::pending() const
{
    QList<Approval> out;
    for (const Approval &a : items()) {
        if (a.pending())
            out.append(a);
    }
    return out;
}

qsizetype Approvals::pendingCount() const
{
    const QList<Approval> &all = items();
    return std::count_if(all.begin(), all.end(), [](const Approval &a) { return a.pending(); });
}

IssuerHealth::IssuerHealth(json::bj::object object)
    : JsonRecord(std::move(object))
{
    requireTexts({ "reason", "reason_key" });
}

InternalNet::InternalNet(json::bj::object object)
    : JsonRecord(std::move(object))
    , m_uaFamilies(models::asCounts(m_json.if_contains("ua_families")))
    , m_pathPrefixes(models::asCounts(m_json.if_contains("path_prefixes")))
{
    requireTexts({ "id", "name", "on_deviation" });
}

Ban::Ban(json::bj::object object)
    : JsonRecord(std::move(object))
{
    requireTexts({ "actor", "country", "reason" });
}

Actor::Actor(json::bj::object object)
    : JsonRecord(std::move(object))
{
    requireTexts({ "actor", "country", "banned_for", "level" });
}

QStringList InternalNet::cidrs() const
{
    QStringList out;
    const auto *v = m_json.if_contains("cidrs");
    if (!v || !v->is_array())
        return out;
    for (const auto &e : v->get_array()) {
        if (e.is_string())
            out.append(plaintext::shown(json::toQString(e.get_string())));
    }
    return out;
}

Prefs Prefs::fromJson(const json::bj::object &object)
{
    const auto flag = [&](std::string_view key) {
        const auto *v = object.if_contains(key);
        return v && v->is_bool() && v->get_bool();
    };
    Prefs p;
    p.throttle = flag("throttle");
    p.challenge = flag("challenge");
    p.block = flag("block");
    p.ban = flag("ban");
    p.money = flag("money");
    p.quiet_from = textMember(object, "quiet_from");
    p.quiet_to = textMember(object, "quiet_to");
    p.utc_offset_minutes = models::asInt(object.if_contains("utc_offset_minutes"));
    return p;
}

json::bj::object Prefs::toJson() const
{
    json::bj::object o;
    o["throttle"] = throttle;
    o["challenge"] = challenge;
    o["block"] = block;
    o["ban"] = ban;
    o["money"] = money;
    if (!quiet_from.isEmpty())
        o["quiet_from"] = json::toJson(quiet_from);
    if (!quiet_to.isEmpty())
        o["quiet_to"] = json::toJson(quiet_to);
    o["utc_offset_minutes"] = utc_offset_minutes;
    return o;
}

} // namespace ostrelin
