#pragma once

#include <QCoroTask>
#include <QDBusConnection>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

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

/// Whether the portal under `service` offers `interface`: true only when it answers the
/// interface's version property. A portal runs without the backends of many of its interfaces, and
/// then has no such interface; that, no portal at all, any other error and no answer within `limit`
/// all mean it is not offered. May start the portal through bus activation.
[[nodiscard]] QCoro::Task<bool> offers(
    QDBusConnection bus, QString service, QString interface, std::chrono::milliseconds limit);

/// How a portal request ended: `code` 0 when the user went ahead, 1 when they cancelled, 2 for any
/// other end; `results` as the portal gave them.
struct Response
{
    uint code = 2;
    QVariantMap results;
};

/// Calls `method` of `interface` on the portal under `service` with `args` followed by `options`
/// (a handle token of its own added), and waits for the request's answer. The answer is listened
/// for before the call goes, so that a quick one is not missed. An error of the call, or no answer
/// within `limit` (the user may still be looking at the portal's dialog), throws Error.
[[nodiscard]] QCoro::Task<Response> request(QDBusConnection bus, QString service, QString interface, QString method,
    QVariantList args, QVariantMap options, std::chrono::milliseconds limit);

} // namespace ostrelin::desktop_portal
