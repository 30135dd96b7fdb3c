#include "alerts/alerts.h"

#include <QRegularExpression>
#include <QStringList>

namespace ostrelin::alerts {

namespace bj = json::bj;

namespace {

// An optionally signed run of ASCII digits; none for anything else. Values beyond any clock field are
// clamped, which keeps them out of range without overflowing.
std::optional<int> readInt(QStringView s)
{
    qsizetype i = 0;
    bool negative = false;
    if (!s.isEmpty() && (s[0] == u'+' || s[0] == u'-')) {
        negative = s[0] == u'-';
        i = 1;
    }
    if (i == s.size())
        return std::nullopt;
    int value = 0;
    for (; i < s.size(); ++i) {
        const char16_t c = s[i].unicode();
        if (c < u'0' || c > u'9')
            return std::nullopt;
        value = std::min(value * 10 + (c - u'0'), 100000);
    }
    return negative ? -value : value;
}

// The first `n` characters, counting a surrogate pair as one character.
QString firstCodePoints(const QString &text, qsizetype n)
{
    qsizetype units = 0;
    for (qsizetype points = 0; points < n && units < text.size(); ++points) {
        const bool pair = text[units].isHighSurrogate() && units + 1 < text.size() && text[units + 1].isLowSurrogate();
        units += pair ? 2 : 1;
    }
    return units >= text.size() ? text : text.left(units);
}

constexpr int MinutesPerDay = 24 * 60;

constexpr qint64 floorDiv(qint64 a, qint64 b)
{
    return a / b - (a % b != 0 && (a < 0) != (b < 0));
}

constexpr qint64 floorMod(qint64 a, qint64 b)
{
    return a - floorDiv(a, b) * b;
}

} // namespace

QString classify(const ShieldEvent &event)
{
    const QString kind = event.kind();
    if (kind == u"decision") {
        const QString action = event.action();
        return action == u"throttle" || action == u"challenge" || action == u"block" ? action : QString();
    }
    if (kind == u"ban")
        return event.action() == u"block" ? QStringLiteral("ban") : QString();
    if (kind == u"signal") {
        const QString rule = event.rule();
        const QString severity = event.severity();
        if (rule == u"ADMIN-MONEY-APPROVAL" && severity == u"critical")
            return QStringLiteral("approval");
        if (rule.startsWith(u"PAY-") || rule.startsWith(u"ADMIN-MONEY-"))
            return severity == u"high" || severity == u"critical" ? QStringLiteral("money") : QString();
    }
    return QString();
}

bool wants(const Prefs &prefs, const QString &level)
{
    if (level == u"throttle")
        return prefs.throttle;
    if (level == u"challenge")
        return prefs.challenge;
    if (level == u"block")
        return prefs.block;
    if (level == u"ban")
        return prefs.ban;
    if (level == u"money")
        return prefs.money;
    return level == u"approval";
}

int _minutes(const QString &text)
{
    const QStringList parts = text.split(QLatin1Char(':'));
    if (parts.size() != 2)
        return -1;
    const std::optional<int> hour = readInt(parts[0]);
    const std::optional<int> minute = readInt(parts[1]);
    if (!hour || !minute || *hour < 0 || *hour > 23 || *minute < 0 || *minute > 59)
        return -1;
    return *hour * 60 + *minute;
}

namespace {

// Whether minute `m` of the day falls between the quiet hours' bounds; invalid or equal bounds mean none.
bool quietAtMinute(const Prefs &prefs, int m)
{
    const int from = _minutes(prefs.quiet_from);
    const int to = _minutes(prefs.quiet_to);
    if (from < 0 || to < 0 || from == to)
        return false;
    if (from < to)
        return from <= m && m < to;
    return m >= from || m < to;
}

} // namespace

bool quiet(const Prefs &prefs, const QDateTime &now)
{
    // Minutes of the day in the shield's zone for this device, with floor division so that instants
    // before the epoch and negative offsets land in [0, 1440). The offset is reduced first: a server may
    // send any integer.
    const qint64 minutesSinceEpoch = floorDiv(now.toMSecsSinceEpoch(), 60000);
    const int m
        = int(floorMod(minutesSinceEpoch % MinutesPerDay + prefs.utc_offset_minutes % MinutesPerDay, MinutesPerDay));
    return quietAtMinute(prefs, m);
}

bool quietIn(const Prefs &prefs, const QDateTime &now, const std::optional<QTimeZone> &zone)
{
    const QTime clock = (zone ? now.toTimeZone(*zone) : now.toLocalTime()).time();
    return quietAtMinute(prefs, clock.hour() * 60 + clock.minute());
}

QString subjectOf(const ShieldEvent &event)
{
    const QString ip = event.ip();
    return ip.isEmpty() ? event.actor() : QStringLiteral("ip:") + ip;
}

std::optional<QString> approvalRef(const QString &detail)
{
    static const QRegularExpression pattern(QStringLiteral("\\(request ([0-9a-fA-F-]{8})\\)"));
    const QRegularExpressionMatch match = pattern.match(detail);
    if (!match.hasMatch())
        return std::nullopt;
    return match.captured(1);
}

QString _clip(const QString &text)
{
    return firstCodePoints(text, 200);
}

QString _short(const QString &id)
{
    return firstCodePoints(id, 8);
}

bj::object alertMessage(const ShieldEvent &event, const QString &level, const QString &install)
{
    bj::object o;
    o["t"] = "alert";
    o["install"] = json::toJson(install);
    o["level"] = json::toJson(level);
    o["actor"] = json::toJson(_clip(subjectOf(event)));
    o["ip"] = json::toJson(event.ip());
    o["country"] = json::toJson(event.country());
    o["rule"] = json::toJson(_clip(event.rule()));
    o["title"] = json::toJson(_clip(event.title()));
    o["detail"] = json::toJson(_clip(event.detail()));
    o["path"] = json::toJson(_clip(event.path()));
    o["enforced"] = event.enforced();
    return o;
}

bj::object approvalMessage(const Approval &approval, const QString &install)
{
    bj::object o;
    o["t"] = "alert";
    o["install"] = json::toJson(install);
    o["level"] = "approval";
    o["actor"] = json::toJson(approval.ip());
    o["ip"] = json::toJson(approval.ip());
    o["detail"] = json::toJson(approval.detail());
    o["path"] = json::toJson(approval.path());
    o["enforced"] = true;
    return o;
}

} // namespace ostrelin::alerts
