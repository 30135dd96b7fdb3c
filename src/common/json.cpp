#include "common/json.h"

#include <cmath>
#include <limits>

namespace ostrelin::json {

std::optional<bj::value> parse(std::string_view text)
{
    boost::system::error_code ec;
    bj::value v = bj::parse(text, ec);
    if (ec)
        return std::nullopt;
    return v;
}

QByteArray serialize(const bj::value &value)
{
    const std::string s = bj::serialize(value);
    return QByteArray(s.data(), qsizetype(s.size()));
}

qint64 addCounts(qint64 a, qint64 b)
{
    qint64 out = 0;
    if (!__builtin_add_overflow(a, b, &out))
        return out;
    return b > 0 ? std::numeric_limits<qint64>::max() : std::numeric_limits<qint64>::min();
}

qint64 toInt(const bj::value *v)
{
    if (!v)
        return 0;
    switch (v->kind()) {
    case bj::kind::int64:
        return v->get_int64();
    case bj::kind::uint64:
        return v->get_uint64() > quint64(std::numeric_limits<qint64>::max()) ? std::numeric_limits<qint64>::max()
                                                                             : qint64(v->get_uint64());
    case bj::kind::double_: {
        const double d = std::trunc(v->get_double());
        if (std::isnan(d))
            return 0;
        // Converting a real outside the 64-bit range is undefined: saturate instead.
        if (d >= 9223372036854775807.0)
            return std::numeric_limits<qint64>::max();
        if (d <= -9223372036854775808.0)
            return std::numeric_limits<qint64>::min();
        return qint64(d);
    }
    default:
        return 0;
    }
}

double toReal(const bj::value *v)
{
    if (!v)
        return 0;
    switch (v->kind()) {
    case bj::kind::int64:
        return double(v->get_int64());
    case bj::kind::uint64:
        return double(v->get_uint64());
    case bj::kind::double_:
        return std::isfinite(v->get_double()) ? v->get_double() : 0;
    default:
        return 0;
    }
}

} // namespace ostrelin::json
