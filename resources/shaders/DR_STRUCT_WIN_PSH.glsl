#version 450 core
// Window glass of structures into the glass targets: the pane's colour
// blended over what is behind it (its alpha scaled by the window factor),
// the light it lets through added, and its normal, position and
// reflection strength.
layout(binding = 0) uniform sampler2D page;

layout(std140, binding = 16) uniform DeferredStructGlassConstants {
    vec4 fog;
    vec4 fogColour;
    vec4 colourRow;
    vec4 eye;
    vec4 material;
    vec4 ambient;
    vec4 lightDirection;
    vec4 lightColour;
    vec4 secondLightColour;
    vec4 windowFactor;
};

layout(location = 0) in vec2 vTexcoord;
layout(location = 1) in vec3 vNormal;
layout(location = 2) in vec3 vWorld;
layout(location = 3) in float vClip;
layout(location = 4) in float vDepth;

layout(location = 0) out vec4 outGlass;
layout(location = 1) out vec4 outGlassLight;
layout(location = 2) out vec4 outNormal;
layout(location = 3) out vec4 outPosition;
layout(location = 4) out vec4 outReflection;
layout(location = 5) out vec4 outLamp;

void ps_main()
{
    if (vClip < 0.0)
        discard;
    vec4 texel = texture(page, vTexcoord);
    vec3 n = length(vNormal) > 0.0 ? normalize(vNormal) : vec3(0.0, 1.0, 0.0);
    float facing = max(dot(n, normalize(lightDirection.xyz)), 0.0);
    float alpha = clamp(texel.a * windowFactor.x, 0.0, 1.0);
    outGlass = vec4(texel.rgb * (ambient.rgb + lightColour.rgb * facing), alpha);
    outGlassLight = vec4(texel.rgb * windowFactor.x * (1.0 - texel.a), 1.0);
    outNormal = vec4(n * 0.5 + 0.5, 1.0);
    outPosition = vec4(vWorld, 1.0);
    outReflection = vec4(material.xyz, alpha);
    outLamp = vec4(0.0);
}
