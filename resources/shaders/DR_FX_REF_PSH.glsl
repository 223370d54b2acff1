#version 450 core
// Reflection of the surroundings on shiny surfaces: colour (input 0) mixed
// with the sky or ground colour in the reflected direction, by the
// surface's specular material (input 3, r) times the strength, more at
// grazing angles. Inputs 1 and 2 are normals and positions. Constants:
// camera position (xyz) and strength (w; 0 turns it off); sky colour;
// ground colour.
layout(binding = 0) uniform sampler2D colour;
layout(binding = 1) uniform sampler2D normals;
layout(binding = 2) uniform sampler2D positions;
layout(binding = 3) uniform sampler2D materials;

layout(std140, binding = 16) uniform ReflectionConstants {
    vec4 eyeStrength;
    vec4 skyColour;
    vec4 groundColour;
};

layout(location = 0) out vec4 outColour;

void ps_main()
{
    ivec2 p = ivec2(gl_FragCoord.xy);
    vec4 c = texelFetch(colour, p, 0);
    vec4 position = texelFetch(positions, p, 0);
    float shine = texelFetch(materials, p, 0).r * eyeStrength.w;
    if (position.w <= 0.0 || shine <= 0.0) {
        outColour = c;
        return;
    }
    vec3 n = normalize(texelFetch(normals, p, 0).xyz * 2.0 - 1.0);
    vec3 v = normalize(position.xyz - eyeStrength.xyz);
    vec3 r = reflect(v, n);
    vec3 surroundings = mix(groundColour.rgb, skyColour.rgb, clamp(r.y * 0.5 + 0.5, 0.0, 1.0));
    float facing = clamp(dot(-v, n), 0.0, 1.0);
    float fresnel = 0.2 + 0.8 * pow(1.0 - facing, 5.0);
    outColour = vec4(mix(c.rgb, surroundings, clamp(shine * fresnel, 0.0, 1.0)), c.a);
}
