#include "link/enrol.h"

#include "cloud/cloud_api.h"
#include "platform/dev_log.h"
#include "platform/errors.h"
#include "shield/api.h"
#include "shield/seal.h"
#include "shield/storage.h"

#include <QPointer>

#include <memory>
#include <optional>

namespace ostrelin {

namespace bj = json::bj;

namespace {

QString text(const bj::object &o, std::string_view key)
{
    const bj::value *v = o.if_contains(key);
    return v && v->is_string() ? json::toQString(v->get_string()) : QString();
}

const bj::object *object(const bj::object &o, std::string_view key)
{
    const bj::value *v = o.if_contains(key);
    return v ? v->if_object() : nullptr;
}

/// Revokes the new key on the server and discards what was written; true when the server was told.
QCoro::Task<bool> giveUp(Pairings &pairings, Shield shield)
{
    // Whatever the failed attempts wrote goes, even if the store answers only later.
    pairings.discard(shield.id);
    try {
        auto leaving = leave(pairings.clients(), shield);
        co_await std::move(leaving);
        co_return true;
    } catch (...) {
        devlog::failure(QStringLiteral("pairing given up, key still valid on ") + shield.url + QStringLiteral(": "),
            std::current_exception());
    }
    co_return false;
}

} // namespace

Shield enrolledRecord(const pairing::PairPayload &payload, const bj::object &answer)
{
    const bj::object *device = object(answer, "device");
    const QString deviceId = device ? text(*device, "id") : QString();
    const QString key = text(answer, "key");
    // An empty id would give every pairing of this address the same record, and an empty key
    // cannot authenticate: both count as missing.
    if (deviceId.isEmpty())
        throw FormatError(QStringLiteral("pairing answer without device.id"));
    if (key.isEmpty())
        throw FormatError(QStringLiteral("pairing answer without key"));
    // The key goes into a header of every later call: a line break would let it add headers of its own.
    if (key.contains(QLatin1Char('\r')) || key.contains(QLatin1Char('\n')) || key.contains(QChar(0)))
        throw FormatError(QStringLiteral("pairing answer with a key that holds a line break"));
    static const bj::object none;
    const bj::object *install = object(answer, "install");
    if (!install)
        install = &none;
    const QString installName = text(*install, "name");
    const QString installId = text(*install, "id");

    Shield s;
    s.url = payload.url;
    s.id = payload.url + QLatin1Char('#') + deviceId;
    s.name = payload.cloud() || installName.isEmpty() ? payload.name : installName;
    s.install_id = installId.isEmpty() ? payload.install : installId;
    s.device_id = deviceId;
    s.key = key;
    s.kind = payload.kind;
    return s;
}

QCoro::Task<void> leave(HttpClientFactory clients, Shield pairing)
{
    // Each client closes when it goes, whatever the call's outcome.
    if (pairing.cloud()) {
        auto api = std::make_shared<CloudApi>(pairing.url, pairing.key, clients);
        const auto answer = co_await api->unpair();
        static_cast<void>(answer);
    } else {
        auto api = std::make_shared<ShieldApi>(pairing.url, pairing.key, clients);
        co_await api->unpair();
    }
}

QCoro::Task<Enrolment> enrol(Pairings &pairings, EnrolRequest request, RetryStore retry)
{
    Enrolment result;
    std::optional<DeviceKey> key;
    try {
        key.emplace(newDeviceKey());
        auto pairing = pairing::pair(pairings.clients(), request.payload, key->publicKey(), request.name,
            pairing::platformName(), request.pushToken);
        const bj::object answer = co_await std::move(pairing);
        result.pairing = enrolledRecord(request.payload, answer);
    } catch (const ApiException &e) {
        devlog::write(QStringLiteral("pairing: ") + QString::fromUtf8(e.what()));
        result.outcome = Enrolment::Outcome::Refused;
        result.refusal = e.message;
        co_return result;
    } catch (const std::exception &e) {
        devlog::write(QStringLiteral("pairing: ") + QString::fromUtf8(e.what()));
        result.outcome = Enrolment::Outcome::Unreachable;
        co_return result;
    }

    // The server now holds a valid key for this computer and the code is spent: the pairing is kept
    // in memory until the store takes it, or the server is told to forget it.
    const Shield shield = result.pairing;
    for (;;) {
        std::exception_ptr storeFailure;
        try {
            auto storing = pairings.add(shield, *key);
            co_await std::move(storing);
        } catch (...) {
            storeFailure = std::current_exception();
            devlog::failure(QStringLiteral("pairing not stored: "), storeFailure);
        }
        if (!storeFailure)
            break;
        bool again = false;
        if (retry) {
            auto asking = retry(shield, storeFailure);
            again = co_await std::move(asking);
        }
        if (!again) {
            auto givingUp = giveUp(pairings, shield);
            result.revoked = co_await std::move(givingUp);
            result.outcome = Enrolment::Outcome::GivenUp;
            co_return result;
        }
    }
    if (!request.pushToken.isEmpty()) {
        // Only remembers which token the server has; without it the token is merely sent again later.
        try {
            co_await SecureKeyValue().write(storage::pushTokenKey(shield.id), request.pushToken);
        } catch (...) {
            devlog::failure(QStringLiteral("pairing: push token not remembered: "), std::current_exception());
        }
    }
    result.outcome = Enrolment::Outcome::Paired;
    co_return result;
}

} // namespace ostrelin
