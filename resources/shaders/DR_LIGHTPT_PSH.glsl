#version 450 core
// The light of one point light on the G-buffer (normals, material and
// positions at resources 0, 1, 2). Adds the highlight into target 0 and the
// light the surface receives into target 1 (the lamp light that is later
// multiplied by the surface colour). The falloff at distance x is
// k0 + k1 x^e, clamped to 0..1: full up to the inner radius, none from the
// radius on. The second colour reaches faces of any direction.
layout(binding = 0) uniform sampler2D normals;
layout(binding = 1) uniform sampler2D materials;
layout(binding = 2) uniform sampler2D positions;

layout(std140, binding = 16) uniform LightPixelConstants {
    vec4 lightPosition;
    vec4 lightColour;
    vec4 secondColour;
    vec4 falloff;  // k1, k0, radius, e
    vec4 eye;
};

layout(location = 0) out vec4 outHighlight;
layout(location = 1) out vec4 outLight;

void ps_main()
{
    ivec2 p = ivec2(gl_FragCoord.xy);
    vec4 position = texelFetch(positions, p, 0);
    if (position.w <= 0.0)
        discard;
    vec3 toLight = lightPosition.xyz - position.xyz;
    float x = length(toLight);
    if (x >= falloff.z)
        discard;
    float f = clamp(falloff.y + falloff.x * pow(x, falloff.w), 0.0, 1.0);
    vec3 n = normalize(texelFetch(normals, p, 0).xyz * 2.0 - 1.0);
    vec3 l = x > 0.0 ? toLight / x : n;
    float cosine = max(dot(n, l), 0.0);
    vec4 material = texelFetch(materials, p, 0);
    vec3 v = normalize(eye.xyz - position.xyz);
    vec3 h = normalize(l + v);
    float highlight = cosine > 0.0 ? material.r * pow(max(dot(n, h), 0.0), 1.0 + material.g * 127.0) : 0.0;
    outHighlight = vec4(lightColour.rgb * highlight * f, 0.0);
    outLight = vec4((lightColour.rgb * cosine + secondColour.rgb) * f, 0.0);
}
