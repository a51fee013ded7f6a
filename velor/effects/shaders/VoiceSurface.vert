#version 440

// The wave canvas quad: uv (0, 0) at the top-left corner, (1, 1) at the bottom-right one.
layout(location = 0) in vec4 qt_Vertex;
layout(location = 1) in vec2 qt_MultiTexCoord0;
layout(location = 0) out vec2 uv;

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

out gl_PerVertex { vec4 gl_Position; };

void main()
{
    uv = qt_MultiTexCoord0;
    gl_Position = qt_Matrix * qt_Vertex;
}
