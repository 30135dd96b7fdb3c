// Event-stream decoding and event typing over a stream shaped like a busy account's live feed:
// one tick a second naming a few apps, bursts of attacks with their descriptions, actions,
// now and then a notice, and keep-alive comments.
#include "cloud/live_event.h"
#include "cloud/sse.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <random>

using namespace ostrelin;

namespace {

QByteArray realisticStream(qsizetype targetBytes)
{
    std::mt19937 rng(42);
    const char *paths[] = { "/rest/v1/users?select=*", "/auth/v1/token?grant_type=password", "/wp-login.php",
        "/api/orders/1842/refund", "/.env", "/graphql", "/rest/v1/rpc/search_items" };
    const char *rules[] = { "sqli.union", "auth.bruteforce", "scan.dotfiles", "xss.reflected", "rate.burst" };
    const char *countries[] = { "FR", "US", "CN", "RU", "BR", "DE", "NL", "IN" };
    const char *outcomes[] = { "blocked", "stopped", "slowed", "observed" };
    QByteArray out;
    out.reserve(targetBytes + 4096);
    out += "event: hello\ndata: {\"v\":1,\"account\":\"acc_7f3a\"}\n\n";
    qint64 at = 1767225600;
    while (out.size() < targetBytes) {
        ++at;
        out += "event: tick\ndata: {\"at\":" + QByteArray::number(at) + ",\"requests\":"
            + QByteArray::number(rng() % 5000) + ",\"blocked\":" + QByteArray::number(rng() % 90) + ",\"apps\":[";
        for (int a = 0; a < 4; ++a) {
            if (a)
                out += ',';
            out += "{\"id\":\"prj_" + QByteArray::number(1000 + a) + "\",\"host\":\"app" + QByteArray::number(a)
                + ".shop-example.com\",\"requests\":" + QByteArray::number(rng() % 2000)
                + ",\"skipped\":" + QByteArray::number(rng() % 3) + "}";
        }
        out += "]}\n\n";
        const int attacks = 20 + int(rng() % 20);
        for (int i = 0; i < attacks; ++i) {
            const QByteArray ip = QByteArray::number(rng() % 223 + 1) + '.' + QByteArray::number(rng() % 256) + '.'
                + QByteArray::number(rng() % 256) + '.' + QByteArray::number(rng() % 256);
            out += "event: attack\ndata: {\"app\":\"prj_" + QByteArray::number(1000 + rng() % 4)
                + "\",\"host\":\"app1.shop-example.com\",\"at\":" + QByteArray::number(at) + ",\"ip\":\"" + ip
                + "\",\"country\":\"" + countries[rng() % 8] + "\",\"path\":\"" + paths[rng() % 7] + "\",\"rule\":\""
                + rules[rng() % 5] + "\",\"code\":\"A" + QByteArray::number(rng() % 40)
                + "\",\"en\":\"SQL injection attempt on a query parameter\",\"fr\":\"Tentative d\xe2\x80\x99injection "
                  "SQL "
                  "sur un param\xc3\xa8tre\",\"enforced\":"
                + (rng() % 5 ? "true" : "false") + "}\n\n";
            if (rng() % 4 == 0)
                out += "event: action\ndata: {\"ip\":\"" + ip + "\",\"app\":\"prj_1001\",\"outcome\":\""
                    + outcomes[rng() % 4] + "\"}\n\n";
        }
        if (rng() % 10 == 0)
            out += "event: notice\ndata: {\"kind\":\"incident\",\"level\":\"blocked\",\"app\":\"prj_1002\",\"host\":"
                   "\"app2.shop-example.com\",\"title\":\"Credential stuffing\",\"body\":\"Many failed logins\","
                   "\"ip\":\"198.51.100.23\",\"country\":\"NL\",\"count\":57}\n\n";
        out += ": keep-alive\n\n";
    }
    return out;
}

const QByteArray &stream()
{
    static const QByteArray s = realisticStream(32 << 20);
    return s;
}

void BM_SseLinesAndParse(benchmark::State &state)
{
    const QByteArray &body = stream();
    const qsizetype chunk = state.range(0);
    qint64 typed = 0;
    for (auto _ : state) {
        SseParser parser;
        for (qsizetype off = 0; off < body.size(); off += chunk) {
            parser.feed(QByteArrayView(body).sliced(off, std::min(chunk, body.size() - off)), [&](const SseEvent &e) {
                auto live = LiveEvent::parse(e);
                typed += live.has_value();
                benchmark::DoNotOptimize(live);
            });
        }
        parser.finish();
    }
    state.SetBytesProcessed(state.iterations() * body.size());
    state.counters["events"] = benchmark::Counter(double(typed), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SseLinesAndParse)->Arg(16 << 10)->Arg(64 << 10)->Unit(benchmark::kMillisecond);

// The line layer alone, to see what typing costs on top of it.
void BM_SseLinesOnly(benchmark::State &state)
{
    const QByteArray &body = stream();
    qint64 events = 0;
    for (auto _ : state) {
        SseParser parser;
        for (qsizetype off = 0; off < body.size(); off += 16 << 10)
            parser.feed(QByteArrayView(body).sliced(off, std::min<qsizetype>(16 << 10, body.size() - off)),
                [&](const SseEvent &e) { events += e.data.size() > 0; });
        parser.finish();
    }
    benchmark::DoNotOptimize(events);
    state.SetBytesProcessed(state.iterations() * body.size());
}
BENCHMARK(BM_SseLinesOnly)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
