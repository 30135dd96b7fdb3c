#include "cloud/cloud_brand.h"

#include "common/lang.h"

namespace ostrelin {

using namespace cloud;

// ---- BrandHit ----

qint64 BrandHit::id() const
{
    return _i(at("id"));
}

QString BrandHit::source() const
{
    return text(m_o, "source");
}

QString BrandHit::domain() const
{
    return text(m_o, "domain");
}

QString BrandHit::title() const
{
    return text(m_o, "title");
}

QString BrandHit::risk() const
{
    return text(m_o, "risk");
}

QString BrandHit::state() const
{
    return text(m_o, "state");
}

bool BrandHit::gone() const
{
    return truth(m_o, "gone");
}

qint64 BrandHit::similarity() const
{
    return _i(at("similarity"));
}

bool BrandHit::password() const
{
    return truth(m_o, "password");
}

QString BrandHit::mx() const
{
    return text(m_o, "mx");
}

QString BrandHit::ips() const
{
    return text(m_o, "ips");
}

QString BrandHit::registrar() const
{
    return text(m_o, "registrar");
}

QString BrandHit::createdOn() const
{
    return text(m_o, "created_on");
}

std::optional<QDateTime> BrandHit::firstSeen() const
{
    return _time(at("first_seen"));
}

QString BrandHit::change() const
{
    return text(m_o, "change");
}

std::optional<QDateTime> BrandHit::changedAt() const
{
    return _time(at("changed_at"));
}

QString BrandHit::secret() const
{
    return text(m_o, "secret");
}

bool BrandHit::matters() const
{
    const QString r = risk();
    const bool low = r != QLatin1String("high") && r != QLatin1String("medium");
    return !low && state() != QLatin1String("dismissed") && !gone();
}

// ---- BrandView ----

bool BrandView::shared() const
{
    return truth(m_o, "shared");
}

QString BrandView::target() const
{
    return text(m_o, "target");
}

std::optional<QDateTime> BrandView::nextManual() const
{
    return _time(at("next_manual"));
}

bool BrandView::leaksOff() const
{
    return truth(m_o, "leaks_off");
}

json::bj::object BrandView::run() const
{
    return _m(at("run")).value_or(json::bj::object());
}

bool BrandView::running() const
{
    return truth(run(), "running");
}

std::optional<QDateTime> BrandView::finished() const
{
    return _time(member(run(), "finished"));
}

qint64 BrandView::checked() const
{
    return _i(member(run(), "checked"));
}

QString BrandView::ct() const
{
    return text(run(), "ct");
}

namespace {
qint64 countOf(const json::bj::object &view, std::string_view key)
{
    const auto counts = _m(member(view, "counts"));
    return counts ? _i(member(*counts, key)) : 0;
}
} // namespace

qint64 BrandView::high() const
{
    return countOf(m_o, "high");
}

qint64 BrandView::medium() const
{
    return countOf(m_o, "medium");
}

qint64 BrandView::low() const
{
    return countOf(m_o, "low");
}

qint64 BrandView::dismissed() const
{
    return countOf(m_o, "dismissed");
}

QList<BrandHit> BrandView::hits() const
{
    QList<BrandHit> out;
    for (auto &o : _maps(at("hits")))
        out.append(BrandHit(std::move(o)));
    return out;
}

// ---- BrandEvidence ----

QString BrandEvidence::to() const
{
    return cloud::text(m_o, "to");
}

QString BrandEvidence::subject() const
{
    return cloud::text(m_o, "subject");
}

QString BrandEvidence::text() const
{
    return cloud::text(m_o, "text");
}

// ---- texts ----

BrandListing brandListed(const BrandView &view, bool showAll)
{
    BrandListing out;
    const qsizetype cap = showAll ? 300 : 30;
    for (const BrandHit &hit : view.hits()) {
        if (!showAll && !hit.matters()) {
            ++out.hidden;
            continue;
        }
        if (out.hits.size() < cap)
            out.hits.append(hit);
    }
    return out;
}

QString _secretText(const QString &code)
{
    if (code == u"supabase_service")
        return lang::tr(QStringLiteral("clé service_role Supabase"), QStringLiteral("Supabase service_role key"));
    if (code == u"supabase_secret")
        return lang::tr(QStringLiteral("clé secrète Supabase"), QStringLiteral("Supabase secret key"));
    if (code == u"stripe_secret")
        return lang::tr(QStringLiteral("clé secrète Stripe"), QStringLiteral("Stripe secret key"));
    if (code == u"aws_key")
        return lang::tr(QStringLiteral("clé d’accès AWS"), QStringLiteral("AWS access key"));
    if (code == u"plain_secret")
        return lang::tr(
            QStringLiteral("mot de passe ou clé en clair"), QStringLiteral("password or key in clear text"));
    return code;
}

namespace {
QString changeCode(const QString &code)
{
    if (code == u"ip")
        return lang::tr(QStringLiteral("nouvelle adresse IP"), QStringLiteral("new IP address"));
    if (code == u"mx")
        return lang::tr(QStringLiteral("messagerie ajoutée"), QStringLiteral("mailbox added"));
    if (code == u"password")
        return lang::tr(
            QStringLiteral("demande maintenant un mot de passe"), QStringLiteral("now asks for a password"));
    if (code == u"clone")
        return lang::tr(QStringLiteral("copie maintenant votre site"), QStringLiteral("now copies your site"));
    if (code == u"page")
        return lang::tr(QStringLiteral("page modifiée"), QStringLiteral("page changed"));
    if (code == u"gone")
        return lang::tr(QStringLiteral("ne répond plus"), QStringLiteral("no longer answers"));
    if (code == u"back")
        return lang::tr(QStringLiteral("de nouveau en ligne"), QStringLiteral("back online"));
    if (code == u"secret")
        return lang::tr(
            QStringLiteral("un secret est apparu dans le fichier"), QStringLiteral("a secret appeared in the file"));
    return code;
}
} // namespace

QString _changeText(const QString &change)
{
    QStringList out;
    for (const QString &code : change.split(QLatin1Char(',')))
        out << changeCode(code);
    return out.join(QStringLiteral(", "));
}

QString _riskText(const QString &risk)
{
    if (risk == u"high")
        return QStringLiteral("urgent");
    if (risk == u"medium")
        return lang::tr(QStringLiteral("à regarder"), QStringLiteral("to check"));
    return lang::tr(QStringLiteral("sans risque visible"), QStringLiteral("no visible risk"));
}

std::optional<QRgb> _riskColor(const QString &risk)
{
    if (risk == u"high")
        return Qel::Red;
    if (risk == u"medium")
        return Qel::Amber;
    return std::nullopt;
}

QString brandLine(const BrandHit &hit)
{
    if (hit.isLeak()) {
        const QString secret = hit.secret();
        if (!secret.isEmpty())
            return lang::tr(QStringLiteral("un secret semble être dans ce fichier public (") + _secretText(secret)
                    + QStringLiteral(") : changez-le tout de suite"),
                QStringLiteral("a secret seems to be in this public file (") + _secretText(secret)
                    + QStringLiteral("): change it now"));
        return lang::tr(
            QStringLiteral("du code public cite votre site"), QStringLiteral("public code names your site"));
    }
    QStringList items;
    const qint64 similarity = hit.similarity();
    const QString sim = QString::number(similarity);
    const QString ips = hit.ips();
    const QString mx = hit.mx();
    if (hit.gone())
        items << lang::tr(QStringLiteral("ne répond plus"), QStringLiteral("no longer answers"));
    if (similarity >= 60)
        items << lang::tr(QStringLiteral("copie votre site (") + sim + QStringLiteral(" %)"),
            QStringLiteral("copies your site (") + sim + QStringLiteral(" %)"));
    else if (similarity >= 1)
        items << lang::tr(QStringLiteral("ressemble à ") + sim + QStringLiteral(" % à votre site"),
            sim + QStringLiteral(" % like your site"));
    if (hit.password())
        items << lang::tr(QStringLiteral("demande un mot de passe"), QStringLiteral("asks for a password"));
    if (!mx.isEmpty())
        items << lang::tr(
            QStringLiteral("peut envoyer et recevoir des e-mails"), QStringLiteral("can send and receive e-mail"));
    if (hit.source() == u"ct")
        items << lang::tr(
            QStringLiteral("certificat HTTPS à votre nom"), QStringLiteral("HTTPS certificate with your name"));
    if (!hit.gone() && !ips.isEmpty() && items.isEmpty()) {
        const QString title = hit.title();
        if (!title.isEmpty())
            items << lang::tr(QStringLiteral("page en ligne : « ") + title + QStringLiteral(" »"),
                QStringLiteral("page online: “") + title + QStringLiteral("”"));
        else
            items << lang::tr(QStringLiteral("enregistré et en ligne"), QStringLiteral("registered and online"));
    }
    if (ips.isEmpty() && !mx.isEmpty() && items.size() == 1)
        items.prepend(
            lang::tr(QStringLiteral("pas de site, mais une messagerie"), QStringLiteral("no website, but a mailbox")));
    return items.join(QStringLiteral(" · "));
}

} // namespace ostrelin
