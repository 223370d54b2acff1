/*
 * Owns the render targets of the deferred renderer and tracks which are bound and which may hold
 * something other than zeros. Init stores the device and must come before CreateTargets, which
 * makes the slots and can be called again for a new size. Drawing code then binds slots by number
 * through SetTargets, while the clear methods keep the written flags in step so that needless
 * clears can be skipped. The shadow cascades are set up here too, and their matrices are shared
 * with the culling object.
 */
#include "render/deferred_renderer.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/gpu/gpu_device.h"
#include "render/device.h"
#include "render/render_target.h"
#include "render/sprite2d.h"
#include "render/texture.h"

namespace {

// Set by the constructor; null before a renderer exists and after the current one is destroyed.
CXDeferredRenderer* g_renderer = nullptr;

constexpr int kRgba8 = int(platform::GpuFormat::R8G8B8A8_UNorm);
constexpr int kRgb10A2 = int(platform::GpuFormat::R10G10B10A2_UNorm);
constexpr int kRgba32F = int(platform::GpuFormat::R32G32B32A32_Float);
constexpr int kRgba16F = int(platform::GpuFormat::R16G16B16A16_Float);

// The order in which CreateTargets makes the slots.
constexpr int kCreateOrder[] = {0, 1, 8, 3, 4, 2, 5, 6, 9, 10, 11, 12, 20, 21, 22, 25, 13, 14, 15, 16, 17, 18};

// Width, height and depth covered by each cascade. The near one spreads 4096 texels over 300
// units, about 0.07 units each; the far one 2048 over 2200, about 1.07 each.
constexpr Vec3f kCascadeExtents[kShadowCascadeCount] = {{300, 300, 660}, {2200, 2200, 4840}};
constexpr int kShadowMapSizes[kShadowCascadeCount] = {4096, 2048};

float Length(const Vec3f& v)
{
    return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}

bool ValidCascade(int i)
{
    return i >= 0 && i < kShadowCascadeCount;
}

} // namespace

int DeferredSlotFormat(int slot)
{
    switch (slot) {
    case 3:
    case 9:
        return kRgb10A2;
    case 4:
        return kRgba32F;
    case 10:
        return kRgba16F;
    case 0:
    case 1:
    case 2:
    case 5:
    case 6:
    case 8:
    case 11:
    case 12:
    case 13:
    case 14:
    case 15:
    case 16:
    case 17:
    case 18:
    case 20:
    case 21:
    case 22:
    case 25:
        return kRgba8;
    default:
        return 0;
    }
}

CXDeferredRenderer* GetDeferredRenderer()
{
    return g_renderer;
}

// The light part only stores the pointer it is given, so it may receive it before the other
// members exist.
CXDeferredRenderer::CXDeferredRenderer() : m_light(this)
{
    g_renderer = this;
    SetGBufferBinder(this);
}

CXDeferredRenderer::~CXDeferredRenderer()
{
    // Checked so that destroying an older renderer does not unregister a newer one that has taken
    // its place.
    if (g_renderer == this)
        g_renderer = nullptr;
    if (GetGBufferBinder() == this)
        SetGBufferBinder(nullptr);
    m_light.Release();
    m_fx.Release();
    m_shadowSampler.reset();
    for (auto& map : m_shadowMaps)
        map.reset();
    m_screenSprite.reset();
    ReleaseTargets();
}

HRESULT CXDeferredRenderer::Init(CXDevice* device)
{
    m_device = device;
    m_light.CreateStates();
    m_fx.Init(this);
    m_screenSprite = std::make_unique<CXSprite2D>();
    m_screenSprite->Create(device, 16);
    m_screenSprite->SetTextureSize(1, 1);
    for (int i = 0; i < kShadowCascadeCount; ++i) {
        m_cascadeExtents[i] = kCascadeExtents[i];
        m_shadowMaps[i] = std::make_unique<CXShadowTexture>();
        m_shadowMaps[i]->Create(device, kShadowMapSizes[i]);
    }
    platform::GpuSamplerDesc desc;
    desc.filter = platform::GpuFilter::Anisotropic;
    desc.maxAnisotropy = 2;
    // A lookup outside the map reads the border's 1, which is the farthest depth the cascade
    // projections produce.
    desc.addressU = desc.addressV = desc.addressW = platform::GpuAddress::Border;
    std::fill(desc.borderColor, desc.borderColor + 4, 1.0f);
    desc.comparison = platform::GpuComparison::Never;
    desc.mipLodBias = 0;
    desc.minLod = std::numeric_limits<float>::lowest();
    desc.maxLod = std::numeric_limits<float>::max();
    m_shadowSampler = std::make_unique<CXTextureSampler>();
    m_shadowSampler->Create(device, 900, desc);
    return S_OK;
}

