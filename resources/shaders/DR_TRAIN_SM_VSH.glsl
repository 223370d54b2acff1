#version 450 core
// Car models into a sun shadow map: depth only, through the cascade's view
// and projection.
layout(std140, row_major, binding = 0) uniform TrainShadowConstants {
    mat4 world;
    mat4 cascadeView;
    mat4 cascadeProjection;
};

layout(location = 0) in vec3 inPosition;
layout(location = 1) in vec3 inNormal;
layout(location = 2) in vec2 inTexcoord;

out gl_PerVertex {
    vec4 gl_Position;
};

void vs_main()
{
    gl_Position = vec4(inPosition, 1.0) * world * cascadeView * cascadeProjection;
}
