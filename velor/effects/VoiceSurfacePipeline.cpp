/*
 * Builds the surface wave's resources for its process-wide pipeline. The graphics interface is
 * checked first, so no shader is read when it is unsuitable.
 */
#include "effects/VoiceSurfacePipeline.h"

#include "effects/VoiceGlowShaderLibrary.h"

VoiceSurfacePipeline &VoiceSurfacePipeline::shared()
{
    // Kept for the life of the process; being a local static, it is created once even if several
    // threads call first.
    static VoiceSurfacePipeline *pipeline = new VoiceSurfacePipeline(&VoiceSurfacePipeline::build);
    return *pipeline;
}

std::optional<VoiceSurfacePipeline::Resources> VoiceSurfacePipeline::build(QSGRendererInterface::GraphicsApi api)
{
    if (!VoiceGlowShaderLibrary::rendersOnGpu(api))
        return std::nullopt;
    const QString vertex = QStringLiteral("surfaceVertex");
    const QString fragment = QStringLiteral("surfaceFragment");
    const auto library = VoiceGlowShaderLibrary::surfaceLibrary({vertex, fragment});
    if (!library)
        return std::nullopt;
    // An empty result from makeControlsPipeline() does not fail the build, whereas a missing
    // surface shader does.
    return Resources{library->path(vertex), library->path(fragment), makeControlsPipeline()};
}

std::optional<QString> VoiceSurfacePipeline::makeControlsPipeline()
{
    const auto library = VoiceGlowShaderLibrary::surfaceLibrary(
        {QStringLiteral("waveControlsVertex"), QStringLiteral("waveControlsFragment")});
    if (!library)
        return std::nullopt;
    return library->path(QStringLiteral("waveControlsVertex"));
}
