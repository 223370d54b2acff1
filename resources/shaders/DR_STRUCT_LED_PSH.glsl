#version 450 core
// Lamp faces of structures into the lamp target: the texel adds its light.
layout(binding = 0) uniform sampler2D page;

layout(location = 0) in vec2 vTexcoord;
layout(location = 1) in vec3 vNormal;
layout(location = 2) in vec3 vWorld;
layout(location = 3) in float vClip;
layout(location = 4) in float vDepth;

layout(location = 0) out vec4 outLamp;

void ps_main()
{
    if (vClip < 0.0)
        discard;
    vec4 texel = texture(page, vTexcoord);
    outLamp = vec4(texel.rgb * texel.a, texel.a);
}
