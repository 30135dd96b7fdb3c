#pragma once

#include <QString>

#include <chrono>

#include <functional>
#include <optional>

namespace ostrelin {

/// How Qt Quick draws the window: through the GPU's graphics API, or with its software renderer,
/// which repaints only the region that changed.
enum class SceneGraph { Gpu, Software };

/// The environment variable that overrides the choice: "software" or "gpu".
inline constexpr char SceneGraphVariable[] = "OSTRELIN_SCENE_GRAPH";

/// True for the renderer names of OpenGL drivers that draw on the CPU (Mesa's llvmpipe, softpipe
/// and swrast, Windows' basic render driver).
[[nodiscard]] bool isSoftwareRenderer(const QString &glRenderer);

/// The scene graph for `override` ("software", "gpu", or empty to decide) and the OpenGL renderer
/// `probe` names (none when no OpenGL context can be made): the software one without a GPU.
/// `probe` is only called when the override does not decide.
[[nodiscard]] SceneGraph chooseSceneGraph(
    const QString &override, const std::function<std::optional<QString>()> &probe);

/// The GL_RENDERER string of a context made on the default surface format; none when the
/// platform cannot make one. Needs the GUI application.
[[nodiscard]] std::optional<QString> probeGlRenderer();

/// What the last probe found, when it found OpenGL drawing on the CPU: making an OpenGL context to
/// ask costs a start tens of milliseconds on such a machine (the CPU driver starts up), and such a
/// machine rarely gains a GPU between two starts. Kept in the settings, per platform plugin.
struct ProbeResult
{
    std::optional<QString> renderer;
    /// False when `renderer` is what an earlier start remembered and nothing was probed.
    bool fresh = true;
};

/// Whether the machine has a device an OpenGL driver could draw on the GPU with: a DRM node under
/// `devices`/dri, or NVIDIA's own driver's control node. Without one, OpenGL (if there is any) can
/// only draw on the CPU, so a start needs no probe to choose the software scene graph.
[[nodiscard]] bool hasGraphicsDevice(const QString &devices = QStringLiteral("/dev"));

/// The settings key of the remembered renderer for the running platform plugin.
[[nodiscard]] QString rememberedRendererKey();

/// The renderer remembered as drawing on the CPU, without probing; else what `probe` finds, which
/// is remembered when it draws on the CPU and forgotten otherwise. A GPU renderer is never taken
/// from memory: choosing the GPU scene graph where OpenGL has gone would leave the window blank.
[[nodiscard]] ProbeResult probeOrRecall(const std::function<std::optional<QString>()> &probe);

/// probeOrRecall(), but on a machine without a graphics device (hasGraphicsDevice(`devices`)) it
/// neither probes nor recalls: no renderer, as found now. A first start then goes without the
/// tens of milliseconds of a probe, and no later probe is needed to update a memory.
[[nodiscard]] ProbeResult probeOrRecallOn(const QString &devices, const std::function<std::optional<QString>()> &probe);

/// The environment variable that starts the program as the probe of probeInChild(): it prints
/// the renderer probeGlRenderer() finds (nothing when there is none) and ends.
inline constexpr char ProbeChildVariable[] = "OSTRELIN_GL_PROBE";

/// In a process started as the probe: probes, prints the renderer and returns the exit code
/// (0, or 1 without OpenGL). None in any other process. Call first thing in main().
[[nodiscard]] std::optional<int> runAsProbeIfAsked(int &argc, char **argv);

/// How long a probe in a child process may take before it counts as finding no OpenGL.
inline constexpr std::chrono::seconds ProbeLimit { 5 };

/// probeGlRenderer() in a short-lived child process (`program`, started as the probe on the
/// running platform plugin), so that the OpenGL driver and what it maps (with a CPU driver, the
/// rasteriser and its compiler, tens of MiB) never enter this process. `done` gets the renderer
/// on this thread, or none when the child finds no OpenGL, fails or runs past ProbeLimit.
void probeInChild(const QString &program, std::function<void(std::optional<QString>)> done);
/// The same, waiting for the child.
[[nodiscard]] std::optional<QString> probeInChildNow(const QString &program);

/// Remembers `found` as probeOrRecall() does (a CPU renderer kept, anything else forgotten).
void rememberProbe(const std::optional<QString> &found);

/// How long after a start that recalled the renderer it probes again, to update what is
/// remembered for the next start: long enough to keep the probe away from the first screen.
inline constexpr std::chrono::seconds ReprobeAfter { 20 };

/// Chooses the scene graph from the environment and the machine's OpenGL renderer and sets it for
/// every Qt Quick window. Call once the GUI application exists and before any window does. Leaves
/// the choice to Qt when QT_QUICK_BACKEND or QSG_RHI_BACKEND already makes one. The renderer is
/// recalled or probed as probeOrRecall() does; when it was recalled, it is probed again
/// ReprobeAfter later, in a child process. A process that starts `hidden` (in the background)
/// draws nothing until it is shown, so it probes in a child process too: only a window that
/// draws with OpenGL brings the driver into the process.
SceneGraph selectSceneGraph(bool hidden = false);

} // namespace ostrelin
