#pragma once
// Textures that passes draw into: a colour render texture that later passes
// read (the deferred renderer's target slots), and a square depth texture
// used as a shadow map.
#include <cstdint>

#include "core/base/link_tree.h"
#include "core/base/result.h"
#include "platform/gpu/gpu_types.h"
#include "render/device_resource.h"

class CXDevice;

class CXRenderTexture : public CLinkTree, public CXDeviceResource {
public:
    CXRenderTexture() = default;
    CXRenderTexture(const CXRenderTexture&) = delete;
    CXRenderTexture& operator=(const CXRenderTexture&) = delete;
    virtual ~CXRenderTexture();

    // `format` is a DXGI format number (RGBA8 28, RGB10A2 24, RGBA16F 10,
    // RGBA32F 2, R32F 41).
    HRESULT Create(CXDevice* device, int id, int width, int height, int format);
    void Set(int slot);
    void Unbind(int slot);

    int GetId() const { return m_id; }
    int GetWidth() const { return m_width; }
    int GetHeight() const { return m_height; }
    // The format the views read and write, and the format of the texture
    // itself (typeless 32-bit for R32_FLOAT).
    int GetFormat() const { return m_format; }
    int GetTextureFormat() const;
    platform::GpuTarget GetTarget() const { return {m_texture, false}; }

private:
    void ReleaseDeviceObjects() override;

    int m_id = 0;
    int m_width = 0, m_height = 0;
    int m_format = 0;
    std::uint32_t m_texture = 0; // texture, shader view and target in one
};

class CXShadowTexture : public CLinkTree, public CXDeviceResource {
public:
    CXShadowTexture() = default;
    CXShadowTexture(const CXShadowTexture&) = delete;
    CXShadowTexture& operator=(const CXShadowTexture&) = delete;
    virtual ~CXShadowTexture();

    HRESULT Create(CXDevice* device, int size);
    void BeginRender();
    void Set(int slot);

    int GetSize() const { return m_width; }
    const platform::GpuViewport& GetViewport() const { return m_viewport; }
    platform::GpuTarget GetTarget() const { return {m_texture, false}; }

private:
    void ReleaseDeviceObjects() override;

    int m_width = 0, m_height = 0;
    platform::GpuViewport m_viewport;
    std::uint32_t m_texture = 0;
};
