#version 440

// Scalar functions of the voice glow and the surface wave, 32-bit float maths only. The build puts
// this text at the start of both fragment shaders, so the two effects share one definition.

float voiceFlowMix(float a, float b, float t)
{
    return a + (b - a) * t;
}

vec3 voiceFlowMix(vec3 a, vec3 b, float t)
{
    return a + (b - a) * t;
}

float voiceFlowSmooth(float a, float b, float x)
{
    float t = clamp((x - a) / (b - a), 0.0, 1.0);
    return t * t * (3.0 - 2.0 * t);
}

// Water caustic: three turns of a folding map; the 0.0001 guards keep the divisions finite.
float voiceFlowCaustic(float x, float y, float scale, float time)
{
    vec2 q = vec2(x, y) / scale;
    vec2 i = q;
    float c = 1.0;
    for (int n = 1; n <= 3; ++n) {
        float t = time * 0.55 * (1.0 - 3.5 / float(n));
        i = vec2(q.x + cos(t - i.x) + sin(t + i.y), q.y + sin(t - i.y) + cos(t + i.x));
        float s = sin(i.x + t);
        float k = cos(i.y + t);
        if (abs(s) < 0.0001)
            s = 0.0001;
        if (abs(k) < 0.0001)
            k = 0.0001;
        float qs = q.x / s;
        float qk = q.y / k;
        c += 1.0 / max(sqrt(qs * qs + qk * qk), 0.0001);
    }
    c = 1.17 - pow(c / 3.0, 1.4);
    float vary = 0.5 + 0.5 * sin(0.9 * q.x - 0.6 * q.y + 0.17 * time) * sin(0.7 * q.y + 0.3 * q.x + 0.13 * time);
    return min(1.2 * pow(abs(c), voiceFlowMix(3.5, 7.0, vary)), 1.0);
}

// Style 0: caustic light fading out towards the edge, a second stretched layer with the voice.
float voiceFlowAlpha(float x, float y, float phase, float audio, float dark)
{
    vec2 p = vec2(2.0 + 0.9 * x, 1.5 - 1.5 * y); // away from the caustic's singular origin
    vec2 r = vec2(0.72 * p.x - 0.70 * p.y, 0.70 * p.x + 0.72 * p.y);
    float c = voiceFlowCaustic(r.x, r.y, 1.0, phase);
    float c2 = voiceFlowCaustic(r.x, 1.6 * r.y, 1.0, phase);
    c = max(c, audio * 0.65 * c2);
    float d = sqrt(x * x + y * y);
    float fade = 1.0 - voiceFlowSmooth(0.30, 1.0, d / (1.0 + 0.08 * audio));
    float alpha = (0.16 + 0.16 * audio + voiceFlowMix(0.4, 0.28, dark) * c * (1.0 + 0.4 * audio)) * fade;
    return min(alpha, 0.72);
}

float voiceAuroraStreak(float s, float t)
{
    return 0.5 + 0.5 * (0.5 * sin(6.2831853 * (0.6 * s + 0.35 * t) + 1.3)
                        + 0.3 * sin(6.2831853 * (1.1 * s - 0.55 * t) + 0.4)
                        + 0.2 * sin(6.2831853 * (1.9 * s + 0.8 * t) + 2.1));
}

float voiceAuroraCenter(float t)
{
    return 0.5 + 0.27 * sin(1.2 * t) + 0.09 * sin(2.9 * t + 1.1);
}

// Style 2: light rising from the bottom edge in upright streaks; rises on recording, retracts on
// ending, dims while processing.
float voiceAuroraAlpha(float x, float y, float phase, float audio, float state, float age, float aspect)
{
    float u = (x + 1.0) / 2.0;
    float v = max(0.0, (y + 1.0) / 2.0);
    float span = max(1.0, aspect);
    float ending = state > 2.5 ? voiceFlowSmooth(0.0, 0.9, age) : 0.0;
    float rising = (state > 0.5 && state < 1.5) ? voiceFlowSmooth(0.0, 0.45, age) : 1.0;
    float c = voiceFlowMix(voiceAuroraCenter(phase), 0.04, ending);
    float d = (u - c) / (0.40 * (1.0 - 0.6 * ending));
    float g = exp(-d * d);
    float w = 0.30 + 0.70 * g;
    float streak = voiceAuroraStreak(u * span, phase);
    float breathe = 0.85 + 0.15 * sin(1.7 * phase + 0.6);
    float hm = 0.5 + 0.5 * sin(6.2831853 * (0.23 * u * span - 0.45 * phase) + 0.7);
    float h = (0.38 + 0.55 * audio) * breathe * (1.0 - 0.6 * ending);
    float hu = max(0.001, h * (0.6 + 0.4 * hm) * (0.75 + 0.25 * streak) * (0.8 + 0.3 * g));
    float f = exp(-2.0 * pow(v / hu, 1.6));
    float amp = rising * pow(1.0 - ending, 0.8) * ((state > 1.5 && state < 2.5) ? 0.6 : 1.0);
    float body = amp * w * (0.35 + 0.65 * streak) * f * (0.55 + 0.45 * audio);
    float rim = amp * w * exp(-v / (0.10 + 0.16 * g * (0.7 + 0.3 * audio))) * (0.65 + 0.35 * audio);
    return min(0.95, 1.3 * body + 0.55 * rim);
}

