#include "common/notifications.h"

#include "common/countries.h"
#include "common/lang.h"
#include "platform/errors.h"
#include "platform/plain_text.h"

#include <QStringList>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <vector>

namespace ostrelin::notifications {

namespace bj = json::bj;

namespace {

const QString Dot = QStringLiteral(" · ");

constexpr std::array<std::string_view, 10> TextKeys
    = { "t", "install", "level", "title", "detail", "country", "ip", "actor", "rule", "path" };

[[noreturn]] void wrongType(std::string_view key, const char *expected)
{
    throw FormatError(
        QStringLiteral("notification payload: \"%1\" is not %2").arg(json::toQString(key), QLatin1String(expected)));
}

// Present and not null: a null member reads like a missing one, as in the shield records.
const bj::value *member(const Payload &payload, std::string_view key)
{
    const bj::value *v = payload.if_contains(key);
    return v && !v->is_null() ? v : nullptr;
}

bool isNumber(const bj::value &v)
{
    return v.is_int64() || v.is_uint64() || v.is_double();
}

// Exact for every 64-bit integer, so counts compare without rounding.
long double numberValue(const bj::value &v)
{
    if (v.is_int64())
        return static_cast<long double>(v.get_int64());
    if (v.is_uint64())
        return static_cast<long double>(v.get_uint64());
    return static_cast<long double>(v.get_double());
}

void checkCounts(const Payload &payload, std::string_view key)
{
    const bj::value *v = member(payload, key);
    if (!v)
        return;
    if (!v->is_object())
        wrongType(key, "an object of numbers");
    for (const auto &entry : v->get_object())
        if (!isNumber(entry.value()))
            wrongType(key, "an object of numbers");
}

const bj::object &countsOf(const Payload &payload, std::string_view key)
{
    static const bj::object empty;
    const bj::value *v = member(payload, key);
    return v ? v->get_object() : empty;
}

struct Count
{
    long double value = 0;
    QString text;
};

// "count" after checkPayload: a number, or none when missing.
std::optional<Count> countOf(const Payload &payload)
{
    const bj::value *v = member(payload, "count");
    if (!v)
        return std::nullopt;
    return Count { numberValue(*v), numberText(*v) };
}

// Keeps the items that are not empty and joins them with " · ".
QString joinParts(std::initializer_list<QString> items)
{
    QStringList kept;
    for (const QString &item : items)
        if (!item.isEmpty())
            kept.append(item);
    return kept.join(Dot);
}

// Flag and French name of a country code. The flag and its space are left out for a code that has no
// flag (not two characters long), so the name never starts with a stray space.
QString countryText(const QString &code)
{
    const QString f = flag(code);
    const QString name = countryName(code);
    return f.isEmpty() ? name : f + QLatin1Char(' ') + name;
}

QString incidentLevelFr(const QString &level)
{
    if (level == u"blocked")
        return QStringLiteral("bloquée");
    if (level == u"stopped")
        return QStringLiteral("arrêtée");
    if (level == u"slowed")
        return QStringLiteral("ralentie");
    if (level == u"observed")
        return QStringLiteral("observée, pas bloquée");
    return QStringLiteral("notée");
}

// The level's name for a count of it: singular for exactly one, plural otherwise.
QString levelNameFr(const QString &level, bool one)
{
    if (level == u"ban")
        return one ? QStringLiteral("bannie") : QStringLiteral("bannies");
    if (level == u"block")
        return one ? QStringLiteral("bloquée") : QStringLiteral("bloquées");
    if (level == u"challenge")
        return one ? QStringLiteral("mise au défi") : QStringLiteral("mises au défi");
    if (level == u"throttle")
        return one ? QStringLiteral("ralentie") : QStringLiteral("ralenties");
    if (level == u"money")
        return one ? QStringLiteral("fraude au paiement") : QStringLiteral("fraudes au paiement");
    if (level == u"down")
        return one ? QStringLiteral("panne") : QStringLiteral("pannes");
    if (level == u"up")
        return one ? QStringLiteral("reprise") : QStringLiteral("reprises");
    if (level == u"revoked")
        return one ? QStringLiteral("retrait") : QStringLiteral("retraits");
    return level;
}

// Entries by count, highest first; a stable sort keeps the object's order among equal counts.
std::vector<const bj::key_value_pair *> byCount(const bj::object &counts)
{
    std::vector<const bj::key_value_pair *> entries;
    entries.reserve(counts.size());
    for (const auto &entry : counts) {
        if (!isNumber(entry.value()))
            wrongType(entry.key(), "a number");
        entries.push_back(&entry);
    }
    std::stable_sort(entries.begin(), entries.end(),
        [](const auto *a, const auto *b) { return numberValue(a->value()) > numberValue(b->value()); });
    return entries;
}

QString topCountryText(const bj::object &countries)
{
    const auto entries = byCount(countries);
    if (entries.empty())
        return QString();
    return QStringLiteral(" · surtout ") + countryText(plaintext::shown(json::toQString(entries.front()->key())));
}

// A whole count in the program's number format (digits in groups of three); any other as it came.
QString groupedText(const Count &count)
{
    const long double v = count.value;
    if (v == std::trunc(v) && std::fabs(v) < 9.2233720368547758e18L)
        return lang::fmt(static_cast<qint64>(v));
    return count.text;
}

QString plural(const Count &count, const QString &word)
{
    return count.text + word + (count.value > 1 ? QStringLiteral("s") : QString());
}

// Whether a pairing answers this computer: the one kind whose texts follow the application language, since
// nothing of the server is in them.
Described healthText(const QString &level, const QString &install, const Count &minutes)
{
    if (level == u"down") {
        return { install + lang::tr(QStringLiteral(" ne répond plus depuis "), QStringLiteral(" has not answered for "))
                + minutes.text + QStringLiteral(" min"),
            QString() };
    }
    if (level == u"up")
        return { install + lang::tr(QStringLiteral(" répond à nouveau"), QStringLiteral(" is answering again")),
            QString() };
    if (level == u"revoked") {
        return { lang::tr(QStringLiteral("Cet ordinateur a été retiré ") + lang::deName(install),
                     QStringLiteral("This computer was removed from ") + install),
            lang::tr(QStringLiteral("Il ne reçoit plus ses alertes."),
                QStringLiteral("It no longer receives its alerts.")) };
    }
    return { install, QString() };
}

} // namespace

QString payloadText(const Payload &payload, std::string_view key)
{
    const bj::value *v = member(payload, key);
    if (!v)
        return QString();
    if (!v->is_string())
        wrongType(key, "a text");
    return plaintext::shown(json::toQString(v->get_string()));
}

std::optional<QString> payloadKind(const Payload &payload)
{
    if (!member(payload, "t"))
        return std::nullopt;
    return payloadText(payload, "t");
}

void checkPayload(const Payload &payload)
{
    for (std::string_view key : TextKeys)
        (void)payloadText(payload, key);
    for (std::string_view key : { std::string_view("count"), std::string_view("shields") }) {
        if (const bj::value *v = member(payload, key); v && !isNumber(*v))
            wrongType(key, "a number");
    }
    if (const bj::value *v = member(payload, "enforced"); v && !v->is_bool())
        wrongType("enforced", "a truth value");
    checkCounts(payload, "levels");
    checkCounts(payload, "countries");
}

QString numberText(const bj::value &number)
{
    if (number.is_int64())
        return QString::number(number.get_int64());
    if (number.is_uint64())
        return QString::number(number.get_uint64());
    if (number.is_double()) {
        const double d = number.get_double();
        // 2^63 bounds the range where an integral real converts to qint64 exactly.
        if (std::isfinite(d) && d == std::trunc(d) && std::fabs(d) < 9.2233720368547758e18)
            return QString::number(static_cast<qint64>(d));
        return QString::number(d, 'g', QLocale::FloatingPointShortest);
    }
    throw FormatError(QStringLiteral("notification payload: not a number"));
}

QString _levelFr(const QString &level)
{
    if (level == u"ban")
        return QStringLiteral("bannie");
    if (level == u"block")
        return QStringLiteral("bloquée");
    if (level == u"challenge")
        return QStringLiteral("mise au défi");
    if (level == u"throttle")
        return QStringLiteral("ralentie");
    if (level == u"money")
        return QStringLiteral("fraude au paiement");
    return level;
}

QString levelEn(const QString &level)
{
    if (level == u"ban")
        return QStringLiteral("banned");
    if (level == u"block")
        return QStringLiteral("blocked");
    if (level == u"challenge")
        return QStringLiteral("challenged");
    if (level == u"throttle")
        return QStringLiteral("slowed");
    if (level == u"money")
        return QStringLiteral("payment fraud");
    return level;
}

QString levelsText(const bj::object &counts)
{
    if (!lang::isEn())
        return _levelsFr(counts);
    QStringList parts;
    for (const auto *entry : byCount(counts))
        parts.append(numberText(entry->value()) + QLatin1Char(' ')
            + levelEn(plaintext::shown(json::toQString(entry->key()))));
    return parts.join(QStringLiteral(", "));
}

QString pairingsText(qint64 shields, qint64 accounts)
{
    const auto count = [](qint64 n, const QString &one, const QString &many) {
        return QString::number(n) + (n > 1 ? many : one);
    };
    QStringList parts;
    if (shields > 0 || accounts <= 0)
        parts.append(count(shields, lang::tr(QStringLiteral(" bouclier"), QStringLiteral(" shield")),
            lang::tr(QStringLiteral(" boucliers"), QStringLiteral(" shields"))));
    if (accounts > 0)
        parts.append(count(accounts, lang::tr(QStringLiteral(" compte Skerra"), QStringLiteral(" Skerra account")),
            lang::tr(QStringLiteral(" comptes Skerra"), QStringLiteral(" Skerra accounts"))));
    return parts.join(lang::tr(QStringLiteral(" et "), QStringLiteral(" and ")));
}

QString _levelsFr(const bj::object &counts)
{
    QStringList parts;
    for (const auto *entry : byCount(counts))
        parts.append(numberText(entry->value()) + QLatin1Char(' ')
            + levelNameFr(plaintext::shown(json::toQString(entry->key())), numberValue(entry->value()) == 1));
    return parts.join(QStringLiteral(", "));
}

namespace {
constexpr qint64 IdModulus = 2147483648;

// Floor modulo, so that an instant before the epoch still gives an identifier in [0, 2^31).
qint64 idOf(qint64 n)
{
    const qint64 r = n % IdModulus;
    return r < 0 ? r + IdModulus : r;
}
} // namespace

qint64 notificationId(const QDateTime &now)
{
    return idOf(now.toMSecsSinceEpoch());
}

qint64 NotificationIds::next(const QDateTime &now)
{
    qint64 id = notificationId(now);
    if (m_last) {
        // How far the clock's identifier lies ahead of the last one given, round the cycle: not at all for
        // the same millisecond, more than half the cycle for a time before it.
        const qint64 ahead = idOf(id - *m_last);
        if (ahead == 0 || ahead > IdModulus / 2)
            id = idOf(*m_last + 1);
    }
    m_last = id;
    return id;
}

NotificationIds &NotificationIds::instance()
{
    static NotificationIds ids;
    return ids;
}

Described describe(const Payload &payload)
{
    checkPayload(payload);

    const std::optional<QString> kind = payloadKind(payload);
    const QString install = payloadText(payload, "install");
    const QString suffix = install.isEmpty() ? QString() : Dot + install;
    const QString level = payloadText(payload, "level");
    const QString title = payloadText(payload, "title");
    const QString detail = payloadText(payload, "detail");
    const QString country = payloadText(payload, "country");
    const QString ip = payloadText(payload, "ip");
    const std::optional<Count> count = countOf(payload);
    const Count n = count.value_or(Count { 0, QStringLiteral("0") });
    const QString countryPart = country.isEmpty() ? QString() : countryText(country);

    if (kind == u"incident") {
        return { QStringLiteral("Attaque ") + incidentLevelFr(level) + suffix,
            joinParts({ title, n.value > 0 ? plural(n, QStringLiteral(" essai")) : QString(), countryPart, ip }) };
    }
    if (kind == u"quota") {
        if (level == u"over")
            return { QStringLiteral("Quota gratuit atteint") + suffix,
                QStringLiteral("Votre app marche toujours, mais sans protection jusqu’au 1er du mois prochain.") };
        // Grouped by threes as every count of requests on screen is, and as the English body is.
        return { QStringLiteral("80 % du quota gratuit utilisé") + suffix,
            (count ? groupedText(*count) : QString()) + QStringLiteral(" requêtes ce mois-ci.") };
    }
    if (kind == u"brand") {
        // An empty title would leave the notification without a headline: it reads like a missing one.
        return { title.isEmpty() ? QStringLiteral("Faux domaine ou fuite à regarder") : title, detail };
    }
    if (kind == u"register") {
        return { QStringLiteral("Nouvel incident ouvert") + suffix,
            joinParts({ title, n.value > 0 ? plural(n, QStringLiteral(" événement")) : QString() }) };
    }
    if (kind == u"test")
        return { QStringLiteral("Ostrelin"), QStringLiteral("Les alertes fonctionnent") + suffix };
    if (kind == u"summary") {
        return { n.text
                + (n.value == 1 ? QStringLiteral(" autre alerte en 1 min") : QStringLiteral(" autres alertes en 1 min"))
                + suffix,
            _levelsFr(countsOf(payload, "levels")) + topCountryText(countsOf(payload, "countries")) };
    }
    if (kind == u"overall") {
        const bj::value *shields = member(payload, "shields");
        const bj::value *accounts = member(payload, "accounts");
        return { n.text
                + lang::tr(n.value > 1 ? QStringLiteral(" alertes sur ") : QStringLiteral(" alerte sur "),
                    n.value > 1 ? QStringLiteral(" alerts on ") : QStringLiteral(" alert on "))
                + pairingsText(shields ? numberValue(*shields) : 0, accounts ? numberValue(*accounts) : 0),
            levelsText(countsOf(payload, "levels")) };
    }
    if (kind == u"digest") {
        // What quiet hours held, after them: what still stands first, then the count by level.
        const bj::value *shields = member(payload, "shields");
        const Count pairings
            = shields ? Count { numberValue(*shields), numberText(*shields) } : Count { 0, QStringLiteral("0") };
        QStringList parts;
        if (const bj::value *still = member(payload, "still"); still && still->is_array()) {
            for (const bj::value &line : still->get_array()) {
                if (line.is_string() && !line.get_string().empty())
                    parts.append(json::toQString(line.get_string()));
            }
        }
        const QString levels = _levelsFr(countsOf(payload, "levels"));
        if (!levels.isEmpty())
            parts.append(levels);
        return { QStringLiteral("Pendant vos heures calmes : ") + plural(n, QStringLiteral(" alerte"))
                + QStringLiteral(" sur ") + plural(pairings, QStringLiteral(" bouclier")),
            parts.join(Dot) };
    }
    if (kind == u"health")
        return healthText(level, install, n);
    if (level == u"approval") {
        return { QStringLiteral("Validation demandée") + suffix,
            joinParts({ detail, payloadText(payload, "path"), ip }) };
    }

    const QString actor = payloadText(payload, "actor");
    const QString who = ip.isEmpty() ? actor : ip;
    const QString flagText = flag(country);
    const QString lead = country.isEmpty() || flagText.isEmpty() ? QString() : flagText + QLatin1Char(' ');
    const bj::value *enforced = member(payload, "enforced");
    const bool observed = enforced && !enforced->get_bool();
    return { lead + who + QLatin1Char(' ') + _levelFr(level),
        joinParts({ install, country.isEmpty() ? QString() : countryName(country), payloadText(payload, "rule"),
            payloadText(payload, "path"), observed ? QStringLiteral("observation") : QString() }) };
}

} // namespace ostrelin::notifications
