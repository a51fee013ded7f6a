#pragma once

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <optional>

// The machine's OpenGL as seen from outside a process that draws: what decides which renderer a
// display gets, and that renderer asked of a child process. Loading an OpenGL driver only to read
// its name leaves it in the program for good (Mesa drawing in software maps about 50 MB and starts
// its own threads), also when the program then draws without it.
namespace GraphicsDrivers {

// A text that changes whenever what decides the renderer changes: the display and its server
// (name, vendor, release, the rendering extensions it offers), the OpenGL driver files installed
// (names, sizes, modification times), the GPU device nodes and the environment variables that
// choose a driver. GUI thread, with the GUI application (its display connection).
[[nodiscard]] QString configurationKey(const QProcessEnvironment &environment);
// The same with the driver files and device nodes looked for in the given folders (tests): each
// entry is a folder, optionally followed by "|" and file-name patterns separated by ",".
[[nodiscard]] QString configurationKey(const QProcessEnvironment &environment, const QStringList &driverFolders);

// The renderer (GL_RENDERER) that `program` run with `arguments` writes on its first output line;
// an empty text when it has no OpenGL, none when it failed or did not end within `timeoutMs` (it
// is then killed).
[[nodiscard]] std::optional<QByteArray> rendererFromChild(const QString &program, const QStringList &arguments, int timeoutMs);

// The renderer of an OpenGL context on the platform's default format, read in this process; empty
// when there is none. Needs the GUI application. For the child.
[[nodiscard]] QByteArray rendererInProcess();

} // namespace GraphicsDrivers
