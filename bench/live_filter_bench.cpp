// The live list's filter on a full list of 300 events: a new search applied to all of them (as on
// each key the user types), and one live event arriving while a search and a chip are set. Each has
// its reference in the same run: the same change with nothing to narrow (every row let through), and
// the event arriving in the list alone, without the filter over it.
#include "ui/shield/live_filter.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <optional>
#include <vector>

using namespace ostrelin;

namespace {

QByteArray eventJson(int i)
{
    static const char *const countries[] = { "FR", "DE", "US", "BR", "CI", "NL", "RE", "CN" };
    static const char *const severities[] = { "critical", "high", "medium", "low", "info" };
    static const char *const actions[] = { "block", "challenge", "throttle", "allow" };
    return QByteArray(R"({"kind":"signal","action":")") + actions[i % 4] + R"(","severity":")" + severities[i % 5]
        + R"(","title":"Injection SQL sur la connexion","rule":"SQLI-AUTH-)" + QByteArray::number(i % 17)
        + R"(","ip":"198.51.)" + QByteArray::number(i % 250) + '.' + QByteArray::number(i % 200) + R"(","country":")"
        + countries[i % 8] + R"(","method":"POST","path":"/api/v2/customers/)" + QByteArray::number(i * 7919)
        + R"(/orders?include=items","time":"2026-03-14T08:59:00Z","enforced":true})";
}

ShieldEvent event(int i)
{
    return ShieldEvent(json::parse(eventJson(i))->as_object());
}

void fill(LiveList &list)
{
    for (int i = 0; i < LiveList::Capacity; ++i)
        list.prepend(event(i));
}

/// A new search over 300 events, two texts in turn. With range(0) 1 each text narrows the list to
/// other rows; 0 is the reference: two texts that every row holds, so the same refiltering runs and
/// every row stays shown.
void BM_LiveFilterSearch(benchmark::State &state)
{
    LiveList list;
    fill(list);
    LiveFilter filter(list);
    const bool narrow = state.range(0) != 0;
    const QString queries[] = { narrow ? QStringLiteral("allemagne") : QStringLiteral("/api"),
        narrow ? QStringLiteral("198.51.1") : QStringLiteral("sqli") };
    int turn = 0;
    qint64 shown = 0;
    for (auto _ : state) {
        filter.setQuery(queries[turn]);
        turn ^= 1;
        shown += filter.count();
    }
    benchmark::DoNotOptimize(shown);
    state.counters["events"] = double(list.count());
    state.counters["shown"] = double(filter.count());
}
BENCHMARK(BM_LiveFilterSearch)->ArgName("narrowing")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

/// One live event into a full list; range(0) 1 with a search and a level chip set over it, 0 the
/// list alone (no filter model at all).
void BM_LiveFilterNewEvent(benchmark::State &state)
{
    LiveList list;
    fill(list);
    std::optional<LiveFilter> filter;
    if (state.range(0) != 0) {
        filter.emplace(list);
        filter->setQuery(QStringLiteral("sqli-auth-3"));
        filter->toggleLevel(QStringLiteral("high"));
    }
    // Made beforehand: reading the stream line is the stream's cost, not the list's.
    std::vector<ShieldEvent> events;
    for (int i = 0; i < 1000; ++i)
        events.push_back(event(i + LiveList::Capacity));
    std::size_t next = 0;
    for (auto _ : state) {
        list.prepend(events[next]);
        next = (next + 1) % events.size();
    }
    state.counters["shown"] = filter ? double(filter->count()) : double(list.count());
}
BENCHMARK(BM_LiveFilterNewEvent)->ArgName("filtered")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
