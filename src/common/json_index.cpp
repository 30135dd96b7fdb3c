#include "common/json_index.h"

#include "platform/line_reader.h"

#include <charconv>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <cmath>
#include <cstring>
#include <limits>

namespace ostrelin {

namespace {

constexpr int MaxDepth = 32;

using Node = JsonIndex::Node;
using Kind = JsonIndex::Kind;

/// Recursive descent over the whole text; fills the node index in document order.
class Scanner
{
public:
    Scanner(const QByteArray &text, JsonIndex::Nodes &nodes)
        : m_begin(text.constData())
        , m_p(text.constData())
        , m_end(text.constData() + text.size())
        , m_nodes(nodes)
    { }

    bool document()
    {
        whitespace();
        if (m_p == m_end || *m_p != '{')
            return false;
        if (!value(0, 0, false, 0))
            return false;
        whitespace();
        return m_p == m_end;
    }

private:
    [[gnu::always_inline]] void whitespace()
    {
        // Compact JSON, as the streams send it, has none between tokens.
        if (m_p == m_end || static_cast<unsigned char>(*m_p) > 0x20)
            return;
        while (m_p < m_end && (*m_p == ' ' || *m_p == '\n' || *m_p == '\r' || *m_p == '\t'))
            ++m_p;
    }

    bool literal(std::string_view word)
    {
        if (m_end - m_p < qsizetype(word.size()) || std::memcmp(m_p, word.data(), word.size()) != 0)
            return false;
        m_p += word.size();
        return true;
    }

    static int hex(char c)
    {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    }

    bool unicodeEscape(quint32 &unit)
    {
        // m_p is just past "\u"
        if (m_end - m_p < 4)
            return false;
        unit = 0;
        for (int i = 0; i < 4; ++i) {
            const int h = hex(m_p[i]);
            if (h < 0)
                return false;
            unit = unit << 4 | quint32(h);
        }
        m_p += 4;
        return true;
    }

    /// One multi-byte UTF-8 sequence starting at m_p (no overlongs, surrogates or > U+10FFFF).
    bool utf8Sequence()
    {
        const auto *s = reinterpret_cast<const unsigned char *>(m_p);
        const auto *e = reinterpret_cast<const unsigned char *>(m_end);
        const int length = utf8SequenceLength(s, e);
        if (length == 0)
            return false;
        m_p += length;
        return true;
    }

#if defined(__SSE2__)
    /// The bytes of `x` that need attention inside a string, one bit each: '"', '\\', control
    /// characters and non-ASCII bytes.
    [[gnu::always_inline]] static int specialBytes(__m128i x)
    {
        // Signed compare: bytes of 0x80 and above are negative, so one test catches them together
        // with the control characters.
        const __m128i special
            = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(x, _mm_set1_epi8('"')), _mm_cmpeq_epi8(x, _mm_set1_epi8('\\'))),
                _mm_cmplt_epi8(x, _mm_set1_epi8(0x20)));
        return _mm_movemask_epi8(special);
    }
#endif

    /// The common string, shorter than sixteen bytes with nothing to check in it, ends within one
    /// load: the end quote of the string whose contents start at `p`, with its first eight bytes
    /// (zero-padded, as JsonIndex::keyPrefix gives them) in `head`; null when string() must decide.
    /// Otherwise `plain` receives how many of its first bytes are known to need no attention.
    [[gnu::always_inline]] const char *shortPlainString(const char *p, quint64 &head, quint32 &plain) const
    {
        plain = 0;
#if defined(__SSE2__) && defined(__x86_64__)
        if (m_end - p >= 16) {
            const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
            const int mask = specialBytes(x);
            if (mask == 0) {
                plain = 16;
                return nullptr;
            }
            const unsigned length = unsigned(__builtin_ctz(unsigned(mask)));
            if (p[length] == '"') {
                const auto word = quint64(_mm_cvtsi128_si64(x));
                head = length >= 8 ? word : word & ((quint64(1) << (8 * length)) - 1);
                return p + length;
            }
            plain = length;
        }
#else
        Q_UNUSED(p);
        Q_UNUSED(head);
#endif
        return nullptr;
    }

