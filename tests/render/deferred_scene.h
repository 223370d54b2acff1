#pragma once
// A small scene for the deferred renderer's tests and benchmark: lit
// surfaces (position and normal per vertex) drawn into the G-buffer of
// ordinary surfaces by a plain surface shader that lights them by the sun
// (ambient plus sun colour times the cosine of the sun on the normal), and
// into the sun's shadow maps by the same vertex shader alone. The scene is
// made of objects (runs of its vertices with their bounds); each pass draws
// only the objects the renderer's culling keeps for it, and remembers which.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/math/geometry.h"
#include "platform/gpu/gpu_device.h"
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

// One object of a scene: a run of its vertices and their bounds.
struct SceneObject {
    std::uint32_t first = 0, count = 0;
    CullBox bounds;
};

// Objects of `sizes` vertices each, in order; vertices after them form one
// more object (all of them one object when `sizes` is empty).
inline std::vector<SceneObject> SceneObjects(const std::vector<SceneVertex>& vertices,
                                             const std::vector<std::uint32_t>& sizes)
{
    std::vector<SceneObject> objects;
    std::uint32_t first = 0;
    const auto total = std::uint32_t(vertices.size());
    auto add = [&](std::uint32_t count) {
        SceneObject o{first, count, {}};
        for (std::uint32_t v = first; v < first + count; ++v) {
            const Vec3f p{vertices[v].x, vertices[v].y, vertices[v].z};
            o.bounds.lo = v == first ? p
                                     : Vec3f{std::min(o.bounds.lo.x, p.x), std::min(o.bounds.lo.y, p.y),
                                             std::min(o.bounds.lo.z, p.z)};
            o.bounds.hi = v == first ? p
                                     : Vec3f{std::max(o.bounds.hi.x, p.x), std::max(o.bounds.hi.y, p.y),
                                             std::max(o.bounds.hi.z, p.z)};
        }
        objects.push_back(o);
        first += count;
    };
    for (std::uint32_t size : sizes)
        if (size > 0 && size <= total - first)
            add(size);
    if (first < total)
        add(total - first);
    return objects;
}

// The passes a scene draws: the two sun cascades, then the G-buffer.
constexpr int kScenePassGBuffer = kShadowCascadeCount;
constexpr int kScenePassCount = kShadowCascadeCount + 1;

// Calls draw(first, count) for the objects of `drawn` (indices into
// `objects`, rising): one call per object, or one per run of objects whose
// vertices follow each other.
template <typename F>
void ForEachDraw(const std::vector<SceneObject>& objects, const std::vector<int>& drawn, bool perObject, F draw)
{
    std::size_t k = 0;
    while (k < drawn.size()) {
        const SceneObject& start = objects[std::size_t(drawn[k])];
        std::uint32_t count = start.count;
        ++k;
        while (!perObject && k < drawn.size() && objects[std::size_t(drawn[k])].first == start.first + count)
            count += objects[std::size_t(drawn[k++])].count;
        draw(start.first, count);
    }
}

// The surface shader, the shadow-map shader and one mesh of the scene.
class DeferredScene {
public:
    bool Init(CXDevice* device, const std::vector<SceneVertex>& vertices, std::string* log,
              const std::vector<std::uint32_t>& objectSizes = {})
    {
        m_objects = SceneObjects(vertices, objectSizes);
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

    // The objects each pass of the frame draws: those in the camera's view
    // for the G-buffer, and for each cascade (set up here from the camera
    // and the sun) those that can shadow something seen.
    void Cull(CXDeferredRenderer& renderer, const Vec3f& sunDirection)
    {
        CullView(renderer);
        CXDeferredCull& cull = renderer.Cull();
        for (int i = 0; i < kShadowCascadeCount; ++i) {
            renderer.SetShadowCascade(i, m_eye, m_target, m_up, sunDirection);
            m_drawn[i].clear();
            for (std::size_t k = 0; k < m_objects.size(); ++k)
                if (cull.InCascade(i, m_objects[k].bounds))
                    m_drawn[i].push_back(int(k));
        }
        m_culled = true;
    }

    void CullView(CXDeferredRenderer& renderer)
    {
        CXDeferredCull& cull = renderer.Cull();
        cull.SetView(m_view, m_projection);
        for (auto& list : m_drawn)
            list.clear();
        for (std::size_t k = 0; k < m_objects.size(); ++k)
            if (cull.InView(m_objects[k].bounds))
                m_drawn[kScenePassGBuffer].push_back(int(k));
    }

    // Both cascades of the renderer, drawn from the scene.
    void DrawShadowMaps(CXDeferredRenderer& renderer, const Vec3f& sunDirection)
    {
        if (!m_culled)
            Cull(renderer, sunDirection);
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
            DrawObjects(m_depthOnly.get(), block, m_drawn[i]);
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
        if (!m_culled)
            CullView(renderer);
        DrawObjects(m_surface.get(), vertex, m_drawn[kScenePassGBuffer]);
        m_culled = false;
        m_device->GetGpu()->SetRasterState(nullptr);
        renderer.ResetTargets();
    }

    // Each object drawn with its own upload of the vertex constants (as a
    // scene of separately placed objects would), instead of one draw per
    // run of neighbouring objects.
    void SetOneDrawPerObject(bool on) { m_perObject = on; }
    const std::vector<SceneObject>& Objects() const { return m_objects; }
    // The objects the last frame drew in a pass (kScenePass*, or a cascade).
    const std::vector<int>& Drawn(int pass) const { return m_drawn[pass]; }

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
    void DrawObjects(CXShader* shader, const float* vertexConstants, const std::vector<int>& drawn)
    {
        shader->UpdateConstants(1, vertexConstants);
        shader->Apply();
        m_mesh->Bind();
        ForEachDraw(m_objects, drawn, m_perObject, [&](std::uint32_t first, std::uint32_t count) {
            if (m_perObject) {
                shader->UpdateConstants(1, vertexConstants);
                shader->Apply();
            }
            m_device->GetGpu()->Draw(count, first);
        });
    }

    CXDevice* m_device = nullptr;
    std::vector<SceneObject> m_objects;
    std::vector<int> m_drawn[kScenePassCount];
    bool m_culled = false, m_perObject = false;
    std::unique_ptr<CXShader> m_surface;
    std::unique_ptr<CXShader> m_depthOnly;
    std::unique_ptr<CXPrimitive> m_mesh;
    Vec3f m_eye, m_target, m_up{0, 1, 0};
    Matrix4f m_view = MatrixIdentityf(), m_projection = MatrixIdentityf();
};

} // namespace kzr_test
