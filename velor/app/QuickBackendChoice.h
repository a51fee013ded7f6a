#pragma once

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>

#include <functional>
#include <optional>

// Qt Quick's scene graph for this machine. Where the only OpenGL is a software rasteriser (Mesa's
// llvmpipe or softpipe, the older swrast), Qt Quick's own software scene graph draws the same
// windows for a fraction of the memory and of the CPU each frame costs; the visual effects then
// take their unavailable path. A real GPU keeps the GPU scene graph, and a scene graph or graphics
// interface the environment names (QT_QUICK_BACKEND, QSG_RHI_BACKEND) is left as it is.
//
// The renderer is read by a child process (this program started with kProbeArgument), so the
// OpenGL driver is never loaded into a program that then draws in software; its answer is kept in
// the cache folder per configuration (GraphicsDrivers::configurationKey: the display and the
// installed drivers) and asked for again when that changes.
namespace QuickBackendChoice {

inline constexpr const char *kProbeArgument = "--opengl-renderer";

// Whether an OpenGL renderer (its GL_RENDERER text) draws in software. No OpenGL at all (an empty
// text) counts as software too.
[[nodiscard]] bool isSoftwareRenderer(const QByteArray &renderer);
// Whether the environment chose the scene graph or its graphics interface itself.
[[nodiscard]] bool environmentChooses(const QProcessEnvironment &environment);

struct Renderer {
    QByteArray name;
    bool cached = false; // read from the cache, no child was started
};
// The renderer for `key`: the one `cacheFile` keeps for it, else `probe`'s answer, which is then
// kept (a few configurations at most, the newest first). None when the probe failed; nothing is
// kept then, so the next start asks again.
[[nodiscard]] std::optional<Renderer> renderer(const QString &cacheFile, const QString &key,
                                               const std::function<std::optional<QByteArray>()> &probe);

// Makes the choice (GUI thread, after the application and before the first Qt Quick window) and
// logs it: "MAC-START quick=software|gpu|environment renderer=… probe=cache|child|failed ms=…".
void apply();

// The child's side: run first thing in main when the program is started with kProbeArgument alone.
// Writes the renderer of this display's OpenGL on one line and ends the process.
[[noreturn]] void runProbe(int &argc, char **argv);

} // namespace QuickBackendChoice
