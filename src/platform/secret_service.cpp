#include "platform/secret_service.h"

#include "platform/deadline.h"
#include "platform/errors.h"
#include "platform/serial_queue.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QLibrary>

#include <memory>

namespace ostrelin::secretservice {

namespace {

const QString ServiceName = QStringLiteral("org.freedesktop.secrets");
const QString ServicePath = QStringLiteral("/org/freedesktop/secrets");
const QString ServiceInterface = QStringLiteral("org.freedesktop.Secret.Service");
const QString CollectionInterface = QStringLiteral("org.freedesktop.Secret.Collection");
const QString PromptInterface = QStringLiteral("org.freedesktop.Secret.Prompt");
const QString NoPrompt = QStringLiteral("/");

QString seconds(Duration d)
{
    return QString::number(double(d.count()) / 1000.0);
}

QDBusMessage method(const QString &path, const QString &interface, const QString &name)
{
    return QDBusMessage::createMethodCall(ServiceName, path, interface, name);
}

// One call with its answer awaited on the scheduler, not for D-Bus's own 25 s. An awaiter rather
// than a coroutine: GCC 12 breaks a QDBusMessage handed back through a coroutine's result.
class Call
{
public:
    Call(const QDBusMessage &message, Duration deadline)
        : m_member(message.member())
        , m_deadline(deadline)
        // The awaiting coroutine resumes from inside the watcher's signal and may drop the awaiter
        // there: the watcher goes from the event loop, once its signal has returned.
        , m_watcher(new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(message)),
              [](QDBusPendingCallWatcher *watcher) { watcher->deleteLater(); })
        , m_wait(deadline, [watcher = m_watcher](EventOrDeadline::Settle settle) {
            if (watcher->isFinished()) {
                settle();
                return;
            }
            QObject::connect(watcher.get(), &QDBusPendingCallWatcher::finished, watcher.get(), [settle] { settle(); });
        })
    { }
    Call(Call &&) noexcept = default;
    Call(const Call &) = delete;

    bool await_ready() const noexcept { return false; }
    bool await_suspend(std::coroutine_handle<> handle) { return m_wait.await_suspend(handle); }
    QDBusMessage await_resume()
    {
        if (m_wait.await_resume())
            throw TimeoutError(
                QStringLiteral("the secret service did not answer %1 within %2 s").arg(m_member, seconds(m_deadline)));
        return m_watcher->reply();
    }

private:
    QString m_member;
    Duration m_deadline;
    std::shared_ptr<QDBusPendingCallWatcher> m_watcher;
    EventOrDeadline m_wait;
};

bool isError(const QDBusMessage &reply)
{
    return reply.type() != QDBusMessage::ReplyMessage;
}

QString pathArgument(const QDBusMessage &reply, int index)
{
    const QList<QVariant> args = reply.arguments();
    return index < args.size() ? args[index].value<QDBusObjectPath>().path() : QString();
}

SerialQueue &preparing()
{
    static SerialQueue queue;
    return queue;
}

QCoro::Task<void> answerPrompt(QString prompt, Duration callDeadline, Duration promptDeadline)
{
    // The coroutine resumes from inside the watcher's slot: the watcher goes from the event loop,
    // and its subscription with it.
    const std::shared_ptr<detail::PromptWatcher> watcher(
        new detail::PromptWatcher, [](detail::PromptWatcher *w) { w->deleteLater(); });
    QDBusConnection bus = QDBusConnection::sessionBus();
    // Listening starts before the prompt shows, so that a quick answer is not missed.
    bus.connect(ServiceName, prompt, PromptInterface, QStringLiteral("Completed"), watcher.get(),
        SLOT(complete(bool, QDBusVariant)));
    QDBusMessage showPrompt = method(prompt, PromptInterface, QStringLiteral("Prompt"));
    showPrompt << QString();
    const QDBusMessage shown = co_await Call(showPrompt, callDeadline);
    if (isError(shown))
        throw StorageError(QStringLiteral("the keyring is locked and its unlock prompt could not be shown (%1)")
                               .arg(shown.errorMessage()),
            StorageError::Reason::Locked);
    // The wait is made before it is awaited: GCC 12 destroys a capturing lambda written inside a
    // co_await expression twice, which would drop the watcher's reference while the prompt is up.
    EventOrDeadline answered(promptDeadline, [watcher](EventOrDeadline::Settle settle) {
        if (watcher->completed)
            settle();
        else
            watcher->onCompleted = std::move(settle);
    });
    const bool timedOut = co_await std::move(answered);
    if (timedOut) {
        // Nobody is answering: take the prompt down rather than leave it waiting on the desktop.
        bus.asyncCall(method(prompt, PromptInterface, QStringLiteral("Dismiss")));
        throw StorageError(QStringLiteral("the keyring stayed locked: its unlock prompt got no answer within %1 s")
                               .arg(seconds(promptDeadline)),
            StorageError::Reason::Locked);
    }
    if (watcher->dismissed)
        throw StorageError(
            QStringLiteral("the keyring stayed locked: its unlock prompt was dismissed"), StorageError::Reason::Locked);
}

} // namespace

void detail::PromptWatcher::complete(bool wasDismissed, const QDBusVariant &)
{
    if (completed)
        return;
    completed = true;
    dismissed = wasDismissed;
    if (auto done = std::exchange(onCompleted, {}))
        done();
}

QCoro::Task<Readiness> prepare(Duration callDeadline, Duration promptDeadline)
{
    const auto turn = co_await preparing().next();
    // A service that does not know these calls (or is not there) is left to the job to report.
    // GCC 12 cannot keep a QStringLiteral inside a co_await expression: the calls are built first.
    QDBusMessage readAlias = method(ServicePath, ServiceInterface, QStringLiteral("ReadAlias"));
    readAlias << QStringLiteral("default");
    const QDBusMessage alias = co_await Call(readAlias, callDeadline);
    if (isError(alias))
        co_return Readiness::Unknown;
    const QString collection = pathArgument(alias, 0);
    if (collection.isEmpty() || collection == NoPrompt)
        co_return Readiness::Creating;

    QDBusMessage getLocked
        = method(collection, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    getLocked << CollectionInterface << QStringLiteral("Locked");
    const QDBusMessage locked = co_await Call(getLocked, callDeadline);
    if (isError(locked) || locked.arguments().isEmpty())
        co_return Readiness::Unknown;
    if (!locked.arguments().first().value<QDBusVariant>().variant().toBool())
        co_return Readiness::Ready;

    QDBusMessage unlockCall = method(ServicePath, ServiceInterface, QStringLiteral("Unlock"));
    unlockCall << QVariant::fromValue(QList<QDBusObjectPath> { QDBusObjectPath(collection) });
    const QDBusMessage unlock = co_await Call(unlockCall, callDeadline);
    if (isError(unlock))
        throw StorageError(
            QStringLiteral("the keyring is locked and refused to unlock (%1)").arg(unlock.errorMessage()),
            StorageError::Reason::Locked);
    const QString prompt = pathArgument(unlock, 1);
    if (!prompt.isEmpty() && prompt != NoPrompt)
        co_await answerPrompt(prompt, callDeadline, promptDeadline);
    co_return Readiness::Ready;
}

void reconnect()
{
    // QtKeychain loads libsecret by name at run time; loading it again here reaches the same library
    // and so the same shared connection.
    static QLibrary library(QStringLiteral("secret-1"), 0);
    using Disconnect = void (*)();
    static const auto disconnect = reinterpret_cast<Disconnect>(library.resolve("secret_service_disconnect"));
    if (disconnect)
        disconnect();
}

} // namespace ostrelin::secretservice
