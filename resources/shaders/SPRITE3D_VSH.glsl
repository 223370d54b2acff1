#version 450 core
// 3D sprites: world, view and projection, and the world matrix without its
// translation for the normals (row-major, row vectors: p * M).
layout(std140, row_major, binding = 0) uniform Sprite3DConstants {
    mat4 world;
    mat4 view;
    mat4 projection;
    mat4 rotation;
};

layout(location = 0) in vec3 inPosition;
layout(location = 1) in vec3 inNormal;
layout(location = 2) in vec4 inColour;
layout(location = 3) in vec2 inTexcoord;

layout(location = 0) out vec4 vColour;
layout(location = 1) out vec2 vTexcoord;
layout(location = 2) out vec3 vNormal;
layout(location = 3) out float vDistance;

out gl_PerVertex {
    vec4 gl_Position;
};

void vs_main()
{
    vec4 viewPosition = vec4(inPosition, 1.0) * world * view;
    gl_Position = viewPosition * projection;
    vColour = inColour;
    vTexcoord = inTexcoord;
    vNormal = (vec4(inNormal, 0.0) * rotation).xyz;
    vDistance = -viewPosition.z;
}
