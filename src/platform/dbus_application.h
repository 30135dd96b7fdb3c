#pragma once

#include <QCoroTask>
#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <chrono>
#include <functional>
#include <optional>

namespace ostrelin {

/// org.freedesktop.Application on the session bus, under the well-known name of the application
/// id: the desktop's launcher, a notification's action and a second start of the program all reach
/// the running program here. Owning the name is what makes the program a single instance.
class DBusApplication final : public QObject
{
    Q_OBJECT
public:
    static inline const QString Interface = QStringLiteral("org.freedesktop.Application");

    /// What the running program does for each call. `activateAction` answers none when the action
    /// was done, or the reason it was not (unknown action, bad parameter, nothing to open).
    struct Handlers
    {
        std::function<void(const QVariantMap &platformData)> activate;
        std::function<void(const QStringList &uris, const QVariantMap &platformData)> open;
        std::function<QCoro::Task<std::optional<QString>>(
            QString action, QVariantList parameters, QVariantMap platformData)>
            activateAction;
    };

    enum class Claim {
        Owned, ///< this process owns the name now and answers the calls
        Running, ///< another process owns it: hand the request over to it
        Failed, ///< no session bus, or the bus refused the name
    };

    DBusApplication(QString serviceName, QDBusConnection bus, Handlers handlers, QObject *parent = nullptr);
    ~DBusApplication() override;

    /// Puts the interface on the bus, then asks for the name (never queued, never replacing the
    /// owner). `error` says why on Failed.
    [[nodiscard]] Claim claim(QString *error = nullptr);
    [[nodiscard]] bool owned() const { return m_owned; }

    [[nodiscard]] const QString &serviceName() const { return m_service; }
    [[nodiscard]] const QDBusConnection &connection() const { return m_bus; }
    /// The object path that goes with a well-known name: "/" and the name's dots as slashes.
    [[nodiscard]] static QString objectPath(const QString &serviceName);

    /// The platform data a start hands over: the activation token of the desktop that started this
    /// process (Wayland's XDG_ACTIVATION_TOKEN, X11's DESKTOP_STARTUP_ID), so the running window
    /// may take the focus.
    [[nodiscard]] static QVariantMap startupPlatformData();

    /// The longest activation token taken from a caller's platform data.
    static constexpr qsizetype LongestActivationToken = 4096;
    /// The activation token of `platformData`, when it is one: 1 to LongestActivationToken
    /// characters, each visible ASCII (no space, no control, nothing beyond ASCII). Anything else
    /// is none: the token goes into the program's environment, and a caller on the bus decides
    /// what it holds.
    [[nodiscard]] static std::optional<QString> activationToken(const QVariantMap &platformData);

    /// The outcome of a call to the running program.
    struct Answer
    {
        bool delivered = false;
        /// The D-Bus error name when not delivered ("" when the bus itself failed).
        QString errorName;
        QString errorMessage;
    };
    /// Calls the running owner of `serviceName` and waits for its answer, at most `limit`. Never
    /// starts a program through bus activation: the caller knows the name is owned. Blocks: only
    /// for a start that hands its request over and ends.
    [[nodiscard]] static Answer callRunning(QDBusConnection bus, const QString &serviceName, const QString &method,
        const QVariantList &arguments, std::chrono::milliseconds limit);

private:
    friend class DBusApplicationAdaptor;
    void handleActivateAction(const QString &action, const QVariantList &parameters, const QVariantMap &platformData,
        const class QDBusMessage &message);

    QString m_service;
    QDBusConnection m_bus;
    Handlers m_handlers;
    bool m_registeredObject = false;
    bool m_owned = false;
};

} // namespace ostrelin
