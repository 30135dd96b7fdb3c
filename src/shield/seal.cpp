#include "shield/seal.h"

#include "common/json.h"
#include "platform/line_reader.h"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/rand.h>

#include <array>

namespace ostrelin {

namespace {

constexpr int keyBytes = 32;
constexpr int nonceBytes = 12;
constexpr int tagBytes = 16;

struct PkeyFree
{
    void operator()(EVP_PKEY *p) const { EVP_PKEY_free(p); }
};
struct PkeyCtxFree
{
    void operator()(EVP_PKEY_CTX *p) const { EVP_PKEY_CTX_free(p); }
};
struct CipherCtxFree
{
    void operator()(EVP_CIPHER_CTX *p) const { EVP_CIPHER_CTX_free(p); }
};
struct KdfCtxFree
{
    void operator()(EVP_KDF_CTX *p) const { EVP_KDF_CTX_free(p); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;

const auto *bytes(QByteArrayView v)
{
    return reinterpret_cast<const unsigned char *>(v.data());
}

// Fetched once: looking algorithms up in the provider tables costs more than the work itself.
EVP_CIPHER *aesGcm()
{
    static EVP_CIPHER *cipher = EVP_CIPHER_fetch(nullptr, "AES-256-GCM", nullptr);
    return cipher;
}

// One HKDF context with its digest chosen once; each derivation replaces the key, salt and info.
EVP_KDF_CTX *hkdfSha256()
{
    static const std::unique_ptr<EVP_KDF_CTX, KdfCtxFree> ctx = [] {
        EVP_KDF *kdf = EVP_KDF_fetch(nullptr, "HKDF", nullptr);
        std::unique_ptr<EVP_KDF_CTX, KdfCtxFree> made(kdf ? EVP_KDF_CTX_new(kdf) : nullptr);
        EVP_KDF_free(kdf);
        char digest[] = "SHA256";
        const OSSL_PARAM params[] = {
            OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0),
            OSSL_PARAM_construct_end(),
        };
        if (made && EVP_KDF_CTX_set_params(made.get(), params) != 1)
            made.reset();
        return made;
    }();
    return ctx.get();
}

std::array<unsigned char, keyBytes> deriveKey(const unsigned char *shared, QByteArrayView salt)
{
    std::array<unsigned char, keyBytes> out {};
    OSSL_PARAM params[] = {
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, const_cast<unsigned char *>(shared), keyBytes),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT, const_cast<char *>(salt.data()), size_t(salt.size())),
        OSSL_PARAM_construct_octet_string(
            OSSL_KDF_PARAM_INFO, const_cast<char *>(envelopeLabel.data()), envelopeLabel.size()),
        OSSL_PARAM_construct_end(),
    };
    EVP_KDF_CTX *ctx = hkdfSha256();
    if (!ctx || EVP_KDF_derive(ctx, out.data(), out.size(), params) != 1)
        throw Error(QStringLiteral("key derivation failed"));
    return out;
}

QByteArray textField(const json::bj::object &o, std::string_view key)
{
    const auto *v = o.if_contains(key);
    if (!v || !v->is_string())
        throw FormatError(QStringLiteral("envelope without a text \"%1\"").arg(json::toQString(key)));
    const auto &s = v->get_string();
    return b64url(QByteArrayView(s.data(), qsizetype(s.size())));
}

bool isVersionOne(const json::bj::value *v)
{
    if (!v)
        return false;
    if (v->is_int64())
        return v->get_int64() == 1;
    if (v->is_uint64())
        return v->get_uint64() == 1;
    if (v->is_double())
        return v->get_double() == 1.0;
    return false;
}

} // namespace

struct DeviceKey::Data
{
    std::array<unsigned char, keyBytes> seed {};
    std::array<unsigned char, keyBytes> pub {};
    Pkey pkey;
    // Prepared once per key: setting up an exchange looks the algorithm up in the provider tables,
    // which costs as much as the agreement itself. The program opens envelopes on one thread only.
    mutable std::unique_ptr<EVP_PKEY_CTX, PkeyCtxFree> exchange;

    Data() = default;
    Data(const Data &) = delete;
    Data &operator=(const Data &) = delete;
    ~Data() { OPENSSL_cleanse(seed.data(), seed.size()); }
};

namespace {

// The sender's key as an X25519 public key, reusing one key object so that no provider lookup
// runs per envelope.
EVP_PKEY *peerKey(const QByteArray &epk)
{
    static const Pkey peer = [] {
        unsigned char basePoint[keyBytes] = { 9 };
        return Pkey(EVP_PKEY_new_raw_public_key(EVP_PKEY_X25519, nullptr, basePoint, keyBytes));
    }();
    if (!peer || EVP_PKEY_set1_encoded_public_key(peer.get(), bytes(epk), size_t(epk.size())) != 1)
        return nullptr;
    return peer.get();
}

void agree(const DeviceKey::Data &own, const QByteArray &epk, std::array<unsigned char, keyBytes> &shared)
{
    if (!own.exchange) {
        own.exchange.reset(EVP_PKEY_CTX_new_from_pkey(nullptr, own.pkey.get(), nullptr));
        if (!own.exchange || EVP_PKEY_derive_init(own.exchange.get()) != 1) {
            own.exchange.reset();
            throw Error(QStringLiteral("could not prepare the X25519 agreement"));
        }
    }
    EVP_PKEY *peer = peerKey(epk);
    size_t sharedLength = shared.size();
    // OpenSSL refuses a low-order sender key (all-zero secret); the explicit check keeps that guarantee
    // independent of the library version.
    static constexpr std::array<unsigned char, keyBytes> zeros {};
    if (!peer || EVP_PKEY_derive_set_peer(own.exchange.get(), peer) != 1
        || EVP_PKEY_derive(own.exchange.get(), shared.data(), &sharedLength) != 1 || sharedLength != keyBytes
        || CRYPTO_memcmp(shared.data(), zeros.data(), keyBytes) == 0) {
        OPENSSL_cleanse(shared.data(), shared.size());
        throw AuthenticationError(QStringLiteral("envelope sender key is not usable"));
    }
}

} // namespace

