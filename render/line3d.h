#pragma once
// CXLine3D: a batch of coloured 3D line segments (guide lines, grids, wire
// overlays). CXLine3DShader: the camera, projection and world transform they
// are drawn with, into the back buffer ("forward") or into the G-buffer of
// the deferred renderer.
#include <cstddef>
#include <memory>

#include "core/math/geometry.h"
#include "platform/windows/win_types.h"
#include "render/primitive.h"

class CXShader;

// One vertex: position x, y, z; colour r, g, b, a (the GPU layout).
struct Line3DVertex {
    float x, y, z;
    float r, g, b, a;
};
static_assert(sizeof(Line3DVertex) == 28, "Line3DVertex is the GPU vertex layout");

class CXLine3D : public CXPrimitive {
public:
    CXLine3D() = default;
    ~CXLine3D() override = default;

    // E_FAIL for a capacity of 0 or less.
    HRESULT Create(CXDevice* device, int capacity);
    void Clear();
    // Ignored when full; colours are r, g, b, a.
    void AddLine(const Vec3f& p1, const Vec3f& p2, const float colour1[4], const float colour2[4]);
    // Nothing for an empty batch; uploads when the count changed since the
    // last upload (or the GPU buffer is gone), then binds.
    void Commit();
    void Draw() override;

    int GetCapacity() const { return m_capacity; }
    int GetLineCount() const { return m_count; }
    int GetCommittedCount() const { return m_committedCount; }

private:
    int m_capacity = 0;
    int m_count = 0;
    int m_committedCount = 0;
};

class CXLine3DShader {
public:
    static constexpr int kTranslation = 0x1;
    static constexpr int kScale = 0x2;
    static constexpr int kRotationX = 0x10;
    static constexpr int kRotationY = 0x20;
    static constexpr int kRotationZ = 0x40;
    static constexpr int kConstantBytes = 192;

    CXLine3DShader();
    ~CXLine3DShader();
    CXLine3DShader(const CXLine3DShader&) = delete;
    CXLine3DShader& operator=(const CXLine3DShader&) = delete;

    // The forward shader; InitDeferred the G-buffer one. A missing source
    // leaves its stage empty; E_FAIL when a given source does not compile.
    HRESULT Init(CXDevice* device, const char* vsSource, std::size_t vsSize, const char* psSource, std::size_t psSize);
    HRESULT InitDeferred(const char* vsSource, std::size_t vsSize, const char* psSource, std::size_t psSize);
    void Release();

    void SetDeferred(bool on) { m_deferred = on; }
    bool IsDeferred() const { return m_deferred; }
    void ResetTransform() { m_flags = 0; }
    void SetTranslation(const Vec3f& t);
    void SetScale(const Vec3f& s);
    void SetRotation(float x, float y, float z);
    void SetProjection(float fovDegrees, float nearZ, float farZ);
    void SetCamera(const Vec3f& eye, const Vec3f& target, const Vec3f& up);
    // A window rectangle; E_FAIL when it is empty. Uploads the constants and
    // binds the forward shader, or the G-buffer targets and the deferred
    // shader.
    HRESULT SetViewSize(const platform::RECT& rect);
    // After a deferred pass: the back buffer again.
    void End();
    void UpdateConstants();

    // World, view and projection, 48 floats.
    void BuildConstants(float block[48]) const;
    CXShader* GetShader() const { return m_shader.get(); }
    CXShader* GetDeferredShader() const { return m_deferredShader.get(); }
    float GetAspect() const { return m_aspect; }

private:
    static HRESULT Compile(CXShader& shader, const char* vsSource, std::size_t vsSize, const char* psSource,
                           std::size_t psSize);

    CXDevice* m_device = nullptr;
    std::unique_ptr<CXShader> m_shader;
    std::unique_ptr<CXShader> m_deferredShader;
    bool m_deferred = false;
    int m_flags = 0;
    Vec3f m_translation;
    float m_rotation[3] = {0, 0, 0};
    Vec3f m_scale{1, 1, 1};
    Vec3f m_eye{0, 200, 500};
    Vec3f m_target{0, 0, 0};
    Vec3f m_up{0, 1, 0};
    float m_aspect = 1.7777778f;
    float m_fov = 3.14159265f / 2;
    float m_near = 0.1f;
    float m_far = 1000.0f;
    float m_viewWidth = 0, m_viewHeight = 0;
};
