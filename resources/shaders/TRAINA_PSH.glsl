#version 450 core
// Car bodies, forward: the car texture lit by the sun (ambient, sun colour
// by the cosine, second colour from behind) with a highlight by the
// material, fogged by distance.
layout(binding = 0) uniform sampler2D picture;

layout(std140, binding = 16) uniform TrainPixelConstants {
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
    if (texel.a < 0.5)
        discard;
    vec3 n = length(vNormal) > 0.0 ? normalize(vNormal) : vec3(0.0, 1.0, 0.0);
    vec3 l = normalize(lightDirection.xyz);
    float front = max(dot(n, l), 0.0);
    float back = max(-dot(n, l), 0.0);
    vec3 light = ambient.rgb + lightColour.rgb * front + secondLightColour.rgb * back;
    vec3 h = normalize(normalize(lightDirection.xyz) + normalize(eye.xyz));
    vec3 colour = texel.rgb * light + material.x * pow(max(dot(n, h), 0.0), max(material.y * 100.0, 1.0)) * lightColour.rgb;
    float f = fog.z > 0.0 ? clamp((vDepth - fog.x) / fog.z, 0.0, 1.0) : 0.0;
    outColour = vec4(mix(colour, fogColour.rgb, f), 1.0);
}
