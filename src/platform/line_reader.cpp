#include "line_reader.h"

#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace ostrelin {

bool isValidUtf8(QByteArrayView data) noexcept
{
    const auto *s = reinterpret_cast<const unsigned char *>(data.data());
    const auto *const end = s + data.size();
    while (s < end) {
        // ASCII runs are the common case: check sixteen (or eight) bytes at a time.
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
        while (end - s >= 8) {
            std::uint64_t word;
            std::memcpy(&word, s, 8);
            if (word & 0x8080808080808080ull)
                break;
            s += 8;
        }
        if (s >= end)
            break;
        const unsigned char c = *s;
        if (c < 0x80) {
            ++s;
            continue;
        }
        const int length = utf8SequenceLength(s, end);
        if (length == 0)
            return false;
        s += length;
    }
    return true;
}

} // namespace ostrelin
