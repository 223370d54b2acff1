#version 450 core
// Depth of field: mixes the sharp picture (input 0) with its blurred copy
// (input 1) by how far each surface (positions, input 2) lies from the
// distance in focus. Constants: camera position (xyz, relative to the render
// origin) and the distance in focus (w; 0 or less turns the effect off).
// The sky counts as far away.
layout(binding = 0) uniform sampler2D sharp;
layout(binding = 1) uniform sampler2D blurred;
layout(binding = 2) uniform sampler2D positions;

layout(std140, binding = 16) uniform FocusConstants {
    vec4 focus;
};

layout(location = 0) out vec4 outColour;

void ps_main()
{
    ivec2 p = ivec2(gl_FragCoord.xy);
    vec4 s = texelFetch(sharp, p, 0);
    if (focus.w <= 0.0) {
        outColour = s;
        return;
    }
    vec4 position = texelFetch(positions, p, 0);
    float amount = 1.0;
    if (position.w > 0.0)
        amount = clamp(abs(distance(position.xyz, focus.xyz) - focus.w) / focus.w, 0.0, 1.0);
    outColour = mix(s, texelFetch(blurred, p, 0), amount);
}
