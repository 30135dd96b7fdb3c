#include "ui/app/tray_controller.h"

#include "common/lang.h"
#include "platform/dev_log.h"
#include "platform/scheduler.h"
#include "ui/common/start_at_login.h"

#include <QPointer>

namespace ostrelin {

namespace {

const QString CloseToTrayKey = QStringLiteral("tray/closeToTray");
const QString ToldClosingKey = QStringLiteral("tray/toldClosing");
const QString ShieldPrefix = QStringLiteral("shield:");

TrayEntry action(QString id, QString text)
{
    return TrayEntry { TrayEntry::Kind::Action, std::move(id), std::move(text), false };
}
TrayEntry toggle(QString id, QString text, bool checked)
{
    return TrayEntry { TrayEntry::Kind::Toggle, std::move(id), std::move(text), checked };
}
TrayEntry info(QString text)
{
    return TrayEntry { TrayEntry::Kind::Info, QString(), std::move(text), false };
}
TrayEntry separator()
{
    return TrayEntry { TrayEntry::Kind::Separator, QString(), QString(), false };
}

} // namespace

TrayController::TrayController(Pairings &pairings, Deps deps, QSettings *settings, QObject *parent)
    : QObject(parent)
    , m_pairings(pairings)
    , m_deps(std::move(deps))
    , m_settings(settings)
{
    connect(m_deps.snooze, &AlertSnooze::changed, this, &TrayController::changed);
    connect(m_deps.snooze, &AlertSnooze::alerted, this, [this] {
        ++m_unseen;
        Q_EMIT changed();
    });
    if (m_deps.startAtLogin)
        connect(m_deps.startAtLogin, &StartAtLogin::changed, this, &TrayController::changed);
    // A pairing made or forgotten anywhere shows in the menu at once, not only at its next opening.
    connect(&m_pairings, &Pairings::changed, this, [this] {
        if (m_pairings.held()) {
            m_shields = *m_pairings.held();
            Q_EMIT changed();
        }
    });
}

QList<TrayEntry> TrayController::entries() const
{
    QList<TrayEntry> list;
    list << action(
        QStringLiteral("open"), lang::tr(QStringLiteral("Ouvrir Ostrelin"), QStringLiteral("Open Ostrelin")));
    list << separator();
    if (m_shields.isEmpty())
        list << info(lang::tr(QStringLiteral("Aucun bouclier appairé"), QStringLiteral("No paired shield")));
    for (const Shield &s : m_shields)
        list << action(ShieldPrefix + s.id, s.label());
    list << separator();
    if (m_deps.snooze->active()) {
        list << info(pauseText());
        list << action(
            QStringLiteral("lift"), lang::tr(QStringLiteral("Reprendre les alertes"), QStringLiteral("Resume alerts")));
    } else {
        list << action(QStringLiteral("snooze-hour"),
            lang::tr(QStringLiteral("Suspendre les alertes 1 h"), QStringLiteral("Pause alerts for 1 hour")));
        list << action(QStringLiteral("snooze-morning"),
            lang::tr(QStringLiteral("Suspendre jusqu’à demain matin"), QStringLiteral("Pause until tomorrow morning")));
    }
    list << separator();
    if (m_deps.startAtLogin)
        list << toggle(QStringLiteral("start-at-login"), StartAtLogin::label(), m_deps.startAtLogin->enabled());
    list << toggle(QStringLiteral("close-to-tray"),
        lang::tr(QStringLiteral("Rester dans la zone de notification à la fermeture"),
            QStringLiteral("Keep running in the tray when closed")),
        closeToTray());
    list << separator();
    list << action(QStringLiteral("quit"), lang::tr(QStringLiteral("Quitter"), QStringLiteral("Quit")));
    return list;
}

QString TrayController::pauseText() const
{
    const std::optional<QDateTime> until = m_deps.snooze->until();
    if (!until)
        return QString();
    const QDateTime end = until->toLocalTime();
    const QDate today = Scheduler::instance().now().toLocalTime().date();
    const QString time = end.toString(QStringLiteral("HH:mm"));
    if (end.date() == today)
        return lang::tr(QStringLiteral("Alertes en pause jusqu’à "), QStringLiteral("Alerts paused until ")) + time;
    if (end.date() == today.addDays(1))
        return lang::tr(
                   QStringLiteral("Alertes en pause jusqu’à demain "), QStringLiteral("Alerts paused until tomorrow "))
            + time;
    return lang::tr(QStringLiteral("Alertes en pause jusqu’au "), QStringLiteral("Alerts paused until "))
        + end.toString(QStringLiteral("dd/MM HH:mm"));
}

QString TrayController::tooltip() const
{
    QString text = QStringLiteral("Ostrelin · ")
        + (alertsOn() ? lang::tr(QStringLiteral("alertes actives"), QStringLiteral("alerts on")) : pauseText());
    if (m_unseen == 1)
        text += lang::tr(QStringLiteral(" · 1 nouvelle alerte"), QStringLiteral(" · 1 new alert"));
    else if (m_unseen > 1)
        text += lang::tr(QStringLiteral(" · %1 nouvelles alertes"), QStringLiteral(" · %1 new alerts")).arg(m_unseen);
    return text;
}

bool TrayController::closeToTray() const
{
    return m_settings->value(CloseToTrayKey, true).toBool();
}

void TrayController::setCloseToTray(bool on)
{
    m_settings->setValue(CloseToTrayKey, on);
    Q_EMIT changed();
}

QString TrayController::takeCloseNotice()
{
    if (m_settings->value(ToldClosingKey, false).toBool())
        return QString();
    m_settings->setValue(ToldClosingKey, true);
    return lang::tr(QStringLiteral("Ostrelin continue de surveiller vos boucliers depuis la zone de notification."),
        QStringLiteral("Ostrelin keeps watching your shields from the tray."));
}

void TrayController::trigger(const QString &id)
{
    if (id == u"open") {
        if (m_deps.showWindow)
            m_deps.showWindow();
    } else if (id.startsWith(ShieldPrefix)) {
        if (m_deps.openShield)
            m_deps.openShield(id.mid(ShieldPrefix.size()));
    } else if (id == u"snooze-hour") {
        m_deps.snooze->snoozeFor(AlertSnooze::Hour);
    } else if (id == u"snooze-morning") {
        m_deps.snooze->snoozeUntilMorning();
    } else if (id == u"lift") {
        m_deps.snooze->lift();
    } else if (id == u"start-at-login") {
        if (m_deps.startAtLogin)
            m_deps.startAtLogin->toggle();
    } else if (id == u"close-to-tray") {
        setCloseToTray(!closeToTray());
    } else if (id == u"quit") {
        if (m_deps.quit)
            m_deps.quit();
    }
}

void TrayController::windowShown()
{
    if (m_unseen == 0)
        return;
    m_unseen = 0;
    Q_EMIT changed();
}

QCoro::Task<void> TrayController::reload()
{
    QPointer<TrayController> self(this);
    try {
        auto reading = m_pairings.all();
        QList<Shield> shields = co_await std::move(reading);
        if (!self)
            co_return;
        m_shields = std::move(shields);
        Q_EMIT changed();
    } catch (...) {
        devlog::failure(QStringLiteral("tray menu: pairings not read: "), std::current_exception());
    }
}

} // namespace ostrelin
