#pragma once

#include "common/notifications.h"
#include "link/pairings.h"
#include "platform/scheduler.h"
#include "alerts/sealed_push.h"
#include "shield/shield.h"
#include "shield/storage.h"

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace ostrelin {

class DesktopWatch;

/// Gets this device's push token, registers it with every paired shield and Skerra account, and routes
/// each alert to the user: inside the window when it can show it, else as a system notification.
/// App::start makes the one of the window process; its state is empty at each launch, and nothing
/// persists but the "pushtok:" entries.
class Push : public QObject
{
    Q_OBJECT
public:
    /// Shows an alert inside the window; true when the user has been told (no system notification then).
    using AlertHandler = std::function<bool(const Shield &shield, const notifications::Payload &payload)>;
    using OpenHandler = notifications::OpenHandler;

    /// The executable's channel.
    static inline const QString ChannelName = QStringLiteral("quellmarch/apns");
    /// How long the executable has to answer "token".
    static constexpr Duration TokenLimit = std::chrono::seconds(10);

    /// Routes the alerts of `pairings`, which outlives this object.
    explicit Push(Pairings &pairings, QObject *parent = nullptr);
    /// Ends what reset() ends.
    ~Push() override;

    /// Start-up, once: local notifications with `onOpen` for clicks (a click that started the program is
    /// opened on a later turn of the event loop), the executable's token, the token sent to every entry,
    /// and the desktop watchers when no token came. Never fails: every failure is logged.
    [[nodiscard]] QCoro::Task<void> init(AlertHandler onAlert, OpenHandler onOpen);
    /// Sends the token to every stored entry, one at a time, and records it under "pushtok:" + id for those
    /// that accepted it. Nothing without a token. Never fails.
    [[nodiscard]] QCoro::Task<void> syncTokens();
    /// Stops the running desktop watch, if any, and starts a new one whose alerts go through deliverLocal.
    [[nodiscard]] QCoro::Task<void> startWatch(AlertHandler onAlert);
    /// One alert of the desktop watchers: `onAlert` when the application is in front, a system notification
    /// when it is not or `onAlert` did not take it; then every open screen is asked to reload. Never fails.
    [[nodiscard]] static QCoro::Task<void> deliverLocal(
        Shield shield, notifications::Payload payload, AlertHandler onAlert);
    /// A sealed push: shown in the window when in front, else (with `notify`) as a system notification.
    /// True when it was shown either way. Never fails.
    [[nodiscard]] static QCoro::Task<bool> onForegroundMessage(
        std::optional<QString> sealed, Pairings &pairings, AlertHandler onAlert, bool notify = true);

    /// The current push token of this device (sent with pairing requests); none without push.
    [[nodiscard]] std::optional<QString> pushToken() const { return m_pushToken; }
    void setPushToken(std::optional<QString> token) { m_pushToken = std::move(token); }
    /// True once the executable gave an Apple push token: alerts come by push, not from this computer.
    [[nodiscard]] bool macPushActive() const { return m_macPushActive; }
    /// The running desktop watch, if any.
    [[nodiscard]] std::shared_ptr<DesktopWatch> activeWatch() const { return m_activeWatch; }

    /// The desktop executable bridges Apple push over the channel (on Linux it answers "token" with none).
    [[nodiscard]] static bool applePush() { return true; }
    /// This computer raises the alerts itself while no push token was obtained.
    [[nodiscard]] bool localAlerts() const { return !macPushActive(); }
    /// The application's lifecycle state is unknown or "resumed".
    [[nodiscard]] static bool appInForeground();

    /// Back to the state of a fresh launch: stops the watch, forgets the token, removes the channel handler.
    void reset();

private:
    [[nodiscard]] static QCoro::Task<void> _initLocalOnly(OpenHandler onOpen);
    [[nodiscard]] QCoro::Task<void> _initMacPush(AlertHandler onAlert);

    Pairings &m_pairings;
    std::optional<QString> m_pushToken;
    bool m_macPushActive = false;
    std::shared_ptr<DesktopWatch> m_activeWatch;
};

} // namespace ostrelin
