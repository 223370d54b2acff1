/*
 * Maps a vertex element flag to its GPU format, and through that format to its size in bytes, so
 * the two answers cannot disagree about a flag. An unlisted flag gives Unknown and 0 bytes.
 */
#include "render/vertex_format.h"

using platform::GpuFormat;

platform::GpuFormat VertexFlagFormat(int flag)
{
    switch (flag) {
    case VC_POSITION3:
        return GpuFormat::R32G32B32_Float;
    case VC_POSITION4:
        return GpuFormat::R32G32B32A32_Float;
    case VC_PACKED_COLOUR:
        return GpuFormat::R8G8B8A8_UNorm;
    case VC_COLOUR:
        return GpuFormat::R32G32B32A32_Float;
    case VC_TEXCOORD:
        return GpuFormat::R32G32_Float;
    case VC_NORMAL:
        return GpuFormat::R32G32B32_Float;
    case VC_VECTOR4:
        return GpuFormat::R32G32B32A32_Float;
    case VC_UINT16X4:
        return GpuFormat::R16G16B16A16_UInt;
    case VC_VECTOR4B:
        return GpuFormat::R32G32B32A32_Float;
    default:
        return GpuFormat::Unknown;
    }
}

int VertexFlagBytes(int flag)
{
    // A format newly returned above needs a case here, or its elements count as 0 bytes.
    // VC_TEXCOORD, for example, is two 4-byte floats, so 8.
    switch (VertexFlagFormat(flag)) {
    case GpuFormat::R32G32B32_Float:
        return 12;
    case GpuFormat::R32G32B32A32_Float:
        return 16;
    case GpuFormat::R8G8B8A8_UNorm:
        return 4;
    case GpuFormat::R32G32_Float:
        return 8;
    case GpuFormat::R16G16B16A16_UInt:
        return 8;
    default:
        return 0;
    }
}
