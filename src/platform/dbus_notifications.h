#pragma once

#include "platform/local_notifications.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QHash>
#include <QObject>

#include <deque>
#include <optional>

namespace ostrelin {

/// Local notifications on the session bus, through one of two services chosen when it connects:
///
/// - the desktop portal's notification interface, when a portal that knows this program offers it.
///   The portal keeps a notification after the program ended: its click and its "Ouvrir" button
///   name the application action "app.open-shield" with the payload as target, and the desktop
///   activates the program through org.freedesktop.Application (starting it if need be), never
///   through the open handler;
/// - org.freedesktop.Notifications otherwise, with a "default" action whose click calls the open
///   handler with the notification's payload, for as long as the program runs.
///
/// Calls never pile up on a slow or stalled notification daemon: one Notify is in flight at a
/// time, each with a short deadline; what arrives meanwhile waits its turn, in order, and goes out
/// when the call in flight ends. Alerts raised together (one poll of a shield, a burst of several
/// shields) all reach the daemon. Waiting is bounded: beyond WaitingLimit the oldest waiting one is
/// dropped (coalesced and counted), and one that waits is replaced by a newer one of the same
/// identifier, as it would be on screen. A refused or unanswered call is logged once per burst of
/// refusals, with what the burst coalesced, never once per alert.
class DBusNotifications final : public QObject, public LocalNotifications
{
    Q_OBJECT
public:
    /// How long the daemon has to answer one Notify.
    static constexpr int NotifyDeadlineMs = 3000;

    /// How many notifications may wait behind the one in flight: more than the desktop watchers
    /// raise at once, few enough that a stalled daemon is not kept busy long after it recovers.
    static constexpr int WaitingLimit = 16;

    /// How long a portal being started by the bus has to say whether it offers notifications.
    static constexpr int PortalProbeDeadlineMs = 5000;

    enum class Route {
        Undecided, ///< not connected yet
        Portal, ///< org.freedesktop.portal.Notification
        NotificationServer, ///< org.freedesktop.Notifications
    };

    /// `portalService` names the desktop portal to try first; empty when the portal must not be
    /// used (it does not know this program, so the clicks on its notifications would be lost).
    explicit DBusNotifications(QDBusConnection bus = QDBusConnection::sessionBus(), QObject *parent = nullptr,
        int notifyDeadlineMs = NotifyDeadlineMs, QString portalService = QString());

    QCoro::Task<void> initialize() override;
    /// Hands the notification to the daemon, or queues it behind the call in flight. Completes once it
    /// was sent, refused (logged) or queued; throws only when the service cannot be reached.
    QCoro::Task<void> show(qint64 id, QString title, QString body, QString payload) override;
    void setOpenHandler(std::function<void(const QString &payload)> handler) override;

    /// The service chosen by `initialize`.
    [[nodiscard]] Route route() const { return m_route; }

    /// Notification servers may read a subset of HTML in bodies: server text must stay text. The
    /// portal's title and body are plain text by definition and are sent as they are.
    [[nodiscard]] static QString escapeMarkup(const QString &text);

private Q_SLOTS:
    void onActionInvoked(uint id, const QString &action);
    void onClosed(uint id, uint reason);

private:
    struct Waiting
    {
        qint64 id = 0;
        QString title;
        QString body;
        QString payload;
    };
    /// Sends what waits until nothing does; the one sender of this service.
    QCoro::Task<void> sendWaiting();
    [[nodiscard]] QDBusMessage notifyCall(const Waiting &next) const;
    [[nodiscard]] QDBusMessage addNotificationCall(const Waiting &next) const;
    /// True when the portal offers its notification interface.
    QCoro::Task<bool> portalOffersNotifications();

    QDBusConnection m_bus;
    int m_notifyDeadlineMs;
    QString m_portalService;
    Route m_route = Route::Undecided;
    bool m_connected = false;
    /// Oldest first.
    std::deque<Waiting> m_waiting;
    bool m_sending = false;
    /// The current burst of refusals has been logged; the next success ends it.
    bool m_refusing = false;
    /// Notifications displaced by a newer one while they waited, since the last log line.
    int m_coalesced = 0;
    std::function<void(const QString &)> m_openHandler;
    // The notification server's ids; the portal takes ours.
    QHash<qint64, uint> m_serverIds; ///< our identifier → the server's current notification
    QHash<uint, QString> m_payloads; ///< the server's notification → its payload
};

} // namespace ostrelin
