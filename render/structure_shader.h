#pragma once
// CPRMStructShader: the shader set that draws structure and track models
// forward, into the deferred renderer's G-buffer of each surface kind
// (0 ordinary surfaces, 1 window glass, 2 lamps) and into the sun's shadow
// maps, with the world transform, camera, light and fog of the drawing.
#include <memory>

#include "core/base/result.h"
#include "core/math/geometry.h"
#include "platform/gpu/gpu_types.h"

class CXDevice;
class CXDeferredRenderer;
class CXShader;
class CXTextureSampler;

constexpr int kStructureKinds = 3;

// The six light rows both model shader sets put in their pixel constants:
// eye, material, ambient, light direction, light colour, second light colour,
// each padded to four floats.
void WriteModelLightRows(float out[24], const Vec3f& eye, const float material[3], const float ambient[4],
                         const Vec3f& lightDirection, const float lightColour[4], const float secondLightColour[4]);
// Fog near, far, far - near, 0, then the fog colour.
void WriteFogRows(float out[8], float fogNear, float fogFar, const float fogColour[4]);
// The first 64 floats of both sets' vertex constants: world, view,
// projection and the rotation that turns normals.
void WriteTransformRows(float out[64], const Matrix4f& world, const Matrix4f& view, const Matrix4f& projection,
                        const Matrix4f& rotation);
// A shadow pass's view and projection: the renderer's current cascade, or
// identity without a renderer.
void WriteCascadeRows(float out[32], const CXDeferredRenderer* renderer);

class CPRMStructShader {
public:
    static constexpr int kPosition = 0x1;
    static constexpr int kScale = 0x2;
    static constexpr int kShear = 0x4;
    static constexpr int kOffset = 0x8;
    static constexpr int kRotationX = 0x10;
    static constexpr int kRotationY = 0x20;
    static constexpr int kRotationZ = 0x40;
    static constexpr int kClipPlane = 0x100;
    static constexpr int kBaseRotation = 0x200;
    static constexpr int kVertexRows = 17;
    static constexpr int kPixelRows = 9;

    CPRMStructShader();
    ~CPRMStructShader();
    CPRMStructShader(const CPRMStructShader&) = delete;
    CPRMStructShader& operator=(const CPRMStructShader&) = delete;

    // The forward shader (a missing source leaves its stage empty) and the
    // sampler; the deferred and shadow shaders when the sampler was made.
    HRESULT Init(CXDevice* device);
    HRESULT InitDeferred();
    void Release();

    void ResetTransform() { m_flags = 0; }
    void SetPosition(const Vec3f& point);
    void SetOffset(const Vec3f& point);
    void SetShear(const Vec3f& shear);
    void SetRotationY(float angle);
    void SetBaseRotation(float angle);
    void SetAmbient(const float rgba[4]);
    void SetLight(const Vec3f& direction, const float colour[4], const float secondColour[4]);
    // Ignored unless far > 1, near > 0 and near < far.
    void SetFog(float nearZ, float farZ, const float colour[4]);
    void SetDeferred(bool on, CXDeferredRenderer* renderer);
    void SetCamera(const Vec3f& eye, const Vec3f& target, const Vec3f& up, float fovDegrees, float nearZ, float farZ);

    // E_FAIL for a view of no width or height; else the shader of the pass
    // is applied (and for the deferred passes the kind's targets bound).
    HRESULT Begin(int width, int height);
    void UpdateConstants();
    void End();

    // The rows the shaders read: world, view, projection, rotation, clip
    // plane; and fog, fog colour, colour row, eye, material, ambient, light
    // direction, light colour, second light colour, window factor.
    void BuildWorld(Matrix4f& world, Matrix4f& rotation) const;
    void BuildVertexConstants(float out[kVertexRows * 4]) const;
    void BuildPixelConstants(float out[(kPixelRows + 1) * 4]) const;

    CXShader* GetForwardShader() const { return m_forward.get(); }
    CXShader* GetDeferredShader(int kind) const { return m_deferredShaders[kind].get(); }
    CXShader* GetShadowShader() const { return m_shadow.get(); }
    const platform::GpuBlendDesc& GetBlend(int kind) const { return m_blends[kind]; }
    int GetFlags() const { return m_flags; }
    float GetAspect() const { return m_aspect; }

    // Written directly by their users.
    int m_kind = 0;
    bool m_deferred = false;
    bool m_shadowPass = false;
    Vec3f m_scale{1.0f, 1.0f, 1.0f};
    float m_angles[3] = {0.0f, 0.0f, 0.0f};
    float m_clipPlane[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    float m_material[3] = {0.0f, 0.0f, 0.0f};
    float m_windowFactor = 1.0f;
    int m_flags = 0;

private:
    CXDevice* m_device = nullptr;
    std::unique_ptr<CXShader> m_forward;
    std::unique_ptr<CXTextureSampler> m_sampler;
    CXDeferredRenderer* m_renderer = nullptr;
    std::unique_ptr<CXShader> m_deferredShaders[kStructureKinds];
    platform::GpuBlendDesc m_blends[kStructureKinds];
    std::unique_ptr<CXShader> m_shadow;
    Vec3f m_offset;
    Vec3f m_position;
    Vec3f m_shear;
    float m_baseAngle = 0.0f;
    float m_aspect = 16.0f / 9.0f;
    Vec3f m_eye;
    Matrix4f m_view = MatrixIdentityf();
    Matrix4f m_projection = MatrixIdentityf();
    Vec3f m_lightDirection;
    float m_lightColour[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    float m_ambient[4] = {0.3f, 0.3f, 0.3f, 1.0f};
    float m_secondLightColour[4] = {0.2f, 0.2f, 0.2f, 1.0f};
    float m_fogNear = 500.0f, m_fogFar = 1500.0f;
    float m_fogColour[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    float m_colourRow[4] = {128.0f, 128.0f, 128.0f, 255.0f};
};

// The program's structure shader set.
CPRMStructShader& GetStructShader();
