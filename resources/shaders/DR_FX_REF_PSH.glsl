#version 450 core
// Reflections on shiny surfaces: colour (input 0) mixed with what the
// surface mirrors, by the surface's specular material (input 3, r) times
// the strength, more at grazing angles. Inputs 1 and 2 are normals and
// positions. Constants: camera position (xyz) and strength (w; 0 turns it
// off); sky colour; ground colour.
//
// With the camera's view-projection matrix as the extra texture (input 4,
// 16 x 1 RGBA8 texels holding the 16 floats' bytes, row by row) the
// reflected ray is marched through the picture: where it passes just
// behind something drawn, that pixel's colour is mirrored. Where it meets
// nothing on screen (or without the matrix) the sky or ground colour in
// the reflected direction stands in.
layout(binding = 0) uniform sampler2D colour;
layout(binding = 1) uniform sampler2D normals;
layout(binding = 2) uniform sampler2D positions;
layout(binding = 3) uniform sampler2D materials;
layout(binding = 4) uniform sampler2D cameraMatrix;

layout(std140, binding = 16) uniform ReflectionConstants {
    vec4 eyeStrength;
    vec4 skyColour;
    vec4 groundColour;
};

layout(location = 0) out vec4 outColour;

const int kSteps = 48;

float MatrixEntry(int i)
{
    uvec4 b = uvec4(round(texelFetch(cameraMatrix, ivec2(i, 0), 0) * 255.0));
    return uintBitsToFloat(b.r | (b.g << 8) | (b.b << 16) | (b.a << 24));
}

// The matrix, or false when none is bound (a texture of another size, or
// an unbound unit, whose (0, 0, 0, 1) decodes to a zero first row).
bool CameraMatrix(out mat4 m)
{
    if (textureSize(cameraMatrix, 0) != ivec2(16, 1))
        return false;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            m[c][r] = MatrixEntry(r * 4 + c);
    return m[0][0] != 0.0 || m[1][0] != 0.0 || m[2][0] != 0.0;
}

// Row vector times the matrix, as the scene's shaders write it.
bool ToPixel(vec3 p, mat4 m, vec2 size, out ivec2 pixel)
{
    vec4 clip = vec4(p, 1.0) * m;
    if (clip.w <= 1e-4)
        return false;
    vec2 ndc = clip.xy / clip.w;
    if (abs(ndc.x) > 1.0 || abs(ndc.y) > 1.0)
        return false;
    pixel = ivec2(floor(vec2(ndc.x * 0.5 + 0.5, 0.5 - ndc.y * 0.5) * size));
    return true;
}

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
    vec3 mirrored = mix(groundColour.rgb, skyColour.rgb, clamp(r.y * 0.5 + 0.5, 0.0, 1.0));

    mat4 m;
    if (CameraMatrix(m)) {
        vec2 size = vec2(textureSize(colour, 0));
        float distance = length(position.xyz - eyeStrength.xyz);
        // Steps grow along the ray: fine near the surface, far in the end.
        float step = max(distance * 0.004, 0.05);
        float travelled = 0.0;
        for (int i = 1; i <= kSteps; ++i) {
            travelled += step * float(i);
            vec3 q = position.xyz + n * (distance * 0.001) + r * travelled;
            ivec2 at;
            if (!ToPixel(q, m, size, at))
                break;
            vec4 seen = texelFetch(positions, at, 0);
            if (seen.w <= 0.0 || at == p)
                continue;
            float behind = length(q - eyeStrength.xyz) - length(seen.xyz - eyeStrength.xyz);
            if (behind > 0.0 && behind < step * float(i) * 2.0 + distance * 0.01) {
                mirrored = texelFetch(colour, at, 0).rgb;
                break;
            }
        }
    }
    float facing = clamp(dot(-v, n), 0.0, 1.0);
    float fresnel = 0.2 + 0.8 * pow(1.0 - facing, 5.0);
    outColour = vec4(mix(c.rgb, mirrored, clamp(shine * fresnel, 0.0, 1.0)), c.a);
}
