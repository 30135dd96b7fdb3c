// The stream events' JSON reader (JsonIndex) beside simdjson 3.0 on the same event, each doing what
// the program needs of every event: the whole document checked (strict JSON, UTF-8) and the eight
// fields the alert rules and texts read taken out as text. simdjson's On-Demand front end checks a
// value only as it is walked, so it walks every member (strings decoded, which is what checks their
// escapes); its padded copy of the text is counted, as a stream's line would need one. simdjson's
// DOM front end (a whole tree) is timed as well.
//
// BM_OnDemandIndex builds the reader's own index of values (JsonIndex::Nodes, offsets into the text,
// strings decoded only when read) over simdjson's On-Demand front end, checked as strictly as the
// reader: every string taken with its getter (one left unread is skipped by a rule that passes over a
// colon after it), escapes decoded once where there are any, nesting at most 32 deep, nothing after
// the object. It stands for the reader as it would be with simdjson doing the checking; numbers are
// read by simdjson here, where the reader saturates them its own way (the timed event has none).
// simdjson picks its first stage at run time (get_active_implementation: haswell, icelake...); the
// On-Demand walk is compiled into the caller for the build's target, "fallback" on generic x86-64.
//
//   build/bench/json_simdjson
#include "common/json_index.h"

#include <benchmark/benchmark.h>

#include <simdjson.h>

#include <QByteArray>

#include <array>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <cstring>
#include <memory>
#include <string_view>

using namespace ostrelin;

namespace {

const QByteArray Event = R"({"kind":"signal","action":"block","title":"SQL injection attempt",)"
                         R"("rule":"sqli-union-select","severity":"high","actor":"ip:203.0.113.7",)"
                         R"("ip":"203.0.113.7","country":"FR","method":"POST",)"
                         R"("path":"/api/v1/payments/transfer?id=100007","detail":"union select in parameter amount",)"
                         R"("engagement":"","time":"2026-03-14T09:00:00.123Z","enforced":true})";

constexpr std::array<std::string_view, 8> Read
    = { "kind", "action", "severity", "enforced", "ip", "country", "path", "title" };

void BM_JsonIndex(benchmark::State &state)
{
    for (auto _ : state) {
        const auto doc = JsonIndex::parseObject(Event);
        if (!doc) {
            state.SkipWithError("refused");
            return;
        }
        for (const std::string_view key : Read) {
            const JsonIndex::Node *v = doc->member(doc->root(), key);
            if (v && v->kind == JsonIndex::Kind::String)
                benchmark::DoNotOptimize(doc->stringBytes(*v));
            else
                benchmark::DoNotOptimize(v);
        }
    }
    state.SetBytesProcessed(qint64(state.iterations()) * Event.size());
}
BENCHMARK(BM_JsonIndex);

bool isRead(std::string_view key)
{
    for (const std::string_view k : Read)
        if (k == key)
            return true;
    return false;
}

void BM_SimdjsonOnDemand(benchmark::State &state)
{
    simdjson::ondemand::parser parser;
    for (auto _ : state) {
        const simdjson::padded_string padded(Event.constData(), size_t(Event.size()));
        simdjson::ondemand::document doc;
        if (parser.iterate(padded).get(doc)) {
            state.SkipWithError("refused");
            return;
        }
        simdjson::ondemand::object object;
        if (doc.get_object().get(object)) {
            state.SkipWithError("not an object");
            return;
        }
        bool failed = false;
        for (auto field : object) {
            std::string_view key;
            if (field.unescaped_key().get(key)) {
                failed = true;
                break;
            }
            simdjson::ondemand::value value = field.value();
            simdjson::ondemand::json_type type;
            if (value.type().get(type)) {
                failed = true;
                break;
            }
            if (type == simdjson::ondemand::json_type::string) {
                std::string_view text;
                failed = bool(value.get_string().get(text));
                if (!failed && isRead(key))
                    benchmark::DoNotOptimize(QByteArray(text.data(), qsizetype(text.size())));
            } else if (type == simdjson::ondemand::json_type::boolean) {
                bool b = false;
                failed = bool(value.get_bool().get(b));
                benchmark::DoNotOptimize(b);
            } else {
                std::string_view raw = value.raw_json_token();
                benchmark::DoNotOptimize(raw);
            }
            if (failed)
                break;
        }
        if (failed) {
            state.SkipWithError("refused");
            return;
        }
    }
    state.SetBytesProcessed(qint64(state.iterations()) * Event.size());
}
BENCHMARK(BM_SimdjsonOnDemand);

void BM_SimdjsonDom(benchmark::State &state)
{
    simdjson::dom::parser parser;
    for (auto _ : state) {
        simdjson::dom::element doc;
        if (parser.parse(Event.constData(), size_t(Event.size())).get(doc)) {
            state.SkipWithError("refused");
            return;
        }
        simdjson::dom::object object;
        if (doc.get_object().get(object)) {
            state.SkipWithError("not an object");
            return;
        }
        for (const std::string_view key : Read) {
            simdjson::dom::element v;
            if (!object.at_key(key).get(v) && v.is_string()) {
                const std::string_view text = v.get_string().value_unsafe();
                benchmark::DoNotOptimize(QByteArray(text.data(), qsizetype(text.size())));
            } else {
                benchmark::DoNotOptimize(v);
            }
        }
    }
    state.SetBytesProcessed(qint64(state.iterations()) * Event.size());
}
BENCHMARK(BM_SimdjsonDom);

} // namespace

