#version 450 core
// Land, forward: layer 0 is the opaque base, layers 1-3 cover it in turn by
// their weights; lit by the sun (ambient plus the sun colour by the cosine)
// and fogged by distance.
layout(binding = 0) uniform sampler2D layer0;
layout(binding = 1) uniform sampler2D layer1;
layout(binding = 2) uniform sampler2D layer2;
layout(binding = 3) uniform sampler2D layer3;

layout(std140, binding = 16) uniform LandPixelConstants {
    vec4 fog; // start, end, end - start
    vec4 fogColour;
    vec4 ambient;
    vec4 lightDirection;
    vec4 lightColour;
};

layout(location = 0) in vec3 vNormal;
layout(location = 1) in vec4 vWeights;
layout(location = 2) in vec4 vTexcoord01;
layout(location = 3) in vec4 vTexcoord23;
layout(location = 4) in vec3 vWorld;
layout(location = 5) in float vDepth;

layout(location = 0) out vec4 outColour;

void ps_main()
{
    vec3 c = texture(layer0, vTexcoord01.xy).rgb;
    c = mix(c, texture(layer1, vTexcoord01.zw).rgb, clamp(vWeights.x, 0.0, 1.0));
    c = mix(c, texture(layer2, vTexcoord23.xy).rgb, clamp(vWeights.y, 0.0, 1.0));
    c = mix(c, texture(layer3, vTexcoord23.zw).rgb, clamp(vWeights.z, 0.0, 1.0));
    vec3 n = length(vNormal) > 0.0 ? normalize(vNormal) : vec3(0.0, 1.0, 0.0);
    vec3 l = length(lightDirection.xyz) > 0.0 ? normalize(lightDirection.xyz) : vec3(0.0, 1.0, 0.0);
    vec3 lit = c * (ambient.rgb + lightColour.rgb * max(dot(n, l), 0.0));
    float f = fog.z > 0.0 ? clamp((vDepth - fog.x) / fog.z, 0.0, 1.0) : 0.0;
    outColour = vec4(min(mix(lit, fogColour.rgb, f), vec3(1.0)), 1.0);
}
