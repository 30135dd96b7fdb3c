#include "ui/cloud/origin_card.h"

#include "cloud/cloud_api.h"
#include "common/lang.h"
#include "ui/cloud/cloud_app_screen.h"
#include "ui/cloud/cloud_flows.h"

#include <QPointer>
#include <QVariantMap>

namespace ostrelin {

namespace {

bool pendingDomain(const QString &state)
{
    return state.isEmpty() || state == QLatin1String("pending");
}

QVariantMap button(const char *action, const QString &label)
{
    return { { QStringLiteral("action"), QString::fromLatin1(action) }, { QStringLiteral("label"), label } };
}

} // namespace

OriginCard::OriginCard(CloudAppScreen &screen)
    : QObject(&screen)
    , m_screen(screen)
{ }

void OriginCard::setProject(const CloudProject *project)
{
    m_project = project;
    Q_EMIT changed();
}

QString OriginCard::cnameFor(const QString &domain, const QString &cname)
{
    const QStringList labels = domain.split(QLatin1Char('.'));
    const QString name = labels.size() >= 3 ? labels.first() : QStringLiteral("@");
    return name + QStringLiteral("  CNAME  ") + cname + QLatin1Char('.');
}

QString OriginCard::title() const
{
    return QStringLiteral("Ce que Skerra protège");
}

QString OriginCard::origin() const
{
    return m_project ? m_project->origin() : QStringLiteral("supabase");
}

QString OriginCard::badge() const
{
    const QString o = origin();
    if (o == QLatin1String("api"))
        return QStringLiteral("Mon API");
    if (o == QLatin1String("site"))
        return QStringLiteral("Tout mon site");
    return QStringLiteral("Supabase");
}

QString OriginCard::explanation() const
{
    const QString o = origin();
    if (o == QLatin1String("api"))
        return QStringLiteral("Skerra se place devant votre API. Votre app l’appelle à travers Skerra.");
    if (o == QLatin1String("site"))
        return QStringLiteral(
            "Tout votre site passe par Skerra, pages comprises, avec votre propre domaine. Seules les "
            "pages et les appels comptent dans le quota.");
    if (!upstream().isEmpty())
        return QStringLiteral("Skerra se place devant votre projet Supabase, trouvé par le scan.");
    return QStringLiteral("Le scan n’a pas trouvé de projet Supabase. Si votre app a sa propre API, donnez son "
                          "adresse ; pour protéger tout le site, ajoutez votre domaine.");
}

QString OriginCard::upstream() const
{
    return m_project ? m_project->upstream() : QString();
}

QString OriginCard::edgeLabel() const
{
    if (!m_project || m_project->edgeUrl().isEmpty() || upstream().isEmpty() || origin() == QLatin1String("site")
        || !m_project->originOk())
        return {};
    return origin() == QLatin1String("api")
        ? QStringLiteral("Adresse à utiliser dans votre app à la place de votre API :")
        : QStringLiteral("Adresse à mettre dans createClient(…) :");
}

QString OriginCard::edgeUrl() const
{
    return edgeLabel().isEmpty() ? QString() : m_project->edgeUrl();
}

bool OriginCard::showProof() const
{
    return m_project && origin() != QLatin1String("supabase") && !m_project->originOk();
}

QVariantMap OriginCard::proof() const
{
    if (!showProof())
        return {};
    return {
        { QStringLiteral("intro"),
            QStringLiteral("Prouvez que cette adresse est à vous : publiez un fichier à cette adresse, avec ce contenu "
                           "exact, puis vérifiez.") },
        { QStringLiteral("url"), m_project->proofUrl() },
        { QStringLiteral("value"), m_project->proofValue() },
        { QStringLiteral("txtIntro"), QStringLiteral("Ou ajoutez un enregistrement TXT :") },
        { QStringLiteral("txt"),
            m_project->proofTxt() + QStringLiteral("  TXT  \"") + m_project->proofValue() + QLatin1Char('"') },
        { QStringLiteral("why"),
            QStringLiteral("Cette étape empêche quiconque de faire passer par Skerra un site qui n’est pas le sien.") },
    };
}

QString OriginCard::verified() const
{
    if (!m_project || origin() == QLatin1String("supabase") || !m_project->originOk())
        return {};
    return QStringLiteral("Adresse vérifiée : elle est bien à vous.");
}

QString OriginCard::domainText() const
{
    if (!m_project || m_project->domain().isEmpty())
        return {};
    const QString state = m_project->domainState();
    if (state == QLatin1String("active"))
        return QStringLiteral("Votre site passe par Skerra : ") + m_project->siteUrl();
    if (state == QLatin1String("review"))
        return QStringLiteral("Domaine vérifié. Quellmarch le valide sous 24 heures : vous recevrez un e-mail dès "
                              "qu’il est actif.");
    if (state == QLatin1String("blocked"))
        return QStringLiteral("Ce domaine n’a pas été activé : ") + m_project->domainNote()
            + QStringLiteral(". Si c’est une erreur, écrivez à ") + m_project->abuseContact() + QLatin1Char('.');
    return QStringLiteral("Faites pointer ") + m_project->domain()
        + QStringLiteral(" vers Skerra chez votre gestionnaire de domaine, puis vérifiez :");
}

QColor OriginCard::domainColor() const
{
    if (!m_project)
        return {};
    const QString state = m_project->domainState();
    if (state == QLatin1String("active"))
        return QColor::fromRgba(Qel::Green);
    if (state == QLatin1String("blocked"))
        return QColor::fromRgba(Qel::Red);
    return {};
}

QString OriginCard::cnameLine() const
{
    if (!m_project || m_project->domain().isEmpty() || !pendingDomain(m_project->domainState()))
        return {};
    return cnameFor(m_project->domain(), m_project->cname());
}

QVariantList OriginCard::buttons() const
{
    if (!m_project)
        return {};
    const bool supabase = origin() == QLatin1String("supabase");
    const bool hasDomain = !m_project->domain().isEmpty();
    QVariantList out;
    out.append(button("address", supabase ? QStringLiteral("Utiliser mon API") : QStringLiteral("Changer l’adresse")));
    if (!supabase && !m_project->originOk())
        out.append(button("checkOrigin", QStringLiteral("Vérifier l’adresse")));
    if (!supabase && m_project->originOk() && m_project->domainState() != QLatin1String("blocked"))
        out.append(button(
            "domain", hasDomain ? QStringLiteral("Changer le domaine") : QStringLiteral("Protéger tout mon site")));
    if (hasDomain && pendingDomain(m_project->domainState()))
        out.append(button("checkDomain", QStringLiteral("Vérifier")));
    if (!supabase)
        out.append(button("supabase", QStringLiteral("Revenir à Supabase")));
    return out;
}

QStringList OriginCard::actions() const
{
    QStringList out;
    for (const QVariant &b : buttons())
        out.append(b.toMap().value(QStringLiteral("action")).toString());
    return out;
}

void OriginCard::run(const QString &action)
{
    detachFlow(_run(action), QStringLiteral("origin card: "));
}

// The flows below make each task in a statement of its own and only then await it: GCC 12
// destroys a capturing lambda written inside a co_await expression twice (its captured strings),
// which freed the saved address while it was still in use.

QCoro::Task<void> OriginCard::_run(QString action)
{
    if (!m_project || !actions().contains(action))
        co_return;
    QCoro::Task<void> flow = start(action);
    co_await flow;
}

QCoro::Task<void> OriginCard::start(const QString &action)
{
    const QString id = m_screen.appId();
    if (action == QLatin1String("address")) {
        const bool hasDomain = !m_project->domain().isEmpty();
        const QString initial = origin() == QLatin1String("supabase") ? QString() : upstream();
        if (hasDomain)
            return _ask(QStringLiteral("Adresse directe de votre site"), QStringLiteral("Chez son hébergeur"),
                QStringLiteral("https://mon-site.netlify.app"), initial, false);
        return _ask(QStringLiteral("Adresse de votre API"), QStringLiteral("Adresse de votre API"),
            QStringLiteral("https://api.mon-app.fr"), initial, false);
    }
    if (action == QLatin1String("domain"))
        return _ask(QStringLiteral("Votre domaine"), QStringLiteral("Domaine (laisser vide pour retirer)"),
            QStringLiteral("www.mon-app.fr"), m_project->domain(), true);
    if (action == QLatin1String("checkOrigin"))
        return m_screen._do([id](CloudApi &api) -> QCoro::Task<void> { co_await api.checkOrigin(id); });
    if (action == QLatin1String("checkDomain"))
        return m_screen._do([id](CloudApi &api) -> QCoro::Task<void> { co_await api.checkDomain(id); });
    return m_screen._do([id](CloudApi &api) -> QCoro::Task<void> { co_await api.setOrigin(id, QString()); });
}

QCoro::Task<void> OriginCard::save(const QString &text, bool domain)
{
    const QString id = m_screen.appId();
    if (domain)
        return m_screen._do([id, text](CloudApi &api) -> QCoro::Task<void> { co_await api.setDomain(id, text); });
    return m_screen._do([id, text](CloudApi &api) -> QCoro::Task<void> { co_await api.setOrigin(id, text); });
}

QCoro::Task<void> OriginCard::_ask(QString title, QString label, QString hint, QString initial, bool domain)
{
    QPointer<OriginCard> self(this);
    TextRequest request;
    request.title = title;
    request.label = label;
    request.placeholder = hint;
    request.initial = initial;
    request.confirmLabel = QStringLiteral("Enregistrer");
    request.cancelLabel = QStringLiteral("Annuler");
    QCoro::Task<std::optional<QString>> asking = m_screen.host().askText(std::move(request));
    const std::optional<QString> answer = co_await asking;
    if (!self || !answer)
        co_return;
    QCoro::Task<void> saving = save(answer->trimmed(), domain);
    co_await saving;
}

} // namespace ostrelin
