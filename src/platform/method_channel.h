#pragma once

#include "platform/errors.h"

#include <QCoroTask>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace ostrelin {

/// The other end has no handler for the method, or no handler at all.
class MethodNotImplemented : public Error
{
public:
    explicit MethodNotImplemented(const QString &method)
        : Error(QStringLiteral("method not implemented: ") + method)
    { }
};

/// The other end answered the call with an error.
class MethodCallError : public Error
{
public:
    MethodCallError(const QString &code, const QString &message)
        : Error(code + QStringLiteral(": ") + message)
        , code(code)
    { }
    QString code;
};

namespace detail {
struct ReplyGuard;
}

/// The answer to one call; the first answer counts, later ones are ignored.
/// Dropping every copy without answering answers "not implemented". Copies may be kept and
/// answered on a later turn of the event loop.
class MethodReply
{
public:
    explicit MethodReply(std::shared_ptr<detail::ReplyGuard> guard);
    void success(std::optional<QString> value = std::nullopt) const;
    void notImplemented() const;
    void error(const QString &code, const QString &message) const;

private:
    std::shared_ptr<detail::ReplyGuard> m_guard;
};

using MethodHandler
    = std::function<void(const QString &method, const std::optional<QString> &argument, MethodReply reply)>;

/// A named channel between the executable (Host) and the application library (App).
/// Calls are delivered on a later turn of the event loop and carry copied text values.
class MethodChannel
{
public:
    enum class Side { Host, App };

    /// The channel called `name`, created on first use; both sides reach the same one.
    static std::shared_ptr<MethodChannel> get(const QString &name);
    /// The channel called `name` if some side has created it, otherwise none.
    static std::shared_ptr<MethodChannel> find(const QString &name);

    explicit MethodChannel(QString name);
    [[nodiscard]] const QString &name() const { return m_name; }

    /// Installs the handler that answers calls coming to `side` from the other side.
    void setHandler(Side side, MethodHandler handler);
    /// Calls `method` on the other side's handler, on a later turn of the event loop; the answer's
    /// value, or none. Throws MethodNotImplemented (no handler, reply dropped unanswered, channel
    /// gone) or MethodCallError (an error answer, or the handler threw).
    [[nodiscard]] QCoro::Task<std::optional<QString>> invoke(
        Side from, QString method, std::optional<QString> argument = std::nullopt);

private:
    struct Handlers
    {
        MethodHandler bySide[2];
    };

    QString m_name;
    // Shared with queued deliveries, which find no handler once the channel is gone.
    std::shared_ptr<Handlers> m_handlers = std::make_shared<Handlers>();
};

} // namespace ostrelin
