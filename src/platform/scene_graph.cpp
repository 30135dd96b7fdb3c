#include "platform/scene_graph.h"

#include "platform/dev_log.h"
#include "platform/scheduler.h"

#include <QGuiApplication>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QSettings>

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

QString rememberedRendererKey()
{
    return QStringLiteral("sceneGraph/cpuRenderer/") + QGuiApplication::platformName();
}

ProbeResult probeOrRecall(const std::function<std::optional<QString>()> &probe)
{
    QSettings settings;
    const QString key = rememberedRendererKey();
    const QString remembered = settings.value(key).toString();
    if (isSoftwareRenderer(remembered))
        return { remembered, false };
    const std::optional<QString> found = probe();
    if (found && isSoftwareRenderer(*found))
        settings.setValue(key, *found);
    else
        settings.remove(key);
    return { found, true };
}

SceneGraph selectSceneGraph()
{
    if (qEnvironmentVariableIsSet("QT_QUICK_BACKEND") || qEnvironmentVariableIsSet("QSG_RHI_BACKEND"))
        return QQuickWindow::graphicsApi() == QSGRendererInterface::Software ? SceneGraph::Software : SceneGraph::Gpu;
    ProbeResult probed;
    const SceneGraph choice = chooseSceneGraph(qEnvironmentVariable(SceneGraphVariable), [&probed] {
        probed = probeOrRecall(&probeGlRenderer);
        return probed.renderer;
    });
    if (choice == SceneGraph::Software) {
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
        const QString origin = probed.fresh ? QString() : QStringLiteral(", as at the last start");
        devlog::write(QStringLiteral("scene graph: software (OpenGL renderer: ")
            + probed.renderer.value_or(QStringLiteral("none")) + origin + QStringLiteral(")"));
    }
    if (!probed.fresh) {
        // This start went by memory: the next one goes by what the machine says now.
        static Timer reprobe;
        reprobe = Scheduler::instance().singleShot(ReprobeAfter, [] {
            QSettings().remove(rememberedRendererKey());
            (void)probeOrRecall(&probeGlRenderer);
        });
    }
    return choice;
}

} // namespace ostrelin