DeviceKey::DeviceKey(std::shared_ptr<const Data> data)
    : m_data(std::move(data))
{ }

QByteArray DeviceKey::seed() const
{
    return QByteArray(reinterpret_cast<const char *>(m_data->seed.data()), keyBytes);
}

QByteArray DeviceKey::publicKey() const
{
    return QByteArray(reinterpret_cast<const char *>(m_data->pub.data()), keyBytes);
}

DeviceKey deviceKeyFromSeed(QByteArrayView seed)
{
    if (seed.size() != keyBytes)
        throw FormatError(QStringLiteral("a device key seed has 32 bytes, not %1").arg(seed.size()));
    auto data = std::make_shared<DeviceKey::Data>();
    std::copy(seed.begin(), seed.end(), data->seed.begin());
    data->pkey.reset(EVP_PKEY_new_raw_private_key(EVP_PKEY_X25519, nullptr, data->seed.data(), keyBytes));
    size_t publicLength = keyBytes;
    if (!data->pkey || EVP_PKEY_get_raw_public_key(data->pkey.get(), data->pub.data(), &publicLength) != 1
        || publicLength != keyBytes)
        throw Error(QStringLiteral("could not build the X25519 key pair"));
    return DeviceKey(std::move(data));
}

DeviceKey newDeviceKey()
{
    std::array<unsigned char, keyBytes> seed {};
    if (RAND_priv_bytes(seed.data(), keyBytes) != 1)
        throw Error(QStringLiteral("the secure random source failed"));
    auto key = deviceKeyFromSeed(QByteArrayView(seed.data(), keyBytes));
    OPENSSL_cleanse(seed.data(), seed.size());
    return key;
}

QByteArray b64url(QByteArrayView text)
{
    // Padding is optional on the wire, so restore it before the strict decoder runs.
    QByteArray padded = text.toByteArray();
    if (!padded.contains('=')) {
        if (padded.size() % 4 == 1)
            throw FormatError(QStringLiteral("invalid Base64url text"));
        padded.append(QByteArray((4 - padded.size() % 4) % 4, '='));
    }
    auto decoded = QByteArray::fromBase64Encoding(
        padded, QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        throw FormatError(QStringLiteral("invalid Base64url text"));
    return std::move(decoded.decoded);
}

QString openSealed(const DeviceKey &key, QByteArrayView text)
{
    const auto parsed = json::parse(text);
    if (!parsed)
        throw FormatError(QStringLiteral("envelope is not JSON"));
    const auto *envelope = parsed->if_object();
    if (!envelope)
        throw FormatError(QStringLiteral("envelope is not a JSON object"));
    if (!isVersionOne(envelope->if_contains("v")))
        throw FormatError(QStringLiteral("not an Quellmarch envelope"));

    const QByteArray epk = textField(*envelope, "epk");
    const QByteArray nonce = textField(*envelope, "n");
    const QByteArray sealed = textField(*envelope, "c");
    if (sealed.size() < tagBytes)
        throw FormatError(QStringLiteral("ciphertext too short"));
    if (epk.size() != keyBytes)
        throw AuthenticationError(QStringLiteral("envelope sender key has %1 bytes").arg(epk.size()));
    if (nonce.size() != nonceBytes)
        throw AuthenticationError(QStringLiteral("envelope nonce has %1 bytes").arg(nonce.size()));

    const DeviceKey::Data &own = key.data();
    std::array<unsigned char, keyBytes> shared {};
    agree(own, epk, shared);
    std::array<unsigned char, 2 * keyBytes> salt {};
    std::copy(epk.begin(), epk.end(), salt.begin());
    std::copy(own.pub.begin(), own.pub.end(), salt.begin() + keyBytes);
    auto aesKey = deriveKey(shared.data(), QByteArrayView(salt.data(), qsizetype(salt.size())));
    OPENSSL_cleanse(shared.data(), shared.size());

    const int cipherLength = int(sealed.size()) - tagBytes;
    QByteArray plain(cipherLength, Qt::Uninitialized);
    static const std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree> ctx(EVP_CIPHER_CTX_new());
    int written = 0;
    int finalWritten = 0;
    const auto *aad = reinterpret_cast<const unsigned char *>(envelopeLabel.data());
    const bool ok = ctx && EVP_DecryptInit_ex2(ctx.get(), aesGcm(), aesKey.data(), bytes(nonce), nullptr) == 1
        && EVP_DecryptUpdate(ctx.get(), nullptr, &written, aad, int(envelopeLabel.size())) == 1
        && EVP_DecryptUpdate(
               ctx.get(), reinterpret_cast<unsigned char *>(plain.data()), &written, bytes(sealed), cipherLength)
            == 1
        && EVP_CIPHER_CTX_ctrl(
               ctx.get(), EVP_CTRL_GCM_SET_TAG, tagBytes, const_cast<char *>(sealed.constData() + cipherLength))
            == 1
        && EVP_DecryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char *>(plain.data()) + written, &finalWritten)
            == 1;
    OPENSSL_cleanse(aesKey.data(), aesKey.size());
    if (!ok)
        throw AuthenticationError(QStringLiteral("envelope does not verify"));
    if (!isValidUtf8(plain))
        throw FormatError(QStringLiteral("envelope plaintext is not UTF-8"));
    return QString::fromUtf8(plain);
}

} // namespace ostrelin
