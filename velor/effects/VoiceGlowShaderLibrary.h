#pragma once

#include <QHash>
#include <QSGRendererInterface>
#include <QString>
#include <QStringList>

#include <optional>

// The shaders of the voice effects, baked at build time into the resources. A library answers
// which baked shader holds each entry point; there is no compiling at run time.
namespace VoiceGlowShaderLibrary {

// Entry point name → resource path of its baked shader.
struct Library {
    QHash<QString, QString> stages;
    [[nodiscard]] QString path(const QString &function) const { return stages.value(function); }
};

// Whether Qt Quick renders through a GPU interface the baked shaders serve and that works here:
// not the software scene graph, and for OpenGL a platform that can make a context. Any thread.
[[nodiscard]] bool rendersOnGpu(QSGRendererInterface::GraphicsApi api);

// A library holding every named function ("flowVertex", "flowFragment"), each loading as a shader
// of its stage; none when one is missing or does not load.
[[nodiscard]] std::optional<Library> flowLibrary(const QStringList &functions);
// The same for the surface wave ("surfaceVertex", "surfaceFragment").
[[nodiscard]] std::optional<Library> surfaceLibrary(const QStringList &functions);

} // namespace VoiceGlowShaderLibrary
