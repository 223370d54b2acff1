#version 450 core
// A point light that holds the camera: one screen quad in pixel
// coordinates.
layout(std140, row_major, binding = 0) uniform LightScreenConstants {
    mat4 screen;
};

layout(location = 0) in vec3 inPosition;

out gl_PerVertex {
    vec4 gl_Position;
};

void vs_main()
{
    gl_Position = vec4(inPosition, 1.0) * screen;
}
