#version 450 core
// Car window glass into the glass targets: the pane over what is behind it
// (cover scaled by the window factor), the light it lets through, its
// normal, position, reflection strength and no lamp light.
layout(binding = 0) uniform sampler2D picture;

layout(std140, binding = 16) uniform DeferredTrainGlassConstants {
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

layout(location = 0) out vec4 outGlass;
layout(location = 1) out vec4 outGlassLight;
layout(location = 2) out vec4 outNormal;
layout(location = 3) out vec4 outPosition;
layout(location = 4) out vec4 outReflection;
layout(location = 5) out vec4 outLamp;

void ps_main()
{
    vec4 texel = texture(picture, vTexcoord);
    vec3 n = length(vNormal) > 0.0 ? normalize(vNormal) : vec3(0.0, 1.0, 0.0);
    vec3 l = normalize(lightDirection.xyz);
    float front = max(dot(n, l), 0.0);
    float back = max(-dot(n, l), 0.0);
    vec3 light = ambient.rgb + lightColour.rgb * front + secondLightColour.rgb * back;
    float alpha = clamp(texel.a * windowFactor.x, 0.0, 1.0);
    outGlass = vec4(texel.rgb * light, alpha);
    outGlassLight = vec4(texel.rgb * windowFactor.x * (1.0 - texel.a), 1.0);
    outNormal = vec4(n * 0.5 + 0.5, 1.0);
    outPosition = vec4(vWorld, 1.0);
    outReflection = vec4(material.xyz, alpha);
    outLamp = vec4(0.0);
}
