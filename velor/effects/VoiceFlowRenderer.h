#pragma once

#include "effects/VoiceFlowPipeline.h"
#include "remoteconfig/VoiceGlowMotionConfig.h"

#include <QColor>
#include <QList>
#include <QSizeF>

// The flow glow's clock and inputs: it smooths the voice level, advances the phase and the time
// in the visual state, and fills the shader's uniforms for each frame. GUI thread.
class VoiceFlowRenderer {
public:
    static constexpr double maxFrameStep = 0.05; // seconds; a stall never jumps the animation further
    static constexpr double attack = 0.07;       // time constant of a rising level
    static constexpr double release = 0.28;      // time constant of a falling level

    float level = 0; // target level, nominally 0 … 1
    VoiceFloat4 color{0.4353f, 0.6431f, 1.0f, 1.0f};
    VoiceFloat4 color1 = color;
    VoiceFloat4 color2 = color;
    VoiceFloat4 color3 = color;
    float dark = 0;
    float intensity = 1; // becomes the shader's strength
    VoiceGlowMotion motion;
    bool round = false;
    float visualState = 1;
    float age = 0;    // seconds of drawn time in the current visual state
    double last = 0;  // time of the previous frame; 0: none, the next frame advances nothing
    float phase = 0;
    float audio = 0;  // smoothed level

    // A new visual state restarts `age` (so does a state that is not a number).
    void setVisualState(float state);
    // The palette for the four slots: white when empty, the first four of a longer one, a short
    // one repeating its last colour; the colours' own opacity is ignored.
    void setColors(const QList<QColor> &palette, bool isDark);

    // One frame at `now` (seconds on a monotonic clock).
    void step(double now);
    // The uniforms of the current frame for a canvas of `size` points.
    [[nodiscard]] FlowUniforms uniforms(QSizeF size) const;
};
