#include "common/json.h"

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

} // namespace ostrelin::json
