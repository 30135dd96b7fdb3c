#include "ui/shield_features/shield_cards.h"

#include "common/lang.h"
#include "platform/ui_host.h"
#include "shield/api.h"
#include "ui/common/card_action.h"
#include "ui/common/time_texts.h"

#include <QPointer>
#include <QVariantMap>

namespace ostrelin {

QString issuerReason(const IssuerHealth &h)
{
    const QString key = h.reasonKey();
    if (key == QLatin1String("waiting"))
        return QStringLiteral("Aucune connexion reçue de l’application pour l’instant : les jetons forgés sont "
                              "seulement notés.");
    if (key == QLatin1String("silent")) {
        QString age = lang::agoFr(h.lastPush());
        const QString prefix = QStringLiteral("il y a ");
        if (const qsizetype at = age.indexOf(prefix); at >= 0)
            age.remove(at, prefix.size());
        return QStringLiteral("L’application n’envoie plus ses connexions depuis ") + age
            + QStringLiteral(" : les jetons forgés sont seulement notés.");
    }
    if (key == QLatin1String("ratio"))
        return lang::fmt(h.failed()) + QStringLiteral(" jetons inconnus sur ") + lang::fmt(h.checks())
            + QStringLiteral(" en 10 min : vérifiez le hook et l’heure des serveurs. En attendant, rien n’est bloqué.");
    return h.reason();
}

IssuerCard::IssuerCard(QObject *parent)
    : QObject(parent)
{ }

void IssuerCard::setHealth(const IssuerHealth &h)
{
    m_enforcing = h.enforcing();
    m_title
        = m_enforcing ? QStringLiteral("Jetons forgés bloqués") : QStringLiteral("Jetons forgés : enregistrement seul");
    QStringList parts;
    if (!m_enforcing) {
        if (const QString reason = issuerReason(h); !reason.isEmpty())
            parts.append(reason);
    }
    parts.append(lang::fmt(h.users()) + QStringLiteral(" utilisateurs connus"));
    const auto last = h.lastPush();
    parts.append(last ? QStringLiteral("dernière connexion reçue ") + lang::agoFr(last)
                      : QStringLiteral("aucune connexion reçue"));
    parts.append(lang::fmt(h.failed()) + QStringLiteral(" inconnus sur ") + lang::fmt(h.checks())
        + QStringLiteral(" contrôlés en 10 min"));
    m_subtitle = parts.join(QStringLiteral(" · "));
    Q_EMIT changed();
}

InternalNetsCard::InternalNetsCard(std::shared_ptr<ShieldApi> api, UiHost &host, Refresh refresh, QObject *parent)
    : QObject(parent)
    , m_api(std::move(api))
    , m_host(&host)
    , m_refresh(std::move(refresh))
{ }

QString InternalNetsCard::countsText(const QList<CountEntry> &counts)
{
    if (counts.isEmpty())
        return QStringLiteral("—");
    QStringList parts;
    for (qsizetype i = 0; i < counts.size() && i < CountsShown; ++i)
        parts.append(counts[i].value + QStringLiteral(" (") + lang::fmt(counts[i].count) + QLatin1Char(')'));
    return parts.join(QStringLiteral(", "));
}

void InternalNetsCard::setNets(const QList<InternalNet> &nets)
{
    m_names.clear();
    m_rows.clear();
    for (const InternalNet &n : nets) {
        const bool learning = n.learning();
        QString state;
        if (learning) {
            state = QStringLiteral("Apprentissage jusqu’au ") + dayHm(n.learnUntil());
        } else {
            const QString on = n.onDeviation();
            state = QStringLiteral("Profil actif · ")
                + (on == QLatin1String("block")            ? QStringLiteral("tout écart est bloqué")
                        : on == QLatin1String("challenge") ? QStringLiteral("tout écart reçoit un défi")
                                                           : QStringLiteral("tout écart déclenche une alerte"));
        }
        m_names.append(n.name());
        m_rows.append(QVariantMap {
            { QStringLiteral("name"), n.name() },
            { QStringLiteral("cidrs"), n.cidrs().join(QStringLiteral(", ")) },
            { QStringLiteral("learning"), learning },
            { QStringLiteral("state"), state },
            { QStringLiteral("requests"), lang::fmt(n.requests()) + QStringLiteral(" requêtes") },
            { QStringLiteral("clients"), QStringLiteral("Clients : ") + countsText(n.uaFamilies()) },
            { QStringLiteral("routes"), QStringLiteral("Routes : ") + countsText(n.pathPrefixes()) },
        });
    }
    Q_EMIT changed();
}

void InternalNetsCard::validate(int index)
{
    if (index >= 0 && index < m_names.size())
        validateFlow(m_names.at(index));
}

void InternalNetsCard::relearn(int index)
{
    if (index >= 0 && index < m_names.size())
        relearnFlow(m_names.at(index));
}

void InternalNetsCard::accept(int index)
{
    if (index >= 0 && index < m_names.size())
        acceptFlow(m_names.at(index));
}

QCoro::Task<void> InternalNetsCard::relearnFlow(QString name)
{
    QPointer<QObject> self(this);
    UiHost *host = m_host;
    const std::shared_ptr<ShieldApi> api = m_api;
    const Refresh refresh = m_refresh;
    co_await runCardAction(
        *host, self, api->internalRelearn(name), QStringLiteral("Nouvel apprentissage de 24 h."), refresh);
}

QCoro::Task<void> InternalNetsCard::validateFlow(QString name)
{
    QPointer<QObject> self(this);
    UiHost *host = m_host;
    const std::shared_ptr<ShieldApi> api = m_api;
    const Refresh refresh = m_refresh;
    ConfirmRequest question { QStringLiteral("Figer le profil ") + lang::deName(name) + QStringLiteral(" ?"),
        QStringLiteral("Tout ce que ce réseau n’a pas encore fait déclenchera une alerte."), QStringLiteral("Figer"),
        QStringLiteral("Annuler"), false };
    const bool yes = co_await host->confirm(std::move(question));
    if (!yes || !self)
        co_return;
    co_await runCardAction(*host, self, api->internalValidate(name), QStringLiteral("Profil validé."), refresh);
}

QCoro::Task<void> InternalNetsCard::acceptFlow(QString name)
{
    QPointer<QObject> self(this);
    UiHost *host = m_host;
    const std::shared_ptr<ShieldApi> api = m_api;
    const Refresh refresh = m_refresh;
    ChoiceTextRequest request;
    request.title = QStringLiteral("Ajouter au profil ") + lang::deName(name);
    request.choices = QStringList { QStringLiteral("Client"), QStringLiteral("Route") };
    request.placeholders = QStringList { QStringLiteral("curl"), QStringLiteral("/webhooks") };
    request.confirmLabel = QStringLiteral("Ajouter");
    request.cancelLabel = QStringLiteral("Annuler");
    const std::optional<ChoiceText> answer = co_await host->askChoiceText(std::move(request));
    if (!answer || !self)
        co_return;
    const QString value = answer->text.trimmed();
    if (value.isEmpty())
        co_return;
    const QString kind = answer->choice == 1 ? QStringLiteral("route") : QStringLiteral("ua");
    co_await runCardAction(
        *host, self, api->internalAccept(name, kind, value), QStringLiteral("Ajouté au profil."), refresh);
}

} // namespace ostrelin
