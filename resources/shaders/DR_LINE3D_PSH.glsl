#version 450 core
// G-buffer of ordinary surfaces, render targets 0 to 5:
//   0 surface colour (rgb, a 1);   1 light already on the surface;
//   2 material (specular, gloss);  3 normal * 0.5 + 0.5;
//   4 world position (w 1 marks a surface);  5 lamp light.
// Lines are unlit: their colour is their light, their normal points up.
layout(location = 0) in vec4 vColour;
layout(location = 1) in vec3 vWorld;

layout(location = 0) out vec4 outColour;
layout(location = 1) out vec4 outLight;
layout(location = 2) out vec4 outMaterial;
layout(location = 3) out vec4 outNormal;
layout(location = 4) out vec4 outPosition;
layout(location = 5) out vec4 outSpecular;

void ps_main()
{
    outColour = vec4(vColour.rgb, 1.0);
    outLight = vec4(vColour.rgb, 1.0);
    outMaterial = vec4(0.0);
    outNormal = vec4(0.5, 1.0, 0.5, 1.0);
    outPosition = vec4(vWorld, 1.0);
    outSpecular = vec4(0.0);
}
