#include "dbus_notifications.h"

#include "platform/app_identity.h"
#include "platform/errors.h"

#include <QCoroDBus>
#include <QDBusInterface>
#include <QDBusPendingCall>
#include <QDBusReply>

namespace ostrelin {

namespace {
const QString Service = QStringLiteral("org.freedesktop.Notifications");
const QString Path = QStringLiteral("/org/freedesktop/Notifications");
const QString Interface = QStringLiteral("org.freedesktop.Notifications");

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
    void setOpenHandler(std::function<void(const QString &)>) override {}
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

DBusNotifications::DBusNotifications(QDBusConnection bus, QObject *parent)
    : QObject(parent)
    , m_bus(std::move(bus))
{
}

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
    QDBusMessage probe = QDBusMessage::createMethodCall(Service, Path, Interface, QStringLiteral("GetCapabilities"));
    const QDBusMessage answer = co_await m_bus.asyncCall(probe, 10000);
    if (answer.type() == QDBusMessage::ErrorMessage)
        throw Error(QStringLiteral("notification service unavailable: ") + answer.errorMessage());
    // Signals of the service: only those sent by its owner reach these slots.
    m_bus.connect(Service, Path, Interface, QStringLiteral("ActionInvoked"), this,
                  SLOT(onActionInvoked(uint, QString)));
    m_bus.connect(Service, Path, Interface, QStringLiteral("NotificationClosed"), this,
                  SLOT(onClosed(uint, uint)));
    m_connected = true;
}

QCoro::Task<void> DBusNotifications::show(qint64 id, QString title, QString body, QString payload)
{
    co_await initialize();
    QDBusMessage call = QDBusMessage::createMethodCall(Service, Path, Interface, QStringLiteral("Notify"));
    const uint replaces = m_serverIds.value(id, 0);
    QVariantMap hints;
    hints.insert(QStringLiteral("desktop-entry"), applicationId());
    call << QStringLiteral("Ostrelin") << replaces << QString() << escapeMarkup(title) << escapeMarkup(body)
         << QStringList{QStringLiteral("default"), QStringLiteral("Ouvrir")} << hints << qint32(-1);
    const QDBusMessage answer = co_await m_bus.asyncCall(call, 10000);
    if (answer.type() == QDBusMessage::ErrorMessage)
        throw Error(QStringLiteral("notification refused: ") + answer.errorMessage());
    const uint serverId = answer.arguments().value(0).toUInt();
    if (replaces != 0 && replaces != serverId)
        m_payloads.remove(replaces);
    m_serverIds.insert(id, serverId);
    m_payloads.insert(serverId, payload);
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
