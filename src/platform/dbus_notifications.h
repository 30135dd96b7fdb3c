#pragma once

#include "platform/local_notifications.h"

#include <QDBusConnection>
#include <QHash>
#include <QObject>

namespace ostrelin {

/// Local notifications over org.freedesktop.Notifications on the session bus, with a "default"
/// action whose click calls the open handler with the notification's payload.
class DBusNotifications final : public QObject, public LocalNotifications
{
    Q_OBJECT
public:
    explicit DBusNotifications(QDBusConnection bus = QDBusConnection::sessionBus(), QObject *parent = nullptr);

    QCoro::Task<void> initialize() override;
    QCoro::Task<void> show(qint64 id, QString title, QString body, QString payload) override;
    void setOpenHandler(std::function<void(const QString &payload)> handler) override;

    /// Notification servers may read a subset of HTML in bodies: server text must stay text.
    [[nodiscard]] static QString escapeMarkup(const QString &text);

private Q_SLOTS:
    void onActionInvoked(uint id, const QString &action);
    void onClosed(uint id, uint reason);

private:
    QDBusConnection m_bus;
    bool m_connected = false;
    std::function<void(const QString &)> m_openHandler;
    QHash<qint64, uint> m_serverIds;   ///< our identifier → the server's current notification
    QHash<uint, QString> m_payloads;   ///< the server's notification → its payload
};

} // namespace ostrelin
