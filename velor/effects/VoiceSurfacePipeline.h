#pragma once

#include "effects/VoiceFlowPipeline.h"

#include <QString>

#include <cstddef>

// What the surface wave's fragment shader reads every frame: 172 bytes of fields padded to 176.
// In the shader the same fields follow Qt's qt_Matrix and qt_Opacity, from offset 80.
struct VoiceSurfaceUniforms {
    VoiceFloat2 size;           // canvas size in points
    VoiceFloat2 origin;         // wave centre in points from the top-left corner, y down
    VoiceFloat4 region;         // (x0, y0, x1, y1) where the wave acts
    float age = 0;              // seconds since the wave started
    float duration = 0;         // lifetime in seconds
    float band = 0;             // width of the wave band in points
    float amplitude = 0;        // lens displacement in points
    float dispersion = 0;       // red and blue samples apart from the green one
    float dark = 0;             // 1 for dark appearance
    float tint = 0;             // strength of the coloured light
    float fadeDistance = 0;     // travel after which about 2 % of the wave remains
    float propagationSpeed = 0; // points per second
    float overlay = 0;          // 1 displaced-content overlay, 3 light only
    float padding1 = 0;         // radius where the front starts
    float padding2 = 0;
    VoiceFloat4 color0;
    VoiceFloat4 color1;
    VoiceFloat4 color2;
    VoiceFloat4 color3;
    VoiceFloat4 capsule;
    float controlsOpacity = 0;
    float includesOverlay = 0;
    float backdropFromWeight = 0;
    float reserved = 0; // pads the record to a multiple of 16 bytes

    friend bool operator==(const VoiceSurfaceUniforms &, const VoiceSurfaceUniforms &) = default;
};
static_assert(sizeof(VoiceSurfaceUniforms) == 176);
static_assert(offsetof(VoiceSurfaceUniforms, origin) == 8 && offsetof(VoiceSurfaceUniforms, region) == 16
              && offsetof(VoiceSurfaceUniforms, age) == 32 && offsetof(VoiceSurfaceUniforms, duration) == 36
              && offsetof(VoiceSurfaceUniforms, band) == 40 && offsetof(VoiceSurfaceUniforms, amplitude) == 44
              && offsetof(VoiceSurfaceUniforms, dispersion) == 48 && offsetof(VoiceSurfaceUniforms, dark) == 52
              && offsetof(VoiceSurfaceUniforms, tint) == 56 && offsetof(VoiceSurfaceUniforms, fadeDistance) == 60
              && offsetof(VoiceSurfaceUniforms, propagationSpeed) == 64
              && offsetof(VoiceSurfaceUniforms, overlay) == 68 && offsetof(VoiceSurfaceUniforms, padding1) == 72
              && offsetof(VoiceSurfaceUniforms, padding2) == 76 && offsetof(VoiceSurfaceUniforms, color0) == 80
              && offsetof(VoiceSurfaceUniforms, color1) == 96 && offsetof(VoiceSurfaceUniforms, color2) == 112
              && offsetof(VoiceSurfaceUniforms, color3) == 128 && offsetof(VoiceSurfaceUniforms, capsule) == 144
              && offsetof(VoiceSurfaceUniforms, controlsOpacity) == 160
              && offsetof(VoiceSurfaceUniforms, includesOverlay) == 164
              && offsetof(VoiceSurfaceUniforms, backdropFromWeight) == 168);

// The surface wave's resources: the baked shaders of its pipeline. The baked set has no controls
// layer, so `controlsVertexShader` is always empty and canvases draw with the surface pair only.
struct VoiceSurfaceResources {
    QString vertexShader;   // "surfaceVertex"
    QString fragmentShader; // "surfaceFragment"
    std::optional<QString> controlsVertexShader;
    friend bool operator==(const VoiceSurfaceResources &, const VoiceSurfaceResources &) = default;
};

// The surface wave's one set of resources, shared by every wave of the process; none without a
// GPU, and then no wave is shown.
class VoiceSurfacePipeline : public VoiceEffectPipeline<VoiceSurfaceResources> {
public:
    using Resources = VoiceSurfaceResources;
    using VoiceEffectPipeline::VoiceEffectPipeline;

    [[nodiscard]] static VoiceSurfacePipeline &shared();
    [[nodiscard]] static std::optional<Resources> build(QSGRendererInterface::GraphicsApi api);
    // The controls layer: only from a library holding "waveControlsVertex" and
    // "waveControlsFragment", which the baked set does not.
    [[nodiscard]] static std::optional<QString> makeControlsPipeline();
};
