
// --- the flow glow's drawing adapter ----------------------------------------------------------

layout(location = 0) in vec2 uv; // -1 … 1 across the canvas, y up
layout(location = 0) out vec4 fragColor;

// Qt's matrix and opacity, then the fields of FlowUniforms in their order.
layout(std140, binding = 0) uniform buf {
    mat4 qt_Matrix;
    float qt_Opacity;
    vec4 color;
    vec4 color1;
    vec4 color2;
    vec4 color3;
    vec2 size;
    float phase;
    float audio;
    float dark;
    float style;
    float strength;
    float age;
    float state;
    float duration;
    float refraction;
    float dispersion;
};

void main()
{
    float alpha = voiceGlowAlphaForShape(style, uv.x, uv.y, phase, audio, dark, state, age, size.x / max(1.0, size.y));
    float t = voiceGlowPalettePosition(style, uv.x, uv.y, phase);
    vec3 col = voiceFlowMix(color.rgb, color1.rgb, clamp(t, 0.0, 1.0));
    col = voiceFlowMix(col, color2.rgb, clamp(t - 1.0, 0.0, 1.0));
    col = voiceFlowMix(col, color3.rgb, clamp(t - 2.0, 0.0, 1.0));
    // The aurora's brightness is final; the flow is damped to 65 %.
    float a = min(alpha * (style > 1.5 ? 1.0 : 0.65) * strength, 1.0);
    fragColor = vec4(col * a, a) * qt_Opacity;
}
