/*
 * Turns raw inputs into animation state: step() advances age, smoothed level and phase, and
 * uniforms() copies the result without changing it. Call step() first for each frame.
 */
#include "effects/VoiceFlowRenderer.h"

#include <algorithm>
#include <cmath>

void VoiceFlowRenderer::setVisualState(float state)
{
    if (state != visualState || std::isnan(state) || std::isnan(visualState))
        age = 0;
    visualState = state;
}

void VoiceFlowRenderer::setColors(const QList<QColor> &palette, bool isDark)
{
    dark = isDark ? 1.0f : 0.0f;
    QList<QColor> working = palette.isEmpty() ? QList<QColor>{Qt::white} : palette.mid(0, 4);
    VoiceFloat4 *targets[] = {&color, &color1, &color2, &color3};
    for (int i = 0; i < 4; ++i) {
        // Two colours A and B fill the slots as A, B, B, B.
        QColor rgb = working.at(std::min<qsizetype>(i, working.size() - 1)).toRgb();
        if (!rgb.isValid())
            rgb = Qt::white;
        *targets[i] = {float(rgb.redF()), float(rgb.greenF()), float(rgb.blueF()), 1.0f};
    }
}

void VoiceFlowRenderer::step(double now)
{
    // A two-second stall counts as 0.05 s, and a clock that goes backwards counts as zero.
    const double dt = last == 0 ? 0.0 : std::clamp(now - last, 0.0, maxFrameStep);
    last = now;
    age += float(dt);

    float target = std::isfinite(level) ? std::clamp(level, 0.0f, 1.0f) : 0.0f;
    const double tau = target > audio ? attack : release;
    // Exponential smoothing that depends on elapsed time, not frame count: a 1/30 s step covers
    // about 38% of the gap when rising and 11% when falling.
    audio += float((1.0 - std::exp(-dt / tau)) * (target - audio));

    // Phase grows by 0.5 a second in silence and by 1.65 at full level.
    phase += float(dt * 0.5 * (1.0 + 2.3 * std::pow(double(audio), 1.5)));
}

FlowUniforms VoiceFlowRenderer::uniforms(QSizeF size) const
{
    FlowUniforms u;
    u.color = color;
    u.color1 = color1;
    u.color2 = color2;
    u.color3 = color3;
    u.size = {float(size.width()), float(size.height())};
    u.phase = phase;
    u.audio = audio;
    u.dark = dark;
    u.style = motion.aurora ? (round ? 3.0f : 2.0f) : 0.0f;
    u.strength = intensity; // neither the motion's strength nor its wave enters the glow
    u.age = age;
    u.state = visualState;
    u.duration = motion.duration;
    u.refraction = motion.refraction;
    u.dispersion = motion.dispersion;
    return u;
}
