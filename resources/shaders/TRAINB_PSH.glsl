#version 450 core
// Car lamps, forward: the lamp texel as it is (it gives light, it takes
// none), fogged by distance.
layout(binding = 0) uniform sampler2D picture;

layout(std140, binding = 16) uniform TrainLampConstants {
    vec4 fog; // near, far, far - near
    vec4 fogColour;
    vec4 eye;
    vec4 material;
    vec4 ambient;
    vec4 lightDirection;
    vec4 lightColour;
    vec4 secondLightColour;
};

layout(location = 0) in vec2 vTexcoord;
layout(location = 1) in vec3 vNormal;
layout(location = 2) in vec3 vWorld;
layout(location = 3) in float vDepth;

layout(location = 0) out vec4 outColour;

void ps_main()
{
    vec4 texel = texture(picture, vTexcoord);
    float f = fog.z > 0.0 ? clamp((vDepth - fog.x) / fog.z, 0.0, 1.0) : 0.0;
    outColour = vec4(mix(texel.rgb, fogColour.rgb, f), texel.a);
}
