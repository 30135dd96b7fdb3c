#include "test_notification_server.h"

#include <QDBusMessage>

namespace ostrelin::testing {

namespace {
const QString Service = QStringLiteral("org.freedesktop.Notifications");
const QString Path = QStringLiteral("/org/freedesktop/Notifications");
} // namespace

// A connection of its own, so the program under test talks to it over the bus like to any server.
TestNotificationServer::TestNotificationServer()
    : m_bus(QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("ostrelin-test-notifications")))
{
    m_registered = m_bus.isConnected() && m_bus.registerService(Service)
                   && m_bus.registerObject(Path, this, QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals);
}

TestNotificationServer::~TestNotificationServer()
{
    if (m_registered) {
        m_bus.unregisterObject(Path);
        m_bus.unregisterService(Service);
    }
    QDBusConnection::disconnectFromBus(QStringLiteral("ostrelin-test-notifications"));
}

uint TestNotificationServer::Notify(const QString &appName, uint replacesId, const QString &appIcon, const QString &summary,
                                    const QString &body, const QStringList &actions, const QVariantMap &hints,
                                    int timeout)
{
    const uint id = replacesId != 0 ? replacesId : m_nextId++;
    m_notifications.append({appName, replacesId, appIcon, summary, body, actions, hints, timeout, id});
    Q_EMIT notified();
    return id;
}

void TestNotificationServer::CloseNotification(uint id)
{
    dismiss(id);
}

QStringList TestNotificationServer::GetCapabilities()
{
    return {QStringLiteral("actions"), QStringLiteral("body")};
}

QString TestNotificationServer::GetServerInformation(QString &vendor, QString &version, QString &specVersion)
{
    vendor = QStringLiteral("ostrelin tests");
    version = QStringLiteral("1");
    specVersion = QStringLiteral("1.2");
    return QStringLiteral("test-notifications");
}

void TestNotificationServer::click(uint id, const QString &action)
{
    Q_EMIT ActionInvoked(id, action);
}

void TestNotificationServer::dismiss(uint id)
{
    Q_EMIT NotificationClosed(id, 2);
}

} // namespace ostrelin::testing
