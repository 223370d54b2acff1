#version 450 core
// Two-shape car models, forward: the car texture lit by the sun, fogged by
// distance.
layout(binding = 0) uniform sampler2D picture;

layout(std140, binding = 16) uniform TrainLodPixelConstants {
    vec4 fog;
    vec4 fogColour;
    vec4 eye;
    vec4 material;
    vec4 ambient;
    vec4 lightDirection;
    vec4 lightColour;
};

layout(location = 0) in vec2 vTexcoord;
layout(location = 1) in vec3 vNormal;
layout(location = 2) in vec3 vWorld;
layout(location = 3) in float vDepth;

layout(location = 0) out vec4 outColour;

void ps_main()
{
    vec4 texel = texture(picture, vTexcoord);
    if (texel.a < 0.5)
        discard;
    vec3 n = length(vNormal) > 0.0 ? normalize(vNormal) : vec3(0.0, 1.0, 0.0);
    float front = max(dot(n, normalize(lightDirection.xyz)), 0.0);
    vec3 light = ambient.rgb + lightColour.rgb * front;
    float f = fog.z > 0.0 ? clamp((vDepth - fog.x) / fog.z, 0.0, 1.0) : 0.0;
    outColour = vec4(mix(texel.rgb * light, fogColour.rgb, f), 1.0);
}
