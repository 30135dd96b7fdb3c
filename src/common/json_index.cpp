#include "common/json_index.h"

#include <simdjson.h>

#include <charconv>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <cmath>
#include <cstring>
#include <limits>

namespace ostrelin {

namespace {

static_assert(JsonIndex::Padding >= simdjson::SIMDJSON_PADDING);

constexpr int MaxDepth = 32;
// Documents up to this size are read with one reader kept per thread; a larger one gets a reader of
// its own, so that a rare big document does not keep its buffers alive.
constexpr qsizetype KeptReaderCapacity = 64 << 10;

using Node = JsonIndex::Node;
using Kind = JsonIndex::Kind;
namespace od = simdjson::ondemand;

bool isSpace(char c)
{
    return c == ' ' || c == '\n' || c == '\r' || c == '\t';
}

/// A number token as simdjson delimits it, read the program's way: integers exact in 64 bits,
/// the rest as doubles, and those beyond a double's range as infinity or zero instead of refused.
class NumberReader
{
public:
    explicit NumberReader(std::string_view token)
        : m_p(token.data())
        , m_end(token.data() + token.size())
    { }

    /// The whole token is one JSON number.
    bool read(Node &node) { return m_p != m_end && number(node) && m_p == m_end; }

private:
    static bool digit(char c) { return c >= '0' && c <= '9'; }

    /// The power of ten of a validated non-zero number's leading digit (saturated), to tell
    /// an overflow from an underflow.
    static qint64 decimalMagnitude(const char *p, const char *end)
    {
        qint64 magnitude = 0;
        bool seenNonZero = false;
        qint64 intDigits = 0;
        qint64 leadingFractionZeros = 0;
        for (; p < end && digit(*p); ++p) {
            if (*p != '0' || seenNonZero) {
                seenNonZero = true;
                ++intDigits;
            }
        }
        if (p < end && *p == '.') {
            for (++p; p < end && digit(*p); ++p) {
                if (!seenNonZero) {
                    if (*p == '0')
                        ++leadingFractionZeros;
                    else
                        seenNonZero = true;
                }
            }
        }
        if (!seenNonZero)
            return std::numeric_limits<qint64>::min(); // zero stays zero whatever the exponent
        magnitude = intDigits > 0 ? intDigits - 1 : -(leadingFractionZeros + 1);
        qint64 exponent = 0;
        if (p < end && (*p == 'e' || *p == 'E')) {
            ++p;
            const bool negativeExponent = p < end && *p == '-';
            if (p < end && (*p == '+' || *p == '-'))
                ++p;
            for (; p < end && digit(*p); ++p)
                exponent = std::min<qint64>(exponent * 10 + (*p - '0'), 100000000);
            if (negativeExponent)
                exponent = -exponent;
        }
        return magnitude + exponent;
    }

