#pragma once

#include <QByteArray>
#include <QProcessEnvironment>

// Qt Quick's scene graph for this machine. Where the only OpenGL is a software rasteriser (Mesa's
// llvmpipe or softpipe, the older swrast), Qt Quick's own software scene graph draws the same
// windows for a fraction of the memory and of the CPU each frame costs; the visual effects then
// take their unavailable path. A real GPU keeps the GPU scene graph, and a scene graph or graphics
// interface the environment names (QT_QUICK_BACKEND, QSG_RHI_BACKEND) is left as it is.
namespace QuickBackendChoice {

// Whether an OpenGL renderer (its GL_RENDERER text) draws in software. No OpenGL at all (an empty
// text) counts as software too.
[[nodiscard]] bool isSoftwareRenderer(const QByteArray &renderer);
// Whether the environment chose the scene graph or its graphics interface itself.
[[nodiscard]] bool environmentChooses(const QProcessEnvironment &environment);

// The renderer of an OpenGL context on the platform's default format; empty when there is none.
// Needs the GUI application.
[[nodiscard]] QByteArray openGLRenderer();

// Makes the choice (GUI thread, after the application and before the first Qt Quick window) and
// logs it: "MAC-START quick=software|gpu|environment".
void apply();

} // namespace QuickBackendChoice
