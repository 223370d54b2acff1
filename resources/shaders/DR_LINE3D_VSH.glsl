#version 450 core
// 3D lines into the G-buffer: as the forward lines, with the world position
// passed on for the position target.
layout(std140, row_major, binding = 0) uniform Line3DConstants {
    mat4 world;
    mat4 view;
    mat4 projection;
};

layout(location = 0) in vec3 inPosition;
layout(location = 1) in vec4 inColour;

layout(location = 0) out vec4 vColour;
layout(location = 1) out vec3 vWorld;

out gl_PerVertex {
    vec4 gl_Position;
};

void vs_main()
{
    vec4 worldPosition = vec4(inPosition, 1.0) * world;
    gl_Position = worldPosition * view * projection;
    vColour = inColour;
    vWorld = worldPosition.xyz;
}
