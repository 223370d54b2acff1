#version 450 core
// 3D sprites: texture times vertex colour, lit by the ambient colour and one
// directional light (thin sprites are lit from either side), then fogged
// linearly from fog start to fog end.
layout(binding = 0) uniform sampler2D picture;

layout(std140, binding = 16) uniform Sprite3DPixelConstants {
    vec4 fog;          // start, end, end - start, 0
    vec4 fogColour;
    vec4 ambient;
    vec4 lightDirection;
    vec4 lightColour;
};

layout(location = 0) in vec4 vColour;
layout(location = 1) in vec2 vTexcoord;
layout(location = 2) in vec3 vNormal;
layout(location = 3) in float vDistance;
layout(location = 0) out vec4 outColour;

void ps_main()
{
    vec4 surface = texture(picture, vTexcoord) * vColour;
    float facing = length(vNormal) > 0.0 ? abs(dot(normalize(vNormal), lightDirection.xyz)) : 0.0;
    vec3 lit = surface.rgb * (ambient.rgb + lightColour.rgb * facing);
    float f = clamp((vDistance - fog.x) / max(fog.z, 1e-6), 0.0, 1.0);
    outColour = vec4(mix(lit, fogColour.rgb, f), surface.a);
}
