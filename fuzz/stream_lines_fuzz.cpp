// The shield event stream reader over arbitrary bytes. The first byte picks the chunk size; the
// events read in chunks must be those read in one piece, and every accessor must read what the
// general JSON reader finds in the same event text.
#include "platform/errors.h"
#include "shield/api.h"
#include "shield/models.h"

#include <boost/json.hpp>

#include <cstdint>
#include <cstdlib>

using namespace ostrelin;

namespace {

constexpr qsizetype MaxLine = 4096; // small, so the cap is reached too

/// The member by the records' rule over Boost.JSON's tree: the text, "" when missing or null, or
/// none when it is of another kind (the accessor must then fail).
std::optional<QString> expected(const json::bj::object &o, std::string_view key)
{
    try {
        return textMember(o, key);
    } catch (const FormatError &) {
        return std::nullopt;
    }
}

void compare(const char *key, QString (ShieldEvent::*get)() const, const ShieldEvent &e, const json::bj::object &o)
{
    const std::optional<QString> want = expected(o, key);
    try {
        const QString got = (e.*get)();
        if (!want || got != *want)
            std::abort();
    } catch (const FormatError &) {
        if (want)
            std::abort();
    }
}

void touch(const ShieldEvent &e)
{
    const QByteArray source = e.source();
    boost::system::error_code ec;
    const json::bj::value v = json::bj::parse(json::bj::string_view(source.constData(), size_t(source.size())), ec);
    if (ec || !v.is_object())
        std::abort();
    const json::bj::object &o = v.get_object();
    compare("kind", &ShieldEvent::kind, e, o);
    compare("action", &ShieldEvent::action, e, o);
    compare("title", &ShieldEvent::title, e, o);
    compare("rule", &ShieldEvent::rule, e, o);
    compare("severity", &ShieldEvent::severity, e, o);
    compare("actor", &ShieldEvent::actor, e, o);
    compare("ip", &ShieldEvent::ip, e, o);
    compare("country", &ShieldEvent::country, e, o);
    compare("method", &ShieldEvent::method, e, o);
    compare("path", &ShieldEvent::path, e, o);
    compare("detail", &ShieldEvent::detail, e, o);
    compare("engagement", &ShieldEvent::engagement, e, o);
    const auto *enforced = o.if_contains("enforced");
    if (e.enforced() != (enforced && enforced->is_bool() && enforced->get_bool()))
        std::abort();
    if (e.time() != models::asTime(o.if_contains("time")))
        std::abort();
    try {
        (void)eventTitle(e);
        (void)e.strong();
    } catch (const FormatError &) { }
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
