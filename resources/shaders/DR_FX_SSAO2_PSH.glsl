#version 450 core
// Applies the ambient occlusion (input 1, averaged over 5 by 5 pixels) to
// the picture (input 0). Constants: strength (x; 0 leaves the picture as
// it is).
layout(binding = 0) uniform sampler2D colour;
layout(binding = 1) uniform sampler2D occlusion;

layout(std140, binding = 16) uniform SsaoApplyConstants {
    vec4 strength;
};

layout(location = 0) out vec4 outColour;

void ps_main()
{
    ivec2 p = ivec2(gl_FragCoord.xy);
    vec4 c = texelFetch(colour, p, 0);
    if (strength.x <= 0.0) {
        outColour = c;
        return;
    }
    ivec2 last = textureSize(occlusion, 0) - 1;
    float open = 0.0;
    for (int y = -2; y <= 2; ++y)
        for (int x = -2; x <= 2; ++x)
            open += texelFetch(occlusion, clamp(p + ivec2(x, y), ivec2(0), last), 0).r;
    open /= 25.0;
    outColour = vec4(c.rgb * mix(1.0, open, clamp(strength.x, 0.0, 1.0)), c.a);
}
