/*
 * Keeps pixels on the CPU first and makes the GPU copy late. The creating methods attach the
 * device, store the pixels and record their size; Set then makes the texture through
 * CreateResource when it is first bound. Later edits, such as those of Blit, stay in the picture
 * until UpdateResource uploads them in place or Invalidate drops the texture so that the next Set
 * remakes it. A sampler has no such delay: its Create makes the GPU object at once.
 */
#include "render/texture.h"

#include "platform/gpu/gpu_device.h"
#include "render/device.h"

// [SECTION] CXTexture

CXTexture::CXTexture(const CXTexture& other)
    : CLinkTree(),
      CXDeviceResource(other),
      m_picture(other.m_picture),
      m_width(other.m_width),
      m_height(other.m_height),
      m_bitsPerPixel(other.m_bitsPerPixel)
{
}

CXTexture::~CXTexture()
{
    // A virtual call from the base destructor could no longer reach the ReleaseDeviceObjects
    // override, so the GPU texture is released here.
    ReleaseResource();
}

// Takes a snapshot that UpdateResource later compares with the picture to notice a changed size or
// depth.
void CXTexture::RecordSize()
{
    m_width = m_picture.GetWidth();
    m_height = m_picture.GetHeight();
    m_bitsPerPixel = m_picture.GetBitsPerPixel();
}

platform::GpuFormat CXTexture::GetFormat() const
{
    return m_bitsPerPixel == 32 ? platform::GpuFormat::R8G8B8A8_UNorm : platform::GpuFormat::A8_UNorm;
}

HRESULT CXTexture::Create(CXDevice* device, int id, const CGPicture& picture)
{
    // Checked before anything is stored, so a refused picture leaves the object as it was.
    // GetFormat treats each depth but 32 as one byte per pixel, which would misread a 24-bit
    // picture.
    if (picture.GetBitsPerPixel() != 8 && picture.GetBitsPerPixel() != 32)
        return E_FAIL;
    AttachDevice(device);
    m_id = id;
    m_picture.CopyFrom(picture);
    RecordSize();
    return S_OK;
}

HRESULT CXTexture::CreateEmpty(CXDevice* device, int id, int width, int height, int bitsPerPixel)
{
    AttachDevice(device);
    m_id = id;
    m_picture.Create(width, height, bitsPerPixel);
    RecordSize();
    return S_OK;
}

HRESULT CXTexture::LoadEncoded(CXDevice* device, int id, const void* bytes, std::size_t size, bool blackToTransparent)
{
    AttachDevice(device);
    m_id = id;
    if (m_picture.LoadFromMemory(bytes, size) != S_OK || !m_picture.HasPixels())
        return E_FAIL;
    if (blackToTransparent)
        m_picture.BlackToTransparent();
    // Recorded after the conversion, so the values describe the picture in its final state.
    RecordSize();
    return S_OK;
}

HRESULT CXTexture::CreateResource()
{
    // S_OK here does not promise a texture: a picture without pixels also succeeds. That is why
    // Set tests m_texture itself.
    if (!m_picture.HasPixels() || m_texture)
        return S_OK;
    platform::GpuDevice* gpu = GpuOf(GetDeviceRef());
    if (!gpu)
        return E_FAIL;
    // The recorded size is what the texture is made at; a picture changed
    // without Invalidate must still hold that many pixels.
    if (m_picture.GetWidth() < m_width || m_picture.GetHeight() < m_height ||
        m_picture.GetBitsPerPixel() != m_bitsPerPixel)
        return E_FAIL;
    // The 32-bit GPU format stores red first. The swap is done in the kept picture, not in a copy,
    // so GetPicture shows the reordered pixels afterwards.
    if (m_picture.GetBitsPerPixel() == 32 && m_picture.GetRGBOrder() != 1)
        m_picture.SwapRedBlue();
    m_texture = gpu->CreateTexture2D(GetFormat(), m_width, m_height, m_picture.GetPixels(), m_picture.GetStride());
    return m_texture ? S_OK : E_FAIL;
}

void CXTexture::Set(int slot)
{
    platform::GpuDevice* gpu = GpuOf(GetDeviceRef());
    if (!gpu)
        return;
    CreateResource();
    // When no texture could be made, the slot keeps whatever was bound to it before.
    if (m_texture)
        gpu->SetTexture(platform::GpuStage::Pixel, slot, m_texture);
}

// Changes the picture alone. The source depth picks the copy routine, and depths other than 8 and
// 32 are ignored.
void CXTexture::Blit(int x, int y, int width, int height, int sourceBitsPerPixel, const std::uint8_t* data,
                     int sourcePitch)
{
    if (!m_picture.HasPixels())
        return;
    if (sourceBitsPerPixel == 8)
        m_picture.PutGreyRows(x, y, width, height, data, sourcePitch);
    else if (sourceBitsPerPixel == 32)
        m_picture.PutRows(x, y, width, height, data, sourcePitch);
}

void CXTexture::Invalidate()
{
    if (!m_picture.HasPixels())
        return;
    ReleaseResource();
    RecordSize();
}

void CXTexture::UpdateResource()
{
    platform::GpuDevice* gpu = GpuOf(GetDeviceRef());
    // An in-place upload needs a texture of exactly the picture's size and depth. If a 256-wide
    // picture has become 512 wide, Invalidate drops the texture and records 512, and the next Set
    // makes it at that width.
    if (!m_texture || !gpu || m_picture.GetWidth() != m_width || m_picture.GetHeight() != m_height ||
        m_picture.GetBitsPerPixel() != m_bitsPerPixel) {
        Invalidate();
        return;
    }
    if (m_picture.GetBitsPerPixel() == 32 && m_picture.GetRGBOrder() != 1)
        m_picture.SwapRedBlue();
    gpu->UpdateTexture2D(m_texture, GetFormat(), m_width, m_height, m_picture.GetPixels(), m_picture.GetStride());
}

void CXTexture::ReleaseResource()
{
    if (platform::GpuDevice* gpu = GpuOf(GetDeviceRef()))
        gpu->DeleteTexture(m_texture);
    // Zero is what lets CreateResource build the texture again.
    m_texture = 0;
}

// [SECTION] CXTextureSampler

CXTextureSampler::~CXTextureSampler()
{
    ReleaseDeviceObjects();
}

void CXTextureSampler::ReleaseDeviceObjects()
{
    if (platform::GpuDevice* gpu = GpuOf(GetDeviceRef()))
        gpu->DeleteSampler(m_sampler);
    m_sampler = 0;
}

HRESULT CXTextureSampler::Create(CXDevice* device, int id, const platform::GpuSamplerDesc& desc)
{
    AttachDevice(device);
    m_id = id;
    m_desc = desc;
    platform::GpuDevice* gpu = GpuOf(device);
    if (!gpu)
        return E_FAIL;
    // Create may be called again on the same object, so the earlier sampler goes first.
    gpu->DeleteSampler(m_sampler);
    m_sampler = gpu->CreateSampler(desc);
    return m_sampler ? S_OK : E_FAIL;
}

void CXTextureSampler::Set(int slot)
{
    platform::GpuDevice* gpu = GpuOf(GetDeviceRef());
    // Nothing is remade here: once ReleaseDeviceObjects has run, Set does nothing until Create is
    // called again.
    if (gpu && m_sampler)
        gpu->SetSampler(platform::GpuStage::Pixel, slot, m_sampler);
}
