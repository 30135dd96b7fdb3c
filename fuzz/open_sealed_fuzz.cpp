// Sealed pushes arrive from outside: any text must end in a plaintext or in one of our errors.
#include "shield/seal.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    using namespace ostrelin;
    // The fixture key "a" of tests/data/seal, so that corpus envelopes sealed to it reach the cipher.
    static const DeviceKey key
        = deviceKeyFromSeed(QByteArray::fromBase64("qKurq6urq6urq6urq6urq6urq6urq6urq6urq6urq2s="));
    const QByteArrayView input(reinterpret_cast<const char *>(data), qsizetype(size));
    try {
        (void)openSealed(key, input);
    } catch (const Error &) { }
    try {
        (void)b64url(input);
    } catch (const FormatError &) { }
    return 0;
}
