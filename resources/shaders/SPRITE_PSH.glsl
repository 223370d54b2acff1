#version 450 core
layout(binding = 0) uniform sampler2D picture;

layout(location = 0) in vec4 vColour;
layout(location = 1) in vec2 vTexcoord;
layout(location = 0) out vec4 outColour;

void ps_main()
{
    outColour = texture(picture, vTexcoord) * vColour;
}
