/*
 * Replaces selected characters by visible backslash escapes; both public functions run the same
 * pass and differ only in the test they hand it.
 */
#include "platform/plain_text.h"

#include <algorithm>

namespace ostrelin::plaintext {

namespace {

bool isLogControl(char16_t c)
{
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029 || isBidiControl(c);
}

// Every character `escaped` picks written as "\uXXXX"; the text itself when there is none.
template <typename Pick> QString escape(const QString &text, Pick escaped)
{
    // A search comes first, so text with nothing to escape returns without a new buffer being
    // built.
    const auto first = std::find_if(text.cbegin(), text.cend(), [&](QChar c) { return escaped(c.unicode()); });
    if (first == text.cend())
        return text;
    QString out;
    out.reserve(text.size() + 8);
    out.append(QStringView(text.cbegin(), first));
    for (auto it = first; it != text.cend(); ++it) {
        const char16_t c = it->unicode();
        if (!escaped(c)) {
            out += *it;
            continue;
        }
        out += u"\\u";
        // Four hex digits, highest first: 0x202E shifts by 12, 8, 4 and 0 to give 2, 0, 2, E.
        for (int shift = 12; shift >= 0; shift -= 4)
            out += QChar(u"0123456789ABCDEF"[(c >> shift) & 0xF]);
    }
    return out;
}

} // namespace

QString shown(const QString &text)
{
    return escape(text, [](char16_t c) { return isBidiControl(c); });
}

QString logged(const QString &text)
{
    return escape(text, isLogControl);
}

} // namespace ostrelin::plaintext
