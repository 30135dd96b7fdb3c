#pragma once

#include "platform/errors.h"

#include <QByteArray>
#include <QString>

#include <memory>
#include <string_view>

namespace ostrelin {

/// Names the push protocol and its version; the HKDF info and the AES-GCM additional data of every
/// sealed envelope. Shields and Skerra seal with the same bytes.
inline constexpr std::string_view envelopeLabel = "quellmarch-push-v1";
static_assert(envelopeLabel.size() == 18);

/// An envelope that does not verify under the key it was opened with: a wrong pairing key,
/// altered data, a wrong nonce or a degenerate sender key.
class AuthenticationError : public Error
{
public:
    using Error::Error;
};

/// The X25519 key pair of one pairing. Copies share one prepared private key.
class DeviceKey
{
public:
    /// The 32-byte private key seed, as stored.
    [[nodiscard]] QByteArray seed() const;
    /// The 32-byte public key, as sent to the shield at pairing.
    [[nodiscard]] QByteArray publicKey() const;

    struct Data;
    explicit DeviceKey(std::shared_ptr<const Data> data);
    [[nodiscard]] const Data &data() const { return *m_data; }

    friend bool operator==(const DeviceKey &a, const DeviceKey &b) { return a.publicKey() == b.publicKey(); }

private:
    std::shared_ptr<const Data> m_data;
};

/// A fresh key pair from the system's secure random source.
[[nodiscard]] DeviceKey newDeviceKey();
/// The key pair whose private key is `seed` (32 bytes; FormatError otherwise); the public key is recomputed.
[[nodiscard]] DeviceKey deviceKeyFromSeed(QByteArrayView seed);

/// Opens a sealed envelope and returns its UTF-8 plaintext. FormatError for text that is not an envelope
/// ("not an Quellmarch envelope" when `v` is not the number 1, "ciphertext too short" when `c` is under
/// 16 bytes); AuthenticationError when it does not verify under `key` (so the next pairing's key can be
/// tried). CPU work only, so it is synchronous; it runs on the interface thread, which owns the prepared
/// OpenSSL state it reuses.
[[nodiscard]] QString openSealed(const DeviceKey &key, QByteArrayView text);

/// Decodes URL-safe Base64, with or without its padding; FormatError on anything else.
[[nodiscard]] QByteArray b64url(QByteArrayView text);

} // namespace ostrelin
