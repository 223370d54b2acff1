#version 450 core
// 2D sprites and glyphs: pixel coordinates through the rotation and screen
// projection matrices (row-major, row vectors: p * M).
layout(std140, row_major, binding = 0) uniform SpriteConstants {
    mat4 rotation;
    mat4 projection;
    vec4 parameter;
};

layout(location = 0) in vec3 inPosition;
layout(location = 1) in vec4 inColour;
layout(location = 2) in vec2 inTexcoord;

layout(location = 0) out vec4 vColour;
layout(location = 1) out vec2 vTexcoord;

out gl_PerVertex {
    vec4 gl_Position;
};

void vs_main()
{
    gl_Position = vec4(inPosition, 1.0) * rotation * projection;
    vColour = inColour;
    vTexcoord = inTexcoord;
}
