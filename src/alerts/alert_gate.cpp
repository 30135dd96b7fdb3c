#include "alerts/alert_gate.h"

#include <algorithm>

namespace ostrelin {

namespace bj = json::bj;

namespace {

void increment(bj::object &counts, std::string_view key)
{
    bj::value &v = counts[key];
    v = v.is_int64() ? v.get_int64() + 1 : std::int64_t(1);
}

std::string_view textOf(const bj::object &payload, std::string_view key)
{
    const bj::value *v = payload.if_contains(key);
    return v && v->is_string() ? std::string_view(v->get_string()) : std::string_view();
}

} // namespace

int AlertGate::rank(const QString &level)
{
    if (level == u"throttle")
        return 1;
    if (level == u"challenge")
        return 2;
    if (level == u"block")
        return 3;
    if (level == u"ban")
        return 4;
    if (level == u"money")
        return 5;
    if (level == u"approval")
        return 6;
    return 0;
}

bool AlertGate::expired(const Last &last, qint64 now) const
{
    return now - last.at >= window.count();
}

void AlertGate::forgetExpired(qint64 now)
{
    m_last.removeIf([&](const auto &entry) { return expired(entry.value(), now); });
}

bool AlertGate::fresh(const QString &key, const QString &level, const QDateTime &now)
{
    const int r = rank(level);
    const qint64 t = now.toMSecsSinceEpoch();
    if (const auto it = m_last.constFind(key); it != m_last.constEnd() && !expired(*it, t) && it->rank >= r)
        return false;
    m_last.insert(key, Last { r, t });
    // An expired entry decides nothing, so dropping it changes no answer; doing it whenever the map has
    // doubled keeps a gate that is never flushed (a Skerra account's) to the keys of the last window.
    if (m_last.size() >= m_pruneAt) {
        forgetExpired(t);
        m_pruneAt = std::max<qsizetype>(64, 2 * m_last.size());
    }
    return true;
}

std::optional<Duration> AlertGate::sinceLast(const QString &key, const QDateTime &now) const
{
    const auto it = m_last.constFind(key);
    if (it == m_last.constEnd())
        return std::nullopt;
    return Duration(now.toMSecsSinceEpoch() - it->at);
}

bool AlertGate::room(const bj::object &payload, const QDateTime &now)
{
    const qint64 t = now.toMSecsSinceEpoch();
    std::erase_if(m_sent, [&](qint64 at) { return t - at >= roomWindow.count(); });
    if (qsizetype(m_sent.size()) < roomLimit) {
        m_sent.push_back(t);
        return true;
    }
    ++m_count;
    increment(m_levels, textOf(payload, "level"));
    if (const std::string_view country = textOf(payload, "country"); !country.empty())
        increment(m_countries, country);
    return false;
}

std::optional<bj::object> AlertGate::flush(const QDateTime &now, const QString &install, bool quiet)
{
    forgetExpired(now.toMSecsSinceEpoch());
    if (m_count == 0)
        return std::nullopt;
    bj::object summary;
    summary["t"] = "summary";
    summary["install"] = json::toJson(install);
    summary["count"] = m_count;
    summary["levels"] = std::move(m_levels);
    summary["countries"] = std::move(m_countries);
    m_count = 0;
    m_levels = bj::object();
    m_countries = bj::object();
    if (quiet)
        return std::nullopt;
    return summary;
}

} // namespace ostrelin
