#version 450 core
// Land blocks in 3D, forward and into the deferred targets (it is
// DR_LAND3D_VSH too): world (the block offset), view and projection as row
// vectors; the layer weights and coordinates pass through.
layout(std140, row_major, binding = 0) uniform LandVertexConstants {
    mat4 world;
    mat4 view;
    mat4 projection;
};

layout(location = 0) in vec3 inPosition;
layout(location = 1) in vec3 inNormal;
layout(location = 2) in vec4 inWeights;
layout(location = 3) in vec2 inTexcoord0;
layout(location = 4) in vec2 inTexcoord1;
layout(location = 5) in vec2 inTexcoord2;
layout(location = 6) in vec2 inTexcoord3;

layout(location = 0) out vec3 vNormal;
layout(location = 1) out vec4 vWeights;
layout(location = 2) out vec4 vTexcoord01;
layout(location = 3) out vec4 vTexcoord23;
layout(location = 4) out vec3 vWorld;
layout(location = 5) out float vDepth;

out gl_PerVertex {
    vec4 gl_Position;
};

void vs_main()
{
    vec4 worldPosition = vec4(inPosition, 1.0) * world;
    vec4 viewPosition = worldPosition * view;
    gl_Position = viewPosition * projection;
    vNormal = inNormal;
    vWeights = inWeights;
    vTexcoord01 = vec4(inTexcoord0, inTexcoord1);
    vTexcoord23 = vec4(inTexcoord2, inTexcoord3);
    vWorld = worldPosition.xyz;
    vDepth = -viewPosition.z;
}
