#include "ui/cli/cli_report.h"

#include "alerts/alert_cap.h"
#include "cloud/cloud_api.h"
#include "common/lang.h"
#include "platform/errors.h"
#include "platform/plain_text.h"
#include "shield/api.h"

#include <QUrl>

namespace ostrelin::cli {

namespace bj = json::bj;

namespace {

QList<Figure> shieldFigures(const Overview &o)
{
    // The tiles of the shield's summary, in their order, with its two kinds of slowing apart.
    return {
        { QStringLiteral("requests"), lang::tr(QStringLiteral("requêtes"), QStringLiteral("requests")), o.requests() },
        { QStringLiteral("blocked"), lang::tr(QStringLiteral("bloquées"), QStringLiteral("blocked")), o.blocked() },
        { QStringLiteral("challenged"), lang::tr(QStringLiteral("défis"), QStringLiteral("challenged")),
            o.challenged() },
        { QStringLiteral("throttled"), lang::tr(QStringLiteral("ralenties"), QStringLiteral("throttled")),
            o.throttled() },
        { QStringLiteral("rate_limited"), lang::tr(QStringLiteral("limitées en débit"), QStringLiteral("rate-limited")),
            o.rateLimited() },
        { QStringLiteral("bans_active"),
            lang::tr(QStringLiteral("bannissements actifs"), QStringLiteral("active bans")), o.bansActive() },
        { QStringLiteral("money"), lang::tr(QStringLiteral("fraude paiement"), QStringLiteral("payment fraud")),
            o.money() },
    };
}

QList<Figure> cloudFigures(const CloudOverview &o)
{
    if (!o.hasTotals())
        return {};
    return {
        { QStringLiteral("requests_30d"),
            lang::tr(QStringLiteral("requêtes (30 j)"), QStringLiteral("requests (30 d)")), o.requests() },
        { QStringLiteral("blocked_30d"), lang::tr(QStringLiteral("bloquées (30 j)"), QStringLiteral("blocked (30 d)")),
            o.blocked() },
        { QStringLiteral("attempts_30d"), lang::tr(QStringLiteral("attaques (30 j)"), QStringLiteral("attacks (30 d)")),
            o.attempts() },
    };
}

bj::string js(const QString &text)
{
    return json::toJson(text);
}

QByteArray line(const bj::value &value)
{
    return json::serialize(value) + '\n';
}

QString stateWords(const PairingStatus &s)
{
    if (s.reachable)
        return lang::tr(QStringLiteral("joignable"), QStringLiteral("reachable"));
    if (s.revoked)
        return lang::tr(QStringLiteral("retiré"), QStringLiteral("removed"));
    if (s.unreadable)
        return lang::tr(QStringLiteral("illisible"), QStringLiteral("unreadable"));
    return lang::tr(QStringLiteral("injoignable"), QStringLiteral("unreachable"));
}

const QString Dot = QStringLiteral(" · ");

} // namespace

PairingStatus describePairing(const Shield &entry)
{
    PairingStatus s;
    s.id = entry.id;
    s.kind = entry.kind;
    s.label = entry.label();
    // An address may carry a user and a password; neither is printed.
    const QUrl url(entry.url);
    s.url = url.isValid() ? url.toString(QUrl::RemoveUserInfo) : entry.url;
    return s;
}

QCoro::Task<PairingStatus> reach(Shield entry, HttpClientFactory clients)
{
    PairingStatus s = describePairing(entry);
    try {
        if (entry.cloud()) {
            CloudApi api(entry.url, entry.key, clients);
            const std::optional<CloudOverview> overview = co_await api.overview();
            if (overview)
                s.figures = cloudFigures(*overview);
        } else {
            ShieldApi api(entry.url, entry.key, clients);
            const Overview overview = co_await api.overview();
            s.mode = overview.mode();
            s.figures = shieldFigures(overview);
        }
        s.reachable = true;
    } catch (const ApiException &e) {
        s.revoked = e.status == 401;
        if (s.revoked)
            s.error = entry.cloud() ? lang::tr(QStringLiteral("cet ordinateur a été retiré de ce compte"),
                          QStringLiteral("this computer was removed from this account"))
                                    : lang::tr(QStringLiteral("cet ordinateur a été retiré de ce bouclier"),
                                        QStringLiteral("this computer was removed from this shield"));
        else
            s.error = e.message.isEmpty() ? e.text() : e.message;
    } catch (const FormatError &e) {
        // An answer of the wrong shape tells nothing of the pairing's figures: none are made up.
        s.unreadable = true;
        s.error = lang::tr(QStringLiteral("réponse illisible ("), QStringLiteral("unreadable answer (")) + e.text()
            + QLatin1Char(')');
    } catch (const std::exception &e) {
        s.error = QString::fromUtf8(e.what());
    }
    co_return s;
}

QString printable(const QString &text)
{
    QString out = plaintext::shown(text);
    for (QChar &c : out) {
        const char16_t u = c.unicode();
        if (u < 0x20 || (u >= 0x7F && u <= 0x9F) || u == 0x2028 || u == 0x2029)
            c = u' ';
    }
    return out;
}

QString listText(const QList<Shield> &entries)
{
    QString out;
    for (const Shield &entry : entries) {
        const PairingStatus s = describePairing(entry);
        out += printable(s.id) + u'\t' + printable(s.kind) + u'\t' + printable(s.label) + u'\t' + printable(s.url)
            + u'\n';
    }
    return out;
}

QByteArray listJson(const QList<Shield> &entries)
{
    bj::array pairings;
    for (const Shield &entry : entries) {
        const PairingStatus s = describePairing(entry);
        bj::object o;
        o["id"] = js(s.id);
        o["kind"] = js(s.kind);
        o["label"] = js(s.label);
        o["url"] = js(s.url);
        pairings.emplace_back(std::move(o));
    }
    bj::object doc;
    doc["pairings"] = std::move(pairings);
    return line(doc);
}

QString statusText(const QList<PairingStatus> &statuses)
{
    QString out;
    for (const PairingStatus &s : statuses) {
        QString row
            = printable(s.label) + QStringLiteral(" (") + printable(s.id) + QStringLiteral(") : ") + stateWords(s);
        if (!s.reachable)
            row += Dot + printable(s.error);
        if (s.mode)
            row += Dot
                + (*s.mode == QLatin1String("enforce")
                        ? lang::tr(QStringLiteral("protection active"), QStringLiteral("protection on"))
                        : lang::tr(QStringLiteral("mode observation"), QStringLiteral("observation mode")));
        for (const Figure &f : s.figures)
            row += Dot + f.label + u' ' + QString::number(f.value);
        out += row + u'\n';
    }
    return out;
}

QByteArray statusJson(const QList<PairingStatus> &statuses)
{
    bj::array pairings;
    for (const PairingStatus &s : statuses) {
        bj::object o;
        o["id"] = js(s.id);
        o["kind"] = js(s.kind);
        o["label"] = js(s.label);
        o["url"] = js(s.url);
        o["reachable"] = s.reachable;
        o["revoked"] = s.revoked;
        o["unreadable"] = s.unreadable;
        if (s.reachable)
            o["error"] = nullptr;
        else
            o["error"] = js(s.error);
        if (s.mode || !s.figures.isEmpty()) {
            bj::object overview;
            if (s.mode)
                overview["mode"] = js(*s.mode);
            for (const Figure &f : s.figures)
                overview[json::view(f.key.toUtf8())] = f.value;
            o["overview"] = std::move(overview);
        } else {
            o["overview"] = nullptr;
        }
        pairings.emplace_back(std::move(o));
    }
    bj::object doc;
    doc["all_reachable"] = statusExitCode(statuses) == 0;
    doc["pairings"] = std::move(pairings);
    return line(doc);
}

int statusExitCode(const QList<PairingStatus> &statuses)
{
    for (const PairingStatus &s : statuses) {
        if (!s.reachable)
            return 1;
    }
    return 0;
}

QString alertText(const notifications::Payload &payload, const QDateTime &at)
{
    const notifications::Described text = notifications::describe(payload);
    return at.toUTC().toString(Qt::ISODate) + QStringLiteral("  ") + printable(text.title) + QStringLiteral(" — ")
        + printable(text.body) + u'\n';
}

QByteArray alertJson(const Shield &entry, const notifications::Payload &payload, const QDateTime &at)
{
    const notifications::Described text = notifications::describe(payload);
    bj::object o;
    o["time"] = js(at.toUTC().toString(Qt::ISODate));
    // The summary across every pairing belongs to none of them.
    if (entry.id == AlertCap::HomeTarget)
        o["id"] = nullptr;
    else
        o["id"] = js(entry.id);
    o["kind"] = entry.id == AlertCap::HomeTarget ? bj::value(nullptr) : bj::value(js(entry.kind));
    o["label"] = js(entry.label());
    o["title"] = js(text.title);
    o["body"] = js(text.body);
    o["payload"] = payload;
    return line(o);
}

QString historyText(const QList<AlertRecord> &records)
{
    QString out;
    for (const AlertRecord &r : records) {
        const QString fate = r.shown ? (r.opened ? QStringLiteral("montrée, ouverte") : QStringLiteral("montrée"))
                                     : QStringLiteral("retenue : ") + r.why;
        out += QStringList { r.at.toUTC().toString(Qt::ISODate), printable(r.label), printable(fate),
            printable(r.title), printable(r.body) }
                   .join(u'\t')
            + u'\n';
    }
    return out;
}

QByteArray historyJson(const QList<AlertRecord> &records)
{
    bj::array alerts;
    alerts.reserve(size_t(records.size()));
    for (const AlertRecord &r : records) {
        bj::object o;
        o["time"] = js(r.at.toUTC().toString(Qt::ISODate));
        // The summary across every pairing belongs to none of them.
        o["id"] = r.pairingId == AlertCap::HomeTarget ? bj::value(nullptr) : bj::value(js(r.pairingId));
        o["label"] = js(r.label);
        o["level"] = js(r.level);
        o["title"] = js(r.title);
        o["body"] = js(r.body);
        o["shown"] = r.shown;
        o["opened"] = r.opened;
        o["reason"] = r.shown ? bj::value(nullptr) : bj::value(js(r.reason));
        o["why"] = r.shown ? bj::value(nullptr) : bj::value(js(r.why));
        alerts.push_back(std::move(o));
    }
    bj::object doc;
    doc["alerts"] = std::move(alerts);
    return line(doc);
}

} // namespace ostrelin::cli