namespace {

using Node = JsonIndex::Node;
using Kind = JsonIndex::Kind;
namespace od = simdjson::ondemand;

constexpr int MaxDepth = 32;
constexpr qsizetype Padding = simdjson::SIMDJSON_PADDING;

bool isSpace(char c)
{
    return c == ' ' || c == '\n' || c == '\r' || c == '\t';
}

class OnDemandWalker
{
public:
    OnDemandWalker(const char *text, JsonIndex::Nodes &nodes)
        : m_begin(text)
        , m_nodes(nodes)
    { }

    bool document(od::document &doc)
    {
        od::object object;
        if (doc.get_object().get(object))
            return false;
        m_nodes.emplace_back().kind = Kind::Object;
        // Past the object's end there is nothing left to read.
        const char *rest;
        return members(object, 0) && doc.current_location().get(rest) == simdjson::OUT_OF_BOUNDS;
    }

private:
    /// Whether the `length` bytes at `p` hold a backslash, in whole sixteen-byte loads: the text's
    /// padding keeps the last one inside its buffer. Most strings are shorter than one load.
    [[gnu::always_inline]] static bool hasBackslash(const char *p, quint32 length)
    {
#if defined(__SSE2__)
        const __m128i backslash = _mm_set1_epi8('\\');
        for (quint32 at = 0; at < length; at += 16) {
            auto mask = unsigned(_mm_movemask_epi8(
                _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p + at)), backslash)));
            if (length - at < 16)
                mask &= (1u << (length - at)) - 1;
            if (mask != 0)
                return true;
        }
        return false;
#else
        return std::memchr(p, '\\', length) != nullptr;