// Style 3: the aurora hugging the lower edge of the orb's circle.
float voiceAuroraRoundAlpha(float x, float y, float phase, float audio, float state, float age)
{
    float r = sqrt(x * x + y * y);
    float hw = sqrt(max(0.0004, 1.0 - x * x));
    float yy = (y + hw) / hw - 1.0;
    return voiceAuroraAlpha(x, yy, phase, audio, state, age, 1.0) * (1.0 - voiceFlowSmooth(0.88, 1.0, r));
}

float voiceAuroraPalettePosition(float x, float time)
{
    float u = (x + 1.0) / 2.0;
    return 1.5 + 1.5 * sin(6.2831853 * (0.9 * u + 0.15 * time) + 0.6 * sin(6.2831853 * (0.4 * u - 0.1 * time)));
}

float voiceFlowPalettePosition(float x, float y)
{
    return 3.0 * clamp((x - y + 2.0) * 0.25, 0.0, 1.0);
}

float voiceGlowAlphaForShape(float style, float x, float y, float phase, float audio, float dark, float state,
                             float age, float aspect)
{
    if (style > 2.5)
        return voiceAuroraRoundAlpha(x, y, phase, audio, state, age);
    if (style > 1.5)
        return voiceAuroraAlpha(x, y, phase, audio, state, age, aspect);
    return voiceFlowAlpha(x, y, phase, audio, dark);
}

float voiceGlowPalettePosition(float style, float x, float y, float phase)
{
    if (style > 1.5)
        return voiceAuroraPalettePosition(x, phase);
    return voiceFlowPalettePosition(x, y);
}

// --- the surface wave ------------------------------------------------------------------------

// Fades in over the first 8 % of the wave's life and out over the last 38 %.
float voiceSurfaceWaveEnvelope(float age, float duration)
{
    if (age <= 0.0 || age >= duration)
        return 0.0;
    float t = age / max(0.01, duration);
    return voiceFlowSmooth(0.0, 0.08, t) * (1.0 - voiceFlowSmooth(0.62, 1.0, t));
}

float voiceSurfaceWaveAttenuation(float travel, float fade)
{
    float f = max(0.0, travel) / max(1.0, fade);
    return exp(-4.0 * f * f);
}

// Opposite signs on either side of the front: a local expanding and compressing lens.
float voiceSurfaceWaveDisplacement(float dist, float front, float width, float amplitude, float envelope)
{
    float b = (dist - front) / max(1.0, width);
    return amplitude * 1.4 * b * exp(-0.9 * b * b) * envelope;
}

float voiceSurfaceWaveRing(float dist, float front, float width, float index, float envelope)
{
    float b = (dist - front) / max(1.0, width);
    float d = (b - (index - 1.5) * 0.36) / 0.55;
    return exp(-d * d) * envelope;
}

float voiceSurfaceWaveEdge(float edgeDistance, float width)
{
    return 1.0 - voiceFlowSmooth(0.0, max(1.0, width), max(0.0, edgeDistance));
}

// Colour 0 to the right of the origin, 1 above, 2 to the left, 3 below (y points down).
float voiceSurfaceWaveColorWeight(float x, float y, float index)
{
    if (index < 0.5)
        return pow(max(0.0, x), 1.4);
    if (index < 1.5)
        return pow(max(0.0, -y), 1.4);
    if (index < 2.5)
        return pow(max(0.0, -x), 1.4);
    return pow(max(0.0, y), 1.4);
}

float voiceSurfaceWaveLightAlpha(float light)
{
    return min(0.18, max(0.0, light) * 0.22);
}
