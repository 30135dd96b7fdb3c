#include "application.h"
#include "app_delegate.h"
#include "main_window.h"
#include "self_test.h"
#include "single_instance.h"
#include "tray.h"

#include "platform/frame_log.h"
#include "platform/scene_graph.h"
#include "ui/app/app.h"
#include "ui/cli/cli.h"
#include "ui/common/qml_ui_host.h"

#include <QCommandLineParser>
#include <QApplication>
#include <QGuiApplication>
#include <QQmlEngine>

#include <cstdio>

using namespace ostrelin;

namespace {

struct CommandLine
{
    LaunchOptions launch;
    bool selfTest = false;
    bool exitNow = false;
    int exitCode = 0;
};

// Read before any window system is touched, so --help and --version work without a display.
CommandLine parseCommandLine(int argc, char *argv[])
{
    QStringList args;
    for (int i = 0; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Compagnon de bureau des boucliers Quellmarch et des comptes Skerra."));
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption version = parser.addVersionOption();
    const QCommandLineOption open(QStringLiteral("open"),
        QStringLiteral("Ouvre l'écran du bouclier <id> (clic sur une notification)."), QStringLiteral("id"));
    parser.addOption(open);
    const QCommandLineOption background(QStringLiteral("background"),
                                        QStringLiteral("Démarre sans afficher la fenêtre : les alertes arrivent en notifications."));
    parser.addOption(background);
    const QCommandLineOption selfTest(QStringLiteral("self-test"),
                                      QStringLiteral("Démarre jusqu'à la première image de la fenêtre, puis s'arrête."));
    parser.addOption(selfTest);

    CommandLine result;
    if (!parser.parse(args)) {
        std::fprintf(stderr, "%s\n", qPrintable(parser.errorText()));
        result.exitNow = true;
        result.exitCode = 2;
        return result;
    }
    if (parser.isSet(help)) {
        const QString text = parser.helpText().replace(QStringLiteral("<executable_name>"), QStringLiteral("ostrelin"))
            + cli::helpText();
        std::fputs(text.toUtf8().constData(), stdout);
        result.exitNow = true;
        return result;
    }
    // A mistyped command must not open the window in a script that waits for it to end.
    if (!parser.positionalArguments().isEmpty()) {
        std::fprintf(stderr, "%s\n",
            qPrintable(QStringLiteral("ostrelin : commande inconnue « %1 » (ostrelin --help les liste).")
                           .arg(parser.positionalArguments().first())));
        result.exitNow = true;
        result.exitCode = 2;
        return result;
    }
    if (parser.isSet(version)) {
        std::printf("Ostrelin %s\n", qPrintable(App::version()));
        result.exitNow = true;
        return result;
    }
    if (parser.isSet(open)) {
        const QStringList ids = parser.values(open);
        const std::optional<QString> invalid = ids.size() > 1
            ? std::optional<QString>(QStringLiteral("--open n'ouvre qu'un bouclier à la fois."))
            : runner::invalidShieldId(ids.first());
        if (invalid) {
            std::fprintf(stderr, "%s\n", qPrintable(*invalid));
            result.exitNow = true;
            result.exitCode = 2;
            return result;
        }
        result.launch.openShieldId = ids.first();
    }
    result.launch.startHidden = parser.isSet(background);
    result.selfTest = parser.isSet(selfTest);
    return result;
}

} // namespace

int main(int argc, char *argv[])
{
    // Started by this program to ask the OpenGL driver which renderer it has, and nothing else.
    if (const std::optional<int> probed = runAsProbeIfAsked(argc, argv))
        return *probed;
    QCoreApplication::setApplicationName(QStringLiteral("Ostrelin"));
    QCoreApplication::setApplicationVersion(App::version());
    QCoreApplication::setOrganizationName(QStringLiteral("Quellmarch"));
    // The commands for scripts need no window and no display, and leave the one-instance name alone.
    if (argc > 1 && cli::isCommand(QString::fromLocal8Bit(argv[1])))
        return cli::run(argc, argv);
    const CommandLine commandLine = parseCommandLine(argc, argv);
    if (commandLine.exitNow)
        return commandLine.exitCode;

    runner::avoidTextInputWithoutSeat();
    // A QApplication: Qt's tray icon and its menu are widgets.
    QApplication app(argc, argv);
    runner::configureApplication();
    // The library's side of the program: it owns what it starts, and goes before the application object.
    App program;

    // One program per session: a start that finds it running hands its request over and ends,
    // before it has made any window.
    runner::Activation activation([&program](QString shieldId) { return program.openShield(std::move(shieldId)); });
    DBusApplication instance(App::applicationId(), QDBusConnection::sessionBus(), activation.handlers());
    // A self-test leaves the name to the program the user runs.
    if (!commandLine.selfTest) {
        if (const std::optional<int> handedOver
            = runner::becomeTheInstance(instance, commandLine.launch.openShieldId, commandLine.launch.startHidden))
            return *handedOver;
    }

    // The keyring answers and TLS loads while the window and its views are made.
    program.preload();

    // The portal learns who this program is before anything else of the program asks it, so that
    // the clicks on its notifications come back here.
    LaunchOptions launch = commandLine.launch;
    launch.portalKnowsApplication = instance.owned() && runner::introduceToPortal(instance.connection());

    // Before the window exists: without a GPU, draw with the software scene graph.
    selectSceneGraph(commandLine.launch.startHidden);
    runner::holdBackWindowIfAsked();

    // The push bridge's channel is there before the library's root asks it.
    runner::AppDelegate delegate(std::make_unique<runner::UnavailablePushRegistrar>());
    delegate.attachChannel();
    std::unique_ptr<runner::MainWindow> window;
    std::unique_ptr<runner::TrayShell> tray;
    // The window's set-up, in order: the view, its title and sizes, its kept frame, then the
    // library's root. None when the root cannot be loaded.
    const auto makeWindow = [&]() -> runner::MainWindow * {
        window = std::make_unique<runner::MainWindow>();
        framelog::watchIfAsked(*window);
        window->restoreFrame();
        runner::matchDesktopEntry(*window);
        const QUrl root = App::prepare(*window->engine());
        QObject::connect(window->engine(), &QQmlEngine::quit, &app, &QGuiApplication::quit);
        window->setSource(root);
        if (window->status() == QQuickView::Error)
            return nullptr;
        // The home screen's view compiles on the engine's loader thread while the keyring answers.
        QmlUiHost::compileAhead(*window->engine(), QStringLiteral("HomeScreen"));
        // A page opened while the window is hidden comes from a clicked notification: show it.
        QObject::connect(&QmlUiHost::instance(), &QmlUiHost::pagePushed, window.get(), [&window] {
            window->show();
            window->raise();
            window->requestActivate();
        });
        if (tray)
            tray->attachWindow(*window);
        return window.get();
    };
    // In the background nothing is shown until the user opens the window (the tray, a second
    // start, a clicked notification): the window, its QML engine and its views are made then.
    const bool windowOnRequest = commandLine.launch.startHidden && !commandLine.selfTest;
    if (!windowOnRequest) {
        if (!makeWindow())
            return 1;
        if (commandLine.selfTest)
            runner::quitAfterFirstFrame(*window);
        window->show();
    }
    Pairings &pairings = program.start(launch);
    // With a tray host, closing the window keeps the program watching from the tray.
    if (!commandLine.selfTest)
        tray = runner::TrayShell::start(activation, pairings, program.startAtLogin());
    if (window) {
        if (tray)
            tray->attachWindow(*window);
        // Now that the window shows the library's root, what the desktop asked before takes effect.
        activation.setWindow(window.get());
    } else {
        const auto makeOnRequest = [&]() -> runner::MainWindow * {
            if (window)
                return window.get();
            if (!makeWindow()) {
                window.reset();
                QCoreApplication::exit(1);
                return nullptr;
            }
            program.watchWindow(*window);
            return window.get();
        };
        program.makeWindowWith([makeOnRequest] { makeOnRequest(); });
        activation.makeWindowWith(makeOnRequest);
    }
    // Launching has finished once the event loop runs: ask for a push token then.
    QMetaObject::invokeMethod(&delegate, [&delegate] { delegate.applicationDidFinishLaunching(); }, Qt::QueuedConnection);
    return app.exec();
}
