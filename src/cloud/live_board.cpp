#include "cloud/live_board.h"

#include "platform/scheduler.h"

#include <limits>
#include <numeric>

namespace ostrelin {

LiveRow LiveRow::ofAttack(const LiveAttack &attack)
{
    LiveRow row;
    row.m_attack = attack;
    row.m_ip = attack.textBytes("ip");
    const auto at = attack.at();
    row.m_time = at ? *at : Scheduler::instance().now();
    return row;
}

LiveRow LiveRow::ofSkipped(const LiveTickApp &app, const std::optional<QDateTime> &tickAt)
{
    LiveRow row;
    row.m_skipped = app.skipped();
    row.m_app = app.id();
    row.m_host = app.host();
    row.m_time = tickAt ? *tickAt : Scheduler::instance().now();
    return row;
}

QString LiveRow::outcome() const
{
    if (m_attack && !m_attack->enforced())
        return QStringLiteral("observed");
    if (m_storedOutcome)
        return *m_storedOutcome;
    return m_attack ? QStringLiteral("noted") : QString();
}

bool LiveBoard::apply(const LiveEvent &event)
{
    if (const auto *attack = event.as<LiveAttack>()) {
        ++m_pending;
        add(LiveRow::ofAttack(*attack));
        return true;
    }
    if (const auto *tick = event.as<LiveTick>())
        applyTick(*tick);
    else if (const auto *action = event.as<LiveAction>())
        applyAction(*action);
    return false;
}

void LiveBoard::applyTick(const LiveTick &tick)
{
    const std::vector<LiveTickApp> apps = tick.apps();
    const auto at = tick.at();
    qint64 skippedSum = 0;
    for (const LiveTickApp &app : apps) {
        const qint64 skipped = app.skipped();
        if (skipped <= 0)
            continue;
        add(LiveRow::ofSkipped(app, at));
        skippedSum = skipped > std::numeric_limits<qint64>::max() - skippedSum ? std::numeric_limits<qint64>::max()
                                                                               : skippedSum + skipped;
    }
    push(m_requests, tick.requests());
    push(m_blocked, tick.blocked());
    push(m_attempts,
        skippedSum > std::numeric_limits<qint64>::max() - m_pending ? std::numeric_limits<qint64>::max()
                                                                    : m_pending + skippedSum);
    m_pending = 0;

    ++m_tick;
    for (const LiveTickApp &app : apps) {
        AppEntry &entry = appEntry(app.id());
        entry.lastTick = m_tick;
        push(entry.values, app.requests(), AppSeriesLength);
    }
    for (AppEntry &entry : m_apps) {
        if (entry.lastTick != m_tick)
            push(entry.values, 0, AppSeriesLength);
    }
}

LiveBoard::AppEntry &LiveBoard::appEntry(const QString &id)
{
    auto it = m_apps.find(id);
    if (it != m_apps.end())
        return *it;
    if (m_apps.size() >= MaxApps) {
        auto oldest = m_apps.begin();
        for (auto i = m_apps.begin(); i != m_apps.end(); ++i) {
            if (i->lastTick < oldest->lastTick)
                oldest = i;
        }
        m_apps.erase(oldest);
    }
    return m_apps[id];
}

void LiveBoard::applyAction(const LiveAction &action)
{
    const QByteArray ip = action.textBytes("ip");
    if (ip.isEmpty())
        return;
    const QByteArray app = action.textBytes("app");
    std::optional<QString> outcome;
    for (LiveRow &row : m_rows) {
        if (!row.m_attack || row.m_ip != ip)
            continue;
        if (!app.isEmpty() && !row.m_attack->textEquals("app", app))
            continue;
        if (!outcome)
            outcome = action.outcome();
        row.m_storedOutcome = outcome;
    }
}

void LiveBoard::clear()
{
    m_requests.clear();
    m_blocked.clear();
    m_attempts.clear();
    m_apps.clear();
    m_pending = 0;
}

const LiveBoard::Series *LiveBoard::appSeries(const QString &appId) const
{
    auto it = m_apps.constFind(appId);
    return it == m_apps.cend() ? nullptr : &it->values;
}

qint64 LiveBoard::attempts60() const
{
    return std::accumulate(m_attempts.begin(), m_attempts.end(), qint64(0));
}

double LiveBoard::appRate(const QString &appId) const
{
    const Series *s = appSeries(appId);
    return s ? avg(*s) : 0.0;
}

QList<qint64> LiveBoard::series(const Series &list)
{
    QList<qint64> out;
    out.reserve(SeriesLength);
    const qsizetype n = std::min<qsizetype>(qsizetype(list.size()), SeriesLength);
    for (qsizetype i = n; i < SeriesLength; ++i)
        out.append(0);
    out.append(QList<qint64>(list.end() - n, list.end()));
    return out;
}

double LiveBoard::avg(const Series &list)
{
    if (list.empty())
        return 0.0;
    const qsizetype n = std::min<qsizetype>(qsizetype(list.size()), 5);
    double sum = 0;
    for (auto it = list.end() - n; it != list.end(); ++it)
        sum += double(*it);
    return sum / double(n);
}

void LiveBoard::add(LiveRow row)
{
    m_rows.push_front(std::move(row));
    ++m_added;
    while (qsizetype(m_rows.size()) > MaxRows)
        m_rows.pop_back();
}

void LiveBoard::push(Series &list, qint64 value, qsizetype keep)
{
    list.push_back(value);
    while (qsizetype(list.size()) > keep)
        list.pop_front();
}

} // namespace ostrelin
