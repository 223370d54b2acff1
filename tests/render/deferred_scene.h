#pragma once
// A small scene for the deferred renderer's tests and benchmark: lit
// surfaces (position and normal per vertex) drawn into the G-buffer of
// ordinary surfaces by a plain surface shader that lights them by the sun
// (ambient plus sun colour times the cosine of the sun on the normal), and
// into the sun's shadow maps by the same vertex shader alone.
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/geometry.h"
#include "platform/gpu_device.h"
#include "render/deferred_renderer.h"
#include "render/device.h"
#include "render/primitive.h"
#include "render/shader.h"
#include "render/vertex_format.h"

namespace kzr_test {

inline const char* kSceneVertexShader = R"(#version 450 core
layout(std140, row_major, binding = 0) uniform SceneVertexConstants {
    mat4 view;
    mat4 projection;
};
layout(location = 0) in vec3 inPosition;
layout(location = 1) in vec3 inNormal;
layout(location = 0) out vec3 vNormal;
layout(location = 1) out vec3 vWorld;
out gl_PerVertex {
    vec4 gl_Position;
};
void vs_main()
{
    gl_Position = vec4(inPosition, 1.0) * view * projection;
    vNormal = inNormal;
    vWorld = inPosition;
}
)";

inline const char* kScenePixelShader = R"(#version 450 core
layout(std140, binding = 16) uniform ScenePixelConstants {
    vec4 albedo;
    vec4 ambient;
    vec4 lightDirection;
    vec4 lightColour;
    vec4 material;
};
layout(location = 0) in vec3 vNormal;
layout(location = 1) in vec3 vWorld;
layout(location = 0) out vec4 outColour;
layout(location = 1) out vec4 outLight;
layout(location = 2) out vec4 outMaterial;
layout(location = 3) out vec4 outNormal;
layout(location = 4) out vec4 outPosition;
layout(location = 5) out vec4 outSpecular;
void ps_main()
{
    vec3 n = normalize(vNormal);
    float cosine = max(dot(n, normalize(lightDirection.xyz)), 0.0);
    outColour = vec4(albedo.rgb, 1.0);
    outLight = vec4(albedo.rgb * (ambient.rgb + lightColour.rgb * cosine), 1.0);
    outMaterial = material;
    outNormal = vec4(n * 0.5 + 0.5, 1.0);
    outPosition = vec4(vWorld, 1.0);
    outSpecular = vec4(0.0);
}
)";

struct SceneVertex {
    float x, y, z, nx, ny, nz;
};

// Two triangles of the rectangle a, b, c, d (in order round it) facing n.
inline void AddQuad(std::vector<SceneVertex>& out, const Vec3f& a, const Vec3f& b, const Vec3f& c, const Vec3f& d,
                    const Vec3f& n)
{
    for (const Vec3f* p : {&a, &b, &c, &a, &c, &d})
        out.push_back({p->x, p->y, p->z, n.x, n.y, n.z});
}

// The ground y = 0 from -half to half in x and z.
inline void AddGround(std::vector<SceneVertex>& out, float half)
{
    AddQuad(out, {-half, 0, -half}, {-half, 0, half}, {half, 0, half}, {half, 0, -half}, {0, 1, 0});
}

// A box from lo to hi (five faces: no bottom).
inline void AddBox(std::vector<SceneVertex>& out, const Vec3f& lo, const Vec3f& hi)
{
    AddQuad(out, {lo.x, hi.y, lo.z}, {lo.x, hi.y, hi.z}, {hi.x, hi.y, hi.z}, {hi.x, hi.y, lo.z}, {0, 1, 0});
    AddQuad(out, {lo.x, lo.y, hi.z}, {hi.x, lo.y, hi.z}, {hi.x, hi.y, hi.z}, {lo.x, hi.y, hi.z}, {0, 0, 1});
    AddQuad(out, {lo.x, lo.y, lo.z}, {lo.x, hi.y, lo.z}, {hi.x, hi.y, lo.z}, {hi.x, lo.y, lo.z}, {0, 0, -1});
    AddQuad(out, {hi.x, lo.y, lo.z}, {hi.x, hi.y, lo.z}, {hi.x, hi.y, hi.z}, {hi.x, lo.y, hi.z}, {1, 0, 0});
    AddQuad(out, {lo.x, lo.y, lo.z}, {lo.x, lo.y, hi.z}, {lo.x, hi.y, hi.z}, {lo.x, hi.y, lo.z}, {-1, 0, 0});
}

inline Vec3f Normalised(const Vec3f& v)
{
    const float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    return length > 0 ? v * (1.0f / length) : v;
}

