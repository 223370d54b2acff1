#pragma once
// CXDeferredLight: the point lights of the deferred renderer. Each light is
// a sphere drawn over the G-buffer that adds its light into the light
// targets; a light whose sphere holds the camera is drawn as one screen
// quad instead.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/base/result.h"
#include "core/math/geometry.h"
#include "platform/gpu/gpu_types.h"

class CXDeferredRenderer;
class CXPrimitive;
class CXShader;
class CXSprite2D;
class CXTextureSampler;

// Transform flags of the light part.
constexpr int kLightTranslate = 0x1;
constexpr int kLightScale = 0x2;
constexpr int kLightOffset = 0x8;
constexpr int kLightRotateX = 0x10;
constexpr int kLightRotateY = 0x20;
constexpr int kLightRotateZ = 0x40;

// The unit sphere the point lights are drawn with, as a packed mesh record
// (position, normal and texture coordinate; 16-bit indices): `rings`
// latitude bands of `segments` quads. Its triangles face outwards
// (clockwise on screen seen from outside).
std::vector<std::uint8_t> BuildLightSphereModel(int rings = 12, int segments = 16);

class CXDeferredLight {
public:
    explicit CXDeferredLight(CXDeferredRenderer* renderer);
    ~CXDeferredLight();
    CXDeferredLight(const CXDeferredLight&) = delete;
    CXDeferredLight& operator=(const CXDeferredLight&) = delete;

    // The screen sprite, the sampler and the blend state (the renderer's
    // Init calls it).
    HRESULT CreateStates();
    HRESULT Init(const void* model, std::size_t modelSize, const char* pointVs, std::size_t pointVsSize,
                 const char* pointPs, std::size_t pointPsSize, const char* screenVs, std::size_t screenVsSize);
    HRESULT Begin(int width, int height);
    void SetCamera(const Vec3f& eye, const Vec3f& target, const Vec3f& up, float fovDegrees, float nearZ, float farZ);
    void DrawPointLight(const Vec3d& origin, const Vec3d& camera, const Vec3d& position, float radius,
                        const Vec3f& colour, const Vec3f& secondColour);
    void End();
    void UpdateConstants();
    void Release();

    // The 20 floats of the pixel constants of a light (falloff at distance
    // x: k0 + k1 x^e, 1 inside r0, 0 at the radius).
    void BuildPixelConstants(float out[20], const Vec3d& origin, const Vec3d& camera, const Vec3d& position,
                             const Vec3f& colour, const Vec3f& secondColour) const;

    void SetKind(int kind) { m_kind = kind; }
    int GetKind() const { return m_kind; }
    float GetInnerRadius() const { return m_innerRadius; }
    float GetRadius() const { return m_radius; }
    float GetExponent() const { return m_exponent; }
    void SetFalloff(float innerRadius, float exponent)
    {
        m_innerRadius = innerRadius;
        m_exponent = exponent;
    }
    float GetAspect() const { return m_aspect; }
    const Matrix4f& GetWorld() const { return m_world; }
    const Matrix4f& GetView() const { return m_view; }
    const Matrix4f& GetProjection() const { return m_projection; }
    // What the last DrawPointLight drew: true for the screen quad.
    bool DrewScreenQuad() const { return m_drewScreenQuad; }
    CXPrimitive* GetSphere() const { return m_sphere.get(); }

    // Transform inputs (flags as above).
    int m_flags = 0;
    Vec3f m_offset;
    Vec3f m_translation;
    Vec3f m_rotation;
    Vec3f m_scale{1, 1, 1};

private:
    CXDeferredRenderer* m_renderer = nullptr;
    std::unique_ptr<CXSprite2D> m_screenSprite;
    float m_viewWidth = 0, m_viewHeight = 0;
    std::unique_ptr<CXShader> m_pointShader;
    std::unique_ptr<CXShader> m_screenShader;
    std::unique_ptr<CXPrimitive> m_sphere;
    std::unique_ptr<CXTextureSampler> m_sampler;
    platform::GpuBlendDesc m_blend;
    bool m_hasBlend = false;
    float m_aspect = 16.0f / 9.0f;
    Matrix4f m_world = MatrixIdentityf();
    Matrix4f m_view = MatrixIdentityf();
    Matrix4f m_projection = MatrixIdentityf();
    int m_kind = 0;
    float m_innerRadius = 20.0f;
    float m_radius = 120.0f;
    float m_exponent = 1.0f;
    bool m_drewScreenQuad = false;
};
