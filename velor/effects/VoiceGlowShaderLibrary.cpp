/*
 * Decides whether the baked shaders can be used and finds them by entry point name. flowLibrary()
 * and surfaceLibrary() each search their own table through library(), which accepts a name only
 * after loads() has read and checked the resource. rendersOnGpu() is a separate test of the
 * graphics interface, which touches no shader.
 */
#include "effects/VoiceGlowShaderLibrary.h"

#include <QFile>
#include <QOpenGLContext>
#include <QQuickWindow>
#include <QtGui/private/qguiapplication_p.h>
#include <QtGui/private/qshader_p.h>
#include <qpa/qplatformintegration.h>

namespace VoiceGlowShaderLibrary {

namespace {

struct BakedShader {
    const char *function;
    const char *path;
    QShader::Stage stage;
};

constexpr BakedShader flowShaders[] = {
    {"flowVertex", ":/Velor/effects/VoiceFlow.vert.qsb", QShader::VertexStage},
    {"flowFragment", ":/Velor/effects/VoiceFlow.frag.qsb", QShader::FragmentStage},
};
constexpr BakedShader surfaceShaders[] = {
    {"surfaceVertex", ":/Velor/effects/VoiceSurface.vert.qsb", QShader::VertexStage},
    {"surfaceFragment", ":/Velor/effects/VoiceSurface.frag.qsb", QShader::FragmentStage},
};

// Checks the content as well as the presence of the resource: it must deserialize to a valid
// shader of the stage named in the table, so swapped vertex and fragment files are rejected.
bool loads(const BakedShader &baked)
{
    QFile file(QString::fromLatin1(baked.path));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QShader shader = QShader::fromSerialized(file.readAll());
    return shader.isValid() && shader.stage() == baked.stage;
}

// All or nothing: one unknown name or one shader that does not load discards the entries already
// collected. An empty list of names gives an empty library, not none.
template<std::size_t N>
std::optional<Library> library(const BakedShader (&baked)[N], const QStringList &functions)
{
    Library result;
    for (const QString &function : functions) {
        const BakedShader *match = nullptr;
        for (const BakedShader &candidate : baked)
            if (function == QLatin1String(candidate.function))
                match = &candidate;
        if (!match || !loads(*match))
            return std::nullopt;
        result.stages.insert(function, QString::fromLatin1(match->path));
    }
    return result;
}

} // namespace

bool rendersOnGpu(QSGRendererInterface::GraphicsApi api)
{
    switch (api) {
    case QSGRendererInterface::OpenGL:
        // OpenGL alone goes on to the platform checks below; the other cases are decided by the
        // interface itself.
        break;
    case QSGRendererInterface::Vulkan:
        return true; // the baked set carries SPIR-V
    default:
        return false; // software, OpenVG, or an interface without our shaders
    }
    QPlatformIntegration *platform = QGuiApplicationPrivate::platformIntegration();
    if (!platform || !platform->hasCapability(QPlatformIntegration::OpenGL))
        return false;
    if (!platform->hasCapability(QPlatformIntegration::ThreadedOpenGL))
        return true; // cannot try from this thread; the platform says it has OpenGL
    // A throwaway context, destroyed on return: having the capability does not prove that a
    // context can be created, so one is actually tried.
    QOpenGLContext context;
    context.setFormat(QSurfaceFormat::defaultFormat());
    return context.create();
}

std::optional<Library> flowLibrary(const QStringList &functions) { return library(flowShaders, functions); }

std::optional<Library> surfaceLibrary(const QStringList &functions) { return library(surfaceShaders, functions); }

} // namespace VoiceGlowShaderLibrary
