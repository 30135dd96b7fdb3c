#include "dbus_notifications.h"

#include "platform/app_identity.h"
#include "platform/desktop_portal.h"
#include "platform/dev_log.h"
#include "platform/errors.h"

#include <QCoroDBus>
#include <QDBusArgument>
#include <QDBusInterface>
#include <QDBusPendingCall>
#include <QDBusReply>
#include <QPointer>

#include <algorithm>

namespace ostrelin {

namespace {
const QString Service = QStringLiteral("org.freedesktop.Notifications");
const QString Path = QStringLiteral("/org/freedesktop/Notifications");
const QString Interface = QStringLiteral("org.freedesktop.Notifications");
const QString PortalInterface = QStringLiteral("org.freedesktop.portal.Notification");

LocalNotifications *g_notifications = nullptr;

/// Stands in until start-up installs the real service.
class NoNotifications final : public LocalNotifications
{
public:
    QCoro::Task<void> initialize() override
    {
        throw Error(QStringLiteral("no notification service is installed"));
        co_return;
    }
    QCoro::Task<void> show(qint64, QString, QString, QString) override
    {
        throw Error(QStringLiteral("no notification service is installed"));
        co_return;
    }
    void setOpenHandler(std::function<void(const QString &)>) override { }
};
} // namespace

LocalNotifications &LocalNotifications::instance()
{
    static NoNotifications none;
    return g_notifications ? *g_notifications : none;
}

void LocalNotifications::setInstance(LocalNotifications *service)
{
    g_notifications = service;
}

DBusNotifications::DBusNotifications(QDBusConnection bus, QObject *parent, int notifyDeadlineMs, QString portalService)
    : QObject(parent)
    , m_bus(std::move(bus))
    , m_notifyDeadlineMs(notifyDeadlineMs)
    , m_portalService(std::move(portalService))
{ }

QString DBusNotifications::escapeMarkup(const QString &text)
{
    QString out = text;
    out.replace(QLatin1Char('&'), QLatin1String("&amp;"));
    out.replace(QLatin1Char('<'), QLatin1String("&lt;"));
    out.replace(QLatin1Char('>'), QLatin1String("&gt;"));
    return out;
}

QCoro::Task<void> DBusNotifications::initialize()
{
    if (m_connected)
        co_return;
    if (!m_bus.isConnected())
        throw Error(QStringLiteral("no session bus: ") + m_bus.lastError().message());
    QPointer<DBusNotifications> self(this);
    if (!m_portalService.isEmpty()) {
        const bool offered = co_await portalOffersNotifications();
        if (!self || m_connected)
            co_return;
        if (offered) {
            // Its clicks come back as activations of the application, not as signals to this object.
            m_route = Route::Portal;
            m_connected = true;
            devlog::write(QStringLiteral("notifications go through the desktop portal"));
            co_return;
        }
    }
    QDBusMessage probe = QDBusMessage::createMethodCall(Service, Path, Interface, QStringLiteral("GetCapabilities"));
    const QDBusMessage answer = co_await m_bus.asyncCall(probe, 10000);
    if (answer.type() == QDBusMessage::ErrorMessage)
        throw Error(QStringLiteral("notification service unavailable: ") + answer.errorMessage());
    // Alerts that arrive together all ask at once: the signals are connected by the first answer only,
    // or every click would open its shield once per probe.
    if (!self || m_connected)
        co_return;
    // Signals of the service: only those sent by its owner reach these slots.
    m_bus.connect(
        Service, Path, Interface, QStringLiteral("ActionInvoked"), this, SLOT(onActionInvoked(uint, QString)));
    m_bus.connect(Service, Path, Interface, QStringLiteral("NotificationClosed"), this, SLOT(onClosed(uint, uint)));
    m_route = Route::NotificationServer;
    m_connected = true;
}

QCoro::Task<bool> DBusNotifications::portalOffersNotifications()
{
    // The interface is there only when the portal found a backend that shows notifications.
    QDBusMessage probe = QDBusMessage::createMethodCall(m_portalService, desktop_portal::Path,
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    probe << PortalInterface << QStringLiteral("version");
    const QDBusMessage answer = co_await m_bus.asyncCall(probe, PortalProbeDeadlineMs);
    co_return answer.type() == QDBusMessage::ReplyMessage;
}

QDBusMessage DBusNotifications::notifyCall(const Waiting &next) const
{
    QDBusMessage call = QDBusMessage::createMethodCall(Service, Path, Interface, QStringLiteral("Notify"));
    QVariantMap hints;
    hints.insert(QStringLiteral("desktop-entry"), applicationId());
    // The icon by its name in the theme, the one the desktop entry names.
    call << QStringLiteral("Ostrelin") << m_serverIds.value(next.id, 0) << applicationId() << escapeMarkup(next.title)
         << escapeMarkup(next.body) << QStringList { QStringLiteral("default"), QStringLiteral("Ouvrir") } << hints
         << qint32(-1);
    return call;
}

QDBusMessage DBusNotifications::addNotificationCall(const Waiting &next) const
{
    QDBusMessage call = QDBusMessage::createMethodCall(
        m_portalService, desktop_portal::Path, PortalInterface, QStringLiteral("AddNotification"));
    QVariantMap notification;
    notification.insert(QStringLiteral("title"), next.title);
    notification.insert(QStringLiteral("body"), next.body);
    // Without a payload there is nothing to open: a click then just brings the program forward.
    if (!next.payload.isEmpty()) {
        const QString action = QStringLiteral("app.") + openShieldAction();
        // A target may be of any type; the desktop passes it on as the action's one parameter.
        const QVariant target = next.payload;
        notification.insert(QStringLiteral("default-action"), action);
        notification.insert(QStringLiteral("default-action-target"), target);
        QVariantMap open;
        open.insert(QStringLiteral("label"), QStringLiteral("Ouvrir"));
        open.insert(QStringLiteral("action"), action);
        open.insert(QStringLiteral("target"), target);
        QDBusArgument buttons;
        buttons.beginArray(QMetaType::fromType<QVariantMap>());
        buttons << open;
        buttons.endArray();
        notification.insert(QStringLiteral("buttons"), QVariant::fromValue(buttons));
    }
    // The portal replaces a notification of the same id itself.
    call << QStringLiteral("alert-%1").arg(next.id) << notification;
    return call;
}

QCoro::Task<void> DBusNotifications::show(qint64 id, QString title, QString body, QString payload)
{
    co_await initialize();
    // A waiting notification of the same identifier would be replaced on screen: it need not go out.
    const auto same = std::find_if(m_waiting.begin(), m_waiting.end(), [id](const Waiting &w) { return w.id == id; });
    if (same != m_waiting.end()) {
        m_waiting.erase(same);
        ++m_coalesced;
    } else if (qsizetype(m_waiting.size()) >= WaitingLimit) {
        m_waiting.pop_front();
        ++m_coalesced;
    }
    m_waiting.push_back(Waiting { id, std::move(title), std::move(body), std::move(payload) });
    if (m_sending)
        co_return; // the sender running now takes it in its turn
    co_await sendWaiting();
}

QCoro::Task<void> DBusNotifications::sendWaiting()
{
    QPointer<DBusNotifications> self(this);
    m_sending = true;
    while (!m_waiting.empty()) {
        const Waiting next = std::move(m_waiting.front());
        m_waiting.pop_front();
        const bool portal = m_route == Route::Portal;
        const uint replaces = portal ? 0 : m_serverIds.value(next.id, 0);
        const QDBusMessage call = portal ? addNotificationCall(next) : notifyCall(next);
        const QDBusMessage answer = co_await m_bus.asyncCall(call, m_notifyDeadlineMs);
        if (!self)
            co_return;
        if (answer.type() == QDBusMessage::ErrorMessage) {
            if (!m_refusing) {
                m_refusing = true;
                QString line = QStringLiteral("notification refused: ") + answer.errorMessage();
                if (m_coalesced > 0)
                    line += QStringLiteral(" (%1 more coalesced while it waited)").arg(m_coalesced);
                devlog::write(line + QStringLiteral("; further refusals of this burst are not logged"));
                m_coalesced = 0;
            }
            continue;
        }
        if (m_refusing) {
            devlog::write(
                QStringLiteral("notifications shown again (%1 coalesced during the refusals)").arg(m_coalesced));
            m_refusing = false;
            m_coalesced = 0;
        }
        if (portal)
            continue;
        const uint serverId = answer.arguments().value(0).toUInt();
        if (replaces != 0 && replaces != serverId)
            m_payloads.remove(replaces);
        m_serverIds.insert(next.id, serverId);
        m_payloads.insert(serverId, next.payload);
    }
    m_sending = false;
}

void DBusNotifications::setOpenHandler(std::function<void(const QString &)> handler)
{
    m_openHandler = std::move(handler);
}

void DBusNotifications::onActionInvoked(uint id, const QString &action)
{
    if (action != QLatin1String("default"))
        return;
    const auto it = m_payloads.constFind(id);
    if (it == m_payloads.constEnd())
        return; // another program's notification
    const QString payload = *it;
    if (m_openHandler && !payload.isEmpty())
        m_openHandler(payload);
}

void DBusNotifications::onClosed(uint id, uint)
{
    if (!m_payloads.remove(id))
        return;
    for (auto it = m_serverIds.begin(); it != m_serverIds.end();) {
        if (it.value() == id)
            it = m_serverIds.erase(it);
        else
            ++it;
    }
}

} // namespace ostrelin