    /// A string at m_p (on its opening quote), the short plain one in one go: its contents' span,
    /// whether it has escapes and, when `head` is given (for a key), its first eight bytes.
    [[gnu::always_inline]] bool quickString(quint32 &begin, quint32 &length, bool &escaped, quint64 *head)
    {
        const char *const contents = m_p + 1;
        quint64 first = 0;
        quint32 plain;
        if (const char *const quote = shortPlainString(contents, first, plain)) {
            if (head)
                *head = first;
            begin = quint32(contents - m_begin);
            length = quint32(quote - contents);
            escaped = false;
            m_p = quote + 1;
            return true;
        }
        if (!string(begin, length, escaped, plain))
            return false;
        if (head)
            *head = keyPrefixAt(begin, length);
        return true;
    }

    /// Skips the bytes that need no attention inside a string: everything but '"', '\\',
    /// control characters and non-ASCII bytes.
    void skipPlain()
    {
        const char *p = m_p;
        const char *const end = m_end;
#if defined(__SSE2__)
        while (end - p >= 16) {
            const int mask = specialBytes(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p)));
            if (mask != 0) {
                m_p = p + __builtin_ctz(unsigned(mask));
                return;
            }
            p += 16;
        }
#endif
        while (p < end) {
            const auto c = static_cast<unsigned char>(*p);
            if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80)
                break;
            ++p;
        }
        m_p = p;
    }

    /// A string at m_p (on its opening quote); its contents' span and whether it has escapes.
    /// The first `plain` bytes of its contents are known to need no attention.
    [[gnu::always_inline]] bool string(quint32 &begin, quint32 &length, bool &escaped, quint32 plain = 0)
    {
        ++m_p;
        begin = quint32(m_p - m_begin);
        m_p += plain;
        escaped = false;
        for (;;) {
            skipPlain();
            if (m_p == m_end)
                return false;
            const auto c = static_cast<unsigned char>(*m_p);
            if (c == '"') {
                length = quint32(m_p - m_begin) - begin;
                ++m_p;
                return true;
            }
            if (c < 0x20)
                return false;
            if (c >= 0x80) {
                if (!utf8Sequence())
                    return false;
                continue;
            }
            if (c != '\\') {
                ++m_p;
                continue;
            }
            escaped = true;
            if (++m_p == m_end)
                return false;
            const char e = *m_p++;
            switch (e) {
            case '"':
            case '\\':
            case '/':
            case 'b':
            case 'f':
            case 'n':
            case 'r':
            case 't':
                break;
            case 'u': {
                quint32 unit;
                if (!unicodeEscape(unit))
                    return false;
                if (unit >= 0xDC00 && unit <= 0xDFFF)
                    return false;
                if (unit >= 0xD800 && unit <= 0xDBFF) {
                    quint32 low;
                    if (m_end - m_p < 2 || m_p[0] != '\\' || m_p[1] != 'u')
                        return false;
                    m_p += 2;
                    if (!unicodeEscape(low) || low < 0xDC00 || low > 0xDFFF)
                        return false;
                }
                break;
            }
            default:
                return false;
            }
        }
    }

    static bool digit(char c)
    {
        return c >= '0' && c <= '9';
    }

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

    /// JsonIndex::keyPrefix of a key in the text. A key is nearly always followed by eight more bytes
    /// (its value and the object's end), so one whole load and a mask do it; copying just the key's
    /// bytes would make the next load of the prefix wait on the partial stores.
    quint64 keyPrefixAt(quint32 begin, quint32 length) const
    {
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
        if (m_end - (m_begin + begin) >= 8) {
            quint64 word;
            std::memcpy(&word, m_begin + begin, 8);
            return length >= 8 ? word : word & ((quint64(1) << (8 * length)) - 1);
        }
#endif
        return JsonIndex::keyPrefix(m_begin + begin, length);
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

    /// A value at m_p, the member of key `keyBegin`, `keyLength` (none: 0, 0) with that key's prefix.
    bool value(quint32 keyBegin, quint32 keyLength, bool keyEscaped, quint64 keyPrefix)
    {
        if (m_p == m_end)
            return false;
        const size_t index = m_nodes.size();
        open(keyBegin, keyLength, keyEscaped, keyPrefix);
        switch (*m_p) {
        case '{': {
            if (++m_depth > MaxDepth)
                return false;
            m_nodes[index].kind = Kind::Object;
            ++m_p;
            whitespace();
            quint32 previous = 0;
            if (m_p < m_end && *m_p == '}') {
                ++m_p;
            } else {
                for (;;) {
                    if (m_p == m_end || *m_p != '"')
                        return false;
                    quint32 kb, kl;
                    bool ke;
                    quint64 kp;
                    if (!quickString(kb, kl, ke, &kp))
                        return false;
                    // Compact text has the next token right there; only otherwise look past white space.
                    if (m_p == m_end || *m_p != ':') {
                        whitespace();
                        if (m_p == m_end || *m_p != ':')
                            return false;
                    }
                    ++m_p;
                    if (m_p == m_end || *m_p != '"')
                        whitespace();
                    const auto member = quint32(m_nodes.size());
                    if (m_p < m_end && *m_p == '"') {
                        // Most members are texts: they need no descent.
                        Node &node = open(kb, kl, ke, kp);
                        node.kind = Kind::String;
                        if (!quickString(node.begin, node.length, node.escaped, nullptr))
                            return false;
                        node.end = member + 1;
                        node.previous = previous;
                    } else {
                        if (!value(kb, kl, ke, kp))
                            return false;
                        m_nodes[member].previous = previous;
                    }
                    previous = member;
                    if (m_p == m_end || (*m_p != ',' && *m_p != '}'))
                        whitespace();
                    if (m_p == m_end)
                        return false;
                    if (*m_p == ',') {
                        ++m_p;
                        if (m_p == m_end || *m_p != '"')
                            whitespace();
                        continue;
                    }
                    if (*m_p != '}')
                        return false;
                    ++m_p;
                    break;
                }
            }
            m_nodes[index].last = previous;
            --m_depth;
            break;
        }
        case '[': {
            if (++m_depth > MaxDepth)
                return false;
            m_nodes[index].kind = Kind::Array;
            ++m_p;
            whitespace();
            if (m_p < m_end && *m_p == ']') {
                ++m_p;
            } else {
                for (;;) {
                    if (!value(0, 0, false, 0))
                        return false;
                    whitespace();
                    if (m_p == m_end)
                        return false;
                    if (*m_p == ',') {
                        ++m_p;
                        whitespace();
                        continue;
                    }
                    if (*m_p != ']')
                        return false;
                    ++m_p;
                    break;
                }
            }
            --m_depth;
            break;
        }
        case '"': {
            Node &node = m_nodes[index];
            node.kind = Kind::String;
            if (!string(node.begin, node.length, node.escaped))
                return false;
            break;
        }
        case 't':
            if (!literal("true"))
                return false;
            m_nodes[index].kind = Kind::Bool;
            m_nodes[index].boolean = true;
            break;
        case 'f':
            if (!literal("false"))
                return false;
            m_nodes[index].kind = Kind::Bool;
            break;
        case 'n':
            if (!literal("null"))
                return false;
            break;
        default:
            if (!number(m_nodes[index]))
                return false;
            break;
        }
        m_nodes[index].end = quint32(m_nodes.size());
        return true;
    }

    const char *m_begin;
    const char *m_p;
    const char *m_end;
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

std::shared_ptr<const JsonIndex> JsonIndex::parseObject(const QByteArray &text)
{
    if (text.size() >= qsizetype(std::numeric_limits<quint32>::max()))
        return nullptr;
    auto doc = std::make_shared<JsonIndex>();
    doc->m_text = text;
    if (!Scanner(doc->m_text, doc->m_nodes).document())
        return nullptr;
    return doc;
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
