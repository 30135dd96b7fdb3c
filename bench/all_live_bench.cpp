// Every pairing's live events in one list: 50 shields at 20 events a second each (1,000 a second),
// each event made into its row and put in the merged list behind its filter, as the page does on
// the interface thread. The reference, in the same run, is one shield's live list fed the same
// 1,000 events a second. Reported: the interface thread's share of a second of events, and its
// longest hold for one event.
#include "shield/models.h"
#include "ui/home/all_live.h"
#include "ui/shield/live_filter.h"
#include "ui/shield/live_list.h"

#include <QElapsedTimer>
#include <QGuiApplication>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace ostrelin;

namespace {

constexpr int PairingCount = 50;
constexpr int PerSecond = 20;
constexpr int Seconds = 10;

ShieldEvent event(int pairing, int n)
{
    const QByteArray text = QStringLiteral(
        R"({"kind":"decision","action":"block","severity":"high","ip":"203.0.%1.%2","country":"FR",)"
        R"("path":"/api/v2/catalogue/recherche?page=%3","rule":"SQLI-942100","title":"Injection SQL",)"
        R"("time":"2026-03-14T10:%4:%5Z"})")
                                .arg(pairing)
                                .arg(n % 250)
                                .arg(n)
                                .arg((n / (PerSecond * 60)) % 60, 2, 10, QLatin1Char('0'))
                                .arg((n / PerSecond) % 60, 2, 10, QLatin1Char('0'))
                                .toUtf8();
    return ShieldEvent(json::parse(text)->as_object());
}

struct Figures
{
    double share = 0; // of one core, per second of events
    double longestUs = 0;
};

template <typename Add> Figures feed(const std::vector<std::pair<int, ShieldEvent>> &events, Add add)
{
    QElapsedTimer total;
    qint64 spent = 0;
    qint64 longest = 0;
    for (const auto &[pairing, e] : events) {
        total.start();
        add(pairing, e);
        const qint64 ns = total.nsecsElapsed();
        spent += ns;
        longest = std::max(longest, ns);
    }
    return { double(spent) / (double(Seconds) * 1e9), double(longest) / 1000.0 };
}

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    std::vector<Shield> shields(PairingCount);
    for (int i = 0; i < PairingCount; ++i) {
        shields[std::size_t(i)].id = QStringLiteral("s%1").arg(i);
        shields[std::size_t(i)].name = QStringLiteral("Boutique %1").arg(i);
        shields[std::size_t(i)].url = QStringLiteral("https://s%1.example").arg(i);
    }
    // The events of ten seconds, in arrival order: each second, every shield sends its 20.
    std::vector<std::pair<int, ShieldEvent>> events;
    events.reserve(std::size_t(PairingCount * PerSecond * Seconds));
    for (int n = 0; n < PerSecond * Seconds; ++n)
        for (int p = 0; p < PairingCount; ++p)
            events.emplace_back(p, event(p, n));

    std::vector<Figures> merged;
    std::vector<Figures> single;
    for (int round = 0; round < 5; ++round) {
        {
            AllLiveList list;
            AllLiveFilter filter(&list);
            filter.setQuery(QStringLiteral("sql"));
            merged.push_back(feed(events, [&](int p, const ShieldEvent &e) {
                if (auto row = AllLiveScreen::rowOf(shields[std::size_t(p)], e))
                    list.add(std::move(*row));
            }));
        }
        {
            LiveList list;
            LiveFilter filter(list);
            filter.setQuery(QStringLiteral("sql"));
            single.push_back(feed(events, [&](int, const ShieldEvent &e) { list.prepend(e); }));
        }
    }
    const auto median = [](std::vector<Figures> f, auto member) {
        std::sort(f.begin(), f.end(), [&](const Figures &a, const Figures &b) { return a.*member < b.*member; });
        return f[f.size() / 2].*member;
    };
    std::printf("%d pairings x %d events/s, %d s, median of 5 interleaved rounds\n", PairingCount, PerSecond, Seconds);
    std::printf("merged list (all pairings): %.2f %% of a core, longest hold %.1f us\n",
        100.0 * median(merged, &Figures::share), median(merged, &Figures::longestUs));
    std::printf("one shield's live list:     %.2f %% of a core, longest hold %.1f us\n",
        100.0 * median(single, &Figures::share), median(single, &Figures::longestUs));
    return 0;
}
