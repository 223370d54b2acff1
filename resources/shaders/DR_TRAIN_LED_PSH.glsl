#version 450 core
// Car lamps into the lamp target: the texel's light by the lamp's value.
layout(binding = 0) uniform sampler2D picture;

layout(std140, binding = 16) uniform DeferredTrainLampConstants {
    vec4 led;
};

layout(location = 0) in vec2 vTexcoord;
layout(location = 1) in vec3 vNormal;
layout(location = 2) in vec3 vWorld;
layout(location = 3) in float vDepth;

layout(location = 0) out vec4 outLamp;

void ps_main()
{
    vec4 texel = texture(picture, vTexcoord);
    outLamp = vec4(texel.rgb * texel.a * led.x, texel.a);
}
