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

// What the program reads of every event it is sent: the alert rules (kind, action, severity,
// enforced) and the alert's subject and texts (ip, country, path, title). The time is read only for
// the rows on screen.
void readFields(const ShieldEvent &e)
{
    benchmark::DoNotOptimize(e.kind());
    benchmark::DoNotOptimize(e.action());
    benchmark::DoNotOptimize(e.severity());
    benchmark::DoNotOptimize(e.enforced());
    benchmark::DoNotOptimize(e.ip());
    benchmark::DoNotOptimize(e.country());
    benchmark::DoNotOptimize(e.path());
    benchmark::DoNotOptimize(e.title());
}

// One pass over the body as the stream reads it; kept out of line so profilers can single it out.
[[gnu::noinline]] qint64 readBody(const QByteArray &data, qsizetype chunk, bool fields)
{
    qint64 delivered = 0;
    ShieldStreamReader reader;
    for (qsizetype at = 0; at < data.size(); at += chunk) {
        reader.feed(QByteArrayView(data).sliced(at, std::min(chunk, data.size() - at)), [&](ShieldEvent &&e) {
            if (fields)
                readFields(e);
            benchmark::DoNotOptimize(e);
            ++delivered;
        });
    }
    return delivered;
}

// range(0): the chunk size; range(1): 1 to read the fields of every event as the program does.
// The body is 100 MB, as the reference reader in stream_reference.mjs reads it.
void BM_StreamReader(benchmark::State &state)
{
    static qsizetype events = 0;
    static const QByteArray data = body(100 << 20, events);
    const qsizetype chunk = state.range(0);
    const bool fields = state.range(1) != 0;
    qint64 delivered = 0;
    for (auto _ : state)
        delivered += readBody(data, chunk, fields);
    if (delivered != events * qint64(state.iterations()))
        state.SkipWithError("events lost");
    state.SetBytesProcessed(qint64(state.iterations()) * data.size());
    state.counters["event_bytes"] = double(data.size()) / double(events);
    state.counters["events/s"] = benchmark::Counter(double(delivered), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_StreamReader)
    ->Args({ 16 << 10, 0 })
    ->Args({ 16 << 10, 1 })
    ->Args({ 1500, 1 })
    ->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
