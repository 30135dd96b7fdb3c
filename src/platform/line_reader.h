#pragma once

#include "platform/errors.h"

#include <QByteArray>
#include <QByteArrayView>

#include <cstring>

namespace ostrelin {

/// Splits a byte stream into lines at LF, CR or CRLF, whatever the chunk boundaries.
/// A line longer than the cap fails with FormatError, so an endless line cannot eat memory.
class LineSplitter
{
public:
    static constexpr qsizetype DefaultMaxLine = 1 << 20;

    explicit LineSplitter(qsizetype maxLine = DefaultMaxLine)
        : m_max(maxLine)
    {
    }

    /// Calls `onLine(QByteArrayView)` for every line completed by `data` (without its line end).
    template<typename F>
    void feed(QByteArrayView data, F &&onLine)
    {
        const char *p = data.data();
        const char *const end = p + data.size();
        if (m_skipLf && p < end) {
            if (*p == '\n')
                ++p;
            m_skipLf = false;
        }
        while (p < end) {
            const char *q = findLineEnd(p, end);
            if (q == end) {
                if (m_pending.size() + (end - p) > m_max)
                    throw tooLong();
                m_pending.append(p, end - p);
                return;
            }
            if (m_pending.isEmpty()) {
                if (q - p > m_max)
                    throw tooLong();
                onLine(QByteArrayView(p, q - p));
            } else {
                if (m_pending.size() + (q - p) > m_max)
                    throw tooLong();
                m_pending.append(p, q - p);
                onLine(QByteArrayView(m_pending));
                m_pending.clear();
            }
            if (*q == '\r') {
                if (q + 1 < end) {
                    if (q[1] == '\n')
                        ++q;
                } else {
                    m_skipLf = true;
                }
            }
            p = q + 1;
        }
    }

    /// The unterminated text after the last line end (empty if the stream ended on a line end).
    [[nodiscard]] QByteArrayView pending() const { return m_pending; }
    void reset()
    {
        m_pending.clear();
        m_skipLf = false;
    }

private:
    static const char *findLineEnd(const char *p, const char *end)
    {
        const auto *lf = static_cast<const char *>(std::memchr(p, '\n', end - p));
        const char *limit = lf ? lf : end;
        const auto *cr = static_cast<const char *>(std::memchr(p, '\r', limit - p));
        return cr ? cr : limit;
    }
    FormatError tooLong() const
    {
        return FormatError(QStringLiteral("stream line longer than %1 bytes").arg(m_max));
    }

    QByteArray m_pending;
    qsizetype m_max;
    bool m_skipLf = false;
};

/// The length (2 to 4) of the well-formed multi-byte UTF-8 sequence that starts at `s`, or 0 when
/// it is malformed, overlong, a surrogate, above U+10FFFF or cut short by `end`.
[[nodiscard]] inline int utf8SequenceLength(const unsigned char *s, const unsigned char *end) noexcept
{
    const unsigned char c = *s;
    int n;
    quint32 cp;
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
        return 0;
    }
    if (end - s <= n)
        return 0;
    for (int i = 1; i <= n; ++i) {
        if ((s[i] & 0xC0) != 0x80)
            return 0;
        cp = (cp << 6) | (s[i] & 0x3F);
    }
    if ((n == 2 && cp < 0x800) || (n == 3 && (cp < 0x10000 || cp > 0x10FFFF)) || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return n + 1;
}

/// True when `data` is well-formed UTF-8 (no overlongs, no surrogates, nothing above U+10FFFF).
[[nodiscard]] bool isValidUtf8(QByteArrayView data) noexcept;

} // namespace ostrelin
