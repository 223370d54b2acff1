#version 450 core
// Distance fog over the surfaces: colour (input 0) towards the fog colour
// by the distance of the surface (positions, input 1) from the camera,
// nothing up to `near`, all of it from `far`. Constants: camera position
// (xyz, relative to the render origin) and near (w); fog colour (rgb) and
// far (w); the strength (x, 0..1), the share of fog colour from `far` on.
// Far not above near, or strength 0, turns the fog off. The sky keeps its
// colour.
layout(binding = 0) uniform sampler2D colour;
layout(binding = 1) uniform sampler2D positions;

layout(std140, binding = 16) uniform FogConstants {
    vec4 eyeNear;
    vec4 colourFar;
    vec4 strength;
};

layout(location = 0) out vec4 outColour;

void ps_main()
{
    ivec2 p = ivec2(gl_FragCoord.xy);
    vec4 c = texelFetch(colour, p, 0);
    vec4 position = texelFetch(positions, p, 0);
    float nearZ = eyeNear.w, farZ = colourFar.w;
    float most = clamp(strength.x, 0.0, 1.0);
    if (farZ <= nearZ || most <= 0.0 || position.w <= 0.0) {
        outColour = c;
        return;
    }
    float f = most * clamp((distance(position.xyz, eyeNear.xyz) - nearZ) / (farZ - nearZ), 0.0, 1.0);
    outColour = vec4(mix(c.rgb, colourFar.rgb, f), c.a);
}
