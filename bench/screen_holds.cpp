// How long each screen's opening holds the interface thread, in the program's window (its root,
// home screen and pages, as App::prepare builds them) drawn by the software scene graph on X11.
// Two figures per opening, both taken from outside the work being measured: the longest gap
// between two frames the window swapped (a small mark of the benchmark's own keeps the window
// drawing, so that every gap is a hold, not a pause with nothing to draw), and the longest wait
// of a call into the interface thread (a thread of its own calls every 2 ms and times the answer).
// Each opening is measured beside the reference of the same run: an empty page pushed in the same
// window, just before it. Prints the median and the worst over the rounds.
//
// Run it through bench/screen_holds, which gives it the private test session and Xvfb.
//   build/bench/screen_holds [rounds, default 5] [pattern of the cases' names]
// With SCREEN_HOLDS_TRACE set, each opening also writes to standard error when its screen showed
// what it loads and every call that waited over 10 ms, with its moment (ms after the opening).
#include "cloud_lists.h"
#include "coro_helpers.h"
#include "fake_skerra.h"
#include "memory_secure_store.h"

#include "alerts/alert_history.h"
#include "alerts/alert_ledger.h"
#include "cloud/cloud_api.h"
#include "link/links.h"
#include "link/pairings.h"
#include "platform/app_lifecycle.h"
#include "platform/scheduler.h"
#include "shield/api.h"
#include "shield/demo.h"
#include "shield/seal.h"
#include "shield/storage.h"
#include "ui/app/app.h"
#include "ui/app/app_root.h"
#include "ui/cloud/brand_section.h"
#include "ui/cloud/cloud_app_screen.h"
#include "ui/cloud/code_section.h"
#include "ui/common/qml_ui_host.h"
#include "ui/home/home.h"
#include "ui/incidents/incident_binding.h"
#include "ui/incidents/incident_screen.h"
#include "ui/shield/shield_screen.h"

#include <QDirIterator>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQmlIncubationController>
#include <QQuickItem>
#include <QQuickView>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <functional>
#include <vector>

using namespace ostrelin;
using namespace ostrelin::testing;
using ostrelin::bench::brandView;
using ostrelin::bench::ciView;

namespace {

qint64 nowNs()
{
    static QElapsedTimer clock = [] {
        QElapsedTimer c;
        c.start();
        return c;
    }();
    return clock.nsecsElapsed();
}

/// The moments the window swapped a frame.
class Frames
{
public:
    explicit Frames(QQuickWindow &window)
    {
        QObject::connect(
            &window, &QQuickWindow::frameSwapped, &window,
            [this] {
                const QMutexLocker lock(&m_mutex);
                m_at.push_back(nowNs());
            },
            Qt::DirectConnection);
    }
    /// The longest gap between frames from `from` to `to`, the gap from `from` to the first frame
    /// after it included; in ms.
    double longestGap(qint64 from, qint64 to)
    {
        const QMutexLocker lock(&m_mutex);
        qint64 last = from;
        qint64 longest = 0;
        for (const qint64 at : m_at) {
            if (at <= from)
                continue;
            if (at > to)
                break;
            longest = std::max(longest, at - last);
            last = at;
        }
        longest = std::max(longest, to - last);
        return double(longest) / 1e6;
    }
    void forgetBefore(qint64 at)
    {
        const QMutexLocker lock(&m_mutex);
        m_at.erase(m_at.begin(), std::lower_bound(m_at.begin(), m_at.end(), at));
    }

private:
    QMutex m_mutex;
    std::vector<qint64> m_at;
};

/// Calls into the interface thread every 2 ms from a thread of its own, and keeps when each call
/// was made and how long it waited.
class Probe
{
public:
    explicit Probe(QObject *target)
        : m_target(target)
        , m_thread(QThread::create([this] { loop(); }))
    {
        m_thread->start();
    }
    ~Probe()
    {
        m_stop = true;
        m_thread->wait();
    }
    /// The longest wait of a call that was waiting at some time between `from` and `to`, in ms.
    double longestWait(qint64 from, qint64 to)
    {
        const QMutexLocker lock(&m_mutex);
        qint64 longest = 0;
        for (const auto &[start, waited] : m_calls) {
            if (start + waited >= from && start <= to)
                longest = std::max(longest, waited);
        }
        return double(longest) / 1e6;
    }
    void trace(qint64 from, qint64 ready)
    {
        const QMutexLocker lock(&m_mutex);
        std::fprintf(stderr, "ready at %.1f\n", double(ready - from) / 1e6);
        for (const auto &[start, waited] : m_calls)
            if (start + waited >= from && waited > 10'000'000)
                std::fprintf(stderr, "  wait %.1f ms at %.1f\n", double(waited) / 1e6, double(start - from) / 1e6);
    }
    void forgetBefore(qint64 at)
    {
        const QMutexLocker lock(&m_mutex);
        std::erase_if(m_calls, [at](const auto &call) { return call.first + call.second < at; });
    }

private:
    void loop()
    {
        while (!m_stop) {
            const qint64 start = nowNs();
            QMetaObject::invokeMethod(
                m_target, [] {}, Qt::BlockingQueuedConnection);
            const qint64 waited = nowNs() - start;
            {
                const QMutexLocker lock(&m_mutex);
                m_calls.emplace_back(start, waited);
            }
            QThread::msleep(2);
        }
    }

