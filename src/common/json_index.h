#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <boost/container/small_vector.hpp>

#include <cstring>
#include <memory>
#include <string_view>

namespace ostrelin {

/// A validated JSON object as received: its text and an index of its values in document order.
/// Strict (RFC 8259, UTF-8, nesting at most 32 deep); strings are decoded only when read.
/// Stream events (a shield's, Skerra's live ones) are small and many, so this replaces a general
/// tree for them: one allocation for the index, none per member, and only the members read are
/// ever decoded.
class JsonIndex
{
public:
    enum class Kind : quint8 { Null, Bool, Int64, Uint64, Double, String, Array, Object };
    struct Node
    {
        /// The key's first eight bytes as they stand in the text, zero-padded: most keys are that
        /// short, so a lookup compares them with one integer comparison.
        quint64 keyPrefix = 0;
        union {
            qint64 i;
            quint64 u;
            double d;
        } number { 0 };
        /// Member key, inside its quotes (objects' members only).
        quint32 keyBegin = 0;
        quint32 keyLength = 0;
        /// String contents inside the quotes.
        quint32 begin = 0;
        quint32 length = 0;
        /// Index one past this node's last descendant: the next sibling.
        quint32 end = 0;
        /// Objects: index of the last member; members: index of the previous member (0: none).
        /// Lookups walk members backwards, so the last of a repeated key is found first.
        quint32 last = 0;
        quint32 previous = 0;
        Kind kind = Kind::Null;
        bool boolean = false;
        /// The string (value or key) holds escapes and must be decoded.
        bool escaped = false;
        bool keyEscaped = false;
    };

    /// The document, or null when `text` is not valid JSON or not an object.
    [[nodiscard]] static std::shared_ptr<const JsonIndex> parseObject(const QByteArray &text);

    /// A number's integer value (reals truncated toward zero, saturating at the 64-bit range;
    /// infinities included), 0 for anything that is not a number.
    [[nodiscard]] static qint64 integer(const Node *v);

    // User-provided, so that make_shared does not zero the inline node storage first.
    JsonIndex() { }

    [[nodiscard]] const Node &root() const { return m_nodes.front(); }
    /// The document's text.
    [[nodiscard]] const char *text() const { return m_text.constData(); }
    [[nodiscard]] const QByteArray &source() const { return m_text; }
    using Nodes = boost::container::small_vector<Node, 16>;
    [[nodiscard]] const Nodes &nodes() const { return m_nodes; }
    /// The first eight bytes of a key, zero-padded, as `Node::keyPrefix` holds them.
    [[nodiscard]] static quint64 keyPrefix(const char *key, size_t length)
    {
        quint64 prefix = 0;
        std::memcpy(&prefix, key, length < 8 ? length : 8);
        return prefix;
    }
    /// The member called `key` of an object node (the last one when repeated), or null.
    [[nodiscard]] const Node *member(const Node &object, std::string_view key) const;
    /// A string node's (or a member key's) decoded UTF-8.
    [[nodiscard]] QByteArray stringBytes(const Node &string) const;
    [[nodiscard]] QByteArray keyBytes(const Node &member) const;
    /// The elements of an array node or the members of an object node, in order.
    template <typename F> void forEachChild(const Node &container, F &&f) const
    {
        const Node *const base = m_nodes.data();
        for (quint32 i = quint32(&container - base) + 1; i < container.end; i = base[i].end)
            f(base[i]);
    }

private:
    QByteArray m_text;
    // Held inline: a live event's object has about a dozen values, so one allocation holds all.
    Nodes m_nodes;
};

} // namespace ostrelin
