#version 450 core
// Glyph text: the page holds each glyph's coverage in every channel; the
// text colour comes from the vertices and the coverage becomes its alpha.
layout(binding = 0) uniform sampler2D page;

layout(location = 0) in vec4 vColour;
layout(location = 1) in vec2 vTexcoord;
layout(location = 0) out vec4 outColour;

void ps_main()
{
    outColour = vec4(vColour.rgb, vColour.a * texture(page, vTexcoord).a);
}
