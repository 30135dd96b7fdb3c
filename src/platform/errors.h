#pragma once

#include <QString>

#include <stdexcept>
#include <string>

namespace ostrelin {

/// Base of every error the program raises itself; `what()` is for the developer log.
class Error : public std::runtime_error
{
public:
    explicit Error(const QString &text)
        : std::runtime_error(text.toStdString())
    { }
    [[nodiscard]] QString text() const { return QString::fromStdString(what()); }
};

/// A failed HTTP call; `message` is the text the user sees.
class ApiException : public Error
{
public:
    ApiException(int status, const QString &message)
        : Error(QStringLiteral("HTTP %1: %2").arg(status).arg(message))
        , status(status)
        , message(message)
    { }
    int status;
    QString message;
};

/// A request that would have sent an access key to an address without TLS; nothing was sent.
/// It has no HTTP status (0); `message` tells the user what to do.
class InsecureAddressError : public ApiException
{
public:
    explicit InsecureAddressError(const QString &url)
        : ApiException(0,
            QStringLiteral("Cette adresse n’est pas en HTTPS\u00A0: la clé d’accès ne lui est pas envoyée. "
                           "Jumelez à nouveau depuis son adresse https://…"))
        , url(url)
    { }
    QString url;
};

/// A time limit ran out (the response did not begin, a stream went silent, a store job hung).
class TimeoutError : public Error
{
public:
    using Error::Error;
};

/// The connection failed or was refused, or the client was closed under a running request.
class NetworkError : public Error
{
public:
    using Error::Error;
};

/// Input from outside did not have the expected form (bad JSON, wrong kind, bad encoding, overlong line).
class FormatError : public Error
{
public:
    explicit FormatError(const QString &message)
        : Error(message)
        , message(message)
    { }
    QString message;
};

/// The operation was cancelled by its owner; nothing is to be shown for it.
class CancelledError : public Error
{
public:
    CancelledError()
        : Error(QStringLiteral("cancelled"))
    { }
};

/// The secure store refused or failed a job (locked, access denied, no secret service).
class StorageError : public Error
{
public:
    /// What the user can do about it differs by reason.
    enum class Reason {
        /// Anything else the keyring reported.
        Failed,
        /// The keyring is locked and was not unlocked (its prompt was dismissed or not answered).
        Locked,
        /// The user refused this program access.
        Denied,
        /// No secret service answers on this session.
        Unavailable,
    };

    explicit StorageError(const QString &text, Reason reason = Reason::Failed)
        : Error(text)
        , reason(reason)
    { }
    Reason reason;
};

} // namespace ostrelin
