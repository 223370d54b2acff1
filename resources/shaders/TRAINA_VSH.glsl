#version 450 core
// Car bodies, lamps and window glass, forward, and every car model into the
// deferred targets (it is TRAINB_VSH, TRAINW_VSH and DR_TRAIN_VSH too):
// world, view and projection as row vectors; the rotation turns normals.
layout(std140, row_major, binding = 0) uniform TRAINAVertexConstants {
    mat4 world;
    mat4 view;
    mat4 projection;
    mat4 rotation;
};

layout(location = 0) in vec3 inPosition;
layout(location = 1) in vec3 inNormal;
layout(location = 2) in vec2 inTexcoord;

layout(location = 0) out vec2 vTexcoord;
layout(location = 1) out vec3 vNormal;
layout(location = 2) out vec3 vWorld;
layout(location = 3) out float vDepth;

out gl_PerVertex {
    vec4 gl_Position;
};

void vs_main()
{
    vec4 worldPosition = vec4(inPosition, 1.0) * world;
    vec4 viewPosition = worldPosition * view;
    gl_Position = viewPosition * projection;
    vTexcoord = inTexcoord;
    vNormal = (vec4(inNormal, 0.0) * rotation).xyz;
    vWorld = worldPosition.xyz;
    vDepth = -viewPosition.z;
}
