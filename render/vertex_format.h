#pragma once
// Vertex component flags: one flag per vertex attribute, in attribute order.
// The same list describes a primitive's vertex format and a shader's input
// layout (attribute n is layout(location = n) in GLSL).
#include <cstdint>

#include "platform/gpu/gpu_types.h"

enum VertexComponentFlag : int {
    VC_POSITION3 = 0x1,
    VC_POSITION4 = 0x2,
    VC_PACKED_COLOUR = 0x10,
    VC_COLOUR = 0x20,
    VC_TEXCOORD = 0x100,
    VC_NORMAL = 0x1000,
    VC_VECTOR4 = 0x2000,
    VC_UINT16X4 = 0x10000,
    VC_VECTOR4B = 0x20000,
};

// The attribute format of a flag; Unknown for any other value.
platform::GpuFormat VertexFlagFormat(int flag);
// Bytes of the attribute (0 for an unknown flag).
int VertexFlagBytes(int flag);
