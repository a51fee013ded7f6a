/*
 * Computes single pixels of the voice effects on the CPU. flowFragment picks one of three alpha
 * shapes by style, finds a place in the four-colour palette and returns premultiplied colour;
 * surfaceFragment does the same job for a ring that travels over a given content. Both build on
 * the small helpers above them, and nothing keeps state, so equal input gives equal output. Flow
 * coordinates run from -1 to 1 with y up, surface coordinates from 0 to 1 with y down.
 */
#include "VoiceShadingReference.h"

#include <algorithm>
#include <cmath>

namespace VoiceShadingReference {

float mix(float a, float b, float t) { return a + (b - a) * t; }

// The smoothstep of shader languages: 0 up to a, 1 from b on, and 0.5 halfway. The ends are exact,
// which lets the fades below reach a true 0. a and b must differ.
float smooth(float a, float b, float x)
{
    const float t = std::clamp((x - a) / (b - a), 0.0f, 1.0f);
    return t * t * (3.0f - 2.0f * t);
}

// A web of light lines, from 0 to 1. Three rounds bend the point by sines of its last position,
// and each adds the inverse of a length, so lines appear where that length gets small. `scale`
// must not be 0.
float caustic(float x, float y, float scale, float time)
{
    const float qx = x / scale, qy = y / scale;
    float ix = qx, iy = qy, c = 1.0f;
    for (int n = 1; n <= 3; ++n) {
        // Each round runs at its own speed: -1.375, -0.4125 and about -0.092 times `time`, so the
        // pattern shifts and doesn't merely slide.
        const float t = time * 0.55f * (1.0f - 3.5f / float(n));
        // Both new coordinates use the old pair; writing ix first would change ny.
        const float nx = qx + std::cos(t - ix) + std::sin(t + iy);
        const float ny = qy + std::sin(t - iy) + std::cos(t + ix);
        ix = nx;
        iy = ny;
        float s = std::sin(ix + t);
        float k = std::cos(iy + t);
        // Keeps the divisions below finite. The sign that is lost doesn't matter, because the
        // quotients are squared.
        if (std::abs(s) < 0.0001f)
            s = 0.0001f;
        if (std::abs(k) < 0.0001f)
            k = 0.0001f;
        const float a = qx / s, b = qy / k;
        // At the origin the length is 0, and the floor turns an infinite term into 10000.
        c += 1.0f / std::max(std::sqrt(a * a + b * b), 0.0001f);
    }
    c = 1.17f - std::pow(c / 3.0f, 1.4f);
    const float vary = 0.5f + 0.5f * std::sin(0.9f * qx - 0.6f * qy + 0.17f * time)
                                  * std::sin(0.7f * qy + 0.3f * qx + 0.13f * time);
    // The abs is needed because c can be negative here, and pow of a negative base with a
    // fractional exponent is NaN. `vary` moves the exponent between 3.5 and 7, so lines are softer
    // in some places than in others.
    return std::min(1.2f * std::pow(std::abs(c), mix(3.5f, 7.0f, vary)), 1.0f);
}

float flowAlpha(float x, float y, float phase, float audio, float dark)
{
    const float px = 2.0f + 0.9f * x, py = 1.5f - 1.5f * y;
    const float rx = 0.72f * px - 0.70f * py, ry = 0.70f * px + 0.72f * py;
    float c = caustic(rx, ry, 1.0f, phase);
    const float c2 = caustic(rx, 1.6f * ry, 1.0f, phase);
    // The second layer, squeezed vertically, only shows where it outshines the first. In silence
    // its factor is 0 and the first layer stays as it is.
    c = std::max(c, audio * 0.65f * c2);
    const float d = std::sqrt(x * x + y * y);
    // The voice widens the glow by up to 8 %. At audio 1 the rim (d = 1) reads as 0.926, so about
    // 3 % is left there instead of 0.
    const float fade = 1.0f - smooth(0.30f, 1.0f, d / (1.0f + 0.08f * audio));
    const float alpha = (0.16f + 0.16f * audio + mix(0.4f, 0.28f, dark) * c * (1.0f + 0.4f * audio)) * fade;
    return std::min(alpha, 0.72f);
}

// The weights 0.5, 0.3 and 0.2 add up to 1, which keeps the result within 0 … 1. The middle wave
// travels against the other two.
static float streak(float s, float t)
{
    const float tau = 6.2831853f;
    return 0.5f + 0.5f * (0.5f * std::sin(tau * (0.6f * s + 0.35f * t) + 1.3f)
                          + 0.3f * std::sin(tau * (1.1f * s - 0.55f * t) + 0.4f)
                          + 0.2f * std::sin(tau * (1.9f * s + 0.8f * t) + 2.1f));
}

// Wanders between 0.14 and 0.86, so the bright spot never leaves the width.
static float centre(float t) { return 0.5f + 0.27f * std::sin(1.2f * t) + 0.09f * std::sin(2.9f * t + 1.1f); }

// Light rising from the bottom edge, brightest around a wandering centre. State 1 fades in over
// 0.45 s, state 2 is dimmed to 0.6, and state 3 fades out over 0.9 s; the half-way thresholds pick
// the state from a float.
float auroraAlpha(float x, float y, float phase, float audio, float state, float age, float aspect)
{
    const float u = (x + 1.0f) / 2.0f;
    // Points below the bottom edge count as the edge, since a negative v would make the pow below
    // NaN.
    const float v = std::max(0.0f, (y + 1.0f) / 2.0f);
    const float span = std::max(1.0f, aspect);
    const float ending = state > 2.5f ? smooth(0.0f, 0.9f, age) : 0.0f;
    const float rising = (state > 0.5f && state < 1.5f) ? smooth(0.0f, 0.45f, age) : 1.0f;
    // While ending, the centre slides to the left edge (0.04) and the spot narrows from 0.40 to
    // 0.16.
    const float c = mix(centre(phase), 0.04f, ending);
    const float d = (u - c) / (0.40f * (1.0f - 0.6f * ending));
    const float g = std::exp(-d * d);
    const float w = 0.30f + 0.70f * g;
    const float s = streak(u * span, phase);
    const float breathe = 0.85f + 0.15f * std::sin(1.7f * phase + 0.6f);
    const float hm = 0.5f + 0.5f * std::sin(6.2831853f * (0.23f * u * span - 0.45f * phase) + 0.7f);
    const float h = (0.38f + 0.55f * audio) * breathe * (1.0f - 0.6f * ending);
    const float hu = std::max(0.001f, h * (0.6f + 0.4f * hm) * (0.75f + 0.25f * s) * (0.8f + 0.3f * g));
    const float f = std::exp(-2.0f * std::pow(v / hu, 1.6f));
    // At the end of state 3 this is exactly 0, and since body and rim are both multiplied by it,
    // nothing is left.
    const float amp = rising * std::pow(1.0f - ending, 0.8f) * ((state > 1.5f && state < 2.5f) ? 0.6f : 1.0f);
    const float body = amp * w * (0.35f + 0.65f * s) * f * (0.55f + 0.45f * audio);
    const float rim = amp * w * std::exp(-v / (0.10f + 0.16f * g * (0.7f + 0.3f * audio))) * (0.65f + 0.35f * audio);
    return std::min(0.95f, 1.3f * body + 0.55f * rim);
}

// Bends the flat aurora into a circle: each column is stretched so that the circle's lower arc
// becomes the bottom edge. At x = 0.6 the half chord is 0.8, so y = -0.8 maps to -1. The floor of
// 0.0004 keeps the half chord at 0.02 or more where it would vanish, at x = ±1.
float auroraRoundAlpha(float x, float y, float phase, float audio, float state, float age)
{
    const float r = std::sqrt(x * x + y * y);
    const float hw = std::sqrt(std::max(0.0004f, 1.0f - x * x));
    const float yy = (y + hw) / hw - 1.0f;
    return auroraAlpha(x, yy, phase, audio, state, age, 1.0f) * (1.0f - smooth(0.88f, 1.0f, r));
}

float auroraPalettePosition(float x, float time)
{
    const float u = (x + 1.0f) / 2.0f;
    const float tau = 6.2831853f;
    return 1.5f + 1.5f * std::sin(tau * (0.9f * u + 0.15f * time) + 0.6f * std::sin(tau * (0.4f * u - 0.1f * time)));
}

float flowPalettePosition(float x, float y) { return 3.0f * std::clamp((x - y + 2.0f) * 0.25f, 0.0f, 1.0f); }

// Over the ring's life: up in the first 8 %, full until 62 %, then down to 0. For a duration of
// 0.9 s that is up by 0.072 s and falling from 0.558 s. A duration of 0 gives 0 at every age.
float surfaceEnvelope(float age, float duration)
{
    if (age <= 0.0f || age >= duration)
        return 0.0f;
    const float t = age / std::max(0.01f, duration);
    return smooth(0.0f, 0.08f, t) * (1.0f - smooth(0.62f, 1.0f, t));
}

Rgba flowFragment(const FlowUniforms &u, float x, float y)
{
    float alpha;
    if (u.style > 2.5f)
        alpha = auroraRoundAlpha(x, y, u.phase, u.audio, u.state, u.age);
    else if (u.style > 1.5f)
        alpha = auroraAlpha(x, y, u.phase, u.audio, u.state, u.age, u.size.x / std::max(1.0f, u.size.y));
    else
        alpha = flowAlpha(x, y, u.phase, u.audio, u.dark);
    const float t = u.style > 1.5f ? auroraPalettePosition(x, u.phase) : flowPalettePosition(x, y);
    // Blends neighbouring colours for t from 0 to 3. At t = 1.5 the first mix has fully reached
    // c1, the second goes halfway to c2, and the third adds nothing.
    auto channel = [&](float c0, float c1, float c2, float c3) {
        float col = mix(c0, c1, std::clamp(t, 0.0f, 1.0f));
        col = mix(col, c2, std::clamp(t - 1.0f, 0.0f, 1.0f));
        return mix(col, c3, std::clamp(t - 2.0f, 0.0f, 1.0f));
    };
    // Only the flow is damped by 0.65. The limit of 1 keeps the premultiplied result valid when
    // strength is above 1.
    const float a = std::min(alpha * (u.style > 1.5f ? 1.0f : 0.65f) * u.strength, 1.0f);
    return {channel(u.color.x, u.color1.x, u.color2.x, u.color3.x) * a,
            channel(u.color.y, u.color1.y, u.color2.y, u.color3.y) * a,
            channel(u.color.z, u.color1.z, u.color2.z, u.color3.z) * a, a};
}

// Samples at pixel centres: with w = 4 the columns lie at -0.75, -0.25, 0.25 and 0.75. flowV also
// flips the axis, since pixel rows count downwards.
float flowU(int px, int w) { return 2.0f * (float(px) + 0.5f) / float(w) - 1.0f; }
float flowV(int py, int h) { return 1.0f - 2.0f * (float(py) + 0.5f) / float(h); }

Rgba surfaceFragment(const VoiceSurfaceUniforms &u, float uvx, float uvy, Rgba content)
{
    const float px = uvx * u.size.x, py = uvy * u.size.y;
    const float envelope = surfaceEnvelope(u.age, u.duration);
    // Outside its lifetime or region the effect is fully transparent, so the content below is left
    // to show.
    if (envelope == 0.0f || px < u.region.x || py < u.region.y || px > u.region.z || py > u.region.w)
        return {};
    const float relx = px - u.origin.x, rely = py - u.origin.y;
    const float dist = std::sqrt(relx * relx + rely * rely);
    // At the origin itself both parts are 0, so all four direction weights are 0 too; the floor
    // under weightSum covers that case.
    const float dx = relx / std::max(0.01f, dist), dy = rely / std::max(0.01f, dist);
    const float front = u.padding1 + std::max(0.0f, u.age) * u.propagationSpeed;
    // The share of the fade distance the front has covered. At 1 the strength is down to exp(-4),
    // about 0.018.
    const float travel = std::max(0.0f, front - u.padding1) / std::max(1.0f, std::max(1.0f, u.fadeDistance - u.padding1));
    const float strength = envelope * std::exp(-4.0f * travel * travel);
    const float b = (dist - front) / std::max(1.0f, u.band);
    const float displacement = u.amplitude * 1.4f * b * std::exp(-0.9f * b * b) * strength;
    const float ex = std::min(px - u.region.x, u.region.z - px);
    const float ey = std::min(py - u.region.y, u.region.w - py);
    const float nearEdge = std::min(ex, ey);
    const float bandPosition = (dist - front) / u.band;
    const float edgeMask = 1.0f - smooth(0.0f, std::max(1.0f, 0.5f * u.band), std::max(0.0f, nearEdge));
    const float bevel = std::exp(-bandPosition * bandPosition) * edgeMask * strength;

    // A uniform content: every displaced sample reads the same colour.
    const float contentAlpha = content.a;
    // Undoes the premultiplication so that tinting works on the plain colour; the floor keeps
    // fully transparent content from dividing by 0.
    float col[3] = {content.r / std::max(contentAlpha, 0.001f), content.g / std::max(contentAlpha, 0.001f),
                    content.b / std::max(contentAlpha, 0.001f)};

    float rings[4], sum = 0;
    for (int i = 0; i < 4; ++i) {
        // Four overlapping rings, one per colour, centred at -0.54, -0.18, 0.18 and 0.54 bands
        // from the front.
        const float d = (b - (float(i) - 1.5f) * 0.36f) / 0.55f;
        rings[i] = std::exp(-d * d) * strength;
        sum += rings[i];
    }
    // Colours by direction from the origin: 0 to the right, 1 up, 2 to the left, 3 down. y grows
    // downwards here, hence -dy for up.
    const float weights[4] = {std::pow(std::max(0.0f, dx), 1.4f), std::pow(std::max(0.0f, -dy), 1.4f),
                              std::pow(std::max(0.0f, -dx), 1.4f), std::pow(std::max(0.0f, dy), 1.4f)};
    const float weightSum = weights[0] + weights[1] + weights[2] + weights[3];
    const VoiceFloat4 colours[4] = {u.color0, u.color1, u.color2, u.color3};
    float hue[3];
    for (int c = 0; c < 3; ++c) {
        float ring = 0, angle = 0;
        for (int i = 0; i < 4; ++i) {
            const float value = c == 0 ? colours[i].x : c == 1 ? colours[i].y : colours[i].z;
            ring += value * rings[i];
            angle += value * weights[i];
        }
        hue[c] = mix(ring / std::max(sum, 0.001f), angle / std::max(weightSum, 0.001f), 0.8f);
    }
    const float light = std::min(1.0f, sum) * u.tint;
    const float edgeFade = smooth(0.0f, 12.0f, nearEdge);
    // The overlay carries only the tint, at 0.18 alpha at most, and takes nothing from the
    // content.
    if (u.overlay > 2.5f) {
        const float a = std::min(0.18f, std::max(0.0f, light) * 0.22f) * edgeFade;
        return {hue[0] * a, hue[1] * a, hue[2] * a, a};
    }
    // Dark mode adds the hue as light; light mode multiplies by it, since adding to a bright
    // colour would soon clip to white.
    for (int c = 0; c < 3; ++c)
        col[c] = u.dark > 0.5f ? col[c] + hue[c] * light * 0.55f : mix(col[c], col[c] * hue[c], 0.8f * light);
    // A uniform content has no structure: no glint.
    const float coverage = std::min(1.0f, 2.5f * sum + 0.25f * std::abs(displacement) + bevel);
    const float a = contentAlpha * coverage * envelope * edgeFade;
    // Where the content is transparent there is nothing to tint, so the ring's own colour fills in
    // by the missing alpha.
    const float glow = std::min(1.0f, light) * (1.0f - contentAlpha) * edgeFade;
    return {std::clamp(col[0], 0.0f, 1.0f) * a + hue[0] * glow, std::clamp(col[1], 0.0f, 1.0f) * a + hue[1] * glow,
            std::clamp(col[2], 0.0f, 1.0f) * a + hue[2] * glow, a + glow};
}

} // namespace VoiceShadingReference
