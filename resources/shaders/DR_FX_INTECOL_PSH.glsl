#version 450 core
// Gathers the light of a pixel: the light already on the surface (sun and
// ambient, input 0) plus the lamp light it received (input 2) times its
// colour (input 1).
layout(binding = 0) uniform sampler2D surfaceLight;
layout(binding = 1) uniform sampler2D surfaceColour;
layout(binding = 2) uniform sampler2D lampLight;

layout(location = 0) out vec4 outColour;

void ps_main()
{
    ivec2 p = ivec2(gl_FragCoord.xy);
    vec3 light = texelFetch(surfaceLight, p, 0).rgb;
    vec3 colour = texelFetch(surfaceColour, p, 0).rgb;
    vec3 lamp = texelFetch(lampLight, p, 0).rgb;
    outColour = vec4(light + colour * lamp, 1.0);
}
