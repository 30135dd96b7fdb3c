// The cloud screen under a steady live load, in real time: the view shown in an offscreen window
// (software scene graph), fed 50 attacks and one traffic tick a second from an in-memory Skerra.
// Prints the process's CPU share of one core over the loaded window, and over an idle window of
// the same length with the same screen shown (the reference of the same run).
//
//   build/bench/cloud_live_load [seconds per window, default 20]
#include "fake_skerra.h"
#include "ui/cloud/cloud_screen.h"
#include "ui/qml_harness.h"

#include "platform/app_lifecycle.h"
#include "platform/scheduler.h"
#include "scripted_ui_host.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QTimer>

#include <sys/resource.h>

#include <cstdio>
#include <utility>

using namespace ostrelin;
using namespace ostrelin::testing;

namespace {

double cpuSeconds()
{
    rusage u {};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

/// Runs the event loop for `seconds` of real time; the CPU share of one core it used.
double measure(int seconds)
{
    const double cpu0 = cpuSeconds();
    QElapsedTimer wall;
    wall.start();
    QEventLoop loop;
    QTimer::singleShot(seconds * 1000, &loop, &QEventLoop::quit);
    loop.exec();
    return (cpuSeconds() - cpu0) / (double(wall.elapsed()) / 1000.0);
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const int seconds = argc > 1 ? std::max(2, atoi(argv[1])) : 20;

    QtScheduler clock;
    Scheduler::setInstance(&clock);
    AppLifecycle::setState(LifecycleState::Resumed);
    auto skerra = std::make_shared<FakeSkerra>();
    Pairings pairings(ShieldStore(), FakeSkerra::clients(skerra));
    QByteArray projects = "{\"projects\":[";
    for (int i = 0; i < 12; ++i)
        projects += (i ? "," : "")
            + QStringLiteral(R"({"id":"p%1","app_url":"https://app%1.example","protected":true,)"
                             R"("quota":10000,"usage":{"requests":1200},"scan":{"state":"done"}})")
                  .arg(i)
                  .toUtf8();
    skerra->answers[QStringLiteral("GET /api/projects")] = { 200, projects + "]}" };
    skerra->answers[QStringLiteral("GET /api/me")] = { 200, R"({"device":{"push":true},"weekly":true})" };

    ScriptedUiHost host;
    CloudScreen::Deps deps;
    deps.host = &host;
    Shield account;
    account.id = QStringLiteral("bench#1");
    account.url = QStringLiteral("https://skerra.example");
    account.key = QStringLiteral("k");
    account.kind = QStringLiteral("cloud");
    CloudScreen screen(account, pairings, std::nullopt, std::move(deps));

    QmlHarness harness(QSize(1280, 900));
    QString error;
    if (!harness.show(viewUrl(QStringLiteral("CloudScreen.qml")), {}, &error, &screen)) {
        std::fprintf(stderr, "view not shown: %s\n", qPrintable(error));
        return 1;
    }
    harness.settle(20);
    if (!skerra->stream()) {
        std::fprintf(stderr, "no live stream\n");
        return 1;
    }
    // One tick first so that the card shows; the idle window then runs with the card on screen.
    skerra->send("tick", R"({"requests":10,"blocked":1,"apps":[{"id":"p0","requests":10}]})");
    harness.settle(40);
    // Frames drawn in each window: what the views cost beside the stream's own work.
    int frames = 0;
    QObject::connect(
        &harness.window(), &QQuickWindow::afterRendering, &harness.window(), [&] { ++frames; }, Qt::DirectConnection);
    frames = 0;
    const double idle = measure(seconds);
    const int idleFrames = std::exchange(frames, 0);

    int n = 0;
    Timer attacks = clock.periodic(20ms, [&] {
        ++n;
        skerra->send("attack",
            QStringLiteral(R"({"app":"p%1","host":"app%1.example","ip":"203.0.113.%2",)"
                           R"("country":"FR","fr":"Injection SQL","path":"/login"})")
                .arg(n % 12)
                .arg(n % 250)
                .toUtf8());
    });
    Timer ticks = clock.periodic(1s, [&] {
        skerra->send(
            "tick", R"({"requests":120,"blocked":9,"apps":[{"id":"p0","requests":60},{"id":"p1","requests":60}]})");
    });
    const int redraws0 = screen.redraws();
    const double loaded = measure(seconds);
    const int loadedFrames = frames;
    attacks.cancel();
    ticks.cancel();

    std::printf("cloud screen shown, %d s windows, software scene graph, offscreen\n", seconds);
    std::printf("idle (card shown, no events):      %.2f %% of one core, %.1f frames/s\n", idle * 100,
        idleFrames / double(seconds));
    std::printf("50 attacks/s + 1 tick/s (%d sent): %.2f %% of one core, %.1f frames/s (%d live card redraws)\n", n,
        loaded * 100, loadedFrames / double(seconds), screen.redraws() - redraws0);
    return 0;
}
