#pragma once

#include <QDBusConnection>
#include <QList>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

namespace ostrelin::testing {

/// A notification service of our own, registered as org.freedesktop.Notifications on the
/// session bus (the private bus of the test session), recording every Notify call.
class TestNotificationServer : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    struct Notification
    {
        QString appName;
        uint replacesId = 0;
        QString appIcon;
        QString summary;
        QString body;
        QStringList actions;
        QVariantMap hints;
        int timeout = 0;
        uint id = 0;
    };

    TestNotificationServer();
    ~TestNotificationServer() override;

    /// False when another service already owns the name.
    [[nodiscard]] bool registered() const { return m_registered; }
    [[nodiscard]] const QList<Notification> &notifications() const { return m_notifications; }

    /// As if the user clicked the notification.
    void click(uint id, const QString &action = QStringLiteral("default"));
    /// As if the user dismissed it.
    void dismiss(uint id);

public Q_SLOTS:
    uint Notify(const QString &appName, uint replacesId, const QString &appIcon, const QString &summary,
                const QString &body, const QStringList &actions, const QVariantMap &hints, int timeout);
    void CloseNotification(uint id);
    QStringList GetCapabilities();
    QString GetServerInformation(QString &vendor, QString &version, QString &specVersion);

Q_SIGNALS:
    void ActionInvoked(uint id, const QString &actionKey);
    void NotificationClosed(uint id, uint reason);
    void notified();

private:
    QDBusConnection m_bus;
    bool m_registered = false;
    uint m_nextId = 1;
    QList<Notification> m_notifications;
};

} // namespace ostrelin::testing