// Null for a number out of range as well as for a slot not made, so callers need one test only.
CXRenderTexture* CXDeferredRenderer::GetTarget(int slot) const
{
    return slot >= 0 && slot < kDeferredSlotCount ? m_targets[slot].get() : nullptr;
}

CXShadowTexture* CXDeferredRenderer::GetShadowMap(int i) const
{
    return ValidCascade(i) ? m_shadowMaps[i].get() : nullptr;
}

HRESULT CXDeferredRenderer::CreateTargets(int width, int height)
{
    for (int slot : kCreateOrder) {
        auto target = std::make_unique<CXRenderTexture>();
        // The new texture replaces the old one only once it has been made. On failure this slot is
        // emptied, slots earlier in the order keep their new textures and later ones are
        // untouched.
        const HRESULT result = target->Create(m_device, slot, width, height, DeferredSlotFormat(slot));
        if (result != S_OK) {
            m_targets[slot].reset();
            return result;
        }
        m_targets[slot] = std::move(target);
        m_written[slot] = true;
    }
    if (m_boundCount > 0) {
        // The new textures take the old ones' place in the bound list.
        const std::vector<int> slots = m_boundSlots;
        SetTargets(slots.data(), int(slots.size()));
    }
    return S_OK;
}

void CXDeferredRenderer::ReleaseTargets()
{
    for (auto& target : m_targets)
        target.reset();
}

// Looks up every view before touching the GPU, so a missing slot leaves the previous binding in
// place there, though the bound count becomes 0. A negative count or a null list is treated as an
// empty list, which binds the depth view alone.
bool CXDeferredRenderer::SetTargets(const int* slots, int count)
{
    platform::GpuDevice* gpu = GpuOf(m_device);
    if (!gpu)
        return false;
    if (count < 0 || (count > 0 && !slots))
        count = 0;
    // A caller may pass the stored list itself; assigning a vector from its own elements is
    // undefined, so the copy is skipped then.
    if (slots != m_boundSlots.data())
        m_boundSlots.assign(slots, slots + count);
    if (count > platform::kGpuMaxRenderTargets) {
        m_boundCount = 0;
        return false;
    }
    platform::GpuTarget views[platform::kGpuMaxRenderTargets];
    for (int i = 0; i < count; ++i) {
        const CXRenderTexture* target = GetTarget(slots[i]);
        if (!target || !target->GetTarget()) {
            m_boundCount = 0;
            return false;
        }
        views[i] = target->GetTarget();
    }
    gpu->SetRenderTargets(count, views, m_device->GetDepthView());
    for (int i = 0; i < count; ++i)
        m_written[slots[i]] = true;
    if (count > 0) {
        // A shadow map may have left its own viewport.
        const CXRenderTexture* first = GetTarget(slots[0]);
        gpu->SetViewport({0.0f, 0.0f, float(first->GetWidth()), float(first->GetHeight()), 0.0f, 1.0f});
    }
    m_boundCount = count;
    return true;
}

void CXDeferredRenderer::ResetTargets()
{
    if (m_device)
        m_device->ResetTargets(false);
    // The slot list is kept, but a count of 0 stops CreateTargets from binding it again.
    m_boundCount = 0;
}

void CXDeferredRenderer::ClearTarget(int slot)
{
    static constexpr float kZero[4] = {0, 0, 0, 0};
    platform::GpuDevice* gpu = GpuOf(m_device);
    // The flag drops only when a clear is really issued; without a device or texture the slot
    // keeps its state.
    if (const CXRenderTexture* target = GetTarget(slot); gpu && target) {
        gpu->ClearRenderTarget(target->GetTarget(), kZero);
        m_written[slot] = false;
    }
}

