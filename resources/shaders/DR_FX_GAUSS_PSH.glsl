#version 450 core
// Gaussian blur of input 0 along one axis over nine pixels; x of the
// constants is the spread (sigma) in pixels, 0 copies. BLUR_AXIS is the step
// between taps: the loader makes DR_FX_GAUSH_PSH (horizontal) and
// DR_FX_GAUSV_PSH (vertical) from this source by defining it.
#ifndef BLUR_AXIS
#define BLUR_AXIS ivec2(1, 0)
#endif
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
    // The weights exp(-i^2 / (2 sigma^2)) are q^(i^2) with q = exp(-1 / (2 sigma^2)):
    // one exponential per pixel, the taps on either side sharing theirs.
    float q = exp(-1.0 / (2.0 * sigma * sigma));
    float q4 = (q * q) * (q * q);
    float q8 = q4 * q4;
    float w[5] = float[5](1.0, q, q4, q8 * q, q8 * q8);
    vec4 sum = texelFetch(source, p, 0);
    float total = 1.0;
    for (int i = 1; i <= 4; ++i) {
        ivec2 d = i * BLUR_AXIS;
        sum += w[i] * (texelFetch(source, clamp(p - d, ivec2(0), last), 0) +
                       texelFetch(source, clamp(p + d, ivec2(0), last), 0));
        total += 2.0 * w[i];
    }
    outColour = sum / total;
}
