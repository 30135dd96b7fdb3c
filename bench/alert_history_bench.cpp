// The alert history on a real SQLite file in a temporary folder.
//
// Recording: 10,000 alerts handed to the ledger one after another, as a flood of the watchers would,
// with the history attached. The counters are what the interface thread waits for: the mean and the
// longest single record, and the time until the writer has put all of them on disk. Reference in the
// same run: the same 10,000 recorded by the ledger without a history (what it did in memory alone).
//
// Searching: one page (200 rows) of the history page over 100,000 alerts: a text that one holds, a
// text that a fifth hold, ones that 2,000 and 6,000 hold (on either side of where the search turns
// from the full-text index to reading row by row), and a pairing with a level. References in the same run:
// the first page with no filter, and the live list's folding and search over the same 100,000 texts
// held in memory.
#include "alerts/alert_history.h"
#include "alerts/alert_ledger.h"
#include "common/lang.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <memory>

using namespace ostrelin;

namespace {

const QDateTime Start(QDate(2027, 1, 4), QTime(8, 0), Qt::UTC);

HeldAlert held(int i)
{
    static const char *const countries[] = { "France", "Allemagne", "États-Unis", "Brésil", "Côte d’Ivoire" };
    HeldAlert e { Start.addSecs(i), QStringLiteral("https://shield-%1.example#dev").arg(i % 50),
        QStringLiteral("Boutique %1").arg(i % 50), QStringLiteral("ip:198.51.%1.%2").arg(i % 250).arg(i % 200),
        QStringLiteral("198.51.%1.%2 bloquée").arg(i % 250).arg(i % 200), HeldReason::Summarised,
        QStringLiteral("Résumé : 12 alertes en 1 min") };
    e.body = QStringLiteral("Boutique %1 · %2 · SQLI-%3 · /api/v2/customers/%4/orders")
                 .arg(i % 50)
                 .arg(QString::fromUtf8(countries[i % 5]))
                 .arg(i % 17)
                 .arg(i * 7919);
    e.level = i % 3 ? QStringLiteral("block") : QStringLiteral("challenge");
    return e;
}

constexpr int Recorded = 10000;

/// range(0): 1 with the history attached, 0 for the reference without it.
void BM_RecordTenThousand(benchmark::State &state)
{
    const bool withHistory = state.range(0) != 0;
    double longest = 0;
    double total = 0;
    double written = 0;
    qint64 runs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir dir;
        AlertLedger ledger;
        if (withHistory)
            ledger.attach(std::make_unique<AlertHistory>(dir.filePath(QStringLiteral("history.sqlite")), Start));
        std::vector<HeldAlert> alerts;
        alerts.reserve(Recorded);
        for (int i = 0; i < Recorded; ++i)
            alerts.push_back(held(i));
        state.ResumeTiming();
        QElapsedTimer all;
        all.start();
        for (HeldAlert &alert : alerts) {
            QElapsedTimer one;
            one.start();
            ledger.record(std::move(alert));
            longest = std::max(longest, double(one.nsecsElapsed()) / 1e6);
        }
        total += double(all.nsecsElapsed()) / 1e6;
        if (withHistory)
            ledger.history()->flush();
        written += double(all.nsecsElapsed()) / 1e6;
        ++runs;
        state.PauseTiming();
        ledger.attach(nullptr);
        state.ResumeTiming();
    }
    state.counters["mean_record_us"] = total * 1000 / double(runs * Recorded);
    state.counters["longest_record_ms"] = longest;
    state.counters["all_on_disk_ms"] = written / double(runs);
}
BENCHMARK(BM_RecordTenThousand)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(5);

constexpr int Kept = 100000;

/// The history of 100,000 alerts, made once for every search.
AlertHistory &full()
{
    static QTemporaryDir dir;
    static std::unique_ptr<AlertHistory> history = [] {
        auto h = std::make_unique<AlertHistory>(dir.filePath(QStringLiteral("history.sqlite")), Start);
        for (int i = 0; i < Kept; ++i)
            h->record(AlertLedger::historyRecord(held(i)));
        h->flush();
        return h;
    }();
    return *history;
}

