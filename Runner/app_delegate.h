#pragma once

#include "platform/method_channel.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

namespace ostrelin::runner {

/// Registration with the platform's remote-notification service.
class PushRegistrar
{
public:
    virtual ~PushRegistrar() = default;
    /// Starts registration; exactly one of the callbacks is called, now or later.
    virtual void registerForRemoteNotifications(std::function<void(const QByteArray &deviceToken)> succeeded,
                                                std::function<void(const QString &error)> failed) = 0;
};

/// Linux desktops have no Apple push service: registration fails at once.
class UnavailablePushRegistrar final : public PushRegistrar
{
public:
    void registerForRemoteNotifications(std::function<void(const QByteArray &)> succeeded,
                                        std::function<void(const QString &)> failed) override;
};

/// The executable's side of push: holds the registration state and answers the
/// "quellmarch/apns" channel for the application library.
class AppDelegate : public QObject
{
    Q_OBJECT
public:
    static inline const QString ChannelName = QStringLiteral("quellmarch/apns");

    explicit AppDelegate(std::unique_ptr<PushRegistrar> registrar, QObject *parent = nullptr);

    /// Launching has finished: ask for a device token.
    void applicationDidFinishLaunching();
    void didRegisterForRemoteNotifications(const QByteArray &deviceToken);
    void didFailToRegisterForRemoteNotifications(const QString &error);
    /// A remote notification arrived: its "e" text goes to the application as "message".
    void didReceiveRemoteNotification(const QVariantMap &userInfo);

    /// Creates the channel and installs its handler (when the main window attaches to the engine).
    void attachChannel();

    /// Each byte as two lower-case hexadecimal digits.
    [[nodiscard]] static QString hexToken(const QByteArray &deviceToken);

    [[nodiscard]] const std::optional<QString> &apnsToken() const { return apnsToken_; }
    [[nodiscard]] bool apnsFailed() const { return apnsFailed_; }
    [[nodiscard]] int waitingCount() const { return int(waiting_.size()); }
    [[nodiscard]] const std::shared_ptr<MethodChannel> &channel() const { return channel_; }

private:
    void answerWaiting();

    std::optional<QString> apnsToken_;
    bool apnsFailed_ = false;
    QList<MethodReply> waiting_;
    std::shared_ptr<MethodChannel> channel_;
    std::unique_ptr<PushRegistrar> registrar_;
};

} // namespace ostrelin::runner
