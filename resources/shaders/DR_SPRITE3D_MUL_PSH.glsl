#version 450 core
// Multiplying 3D sprites (shadows, stains): the target, cleared to white,
// is multiplied by the sprite colour where the sprite covers it. The blend
// keeps destination × (1 − source), so the source is 1 − colour, weighted by
// coverage.
layout(binding = 0) uniform sampler2D picture;

layout(location = 0) in vec4 vColour;
layout(location = 1) in vec2 vTexcoord;
layout(location = 0) out vec4 outColour;

void ps_main()
{
    vec4 surface = texture(picture, vTexcoord) * vColour;
    outColour = vec4((1.0 - surface.rgb) * surface.a, surface.a);
}
