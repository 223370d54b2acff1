#version 450 core
layout(location = 0) in vec4 vColour;
layout(location = 0) out vec4 outColour;

void ps_main()
{
    outColour = vColour;
}
