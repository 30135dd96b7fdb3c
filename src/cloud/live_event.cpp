#include "cloud/live_event.h"

#include "platform/plain_text.h"

#include <algorithm>

namespace ostrelin {

namespace bj = json::bj;

namespace {

using Node = JsonIndex::Node;
using Kind = JsonIndex::Kind;

} // namespace

QByteArray LiveRecord::textBytes(std::string_view key) const
{
    const Node *v = member(key);
    return v && v->kind == Kind::String ? m_doc->stringBytes(*v) : QByteArray();
}

bool LiveRecord::textEquals(std::string_view key, QByteArrayView utf8) const
{
    const Node *v = member(key);
    if (!v || v->kind != Kind::String)
        return false;
    if (!v->escaped)
        return QByteArrayView(m_doc->text() + v->begin, v->length) == utf8;
    return m_doc->stringBytes(*v) == utf8;
}

QString LiveRecord::text(std::string_view key, const QString &fallback) const
{
    const Node *v = member(key);
    if (!v || v->kind != Kind::String)
        return fallback;
    if (!v->escaped)
        return plaintext::shown(QString::fromUtf8(m_doc->text() + v->begin, v->length));
    return plaintext::shown(QString::fromUtf8(m_doc->stringBytes(*v)));
}

qint64 LiveRecord::integer(std::string_view key) const
{
    return JsonIndex::integer(member(key));
}

std::optional<QDateTime> LiveRecord::time(std::string_view key) const
{
    const Node *v = member(key);
    if (!v || (v->kind != Kind::Int64 && v->kind != Kind::Uint64 && v->kind != Kind::Double))
        return std::nullopt;
    if (v->kind == Kind::Double ? !(v->number.d > 0) : JsonIndex::integer(v) <= 0)
        return std::nullopt;
    // Beyond the year 9999 an instant is not worth showing.
    const qint64 secs = std::min<qint64>(JsonIndex::integer(v), 253402300799);
    return QDateTime::fromSecsSinceEpoch(secs, Qt::UTC);
}

std::vector<LiveTickApp> LiveTick::apps() const
{
    std::vector<LiveTickApp> apps;
    const Node *list = member("apps");
    if (!list || list->kind != Kind::Array)
        return apps;
    m_doc->forEachChild(*list, [&](const Node &element) {
        if (element.kind != Kind::Object)
            return;
        const Node *id = m_doc->member(element, "id");
        if (!id || id->kind != Kind::String || id->length == 0)
            return;
        apps.push_back(LiveTickApp(m_doc, &element));
    });
    return apps;
}

bool LiveAttack::enforced() const
{
    const Node *v = member("enforced");
    return !(v && v->kind == Kind::Bool && !v->boolean);
}

QString LiveAttack::label(bool isEn) const
{
    const std::string_view order[2][4] = { { "fr", "en", "code", "rule" }, { "en", "fr", "code", "rule" } };
    for (std::string_view key : order[isEn ? 1 : 0]) {
        const Node *v = member(key);
        if (v && v->kind == Kind::String && v->length > 0)
            return text(key);
    }
    return QString();
}

bj::object LiveNotice::push() const
{
    bj::object p;
    p["t"] = json::toJson(kind());
    p["install"] = json::toJson(host());
    p["title"] = json::toJson(title());
    p["level"] = json::toJson(level());
    p["count"] = count();
    p["ip"] = json::toJson(ip());
    p["country"] = json::toJson(country());
    p["enforced"] = level() != QLatin1String("observed");
    p["detail"] = json::toJson(app());
    return p;
}

std::optional<LiveEvent> LiveEvent::parse(const SseEvent &event)
{
    enum class Name { Hello, Tick, Attack, Action, Notice };
    Name name;
    const QByteArray &n = event.name;
    if (n == "attack")
        name = Name::Attack;
    else if (n == "tick")
        name = Name::Tick;
    else if (n == "action")
        name = Name::Action;
    else if (n == "notice")
        name = Name::Notice;
    else if (n == "hello")
        name = Name::Hello;
    else
        return std::nullopt; // unknown names are not even decoded

    auto doc = JsonIndex::parseObject(event.data);
    if (!doc)
        return std::nullopt;
    switch (name) {
    case Name::Hello:
        return LiveEvent(LiveHello());
    case Name::Tick:
        return LiveEvent(LiveTick(std::move(doc)));
    case Name::Attack:
        return LiveEvent(LiveAttack(std::move(doc)));
    case Name::Action:
        return LiveEvent(LiveAction(std::move(doc)));
    case Name::Notice:
        return LiveEvent(LiveNotice(std::move(doc)));
    }
    return std::nullopt;
}

} // namespace ostrelin
