#include "cloud/sse.h"

#include "platform/line_reader.h"

namespace ostrelin {

bool sseValidUtf8(QByteArrayView line) noexcept
{
    return isValidUtf8(line);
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
