#include "desktop_portal.h"

#include <QDBusMessage>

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

} // namespace ostrelin::desktop_portal
