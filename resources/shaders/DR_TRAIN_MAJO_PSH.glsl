#version 450 core
// Car bodies with two reference points into the G-buffer of ordinary
// surfaces: as DR_TRAIN_PSH, the material's highlight strongest at the
// nearer reference point.
layout(binding = 0) uniform sampler2D picture;

layout(std140, binding = 16) uniform DeferredTrainReferenceConstants {
    vec4 fog; // near, far, far - near
    vec4 fogColour;
    vec4 eye;
    vec4 material;
    vec4 ambient;
    vec4 lightDirection;
    vec4 lightColour;
    vec4 secondLightColour;
    vec4 referenceA;
    vec4 referenceB;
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
    vec3 l = normalize(lightDirection.xyz);
    float front = max(dot(n, l), 0.0);
    float back = max(-dot(n, l), 0.0);
    vec3 light = ambient.rgb + lightColour.rgb * front + secondLightColour.rgb * back;
    float d = min(distance(vWorld, referenceA.xyz), distance(vWorld, referenceB.xyz));
    float near = 1.0 / (1.0 + d * 0.01);
    outColour = vec4(texel.rgb, 1.0);
    outLight = vec4(texel.rgb * light, 1.0);
    outMaterial = vec4(material.xy, material.z * near, 0.0);
    outNormal = vec4(n * 0.5 + 0.5, 1.0);
    outPosition = vec4(vWorld, 1.0);
    outSpecular = vec4(0.0);
}
