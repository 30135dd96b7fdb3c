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

/// True when `data` is well-formed UTF-8 (no overlongs, no surrogates, nothing above U+10FFFF).
[[nodiscard]] bool isValidUtf8(QByteArrayView data) noexcept;

} // namespace ostrelin
