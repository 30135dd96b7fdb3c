#include "test_portal.h"

#include <QDBusMessage>
#include <QDBusVariant>

namespace ostrelin::testing {

namespace {
const QString Path = QStringLiteral("/org/freedesktop/portal/desktop");
const QString Settings = QStringLiteral("org.freedesktop.portal.Settings");

QString keyOf(const QString &group, const QString &key)
{
    return group + QLatin1Char('\n') + key;
}
} // namespace

// A connection of its own, so the code under test reaches it over the bus like the real portal.
TestPortal::TestPortal(QString service, bool withReadOne)
    : m_service(std::move(service))
    , m_connectionName(QStringLiteral("ostrelin-test-portal-") + m_service)
    , m_bus(QDBusConnection::connectToBus(QDBusConnection::SessionBus, m_connectionName))
    , m_withReadOne(withReadOne)
{
    m_registered = m_bus.isConnected() && m_bus.registerVirtualObject(Path, this) && m_bus.registerService(m_service);
}

TestPortal::~TestPortal()
{
    m_bus.unregisterService(m_service);
    m_bus.unregisterObject(Path);
    QDBusConnection::disconnectFromBus(m_connectionName);
}

void TestPortal::set(const QString &group, const QString &key, const QVariant &value)
{
    if (value.isValid())
        m_values.insert(keyOf(group, key), value);
    else
        m_values.remove(keyOf(group, key));
}

void TestPortal::change(const QString &group, const QString &key, const QVariant &value)
{
    set(group, key, value);
    emitChanged(group, key, value);
}

void TestPortal::emitChanged(const QString &group, const QString &key, const QVariant &value)
{
    QDBusMessage signal = QDBusMessage::createSignal(Path, Settings, QStringLiteral("SettingChanged"));
    signal << group << key << QVariant::fromValue(QDBusVariant(value));
    m_bus.send(signal);
}

QString TestPortal::introspect(const QString &) const
{
    return QStringLiteral(R"(<interface name="org.freedesktop.portal.Settings">
  <method name="Read"><arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="v" direction="out"/></method>
  <method name="ReadOne"><arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="v" direction="out"/></method>
  <signal name="SettingChanged"><arg type="s"/><arg type="s"/><arg type="v"/></signal>
</interface>)");
}

bool TestPortal::handleMessage(const QDBusMessage &message, const QDBusConnection &connection)
{
    if (message.type() != QDBusMessage::MethodCallMessage || message.interface() != Settings)
        return false;
    const QString method = message.member();
    const bool known = method == QLatin1String("Read") || (m_withReadOne && method == QLatin1String("ReadOne"));
    if (!known) {
        connection.send(
            message.createErrorReply(QDBusError::UnknownMethod, QStringLiteral("No such method ") + method));
        return true;
    }
    ++m_calls[method];
    const QList<QVariant> args = message.arguments();
    const auto found
        = args.size() == 2 ? m_values.constFind(keyOf(args[0].toString(), args[1].toString())) : m_values.constEnd();
    if (found == m_values.constEnd()) {
        connection.send(message.createErrorReply(
            QStringLiteral("org.freedesktop.portal.Error.NotFound"), QStringLiteral("Requested setting not found")));
        return true;
    }
    // Read answers a variant holding the value's variant, as the first portals did.
    const QVariant inner = QVariant::fromValue(QDBusVariant(*found));
    connection.send(
        message.createReply(method == QLatin1String("Read") ? QVariant::fromValue(QDBusVariant(inner)) : inner));
    return true;
}

} // namespace ostrelin::testing
