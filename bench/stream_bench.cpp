// The shield event stream reader: line splitting, UTF-8 check, data-line extraction and JSON decoding
// into ShieldEvent, over a body of ~300-byte events cut into network-sized chunks.
#include "shield/api.h"

#include <benchmark/benchmark.h>

#include <QByteArray>

using namespace ostrelin;

namespace {

QByteArray eventLine(int i)
{
    return QByteArray("data: {\"kind\":\"signal\",\"action\":\"block\",\"title\":\"SQL injection attempt\","
                      "\"rule\":\"sqli-union-select\",\"severity\":\"high\",\"actor\":\"ip:203.0.113.")
        + QByteArray::number(i % 250) + "\",\"ip\":\"203.0.113." + QByteArray::number(i % 250)
        + "\",\"country\":\"FR\",\"method\":\"POST\",\"path\":\"/api/v1/payments/transfer?id="
        + QByteArray::number(100000 + i)
        + "\",\"detail\":\"union select in parameter amount\",\"engagement\":\"\","
          "\"time\":\"2026-03-14T09:00:00.123Z\",\"enforced\":true}\n";
}

/// About `bytes` of stream body: event lines, with a keep-alive comment and a blank line now and then.
QByteArray body(qsizetype bytes, qsizetype &events)
{
    QByteArray out;
    out.reserve(bytes + 512);
    events = 0;
    for (int i = 0; out.size() < bytes; ++i) {
        out += eventLine(i);
        ++events;
        if (i % 50 == 49)
            out += ":ping\n\n";
    }
    return out;
}

// One pass over the body as the stream reads it; kept out of line so profilers can single it out.
[[gnu::noinline]] qint64 readBody(const QByteArray &data, qsizetype chunk)
{
    qint64 delivered = 0;
    ShieldStreamReader reader;
    for (qsizetype at = 0; at < data.size(); at += chunk) {
        reader.feed(QByteArrayView(data).sliced(at, std::min(chunk, data.size() - at)), [&](ShieldEvent &&e) {
            benchmark::DoNotOptimize(e);
            ++delivered;
        });
    }
    return delivered;
}

void BM_StreamReader(benchmark::State &state)
{
    qsizetype events = 0;
    const QByteArray data = body(8 << 20, events);
    const qsizetype chunk = state.range(0);
    qint64 delivered = 0;
    for (auto _ : state)
        delivered += readBody(data, chunk);
    if (delivered != events * qint64(state.iterations()))
        state.SkipWithError("events lost");
    state.SetBytesProcessed(qint64(state.iterations()) * data.size());
    state.counters["event_bytes"] = double(data.size()) / double(events);
    state.counters["events/s"] = benchmark::Counter(double(delivered), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_StreamReader)->Arg(16 << 10)->Arg(1500)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
