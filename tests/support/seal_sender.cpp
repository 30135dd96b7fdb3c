#include "seal_sender.h"

#include "common/json.h"
#include "shield/seal.h"

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/rand.h>

#include <memory>
#include <stdexcept>

namespace ostrelin::testing {

namespace {

const auto *u8(const QByteArray &b)
{
    return reinterpret_cast<const unsigned char *>(b.constData());
}

void check(bool ok, const char *what)
{
    if (!ok)
        throw std::runtime_error(std::string("sealing failed at ") + what);
}

QByteArray randomBytes(int n)
{
    QByteArray out(n, Qt::Uninitialized);
    check(RAND_bytes(reinterpret_cast<unsigned char *>(out.data()), n) == 1, "random");
    return out;
}

} // namespace

QByteArray b64urlEncode(const QByteArray &bytes, bool padded)
{
    return bytes.toBase64(
        QByteArray::Base64UrlEncoding | (padded ? QByteArray::KeepTrailingEquals : QByteArray::OmitTrailingEquals));
}

namespace {

QByteArray sealWithSecret(const QByteArray &epk, const QByteArray &devicePublicKey, const unsigned char *shared,
    size_t sharedLength, const QByteArray &nonce, const QByteArray &plaintext, bool padded)
{
    const QByteArray salt = epk + devicePublicKey;
    unsigned char key[32];
    std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> kdf(
        EVP_PKEY_CTX_new_id(EVP_PKEY_HKDF, nullptr), EVP_PKEY_CTX_free);
    size_t keyLength = sizeof key;
    check(kdf && EVP_PKEY_derive_init(kdf.get()) == 1 && EVP_PKEY_CTX_set_hkdf_md(kdf.get(), EVP_sha256()) == 1
            && EVP_PKEY_CTX_set1_hkdf_salt(kdf.get(), u8(salt), int(salt.size())) == 1
            && EVP_PKEY_CTX_set1_hkdf_key(kdf.get(), shared, int(sharedLength)) == 1
            && EVP_PKEY_CTX_add1_hkdf_info(
                   kdf.get(), reinterpret_cast<const unsigned char *>(envelopeLabel.data()), int(envelopeLabel.size()))
                == 1
            && EVP_PKEY_derive(kdf.get(), key, &keyLength) == 1,
        "derivation");

    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    QByteArray body(plaintext.size() + 16, Qt::Uninitialized);
    int len = 0;
    check(ctx && EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1
            && EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, int(nonce.size()), nullptr) == 1
            && EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, key, u8(nonce)) == 1
            && EVP_EncryptUpdate(ctx.get(), nullptr, &len,
                   reinterpret_cast<const unsigned char *>(envelopeLabel.data()), int(envelopeLabel.size()))
                == 1
            && EVP_EncryptUpdate(ctx.get(), reinterpret_cast<unsigned char *>(body.data()), &len, u8(plaintext),
                   int(plaintext.size()))
                == 1
            && EVP_EncryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char *>(body.data()) + len, &len) == 1
            && EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, 16, body.data() + plaintext.size()) == 1,
        "encryption");

    json::bj::object envelope;
    envelope["v"] = 1;
    envelope["epk"] = json::toJson(QString::fromLatin1(b64urlEncode(epk, padded)));
    envelope["n"] = json::toJson(QString::fromLatin1(b64urlEncode(nonce, padded)));
    envelope["c"] = json::toJson(QString::fromLatin1(b64urlEncode(body, padded)));
    return json::serialize(envelope);
}

} // namespace

QByteArray sealTo(const QByteArray &devicePublicKey, const QByteArray &plaintext, const SealChoices &choices)
{
    const QByteArray ephSeed = choices.ephemeralSeed.isEmpty() ? randomBytes(32) : choices.ephemeralSeed;
    const QByteArray nonce = choices.nonce.isEmpty() ? randomBytes(12) : choices.nonce;
    const QByteArray epk = deviceKeyFromSeed(ephSeed).publicKey();

    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> priv(
        EVP_PKEY_new_raw_private_key(EVP_PKEY_X25519, nullptr, u8(ephSeed), 32), EVP_PKEY_free);
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> peer(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_X25519, nullptr, u8(devicePublicKey), size_t(devicePublicKey.size())),
        EVP_PKEY_free);
    check(priv && peer, "keys");
    std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> agree(
        EVP_PKEY_CTX_new(priv.get(), nullptr), EVP_PKEY_CTX_free);
    unsigned char shared[32];
    size_t sharedLength = sizeof shared;
    check(agree && EVP_PKEY_derive_init(agree.get()) == 1 && EVP_PKEY_derive_set_peer(agree.get(), peer.get()) == 1
            && EVP_PKEY_derive(agree.get(), shared, &sharedLength) == 1,
        "agreement");
    return sealWithSecret(epk, devicePublicKey, shared, sharedLength, nonce, plaintext, choices.padded);
}

QByteArray forgeWithZeroSecret(const QByteArray &devicePublicKey, const QByteArray &epk, const QByteArray &plaintext)
{
    const unsigned char zeros[32] = {};
    return sealWithSecret(epk, devicePublicKey, zeros, sizeof zeros, randomBytes(12), plaintext, false);
}

} // namespace ostrelin::testing