void search(benchmark::State &state, const HistoryFilter &filter)
{
    AlertHistory &history = full();
    qint64 rows = 0;
    double longest = 0;
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        rows = history.find(filter, 200).size();
        longest = std::max(longest, double(t.nsecsElapsed()) / 1e6);
    }
    state.counters["rows"] = double(rows);
    state.counters["kept"] = double(history.count());
    state.counters["longest_ms"] = longest;
}

void BM_SearchRareText(benchmark::State &state)
{
    HistoryFilter f;
    f.text = QStringLiteral("/customers/7919/"); // one alert holds it
    search(state, f);
}
BENCHMARK(BM_SearchRareText)->Unit(benchmark::kMillisecond);

void BM_SearchCommonText(benchmark::State &state)
{
    HistoryFilter f;
    f.text = QStringLiteral("COTE D'IVOIRE"); // a fifth hold it, folded
    search(state, f);
}
BENCHMARK(BM_SearchCommonText)->Unit(benchmark::kMillisecond);

void BM_SearchTextOfTwoThousand(benchmark::State &state)
{
    HistoryFilter f;
    f.text = QStringLiteral("Boutique 7 ·"); // one pairing in fifty, through the full-text index
    search(state, f);
}
BENCHMARK(BM_SearchTextOfTwoThousand)->Unit(benchmark::kMillisecond);

void BM_SearchTextOfSixThousand(benchmark::State &state)
{
    HistoryFilter f;
    f.text = QStringLiteral("SQLI-3 ·"); // one rule in seventeen, read row by row
    search(state, f);
}
BENCHMARK(BM_SearchTextOfSixThousand)->Unit(benchmark::kMillisecond);

void BM_SearchPairingAndLevel(benchmark::State &state)
{
    HistoryFilter f;
    f.pairingId = QStringLiteral("https://shield-7.example#dev");
    f.level = QStringLiteral("challenge");
    search(state, f);
}
BENCHMARK(BM_SearchPairingAndLevel)->Unit(benchmark::kMillisecond);

void BM_ReferenceFirstPage(benchmark::State &state)
{
    search(state, {});
}
BENCHMARK(BM_ReferenceFirstPage)->Unit(benchmark::kMillisecond);

/// Opening the history of 100,000 alerts at start-up, with the check of every page: the time is what the
/// interface thread, which makes the history, is held by it; "opened_ms" is until the opening is done
/// (and a first read could be answered), wherever it runs.
void BM_OpenHundredThousand(benchmark::State &state)
{
    const QString path = full().path();
    double opened = 0;
    qint64 runs = 0;
    for (auto _ : state) {
        QElapsedTimer all;
        all.start();
        AlertHistory history(path, Start);
        benchmark::DoNotOptimize(&history);
        state.PauseTiming();
        history.flush();
        opened += double(all.nsecsElapsed()) / 1e6;
        ++runs;
        state.ResumeTiming();
    }
    state.counters["opened_ms"] = opened / double(runs);
}
BENCHMARK(BM_OpenHundredThousand)->Unit(benchmark::kMillisecond)->Iterations(5);

/// The same rare text looked for in 100,000 texts held in memory, folded as the live list folds them.
void BM_ReferenceInMemoryFold(benchmark::State &state)
{
    static const std::vector<QString> texts = [] {
        std::vector<QString> out;
        out.reserve(Kept);
        for (int i = 0; i < Kept; ++i) {
            const HeldAlert e = held(i);
            out.push_back(lang::searchKey(e.title + u'\n' + e.body + u'\n' + e.install + u'\n' + e.subject));
        }
        return out;
    }();
    const QString query = lang::searchKey(QStringLiteral("/customers/7919/"));
    qint64 found = 0;
    for (auto _ : state) {
        found = std::count_if(texts.begin(), texts.end(), [&](const QString &t) { return t.contains(query); });
    }
    state.counters["rows"] = double(found);
}
BENCHMARK(BM_ReferenceInMemoryFold)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
