#version 450 core
// Full-screen passes of the deferred renderer: one quad in pixel
// coordinates through the world and screen matrices (p * M).
layout(std140, row_major, binding = 0) uniform FxVertexConstants {
    mat4 world;
    mat4 projection;
};

layout(location = 0) in vec3 inPosition;
layout(location = 1) in vec4 inColour;
layout(location = 2) in vec2 inTexcoord;

layout(location = 0) out vec2 vTexcoord;

out gl_PerVertex {
    vec4 gl_Position;
};

void vs_main()
{
    gl_Position = vec4(inPosition, 1.0) * world * projection;
    vTexcoord = inTexcoord;
}
