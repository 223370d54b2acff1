#pragma once
// CXDeferredFx: the table of full-screen passes of the deferred renderer. A
// pass reads target slots (and up to seven extra textures) as pixel
// resources 0 upwards, runs its pixel shader over one screen quad and
// writes into other slots.
#include <cstddef>
#include <memory>
#include <vector>

#include "core/base/result.h"
#include "platform/gpu/gpu_types.h"

class CXDeferredRenderer;
class CXDevice;
class CXShader;
class CXSprite2D;
class CXTexture;
class CXTextureSampler;

constexpr int kDeferredFxPassCount = 16;
constexpr int kDeferredFxMaxExtraTextures = 7;

// The passes the program makes, by number.
enum DeferredFxPass : int {
    FX_GAUSS_H = 0,
    FX_GAUSS_V = 1,
    FX_COPY = 2,
    FX_FOCUS = 3,
    FX_INTEGRATE_COLOUR = 4,
    FX_FOG = 5,
    FX_REFLECTION = 6,
    FX_REFLECTION_GLASS = 7,
    FX_SSAO = 8,
    FX_SSAO_APPLY = 9,
    FX_ILLUMINATION = 10,
    FX_SHADOW = 11,
    FX_SHADOW_APPLY = 12,
    FX_CREATED_PASS_COUNT = 13,
};

// Pixel shader name and pixel-constant bytes of each created pass.
struct DeferredFxPassInfo {
    const char16_t* pixelShader;
    std::size_t pixelConstantBytes;
};
extern const DeferredFxPassInfo kDeferredFxPasses[FX_CREATED_PASS_COUNT];

class CXDeferredFx {
public:
    struct Pass {
        std::vector<int> inputs;
        std::vector<int> outputs;
        CXTexture* extras[kDeferredFxMaxExtraTextures] = {};
        int extraCount = 0;
    };

    CXDeferredFx();
    ~CXDeferredFx();
    CXDeferredFx(const CXDeferredFx&) = delete;
    CXDeferredFx& operator=(const CXDeferredFx&) = delete;

    HRESULT Init(CXDeferredRenderer* renderer);
    HRESULT InitPass(int n, const char* vertexSource, std::size_t vertexSize, const char* pixelSource,
                     std::size_t pixelSize, std::size_t pixelConstantBytes);
    void SetPassBlend(int n, bool independent, const int* presets, int count);
    void SetPassIo(int n, const int* inputs, int inputCount, const int* outputs, int outputCount);
    void AddPassTexture(int n, CXTexture* texture);
    void SetPassConstants(int n, const void* data);
    void SetSampler(int linear);
    HRESULT RunPass(int n, float width, float height);
    void Release();

    // Loads DR_FX_VSH and the pixel shader of passes 0 to 12 through the
    // shader sources, with the opaque blend, and uploads the sample kernel
    // of pass 8 (drawn by `random`, called four times per entry). E_FAIL
    // when a source is missing or does not compile (the other passes are
    // still made).
    HRESULT InitPasses(int (*random)());
    // The 32 sample offsets of pass 8 (x, y, 0, 0 each).
    static void BuildSampleKernel(float kernel[128], int (*random)());

    const Pass& GetPass(int n) const { return m_passes[std::size_t(n)]; }
    CXShader* GetShader(int n) const { return m_shaders[std::size_t(n)].get(); }
    const platform::GpuBlendDesc* GetBlend(int n) const
    {
        return m_hasBlend[std::size_t(n)] ? &m_blends[std::size_t(n)] : nullptr;
    }
    CXSprite2D* GetQuad() const { return m_quad.get(); }
    CXDeferredRenderer* GetRenderer() const { return m_renderer; }

private:
    static bool ValidPass(int n) { return n >= 0 && n < kDeferredFxPassCount; }

    CXDeferredRenderer* m_renderer = nullptr;
    Pass m_passes[kDeferredFxPassCount];
    platform::GpuBlendDesc m_blends[kDeferredFxPassCount];
    bool m_hasBlend[kDeferredFxPassCount] = {};
    std::unique_ptr<CXShader> m_shaders[kDeferredFxPassCount];
    std::unique_ptr<CXSprite2D> m_quad;
    float m_quadWidth = -1.0f, m_quadHeight = -1.0f;
    float m_passWidths[kDeferredFxPassCount] = {};
    float m_passHeights[kDeferredFxPassCount] = {};
    std::unique_ptr<CXTextureSampler> m_pointSampler;
    std::unique_ptr<CXTextureSampler> m_linearSampler;
};

// The camera's view-projection matrix (rows of four floats, row vectors
// times the matrix) as a 16 x 1 RGBA8 texture holding each float's four
// bytes: the reflection pass's extra texture, with which it follows the
// reflected rays through the picture. Exact, unlike a colour of the floats.
class CXMatrixTexture {
public:
    CXMatrixTexture();
    ~CXMatrixTexture();
    CXMatrixTexture(const CXMatrixTexture&) = delete;
    CXMatrixTexture& operator=(const CXMatrixTexture&) = delete;

    HRESULT Create(CXDevice* device);
    // New contents; uploaded when the pass next binds the texture.
    void Set(const float matrix[16]);
    CXTexture* Get() const { return m_texture.get(); }

private:
    std::unique_ptr<CXTexture> m_texture;
};
