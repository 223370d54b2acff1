#version 450 core
// Land in the compatibility texture mode into the G-buffer of ordinary
// surfaces: the layers combine as in the forward compatibility shader.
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
layout(location = 1) out vec4 outLight;
layout(location = 2) out vec4 outMaterial;
layout(location = 3) out vec4 outNormal;
layout(location = 4) out vec4 outPosition;
layout(location = 5) out vec4 outSpecular;

void ps_main()
{
    vec3 c = texture(layer0, vTexcoord01.xy).rgb;
    float cover = texture(layer2, vTexcoord23.xy).r * clamp(vWeights.y, 0.0, 1.0);
    c = mix(c, texture(layer1, vTexcoord01.zw).rgb, cover);
    c = mix(c, texture(layer3, vTexcoord23.zw).rgb, clamp(vWeights.z, 0.0, 1.0));
    vec3 n = length(vNormal) > 0.0 ? normalize(vNormal) : vec3(0.0, 1.0, 0.0);
    vec3 l = length(lightDirection.xyz) > 0.0 ? normalize(lightDirection.xyz) : vec3(0.0, 1.0, 0.0);
    outColour = vec4(c, 1.0);
    outLight = vec4(c * (ambient.rgb + lightColour.rgb * max(dot(n, l), 0.0)), 1.0);
    outMaterial = vec4(0.0);
    outNormal = vec4(n * 0.5 + 0.5, 1.0);
    outPosition = vec4(vWorld, 1.0);
    outSpecular = vec4(0.0);
}
