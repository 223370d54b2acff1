/*
 * Creates GPU textures that serve both as render targets and as pixel shader inputs through a
 * single handle. Create has to succeed before a texture can be drawn into or read. Releasing the
 * device objects zeroes the handle but keeps the recorded size, and nothing here makes the texture
 * again until Create is called.
 */
#include "render/render_target.h"

#include "platform/gpu/gpu_device.h"
#include "render/device.h"

// [SECTION] CXRenderTexture

CXRenderTexture::~CXRenderTexture()
{
    // Called here because the base destructor can no longer reach this override.
    ReleaseDeviceObjects();
}

void CXRenderTexture::ReleaseDeviceObjects()
{
    if (platform::GpuDevice* gpu = GpuOf(GetDeviceRef()))
        gpu->DeleteTexture(m_texture);
    m_texture = 0;
}

int CXRenderTexture::GetTextureFormat() const
{
    return m_format == int(platform::GpuFormat::R32_Float) ? int(platform::GpuFormat::R32_Typeless) : m_format;
}

HRESULT CXRenderTexture::Create(CXDevice* device, int id, int width, int height, int format)
{
    // Id, size and format are recorded before the device is checked, so they change even when
    // E_FAIL is returned.
    AttachDevice(device);
    m_id = id;
    m_width = width;
    m_height = height;
    m_format = format;
    platform::GpuDevice* gpu = GpuOf(device);
    if (!gpu)
        return E_FAIL;
    gpu->DeleteTexture(m_texture);
    m_texture = gpu->CreateTexture2D(platform::GpuFormat(format), width, height, nullptr, 0);
    return m_texture ? S_OK : E_FAIL;
}

void CXRenderTexture::Set(int slot)
{
    if (platform::GpuDevice* gpu = GpuOf(GetDeviceRef()))
        gpu->SetTexture(platform::GpuStage::Pixel, slot, m_texture);
}

// Clears the slot whatever texture is in it. A texture still bound for reading while it is drawn
// into would form a feedback loop.
void CXRenderTexture::Unbind(int slot)
{
    if (platform::GpuDevice* gpu = GpuOf(GetDeviceRef()))
        gpu->SetTexture(platform::GpuStage::Pixel, slot, 0);
}

// [SECTION] CXShadowTexture

CXShadowTexture::~CXShadowTexture()
{
    ReleaseDeviceObjects();
}

void CXShadowTexture::ReleaseDeviceObjects()
{
    if (platform::GpuDevice* gpu = GpuOf(GetDeviceRef()))
        gpu->DeleteTexture(m_texture);
    m_texture = 0;
}

HRESULT CXShadowTexture::Create(CXDevice* device, int size)
{
    AttachDevice(device);
    m_width = m_height = size;
    m_viewport = {0.0f, 0.0f, float(size), float(size), 0.0f, 1.0f};
    platform::GpuDevice* gpu = GpuOf(device);
    if (!gpu)
        return E_FAIL;
    gpu->DeleteTexture(m_texture);
    m_texture = gpu->CreateTexture2D(platform::GpuFormat::R32_Typeless, size, size, nullptr, 0);
    return m_texture ? S_OK : E_FAIL;
}

// Clears depth to 1, the far end of the viewport's range, and sets no colour target, so the pass
// writes depth only.
void CXShadowTexture::BeginRender()
{
    platform::GpuDevice* gpu = GpuOf(GetDeviceRef());
    if (!gpu || !m_texture)
        return;
    gpu->ClearDepthStencil(GetTarget(), 1.0f, 0);
    gpu->SetViewport(m_viewport);
    gpu->SetRenderTargets(0, nullptr, GetTarget());
}

void CXShadowTexture::Set(int slot)
{
    if (platform::GpuDevice* gpu = GpuOf(GetDeviceRef()))
        gpu->SetTexture(platform::GpuStage::Pixel, slot, m_texture);
}
