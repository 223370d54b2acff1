#version 450 core
// Window glass over the picture: where glass was drawn (glass positions,
// input 3, w above 0) the picture (input 0) shows through by the glass
// cover (glass colour alpha, input 1), the light on the glass (input 4) is
// added and the surroundings are reflected by the strength, more at
// grazing angles. Input 2 is the glass normals. Constants as the
// reflection pass: camera position (xyz) and strength (w); sky colour;
// ground colour.
layout(binding = 0) uniform sampler2D colour;
layout(binding = 1) uniform sampler2D glassColour;
layout(binding = 2) uniform sampler2D glassNormals;
layout(binding = 3) uniform sampler2D glassPositions;
layout(binding = 4) uniform sampler2D glassLight;

layout(std140, binding = 16) uniform GlassConstants {
    vec4 eyeStrength;
    vec4 skyColour;
    vec4 groundColour;
};

layout(location = 0) out vec4 outColour;

void ps_main()
{
    ivec2 p = ivec2(gl_FragCoord.xy);
    vec4 c = texelFetch(colour, p, 0);
    vec4 position = texelFetch(glassPositions, p, 0);
    if (position.w <= 0.0) {
        outColour = c;
        return;
    }
    float cover = clamp(texelFetch(glassColour, p, 0).a, 0.0, 1.0);
    vec3 seen = c.rgb * (1.0 - cover) + texelFetch(glassLight, p, 0).rgb;
    vec3 n = normalize(texelFetch(glassNormals, p, 0).xyz * 2.0 - 1.0);
    vec3 v = normalize(position.xyz - eyeStrength.xyz);
    vec3 r = reflect(v, n);
    vec3 surroundings = mix(groundColour.rgb, skyColour.rgb, clamp(r.y * 0.5 + 0.5, 0.0, 1.0));
    float fresnel = 0.1 + 0.9 * pow(1.0 - clamp(dot(-v, n), 0.0, 1.0), 5.0);
    outColour = vec4(mix(seen, surroundings, clamp(eyeStrength.w * fresnel, 0.0, 1.0)), c.a);
}
