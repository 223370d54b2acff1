#version 450 core
// 2D lines: pixel coordinates at 96 dpi through the world and screen
// projection matrices (row-major, row vectors: p * M).
layout(std140, row_major, binding = 0) uniform LineConstants {
    mat4 world;
    mat4 projection;
    // rgb replaces the vertex colour by the weight in a (0 keeps it).
    vec4 constantColour;
    // {point x, point y, 0, value}; zeros when unused.
    vec4 auxiliary;
    // {0, 0, 0, depth}
    vec4 depth;
};

layout(location = 0) in vec3 inPosition;
layout(location = 1) in vec4 inColour;

layout(location = 0) out vec4 vColour;

out gl_PerVertex {
    vec4 gl_Position;
};

void vs_main()
{
    gl_Position = vec4(inPosition, 1.0) * world * projection;
    vColour = mix(inColour, vec4(constantColour.rgb, inColour.a), constantColour.a);
}
