#include "test_portal.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QTimer>
#include <QUrl>

namespace ostrelin::testing {

namespace {
const QString Path = QStringLiteral("/org/freedesktop/portal/desktop");
const QString Settings = QStringLiteral("org.freedesktop.portal.Settings");
const QString FileChooserInterface = QStringLiteral("org.freedesktop.portal.FileChooser");
const QString Properties = QStringLiteral("org.freedesktop.DBus.Properties");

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

void TestPortal::setFileChooser(FileChooser chooser, QString chosenPath)
{
    m_fileChooser = chooser;
    m_chosenPath = std::move(chosenPath);
}

QString TestPortal::introspect(const QString &) const
{
    QString xml = QStringLiteral(R"(<interface name="org.freedesktop.portal.Settings">
  <method name="Read"><arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="v" direction="out"/></method>
  <method name="ReadOne"><arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="v" direction="out"/></method>
  <signal name="SettingChanged"><arg type="s"/><arg type="s"/><arg type="v"/></signal>
</interface>)");
    if (m_fileChooser != FileChooser::Absent) {
        xml += QStringLiteral(R"(<interface name="org.freedesktop.portal.FileChooser">
  <method name="SaveFile"><arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="a{sv}" direction="in"/><arg type="o" direction="out"/></method>
  <property name="version" type="u" access="read"/>
</interface>)");
    }
    return xml;
}

bool TestPortal::handleFileChooser(const QDBusMessage &message, const QDBusConnection &connection)
{
    const QString noSuchInterface
        = QStringLiteral("No such interface “") + FileChooserInterface + QStringLiteral("” on object at path ") + Path;
    if (message.interface() == Properties) {
        if (message.arguments().value(0).toString() != FileChooserInterface)
            return false;
        ++m_calls[message.member()];
        if (m_fileChooser == FileChooser::Absent) {
            connection.send(message.createErrorReply(QDBusError::InvalidArgs, noSuchInterface));
        } else if (message.member() == QLatin1String("Get")) {
            connection.send(message.createReply(QVariant::fromValue(QDBusVariant(uint(4)))));
        } else {
            connection.send(message.createErrorReply(QDBusError::UnknownMethod, message.member()));
        }
        return true;
    }
    ++m_calls[message.member()];
    if (m_fileChooser == FileChooser::Absent) {
        connection.send(message.createErrorReply(QDBusError::UnknownMethod, noSuchInterface));
        return true;
    }
    if (message.member() == QLatin1String("SaveFile")) {
        m_saveParent = message.arguments().value(0).toString();
        m_saveTitle = message.arguments().value(1).toString();
        m_saveOptions = qdbus_cast<QVariantMap>(message.arguments().value(2));
    }
    if (message.member() != QLatin1String("SaveFile") || m_fileChooser == FileChooser::RefusesCall) {
        connection.send(message.createErrorReply(
            QStringLiteral("org.freedesktop.portal.Error.Failed"), QStringLiteral("no file chooser backend")));
        return true;
    }
    // The request's path is made from the caller's unique name and its token, as the portal does.
    QString sender = message.service().mid(1);
    sender.replace(QLatin1Char('.'), QLatin1Char('_'));
    const QString request = QStringLiteral("/org/freedesktop/portal/desktop/request/") + sender + QLatin1Char('/')
        + m_saveOptions.value(QStringLiteral("handle_token")).toString();
    connection.send(message.createReply(QVariant::fromValue(QDBusObjectPath(request))));
    uint response = 0;
    QVariantMap results;
    if (m_fileChooser == FileChooser::Chooses)
        results.insert(QStringLiteral("uris"), QStringList { QUrl::fromLocalFile(m_chosenPath).toString() });
    else
        response = m_fileChooser == FileChooser::Cancels ? 1 : 2;
    // The user answers on a later turn, once the call has returned.
    QDBusConnection bus = m_bus;
    QTimer::singleShot(0, this, [bus, request, response, results]() mutable {
        QDBusMessage signal = QDBusMessage::createSignal(
            request, QStringLiteral("org.freedesktop.portal.Request"), QStringLiteral("Response"));
        signal << response << results;
        bus.send(signal);
    });
    return true;
}

bool TestPortal::handleMessage(const QDBusMessage &message, const QDBusConnection &connection)
{
    if (message.type() != QDBusMessage::MethodCallMessage)
        return false;
    if (message.interface() == FileChooserInterface || message.interface() == Properties)
        return handleFileChooser(message, connection);
    if (message.interface() != Settings)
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
