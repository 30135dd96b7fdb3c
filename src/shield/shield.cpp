#include "shield/shield.h"

#include "platform/errors.h"
#include "platform/plain_text.h"

#include <QUrl>

namespace ostrelin {

namespace {

QString required(const json::bj::object &o, std::string_view key)
{
    const auto *v = o.if_contains(key);
    if (!v || !v->is_string())
        throw FormatError(QStringLiteral("stored shield without a text \"%1\"").arg(json::toQString(key)));
    return json::toQString(v->get_string());
}

QString optional(const json::bj::object &o, std::string_view key, const QString &fallback)
{
    const auto *v = o.if_contains(key);
    if (!v || !v->is_string())
        return fallback;
    return json::toQString(v->get_string());
}

} // namespace

Shield Shield::fromJson(const json::bj::value &value)
{
    const auto *o = value.if_object();
    if (!o)
        throw FormatError(QStringLiteral("stored shield is not a JSON object"));
    Shield s;
    s.id = required(*o, "id");
    s.url = required(*o, "url");
    s.name = optional(*o, "name", QString());
    s.install_id = optional(*o, "install_id", QString());
    s.device_id = optional(*o, "device_id", QString());
    s.key = required(*o, "key");
    s.kind = optional(*o, "kind", QStringLiteral("shield"));
    return s;
}

json::bj::object Shield::toJson() const
{
    json::bj::object o;
    o["id"] = json::toJson(id);
    o["url"] = json::toJson(url);
    o["name"] = json::toJson(name);
    o["install_id"] = json::toJson(install_id);
    o["device_id"] = json::toJson(device_id);
    o["key"] = json::toJson(key);
    o["kind"] = json::toJson(kind);
    return o;
}

QString Shield::label() const
{
    // The name and the install id come from the shield's pairing code and answer.
    if (!name.isEmpty())
        return plaintext::shown(name);
    if (!install_id.isEmpty())
        return plaintext::shown(install_id);
    return QUrl(url).host();
}

} // namespace ostrelin
