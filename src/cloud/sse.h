#pragma once

#include "platform/errors.h"
#include "platform/line_reader.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

#include <cstring>
#include <vector>

namespace ostrelin {

/// One dispatched server-sent event. Both texts are well-formed UTF-8.
struct SseEvent
{
    QByteArray name;
    QByteArray data;

    friend bool operator==(const SseEvent &, const SseEvent &) = default;
};

/// True when `line` is well-formed UTF-8; skips ASCII sixteen bytes at a time.
[[nodiscard]] bool sseValidUtf8(QByteArrayView line) noexcept;

/// The event-stream line rules: fields, comments, dispatch on an empty line.
/// Feed it one line at a time (without its line end); it keeps the event being built.
class SseLineParser
{
public:
    /// Folds one line in; calls `onEvent(const SseEvent &)` when the line dispatches an event.
    template <typename F> void line(QByteArrayView line, F &&onEvent)
    {
        if (line.isEmpty()) {
            if (m_hasData) {
                // Copied into the event's own buffer, so that neither buffer is ever shared and
                // both keep their capacity from one event to the next.
                m_event.name.resize(0);
                if (m_name.isEmpty())
                    m_event.name.append("message");
                else
                    m_event.name.append(m_name);
                onEvent(static_cast<const SseEvent &>(m_event));
            }
            resetEvent();
            return;
        }
        if (line.front() == ':')
            return;
        const char *const begin = line.data();
        const auto *colon = static_cast<const char *>(std::memchr(begin, ':', size_t(line.size())));
        const qsizetype fieldLength = colon ? colon - begin : line.size();
        QByteArrayView value;
        if (colon) {
            value = line.sliced(fieldLength + 1);
            if (!value.isEmpty() && value.front() == ' ')
                value = value.sliced(1);
        }
        if (fieldLength == 4 && std::memcmp(begin, "data", 4) == 0) {
            if (m_hasData)
                m_event.data.append('\n');
            m_event.data.append(value);
            m_hasData = true;
        } else if (fieldLength == 5 && std::memcmp(begin, "event", 5) == 0) {
            m_name.resize(0);
            m_name.append(value);
        }
        // Other fields ("id", "retry", anything else) are ignored: the stream is never resumed
        // from an event id and its reconnect timing is ours.
    }

    /// Forgets the event being built (the input ended before its empty line).
    void resetEvent()
    {
        // resize(0) keeps the buffers for the next event.
        m_event.data.resize(0);
        m_name.resize(0);
        m_hasData = false;
    }

private:
    SseEvent m_event;
    QByteArray m_name;
    bool m_hasData = false;
};

/// An incremental event-stream decoder: bytes in any chunking, strict UTF-8, LF/CR/CRLF line
/// ends, a cap on the line length. The same events come out whatever the chunk boundaries.
class SseParser
{
public:
    explicit SseParser(qsizetype maxLine = LineSplitter::DefaultMaxLine)
        : m_lines(maxLine)
    { }

    /// Decodes `bytes`, calling `onEvent(const SseEvent &)` for each event it completes.
    /// Throws FormatError for malformed UTF-8 or an overlong line; the parser is then unusable.
    template <typename F> void feed(QByteArrayView bytes, F &&onEvent)
    {
        m_lines.feed(bytes, [&](QByteArrayView line) {
            if (!sseValidUtf8(line))
                throw FormatError(QStringLiteral("event stream is not valid UTF-8"));
            m_events.line(line, onEvent);
        });
    }

    /// The input ended: an event without its terminating empty line is dropped.
    /// Throws FormatError when the unterminated rest is not valid UTF-8.
    void finish()
    {
        const bool valid = sseValidUtf8(m_lines.pending());
        m_lines.reset();
        m_events.resetEvent();
        if (!valid)
            throw FormatError(QStringLiteral("event stream is not valid UTF-8"));
    }

private:
    LineSplitter m_lines;
    SseLineParser m_events;
};

/// The events that a list of lines gives, in order; an unfinished last event is dropped.
[[nodiscard]] std::vector<SseEvent> sseLines(const QList<QByteArray> &lines);
/// The events of a whole event-stream body; throws FormatError for malformed UTF-8.
[[nodiscard]] std::vector<SseEvent> sseEvents(QByteArrayView bytes);

} // namespace ostrelin
