
// --- the surface wave's drawing adapter --------------------------------------------------------

layout(location = 0) in vec2 uv; // (0, 0) top-left, (1, 1) bottom-right
layout(location = 0) out vec4 fragColor;

// Qt's matrix and opacity, then the fields of VoiceSurfaceUniforms in their order.
layout(std140, binding = 0) uniform buf {
    mat4 qt_Matrix;
    float qt_Opacity;
    float qt_Padding0; // the record starts on the next 16-byte boundary, offset 80
    float qt_Padding1;
    float qt_Padding2;
    vec2 size;
    vec2 origin;
    vec4 region;
    float age;
    float duration;
    float band;
    float amplitude;
    float dispersion;
    float dark;
    float tint;
    float fadeDistance;
    float propagationSpeed;
    float overlay;
    float padding1;
    float padding2;
    vec4 color0;
    vec4 color1;
    vec4 color2;
    vec4 color3;
    vec4 capsule;
    float controlsOpacity;
    float includesOverlay;
    float backdropFromWeight;
};

layout(binding = 1) uniform sampler2D content;
layout(binding = 2) uniform sampler2D lines;
layout(binding = 3) uniform sampler2D glow;
layout(binding = 4) uniform sampler2D labels;
layout(binding = 5) uniform sampler2D priorSkin;

vec4 sampleSurface(vec2 at)
{
    vec4 c = texture(content, at);
    if (backdropFromWeight > 0.0)
        c = mix(c, texture(priorSkin, at), clamp(backdropFromWeight, 0.0, 1.0));
    if (controlsOpacity > 0.0) {
        vec4 f = texture(lines, at) * controlsOpacity;
        c = f + c * (1.0 - f.a);
    }
    if (includesOverlay > 0.5) {
        vec4 g = texture(glow, at);
        c = g + c * (1.0 - g.a);
        vec4 t = texture(labels, at);
        c = t + c * (1.0 - t.a);
    }
    return c;
}

