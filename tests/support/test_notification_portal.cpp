#include "test_notification_portal.h"

#include <QCoroDBus>
#include <QDBusArgument>
#include <QDBusMetaType>
#include <QDBusVariant>

namespace ostrelin::testing {

namespace {
const QString Path = QStringLiteral("/org/freedesktop/portal/desktop");
const QString Notification = QStringLiteral("org.freedesktop.portal.Notification");
const QString Registry = QStringLiteral("org.freedesktop.host.portal.Registry");
const QString Properties = QStringLiteral("org.freedesktop.DBus.Properties");

QVariantMap readMap(const QVariant &value)
{
    if (value.userType() == qMetaTypeId<QDBusArgument>())
        return qdbus_cast<QVariantMap>(value.value<QDBusArgument>());
    return value.toMap();
}

// The buttons arrive as aa{sv}: read into a list of maps the test can compare.
QVariantList readButtons(const QVariant &value)
{
    QVariantList buttons;
    if (value.userType() != qMetaTypeId<QDBusArgument>())
        return buttons;
    const QDBusArgument arg = value.value<QDBusArgument>();
    if (arg.currentSignature() != QLatin1String("aa{sv}"))
        return buttons;
    arg.beginArray();
    while (!arg.atEnd()) {
        QVariantMap button;
        arg >> button;
        buttons << button;
    }
    arg.endArray();
    return buttons;
}

// org.freedesktop.Application's object for a bus name, as the desktop derives it.
QString applicationPath(const QString &appId)
{
    QString path = QLatin1Char('/') + appId;
    path.replace(QLatin1Char('.'), QLatin1Char('/'));
    path.replace(QLatin1Char('-'), QLatin1Char('_'));
    return path;
}
} // namespace

TestNotificationPortal::TestNotificationPortal(QString service, Offers offers)
    : m_service(std::move(service))
    , m_connectionName(QStringLiteral("ostrelin-test-notification-portal-") + m_service)
    , m_bus(QDBusConnection::connectToBus(QDBusConnection::SessionBus, m_connectionName))
    , m_offers(offers)
{
    m_registered = m_bus.isConnected() && m_bus.registerVirtualObject(Path, this) && m_bus.registerService(m_service);
}

TestNotificationPortal::~TestNotificationPortal()
{
    m_bus.unregisterService(m_service);
    m_bus.unregisterObject(Path);
    QDBusConnection::disconnectFromBus(m_connectionName);
}

QString TestNotificationPortal::introspect(const QString &) const
{
    QString xml;
    if (m_offers.notifications) {
        xml += QStringLiteral(R"(<interface name="org.freedesktop.portal.Notification">
  <method name="AddNotification"><arg type="s" direction="in"/><arg type="a{sv}" direction="in"/></method>
  <method name="RemoveNotification"><arg type="s" direction="in"/></method>
  <property name="version" type="u" access="read"/>
</interface>)");
    }
    if (m_offers.registry) {
        xml += QStringLiteral(R"(<interface name="org.freedesktop.host.portal.Registry">
  <method name="Register"><arg type="s" direction="in"/><arg type="a{sv}" direction="in"/></method>
</interface>)");
    }
    return xml;
}

bool TestNotificationPortal::handleMessage(const QDBusMessage &message, const QDBusConnection &connection)
{
    if (message.type() != QDBusMessage::MethodCallMessage)
        return false;
    const QList<QVariant> args = message.arguments();
    const auto unknown = [&] {
        connection.send(message.createErrorReply(QDBusError::UnknownMethod,
            QStringLiteral("No such interface “%1” on object at path %2").arg(message.interface(), Path)));
        return true;
    };

    // Any other call to the portal ties the peer to what the portal found out about it by itself.
    if (message.interface() != Registry)
        m_callers.insert(message.service());
    if (message.interface() == Registry) {
        if (!m_offers.registry || message.member() != QLatin1String("Register"))
            return unknown();
        // As the portal: once per peer, and only before its first portal call.
        const bool again = m_appIds.contains(message.service());
        if (again || m_callers.contains(message.service())) {
            connection.send(message.createErrorReply(QStringLiteral("org.freedesktop.portal.Error.Failed"),
                again ? QStringLiteral("Connection already associated with an application ID")
                      : QStringLiteral("Registering after a portal call")));
            return true;
        }
        m_appId = args.value(0).toString();
        m_appIds.insert(message.service(), m_appId);
        connection.send(message.createReply());
        return true;
    }
    if (message.interface() == Properties && message.member() == QLatin1String("Get")) {
        if (!m_offers.notifications || args.value(0).toString() != Notification) {
            connection.send(message.createErrorReply(
                QDBusError::InvalidArgs, QStringLiteral("No such interface “%1”").arg(args.value(0).toString())));
            return true;
        }
        connection.send(message.createReply(QVariant::fromValue(QDBusVariant(uint(2)))));
        return true;
    }
    if (message.interface() == Notification && m_offers.notifications) {
        if (message.member() == QLatin1String("AddNotification") && args.size() == 2) {
            QVariantMap notification = readMap(args[1]);
            if (notification.contains(QStringLiteral("buttons")))
                notification.insert(
                    QStringLiteral("buttons"), readButtons(notification.value(QStringLiteral("buttons"))));
            m_added << Added { args[0].toString(), notification, m_appIds.value(message.service()) };
            connection.send(message.createReply());
            return true;
        }
        if (message.member() == QLatin1String("RemoveNotification")) {
            connection.send(message.createReply());
            return true;
        }
    }
    return unknown();
}

QCoro::Task<QDBusMessage> TestNotificationPortal::click(QString id, int button, int limitMs)
{
    const Added *latest = nullptr;
    for (const Added &a : std::as_const(m_added)) {
        if (a.id == id)
            latest = &a;
    }
    const auto failure = [](const QString &why) {
        return QDBusMessage::createError(QStringLiteral("org.freedesktop.portal.Error.NotFound"), why);
    };
    if (!latest)
        co_return failure(QStringLiteral("no notification ") + id);
    QString action;
    QVariant target;
    if (button < 0) {
        action = latest->notification.value(QStringLiteral("default-action")).toString();
        target = latest->notification.value(QStringLiteral("default-action-target"));
    } else {
        const QVariantList buttons = latest->notification.value(QStringLiteral("buttons")).toList();
        if (button >= buttons.size())
            co_return failure(QStringLiteral("no such button"));
        const QVariantMap chosen = buttons[button].toMap();
        action = chosen.value(QStringLiteral("action")).toString();
        target = chosen.value(QStringLiteral("target"));
    }
    const QString appId = latest->applicationId;
    if (!action.startsWith(QLatin1String("app.")) || appId.isEmpty())
        co_return failure(QStringLiteral("nothing to activate for ") + action);
    QDBusMessage call = QDBusMessage::createMethodCall(
        appId, applicationPath(appId), QStringLiteral("org.freedesktop.Application"), QStringLiteral("ActivateAction"));
    QVariantList parameter;
    if (target.isValid())
        parameter << QVariant::fromValue(QDBusVariant(target));
    QVariantMap platformData;
    platformData.insert(QStringLiteral("activation-token"), QStringLiteral("portal-token-1"));
    call << action.mid(4) << QVariant::fromValue(parameter) << platformData;
    co_return co_await m_bus.asyncCall(call, limitMs);
}

} // namespace ostrelin::testing
