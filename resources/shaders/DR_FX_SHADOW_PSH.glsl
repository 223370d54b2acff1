#version 450 core
// Sun shadow mask: for each surface pixel (positions, input 0; normals,
// input 1) looks up the shadow map of the nearer cascade that holds it
// (maps at resources 2 and 3) and writes 1 where the sun reaches it and 0
// where something nearer the sun covers it (3 by 3 map texels averaged).
// Pixels outside both cascades, and the sky, count as lit.
// Constants: view and projection of cascade 0 and 1; light direction
// towards the sun (xyz) and the least depth bias in world units (w).
layout(binding = 0) uniform sampler2D positions;
layout(binding = 1) uniform sampler2D normals;
layout(binding = 2) uniform sampler2D shadowMap0;
layout(binding = 3) uniform sampler2D shadowMap1;

layout(std140, row_major, binding = 16) uniform ShadowConstants {
    mat4 view0;
    mat4 projection0;
    mat4 view1;
    mat4 projection1;
    vec4 lightBias;
    vec4 reserved[3];
};

layout(location = 0) out vec4 outColour;

// -1 when the point lies outside the cascade, else the lit share. The bias
// grows with the size of a map texel and the slope of the surface to the
// sun, so that neither the texel under the point nor its neighbours shadow
// the surface they belong to.
float Lookup(sampler2D map, vec3 world, mat4 view, mat4 projection, float bias, float slope)
{
    vec4 clip = vec4(world, 1.0) * view * projection;
    vec3 ndc = clip.xyz / clip.w;
    vec2 uv = vec2(ndc.x * 0.5 + 0.5, 0.5 - ndc.y * 0.5);
    if (any(lessThan(uv, vec2(0.0))) || any(greaterThan(uv, vec2(1.0))) || ndc.z < 0.0 || ndc.z > 1.0)
        return -1.0;
    ivec2 size = textureSize(map, 0);
    ivec2 texel = ivec2(uv * vec2(size));
    float texelWorld = 2.0 / (abs(projection[0][0]) * float(size.x));
    float depth = ndc.z - (bias + 1.5 * texelWorld * slope) * abs(projection[2][2]);
    float lit = 0.0;
    for (int y = -1; y <= 1; ++y)
        for (int x = -1; x <= 1; ++x) {
            float stored = texelFetch(map, clamp(texel + ivec2(x, y), ivec2(0), size - 1), 0).r;
            lit += depth <= stored ? 1.0 : 0.0;
        }
    return lit / 9.0;
}

void ps_main()
{
    ivec2 p = ivec2(gl_FragCoord.xy);
    vec4 position = texelFetch(positions, p, 0);
    float lit = 1.0;
    if (position.w > 0.0) {
        vec3 n = normalize(texelFetch(normals, p, 0).xyz * 2.0 - 1.0);
        float c = clamp(abs(dot(n, normalize(lightBias.xyz))), 0.05, 1.0);
        float slope = min(sqrt(1.0 - c * c) / c, 5.0) + 1.0;
        float share = Lookup(shadowMap0, position.xyz, view0, projection0, lightBias.w, slope);
        if (share < 0.0)
            share = Lookup(shadowMap1, position.xyz, view1, projection1, lightBias.w, slope);
        lit = share < 0.0 ? 1.0 : share;
    }
    outColour = vec4(lit, lit, lit, 1.0);
}
