// Pairing codes arrive from the clipboard, a scanned QR code or a chat message: any text at all.
#include "shield/pairing.h"
#include "platform/errors.h"

#include <QString>
#include <QUrl>

#include <cstdint>
#include <cstdlib>

using namespace ostrelin;
using namespace ostrelin::pairing;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));

    const QString normalised = pairText(text);
    if (pairText(normalised) != normalised)
        std::abort();
    const bool looks = looksLikePairCode(text);

    try {
        const PairPayload p = parsePairPayload(text);
        // Whatever the full check accepts must also prefill the paste field, and keep its promises.
        if (!looks || p.code.size() != 32 || p.url.isEmpty() || p.url.endsWith(QLatin1Char('/')))
            std::abort();
        if (!allowedUrl(QUrl(p.url)))
            std::abort();
        if (p.kind != QLatin1String("shield") && p.kind != QLatin1String("cloud"))
            std::abort();
    } catch (const FormatError &) { }
    return 0;
}
