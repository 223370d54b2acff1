#pragma once
// A shader-readable texture made from a CPU picture that stays beside it
// (the GPU texture is made on first use and remade after Invalidate), and
// the sampler state that goes with textures.
#include <cstddef>
#include <cstdint>

#include "core/base/link_tree.h"
#include "core/base/result.h"
#include "core/image/picture.h"
#include "platform/gpu/gpu_types.h"
#include "render/device_resource.h"

class CXDevice;

class CXTexture : public CLinkTree, public CXDeviceResource {
public:
    CXTexture() = default;
    CXTexture(const CXTexture& other);
    CXTexture& operator=(const CXTexture&) = delete;
    virtual ~CXTexture();

    HRESULT Create(CXDevice* device, int id, const CGPicture& picture);
    HRESULT CreateEmpty(CXDevice* device, int id, int width, int height, int bitsPerPixel);
    HRESULT LoadEncoded(CXDevice* device, int id, const void* bytes, std::size_t size, bool blackToTransparent);
    HRESULT CreateResource();
    void Set(int slot);
    void Blit(int x, int y, int width, int height, int sourceBitsPerPixel, const std::uint8_t* data, int sourcePitch);
    void Invalidate();
    // The picture's new pixels into the GPU texture in place (made anew
    // when the picture's size or depth changed).
    void UpdateResource();
    void ReleaseResource();

    int GetId() const { return m_id; }
    CGPicture& GetPicture() { return m_picture; }
    const CGPicture& GetPicture() const { return m_picture; }
    int GetWidth() const { return m_width; }
    int GetHeight() const { return m_height; }
    int GetBitsPerPixel() const { return m_bitsPerPixel; }
    // GPU texture name (0 until made); its format is RGBA8 for 32-bit
    // pictures and A8 otherwise.
    std::uint32_t GetTexture() const { return m_texture; }
    platform::GpuFormat GetFormat() const;

private:
    void RecordSize();
    void ReleaseDeviceObjects() override { ReleaseResource(); }

    int m_id = 0;
    std::uint32_t m_texture = 0; // the GL texture is both texture and view
    CGPicture m_picture;
    int m_width = 0, m_height = 0, m_bitsPerPixel = 0;
};

class CXTextureSampler : public CLinkTree, public CXDeviceResource {
public:
    CXTextureSampler() = default;
    CXTextureSampler(const CXTextureSampler&) = delete;
    CXTextureSampler& operator=(const CXTextureSampler&) = delete;
    virtual ~CXTextureSampler();

    HRESULT Create(CXDevice* device, int id, const platform::GpuSamplerDesc& desc);
    void Set(int slot);

    const platform::GpuSamplerDesc& GetDesc() const { return m_desc; }
    std::uint32_t GetSampler() const { return m_sampler; }

private:
    void ReleaseDeviceObjects() override;

    int m_id = 0;
    std::uint32_t m_sampler = 0;
    platform::GpuSamplerDesc m_desc;
};
