// How many sealed pushes one core opens per second: every push is tried against each stored
// pairing key in turn, so opening (and failing to open) must stay cheap.
#include "shield/seal.h"

#include <benchmark/benchmark.h>

#include <QByteArray>

#include <openssl/evp.h>

namespace {

using namespace ostrelin;

// A notification sealed by tools/make_seal_fixtures.mjs to the fixture key "a".
const QByteArray seedA = QByteArray::fromBase64("qKurq6urq6urq6urq6urq6urq6urq6urq6urq6urq2s=");
const QByteArray envelope
    = R"({"v":1,"epk":"tCoy4C5VQ39N3jiUYDOpdBTrsgBVTpkzHK_nDzxFjn0=","n":"orzXsxobt8lyzePn","c":"qe5diefpGmWazSQI-lJp0W-f6XIKbftKVl4Jwq1YWJAonq0tWf_DBWwR8q4koEZ6NGE_r4Wg8E0tbt78MMkO4VSxRhI_pwAoMCI5u5_jazi5EeYxxjB-VtUquLbOTH04JxcnvpyUao2hHoGMgLwaxtzz1T5l"})";

void openSealedEnvelope(benchmark::State &state)
{
    const DeviceKey key = deviceKeyFromSeed(seedA);
    for (auto _ : state) {
        auto text = openSealed(key, envelope);
        benchmark::DoNotOptimize(text);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(openSealedEnvelope);

void refuseWithAnotherPairingKey(benchmark::State &state)
{
    const DeviceKey other = newDeviceKey();
    for (auto _ : state) {
        try {
            (void)openSealed(other, envelope);
        } catch (const AuthenticationError &) {
            benchmark::ClobberMemory();
        }
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(refuseWithAnotherPairingKey);

// The floor: one X25519 agreement through OpenSSL, which every opening performs once.
void x25519AgreementAlone(benchmark::State &state)
{
    const DeviceKey own = newDeviceKey();
    const DeviceKey peer = newDeviceKey();
    EVP_PKEY *priv = EVP_PKEY_new_raw_private_key(
        EVP_PKEY_X25519, nullptr, reinterpret_cast<const unsigned char *>(own.seed().constData()), 32);
    EVP_PKEY *pub = EVP_PKEY_new_raw_public_key(
        EVP_PKEY_X25519, nullptr, reinterpret_cast<const unsigned char *>(peer.publicKey().constData()), 32);
    EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new(priv, nullptr);
    EVP_PKEY_derive_init(ctx);
    EVP_PKEY_derive_set_peer(ctx, pub);
    unsigned char out[32];
    for (auto _ : state) {
        size_t len = sizeof out;
        EVP_PKEY_derive(ctx, out, &len);
        benchmark::DoNotOptimize(out);
    }
    state.SetItemsProcessed(state.iterations());
    EVP_PKEY_CTX_free(ctx);
    EVP_PKEY_free(pub);
    EVP_PKEY_free(priv);
}
BENCHMARK(x25519AgreementAlone);

} // namespace

BENCHMARK_MAIN();
