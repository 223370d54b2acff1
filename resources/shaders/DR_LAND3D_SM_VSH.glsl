#version 450 core
// Land blocks into a sun shadow map: depth only, through the cascade's view
// and projection.
layout(std140, row_major, binding = 0) uniform LandShadowConstants {
    mat4 world;
    mat4 cascadeView;
    mat4 cascadeProjection;
};

layout(location = 0) in vec3 inPosition;

out gl_PerVertex {
    vec4 gl_Position;
};

void vs_main()
{
    gl_Position = vec4(inPosition, 1.0) * world * cascadeView * cascadeProjection;
}
