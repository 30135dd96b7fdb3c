// LiveBoard.apply over a realistic mix of already-typed live events: a tick a second naming
// a few apps, a burst of attacks, actions on some of the attackers, the odd notice.
#include "cloud/live_board.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <random>

using namespace ostrelin;

namespace {

std::vector<LiveEvent> realisticEvents(int seconds)
{
    std::mt19937 rng(7);
    std::vector<LiveEvent> events;
    auto add = [&](const char *name, const QByteArray &json) {
        if (auto e = LiveEvent::parse(SseEvent { name, json }))
            events.push_back(std::move(*e));
    };
    qint64 at = 1767225600;
    for (int s = 0; s < seconds; ++s) {
        ++at;
        QByteArray apps = "[";
        for (int a = 0; a < 6; ++a) {
            if (a)
                apps += ',';
            apps += "{\"id\":\"prj_" + QByteArray::number(1000 + a) + "\",\"host\":\"app" + QByteArray::number(a)
                + ".shop-example.com\",\"requests\":" + QByteArray::number(rng() % 2000)
                + ",\"skipped\":" + QByteArray::number(rng() % 8 == 0 ? rng() % 5 : 0) + "}";
        }
        add("tick",
            "{\"at\":" + QByteArray::number(at) + ",\"requests\":" + QByteArray::number(rng() % 9000)
                + ",\"blocked\":" + QByteArray::number(rng() % 90) + ",\"apps\":" + apps + "]}");
        const int attacks = 20 + int(rng() % 20);
        for (int i = 0; i < attacks; ++i) {
            const QByteArray ip = "203.0." + QByteArray::number(rng() % 64) + '.' + QByteArray::number(rng() % 256);
            add("attack",
                "{\"app\":\"prj_" + QByteArray::number(1000 + rng() % 6)
                    + "\",\"host\":\"app1.shop-example.com\",\"at\":" + QByteArray::number(at) + ",\"ip\":\"" + ip
                    + "\",\"country\":\"FR\",\"path\":\"/wp-login.php\",\"rule\":\"auth.bruteforce\","
                      "\"en\":\"Brute force\",\"fr\":\"Force brute\",\"enforced\":true}");
            if (rng() % 4 == 0)
                add("action", "{\"ip\":\"" + ip + "\",\"app\":\"prj_1001\",\"outcome\":\"blocked\"}");
        }
        if (rng() % 10 == 0)
            add("notice", R"({"kind":"incident","level":"blocked","app":"prj_1002","title":"Credential stuffing"})");
    }
    return events;
}

void BM_LiveBoardApply(benchmark::State &state)
{
    // In the program each event is applied just after it was parsed, while its document is in
    // cache: 100 s of events keeps the set cache-sized; 2000 s shows the cold-memory case.
    const std::vector<LiveEvent> events = realisticEvents(state.range(0));
    LiveBoard board;
    qint64 attacks = 0;
    for (auto _ : state) {
        for (const LiveEvent &e : events)
            attacks += board.apply(e);
    }
    benchmark::DoNotOptimize(attacks);
    state.SetItemsProcessed(state.iterations() * qint64(events.size()));
    state.counters["rows"] = double(board.rows().size());
}
BENCHMARK(BM_LiveBoardApply)->Arg(100)->Arg(2000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
