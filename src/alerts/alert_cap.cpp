#include "alerts/alert_cap.h"

#include "platform/dev_log.h"

#include <algorithm>

namespace ostrelin {

namespace bj = json::bj;
using notifications::Payload;

namespace {

std::string_view textOf(const Payload &payload, std::string_view key)
{
    const bj::value *v = payload.if_contains(key);
    return v && v->is_string() ? std::string_view(v->get_string()) : std::string_view();
}

std::int64_t countOf(const bj::value &v)
{
    if (v.is_int64())
        return v.get_int64();
    if (v.is_uint64())
        return std::int64_t(std::min<std::uint64_t>(v.get_uint64(), INT64_MAX));
    if (v.is_double())
        return std::int64_t(v.get_double());
    return 0;
}

void add(bj::object &counts, std::string_view key, std::int64_t n)
{
    if (n <= 0)
        return;
    bj::value &v = counts[key];
    v = (v.is_int64() ? v.get_int64() : 0) + n;
}

} // namespace

AlertCap::AlertCap(Sink sink)
    : m_sink(std::move(sink))
{ }

Shield AlertCap::homeEntry()
{
    Shield home;
    home.id = HomeTarget;
    home.name = QStringLiteral("Ostrelin");
    return home;
}

void AlertCap::offer(const Shield &entry, const Payload &payload)
{
    const qint64 now = Scheduler::instance().now().toMSecsSinceEpoch();
    std::erase_if(m_sent, [&](qint64 at) { return now - at >= std::chrono::milliseconds(Window).count(); });
    const bool approval = textOf(payload, "level") == "approval";
    if (approval || qsizetype(m_sent.size()) < Limit) {
        send(entry, payload, now);
        return;
    }
    const bool summary = textOf(payload, "t") == "summary";
    if (m_held.size() >= AlertLedger::Capacity)
        m_held.removeFirst();
    m_held.append(AlertLedger::held(Scheduler::instance().now(), entry.id, entry.label(),
        AlertLedger::subjectOf(payload), payload, HeldReason::SummarisedOverall, QString()));
    // A shield's summary stands for the alerts its gate held; it is folded in with what it names.
    if (summary) {
        const bj::value *count = payload.if_contains("count");
        m_count += int(count ? std::max<std::int64_t>(countOf(*count), 1) : 1);
        if (const bj::value *levels = payload.if_contains("levels"); levels && levels->is_object()) {
            for (const auto &[level, n] : levels->get_object())
                add(m_levels, level, countOf(n));
        }
    } else {
        ++m_count;
        add(m_levels, textOf(payload, "level"), 1);
    }
    m_shields.insert(entry.id);
    if (!m_summaryDue) {
        m_summaryDue = true;
        m_summary = Scheduler::instance().singleShot(Window, [this] { flush(); });
    }
}

void AlertCap::stop()
{
    m_summary.cancel();
    m_summaryDue = false;
    // The summary is dropped, but what it would have told was held all the same: the ledger says so.
    release();
}

void AlertCap::release()
{
    const QString why = AlertLedger::overallWords(m_count, m_shields.size());
    for (HeldAlert &held : std::exchange(m_held, {})) {
        held.why = why;
        AlertLedger::instance().record(std::move(held));
    }
    m_count = 0;
    m_shields.clear();
    m_levels = bj::object();
}

void AlertCap::send(const Shield &entry, const Payload &payload, qint64 now)
{
    m_sent.push_back(now);
    m_sink(entry, payload);
}

void AlertCap::flush()
{
    m_summaryDue = false;
    if (m_count == 0)
        return;
    Payload summary;
    summary["t"] = "overall";
    summary["count"] = m_count;
    summary["shields"] = m_shields.size();
    summary["levels"] = std::move(m_levels);
    devlog::write(QStringLiteral("desktop alerts: %1 alerts of %2 pairings folded into one summary")
                      .arg(m_count)
                      .arg(m_shields.size()));
    release();
    send(homeEntry(), summary, Scheduler::instance().now().toMSecsSinceEpoch());
}

} // namespace ostrelin
