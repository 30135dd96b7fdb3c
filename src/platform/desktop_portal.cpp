#include "desktop_portal.h"

#include <QCoroDBusPendingCall>
#include <QDBusMessage>
#include <QDBusPendingCall>

namespace ostrelin::desktop_portal {

Registration registerApplication(
    QDBusConnection bus, const QString &service, const QString &appId, std::chrono::milliseconds limit, QString *error)
{
    if (!bus.isConnected())
        return Registration::NotOffered;
    QDBusMessage call = QDBusMessage::createMethodCall(
        service, Path, QStringLiteral("org.freedesktop.host.portal.Registry"), QStringLiteral("Register"));
    call << appId << QVariantMap();
    const QDBusMessage reply = bus.call(call, QDBus::Block, int(limit.count()));
    if (reply.type() == QDBusMessage::ReplyMessage)
        return Registration::Registered;
    // Portals before the registry answer that they do not know the interface or the method.
    static const QStringList absent { QStringLiteral("org.freedesktop.DBus.Error.ServiceUnknown"),
        QStringLiteral("org.freedesktop.DBus.Error.NameHasNoOwner"),
        QStringLiteral("org.freedesktop.DBus.Error.UnknownInterface"),
        QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod"),
        QStringLiteral("org.freedesktop.DBus.Error.UnknownObject") };
    if (absent.contains(reply.errorName()))
        return Registration::NotOffered;
    if (error)
        *error = reply.errorName() + QStringLiteral(": ") + reply.errorMessage();
    return Registration::Refused;
}

QCoro::Task<bool> offers(QDBusConnection bus, QString service, QString interface, std::chrono::milliseconds limit)
{
    if (!bus.isConnected())
        co_return false;
    QDBusMessage get = QDBusMessage::createMethodCall(
        service, Path, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get << interface << QStringLiteral("version");
    QDBusPendingCall pending = bus.asyncCall(get, int(limit.count()));
    const QDBusMessage reply = co_await std::move(pending);
    co_return reply.type() == QDBusMessage::ReplyMessage;
}

} // namespace ostrelin::desktop_portal
