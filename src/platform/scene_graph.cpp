#include "platform/scene_graph.h"

#include "platform/dev_log.h"
#include "platform/scheduler.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QProcess>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QSettings>
#include <QTimer>

#include <cstdio>
#include <memory>

namespace ostrelin {

bool isSoftwareRenderer(const QString &glRenderer)
{
    static const char *const names[]
        = { "llvmpipe", "softpipe", "swrast", "software rasterizer", "basic render driver" };
    for (const char *name : names) {
        if (glRenderer.contains(QLatin1String(name), Qt::CaseInsensitive))
            return true;
    }
    return false;
}

SceneGraph chooseSceneGraph(const QString &override, const std::function<std::optional<QString>()> &probe)
{
    const QString forced = override.trimmed().toLower();
    if (forced == QLatin1String("software"))
        return SceneGraph::Software;
    if (forced == QLatin1String("gpu"))
        return SceneGraph::Gpu;
    // Without OpenGL the GPU scene graph could not draw at all; with a CPU driver it redraws the
    // whole window for every change, where the software one repaints the changed region only.
    const std::optional<QString> renderer = probe();
    return !renderer || isSoftwareRenderer(*renderer) ? SceneGraph::Software : SceneGraph::Gpu;
}

std::optional<QString> probeGlRenderer()
{
    QOpenGLContext context;
    if (!context.create())
        return std::nullopt;
    QOffscreenSurface surface;
    surface.setFormat(context.format());
    surface.create();
    if (!surface.isValid() || !context.makeCurrent(&surface))
        return std::nullopt;
    const auto *name = reinterpret_cast<const char *>(context.functions()->glGetString(GL_RENDERER));
    QString renderer = name ? QString::fromLatin1(name) : QString();
    context.doneCurrent();
    return renderer;
}

bool hasGraphicsDevice(const QString &devices)
{
#ifdef Q_OS_LINUX
    // The nodes are character devices: QDir lists them as system entries.
    const QDir dri(devices + QStringLiteral("/dri"));
    const QStringList nodes = dri.entryList(
        { QStringLiteral("card*"), QStringLiteral("renderD*") }, QDir::Files | QDir::System | QDir::NoDotAndDotDot);
    return !nodes.isEmpty() || QFileInfo::exists(devices + QStringLiteral("/nvidiactl"));
#else
    // Elsewhere the devices are no files to look at: the probe says.
    Q_UNUSED(devices);
    return true;
#endif
}

QString rememberedRendererKey()
{
    return QStringLiteral("sceneGraph/cpuRenderer/") + QGuiApplication::platformName();
}

void rememberProbe(const std::optional<QString> &found)
{
    QSettings settings;
    if (found && isSoftwareRenderer(*found))
        settings.setValue(rememberedRendererKey(), *found);
    else
        settings.remove(rememberedRendererKey());
}

ProbeResult probeOrRecall(const std::function<std::optional<QString>()> &probe)
{
    const QString remembered = QSettings().value(rememberedRendererKey()).toString();
    if (isSoftwareRenderer(remembered))
        return { remembered, false };
    const std::optional<QString> found = probe();
    rememberProbe(found);
    return { found, true };
}

ProbeResult probeOrRecallOn(const QString &devices, const std::function<std::optional<QString>()> &probe)
{
    if (!hasGraphicsDevice(devices))
        return { std::nullopt, true };
    return probeOrRecall(probe);
}

std::optional<int> runAsProbeIfAsked(int &argc, char **argv)
{
    if (!qEnvironmentVariableIsSet(ProbeChildVariable))
        return std::nullopt;
    QGuiApplication app(argc, argv);
    const std::optional<QString> renderer = probeGlRenderer();
    if (!renderer)
        return 1;
    std::printf("%s\n", renderer->toUtf8().constData());
    return 0;
}

namespace {

/// A child process of `program` started as the probe, on this process's platform plugin.
QProcess *startProbe(const QString &program, QObject *parent)
{
    auto *child = new QProcess(parent);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(ProbeChildVariable), QStringLiteral("1"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QGuiApplication::platformName());
    child->setProcessEnvironment(env);
    child->setProcessChannelMode(QProcess::SeparateChannels);
    child->setStandardErrorFile(QProcess::nullDevice());
    child->start(program, {});
    return child;
}

std::optional<QString> rendererOf(QProcess &child)
{
    if (child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0)
        return std::nullopt;
    return QString::fromUtf8(child.readAllStandardOutput()).trimmed();
}

} // namespace

void probeInChild(const QString &program, std::function<void(std::optional<QString>)> done)
{
    QProcess *child = startProbe(program, QCoreApplication::instance());
    auto report = std::make_shared<std::function<void(std::optional<QString>)>>(std::move(done));
    const auto finish = [child, report](std::optional<QString> renderer) {
        if (!*report)
            return;
        std::exchange(*report, {})(std::move(renderer));
        child->disconnect();
        if (child->state() != QProcess::NotRunning) {
            child->kill();
            child->waitForFinished(1000);
        }
        child->deleteLater();
    };
    QObject::connect(child, &QProcess::finished, child, [child, finish] { finish(rendererOf(*child)); });
    QObject::connect(child, &QProcess::errorOccurred, child, [finish](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            finish(std::nullopt);
    });
    QTimer::singleShot(std::chrono::milliseconds(ProbeLimit), child, [finish] { finish(std::nullopt); });
}

std::optional<QString> probeInChildNow(const QString &program)
{
    const std::unique_ptr<QProcess> owned(startProbe(program, nullptr));
    if (!owned->waitForFinished(int(std::chrono::milliseconds(ProbeLimit).count()))) {
        owned->kill();
        owned->waitForFinished(1000);
        return std::nullopt;
    }
    return rendererOf(*owned);
}

SceneGraph selectSceneGraph(bool hidden)
{
    if (qEnvironmentVariableIsSet("QT_QUICK_BACKEND") || qEnvironmentVariableIsSet("QSG_RHI_BACKEND"))
        return QQuickWindow::graphicsApi() == QSGRendererInterface::Software ? SceneGraph::Software : SceneGraph::Gpu;
    const QString program = QCoreApplication::applicationFilePath();
    const QString devices = QStringLiteral("/dev");
    ProbeResult probed;
    const SceneGraph choice = chooseSceneGraph(qEnvironmentVariable(SceneGraphVariable), [&] {
        if (hidden)
            probed = probeOrRecallOn(devices, [&program] { return probeInChildNow(program); });
        else
            probed = probeOrRecallOn(devices, &probeGlRenderer);
        return probed.renderer;
    });
    if (choice == SceneGraph::Software) {
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
        QString origin;
        if (!probed.fresh)
            origin = QStringLiteral(", as at the last start");
        else if (!probed.renderer && !hasGraphicsDevice(devices))
            origin = QStringLiteral(", no graphics device");
        devlog::write(QStringLiteral("scene graph: software (OpenGL renderer: ")
            + probed.renderer.value_or(QStringLiteral("none")) + origin + QStringLiteral(")"));
    }
    if (!probed.fresh) {
        // This start went by memory: the next one goes by what the machine says now.
        static Timer reprobe;
        reprobe = Scheduler::instance().singleShot(ReprobeAfter, [program] {
            // In a child: the driver it loads goes with it, and the interface thread never waits.
            probeInChild(program, [](const std::optional<QString> &found) { rememberProbe(found); });
        });
    }
    return choice;
}

} // namespace ostrelin