void main()
{
    vec4 base = sampleSurface(uv);
    vec2 p = uv * size;
    float envelope = voiceSurfaceWaveEnvelope(age, duration);
    if (envelope == 0.0 || p.x < region.x || p.y < region.y || p.x > region.z || p.y > region.w) {
        fragColor = vec4(0.0);
        return;
    }

    vec2 relative = p - origin;
    float dist = length(relative);
    vec2 direction = relative / max(0.01, dist);

    float front = padding1 + max(0.0, age) * propagationSpeed;
    float strength = envelope * voiceSurfaceWaveAttenuation(max(0.0, front - padding1), max(1.0, fadeDistance - padding1));
    float displacement = voiceSurfaceWaveDisplacement(dist, front, band, amplitude, strength);

    // Distance to the region's nearer sides and the normal towards the nearest one.
    float ex = min(p.x - region.x, region.z - p.x);
    float ey = min(p.y - region.y, region.w - p.y);
    float nearEdge = min(ex, ey);
    float edgeMask = voiceSurfaceWaveEdge(nearEdge, 0.5 * band);
    vec2 normal;
    if (ex < ey)
        normal = vec2(p.x < 0.5 * (region.x + region.z) ? -1.0 : 1.0, 0.0);
    else
        normal = vec2(0.0, p.y < 0.5 * (region.y + region.w) ? -1.0 : 1.0);

    float bandPosition = (dist - front) / band;
    float bevel = exp(-bandPosition * bandPosition) * edgeMask * strength;
    float edgeTaper = voiceFlowSmooth(0.0, 3.0, nearEdge);

    // The window boundary stays put while the content just inside it bends.
    vec2 delta = (direction * displacement + normal * bevel * amplitude * 0.22) * edgeTaper / size;

    // A live control at the origin is neither bent nor dragged into the background.
    if (padding1 > 0.0 && overlay < 3.5) {
        float m = 1.0 - voiceFlowSmooth(padding1, padding1 + 3.0, dist);
        float s = min(length(relative - delta * size * (1.0 + dispersion)),
                      min(length(relative - delta * size), length(relative - delta * size * (1.0 - dispersion))));
        float q = 1.0 - voiceFlowSmooth(padding1, padding1 + 3.0, s);
        delta = delta * (1.0 - max(m, q));
    }

    vec2 lower = (region.xy + 0.5) / size;
    vec2 upper = (region.zw - 0.5) / size;
    vec4 red = sampleSurface(clamp(uv - delta * (1.0 + dispersion), lower, upper));
    vec4 green = sampleSurface(clamp(uv - delta, lower, upper));
    vec4 blue = sampleSurface(clamp(uv - delta * (1.0 - dispersion), lower, upper));

    // The snapshot is premultiplied: undo it without a jump at tiny alphas.
    float contentAlpha = max(red.a, max(green.a, blue.a));
    vec3 col = vec3(red.r, green.g, blue.b) / max(contentAlpha, 0.001);

    float r0 = voiceSurfaceWaveRing(dist, front, band, 0.0, strength);
    float r1 = voiceSurfaceWaveRing(dist, front, band, 1.0, strength);
    float r2 = voiceSurfaceWaveRing(dist, front, band, 2.0, strength);
    float r3 = voiceSurfaceWaveRing(dist, front, band, 3.0, strength);
    float sum = r0 + r1 + r2 + r3;
    vec3 ringHue = (color0.rgb * r0 + color1.rgb * r1 + color2.rgb * r2 + color3.rgb * r3) / max(sum, 0.001);
    float w0 = voiceSurfaceWaveColorWeight(direction.x, direction.y, 0.0);
    float w1 = voiceSurfaceWaveColorWeight(direction.x, direction.y, 1.0);
    float w2 = voiceSurfaceWaveColorWeight(direction.x, direction.y, 2.0);
    float w3 = voiceSurfaceWaveColorWeight(direction.x, direction.y, 3.0);
    vec3 angleHue = (color0.rgb * w0 + color1.rgb * w1 + color2.rgb * w2 + color3.rgb * w3) / max(w0 + w1 + w2 + w3, 0.001);
    vec3 hue = voiceFlowMix(ringHue, angleHue, 0.8);
    float light = min(1.0, sum) * tint;

    if (overlay > 2.5) {
        // Light only: a faint coloured ring over whatever lies beneath.
        float a = voiceSurfaceWaveLightAlpha(light) * voiceFlowSmooth(0.0, 12.0, nearEdge);
        fragColor = vec4(hue * a, a) * qt_Opacity;
        return;
    }

    if (dark > 0.5)
        col = col + hue * light * 0.55;
    else
        col = voiceFlowMix(col, col * hue, 0.8 * light);

    // A glint on the content's structure along the band.
    vec2 texel = 1.0 / vec2(textureSize(content, 0));
    vec2 at = uv - delta;
    vec3 gx = texture(content, clamp(at + vec2(texel.x, 0.0), lower, upper)).rgb
            - texture(content, clamp(at - vec2(texel.x, 0.0), lower, upper)).rgb;
    vec3 gy = texture(content, clamp(at + vec2(0.0, texel.y), lower, upper)).rgb
            - texture(content, clamp(at - vec2(0.0, texel.y), lower, upper)).rgb;
    vec3 grad = abs(gx) + abs(gy);
    vec3 structure = max(vec3(texture(lines, at).r), 0.22 * grad);
    col += structure * exp(-bandPosition * bandPosition) * strength * (dark > 0.5 ? 0.06 : 0.17);

    float coverage = min(1.0, 2.5 * sum + 0.25 * abs(displacement) + bevel);
    float edgeFade = voiceFlowSmooth(0.0, 12.0, nearEdge);
    float a = contentAlpha * coverage * envelope * edgeFade;
    float glowAlpha = min(1.0, light) * (1.0 - contentAlpha) * edgeFade;
    fragColor = vec4(clamp(col, 0.0, 1.0) * a + hue * glowAlpha, a + glowAlpha) * qt_Opacity;
}
