/*
 * Draws car models through two shader sets that keep their settings between draws. After Init, a
 * draw goes through Begin, which binds the shaders of the chosen pass, then UpdateConstants, which
 * uploads the current settings, and End, which gives back the G-buffer targets if the deferred
 * pass took them. Setters only store values, so a change reaches the GPU at the next
 * UpdateConstants. The public pass flags must stay the same from Begin to End.
 */
#pragma once
// The car shader sets. CPRMTrainShader draws CPRMTrain models by surface
// kind (0 body, 1 window glass, 2 lamps, 3 body with two reference points)
// forward, into the deferred G-buffer of the kind, or into a sun shadow
// map. CPRMTrainLodShader draws CPrimLod models, their shape blended
// between the two key shapes by the blend factor.
#include <memory>

#include "core/base/result.h"
#include "core/math/geometry.h"
#include "platform/gpu/gpu_types.h"

class CXDevice;
class CXDeferredRenderer;
class CXShader;
class CXTextureSampler;

// Sizes the shader arrays and the kind table together. Raising it without adding a table entry
// would leave that entry zeroed, with null shader names.
constexpr int kTrainKinds = 4;

// What both car sets share: the transform, camera, light and fog.
class CTrainShaderState {
public:
    // Each bit marks one part of the transform as set. kExplicit is different: it counts only when
    // it is the sole flag.
    static constexpr int kPosition = 0x1;
    static constexpr int kScale = 0x2;
    static constexpr int kOffset = 0x8;
    static constexpr int kRotationX = 0x10;
    static constexpr int kRotationY = 0x20;
    static constexpr int kRotationZ = 0x40;
    static constexpr int kExplicit = 0x1000;

    CTrainShaderState();

    // Clears the flags but not the stored values, which is enough because BuildWorld ignores a
    // part whose flag is missing. It also ends the use of explicit matrices.
    void ResetTransform() { m_flags = 0; }
    void SetPosition(const Vec3f& point);
    void SetOffset(const Vec3f& point);
    void SetScale(const Vec3f& scale);
    void SetRotationX(float angle);
    void SetRotationY(float angle);
    void SetRotationZ(float angle);
    // Replaces every flag: the matrices are used until another setter adds
    // a flag.
    void SetMatrices(const Matrix4f& world, const Matrix4f& normal);
    void SetAmbient(const float rgba[4]);
    // Ignored unless far > 1, near > 0 and near < far.
    void SetFog(float nearZ, float farZ, const float colour[4]);
    void SetCamera(const Vec3f& eye, const Vec3f& target, const Vec3f& up, float fovDegrees, float nearZ, float farZ);
    void BuildWorld(Matrix4f& world, Matrix4f& rotation) const;

    int GetFlags() const { return m_flags; }
    float GetAspect() const { return m_aspect; }

    // Pass selection: m_shadowPass comes before m_deferred, and with both false the forward
    // shaders are used.
    bool m_deferred = false;
    // Not owned. It must stay alive while a deferred or shadow pass uses it.
    CXDeferredRenderer* m_renderer = nullptr;
    bool m_shadowPass = false;
    float m_material[3] = {0.0f, 0.0f, 0.0f};

protected:
    // Records the view size and derives the aspect ratio that SetCamera reads.
    HRESULT BeginView(int width, int height);
    void CascadeRows(float out[32]) const;

