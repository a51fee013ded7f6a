/*
 * Builds the flow glow's shader paths for the process-wide pipeline, giving no resources when the
 * graphics interface is unsuitable or either shader fails to load.
 */
#include "effects/VoiceFlowPipeline.h"

#include "effects/VoiceGlowShaderLibrary.h"

VoiceFlowPipeline &VoiceFlowPipeline::shared()
{
    // Never deleted, so no destructor runs at exit while a worker may still be building.
    static VoiceFlowPipeline *pipeline = new VoiceFlowPipeline(&VoiceFlowPipeline::build);
    return *pipeline;
}

std::optional<VoiceFlowPipeline::Resources> VoiceFlowPipeline::build(QSGRendererInterface::GraphicsApi api)
{
    if (!VoiceGlowShaderLibrary::rendersOnGpu(api))
        return std::nullopt;
    const QString vertex = QStringLiteral("flowVertex");
    const QString fragment = QStringLiteral("flowFragment");
    const auto library = VoiceGlowShaderLibrary::flowLibrary({vertex, fragment});
    if (!library)
        return std::nullopt;
    return Resources{library->path(vertex), library->path(fragment)};
}
