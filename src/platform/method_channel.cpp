#include "method_channel.h"

#include <QCoreApplication>
#include <QHash>

#include <coroutine>
#include <variant>

namespace ostrelin {

namespace detail {

struct PendingCall
{
    struct NotImplemented
    {
    };
    struct Failed
    {
        QString code;
        QString message;
    };
    std::variant<std::monostate, std::optional<QString>, NotImplemented, Failed> answer;
    std::coroutine_handle<> waiter;

    void settle(decltype(answer) value)
    {
        if (answer.index() != 0)
            return;
        answer = std::move(value);
        if (auto h = std::exchange(waiter, {})) {
            // Resume from the event loop, never from inside the answering side's code.
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [h] { h.resume(); }, Qt::QueuedConnection);
        }
    }
};

/// Owned by the copies of MethodReply: when the last one goes, an unanswered call is not implemented.
struct ReplyGuard
{
    explicit ReplyGuard(std::shared_ptr<PendingCall> c)
        : call(std::move(c))
    { }
    ReplyGuard(const ReplyGuard &) = delete;
    ReplyGuard &operator=(const ReplyGuard &) = delete;
    ~ReplyGuard() { call->settle(PendingCall::NotImplemented {}); }

    const std::shared_ptr<PendingCall> call;
};

} // namespace detail

namespace {
QHash<QString, std::weak_ptr<MethodChannel>> &registry()
{
    static QHash<QString, std::weak_ptr<MethodChannel>> channels;
    return channels;
}

// Keeps the channels alive for the process once created.
QList<std::shared_ptr<MethodChannel>> &owned()
{
    static QList<std::shared_ptr<MethodChannel>> list;
    return list;
}

// Constructed, never brace-initialised in co_await (see SleepAwaiter).
struct AnswerAwaiter
{
    explicit AnswerAwaiter(std::shared_ptr<detail::PendingCall> c)
        : call(std::move(c))
    { }
    AnswerAwaiter(AnswerAwaiter &&) noexcept = default;
    std::shared_ptr<detail::PendingCall> call;
    bool await_ready() const noexcept { return call->answer.index() != 0; }
    void await_suspend(std::coroutine_handle<> h) { call->waiter = h; }
    void await_resume() const noexcept { }
};
} // namespace

MethodReply::MethodReply(std::shared_ptr<detail::ReplyGuard> guard)
    : m_guard(std::move(guard))
{ }

void MethodReply::success(std::optional<QString> value) const
{
    if (m_guard)
        m_guard->call->settle(std::move(value));
}

void MethodReply::notImplemented() const
{
    if (m_guard)
        m_guard->call->settle(detail::PendingCall::NotImplemented {});
}

void MethodReply::error(const QString &code, const QString &message) const
{
    if (m_guard)
        m_guard->call->settle(detail::PendingCall::Failed { code, message });
}

std::shared_ptr<MethodChannel> MethodChannel::get(const QString &name)
{
    if (auto existing = find(name))
        return existing;
    auto channel = std::make_shared<MethodChannel>(name);
    registry().insert(name, channel);
    owned().append(channel);
    return channel;
}

std::shared_ptr<MethodChannel> MethodChannel::find(const QString &name)
{
    return registry().value(name).lock();
}

MethodChannel::MethodChannel(QString name)
    : m_name(std::move(name))
{ }

void MethodChannel::setHandler(Side side, MethodHandler handler)
{
    m_handlers->bySide[static_cast<int>(side)] = std::move(handler);
}

QCoro::Task<std::optional<QString>> MethodChannel::invoke(Side from, QString method, std::optional<QString> argument)
{
    auto call = std::make_shared<detail::PendingCall>();
    const int target = from == Side::Host ? static_cast<int>(Side::App) : static_cast<int>(Side::Host);
    // The only reference to the reply travels with the queued delivery: when the handler keeps
    // no copy without answering, or there is no handler, the call is answered "not implemented".
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [handlers = std::weak_ptr<Handlers>(m_handlers), target, method, argument,
            reply = MethodReply(std::make_shared<detail::ReplyGuard>(call))]() mutable {
            const MethodReply delivered = std::exchange(reply, MethodReply(nullptr));
            const auto live = handlers.lock();
            if (!live || !live->bySide[target])
                return;
            // Copied, so a handler that replaces itself while running stays alive.
            const MethodHandler handler = live->bySide[target];
            try {
                handler(method, argument, delivered);
            } catch (const std::exception &e) {
                delivered.error(QStringLiteral("handler-failed"), QString::fromUtf8(e.what()));
            } catch (...) {
                delivered.error(QStringLiteral("handler-failed"), QStringLiteral("unknown error"));
            }
        },
        Qt::QueuedConnection);
    co_await AnswerAwaiter(call);
    if (auto *value = std::get_if<std::optional<QString>>(&call->answer))
        co_return *value;
    if (auto *failed = std::get_if<detail::PendingCall::Failed>(&call->answer))
        throw MethodCallError(failed->code, failed->message);
    throw MethodNotImplemented(method);
}

} // namespace ostrelin
