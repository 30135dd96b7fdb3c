#include "app_delegate.h"

#include <QPointer>

namespace ostrelin::runner {

void UnavailablePushRegistrar::registerForRemoteNotifications(std::function<void(const QByteArray &)>,
                                                              std::function<void(const QString &)> failed)
{
    failed(QStringLiteral("no remote-notification service on this platform"));
}

AppDelegate::AppDelegate(std::unique_ptr<PushRegistrar> registrar, QObject *parent)
    : QObject(parent)
    , registrar_(std::move(registrar))
{
}

void AppDelegate::applicationDidFinishLaunching()
{
    QPointer<AppDelegate> self(this);
    registrar_->registerForRemoteNotifications(
        [self](const QByteArray &token) {
            if (self)
                self->didRegisterForRemoteNotifications(token);
        },
        [self](const QString &error) {
            if (self)
                self->didFailToRegisterForRemoteNotifications(error);
        });
}

QString AppDelegate::hexToken(const QByteArray &deviceToken)
{
    return QString::fromLatin1(deviceToken.toHex());
}

void AppDelegate::didRegisterForRemoteNotifications(const QByteArray &deviceToken)
{
    apnsToken_ = hexToken(deviceToken);
    answerWaiting();
}

void AppDelegate::didFailToRegisterForRemoteNotifications(const QString &)
{
    apnsFailed_ = true;
    answerWaiting();
}

void AppDelegate::answerWaiting()
{
    const QList<MethodReply> pending = std::exchange(waiting_, {});
    for (const MethodReply &reply : pending)
        reply.success(apnsToken_);
}

void AppDelegate::didReceiveRemoteNotification(const QVariantMap &userInfo)
{
    const QVariant e = userInfo.value(QStringLiteral("e"));
    if (!channel_ || e.typeId() != QMetaType::QString)
        return;
    // The answer is the application's business; nothing here waits for it.
    [](std::shared_ptr<MethodChannel> channel, QString sealed) -> QCoro::Task<void> {
        try {
            co_await channel->invoke(MethodChannel::Side::Host, QStringLiteral("message"), sealed);
        } catch (const std::exception &) {
        }
    }(channel_, e.toString());
}

void AppDelegate::attachChannel()
{
    channel_ = MethodChannel::get(ChannelName);
    QPointer<AppDelegate> self(this);
    channel_->setHandler(MethodChannel::Side::Host,
                         [self](const QString &method, const std::optional<QString> &, MethodReply reply) {
                             if (!self || method != QLatin1String("token")) {
                                 reply.notImplemented();
                                 return;
                             }
                             if (self->apnsToken_) {
                                 reply.success(self->apnsToken_);
                             } else if (!self->apnsFailed_) {
                                 self->waiting_.append(reply); // registration still running
                             } else {
                                 reply.success(std::nullopt);
                             }
                         });
}

} // namespace ostrelin::runner
