#version 450 core
// The dome: sky picture 1 laid over sky picture 0 by the sky factor (w).
layout(binding = 0) uniform sampler2D sky0;
layout(binding = 1) uniform sampler2D sky1;
layout(std140, binding = 16) uniform SkyFactorConstants {
    vec4 factor;
};

layout(location = 0) in vec2 vTexcoord;
layout(location = 0) out vec4 outColour;

void ps_main()
{
    vec3 c = mix(texture(sky0, vTexcoord).rgb, texture(sky1, vTexcoord).rgb, clamp(factor.w, 0.0, 1.0));
    outColour = vec4(c, 1.0);
}