    bool number(Node &node)
    {
        const char *const start = m_p;
        const bool negative = *m_p == '-';
        if (negative)
            ++m_p;
        if (m_p == m_end)
            return false;
        if (*m_p == '0') {
            ++m_p;
        } else if (*m_p >= '1' && *m_p <= '9') {
            while (m_p < m_end && digit(*m_p))
                ++m_p;
        } else {
            return false;
        }
        bool integral = true;
        if (m_p < m_end && *m_p == '.') {
            ++m_p;
            if (m_p == m_end || !digit(*m_p))
                return false;
            while (m_p < m_end && digit(*m_p))
                ++m_p;
            integral = false;
        }
        if (m_p < m_end && (*m_p == 'e' || *m_p == 'E')) {
            ++m_p;
            if (m_p < m_end && (*m_p == '+' || *m_p == '-'))
                ++m_p;
            if (m_p == m_end || !digit(*m_p))
                return false;
            // Exponents beyond 32 bits are refused, as by the program's other JSON reader.
            qint64 exponent = 0;
            while (m_p < m_end && digit(*m_p)) {
                exponent = std::min<qint64>(exponent * 10 + (*m_p - '0'), qint64(1) << 40);
                ++m_p;
            }
            if (exponent > std::numeric_limits<qint32>::max())
                return false;
            integral = false;
        }
        if (integral) {
            quint64 u = 0;
            bool overflow = false;
            for (const char *d = start + (negative ? 1 : 0); d < m_p; ++d) {
                const quint64 digitValue = quint64(*d - '0');
                if (u > (std::numeric_limits<quint64>::max() - digitValue) / 10) {
                    overflow = true;
                    break;
                }
                u = u * 10 + digitValue;
            }
            if (!overflow) {
                if (!negative && u <= quint64(std::numeric_limits<qint64>::max())) {
                    node.kind = Kind::Int64;
                    node.number.i = qint64(u);
                    return true;
                }
                if (!negative) {
                    node.kind = Kind::Uint64;
                    node.number.u = u;
                    return true;
                }
                if (u <= quint64(std::numeric_limits<qint64>::max()) + 1) {
                    node.kind = Kind::Int64;
                    node.number.i = qint64(0 - u);
                    return true;
                }
            }
        }
        node.kind = Kind::Double;
        double d = 0;
        const auto result = std::from_chars(start, m_p, d);
        if (result.ec == std::errc::result_out_of_range) {
            // Beyond the range of a double: infinity or zero, with its sign, as JSON readers give.
            d = decimalMagnitude(start + (negative ? 1 : 0), m_p) > 0 ? std::numeric_limits<double>::infinity() : 0.0;
            if (negative)
                d = -d;
        } else if (result.ec != std::errc() || result.ptr != m_p) {
            return false;
        }
        node.number.d = d;
        return true;
    }

