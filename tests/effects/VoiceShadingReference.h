#pragma once

// The voice effects' shader functions in C++ float maths, to check what the GPU draws against.

#include "effects/VoiceFlowPipeline.h"
#include "effects/VoiceSurfacePipeline.h"

namespace VoiceShadingReference {

struct Rgba {
    float r = 0, g = 0, b = 0, a = 0;
};

float mix(float a, float b, float t);
float smooth(float a, float b, float x);
float caustic(float x, float y, float scale, float time);
float flowAlpha(float x, float y, float phase, float audio, float dark);
float auroraAlpha(float x, float y, float phase, float audio, float state, float age, float aspect);
float auroraRoundAlpha(float x, float y, float phase, float audio, float state, float age);
float auroraPalettePosition(float x, float time);
float flowPalettePosition(float x, float y);

float surfaceEnvelope(float age, float duration);

// flowFragment at uv (-1 … 1, y up): premultiplied colour.
Rgba flowFragment(const FlowUniforms &u, float x, float y);
// The uv of pixel (px, py) of a canvas of w × h pixels drawn at 1:1.
float flowU(int px, int w);
float flowV(int py, int h);

// surfaceFragment at uv (0 … 1, y down) over a content that is `content` everywhere (the
// snapshot's colour, premultiplied), with transparent structure lines.
Rgba surfaceFragment(const VoiceSurfaceUniforms &u, float uvx, float uvy, Rgba content);

} // namespace VoiceShadingReference
