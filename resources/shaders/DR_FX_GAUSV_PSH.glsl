#version 450 core
// Gaussian blur of input 0 along the vertical axis over nine pixels;
// x of the constants is the spread (sigma) in pixels, 0 copies.
layout(binding = 0) uniform sampler2D source;

layout(std140, binding = 16) uniform GaussConstants {
    vec4 gauss;
};

layout(location = 0) out vec4 outColour;

void ps_main()
{
    ivec2 p = ivec2(gl_FragCoord.xy);
    ivec2 last = textureSize(source, 0) - 1;
    float sigma = gauss.x;
    if (sigma <= 0.0) {
        outColour = texelFetch(source, p, 0);
        return;
    }
    vec4 sum = vec4(0.0);
    float total = 0.0;
    for (int i = -4; i <= 4; ++i) {
        float w = exp(-float(i * i) / (2.0 * sigma * sigma));
        sum += w * texelFetch(source, clamp(p + ivec2(0, i), ivec2(0), last), 0);
        total += w;
    }
    outColour = sum / total;
}
