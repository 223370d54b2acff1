#version 450 core
// Alpha-blended 3D sprites (smoke, rain) into their own target, blended
// over it by their alpha.
layout(binding = 0) uniform sampler2D picture;

layout(std140, binding = 16) uniform Sprite3DPixelConstants {
    vec4 fog;
    vec4 fogColour;
    vec4 ambient;
    vec4 lightDirection;
    vec4 lightColour;
};

layout(location = 0) in vec4 vColour;
layout(location = 1) in vec2 vTexcoord;
layout(location = 2) in vec3 vNormal;
layout(location = 3) in vec3 vWorld;
layout(location = 0) out vec4 outColour;

void ps_main()
{
    vec4 surface = texture(picture, vTexcoord) * vColour;
    float facing = length(vNormal) > 0.0 ? abs(dot(normalize(vNormal), lightDirection.xyz)) : 0.0;
    outColour = vec4(surface.rgb * (ambient.rgb + lightColour.rgb * facing), surface.a);
}
