#version 450 core
// A cloud layer: the cloud picture, its alpha scaled by the layer's
// opacity (w); the blend state adds, subtracts or lays it over the dome.
layout(binding = 0) uniform sampler2D cloud;
layout(std140, binding = 16) uniform SkyFactorConstants {
    vec4 factor;
};

layout(location = 0) in vec2 vTexcoord;
layout(location = 0) out vec4 outColour;

void ps_main()
{
    vec4 c = texture(cloud, vTexcoord);
    outColour = vec4(c.rgb, c.a * clamp(factor.w, 0.0, 1.0));
}