    const char *m_p;
    const char *m_end;
};

/// Walks simdjson's On-Demand view of a document over every value, in document order, and fills the
/// node index. simdjson checks the structure, UTF-8 and control characters; a string's escapes are
/// checked only when it is decoded, so every string that has one is decoded here once. Every value
/// but a number is taken with its getter: what is skipped unread is checked less.
class Walker
{
public:
    Walker(const char *text, JsonIndex::Nodes &nodes)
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
        Node &node = m_nodes.emplace_back();
        node.keyBegin = keyBegin;
        node.keyLength = keyLength;
        node.keyEscaped = keyEscaped;
        node.keyPrefix = keyPrefix;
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
            if (!NumberReader(token(v.raw_json_token())).read(m_nodes[index]))
                return false;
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

void appendUtf8(QByteArray &out, quint32 cp)
{
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        out += char(0xC0 | cp >> 6);
        out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += char(0xE0 | cp >> 12);
        out += char(0x80 | (cp >> 6 & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    } else {
        out += char(0xF0 | cp >> 18);
        out += char(0x80 | (cp >> 12 & 0x3F));
        out += char(0x80 | (cp >> 6 & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
}

quint32 hex4(const char *p)
{
    quint32 v = 0;
    for (int i = 0; i < 4; ++i) {
        const char c = p[i];
        v = v << 4 | quint32(c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
    }
    return v;
}

/// Decodes the escapes of a string the scanner has already validated.
QByteArray unescape(const char *p, quint32 length)
{
    QByteArray out;
    out.reserve(length);
    const char *const end = p + length;
    while (p < end) {
        if (*p != '\\') {
            out += *p++;
            continue;
        }
        const char e = p[1];
        p += 2;
        switch (e) {
        case 'b':
            out += '\b';
            break;
        case 'f':
            out += '\f';
            break;
        case 'n':
            out += '\n';
            break;
        case 'r':
            out += '\r';
            break;
        case 't':
            out += '\t';
            break;
        case 'u': {
            quint32 cp = hex4(p);
            p += 4;
            if (cp >= 0xD800 && cp <= 0xDBFF) {
                const quint32 low = hex4(p + 2);
                p += 6;
                cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
            }
            appendUtf8(out, cp);
            break;
        }
        default: // '"', '\\', '/'
            out += e;
            break;
        }
    }
    return out;
}

} // namespace

std::shared_ptr<const JsonIndex> JsonIndex::parse(QByteArray text)
{
    if (text.size() >= qsizetype(std::numeric_limits<quint32>::max()) - qsizetype(Padding))
        return nullptr;
    if (text.data_ptr().freeSpaceAtEnd() < qsizetype(Padding))
        return parseObject(QByteArrayView(text));
    auto doc = std::make_shared<JsonIndex>();
    doc->m_text = std::move(text);
    const auto size = size_t(doc->m_text.size());
    const char *const data = doc->m_text.constData();
    // simdjson skips a leading byte order mark; JSON text has none.
    if (size == 0 || (data[0] != '{' && !isSpace(data[0])))
        return nullptr;
    // The program links this library at start, so its per-thread data sits in the static block.
    [[gnu::tls_model("initial-exec")]] thread_local od::parser kept(KeptReaderCapacity);
    std::unique_ptr<od::parser> own;
    od::parser *reader = &kept;
    if (qsizetype(size) > KeptReaderCapacity) {
        own = std::make_unique<od::parser>(size);
        reader = own.get();
    }
    od::document document;
    if (reader->iterate(data, size, size + Padding).get(document))
        return nullptr;
    if (!Walker(data, doc->m_nodes).document(document))
        return nullptr;
    return doc;
}

std::shared_ptr<const JsonIndex> JsonIndex::parseObject(const QByteArray &text)
{
    return parse(text);
}

std::shared_ptr<const JsonIndex> JsonIndex::parseObject(QByteArrayView text)
{
    // Nothing, or more than the index's offsets reach, is no object.
    if (text.isEmpty() || text.size() >= qsizetype(std::numeric_limits<quint32>::max()) - qsizetype(Padding))
        return nullptr;
    QByteArray padded(text.size() + qsizetype(Padding), Qt::Uninitialized);
    std::memcpy(padded.data(), text.data(), size_t(text.size()));
    // Shortening keeps the buffer: the padding stays free after the text.
    padded.truncate(text.size());
    return parse(std::move(padded));
}

const JsonIndex::Node *JsonIndex::member(const Node &object, std::string_view key) const
{
    if (object.kind != Kind::Object)
        return nullptr;
    const char *const text = m_text.constData();
    const Node *const base = m_nodes.data();
    const quint64 prefix = keyPrefix(key.data(), key.size());
    // Backwards: with a repeated key the last one counts, as JSON readers generally do.
    for (quint32 i = object.last; i != 0; i = base[i].previous) {
        const Node &child = base[i];
        if (!child.keyEscaped) {
            // Length and the first eight bytes first: most keys differ there, or have no more.
            if (child.keyLength == key.size() && child.keyPrefix == prefix
                && (key.size() <= 8 || std::memcmp(text + child.keyBegin + 8, key.data() + 8, key.size() - 8) == 0))
                return &child;
        } else if (keyBytes(child) == QByteArrayView(key.data(), qsizetype(key.size()))) {
            return &child;
        }
    }
    return nullptr;
}

QByteArray JsonIndex::stringBytes(const Node &string) const
{
    if (string.kind != Kind::String)
        return QByteArray();
    if (!string.escaped)
        return m_text.sliced(string.begin, string.length);
    return unescape(m_text.constData() + string.begin, string.length);
}

QByteArray JsonIndex::keyBytes(const Node &member) const
{
    if (!member.keyEscaped)
        return m_text.sliced(member.keyBegin, member.keyLength);
    return unescape(m_text.constData() + member.keyBegin, member.keyLength);
}

qint64 JsonIndex::integer(const Node *v)
{
    if (!v)
        return 0;
    switch (v->kind) {
    case Kind::Int64:
        return v->number.i;
    case Kind::Uint64:
        return v->number.u > quint64(std::numeric_limits<qint64>::max()) ? std::numeric_limits<qint64>::max()
                                                                         : qint64(v->number.u);
    case Kind::Double: {
        const double d = std::trunc(v->number.d);
        // Out-of-range reals saturate instead of overflowing.
        if (d >= 9.2e18)
            return std::numeric_limits<qint64>::max();
        if (d <= -9.2e18)
            return std::numeric_limits<qint64>::min();
        return qint64(d);
    }
    default:
        return 0;
    }
}

} // namespace ostrelin
