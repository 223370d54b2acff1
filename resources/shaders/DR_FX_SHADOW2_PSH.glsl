#version 450 core
// Takes the sun's light away where the shadow mask (input 3) says the sun
// does not reach: picture (input 0) minus surface colour (input 1) times
// sun colour times the cosine of the sun on the normal (input 2) times the
// shadowed share. Constants: light direction towards the sun (xyz) and
// strength (w; 0 leaves the picture as it is); sun colour (rgb).
layout(binding = 0) uniform sampler2D colour;
layout(binding = 1) uniform sampler2D surfaceColour;
layout(binding = 2) uniform sampler2D normals;
layout(binding = 3) uniform sampler2D mask;

layout(std140, binding = 16) uniform ShadowApplyConstants {
    vec4 lightStrength;
    vec4 lightColour;
};

layout(location = 0) out vec4 outColour;

void ps_main()
{
    ivec2 p = ivec2(gl_FragCoord.xy);
    vec4 c = texelFetch(colour, p, 0);
    float shadowed = 1.0 - texelFetch(mask, p, 0).r;
    if (lightStrength.w <= 0.0 || shadowed <= 0.0) {
        outColour = c;
        return;
    }
    vec3 n = normalize(texelFetch(normals, p, 0).xyz * 2.0 - 1.0);
    float cosine = max(dot(n, normalize(lightStrength.xyz)), 0.0);
    vec3 sun = texelFetch(surfaceColour, p, 0).rgb * lightColour.rgb * cosine;
    outColour = vec4(max(c.rgb - sun * shadowed * lightStrength.w, vec3(0.0)), c.a);
}
