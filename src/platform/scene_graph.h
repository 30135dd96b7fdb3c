#pragma once

#include <QString>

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

/// Chooses the scene graph from the environment and the machine's OpenGL renderer and sets it for
/// every Qt Quick window. Call once the GUI application exists and before any window does. Leaves
/// the choice to Qt when QT_QUICK_BACKEND or QSG_RHI_BACKEND already makes one.
SceneGraph selectSceneGraph();

} // namespace ostrelin
