#version 450 core
// Two-shape car models, forward and into the deferred targets (it is
// DR_TRAINLOD_VSH too): the shape blended between key shapes A
// and B by the blend factor, then as TRAINA_VSH.
layout(std140, row_major, binding = 0) uniform TrainLodVertexConstants {
    mat4 world;
    mat4 view;
    mat4 projection;
    mat4 rotation;
    vec4 blend; // w: 0 shape A, 1 shape B
};

layout(location = 0) in vec3 inPositionA;
layout(location = 1) in vec3 inPositionB;
layout(location = 2) in vec3 inNormalA;
layout(location = 3) in vec3 inNormalB;
layout(location = 4) in vec2 inTexcoord;

layout(location = 0) out vec2 vTexcoord;
layout(location = 1) out vec3 vNormal;
layout(location = 2) out vec3 vWorld;
layout(location = 3) out float vDepth;

out gl_PerVertex {
    vec4 gl_Position;
};

void vs_main()
{
    vec3 position = mix(inPositionA, inPositionB, blend.w);
    vec3 normal = mix(inNormalA, inNormalB, blend.w);
    vec4 worldPosition = vec4(position, 1.0) * world;
    vec4 viewPosition = worldPosition * view;
    gl_Position = viewPosition * projection;
    vTexcoord = inTexcoord;
    vNormal = (vec4(normal, 0.0) * rotation).xyz;
    vWorld = worldPosition.xyz;
    vDepth = -viewPosition.z;
}