    QObject *m_target;
    std::unique_ptr<QThread> m_thread;
    std::atomic<bool> m_stop = false;
    QMutex m_mutex;
    std::vector<std::pair<qint64, qint64>> m_calls;
};

/// The demo register with one more incident first, which carries `notes` dated notes.
QByteArray incidentsWithLongNotes(const QByteArray &canned, int notes)
{
    QJsonObject reg = QJsonDocument::fromJson(canned).object();
    QJsonArray incidents = reg.value(QStringLiteral("incidents")).toArray();
    QJsonObject big = incidents.first().toObject();
    big[QStringLiteral("id")] = QStringLiteral("INC-2026-900");
    QJsonArray list;
    for (int i = 0; i < notes; ++i) {
        list.append(QJsonObject {
            { QStringLiteral("time"),
                QDateTime(QDate(2026, 1, 19), QTime(0, 0), Qt::UTC).addSecs(60 * i).toString(Qt::ISODate) },
            { QStringLiteral("by"), QStringLiteral("dashboard") },
            { QStringLiteral("text"),
                QStringLiteral("Note %1 : adresse 198.51.100.%2 bannie après une nouvelle tentative sur le webhook.")
                    .arg(i)
                    .arg(i % 250) } });
    }
    big[QStringLiteral("notes")] = list;
    incidents.prepend(big);
    reg[QStringLiteral("incidents")] = incidents;
    return QJsonDocument(reg).toJson(QJsonDocument::Compact);
}

void answerAccount(FakeSkerra &skerra)
{
    QByteArray projects = "{\"projects\":[";
    for (int i = 0; i < 3; ++i) {
        projects += (i ? "," : "")
            + QStringLiteral(R"({"id":"p%1","app_url":"https://app%1.shop.example","mode":"enforce",)"
                             R"("protected":true,"quota":10000,"usage":{"requests":%2},"scan":{"state":"done",)"
                             R"("verdict":"à corriger","counts":{"critical":0,"high":1,"medium":2}}})")
                  .arg(i)
                  .arg(1200 + 900 * i)
                  .toUtf8();
    }
    skerra.answers[QStringLiteral("GET /api/projects")] = { 200, projects + "]}" };
    skerra.answers[QStringLiteral("GET /api/me")] = { 200, R"({"device":{"push":true},"weekly":true})" };
    skerra.answers[QStringLiteral("GET /api/projects/p0")] = { 200,
        R"({"id":"p0","app_url":"https://shop.example","mode":"enforce","protected":true,)"
        R"("quota":10000,"usage":{"requests":8700},"scan":{"state":"done"}})" };
    skerra.answers[QStringLiteral("GET /api/projects/p0/activity")] = { 200, R"({"days":[{"attempts":3}]})" };
    skerra.answers[QStringLiteral("GET /api/projects/p0/ci")] = { 200, ciView(500) };
    skerra.answers[QStringLiteral("GET /api/projects/p0/brand")] = { 200, brandView(300) };
    skerra.answers[QStringLiteral("GET /api/projects/p0/incidents")]
        = { 200, R"({"enabled":true,"open":0,"late":0,"incidents":[]})" };
    skerra.liveStatus = 404;
}

HeldAlert held(int i, const QDateTime &start)
{
    HeldAlert e { start.addSecs(i), QStringLiteral("bench-%1").arg(i % 50), QStringLiteral("Boutique %1").arg(i % 50),
        QStringLiteral("ip:198.51.%1.%2").arg(i % 250).arg(i % 200),
        QStringLiteral("198.51.%1.%2 bloquée").arg(i % 250).arg(i % 200), HeldReason::Summarised,
        QStringLiteral("Résumé : 12 alertes en 1 min") };
    e.body
        = QStringLiteral("Boutique %1 · SQLI-%2 · /api/v2/customers/%3/orders").arg(i % 50).arg(i % 17).arg(i * 7919);
    e.level = i % 3 ? QStringLiteral("block") : QStringLiteral("challenge");
    return e;
}

/// The first item under `root` whose QML type is `type` ("IncidentsCardView").
QQuickItem *itemOfType(QQuickItem *root, const char *type)
{
    if (!root)
        return nullptr;
    if (QByteArray(root->metaObject()->className()).startsWith(type))
        return root;
    for (QQuickItem *child : root->childItems()) {
        if (QQuickItem *found = itemOfType(child, type))
            return found;
    }
    return nullptr;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

/// The program's window, its pairings and the means to open each screen in it.
class Bench
{
public:
    Bench()
        : m_data(std::make_shared<DemoData>([](const QString &name) {
            const QByteArray canned = DemoData::loadResource(name);
            return name == QLatin1String("incidents.json") ? incidentsWithLongNotes(canned, 10000) : canned;
        }))
        , m_skerra(std::make_shared<FakeSkerra>())
        , m_pairings(ShieldStore(),
              [this](const QString &base) -> std::unique_ptr<HttpClient> {
                  if (base.contains(QLatin1String("skerra.example")))
                      return std::make_unique<FakeSkerraClient>(m_skerra);
                  return std::make_unique<DemoClient>(m_data, 7);
              })
        , m_frames(m_view)
        , m_probe(&m_pinged)
    {
        answerAccount(*m_skerra);
        m_view.setResizeMode(QQuickView::SizeRootObjectToView);
        m_view.resize(1280, 800);
        m_view.setSource(App::prepare(*m_view.engine()));
        if (m_view.status() != QQuickView::Ready) {
            std::fprintf(stderr, "root not loaded: %s\n", qPrintable(m_view.errors().value(0).toString()));
            std::exit(2);
        }
        // Keeps the window drawing: a frame is due every turn, so a gap between two is a hold.
        QQmlComponent keeper(m_view.engine());
        keeper.setData(R"(
import QtQuick
Rectangle {
    width: 2; height: 2; z: 1000
    NumberAnimation on opacity { from: 0.2; to: 1; duration: 500; loops: Animation.Infinite }
})",
            QUrl(QStringLiteral("qrc:/bench/Keeper.qml")));
        m_keeper.reset(qobject_cast<QQuickItem *>(keeper.create()));
        if (!m_keeper) {
            std::fprintf(stderr, "keeper not made: %s\n", qPrintable(keeper.errorString()));
            std::exit(2);
        }
        m_keeper->setParentItem(m_view.contentItem());
        m_view.show();
        m_view.requestActivate();
        if (!QTest::qWaitForWindowExposed(&m_view)) {
            std::fprintf(stderr, "the window was never shown\n");
            std::exit(2);
        }
        // The canned files are read (and the 10,000-note incident made) on their first request and
        // kept: read them now, so that the first opening of a screen measures the screen, not the
        // making of the benchmark's own data.
        QDirIterator canned(QStringLiteral(":/assets/demo"), { QStringLiteral("*.json") }, QDir::Files);
        while (canned.hasNext())
            (void)m_data->raw(QFileInfo(canned.next()).fileName());
        m_pages = HomeScreen::windowPages();
        run(m_pairings.add(demoShield(), newDeviceKey()));
        // The window's first home screen, until the root has compiled the shield screen ahead.
        m_firstHome = measure([this] { setHome(nullptr); },
            [this] {
                const auto *ahead = m_view.rootObject()->property("compiledAhead").value<QQmlComponent *>();
                return m_home->cards()->size() == 1 && ahead && !ahead->isLoading();
            });
    }
    ~Bench()
    {
        m_keeper.reset();
        host().setFirstPage(Page(QStringLiteral("HomePlaceholder"), std::make_unique<QObject>()));
        idle(200);
    }

    static QmlUiHost &host() { return QmlUiHost::instance(); }
    HomeScreen &home() { return *m_home; }
    Pairings &pairings() { return m_pairings; }
    QQuickView &view() { return m_view; }
    const HomeScreen::Pages &pages() const { return m_pages; }

    /// A new home screen as the window's first page, following the links given.
    void setHome(Links *links)
    {
        HomeScreen::Deps deps;
        deps.host = &host();
        deps.pages = m_pages;
        deps.pushToken = [] { return QString(); };
        deps.startCamera = false;
        deps.links = links;
        m_home = new HomeScreen(m_pairings, std::move(deps));
        host().setFirstPage(Page(QStringLiteral("HomeScreen"), std::unique_ptr<HomeScreen>(m_home)));
    }

    /// Stores shields until there are `count` pairings.
    void pairUntil(int count)
    {
        for (int i = int(m_extra.size()) + 1; i < count; ++i) {
            Shield s;
            s.id = QStringLiteral("https://shop-%1.example#bench").arg(i);
            s.url = QStringLiteral("https://shop-%1.example").arg(i);
            s.name = QStringLiteral("Boutique %1").arg(i);
            s.key = QStringLiteral("k-%1").arg(i);
            run(m_pairings.add(s, newDeviceKey()));
            m_extra.push_back(s.id);
        }
    }
    void unpairExtra()
    {
        for (const QString &id : m_extra)
            run(m_pairings.remove(id));
        m_extra.clear();
    }

    /// Lets the window run for `ms`.
    static void idle(int ms)
    {
        spinUntil([] { return false; }, ms);
    }

    /// The opening `open` does, until `ready` holds, nothing is left to build and 300 ms more went
    /// by: its longest frame gap and its longest probe wait, in ms.
    std::pair<double, double> measure(const std::function<void()> &open, const std::function<bool()> &ready)
    {
        idle(300);
        const qint64 from = nowNs();
        m_frames.forgetBefore(from - 1'000'000'000);
        m_probe.forgetBefore(from - 1'000'000'000);
        open();
        QQmlIncubationController *incubation = m_view.engine()->incubationController();
        spinUntil([&] { return ready(); }, 20000);
        const qint64 readyAt = nowNs();
        spinUntil([&] { return ready() && (!incubation || incubation->incubatingObjectCount() == 0); }, 20000);
        idle(300);
        const qint64 to = nowNs();
        if (qEnvironmentVariableIsSet("SCREEN_HOLDS_TRACE"))
            m_probe.trace(from, readyAt);
        return { m_frames.longestGap(from, to), m_probe.longestWait(from, to) };
    }

    /// The reference: an empty page pushed, then closed.
    std::pair<double, double> reference()
    {
        const auto figures = measure(
            [] {
                auto task = [](Page page) -> QCoro::Task<void> { co_await host().push(std::move(page)); };
                task(Page(QStringLiteral("HomePlaceholder"), std::make_unique<QObject>()));
            },
            [] { return true; });
        back();
        return figures;
    }

    /// Escape: the dialog or the page on top closes.
    void back()
    {
        QTest::keyClick(&m_view, Qt::Key_Escape);
        idle(500);
    }

private:
    std::shared_ptr<DemoData> m_data;
    std::shared_ptr<FakeSkerra> m_skerra;
    Pairings m_pairings;
    QQuickView m_view;
    QObject m_pinged;
    Frames m_frames;
    Probe m_probe;
    std::unique_ptr<QQuickItem> m_keeper;
    HomeScreen::Pages m_pages;
    HomeScreen *m_home = nullptr;
    std::vector<QString> m_extra;

public:
    /// The first home screen's showing, the shield screen's compiling ahead included.
    std::pair<double, double> m_firstHome;
};

struct Case
{
    const char *name;
    /// Before the case's rounds (pairings, pages already open).
    std::function<void(Bench &)> before;
    /// The opening measured.
    std::function<void(Bench &)> open;
    /// Whether the opened screen shows what it loads.
    std::function<bool(Bench &)> ready;
    /// After each opening: back to where it started.
    std::function<void(Bench &)> close;
    std::function<void(Bench &)> after;
};

QQuickItem *topPage(Bench &b)
{
    QQuickItem *stack = b.view().rootObject()->findChild<QQuickItem *>(QStringLiteral("stack"));
    return stack ? stack->property("currentItem").value<QQuickItem *>() : nullptr;
}

bool pageShown(Bench &b, const char *type)
{
    QQuickItem *page = topPage(b);
    QQuickItem *item = page ? itemOfType(page, type) : nullptr;
    return item && item->isVisible();
}

std::vector<Case> cases()
{
    const auto none = [](Bench &) {};
    const auto back = [](Bench &b) { b.back(); };
    const auto homeOf = [](int count) {
        return Case { nullptr, [count](Bench &b) { b.pairUntil(count); }, [](Bench &b) { b.setHome(nullptr); },
            [count](Bench &b) { return b.home().cards()->size() == count; }, [](Bench &) { Bench::idle(300); },
            [](Bench &) {} };
    };
    std::vector<Case> list;
    Case home10 = homeOf(10);
    home10.name = "home, 10 pairings";
    list.push_back(home10);
    Case home50 = homeOf(50);
    home50.name = "home, 50 pairings";
    list.push_back(home50);
    auto links = std::make_shared<std::unique_ptr<Links>>();
    list.push_back({ "all live, 50 pairings",
        [links](Bench &b) {
            b.pairUntil(50);
            *links = std::make_unique<Links>(b.pairings());
            b.setHome(links->get());
            Bench::idle(1500);
        },
        [](Bench &b) { b.home().openAllLive(); }, [](Bench &b) { return pageShown(b, "AllLiveScreen"); }, back,
        [links](Bench &b) {
            b.setHome(nullptr);
            Bench::idle(300);
            links->reset();
            b.unpairExtra();
            b.setHome(nullptr);
            run(b.pairings().add(FakeSkerra::account(QStringLiteral("Atelier Kora")), newDeviceKey()));
            b.setHome(nullptr);
            Bench::idle(500);
        } });
    static const char *const tabNames[] = { "demo shield, tab 0 (summary)", "demo shield, tab 1 (map)",
        "demo shield, tab 2 (attackers)", "demo shield, tab 3 (live)", "demo shield, tab 4 (settings)" };
    for (int tab = 0; tab < ShieldScreen::TabCount; ++tab) {
        list.push_back({ tabNames[tab], none,
            [tab](Bench &b) { openShield(demoShield(), b.pages(), b.pairings(), tab, std::nullopt, Bench::host()); },
            [](Bench &b) { return pageShown(b, "ShieldScreen"); }, back, none });
    }
    // An incident's page as the register card pushes it, over the demo shield's client.
    const auto incident = [](const char *id) {
        return [id](Bench &b) {
            const Shield demo = demoShield();
            auto api = std::make_shared<ShieldApi>(demo.url, demo.key, b.pairings().clients());
            auto task = [](Page page) -> QCoro::Task<void> { co_await Bench::host().push(std::move(page)); };
            task(Page(QStringLiteral("IncidentScreen"),
                std::make_unique<IncidentScreen>(
                    IncidentBinding::forShield(api), Bench::host(), QString::fromLatin1(id))));
        };
    };
    const auto incidentShown = [](Bench &b) {
        QQuickItem *page = topPage(b);
        QQuickItem *editor = page ? itemOfType(page, "IncidentScreen") : nullptr;
        return editor && editor->property("controller").value<QObject *>()->property("formShown").toBool();
    };
    list.push_back({ "incident, ordinary", none, incident("INC-2026-003"), incidentShown, back, none });
    list.push_back({ "incident, 10,000 notes", none, incident("INC-2026-900"), incidentShown, back, none });
    const Shield account = FakeSkerra::account(QStringLiteral("Atelier Kora"));
    list.push_back({ "Skerra account screen", none,
        [account](Bench &b) { openShield(account, b.pages(), b.pairings(), 0, std::nullopt, Bench::host()); },
        [](Bench &b) { return pageShown(b, "CloudScreen"); }, back, none });
    auto app = std::make_shared<CloudAppScreen *>(nullptr);
    list.push_back({ "Skerra app, 500 findings, 300 hits", none,
        [app](Bench &b) {
            auto api = std::make_shared<CloudApi>(QStringLiteral("https://skerra.example"), QStringLiteral("k"),
                [&b](const QString &base) { return b.pairings().clients()(base); });
            auto screen = std::make_unique<CloudAppScreen>(
                api, QStringLiteral("p0"), QStringLiteral("shop.example"), Bench::host());
            *app = screen.get();
            auto task = [](Page page) -> QCoro::Task<void> { co_await Bench::host().push(std::move(page)); };
            task(Page(QStringLiteral("CloudAppScreen"), std::move(screen)));
        },
        [app](Bench &b) {
            return pageShown(b, "CloudAppScreen") && (*app)->loaded() && (*app)->code()->hasView()
                && (*app)->brand()->hasView();
        },
        back, none });
    auto history = std::make_shared<QTemporaryDir>();
    list.push_back({ "alert history, 100,000 alerts",
        [history](Bench &) {
            AlertLedger &ledger = AlertLedger::instance();
            const QDateTime start = QDateTime::currentDateTimeUtc().addDays(-3);
            ledger.attach(std::make_unique<AlertHistory>(history->filePath(QStringLiteral("history.sqlite")), start));
            for (int i = 0; i < 100'000; ++i)
                ledger.record(held(i, start));
            ledger.history()->flush();
        },
        [](Bench &b) { b.home().openLedger(); }, [](Bench &b) { return pageShown(b, "AlertLedgerScreen"); }, back,
        none });
    list.push_back({ "pairing dialog (paste)", none, [](Bench &b) { b.home().paste(); },
        [](Bench &b) { return b.view().rootObject()->property("openDialogs").toInt() > 0; }, back, none });
    return list;
}

} // namespace

int main(int argc, char **argv)
{
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    QGuiApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 5;
    const QString only = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString();

    QtScheduler clock;
    Scheduler::setInstance(&clock);
    AppLifecycle::setState(LifecycleState::Resumed);
    MemorySecureStore secrets;
    SecureStore::setInstance(&secrets);
    {
        Bench bench;
        std::printf("screen openings in a 1280x800 window (%s), software scene graph; ms, median and worst of %d "
                    "rounds,\neach beside the reference opened just before it (an empty page pushed)\n",
            qPrintable(QGuiApplication::platformName()), rounds);
        std::printf("%-36s %20s %20s   %20s %20s\n", "", "frame gap", "probe wait", "reference gap", "reference wait");
        std::printf("%-36s %20.1f %20.1f\n", "first home, shield compiled ahead", bench.m_firstHome.first,
            bench.m_firstHome.second);
        for (const Case &c : cases()) {
            if (!only.isEmpty() && !QString::fromUtf8(c.name).contains(QRegularExpression(only)))
                continue;
            c.before(bench);
            std::vector<double> gap, wait, refGap, refWait;
            for (int i = 0; i < rounds; ++i) {
                const auto [rg, rw] = bench.reference();
                refGap.push_back(rg);
                refWait.push_back(rw);
                const auto [g, w] = bench.measure([&] { c.open(bench); }, [&] { return c.ready(bench); });
                gap.push_back(g);
                wait.push_back(w);
                c.close(bench);
            }
            c.after(bench);
            const auto pair = [](const std::vector<double> &v) {
                return QStringLiteral("%1 / %2")
                    .arg(median(v), 7, 'f', 1)
                    .arg(*std::max_element(v.begin(), v.end()), 7, 'f', 1)
                    .toStdString();
            };
            std::printf("%-36s %20s %20s   %20s %20s\n", c.name, pair(gap).c_str(), pair(wait).c_str(),
                pair(refGap).c_str(), pair(refWait).c_str());
        }
    }
    SecureStore::setInstance(nullptr);
    Scheduler::setInstance(nullptr);
    return 0;
}
