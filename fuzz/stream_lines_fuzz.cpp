// The shield event stream reader over arbitrary bytes. The first byte picks the chunk size; the
// events read in chunks must be those read in one piece, and every accessor must hold up.
#include "shield/api.h"
#include "shield/models.h"
#include "platform/errors.h"

#include <cstdint>
#include <cstdlib>

using namespace ostrelin;

namespace {

constexpr qsizetype MaxLine = 4096; // small, so the cap is reached too

void touch(const ShieldEvent &e)
{
    try {
        (void)eventTitle(e);
        (void)e.strong();
        (void)e.kind();
        (void)e.action();
        (void)e.title();
        (void)e.rule();
        (void)e.severity();
        (void)e.actor();
        (void)e.ip();
        (void)e.country();
        (void)e.method();
        (void)e.path();
        (void)e.detail();
        (void)e.engagement();
    } catch (const FormatError &) { }
    (void)e.time();
    (void)e.enforced();
}

struct Outcome
{
    QList<QByteArray> events;
    bool failed = false;
};

Outcome readIn(QByteArrayView body, qsizetype chunk)
{
    Outcome out;
    ShieldStreamReader reader(MaxLine);
    const auto keep = [&](ShieldEvent &&e) {
        touch(e);
        out.events.append(e.source());
    };
    try {
        for (qsizetype at = 0; at < body.size(); at += chunk)
            reader.feed(body.sliced(at, std::min(chunk, body.size() - at)), keep);
        reader.finish(keep);
    } catch (const FormatError &) {
        out.failed = true;
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const qsizetype chunk = 1 + data[0] % 64;
    const QByteArrayView body(reinterpret_cast<const char *>(data) + 1, qsizetype(size) - 1);
    const Outcome whole = readIn(body, qMax<qsizetype>(1, body.size()));
    const Outcome pieces = readIn(body, chunk);
    // Lines are read one by one, so the cut of the chunks changes nothing, failures included.
    if (whole.failed != pieces.failed)
        std::abort();
    if (whole.events != pieces.events)
        std::abort();
    return 0;
}
