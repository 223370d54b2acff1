#version 450 core
// Point-light spheres: the unit sphere through world, view and projection.
layout(std140, row_major, binding = 0) uniform LightVertexConstants {
    mat4 world;
    mat4 view;
    mat4 projection;
    mat4 base;
};

layout(location = 0) in vec3 inPosition;
layout(location = 1) in vec3 inNormal;
layout(location = 2) in vec2 inTexcoord;

out gl_PerVertex {
    vec4 gl_Position;
};

void vs_main()
{
    gl_Position = vec4(inPosition, 1.0) * world * view * projection;
}
