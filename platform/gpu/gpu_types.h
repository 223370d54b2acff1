#pragma once
// Value types of the GPU layer. The enumerations keep the numbers of the
// Direct3D 11 / DXGI constants the render code was written against, so the
// render classes pass their numbers through unchanged.
#include <cstdint>

namespace platform {

// DXGI_FORMAT numbers of the formats the render layer uses.
enum class GpuFormat : int {
    Unknown = 0,
    R32G32B32A32_Float = 2,
    R32G32B32_Float = 6,
    R16G16B16A16_Float = 10,
    R16G16B16A16_UInt = 12,
    R32G32_Float = 16,
    R10G10B10A2_UNorm = 24,
    R8G8B8A8_UNorm = 28,
    R32_Typeless = 39,
    D32_Float = 40,
    R32_Float = 41,
    D24_UNorm_S8_UInt = 45,
    A8_UNorm = 65,
};

enum class GpuBlend : int {
    Zero = 1,
    One = 2,
    SrcColor = 3,
    InvSrcColor = 4,
    SrcAlpha = 5,
    InvSrcAlpha = 6,
    DestAlpha = 7,
    InvDestAlpha = 8,
    DestColor = 9,
    InvDestColor = 10,
    BlendFactor = 14,
    InvBlendFactor = 15,
};

enum class GpuBlendOp : int { Add = 1, Subtract = 2, RevSubtract = 3, Min = 4, Max = 5 };

enum class GpuComparison : int {
    Never = 1,
    Less = 2,
    Equal = 3,
    LessEqual = 4,
    Greater = 5,
    NotEqual = 6,
    GreaterEqual = 7,
    Always = 8,
};

enum class GpuCull : int { None = 1, Front = 2, Back = 3 };

// D3D11_FILTER bits: 0x1 linear mip, 0x4 linear mag, 0x10 linear min,
// 0x55 anisotropic, 0x80 comparison.
enum class GpuFilter : int {
    MinMagMipPoint = 0x00,
    MinMagMipLinear = 0x15,
    Anisotropic = 0x55,
    ComparisonMinMagLinearMipPoint = 0x94,
    ComparisonMinMagMipLinear = 0x95,
};

enum class GpuAddress : int { Wrap = 1, Mirror = 2, Clamp = 3, Border = 4, MirrorOnce = 5 };

enum class GpuTopology : int { PointList = 1, LineList = 2, LineStrip = 3, TriangleList = 4, TriangleStrip = 5 };

enum class GpuStage : int { Vertex = 0, Pixel = 1 };

enum class GpuBufferKind : int { Vertex, Index, Constant };

struct GpuBlendTarget {
    bool enable = false;
    GpuBlend srcColor = GpuBlend::One;
    GpuBlend destColor = GpuBlend::Zero;
    GpuBlendOp colorOp = GpuBlendOp::Add;
    GpuBlend srcAlpha = GpuBlend::One;
    GpuBlend destAlpha = GpuBlend::Zero;
    GpuBlendOp alphaOp = GpuBlendOp::Add;
    std::uint8_t writeMask = 0xF;
    bool operator==(const GpuBlendTarget&) const = default;
};

constexpr int kGpuMaxRenderTargets = 8;

struct GpuBlendDesc {
    bool alphaToCoverage = false;
    bool independent = false; // false: target[0] applies to every target
    GpuBlendTarget target[kGpuMaxRenderTargets];
    bool operator==(const GpuBlendDesc&) const = default;
};

struct GpuDepthDesc {
    bool depthEnable = true;
    bool depthWrite = true;
    GpuComparison depthFunc = GpuComparison::Less;
    bool stencilEnable = false;
    bool operator==(const GpuDepthDesc&) const = default;
};

struct GpuRasterDesc {
    bool wireframe = false;
    GpuCull cull = GpuCull::Back;
    bool frontCounterClockwise = false;
    int depthBias = 0;
    bool depthClip = true;
    bool scissor = false;
    bool multisample = false;
    bool antialiasedLines = false;
    bool operator==(const GpuRasterDesc&) const = default;
};

struct GpuSamplerDesc {
    GpuFilter filter = GpuFilter::MinMagMipLinear;
    GpuAddress addressU = GpuAddress::Clamp;
    GpuAddress addressV = GpuAddress::Clamp;
    GpuAddress addressW = GpuAddress::Clamp;
    float mipLodBias = 0.0f;
    unsigned maxAnisotropy = 1;
    GpuComparison comparison = GpuComparison::Never;
    float borderColor[4] = {1, 1, 1, 1};
    float minLod = -3.402823466e+38f;
    float maxLod = 3.402823466e+38f;
};

// A colour or depth image a pass can draw into: a texture or a renderbuffer
// (the back buffer and its depth are renderbuffers, so they can be
// multisampled).
struct GpuTarget {
    std::uint32_t name = 0;
    bool renderbuffer = false;
    bool operator==(const GpuTarget&) const = default;
    explicit operator bool() const { return name != 0; }
};

struct GpuViewport {
    float x = 0, y = 0, width = 0, height = 0, minDepth = 0, maxDepth = 1;
    bool operator==(const GpuViewport&) const = default;
};

// Uniform-block binding points: the vertex stage's constant-buffer slot n is
// binding n, the pixel stage's slot n is binding kGpuPixelConstantBase + n.
// GLSL sources declare them with layout(std140, row_major, binding = ...).
constexpr int kGpuSlotsPerStage = 16;
constexpr int kGpuPixelConstantBase = kGpuSlotsPerStage;
// Texture units: pixel-stage slot n is unit n, vertex-stage slot n is unit
// kGpuVertexTextureBase + n.
constexpr int kGpuVertexTextureBase = kGpuSlotsPerStage;

} // namespace platform