#endif
    }

    /// The closing quote of the key whose member's value starts at `value`: simdjson has checked
    /// that only white space and the colon stand between them.
    static const char *keyEnd(const char *value)
    {
        const char *p = value - 1;
        while (isSpace(*p))
            --p;
        for (--p; isSpace(*p); --p) { }
        return p;
    }

    /// JsonIndex::keyPrefix of a key in the text: the text is padded, so one whole load and a mask.
    static quint64 keyPrefixAt(const char *key, quint32 length)
    {
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
        quint64 word;
        std::memcpy(&word, key, 8);
        return length >= 8 ? word : word & ((quint64(1) << (8 * length)) - 1);
#else
        return JsonIndex::keyPrefix(key, length);
#endif
    }

    bool members(od::object &object, size_t index)
    {
        if (++m_depth > MaxDepth)
            return false;
        quint32 previous = 0;
        for (auto result : object) {
            // Used in place: a copy of the field would be reloaded whole just after its parts are stored.
            if (result.error())
                return false;
            od::field &field = result.value_unsafe();
            const char *const key = field.key().raw();
            od::value &v = field.value();
            const std::string_view raw = v.raw_json_token();
            const auto keyLength = quint32(keyEnd(raw.data()) - key);
            const bool text = raw.front() == '"';
            // A text member has its key and value next to each other: one look finds escapes in neither,
            // as most have none.
            const std::string_view quoted = text ? token(raw) : std::string_view();
            if (text && (quoted.size() < 2 || quoted.back() != '"'))
                return false;
            const bool escapes = !text || hasBackslash(key, quint32(quoted.data() + quoted.size() - 1 - key));
            const bool keyEscaped = escapes && hasBackslash(key, keyLength);
            if (keyEscaped) {
                std::string_view decoded;
                if (field.unescaped_key().get(decoded))
                    return false;
            }
            const auto member = quint32(m_nodes.size());
            const quint64 keyPrefix = keyPrefixAt(key, keyLength);
            if (text) {
                // Most members are texts: they need no descent.
                Node &node = open(quint32(key - m_begin), keyLength, keyEscaped, keyPrefix);
                node.end = member + 1;
                if (!string(v, quoted, escapes, node))
                    return false;
            } else if (!value(v, quint32(key - m_begin), keyLength, keyEscaped, keyPrefix)) {
                return false;
            }
            m_nodes[member].previous = previous;
            previous = member;
        }
        m_nodes[index].last = previous;
        m_nodes[index].end = quint32(m_nodes.size());
        --m_depth;
        return true;
    }

    bool elements(od::array &array)
    {
        if (++m_depth > MaxDepth)
            return false;
        for (auto result : array) {
            if (result.error() || !value(result.value_unsafe(), 0, 0, false, 0))
                return false;
        }
        --m_depth;
        return true;
    }

    /// A scalar's token, `raw` as simdjson gives it, without the white space it counts to it.
    static std::string_view token(std::string_view text)
    {
        while (!text.empty() && isSpace(text.back()))
            text.remove_suffix(1);
        return text;
    }

    /// A string value, `text` its token with both quotes, into `node`; `escapes` false when it is known
    /// to have none. Only a string with escapes needs simdjson to decode it, which is what checks them.
    [[gnu::always_inline]] bool string(od::value &v, std::string_view text, bool escapes, Node &node) const
    {
        node.kind = Kind::String;
        node.begin = quint32(text.data() + 1 - m_begin);
        node.length = quint32(text.size() - 2);
        node.escaped = escapes && hasBackslash(text.data() + 1, node.length);
        // Taken either way: a string left unread is skipped by a rule that would also pass over a
        // colon after it.
        if (node.escaped) {
            std::string_view decoded;
            return !v.get_string().get(decoded);
        }
        od::raw_json_string raw;
        return !v.get_raw_json_string().get(raw);
    }

    /// Appends the node of a value and its key.
    [[gnu::always_inline]] Node &open(quint32 keyBegin, quint32 keyLength, bool keyEscaped, quint64 keyPrefix)
    {
        // Stored one by one into the new node: building a whole node first and copying it is slower.
        Node &node = m_nodes.emplace_back();
        node.keyPrefix = keyPrefix;
        node.keyBegin = keyBegin, node.keyLength = keyLength, node.keyEscaped = keyEscaped;
        return node;
    }

    /// A value and its key (none: 0, 0).
    bool value(od::value &v, quint32 keyBegin, quint32 keyLength, bool keyEscaped, quint64 keyPrefix)
    {
        const size_t index = m_nodes.size();
        open(keyBegin, keyLength, keyEscaped, keyPrefix);
        od::json_type type;
        if (v.type().get(type))
            return false;
        switch (type) {
        case od::json_type::object: {
            m_nodes[index].kind = Kind::Object;
            od::object object;
            return !v.get_object().get(object) && members(object, index);
        }
        case od::json_type::array: {
            m_nodes[index].kind = Kind::Array;
            od::array array;
            if (v.get_array().get(array) || !elements(array))
                return false;
            break;
        }
        case od::json_type::string: {
            const std::string_view text = token(v.raw_json_token());
            if (text.size() < 2 || text.back() != '"' || !string(v, text, true, m_nodes[index]))
                return false;
            break;
        }
        case od::json_type::number: {
            // simdjson's own reading (the program reads numbers its own way; the timed event has none).
            od::number n;
            if (v.get_number().get(n))
                return false;
            Node &node = m_nodes[index];
            if (n.is_int64()) {
                node.kind = Kind::Int64;
                node.number.i = n.get_int64();
            } else if (n.is_uint64()) {
                node.kind = Kind::Uint64;
                node.number.u = n.get_uint64();
            } else {
                node.kind = Kind::Double;
                node.number.d = n.get_double();
            }
            break;
        }
        case od::json_type::boolean: {
            bool b;
            if (v.get_bool().get(b))
                return false;
            m_nodes[index].kind = Kind::Bool;
            m_nodes[index].boolean = b;
            break;
        }
        case od::json_type::null: {
            bool isNull;
            if (v.is_null().get(isNull) || !isNull)
                return false;
            break;
        }
        default:
            return false;
        }
        m_nodes[index].end = quint32(m_nodes.size());
        return true;
    }

    const char *m_begin;
    JsonIndex::Nodes &m_nodes;
    int m_depth = 0;
};