inline float Dot(const Vec3f& a, const Vec3f& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

struct SceneLight {
    Vec3f albedo{0.9f, 0.6f, 0.3f};
    Vec3f ambient{0.2f, 0.2f, 0.2f};
    Vec3f direction{1, 1, 0}; // towards the sun
    Vec3f colour{0.6f, 0.6f, 0.6f};
    float specular = 0, gloss = 0;
};

// The surface shader, the shadow-map shader and one mesh of the scene.
class DeferredScene {
public:
    bool Init(CXDevice* device, const std::vector<SceneVertex>& vertices, std::string* log)
    {
        m_device = device;
        static constexpr int kFormat[] = {VC_POSITION3, VC_NORMAL};
        m_surface = std::make_unique<CXShader>();
        m_surface->Init(device, 7000);
        if (m_surface->CompileVertexShader(kSceneVertexShader, std::strlen(kSceneVertexShader)) != S_OK ||
            m_surface->CompilePixelShader(kScenePixelShader, std::strlen(kScenePixelShader)) != S_OK) {
            *log = m_surface->GetCompileLog();
            return false;
        }
        m_surface->CreateInputLayout(kFormat, 2);
        m_surface->AddConstantBuffer(1, kConstantStageVertex, 128);
        m_surface->AddConstantBuffer(2, kConstantStagePixel, 80);
        m_depthOnly = std::make_unique<CXShader>();
        m_depthOnly->Init(device, 7001);
        m_depthOnly->CompileVertexShader(kSceneVertexShader, std::strlen(kSceneVertexShader));
        m_depthOnly->CreateInputLayout(kFormat, 2);
        m_depthOnly->AddConstantBuffer(1, kConstantStageVertex, 128);
        m_mesh = std::make_unique<CXPrimitive>();
        m_mesh->SetVertexFormat(kFormat, 2);
        m_mesh->SetTopology(kTopologyTriangleList);
        return m_mesh->CreateVertexData(device, sizeof(SceneVertex), std::uint32_t(vertices.size()), vertices.data()) ==
               S_OK;
    }

    void Release()
    {
        m_mesh.reset();
        m_depthOnly.reset();
        m_surface.reset();
    }

    void SetCamera(const Vec3f& eye, const Vec3f& target, const Vec3f& up, float fovDegrees, float aspect)
    {
        m_eye = eye, m_target = target, m_up = up;
        m_view = MatrixLookAtRHf(eye, target, up);
        m_projection = MatrixPerspectiveFovRHf(fovDegrees * kDegreesToRadians, aspect, 1.0f, 1000.0f);
    }

    // Both cascades of the renderer, drawn from the scene.
    void DrawShadowMaps(CXDeferredRenderer& renderer, const Vec3f& sunDirection)
    {
        platform::GpuRasterDesc twoSided;
        twoSided.cull = platform::GpuCull::None;
        m_device->GetGpu()->SetRasterState(&twoSided);
        m_device->SetDepthState(0);
        for (int i = 0; i < kShadowCascadeCount; ++i) {
            renderer.SetShadowCascade(i, m_eye, m_target, m_up, sunDirection);
            renderer.m_currentCascade = i;
            renderer.BeginShadowMap(i);
            float block[32];
            std::memcpy(block, renderer.GetCascadeView(i).m, 64);
            std::memcpy(block + 16, renderer.GetCascadeProjection(i).m, 64);
            m_depthOnly->UpdateConstants(1, block);
            m_depthOnly->Apply();
            m_mesh->Bind();
            m_mesh->Draw();
        }
        m_device->GetGpu()->SetRasterState(nullptr);
    }

    // The scene into the G-buffer of ordinary surfaces.
    void DrawGBuffer(CXDeferredRenderer& renderer, const SceneLight& light)
    {
        renderer.SetTargets(kGBufferSurfaceSlots, 6);
        m_device->SetBlendState(0);
        m_device->SetDepthState(0);
        platform::GpuRasterDesc twoSided;
        twoSided.cull = platform::GpuCull::None;
        m_device->GetGpu()->SetRasterState(&twoSided);
        float vertex[32];
        std::memcpy(vertex, m_view.m, 64);
        std::memcpy(vertex + 16, m_projection.m, 64);
        m_surface->UpdateConstants(1, vertex);
        const Vec3f l = Normalised(light.direction);
        const float pixel[20] = {light.albedo.x,
                                 light.albedo.y,
                                 light.albedo.z,
                                 1,
                                 light.ambient.x,
                                 light.ambient.y,
                                 light.ambient.z,
                                 0,
                                 l.x,
                                 l.y,
                                 l.z,
                                 0,
                                 light.colour.x,
                                 light.colour.y,
                                 light.colour.z,
                                 0,
                                 light.specular,
                                 light.gloss,
                                 0,
                                 0};
        m_surface->UpdateConstants(2, pixel);
        m_surface->Apply();
        m_mesh->Bind();
        m_mesh->Draw();
        m_device->GetGpu()->SetRasterState(nullptr);
        renderer.ResetTargets();
    }

    // Pixel of a world point in a width x height view (top-left origin).
    void Project(const Vec3f& p, int width, int height, int& x, int& y) const
    {
        const Vec4f v = TransformPointf(p, m_view);
        Vec4f clip;
        TransformVector4f(&clip, v, m_projection);
        x = int(std::floor((clip.x / clip.w * 0.5f + 0.5f) * float(width)));
        y = int(std::floor((0.5f - clip.y / clip.w * 0.5f) * float(height)));
    }

    const Vec3f& Eye() const { return m_eye; }
    const Vec3f& Target() const { return m_target; }
    const Vec3f& Up() const { return m_up; }
    const Matrix4f& View() const { return m_view; }
    const Matrix4f& Projection() const { return m_projection; }
    CXPrimitive* Mesh() const { return m_mesh.get(); }
    CXShader* Surface() const { return m_surface.get(); }

private:
    CXDevice* m_device = nullptr;
    std::unique_ptr<CXShader> m_surface;
    std::unique_ptr<CXShader> m_depthOnly;
    std::unique_ptr<CXPrimitive> m_mesh;
    Vec3f m_eye, m_target, m_up{0, 1, 0};
    Matrix4f m_view = MatrixIdentityf(), m_projection = MatrixIdentityf();
};

} // namespace kzr_test
