// The cloud app screen with long lists, in real time: how long the window is busy, from the
// moment the page is made with everything loaded to its first frame drawn, when the CI report
// holds the server's 500 findings and when the brand watch lists its 300 hits; how long until
// every card is built and drawn, and the longest the window went without a frame meanwhile
// (the first frame's wait included); and how long the
// CI section takes to be read again when it says it changed with its findings the same (as when
// a key being made turns its buttons off and on). The reference of the same run is the same page
// with one finding and three hits.
//
//   build/bench/cloud_app_load [rounds, default 5]
#include "cloud_lists.h"
#include "fake_skerra.h"
#include "ui/cloud/brand_section.h"
#include "ui/cloud/cloud_app_screen.h"
#include "ui/cloud/code_section.h"
#include "ui/qml_harness.h"

#include "cloud/cloud_api.h"
#include "platform/app_lifecycle.h"
#include "platform/scheduler.h"
#include "scripted_ui_host.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQmlIncubationController>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace ostrelin;
using namespace ostrelin::testing;
using ostrelin::bench::brandView;
using ostrelin::bench::ciView;

namespace {

const QByteArray Project = R"({"id":"p0","app_url":"https://shop.example","mode":"enforce","protected":true,)"
                           R"("quota":10000,"usage":{"requests":8700},"scan":{"state":"done"}})";

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

struct Figures
{
    double show = 0;
    double filled = 0;
    double longestGap = 0;
    double change = 0;
    double decide = 0;
};

/// Lets the event loop run until the window has drawn a frame; the milliseconds since `timer`
/// started. The window is asked for the frame, so that an unchanged page draws one too.
double untilFrame(QmlHarness &harness, QElapsedTimer &timer, int &frames)
{
    const int before = frames;
    harness.window().update();
    while (frames == before)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return double(timer.nsecsElapsed()) / 1e6;
}

/// One round: the page made with the account answering `ci` and `brand`, then one change of
/// its CI section.
Figures round(const std::shared_ptr<FakeSkerra> &skerra, ScriptedUiHost &host, const QByteArray &ci,
    const QByteArray &brand, bool showAll)
{
    skerra->answers[QStringLiteral("GET /api/projects/p0/ci")] = { 200, ci };
    skerra->answers[QStringLiteral("GET /api/projects/p0/brand")] = { 200, brand };
    auto api = std::make_shared<CloudApi>(
        QStringLiteral("https://skerra.example"), QStringLiteral("k"), FakeSkerra::clients(skerra));
    CloudAppScreen screen(api, QStringLiteral("p0"), QStringLiteral("shop.example"), host);
    QmlHarness harness(QSize(1000, 900));
    QElapsedTimer waited;
    waited.start();
    while (!screen.loaded() || !screen.code()->hasView() || !screen.brand()->hasView()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (waited.elapsed() > 10000) {
            std::fprintf(stderr, "not loaded: page %d, CI %d (%s), brand %d (%s)\n", screen.loaded(),
                screen.code()->hasView(), qPrintable(screen.code()->error()), screen.brand()->hasView(),
                qPrintable(screen.brand()->error()));
            std::exit(1);
        }
    }
    if (showAll)
        screen.brand()->toggleShowAll();
    int frames = 0;
    QElapsedTimer timer;
    // Frames drawn once the page is asked for: the first one, and the longest wait between two.
    bool watching = false;
    double firstFrame = -1;
    double lastFrame = 0;
    double longestGap = 0;
    QObject::connect(
        &harness.window(), &QQuickWindow::afterRendering, &harness.window(),
        [&] {
            ++frames;
            if (!watching)
                return;
            const double now = double(timer.nsecsElapsed()) / 1e6;
            if (firstFrame < 0)
                firstFrame = now;
            longestGap = std::max(longestGap, now - lastFrame);
            lastFrame = now;
        },
        Qt::DirectConnection);
    harness.settle(); // the window's own first frame

    Figures f;
    timer.start();
    watching = true;
    QString error;
    if (!harness.show(viewUrl(QStringLiteral("CloudAppScreen.qml")), {}, &error, &screen)) {
        std::fprintf(stderr, "view not shown: %s\n", qPrintable(error));
        std::exit(1);
    }
    // The view may have drawn its first frame already while it was being shown.
    if (firstFrame < 0)
        untilFrame(harness, timer, frames);
    f.show = firstFrame;
    // Then the cards built after the first frame, until none is left and that is drawn.
    QQmlIncubationController *incubation = harness.engine().incubationController();
    while (incubation && incubation->incubatingObjectCount() > 0)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    f.filled = untilFrame(harness, timer, frames);
    f.longestGap = longestGap;
    watching = false;
    harness.settle(10);

    timer.restart();
    Q_EMIT screen.code()->changed();
    f.change = untilFrame(harness, timer, frames);
    harness.settle(10);

    // A decision on the first hit: the section turns busy until the server answers.
    timer.restart();
    screen.brand()->decide(0, QStringLiteral("watch"));
    f.decide = untilFrame(harness, timer, frames);
    harness.settle(10);
    harness.clear();
    api->close();
    return f;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 5;

    QtScheduler clock;
    Scheduler::setInstance(&clock);
    AppLifecycle::setState(LifecycleState::Resumed);
    auto skerra = std::make_shared<FakeSkerra>();
    skerra->answers[QStringLiteral("GET /api/projects/p0")] = { 200, Project };
    skerra->answers[QStringLiteral("GET /api/projects/p0/activity")] = { 200, R"({"days":[{"attempts":3}]})" };
    ScriptedUiHost host;

    struct Case
    {
        const char *name;
        QByteArray ci;
        QByteArray brand;
        bool showAll;
    };
    const std::vector<Case> cases {
        { "reference: 1 CI finding, 3 brand hits   ", ciView(1), brandView(3), false },
        { "500 CI findings, 3 brand hits           ", ciView(500), brandView(3), false },
        { "1 CI finding, 300 brand hits (show all) ", ciView(1), brandView(300), true },
        { "500 CI findings, 300 brand hits (all)   ", ciView(500), brandView(300), true },
    };
    std::printf("cloud app screen, 1000x900 offscreen window, software scene graph, median of %d rounds\n", rounds);
    std::printf("%-41s %12s %12s %18s %24s %22s\n", "", "shown (ms)", "built (ms)", "longest wait (ms)",
        "CI section re-read (ms)", "brand decision (ms)");
    for (const Case &c : cases) {
        std::vector<double> show;
        std::vector<double> filled;
        std::vector<double> gap;
        std::vector<double> change;
        std::vector<double> decide;
        for (int i = 0; i < rounds; ++i) {
            const Figures f = round(skerra, host, c.ci, c.brand, c.showAll);
            show.push_back(f.show);
            filled.push_back(f.filled);
            gap.push_back(f.longestGap);
            change.push_back(f.change);
            decide.push_back(f.decide);
        }
        std::printf("%-41s %12.1f %12.1f %18.1f %24.1f %22.1f\n", c.name, median(show), median(filled), median(gap),
            median(change), median(decide));
    }
    return 0;
}
