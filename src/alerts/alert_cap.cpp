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

Shield AlertCap::historyEntry(const QDateTime &from, const QDateTime &to)
{
    Shield entry = homeEntry();
    entry.id
        = HistoryTarget + QString::number(from.toMSecsSinceEpoch()) + u'-' + QString::number(to.toMSecsSinceEpoch());
    return entry;
}

std::optional<std::pair<QDateTime, QDateTime>> AlertCap::spanOf(const QString &id)
{
    if (!id.startsWith(HistoryTarget))
        return std::nullopt;
    const QStringList bounds = id.mid(HistoryTarget.size()).split(u'-');
    bool fromOk = false;
    bool toOk = false;
    const qint64 from = bounds.value(0).toLongLong(&fromOk);
    const qint64 to = bounds.value(1).toLongLong(&toOk);
    if (bounds.size() != 2 || !fromOk || !toOk || from > to)
        return std::nullopt;
    return std::pair { QDateTime::fromMSecsSinceEpoch(from, Qt::UTC), QDateTime::fromMSecsSinceEpoch(to, Qt::UTC) };
}

void AlertCap::offer(const Shield &entry, const Payload &payload)
{
    if (textOf(payload, "t") == QuietOver) {
        quietOver(entry);
        return;
    }
    // What quiet hours held of a shield's health and still stands is told first in their digest.
    if (textOf(payload, "t") == "health" && undigested(entry) > 0) {
        m_still.append({ entry, payload });
        quietOver(entry);
        return;
    }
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
    if (entry.cloud())
        m_accounts.insert(entry.id);
    if (!m_summaryDue) {
        m_summaryDue = true;
        m_summary = Scheduler::instance().singleShot(Window, [this] { flush(); });
    }
}

void AlertCap::stop()
{
    m_digest.cancel();
    m_quietOver.clear();
    m_still.clear();
    m_summary.cancel();
    m_summaryDue = false;
    // The summary is dropped, but what it would have told was held all the same: the ledger says so.
    release();
}

void AlertCap::release()
{
    const QString why = AlertLedger::overallWords(m_count, m_shields.size() - m_accounts.size(), m_accounts.size());
    for (HeldAlert &held : std::exchange(m_held, {})) {
        held.why = why;
        AlertLedger::instance().record(std::move(held));
    }
    m_count = 0;
    m_shields.clear();
    m_accounts.clear();
    m_levels = bj::object();
}

QDateTime AlertCap::digestedUntil(const QString &pairingId)
{
    if (const auto found = m_digested.constFind(pairingId); found != m_digested.constEnd())
        return *found;
    if (!m_lastDigest) {
        // The last digest the history keeps: what was held before it was told then.
        m_lastDigest = QDateTime::fromMSecsSinceEpoch(0, Qt::UTC);
        if (AlertHistory *history = AlertLedger::instance().history()) {
            HistoryFilter told;
            told.level = QStringLiteral("digest");
            told.shown = true;
            const QList<AlertRecord> last = history->find(told, 1);
            if (!last.isEmpty())
                m_lastDigest = last.first().at;
        }
    }
    return *m_lastDigest;
}

qint64 AlertCap::undigested(const Shield &entry)
{
    AlertHistory *history = AlertLedger::instance().history();
    if (!history)
        return 0;
    history->flush();
    HistoryFilter held;
    held.pairingId = entry.id;
    held.shown = false;
    held.reason = AlertLedger::reasonKey(HeldReason::Quiet);
    held.from = digestedUntil(entry.id);
    return history->tally(held).count;
}

void AlertCap::quietOver(const Shield &entry)
{
    // Without a history there is nothing to count from.
    if (!AlertLedger::instance().history())
        return;
    if (std::none_of(m_quietOver.begin(), m_quietOver.end(), [&](const Shield &s) { return s.id == entry.id; }))
        m_quietOver.append(entry);
    if (!m_digest.active())
        m_digest = Scheduler::instance().singleShot(DigestAfter, [this] { digest(); });
}

void AlertCap::digest()
{
    const QDateTime now = Scheduler::instance().now().toUTC();
    AlertHistory *history = AlertLedger::instance().history();
    const QList<Shield> pairings = std::exchange(m_quietOver, {});
    const auto still = std::exchange(m_still, {});
    qint64 count = 0;
    qint64 shields = 0;
    std::optional<QDateTime> first;
    bj::object levels;
    if (history) {
        // Everything recorded so far is counted, and nothing of it twice.
        history->flush();
        for (const Shield &entry : pairings) {
            HistoryFilter held;
            held.pairingId = entry.id;
            held.shown = false;
            held.reason = AlertLedger::reasonKey(HeldReason::Quiet);
            held.from = digestedUntil(entry.id);
            held.to = now.addMSecs(1);
            const AlertHistory::Tally tally = history->tally(held);
            m_digested.insert(entry.id, now.addMSecs(1));
            if (tally.count == 0)
                continue;
            count += tally.count;
            ++shields;
            for (const auto &[level, n] : tally.levels)
                add(levels, level.toStdString(), n);
            if (!first || *tally.first < *first)
                first = tally.first;
        }
    }
    if (count == 0) {
        // Quiet hours that held nothing are not told; what stands is told as itself.
        for (const auto &[entry, payload] : still)
            send(entry, payload, now.toMSecsSinceEpoch());
        return;
    }
    bj::array stillLines;
    for (const auto &[entry, payload] : still) {
        QString line;
        if (textOf(payload, "level") == "down") {
            line = entry.label() + QStringLiteral(" ne répond toujours pas");
        } else {
            try {
                line = notifications::describe(payload).title;
            } catch (const std::exception &) { }
        }
        if (!line.isEmpty())
            stillLines.push_back(json::toJson(line));
    }
    Payload digest;
    digest["t"] = "digest";
    digest["count"] = count;
    digest["shields"] = shields;
    digest["still"] = std::move(stillLines);
    digest["levels"] = std::move(levels);
    devlog::write(QStringLiteral("desktop alerts: quiet hours held %1 alerts on %2 pairings").arg(count).arg(shields));
    send(historyEntry(*first, now), digest, now.toMSecsSinceEpoch());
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
    // Shields and Skerra accounts apart, so that the summary names each for what it is.
    summary["shields"] = m_shields.size() - m_accounts.size();
    summary["accounts"] = m_accounts.size();
    summary["levels"] = std::move(m_levels);
    devlog::write(QStringLiteral("desktop alerts: %1 alerts of %2 pairings folded into one summary")
                      .arg(m_count)
                      .arg(m_shields.size()));
    release();
    send(homeEntry(), summary, Scheduler::instance().now().toMSecsSinceEpoch());
}

} // namespace ostrelin
