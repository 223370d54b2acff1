#version 450 core
// The sky dome and the cloud layer around the camera: world, the view's
// rotation (no translation: the sky stays round the eye) and projection,
// row-major for p * M.
layout(std140, row_major, binding = 0) uniform SkyViewConstants {
    mat4 world;
    mat4 view;
    mat4 projection;
};

layout(location = 0) in vec3 inPosition;
layout(location = 1) in vec3 inNormal;
layout(location = 2) in vec2 inTexcoord;

layout(location = 0) out vec2 vTexcoord;

out gl_PerVertex {
    vec4 gl_Position;
};

void vs_main()
{
    gl_Position = vec4(inPosition, 1.0) * world * view * projection;
    vTexcoord = inTexcoord;
}
