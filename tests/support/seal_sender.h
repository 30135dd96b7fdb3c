#pragma once

#include <QByteArray>
#include <QString>

namespace ostrelin::testing {

/// What a sender chooses for one envelope; left empty, each part is made fresh at random.
struct SealChoices
{
    QByteArray ephemeralSeed;
    QByteArray nonce;
    /// Keep the Base64url padding ("=") on the three fields.
    bool padded = false;
};

/// Seals `plaintext` to the device public key the way a shield does and returns the envelope text.
[[nodiscard]] QByteArray sealTo(
    const QByteArray &devicePublicKey, const QByteArray &plaintext, const SealChoices &choices = {});

/// An envelope from a sender that claims the ephemeral key `epk` (a low-order point) and seals with the
/// all-zero secret any such key yields: what an attacker who knows no device key can produce.
[[nodiscard]] QByteArray forgeWithZeroSecret(
    const QByteArray &devicePublicKey, const QByteArray &epk, const QByteArray &plaintext);

/// URL-safe Base64, with or without its padding.
[[nodiscard]] QByteArray b64urlEncode(const QByteArray &bytes, bool padded = false);

} // namespace ostrelin::testing
