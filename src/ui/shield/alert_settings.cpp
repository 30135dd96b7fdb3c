#include "ui/shield/alert_settings.h"

#include "platform/dev_log.h"
#include "platform/errors.h"
#include "platform/scheduler.h"
#include "shield/pairing.h"
#include "ui/common/card_action.h"
#include "ui/common/pairing_removal.h"
#include "ui/shield/shield_screen.h"

#include <QColor>
#include <QVariantMap>

#include <array>

namespace ostrelin {

namespace {

struct SwitchInfo
{
    const char16_t *title;
    const char16_t *explanation;
    bool Prefs::*member;
};

const std::array<SwitchInfo, 5> Switches { {
    { u"Bannie", u"Bannie pour un temps après une attaque nette", &Prefs::ban },
    { u"Bloquée", u"Ses requêtes sont refusées", &Prefs::block },
    { u"Fraude au paiement", u"Faux callback, sonde des webhooks, opérations d’argent suspectes dans l’admin",
        &Prefs::money },
    { u"Mise au défi", u"Doit prouver qu’elle est un navigateur", &Prefs::challenge },
    { u"Ralentie", u"Trop de requêtes, ralentie sans être bloquée", &Prefs::throttle },
} };

constexpr QRgb Green = 0xFF4CC38A;
constexpr QRgb Amber = 0xFFE6A23C;

QString hhmm(QTime t)
{
    return QStringLiteral("%1:%2").arg(t.hour(), 2, 10, QLatin1Char('0')).arg(t.minute(), 2, 10, QLatin1Char('0'));
}

} // namespace

AlertSettings::AlertSettings(QObject *parent)
    : QObject(parent)
{ }

bool AlertSettings::remotePush() const
{
    return m_remotePush && m_remotePush();
}

void AlertSettings::setRemotePush(std::function<bool()> remotePush)
{
    m_remotePush = std::move(remotePush);
    Q_EMIT changed();
}

AlertSettings::~AlertSettings() = default;

void AlertSettings::setScreen(QObject *screen)
{
    auto *page = qobject_cast<ShieldScreen *>(screen);
    if (!page || m_screen)
        return;
    m_screen = page;
    Q_EMIT screenChanged();
    if (!m_remotePush)
        m_remotePush = page->remotePush();
    QPointer<ShieldScreen> guarded(page);
    attach(page->sharedApi(), page->shield(), page->pairings(), page->host(), page->failureHandler(), [guarded] {
        if (guarded)
            guarded->close();
    });
}

void AlertSettings::attach(std::shared_ptr<ShieldApi> api, Shield shield, Pairings &pairings, UiHost &host,
    OnFail onFail, std::function<void()> closePage)
{
    if (m_api)
        return;
    m_api = std::move(api);
    m_shield = std::move(shield);
    m_pairings = &pairings;
    m_host = &host;
    m_onFail = std::move(onFail);
    m_closePage = std::move(closePage);
    load();
}

void AlertSettings::load()
{
    // A shield that does not answer now may answer in a moment: ask again on the panels' rhythm
    // until it has answered once. After that the choices on screen are the user's, changed only by
    // the saves. Only the first failure is logged; every one reaches the page (a 401 revokes it).
    const auto api = m_api;
    const auto fail = m_onFail;
    const auto logged = std::make_shared<bool>(false);
    m_poll = new PollOf<DeviceChoices>([api] { return fetchChoices(api); },
        [fail, logged](const std::exception_ptr &error) {
            if (!*logged)
                devlog::failure(QStringLiteral("alert settings not loaded: "), error);
            *logged = true;
            if (fail)
                fail(error);
        },
        Poll::Every, this);
    connect(m_poll, &Poll::changed, this, &AlertSettings::takeLoaded);
    // The first load may have answered before the connection.
    takeLoaded();
}

void AlertSettings::takeLoaded()
{
    if (!m_poll->ready()) {
        Q_EMIT changed();
        return;
    }
    if (m_poll->closed())
        return;
    m_poll->close();
    const DeviceChoices &read = *m_poll->result();
    m_prefs = read.prefs;
    m_name = read.name;
    m_notifications = read.notifications;
    Q_EMIT changed();
}

QCoro::Task<AlertSettings::DeviceChoices> AlertSettings::fetchChoices(std::shared_ptr<ShieldApi> api)
{
    // Read here, inside the poll's load, so that an answer of the wrong kind is a failed load like
    // any other: said on the panel and asked again.
    const json::bj::object me = co_await api->me();
    const json::bj::object *device = me.if_contains("device") ? me.at("device").if_object() : nullptr;
    const json::bj::object *prefs = device && device->if_contains("prefs") ? device->at("prefs").if_object() : nullptr;
    DeviceChoices read;
    read.prefs = prefs ? Prefs::fromJson(*prefs) : Prefs();
    read.name = device ? textMember(*device, "name") : QString();
    const auto *notifications = me.if_contains("notifications");
    read.notifications = notifications && notifications->is_bool() && notifications->get_bool();
    co_return read;
}

bool AlertSettings::statusReady() const
{
    return !remotePush() || m_notifications;
}

QColor AlertSettings::statusColor() const
{
    return QColor::fromRgba(statusReady() ? Green : Amber);
}

QString AlertSettings::statusTitle() const
{
    if (!remotePush())
        return QStringLiteral("Alertes affichées par cet ordinateur");
    return m_notifications ? QStringLiteral("Notifications prêtes côté bouclier")
                           : QStringLiteral("Ce bouclier ne peut pas encore envoyer de notifications");
}

QString AlertSettings::statusText() const
{
    if (!remotePush()) {
        return QStringLiteral(
            "Tant que l’application Ostrelin est ouverte, elle surveille ce bouclier et affiche ses alertes.");
    }
    if (m_notifications) {
        return QStringLiteral("Elles arriveront sur ") + pairing::deviceNoun()
            + QStringLiteral(" dès que la réception sera activée dans l’application.");
    }
    return QStringLiteral("Il doit être connecté au réseau Quellmarch.");
}

QString AlertSettings::heading() const
{
    return QStringLiteral("M’alerter quand une adresse est…");
}

QVariantList AlertSettings::switches() const
{
    QVariantList list;
    for (const SwitchInfo &s : Switches) {
        list.append(QVariantMap {
            { QStringLiteral("title"), QString::fromUtf16(s.title) },
            { QStringLiteral("explanation"), QString::fromUtf16(s.explanation) },
            { QStringLiteral("checked"), m_prefs && (*m_prefs).*(s.member) },
        });
    }
    return list;
}

int AlertSettings::switchCount() const
{
    return int(Switches.size());
}

QString AlertSettings::note() const
{
    return QStringLiteral(
        "Une seule alerte par adresse et par attaque. Au-delà de 5 par minute, vous recevez un résumé.");
}

QString AlertSettings::quietTitle() const
{
    return QStringLiteral("Heures calmes");
}

bool AlertSettings::quietSet() const
{
    return m_prefs && !m_prefs->quiet_from.isEmpty();
}

QString AlertSettings::quietText() const
{
    if (!quietSet())
        return QStringLiteral("Aucune : alertes à toute heure");
    return QStringLiteral("Pas d’alerte de ") + m_prefs->quiet_from + QStringLiteral(" à ") + m_prefs->quiet_to
        + QStringLiteral(", sauf les demandes de validation");
}

QString AlertSettings::clearQuietLabel() const
{
    return QStringLiteral("Supprimer");
}

QString AlertSettings::testTitle() const
{
    return QStringLiteral("Envoyer une alerte de test");
}

bool AlertSettings::testEnabled() const
{
    return m_notifications && remotePush();
}

QString AlertSettings::unpairTitle() const
{
    return QStringLiteral("Retirer ce bouclier");
}

QString AlertSettings::unpairText() const
{
    QString text = QStringLiteral("Cet ordinateur");
    if (!m_name.isEmpty())
        text += QStringLiteral(" (") + m_name + QLatin1Char(')');
    return text + QStringLiteral(" perd l’accès et ne reçoit plus rien.");
}

QTime AlertSettings::readTime(const QString &text, int fallbackHour)
{
    const QStringList parts = text.split(QLatin1Char(':'));
    if (parts.size() == 2) {
        bool hourOk = false;
        bool minuteOk = false;
        const int hour = parts[0].toInt(&hourOk);
        const int minute = parts[1].toInt(&minuteOk);
        // Parts that are not a time of day start the picker where it starts without quiet hours.
        if (hourOk && minuteOk && QTime::isValid(hour, minute, 0))
            return QTime(hour, minute);
    }
    return QTime(fallbackHour, 0);
}

void AlertSettings::setSwitch(int index, bool on)
{
    if (!m_prefs || saving() || index < 0 || index >= int(Switches.size()))
        return;
    (*m_prefs).*(Switches[std::size_t(index)].member) = on;
    Q_EMIT changed();
    save();
}

void AlertSettings::clearQuiet()
{
    if (!m_prefs)
        return;
    m_prefs->quiet_from.clear();
    m_prefs->quiet_to.clear();
    Q_EMIT changed();
    save();
}

void AlertSettings::pickQuiet()
{
    if (m_prefs)
        pickQuietTask();
}

void AlertSettings::sendTest()
{
    if (testEnabled())
        testTask();
}

void AlertSettings::unpair()
{
    if (m_api)
        unpairTask();
}

void AlertSettings::save()
{
    m_saveAgain = true;
    if (m_saving)
        return; // the running save sends the newest choice once it returns
    saveInTurn();
}

QCoro::Task<void> AlertSettings::saveInTurn()
{
    QPointer<AlertSettings> self(this);
    const auto api = m_api;
    UiHost *host = m_host;
    m_saving = true;
    Q_EMIT changed();
    // One save at a time: the shield keeps the choice it applied last, which is then always the one sent
    // last, and so the one the panel shows.
    while (self && self->m_saveAgain) {
        self->m_saveAgain = false;
        const QDateTime now = Scheduler::instance().now();
        self->m_prefs->utc_offset_minutes = now.toLocalTime().offsetFromUtc() / 60;
        const Prefs sent = *self->m_prefs;
        try {
            Prefs stored = co_await api->savePrefs(sent);
            // A choice made meanwhile is sent next; the shield's answer to it is the one shown.
            if (self && !self->m_saveAgain)
                self->m_prefs = std::move(stored);
        } catch (...) {
            if (self)
                host->snack(failureText(std::current_exception(), QStringLiteral("Enregistrement impossible.")));
        }
    }
    if (!self)
        co_return;
    m_saving = false;
    Q_EMIT changed();
}

QCoro::Task<void> AlertSettings::pickQuietTask()
{
    QPointer<AlertSettings> self(this);
    UiHost *host = m_host;
    const QTime from = readTime(m_prefs->quiet_from, 22);
    const auto start = co_await host->pickTime(QStringLiteral("DÉBUT DES HEURES CALMES"), from);
    if (!start || !self || !self->m_prefs)
        co_return;
    const QTime to = readTime(self->m_prefs->quiet_to, 7);
    const auto end = co_await host->pickTime(QStringLiteral("FIN DES HEURES CALMES"), to);
    if (!end || !self || !self->m_prefs)
        co_return;
    self->m_prefs->quiet_from = hhmm(*start);
    self->m_prefs->quiet_to = hhmm(*end);
    Q_EMIT self->changed();
    self->save();
}

QCoro::Task<void> AlertSettings::testTask()
{
    QPointer<AlertSettings> self(this);
    const auto api = m_api;
    UiHost *host = m_host;
    try {
        co_await api->test();
        if (self)
            host->snack(QStringLiteral("Alerte de test envoyée."));
    } catch (...) {
        if (self)
            host->snack(failureText(std::current_exception(), QStringLiteral("Envoi impossible.")));
    }
}

QCoro::Task<void> AlertSettings::unpairTask()
{
    QPointer<AlertSettings> self(this);
    UiHost *host = m_host;
    bool removed = false;
    try {
        auto removing = confirmAndRemovePairing(*host, m_shield, *m_pairings);
        removed = co_await std::move(removing);
    } catch (...) {
        devlog::failure(QStringLiteral("pairing not removed: "), std::current_exception());
        if (self)
            host->snack(failureText(std::current_exception(), QStringLiteral("Suppression impossible.")));
        co_return;
    }
    if (removed && self && self->m_closePage)
        self->m_closePage();
}

} // namespace ostrelin
