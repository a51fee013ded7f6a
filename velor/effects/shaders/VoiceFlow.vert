#version 440

// The canvas quad: positions in item coordinates, uv -1 … 1 with y up from the geometry.
layout(location = 0) in vec4 qt_Vertex;
layout(location = 1) in vec2 qt_MultiTexCoord0;
layout(location = 0) out vec2 uv;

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

out gl_PerVertex { vec4 gl_Position; };

void main()
{
    uv = qt_MultiTexCoord0;
    gl_Position = qt_Matrix * qt_Vertex;
}
