#pragma once

#include <QDBusConnection>
#include <QString>

#include <chrono>

namespace ostrelin::desktop_portal {

/// The desktop portal's bus name and the object that carries its interfaces.
inline const QString Service = QStringLiteral("org.freedesktop.portal.Desktop");
inline const QString Path = QStringLiteral("/org/freedesktop/portal/desktop");

enum class Registration {
    Registered, ///< the portal now knows this connection as the application
    NotOffered, ///< no portal, or one without the host registry
    Refused, ///< the portal answered with an error
};

/// Tells the portal under `service` that this connection is the application `appId`, which names
/// its desktop entry. The portal cannot tell which program an unsandboxed process is, and whatever
/// it sends on the program's behalf (a notification's click above all) goes to the application it
/// believes the caller is. It has to come before any other call to the portal on `bus`, and only
/// once. Blocks for at most `limit`; `error` says why on Refused.
[[nodiscard]] Registration registerApplication(QDBusConnection bus, const QString &service, const QString &appId,
    std::chrono::milliseconds limit, QString *error = nullptr);

} // namespace ostrelin::desktop_portal