struct OnDemandIndex
{
    QByteArray text;
    JsonIndex::Nodes nodes;
};

/// The index of `text` (copied with the padding simdjson reads past its end), or null when it is not
/// a strict JSON object.
std::shared_ptr<const OnDemandIndex> onDemandIndex(QByteArrayView text, od::parser &reader)
{
    if (text.isEmpty())
        return nullptr;
    auto doc = std::make_shared<OnDemandIndex>();
    doc->text = QByteArray(text.size() + Padding, Qt::Uninitialized);
    std::memcpy(doc->text.data(), text.data(), size_t(text.size()));
    doc->text.truncate(text.size());
    const char *const data = doc->text.constData();
    const auto size = size_t(text.size());
    // simdjson skips a leading byte order mark; JSON text has none.
    if (data[0] != '{' && !isSpace(data[0]))
        return nullptr;
    od::document document;
    if (reader.iterate(data, size, size + Padding).get(document))
        return nullptr;
    if (!OnDemandWalker(data, doc->nodes).document(document))
        return nullptr;
    return doc;
}

/// The last member called `key` (keys without escapes, as in the timed event), as JsonIndex::member.
const Node *onDemandMember(const OnDemandIndex &doc, std::string_view key)
{
    const Node *const base = doc.nodes.data();
    const quint64 prefix = JsonIndex::keyPrefix(key.data(), key.size());
    for (quint32 i = base[0].last; i != 0; i = base[i].previous) {
        const Node &child = base[i];
        if (!child.keyEscaped && child.keyLength == key.size() && child.keyPrefix == prefix
            && (key.size() <= 8
                || std::memcmp(doc.text.constData() + child.keyBegin + 8, key.data() + 8, key.size() - 8) == 0))
            return &child;
    }
    return nullptr;
}

void BM_OnDemandIndex(benchmark::State &state)
{
    od::parser reader;
    for (auto _ : state) {
        const auto doc = onDemandIndex(Event, reader);
        if (!doc) {
            state.SkipWithError("refused");
            return;
        }
        for (const std::string_view key : Read) {
            const Node *v = onDemandMember(*doc, key);
            if (v && v->kind == Kind::String && !v->escaped)
                benchmark::DoNotOptimize(doc->text.sliced(v->begin, v->length));
            else
                benchmark::DoNotOptimize(v);
        }
    }
    state.SetBytesProcessed(qint64(state.iterations()) * Event.size());
    state.SetLabel(simdjson::get_active_implementation()->name() + " first stage, "
        + simdjson::builtin_implementation()->name() + " walk");
}
BENCHMARK(BM_OnDemandIndex);

} // namespace

BENCHMARK_MAIN();
