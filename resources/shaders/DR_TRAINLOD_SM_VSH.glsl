#version 450 core
// Two-shape car models into a sun shadow map: the blended shape's depth.
layout(std140, row_major, binding = 0) uniform TrainLodShadowConstants {
    mat4 world;
    mat4 cascadeView;
    mat4 cascadeProjection;
    vec4 blend;
};

layout(location = 0) in vec3 inPositionA;
layout(location = 1) in vec3 inPositionB;
layout(location = 2) in vec3 inNormalA;
layout(location = 3) in vec3 inNormalB;
layout(location = 4) in vec2 inTexcoord;

out gl_PerVertex {
    vec4 gl_Position;
};

void vs_main()
{
    vec3 position = mix(inPositionA, inPositionB, blend.w);
    gl_Position = vec4(position, 1.0) * world * cascadeView * cascadeProjection;
}
