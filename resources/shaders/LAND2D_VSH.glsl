#version 450 core
// Land blocks in the plan: the first matrix takes a block vertex to view
// pixels (x and z; the height does not move it), the second the pixels to
// clip space. Nothing is fogged in the plan.
layout(std140, row_major, binding = 0) uniform LandPlanConstants {
    mat4 toPixels;
    mat4 toClip;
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
    vec4 pixel = vec4(inPosition, 1.0) * toPixels;
    gl_Position = vec4(pixel.xy, 0.0, 1.0) * toClip;
    vNormal = inNormal;
    vWeights = inWeights;
    vTexcoord01 = vec4(inTexcoord0, inTexcoord1);
    vTexcoord23 = vec4(inTexcoord2, inTexcoord3);
    vWorld = inPosition;
    vDepth = 0.0;
}
