#pragma once

#include "effects/VoiceEffectPipeline.h"

#include <QString>

#include <cstddef>

struct VoiceFloat2 {
    float x = 0, y = 0;
    friend bool operator==(const VoiceFloat2 &, const VoiceFloat2 &) = default;
};
struct VoiceFloat4 {
    float x = 0, y = 0, z = 0, w = 0;
    friend bool operator==(const VoiceFloat4 &, const VoiceFloat4 &) = default;
};

// What the flow glow's fragment shader reads every frame. In the shader the same fields follow
// Qt's qt_Matrix and qt_Opacity, from the 16-byte boundary at offset 80 of the uniform block.
struct FlowUniforms {
    VoiceFloat4 color;  // palette colour 0 (rgb)
    VoiceFloat4 color1;
    VoiceFloat4 color2;
    VoiceFloat4 color3;
    VoiceFloat2 size;   // canvas width and height in points
    float phase = 0;    // grows with time, faster with the voice
    float audio = 0;    // smoothed voice level, 0 … 1
    float dark = 0;     // 1 for dark appearance
    float style = 0;    // 0 caustic flow, 2 aurora along a flat bottom edge, 3 aurora in a round orb
    float strength = 1; // overall opacity factor
    float age = 0;      // seconds since the visual state changed
    float state = 0;    // visual state: 0 idle, 1 recording, 2 processing, 3 ending
    float duration = 0; // the motion's, carried though no style reads them
    float refraction = 0;
    float dispersion = 0;

    friend bool operator==(const FlowUniforms &, const FlowUniforms &) = default;
};
static_assert(sizeof(FlowUniforms) == 112);
static_assert(offsetof(FlowUniforms, color1) == 16 && offsetof(FlowUniforms, color2) == 32
              && offsetof(FlowUniforms, color3) == 48 && offsetof(FlowUniforms, size) == 64
              && offsetof(FlowUniforms, phase) == 72 && offsetof(FlowUniforms, audio) == 76
              && offsetof(FlowUniforms, dark) == 80 && offsetof(FlowUniforms, style) == 84
              && offsetof(FlowUniforms, strength) == 88 && offsetof(FlowUniforms, age) == 92
              && offsetof(FlowUniforms, state) == 96 && offsetof(FlowUniforms, duration) == 100
              && offsetof(FlowUniforms, refraction) == 104 && offsetof(FlowUniforms, dispersion) == 108);

// The flow glow's resources: the baked vertex and fragment shaders of its one pipeline.
struct VoiceFlowResources {
    QString vertexShader;   // "flowVertex"
    QString fragmentShader; // "flowFragment"
    friend bool operator==(const VoiceFlowResources &, const VoiceFlowResources &) = default;
};

// The flow glow's one set of resources, shared by every glow of the process. None when Qt Quick
// draws without a GPU (software scene graph, no OpenGL): the glows then draw nothing on the GPU.
class VoiceFlowPipeline : public VoiceEffectPipeline<VoiceFlowResources> {
public:
    using Resources = VoiceFlowResources;
    using VoiceEffectPipeline::VoiceEffectPipeline;

    [[nodiscard]] static VoiceFlowPipeline &shared();
    // The real build (worker thread).
    [[nodiscard]] static std::optional<Resources> build(QSGRendererInterface::GraphicsApi api);
};