void CXDeferredRenderer::ClearTargetIfWritten(int slot)
{
    if (IsWritten(slot))
        ClearTarget(slot);
}

void CXDeferredRenderer::ClearGBuffer()
{
    for (int slot : {0, 1, 2, 3, 8, 4, 6, 20})
        ClearTarget(slot);
    static constexpr float kWhite[4] = {1, 1, 1, 0};
    platform::GpuDevice* gpu = GpuOf(m_device);
    if (const CXRenderTexture* target = GetTarget(21); gpu && target) {
        gpu->ClearRenderTarget(target->GetTarget(), kWhite);
        // Cleared, but not to zero, so it must count as written or ClearTargetIfWritten would
        // leave the ones in place.
        m_written[21] = true;
    }
    ClearTarget(25);
}

void CXDeferredRenderer::ClearPositions()
{
    ClearTarget(4);
}

void CXDeferredRenderer::ClearDepth()
{
    if (m_device)
        m_device->ClearDepth();
}

void CXDeferredRenderer::BeginShadowMap(int i)
{
    if (CXShadowTexture* map = GetShadowMap(i))
        map->BeginRender();
}

// Places an orthographic view looking along the light at a centre near the camera's target. The
// extents come from Init, which must run first.
void CXDeferredRenderer::SetShadowCascade(int i, const Vec3f& eye, const Vec3f& target, const Vec3f& up,
                                          const Vec3f& lightDirection)
{
    if (!ValidCascade(i))
        return;
    const Vec3f toEye = eye - target;
    const float d = Length(toEye);
    // The near cascade is centred 70% of the way from target to eye: with the eye 100 units off,
    // that is 30 from the eye. The far cascade stays on the target.
    const Vec3f centre = i == 0 ? target + toEye * 0.7f : target;
    const float lightLength = Length(lightDirection);
    // Normalised, with a zero direction kept as zero instead of divided by its length.
    const Vec3f dir = lightLength > 0 ? lightDirection * (1.0f / lightLength) : Vec3f{};
    const Vec3f cascadeEye = centre + dir * d;
    m_cascadeCentres[i] = centre;
    m_cascadeEyes[i] = cascadeEye;
    m_cascadeViews[i] = MatrixLookAtRHf(cascadeEye, centre, up);
    const Vec3f& extent = m_cascadeExtents[i];
    Matrix4f p;
    p.m[0] = 2.0f / extent.x;
    p.m[5] = 2.0f / extent.y;
    // Depth runs from 0 at one unit in front of the cascade's eye to 1 at the extent's z. With 660
    // both terms are -1/659, so a view z of -1 gives 0 and -660 gives 1.
    p.m[10] = 1.0f / (1.0f - extent.z);
    p.m[14] = 1.0f / (1.0f - extent.z);
    p.m[15] = 1.0f;
    m_cascadeProjections[i] = p;
    // Culling gets the same matrices the map is drawn with, so both agree on what the cascade
    // covers.
    m_cull.SetCascade(i, m_cascadeViews[i], p, kShadowMapSizes[i]);
}

// Texture and sampler share one slot number. The sampler is set even if the map does not exist.
void CXDeferredRenderer::BindShadowMap(int i, int slot)
{
    if (CXShadowTexture* map = GetShadowMap(i))
        map->Set(slot);
    if (m_shadowSampler)
        m_shadowSampler->Set(slot);
}

// Draws into whatever target is bound, so the caller chooses it beforehand. The zoom, scaling and
// view size set on the sprite shader are not restored afterwards.
void CXDeferredRenderer::DrawTargetToScreen(CXSprite2DShader* spriteShader, float width, float height, int slot)
{
    if (!m_screenSprite || !spriteShader)
        return;
    m_screenSprite->Clear();
    const Sprite2DPoint corners[4] = {{0, 0}, {width, 0}, {0, height}, {width, height}};
    m_screenSprite->AddQuad(corners, {0, 0}, {1, 1}, nullptr);
    spriteShader->SetZoom(1.0f);
    spriteShader->SetDpiScaling(false);
    spriteShader->SetViewSize(width, height);
    // For a slot that was not made, the quad is still drawn, with the texture already bound at 0.
    if (CXRenderTexture* target = GetTarget(slot))
        target->Set(0);
    m_screenSprite->Commit();
    m_screenSprite->Draw();
}
