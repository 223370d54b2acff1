#version 450 core
// Glow of lamps: adds the lamp faces (input 1, usually blurred) times the
// strength (x of the constants; 0 adds nothing) to the picture (input 0).
layout(binding = 0) uniform sampler2D colour;
layout(binding = 1) uniform sampler2D glow;

layout(std140, binding = 16) uniform IlluminationConstants {
    vec4 strength;
};

layout(location = 0) out vec4 outColour;

void ps_main()
{
    ivec2 p = ivec2(gl_FragCoord.xy);
    vec4 c = texelFetch(colour, p, 0);
    vec3 g = texelFetch(glow, p, 0).rgb;
    outColour = vec4(c.rgb + g * strength.x, c.a);
}
