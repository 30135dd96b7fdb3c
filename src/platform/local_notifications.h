#pragma once

#include <QCoroTask>
#include <QString>

#include <functional>
#include <optional>

namespace ostrelin {

/// The system's local-notification service.
class LocalNotifications
{
public:
    virtual ~LocalNotifications() = default;

    /// Connects to the service; throws when it cannot be reached.
    [[nodiscard]] virtual QCoro::Task<void> initialize() = 0;
    /// Shows a notification. A later one with the same `id` replaces it on screen. The title and
    /// body are plain text; `payload` comes back when the user clicks it: to the open handler, or,
    /// for a service that outlives the program, as the id of the application's open-shield action.
    [[nodiscard]] virtual QCoro::Task<void> show(qint64 id, QString title, QString body, QString payload) = 0;
    /// Called with the payload of a notification the user clicked.
    virtual void setOpenHandler(std::function<void(const QString &payload)> handler) = 0;

    /// The payload of the notification whose click started this process, if it was started so.
    [[nodiscard]] std::optional<QString> launchPayload() const { return m_launchPayload; }
    void setLaunchPayload(std::optional<QString> payload) { m_launchPayload = std::move(payload); }

    /// The service the running program uses (set once at start-up, or by a test).
    static LocalNotifications &instance();
    static void setInstance(LocalNotifications *service);

private:
    std::optional<QString> m_launchPayload;
};

} // namespace ostrelin