    int m_flags = 0;
    Vec3f m_offset, m_position;
    float m_angles[3] = {0.0f, 0.0f, 0.0f};
    Vec3f m_scale{1.0f, 1.0f, 1.0f};
    Matrix4f m_world = MatrixIdentityf();
    Matrix4f m_normal = MatrixIdentityf();
    int m_width = 0, m_height = 0;
    // A usable ratio for a SetCamera call made before the first Begin.
    float m_aspect = 16.0f / 9.0f;
    // Relative to the camera target, as SetCamera stores it.
    Vec3f m_eye;
    Matrix4f m_view = MatrixIdentityf();
    Matrix4f m_projection = MatrixIdentityf();
    // The constructor normalizes its default, but SetLight stores the given direction unchanged.
    Vec3f m_lightDirection;
    float m_lightColour[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    float m_ambient[4] = {0.3f, 0.3f, 0.3f, 1.0f};
    // Sent to the GPU by CPRMTrainShader alone.
    float m_secondLightColour[4] = {0.2f, 0.2f, 0.2f, 1.0f};
    float m_fogNear = 500.0f, m_fogFar = 1500.0f;
    float m_fogColour[4] = {1.0f, 1.0f, 1.0f, 1.0f};
};

class CPRMTrainShader : public CTrainShaderState {
public:
    CPRMTrainShader();
    ~CPRMTrainShader();
    CPRMTrainShader(const CPRMTrainShader&) = delete;
    CPRMTrainShader& operator=(const CPRMTrainShader&) = delete;

    HRESULT Init(CXDevice* device);
    HRESULT InitDeferred();
    void Release();

    void SetLight(const Vec3f& direction, const float colour[4], const float secondColour[4]);
    void SetWindowFactor(float value) { m_windowFactor = value; }

    HRESULT Begin(int width, int height);
    void UpdateConstants();
    void End();
    // The pixel rows of the current kind (at most 10 rows).
    int BuildPixelConstants(float out[40]) const;

    // These getters index directly, without the clamp of Kind(), so kind must be from 0 to
    // kTrainKinds - 1. The shader pointers are null before Init and after Release.
    CXShader* GetForwardShader(int kind) const { return m_forward[kind].get(); }
    CXShader* GetDeferredShader(int kind) const { return m_deferredShaders[kind].get(); }
    CXShader* GetShadowShader() const { return m_shadow.get(); }
    const platform::GpuBlendDesc& GetBlend(int kind) const { return m_blends[kind]; }

    // May hold any value; it is clamped each time it is used.
    int m_kind = 0;
    // Each of the next three settings reaches the pixel shader for one kind only: the window
    // factor for 1, m_led for 2 and the reference points for 3.
    float m_windowFactor = 1.0f;
    float m_led = 0.0f;
    float m_referencePoints[2][3] = {};

private:
    int Kind() const;

    CXDevice* m_device = nullptr;
    std::unique_ptr<CXShader> m_forward[kTrainKinds];
    std::unique_ptr<CXTextureSampler> m_sampler;
    std::unique_ptr<CXShader> m_deferredShaders[kTrainKinds];
    // One per kind for the deferred pass; entry 0 also serves the shadow pass of each kind.
    platform::GpuBlendDesc m_blends[kTrainKinds];
    std::unique_ptr<CXShader> m_shadow;
};

class CPRMTrainLodShader : public CTrainShaderState {
public:
    CPRMTrainLodShader();
    ~CPRMTrainLodShader();
    CPRMTrainLodShader(const CPRMTrainLodShader&) = delete;
    CPRMTrainLodShader& operator=(const CPRMTrainLodShader&) = delete;

    HRESULT Init(CXDevice* device);
    HRESULT InitDeferred();
    void Release();

    void SetLight(const Vec3f& direction, const float colour[4]);
    // Clamped to 0..1.
    void SetBlend(float value);
    float GetBlendFactor() const { return m_blend; }

    HRESULT Begin(int width, int height);
    void UpdateConstants();
    void End();

    CXShader* GetForwardShader() const { return m_forward.get(); }
    CXShader* GetDeferredShader() const { return m_deferredShader.get(); }
    CXShader* GetShadowShader() const { return m_shadow.get(); }

private:
    CXDevice* m_device = nullptr;
    float m_blend = 0.0f;
    std::unique_ptr<CXShader> m_forward;
    std::unique_ptr<CXTextureSampler> m_sampler;
    std::unique_ptr<CXShader> m_deferredShader;
    // Shared by the deferred and shadow passes and reset to its defaults by InitDeferred.
    platform::GpuBlendDesc m_blendDesc;
    std::unique_ptr<CXShader> m_shadow;
};

CPRMTrainShader& GetTrainShader();
CPRMTrainLodShader& GetTrainLodShader();
