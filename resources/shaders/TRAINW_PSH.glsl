#version 450 core
// Car window glass, forward: the pane blended over the scene, its cover
// scaled by the window factor.
layout(binding = 0) uniform sampler2D picture;

layout(std140, binding = 16) uniform TrainGlassConstants {
    vec4 fog; // near, far, far - near
    vec4 fogColour;
    vec4 eye;
    vec4 material;
    vec4 ambient;
    vec4 lightDirection;
    vec4 lightColour;
    vec4 secondLightColour;
    vec4 windowFactor;
    vec4 viewSize;
};

layout(location = 0) in vec2 vTexcoord;
layout(location = 1) in vec3 vNormal;
layout(location = 2) in vec3 vWorld;
layout(location = 3) in float vDepth;

layout(location = 0) out vec4 outColour;

void ps_main()
{
    vec4 texel = texture(picture, vTexcoord);
    vec3 n = length(vNormal) > 0.0 ? normalize(vNormal) : vec3(0.0, 1.0, 0.0);
    vec3 l = normalize(lightDirection.xyz);
    float front = max(dot(n, l), 0.0);
    float back = max(-dot(n, l), 0.0);
    vec3 light = ambient.rgb + lightColour.rgb * front + secondLightColour.rgb * back;
    float f = fog.z > 0.0 ? clamp((vDepth - fog.x) / fog.z, 0.0, 1.0) : 0.0;
    outColour = vec4(mix(texel.rgb * light, fogColour.rgb, f), clamp(texel.a * windowFactor.x, 0.0, 1.0));
}
