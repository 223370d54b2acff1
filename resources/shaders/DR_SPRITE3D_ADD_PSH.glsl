#version 450 core
// Additive 3D sprites (lamps, sparks) into the glow target: colour weighted
// by coverage.
layout(binding = 0) uniform sampler2D picture;

layout(location = 0) in vec4 vColour;
layout(location = 1) in vec2 vTexcoord;
layout(location = 0) out vec4 outColour;

void ps_main()
{
    vec4 surface = texture(picture, vTexcoord) * vColour;
    outColour = vec4(surface.rgb * surface.a, surface.a);
}
