// The event-stream decoder and the live-event reader over arbitrary bytes. Besides not
// crashing, it checks that chunking never changes the events, and that the strict JSON
// index accepts exactly what Boost.JSON accepts and reads the same members.
#include "cloud/live_event.h"
#include "cloud/sse.h"

#include <boost/json.hpp>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

using namespace ostrelin;
namespace bj = boost::json;

namespace {

[[noreturn]] void fail(const char *what)
{
    std::fprintf(stderr, "sse fuzz: %s\n", what);
    std::abort();
}

bool sameNumber(const JsonIndex::Node &ours, const bj::value &theirs)
{
    switch (theirs.kind()) {
    case bj::kind::int64:
        return ours.kind == JsonIndex::Kind::Int64 && ours.number.i == theirs.get_int64();
    case bj::kind::uint64:
        return ours.kind == JsonIndex::Kind::Uint64 && ours.number.u == theirs.get_uint64();
    case bj::kind::double_: {
        if (ours.kind != JsonIndex::Kind::Double)
            return false;
        const double a = ours.number.d;
        const double b = theirs.get_double();
        // Boost reads zero with a huge exponent ("0e4002") as NaN; it is zero.
        if (std::isnan(b))
            return a == 0;
        if (std::isinf(a) || std::isinf(b))
            return a == b;
        // Boost's default number reading may be off in the last places; ours rounds correctly.
        return a == b || std::fabs(a - b) <= 1e-9 * std::max(std::fabs(a), std::fabs(b))
            || (std::fabs(a) < 1e-300 && std::fabs(b) < 1e-300);
    }
    default:
        return false;
    }
}

void compareValue(const JsonIndex &doc, const JsonIndex::Node &ours, const bj::value &theirs);

void compareObject(const JsonIndex &doc, const JsonIndex::Node &ours, const bj::object &theirs)
{
    if (ours.kind != JsonIndex::Kind::Object)
        fail("object kind differs");
    for (const auto &member : theirs) {
        const JsonIndex::Node *mine = doc.member(ours, std::string_view(member.key().data(), member.key().size()));
        if (!mine)
            fail("member missing");
        compareValue(doc, *mine, member.value());
    }
    qsizetype distinct = 0;
    doc.forEachChild(ours, [&](const JsonIndex::Node &child) {
        const QByteArray key = doc.keyBytes(child);
        if (!theirs.contains(std::string_view(key.constData(), size_t(key.size()))))
            fail("extra member");
        ++distinct;
    });
    if (distinct < qsizetype(theirs.size()))
        fail("member count differs");
}

void compareValue(const JsonIndex &doc, const JsonIndex::Node &ours, const bj::value &theirs)
{
    switch (theirs.kind()) {
    case bj::kind::null:
        if (ours.kind != JsonIndex::Kind::Null)
            fail("null differs");
        break;
    case bj::kind::bool_:
        if (ours.kind != JsonIndex::Kind::Bool || ours.boolean != theirs.get_bool())
            fail("bool differs");
        break;
    case bj::kind::string: {
        const QByteArray mine = doc.stringBytes(ours);
        if (ours.kind != JsonIndex::Kind::String
            || std::string_view(mine.constData(), size_t(mine.size())) != std::string_view(theirs.get_string()))
            fail("string differs");
        break;
    }
    case bj::kind::array: {
        if (ours.kind != JsonIndex::Kind::Array)
            fail("array kind differs");
        size_t i = 0;
        const bj::array &a = theirs.get_array();
        doc.forEachChild(ours, [&](const JsonIndex::Node &child) {
            if (i >= a.size())
                fail("array longer");
            compareValue(doc, child, a[i++]);
        });
        if (i != a.size())
            fail("array shorter");
        break;
    }
    case bj::kind::object:
        compareObject(doc, ours, theirs.get_object());
        break;
    default:
        if (!sameNumber(ours, theirs))
            fail("number differs");
    }
}

void differential(const QByteArray &text)
{
    boost::system::error_code ec;
    const bj::value theirs = bj::parse(bj::string_view(text.constData(), size_t(text.size())), ec);
    const bool theyAccept = !ec && theirs.is_object();
    const auto ours = JsonIndex::parseObject(text);
    if (bool(ours) != theyAccept)
        fail(theyAccept ? "valid object rejected" : "invalid input accepted");
    if (ours)
        compareValue(*ours, ours->root(), theirs);
}

void useEvent(const LiveEvent &e)
{
    if (const auto *t = e.as<LiveTick>()) {
        (void)t->requests();
        (void)t->at();
        for (const auto &app : t->apps()) {
            if (app.id().isEmpty())
                fail("tick app without id");
            (void)app.host();
            (void)app.skipped();
        }
    } else if (const auto *a = e.as<LiveAttack>()) {
        (void)a->label(true);
        (void)a->label(false);
        (void)a->at();
        (void)a->enforced();
    } else if (const auto *n = e.as<LiveNotice>()) {
        (void)n->push();
    } else if (const auto *x = e.as<LiveAction>()) {
        (void)x->outcome();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const qsizetype chunk = 1 + data[0] % 17;
    const QByteArray body(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));

    differential(body);

    std::vector<SseEvent> whole;
    bool wholeFailed = false;
    try {
        whole = sseEvents(body);
    } catch (const FormatError &) {
        wholeFailed = true;
    }
    std::vector<SseEvent> pieces;
    bool piecesFailed = false;
    try {
        SseParser parser;
        for (qsizetype off = 0; off < body.size(); off += chunk)
            parser.feed(QByteArrayView(body).sliced(off, std::min(chunk, body.size() - off)),
                [&](const SseEvent &e) { pieces.push_back(e); });
        parser.finish();
    } catch (const FormatError &) {
        piecesFailed = true;
    }
    if (wholeFailed != piecesFailed)
        fail("chunking changed the outcome");
    if (!wholeFailed && whole != pieces)
        fail("chunking changed the events");
    for (const SseEvent &e : pieces) {
        differential(e.data);
        if (auto live = LiveEvent::parse(e))
            useEvent(*live);
    }
    return 0;
}
