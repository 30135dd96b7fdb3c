#pragma once

#include <QCoroTask>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QHash>
#include <QList>
#include <QSet>
#include <QVariantMap>

namespace ostrelin::testing {

/// A stand-in desktop portal on the test session's bus, under a bus name of the test's choosing:
/// the notification interface and the host registry, each offered or not, and what the portal does
/// when the user clicks one of its notifications. No portal runs in the test session, so this is
/// what the program's notifications meet there.
class TestNotificationPortal final : public QDBusVirtualObject
{
    Q_OBJECT
public:
    struct Offers
    {
        bool notifications = true; ///< org.freedesktop.portal.Notification (a backend was found)
        bool registry = true; ///< org.freedesktop.host.portal.Registry (portals since 1.19.4)
    };

    explicit TestNotificationPortal(QString service, Offers offers);
    explicit TestNotificationPortal(QString service)
        : TestNotificationPortal(std::move(service), Offers {})
    { }
    ~TestNotificationPortal() override;

    [[nodiscard]] bool registered() const { return m_registered; }
    [[nodiscard]] const QString &service() const { return m_service; }

    /// One AddNotification as the portal read it; "buttons" holds a QVariantList of QVariantMaps.
    struct Added
    {
        QString id;
        QVariantMap notification;
        QString applicationId; ///< what its sender registered as ("" when nothing)
    };
    [[nodiscard]] const QList<Added> &added() const { return m_added; }
    /// The application id given to the latest Register ("" before).
    [[nodiscard]] const QString &applicationId() const { return m_appId; }

    /// Does what the portal does when the user clicks the latest notification with `id`: its body
    /// (button -1) or one of its buttons. An "app." action is activated on the application that sent
    /// it, through org.freedesktop.Application, without the prefix, with the target as its one
    /// parameter and an activation token; the bus starts the application if it no longer runs. The
    /// answer is the application's reply, or an error after `limitMs`.
    [[nodiscard]] QCoro::Task<QDBusMessage> click(QString id, int button = -1, int limitMs = 5000);

    QString introspect(const QString &path) const override;
    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override;

private:
    QString m_service;
    QString m_connectionName;
    QDBusConnection m_bus;
    Offers m_offers;
    bool m_registered = false;
    QString m_appId;
    QHash<QString, QString> m_appIds; ///< peer → the application id it registered
    QSet<QString> m_callers; ///< peers that have made a portal call (too late to register)
    QList<Added> m_added;
};

} // namespace ostrelin::testing
