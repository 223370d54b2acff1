#pragma once
// CXDeferredRenderer: the one deferred renderer of the program. It owns 40
// render-target slots at the view's size and binds lists of them as the
// G-buffer of each surface kind, the sun's two shadow-map cascades, the
// point lights and the table of full-screen passes, and copies a slot to
// the back buffer at the end of a frame.
#include <memory>
#include <vector>

#include "core/base/result.h"
#include "core/math/geometry.h"
#include "render/deferred_cull.h"
#include "render/deferred_fx.h"
#include "render/deferred_light.h"
#include "render/gbuffer_targets.h"

class CXDevice;
class CXRenderTexture;
class CXShadowTexture;
class CXSprite2D;
class CXSprite2DShader;
class CXTextureSampler;

constexpr int kDeferredSlotCount = 40;
constexpr int kShadowCascadeCount = 2;

// Target slots of window glass (G-buffer kind 1) and of lamp faces (kind 2).
constexpr int kGBufferGlassSlots[6] = {5, 11, 12, 9, 10, 2};
constexpr int kGBufferLampSlots[1] = {6};

// The DXGI format of a slot, 0 for slots that are never made.
int DeferredSlotFormat(int slot);

class CXDeferredRenderer : public CXGBufferBinder {
public:
    CXDeferredRenderer();
    ~CXDeferredRenderer() override;
    CXDeferredRenderer(const CXDeferredRenderer&) = delete;
    CXDeferredRenderer& operator=(const CXDeferredRenderer&) = delete;

    HRESULT Init(CXDevice* device);
    HRESULT CreateTargets(int width, int height);
    void ReleaseTargets();
    bool SetTargets(const int* slots, int count) override;
    void ResetTargets() override;
    void ClearGBuffer();
    void ClearPositions();
    void ClearTarget(int slot);
    void ClearDepth();
    void BeginShadowMap(int i);
    void SetShadowCascade(int i, const Vec3f& eye, const Vec3f& target, const Vec3f& up, const Vec3f& lightDirection);
    void BindShadowMap(int i, int slot);
    void DrawTargetToScreen(CXSprite2DShader* spriteShader, float width, float height, int slot);

    // Whether a slot may hold anything but zeros: bound as a target since
    // it was last cleared to zero (a slot made again counts as written, its
    // first contents being undefined).
    bool IsWritten(int slot) const { return slot >= 0 && slot < kDeferredSlotCount && m_written[slot]; }
    // Clears a slot to zero unless it holds nothing else already.
    void ClearTargetIfWritten(int slot);

    CXDevice* GetDeviceRef() const { return m_device; }
    CXRenderTexture* GetTarget(int slot) const;
    CXShadowTexture* GetShadowMap(int i) const;
    int GetBoundCount() const { return m_boundCount; }
    void SetBoundCount(int count) { m_boundCount = count; }
    const std::vector<int>& GetBoundSlots() const { return m_boundSlots; }
    const Vec3f& GetCascadeExtent(int i) const { return m_cascadeExtents[i]; }
    const Matrix4f& GetCascadeView(int i) const { return m_cascadeViews[i]; }
    const Matrix4f& GetCascadeProjection(int i) const { return m_cascadeProjections[i]; }
    const Vec3f& GetCascadeCentre(int i) const { return m_cascadeCentres[i]; }
    const Vec3f& GetCascadeEye(int i) const { return m_cascadeEyes[i]; }
    CXDeferredLight& Light() { return m_light; }
    CXDeferredFx& Fx() { return m_fx; }
    // What each pass needs drawn; SetShadowCascade keeps its cascades.
    CXDeferredCull& Cull() { return m_cull; }
    CXTextureSampler* GetShadowSampler() const { return m_shadowSampler.get(); }

    // Written by the scene renderer before it draws into a shadow map.
    int m_currentCascade = 0;

private:
    CXDevice* m_device = nullptr;
    std::unique_ptr<CXRenderTexture> m_targets[kDeferredSlotCount];
    bool m_written[kDeferredSlotCount] = {};
    int m_boundCount = 0;
    std::vector<int> m_boundSlots;
    Vec3f m_cascadeExtents[kShadowCascadeCount];
    CXDeferredLight m_light;
    CXDeferredFx m_fx;
    CXDeferredCull m_cull;
    std::unique_ptr<CXSprite2D> m_screenSprite;
    std::unique_ptr<CXTextureSampler> m_shadowSampler;
    std::unique_ptr<CXShadowTexture> m_shadowMaps[kShadowCascadeCount];
    Matrix4f m_cascadeViews[kShadowCascadeCount];
    Matrix4f m_cascadeProjections[kShadowCascadeCount];
    Vec3f m_cascadeCentres[kShadowCascadeCount];
    Vec3f m_cascadeEyes[kShadowCascadeCount];
};

CXDeferredRenderer* GetDeferredRenderer();
