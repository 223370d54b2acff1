#version 450 core
// 3D lines: world, view and projection (row-major, row vectors: p * M).
layout(std140, row_major, binding = 0) uniform Line3DConstants {
    mat4 world;
    mat4 view;
    mat4 projection;
};

layout(location = 0) in vec3 inPosition;
layout(location = 1) in vec4 inColour;

layout(location = 0) out vec4 vColour;

out gl_PerVertex {
    vec4 gl_Position;
};

void vs_main()
{
    gl_Position = vec4(inPosition, 1.0) * world * view * projection;
    vColour = inColour;
}
