#version 450 core
// Copies input 0 pixel for pixel.
layout(binding = 0) uniform sampler2D source;

layout(location = 0) out vec4 outColour;

void ps_main()
{
    outColour = texelFetch(source, ivec2(gl_FragCoord.xy), 0);
}
