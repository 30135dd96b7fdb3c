#pragma once

#include <boost/json.hpp>

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <optional>
#include <string_view>

namespace ostrelin::json {

namespace bj = boost::json;

/// Parses a JSON text; none when it is not valid JSON (or not valid UTF-8 inside strings).
[[nodiscard]] std::optional<bj::value> parse(std::string_view text);
[[nodiscard]] inline std::optional<bj::value> parse(QByteArrayView text)
{
    return parse(std::string_view(text.data(), size_t(text.size())));
}

/// Compact JSON text, keys in the object's own order.
[[nodiscard]] QByteArray serialize(const bj::value &value);

/// A JSON number as a 64-bit integer, the one rule every record reads counts with: integers as they are
/// (clamped to the 64-bit range), reals truncated toward zero; a real beyond the range, infinities
/// included, saturates at the nearer end, and NaN (which a text such as "0e400" decodes to) reads as 0.
/// Anything that is not a number, or none, reads as 0.
[[nodiscard]] qint64 toInt(const bj::value *v);
/// a + b for two counts read with toInt, held at the 64-bit limits like toInt itself instead of wrapping:
/// a shield or a server may send counts that already sit at them.
[[nodiscard]] qint64 addCounts(qint64 a, qint64 b);
/// A JSON number as a real; a non-finite one, anything that is not a number, or none reads as 0.
[[nodiscard]] double toReal(const bj::value *v);

[[nodiscard]] inline QString toQString(std::string_view s)
{
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}
[[nodiscard]] inline bj::string toJson(const QString &s)
{
    const QByteArray utf8 = s.toUtf8();
    return bj::string(std::string_view(utf8.constData(), size_t(utf8.size())));
}
[[nodiscard]] inline std::string_view view(const QByteArray &bytes)
{
    return std::string_view(bytes.constData(), size_t(bytes.size()));
}

} // namespace ostrelin::json
