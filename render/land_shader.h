#pragma once
// CLandShader: the land's shader set. It draws the land's mesh blocks in the
// editor's plan (2D), in 3D forward, into the deferred renderer's G-buffer
// and into the sun's shadow map, with the textures of the four layers, one
// sampler and the per-draw constants.
#include <memory>

#include "core/base/result.h"
#include "core/math/geometry.h"

class CXDevice;
class CXDeferredRenderer;
class CXShader;
class CXTexture;
class CXTextureSampler;

constexpr int kLandTextureSlots = 4;

class CLandShader {
public:
    static constexpr int kVertexBytes3D = 192;
    static constexpr int kVertexBytes2D = 128;
    static constexpr int kPixelBytes = 80;

    CLandShader();
    ~CLandShader();
    CLandShader(const CLandShader&) = delete;
    CLandShader& operator=(const CLandShader&) = delete;

    // The four forward shaders and the sampler, then the deferred ones; when
    // the sampler cannot be made nothing else is. A source missing from the
    // resource package leaves its stage uncompiled.
    HRESULT Create(CXDevice* device);
    HRESULT CreateDeferred();
    void Release();

    void SetMode3D(bool on) { m_mode3D = on; }
    void SetCompatMode(bool on) { m_compatMode = on; }
    void SetDeferred(bool on, CXDeferredRenderer* renderer)
    {
        m_deferred = on;
        m_renderer = renderer;
    }
    void SetShadowPass(bool on) { m_shadowPass = on; }
    void ResetTransform();
    // In the plan the height offset is always 0.
    void SetOffset(float x, float y, float z);
    void SetScale(float sx, float sz);
    void SetLight(const Vec3f& direction, const float colour[4]);
    void SetAmbient(const float colour[4]);
    // Ignored unless end > 1, start > 0 and start < end.
    void SetFog(float start, float end, const float colour[4]);
    void SetCamera(const Vec3f& eye, const Vec3f& look, const Vec3f& up, float fovDegrees, float nearZ, float farZ);
    void SetDisplayScale(bool on) { m_displayScaleFlag = on; }

    // E_FAIL with nothing bound when the view has no area; else the shader
    // of the mode applied and the textures (absent ones skipped) and the
    // sampler bound.
    HRESULT Begin(int viewWidth, int viewHeight, CXTexture* const textures[kLandTextureSlots]);
    HRESULT Begin3D(CXTexture* const textures[kLandTextureSlots]);
    // The constants of the current mode, after SetOffset for each block.
    void UpdateBlockConstants();
    void End();
    void End3D();

    // The rows the shaders read (row vectors, translation in the fourth row).
    void Build3DVertexConstants(float out[48]) const;
    void Build2DVertexConstants(float out[32]) const;
    void BuildPixelConstants(float out[20], bool plan) const;

    bool GetMode3D() const { return m_mode3D; }
    bool GetCompatMode() const { return m_compatMode; }
    float GetAspect() const { return m_aspect; }
    const Matrix4f& GetView() const { return m_view; }
    const Matrix4f& GetProjection() const { return m_projection; }
    CXShader* GetShader(int index) const { return m_shaders[index].get(); }
    CXTextureSampler* GetSampler() const { return m_sampler.get(); }

    // The shaders by index.
    enum ShaderIndex { kForward3D, kPlan, kForward3DCompat, kPlanCompat, kDeferred, kDeferredCompat, kShadow, kCount };

private:
    void Set3DConstants();
    void Set2DConstants();
    void BindTextures(CXTexture* const textures[kLandTextureSlots]);
    void Apply(int index);

    CXDevice* m_device = nullptr;
    bool m_deferred = false;
    CXDeferredRenderer* m_renderer = nullptr;
    bool m_shadowPass = false;
    std::unique_ptr<CXShader> m_shaders[kCount];
    bool m_mode3D = true;
    bool m_compatMode = false;
    std::unique_ptr<CXTextureSampler> m_sampler;
    float m_offset[3] = {0.0f, 0.0f, 0.0f};
    float m_viewWidth = 0.0f, m_viewHeight = 0.0f;
    float m_aspect = 16.0f / 9.0f;
    Vec3f m_eye;
    Matrix4f m_view = MatrixIdentityf();
    Matrix4f m_projection = MatrixIdentityf();
    float m_scaleX = 1.0f, m_scaleZ = 1.0f;
    bool m_displayScaleFlag = false;
    float m_planZoom = 1.0f;
    float m_fogEnd = 1500.0f, m_fogStart = 500.0f;
    float m_fogColour[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    Vec3f m_lightDirection;
    float m_lightColour[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    float m_ambient[4] = {0.3f, 0.3f, 0.3f, 1.0f};
};
