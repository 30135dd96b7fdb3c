#include "sse.h"

#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace ostrelin {

bool sseValidUtf8(QByteArrayView line) noexcept
{
    const auto *s = reinterpret_cast<const unsigned char *>(line.data());
    const auto *const end = s + line.size();
    while (s < end) {
#if defined(__SSE2__)
        while (end - s >= 16) {
            const int mask = _mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(s)));
            if (mask != 0) {
                s += __builtin_ctz(unsigned(mask));
                break;
            }
            s += 16;
        }
#endif
        if (s >= end)
            break;
        const unsigned char c = *s;
        if (c < 0x80) {
            ++s;
            continue;
        }
        int n;
        std::uint32_t cp;
        if (c >= 0xC2 && c <= 0xDF) {
            n = 1;
            cp = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            n = 2;
            cp = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            n = 3;
            cp = c & 0x07;
        } else {
            return false;
        }
        if (end - s <= n)
            return false;
        for (int i = 1; i <= n; ++i) {
            if ((s[i] & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (s[i] & 0x3F);
        }
        if ((n == 2 && cp < 0x800) || (n == 3 && (cp < 0x10000 || cp > 0x10FFFF)) || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        s += n + 1;
    }
    return true;
}

std::vector<SseEvent> sseLines(const QList<QByteArray> &lines)
{
    std::vector<SseEvent> events;
    SseLineParser parser;
    for (const QByteArray &line : lines)
        parser.line(line, [&](const SseEvent &e) { events.push_back(e); });
    return events;
}

std::vector<SseEvent> sseEvents(QByteArrayView bytes)
{
    std::vector<SseEvent> events;
    SseParser parser;
    parser.feed(bytes, [&](const SseEvent &e) { events.push_back(e); });
    parser.finish();
    return events;
}

} // namespace ostrelin
