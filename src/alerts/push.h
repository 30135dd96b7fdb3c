#pragma once

#include "alerts/sealed_push.h"
#include "common/notifications.h"
#include "link/links.h"
#include "link/pairings.h"
#include "platform/scheduler.h"
#include "shield/shield.h"
#include "shield/storage.h"

#include <QCoroTask>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace ostrelin {

class DesktopWatch;

/// Gets this device's push token, registers it with every paired shield and Skerra account, and routes
/// each alert to the user: inside the window when it can show it, else as a system notification.
/// Process-wide state, empty at each launch; nothing persists but the "pushtok:" entries.
class Push
{
public:
    /// Shows an alert inside the window; true when the user has been told (no system notification then).
    using AlertHandler = std::function<bool(const Shield &shield, const notifications::Payload &payload)>;
    using OpenHandler = notifications::OpenHandler;

    /// The executable's channel.
    static inline const QString ChannelName = QStringLiteral("quellmarch/apns");
    /// How long the executable has to answer "token".
    static constexpr Duration TokenLimit = std::chrono::seconds(10);

    /// Start-up, once: local notifications with `onOpen` for clicks (a click that started the program is
    /// opened on a later turn of the event loop), the executable's token, the token sent to every entry,
    /// and the desktop watchers when no token came. Never fails: every failure is logged.
    /// `links` (and its pairings) outlive every task and handler started here (Push::reset ends them).
    [[nodiscard]] static QCoro::Task<void> init(Links &links, AlertHandler onAlert, OpenHandler onOpen);
    /// Sends the token to every stored entry, one at a time, and records it under "pushtok:" + id for those
    /// that accepted it. Nothing without a token. Never fails.
    [[nodiscard]] static QCoro::Task<void> syncTokens(Pairings &pairings);
    /// Stops the running desktop watch, if any, and starts a new one whose alerts go through deliverLocal.
    [[nodiscard]] static QCoro::Task<void> startWatch(Links &links, AlertHandler onAlert);
    /// One alert of the desktop watchers: `onAlert` when the application is in front, a system notification
    /// when it is not or `onAlert` did not take it; then every open screen is asked to reload. Never fails.
    [[nodiscard]] static QCoro::Task<void> deliverLocal(
        Shield shield, notifications::Payload payload, AlertHandler onAlert);
    /// A sealed push: shown in the window when in front, else (with `notify`) as a system notification.
    /// True when it was shown either way. Never fails.
    [[nodiscard]] static QCoro::Task<bool> onForegroundMessage(
        std::optional<QString> sealed, Pairings &pairings, AlertHandler onAlert, bool notify = true);

    /// The current push token of this device (sent with pairing requests); none without push.
    [[nodiscard]] static std::optional<QString> pushToken();
    static void setPushToken(std::optional<QString> token);
    /// True once the executable gave an Apple push token: alerts come by push, not from this computer.
    [[nodiscard]] static bool macPushActive();
    /// The running desktop watch, if any.
    [[nodiscard]] static std::shared_ptr<DesktopWatch> activeWatch();

    /// The desktop executable bridges Apple push over the channel (on Linux it answers "token" with none).
    [[nodiscard]] static bool applePush() { return true; }
    /// This computer raises the alerts itself while no push token was obtained.
    [[nodiscard]] static bool localAlerts() { return !macPushActive(); }
    /// The application's lifecycle state is unknown or "resumed".
    [[nodiscard]] static bool appInForeground();

    /// Back to the state of a fresh launch: stops the watch, forgets the token, removes the channel handler.
    static void reset();

private:
    [[nodiscard]] static QCoro::Task<void> _initLocalOnly(OpenHandler onOpen);
    [[nodiscard]] static QCoro::Task<void> _initMacPush(Pairings &pairings, AlertHandler onAlert);
};

} // namespace ostrelin
