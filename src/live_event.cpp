#include "live_event.h"

#include <cmath>
#include <limits>

namespace ostrelin {

namespace bj = json::bj;

namespace {

const bj::value *member(const bj::object &o, std::string_view key)
{
    return o.if_contains(key);
}

qint64 toInteger(const bj::value *v)
{
    if (!v)
        return 0;
    switch (v->kind()) {
    case bj::kind::int64:
        return v->get_int64();
    case bj::kind::uint64: {
        const auto u = v->get_uint64();
        return u > quint64(std::numeric_limits<qint64>::max()) ? std::numeric_limits<qint64>::max() : qint64(u);
    }
    case bj::kind::double_: {
        const double d = std::trunc(v->get_double());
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

} // namespace

QString LiveRecord::text(std::string_view key, const QString &fallback) const
{
    const bj::value *v = member(*m_object, key);
    if (!v || !v->is_string())
        return fallback;
    return json::toQString(v->get_string());
}

std::string_view LiveRecord::textView(std::string_view key) const
{
    const bj::value *v = member(*m_object, key);
    if (!v || !v->is_string())
        return {};
    return v->get_string();
}

qint64 LiveRecord::integer(std::string_view key) const
{
    return toInteger(member(*m_object, key));
}

std::optional<QDateTime> LiveRecord::time(std::string_view key) const
{
    const bj::value *v = member(*m_object, key);
    if (!v || !v->is_number())
        return std::nullopt;
    if (v->is_double() ? !(v->get_double() > 0) : toInteger(v) <= 0)
        return std::nullopt;
    // Beyond the year 9999 an instant is not worth showing.
    const qint64 secs = std::min<qint64>(toInteger(v), 253402300799);
    return QDateTime::fromSecsSinceEpoch(secs, Qt::UTC);
}

std::vector<LiveTickApp> LiveTick::apps() const
{
    std::vector<LiveTickApp> apps;
    const bj::value *list = member(*m_object, "apps");
    if (!list || !list->is_array())
        return apps;
    for (const bj::value &element : list->get_array()) {
        if (!element.is_object())
            continue;
        const bj::value *id = member(element.get_object(), "id");
        if (!id || !id->is_string() || id->get_string().empty())
            continue;
        apps.push_back(LiveTickApp(m_owner, &element.get_object()));
    }
    return apps;
}

bool LiveAttack::enforced() const
{
    const bj::value *v = member(*m_object, "enforced");
    return !(v && v->is_bool() && !v->get_bool());
}

QString LiveAttack::label(bool isEn) const
{
    const std::string_view order[2][4] = {{"fr", "en", "code", "rule"}, {"en", "fr", "code", "rule"}};
    for (std::string_view key : order[isEn ? 1 : 0]) {
        const bj::value *v = member(*m_object, key);
        if (v && v->is_string() && !v->get_string().empty())
            return json::toQString(v->get_string());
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

    // One arena per event: the whole object is freed at once when its last record goes.
    boost::system::error_code ec;
    bj::value value = bj::parse(json::view(event.data), ec, bj::make_shared_resource<bj::monotonic_resource>());
    if (ec || !value.is_object())
        return std::nullopt;
    auto object = std::make_shared<const bj::object>(std::move(value.get_object()));
    switch (name) {
    case Name::Hello:
        return LiveEvent(LiveHello());
    case Name::Tick:
        return LiveEvent(LiveTick(std::move(object)));
    case Name::Attack:
        return LiveEvent(LiveAttack(std::move(object)));
    case Name::Action:
        return LiveEvent(LiveAction(std::move(object)));
    case Name::Notice:
        return LiveEvent(LiveNotice(std::move(object)));
    }
    return std::nullopt;
}

} // namespace ostrelin
