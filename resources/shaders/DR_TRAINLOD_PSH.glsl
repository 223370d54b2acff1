#version 450 core
// Two-shape car models into the G-buffer of ordinary surfaces.
layout(binding = 0) uniform sampler2D picture;

layout(std140, binding = 16) uniform DeferredTrainLodPixelConstants {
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
layout(location = 1) out vec4 outLight;
layout(location = 2) out vec4 outMaterial;
layout(location = 3) out vec4 outNormal;
layout(location = 4) out vec4 outPosition;
layout(location = 5) out vec4 outSpecular;

void ps_main()
{
    vec4 texel = texture(picture, vTexcoord);
    if (texel.a < 0.5)
        discard;
    vec3 n = length(vNormal) > 0.0 ? normalize(vNormal) : vec3(0.0, 1.0, 0.0);
    float front = max(dot(n, normalize(lightDirection.xyz)), 0.0);
    vec3 light = ambient.rgb + lightColour.rgb * front;
    outColour = vec4(texel.rgb, 1.0);
    outLight = vec4(texel.rgb * light, 1.0);
    outMaterial = vec4(material.xy, 0.0, 0.0);
    outNormal = vec4(n * 0.5 + 0.5, 1.0);
    outPosition = vec4(vWorld, 1.0);
    outSpecular = vec4(0.0);
}
