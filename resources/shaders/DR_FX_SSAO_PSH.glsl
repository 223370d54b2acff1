#version 450 core
// Ambient occlusion from the G-buffer: of the 32 kernel offsets (pixels,
// xy) around a surface pixel, the share whose surface (positions, input 0)
// lies in front of it along its normal (input 1) and within reach darkens
// it. Writes the remaining ambient light (1 open, 0 closed) in rgb; the sky
// stays 1.
layout(binding = 0) uniform sampler2D positions;
layout(binding = 1) uniform sampler2D normals;

layout(std140, binding = 16) uniform SsaoConstants {
    vec4 kernel[32];
};

layout(location = 0) out vec4 outColour;

const float kReach = 40.0;

void ps_main()
{
    ivec2 p = ivec2(gl_FragCoord.xy);
    vec4 position = texelFetch(positions, p, 0);
    if (position.w <= 0.0) {
        outColour = vec4(1.0);
        return;
    }
    vec3 n = normalize(texelFetch(normals, p, 0).xyz * 2.0 - 1.0);
    ivec2 last = textureSize(positions, 0) - 1;
    float occluded = 0.0;
    for (int i = 0; i < 32; ++i) {
        vec4 other = texelFetch(positions, clamp(p + ivec2(kernel[i].xy), ivec2(0), last), 0);
        if (other.w <= 0.0)
            continue;
        vec3 d = other.xyz - position.xyz;
        float len = length(d);
        if (len > 0.001 && len < kReach && dot(n, d) > 0.15 * len)
            occluded += 1.0 - len / kReach;
    }
    float open = clamp(1.0 - occluded / 16.0, 0.0, 1.0);
    outColour = vec4(open, open, open, 1.0);
}
