#include "ui/cloud/brand_section.h"

#include "cloud/cloud_api.h"
#include "common/lang.h"
#include "platform/clipboard.h"
#include "platform/dev_log.h"
#include "platform/errors.h"
#include "ui/cloud/bilingual.h"
#include "ui/cloud/cloud_flows.h"

#include <QPointer>
#include <QVariantMap>

namespace ostrelin {

namespace {

// `waits`: the button is off while an action of the section runs (its `busy`). The cards carry
// that rule rather than the busy state itself, so that an action leaves the listed cards equal
// and a view of 300 cards does not build them all again when it starts and when it ends.
QVariantMap button(const char *action, const QString &label, bool waits)
{
    return { { QStringLiteral("action"), QString::fromLatin1(action) }, { QStringLiteral("label"), label },
        { QStringLiteral("waits"), waits } };
}

} // namespace

BrandSection::BrandSection(std::shared_ptr<CloudApi> api, QString project, UiHost &host, QObject *parent)
    : QObject(parent)
    , m_api(std::move(api))
    , m_project(std::move(project))
    , m_host(&host)
{
    connect(&AppLang::instance(), &AppLang::changed, this, &BrandSection::changed);
    run(_load());
}

BrandSection::~BrandSection()
{
    m_poll.cancel();
}

void BrandSection::run(QCoro::Task<void> task)
{
    detachFlow(std::move(task), QStringLiteral("brand watch: "));
}

QCoro::Task<void> BrandSection::_load()
{
    QPointer<BrandSection> self(this);
    auto api = m_api;
    const QString project = m_project;
    std::optional<BrandView> view;
    std::exception_ptr failure;
    try {
        view = co_await api->brand(project);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure) {
        m_error = failureText(failure, bi(u"Impossible de joindre Skerra.", u"Cannot reach Skerra."));
        Q_EMIT changed();
        co_return;
    }
    m_view = std::move(view);
    m_error.clear();
    m_listing = brandListed(*m_view, m_showAll);
    Q_EMIT changed();
    if (m_view->running() && !m_poll.active()) {
        m_poll = Scheduler::instance().singleShot(PollWhileRunning, [self] {
            if (self)
                self->run(self->_load());
        });
    }
}

QCoro::Task<void> BrandSection::_act(std::function<QCoro::Task<void>(CloudApi &)> operation)
{
    QPointer<BrandSection> self(this);
    auto api = m_api;
    m_busy = true;
    Q_EMIT changed();
    try {
        co_await operation(*api);
    } catch (const ApiException &e) {
        if (self)
            m_host->snack(e.message);
    } catch (...) {
        if (self) {
            m_busy = false;
            Q_EMIT changed();
        }
        throw;
    }
    if (!self)
        co_return;
    m_busy = false;
    Q_EMIT changed();
    co_await _load();
}

QCoro::Task<void> BrandSection::_evidence(qint64 hitId, bool leak)
{
    QPointer<BrandSection> self(this);
    auto api = m_api;
    UiHost &host = *m_host;
    BrandEvidence evidence;
    try {
        evidence = co_await api->brandEvidence(m_project, hitId);
    } catch (const ApiException &e) {
        if (self)
            host.snack(e.message);
        co_return;
    }
    if (!self)
        co_return;
    Clipboard::instance().setText(evidence.subject() + QStringLiteral("\n\n") + evidence.text());
    InfoRequest info;
    info.title = leak ? bi(u"Demande de retrait copiée", u"Removal request copied")
                      : bi(u"Demande de fermeture copiée", u"Takedown request copied");
    const QString to = evidence.to();
    info.blocks.append(InfoBlock(to.isEmpty()
            ? bi(u"Pas d’adresse d’abus trouvée : envoyez-la au bureau d’enregistrement ou à l’hébergeur.",
                u"No abuse address found: send it to the registrar or the host.")
            : lang::tr(QStringLiteral("À envoyer à : ") + to
                    + QStringLiteral(" (le service d’abus du bureau d’enregistrement)."),
                QStringLiteral("Send to: ") + to + QStringLiteral(" (the registrar’s abuse desk)."))));
    info.blocks.append(InfoBlock(evidence.subject(), InfoBlock::Style::Strong, true));
    info.blocks.append(InfoBlock(evidence.text(), InfoBlock::Style::Code, true));
    info.okLabel = QStringLiteral("OK");
    co_await host.showInfo(info);
}

// ---- actions ----

void BrandSection::search()
{
    if (!searchEnabled())
        return;
    const QString project = m_project;
    run(_act([project](CloudApi &api) -> QCoro::Task<void> { co_await api.brandRun(project); }));
}

void BrandSection::toggleShowAll()
{
    m_showAll = !m_showAll;
    if (m_view)
        m_listing = brandListed(*m_view, m_showAll);
    Q_EMIT changed();
}

void BrandSection::decide(qint64 hitId, const QString &action)
{
    const BrandHit *hit = nullptr;
    for (const BrandHit &h : m_listing.hits) {
        if (h.id() == hitId) {
            hit = &h;
            break;
        }
    }
    if (!hit)
        return;
    if (action == QLatin1String("evidence")) {
        if (!hit->gone() || hit->isLeak())
            run(_evidence(hitId, hit->isLeak()));
        return;
    }
    if (m_busy)
        return;
    QString state;
    if (action == QLatin1String("watch") && hit->state() != QLatin1String("watch"))
        state = QStringLiteral("watch");
    else if (action == QLatin1String("dismissed") && hit->state() != QLatin1String("dismissed"))
        state = QStringLiteral("dismissed");
    else if (action == QLatin1String("new") && hit->state() == QLatin1String("dismissed"))
        state = QStringLiteral("new");
    if (state.isEmpty())
        return;
    const QString project = m_project;
    run(_act([project, hitId, state](
                 CloudApi &api) -> QCoro::Task<void> { co_await api.brandDecide(project, hitId, state); }));
}

// ---- what it shows ----

QString BrandSection::eyebrow() const
{
    return bi(u"Faux domaines et fuites", u"Look-alike domains and leaks");
}

bool BrandSection::searchEnabled() const
{
    if (!showSearch() || m_busy || m_view->running())
        return false;
    const auto next = m_view->nextManual();
    return !next || *next <= Scheduler::instance().now();
}

QString BrandSection::searchLabel() const
{
    return bi(u"Chercher", u"Search");
}

QString BrandSection::sharedText() const
{
    if (!shared())
        return {};
    const QString target = m_view->target();
    return lang::tr(QStringLiteral("Votre app est sur un domaine partagé (") + target
            + QStringLiteral(") : la surveillance des faux domaines a besoin d’un domaine à vous, comme ")
            + ExampleDomain + QLatin1Char('.'),
        QStringLiteral("Your app is on a shared domain (") + target
            + QStringLiteral("): the look-alike watch needs a domain of your own, such as ") + ExampleDomain
            + QLatin1Char('.'));
}

QString BrandSection::status() const
{
    if (!m_view || m_view->shared())
        return {};
    const BrandView &v = *m_view;
    const QString target = v.target();
    QStringList parts;
    if (v.running()) {
        parts.append(bi(u"Recherche en cours…", u"Search running…"));
    } else if (const auto finished = v.finished()) {
        const QString age = lang::ago(finished);
        const QString checked = QString::number(v.checked());
        parts.append(lang::tr(QStringLiteral("Dernière recherche ") + age + QStringLiteral(" : ") + checked
                + QStringLiteral(" domaines proches ") + lang::deName(target) + QStringLiteral(" vérifiés."),
            QStringLiteral("Last search ") + age + QStringLiteral(": ") + checked + QStringLiteral(" domains close to ")
                + target + QStringLiteral(" checked.")));
    } else {
        parts.append(lang::tr(
            QStringLiteral("Première recherche pour ") + target + QStringLiteral(" dans les prochaines heures."),
            QStringLiteral("First search for ") + target + QStringLiteral(" in the next hours.")));
    }
    if (v.ct() == QLatin1String("error"))
        parts.append(lang::tr(
            QStringLiteral("Certificats illisibles aujourd’hui (") + CtService + QStringLiteral(" indisponible)."),
            QStringLiteral("Certificates unreadable today (") + CtService + QStringLiteral(" unavailable).")));
    if (v.leaksOff())
        parts.append(bi(u"Recherche de fuites pas encore activée.", u"Leak search not turned on yet."));
    return parts.join(QLatin1Char(' '));
}

QString BrandSection::counts() const
{
    if (!m_view || m_view->shared() || !m_view->finished())
        return {};
    const BrandView &v = *m_view;
    const QString high = QString::number(v.high());
    const QString medium = QString::number(v.medium());
    const QString low = QString::number(v.low());
    const QString dismissed = QString::number(v.dismissed());
    return lang::tr(high + QStringLiteral(" urgent(s) · ") + medium + QStringLiteral(" à regarder · ") + low
            + QStringLiteral(" sans risque visible · ") + dismissed + QStringLiteral(" sans danger"),
        high + QStringLiteral(" urgent · ") + medium + QStringLiteral(" to check · ") + low
            + QStringLiteral(" no visible risk · ") + dismissed + QStringLiteral(" harmless"));
}

QString BrandSection::nothingFound() const
{
    if (!m_view || m_view->shared() || !m_view->finished() || !m_view->hits().isEmpty())
        return {};
    return bi(u"Rien trouvé : aucun domaine proche du vôtre n’est enregistré.",
        u"Nothing found: no domain close to yours is registered.");
}

QVariantMap BrandSection::card(const BrandHit &hit) const
{
    const QString state = hit.state();
    const std::optional<QRgb> riskColour = _riskColor(hit.risk());
    QStringList facts;
    if (!hit.ips().isEmpty())
        facts.append(QStringLiteral("IP ") + hit.ips());
    if (!hit.mx().isEmpty())
        facts.append(QStringLiteral("MX ") + hit.mx());
    if (!hit.registrar().isEmpty())
        facts.append(
            lang::tr(QStringLiteral("enregistré chez "), QStringLiteral("registered with ")) + hit.registrar());
    if (!hit.createdOn().isEmpty())
        facts.append(lang::tr(QStringLiteral("créé le "), QStringLiteral("created on ")) + hit.createdOn());
    if (const auto seen = hit.firstSeen())
        facts.append(lang::tr(QStringLiteral("vu "), QStringLiteral("seen ")) + lang::ago(seen));
    QString change;
    if (const auto at = hit.changedAt(); at && !hit.change().isEmpty()) {
        const QString age = lang::ago(at);
        const QString what = _changeText(hit.change());
        change = lang::tr(QStringLiteral("Changé ") + age + QStringLiteral(" : ") + what + QLatin1Char('.'),
            QStringLiteral("Changed ") + age + QStringLiteral(": ") + what + QLatin1Char('.'));
    }
    QVariantList buttons;
    if (state != QLatin1String("watch"))
        buttons.append(button("watch", bi(u"Suivre", u"Watch"), true));
    if (state != QLatin1String("dismissed"))
        buttons.append(button("dismissed", bi(u"C’est sans danger", u"It’s harmless"), true));
    else
        buttons.append(button("new", bi(u"Remettre à regarder", u"Check again"), true));
    if (!hit.gone() || hit.isLeak())
        buttons.append(button("evidence",
            hit.isLeak() ? bi(u"Demande de retrait", u"Removal request")
                         : bi(u"Demande de fermeture", u"Takedown request"),
            false));
    return {
        { QStringLiteral("id"), hit.id() },
        { QStringLiteral("risk"), _riskText(hit.risk()).toUpper() },
        { QStringLiteral("riskColor"), riskColour ? QColor::fromRgba(*riskColour) : QColor() },
        { QStringLiteral("riskOutline"), !riskColour.has_value() },
        { QStringLiteral("watched"), state == QLatin1String("watch") ? bi(u"SUIVI", u"WATCHED") : QString() },
        { QStringLiteral("harmless"),
            state == QLatin1String("dismissed") ? bi(u"SANS DANGER", u"HARMLESS") : QString() },
        { QStringLiteral("dimmed"), state == QLatin1String("dismissed") || hit.gone() },
        { QStringLiteral("heading"), hit.isLeak() ? hit.title() : hit.domain() },
        { QStringLiteral("line"), brandLine(hit) },
        { QStringLiteral("facts"), facts.join(QStringLiteral(" · ")) },
        { QStringLiteral("change"), change },
        { QStringLiteral("buttons"), buttons },
    };
}

QVariantList BrandSection::hits() const
{
    if (!m_view || m_view->shared())
        return {};
    QVariantList out;
    out.reserve(m_listing.hits.size());
    for (const BrandHit &hit : m_listing.hits)
        out.append(card(hit));
    return out;
}

QString BrandSection::toggleText() const
{
    if (!m_view || m_view->shared())
        return {};
    if (m_showAll)
        return bi(u"Voir seulement ce qui compte", u"Show only what matters");
    if (m_listing.hidden == 0)
        return {};
    const QString n = QString::number(m_listing.hidden);
    return lang::tr(QStringLiteral("Voir tout (") + n + QStringLiteral(" de plus)"),
        QStringLiteral("Show all (") + n + QStringLiteral(" more)"));
}

} // namespace ostrelin
