#pragma once

#include "common/json.h"
#include "link/pairings.h"
#include "platform/http_client.h"
#include "shield/pairing.h"
#include "shield/shield.h"

#include <QCoroTask>
#include <QString>

#include <exception>
#include <functional>

namespace ostrelin {

/// What pairing this computer with a shield or a Skerra account starts from.
struct EnrolRequest
{
    /// The checked pairing code.
    pairing::PairPayload payload;
    /// The name of this computer that the server shows.
    QString name;
    /// The push token to tell the new pairing; "" when there is none.
    QString pushToken;
};

/// How a pairing ended.
struct Enrolment
{
    enum class Outcome {
        /// Accepted by the server and stored.
        Paired,
        /// The server refused the code; `refusal` says why.
        Refused,
        /// The server could not be reached, or its answer made no sense.
        Unreachable,
        /// Accepted by the server, but the store could not keep it and the pairing was given up.
        GivenUp,
    };
    Outcome outcome = Outcome::Unreachable;
    /// The stored pairing (Paired), or the one given up (GivenUp).
    Shield pairing;
    /// The server's own text for a refusal, already plain.
    QString refusal;
    /// GivenUp: whether the server was told to forget the new key.
    bool revoked = false;
};

/// Asked when the store failed to keep a pairing that the server accepted: true to try again, false
/// to give up. Whoever can no longer ask the user answers false.
using RetryStore = std::function<QCoro::Task<bool>(const Shield &pairing, std::exception_ptr failure)>;

/// Pairs this computer: a new device key, the pairing call on a client from `pairings.clients()`,
/// the record checked (see enrolledRecord), stored through `pairings`, and the push token remembered.
/// Once the server has accepted, the pairing is kept in memory while the store fails: `retry`
/// decides whether to store it again; on giving up, what the attempts wrote is discarded and the new
/// key is revoked on the server (DELETE /api/me), so that no key stays valid for a pairing this
/// computer does not have. Never fails: every failure is an outcome, and logged. `pairings` outlives
/// the call.
[[nodiscard]] QCoro::Task<Enrolment> enrol(Pairings &pairings, EnrolRequest request, RetryStore retry);

/// The stored record built from a pairing code and the server's answer; FormatError for an answer
/// without `device.id` or `key`, or with a key that holds a line break.
[[nodiscard]] Shield enrolledRecord(const pairing::PairPayload &payload, const json::bj::object &answer);

/// Tells the pairing's server that this computer leaves (DELETE /api/me), on a client of its own
/// from `clients` that is closed at the end; raises the call's error.
[[nodiscard]] QCoro::Task<void> leave(HttpClientFactory clients, Shield pairing);

} // namespace ostrelin
