/*
 * Draws batches of coloured 3D line segments, either forward or into the G-buffer. Lines are
 * written straight into the primitive's CPU vertex array, Commit uploads them and Draw issues them
 * as a line list. The shader half stores transform, camera and projection, and SetViewSize turns
 * them into constants and binds the shader of the current mode. A deferred pass must be closed
 * with End, which gives the render targets back. Setters called after SetViewSize take effect only
 * through another UpdateConstants.
 */
#include "render/line3d.h"

#include <cstring>

#include "render/device.h"
#include "render/gbuffer_targets.h"
#include "render/shader.h"
#include "render/vertex_format.h"

namespace {

// Must match Line3DVertex, three position floats and then four colour floats, since both the batch
// and the two shaders are built from it.
constexpr int kLineFormat[] = {VC_POSITION3, VC_COLOUR};

} // namespace

// [SECTION] CXLine3D

HRESULT CXLine3D::Create(CXDevice* device, int capacity)
{
    if (capacity <= 0)
        return E_FAIL;
    m_capacity = capacity;
    m_count = m_committedCount = 0;
    SetVertexFormat(kLineFormat, 2);
    SetTopology(kTopologyLineList);
    // Reserves the full capacity at once, two vertices per line: 100 lines take 200 vertices of 28
    // bytes, 5600 bytes. AddLine relies on this room and never grows the array.
    return CreateVertexData(device, sizeof(Line3DVertex), std::uint32_t(capacity) * 2u, nullptr);
}

void CXLine3D::Clear()
{
    // Resetting the committed count too makes a refill with the same number of lines count as a
    // change; otherwise 10 new lines after 10 old ones would not be uploaded.
    m_count = m_committedCount = 0;
}

void CXLine3D::AddLine(const Vec3f& p1, const Vec3f& p2, const float colour1[4], const float colour2[4])
{
    if (m_count >= m_capacity)
        return;
    // Line n owns vertices 2n and 2n + 1, so the third line (m_count 2) goes to vertices 4 and 5.
    // The capacity test above keeps the pair inside the array.
    auto* v = reinterpret_cast<Line3DVertex*>(m_vertexData.data()) + std::size_t(m_count) * 2;
    v[0] = {p1.x, p1.y, p1.z, colour1[0], colour1[1], colour1[2], colour1[3]};
    v[1] = {p2.x, p2.y, p2.z, colour2[0], colour2[1], colour2[2], colour2[3]};
    ++m_count;
}

void CXLine3D::Commit()
{
    CommitItems(m_count, m_committedCount, 2, 0);
}

void CXLine3D::Draw()
{
    if (m_count != 0)
        CXPrimitive::Draw();
}

// [SECTION] CXLine3DShader

CXLine3DShader::CXLine3DShader() = default;

CXLine3DShader::~CXLine3DShader() = default;

HRESULT CXLine3DShader::Compile(CXShader& shader, const char* vsSource, std::size_t vsSize, const char* psSource,
                                std::size_t psSize)
{
    // Forward and deferred shaders share the vertex format and the constant block at slot 1, which
    // lets UpdateConstants fill either one with the same data.
    HRESULT result = shader.CompileSources(vsSource, vsSize, psSource, psSize, kLineFormat, 2);
    if (shader.AddConstantBuffer(1, kConstantStageVertex, kConstantBytes) != S_OK)
        result = E_FAIL;
    return result;
}

HRESULT CXLine3DShader::Init(CXDevice* device, const char* vsSource, std::size_t vsSize, const char* psSource,
                             std::size_t psSize)
{
    m_device = device;
    m_shader = std::make_unique<CXShader>();
    m_shader->Init(device, 1);
    return Compile(*m_shader, vsSource, vsSize, psSource, psSize);
}

HRESULT CXLine3DShader::InitDeferred(const char* vsSource, std::size_t vsSize, const char* psSource, std::size_t psSize)
{
    m_deferredShader = std::make_unique<CXShader>();
    // Uses the device stored by Init, so Init has to come first.
    m_deferredShader->Init(m_device, 1);
    return Compile(*m_deferredShader, vsSource, vsSize, psSource, psSize);
}

void CXLine3DShader::Release()
{
    m_deferredShader.reset();
    m_shader.reset();
    m_device = nullptr;
}

void CXLine3DShader::SetTranslation(const Vec3f& t)
{
    m_translation = t;
    m_flags |= kTranslation;
}

void CXLine3DShader::SetScale(const Vec3f& s)
{
    m_scale = s;
    m_flags |= kScale;
}

void CXLine3DShader::SetRotation(float x, float y, float z)
{
    m_rotation[0] = x;
    m_rotation[1] = y;
    m_rotation[2] = z;
    // The three angles are switched on together; an axis that should not turn is passed as 0.
    m_flags |= kRotationX | kRotationY | kRotationZ;
}

void CXLine3DShader::SetProjection(float fovDegrees, float nearZ, float farZ)
{
    // The caller gives degrees and the projection takes radians: 90 becomes about 1.5708. The
    // aspect ratio is not set here but comes from SetViewSize.
    m_fov = fovDegrees * kDegreesToRadians;
    m_near = nearZ;
    m_far = farZ;
}

void CXLine3DShader::SetCamera(const Vec3f& eye, const Vec3f& target, const Vec3f& up)
{
    m_eye = eye;
    m_target = target;
    m_up = up;
}

void CXLine3DShader::BuildConstants(float block[48]) const
{
    // Applied in the order scale, Z, X, Y, translation. Rotations do not commute, so reordering
    // them would turn objects differently, and translation comes last so that it is neither scaled
    // nor rotated.
    Matrix4f world = MatrixIdentityf();
    if (m_flags & kScale)
        world = MatrixMultiplyf(world, MatrixScalingf(m_scale));
    if (m_flags & kRotationZ)
        world = MatrixMultiplyf(world, MatrixRotationZf(m_rotation[2]));
    if (m_flags & kRotationX)
        world = MatrixMultiplyf(world, MatrixRotationXf(m_rotation[0]));
    if (m_flags & kRotationY)
        world = MatrixMultiplyf(world, MatrixRotationYf(m_rotation[1]));
    if (m_flags & kTranslation)
        world = MatrixMultiplyf(world, MatrixTranslationf(m_translation));
    // View and projection are rebuilt on each call from the stored values. The eye and target must
    // differ, and up must not be parallel to the line between them, or the view has no defined
    // axes.
    const Matrix4f view = MatrixLookAtRHf(m_eye, m_target, m_up);
    const Matrix4f projection = MatrixPerspectiveFovRHf(m_fov, m_aspect, m_near, m_far);
    std::memcpy(block, world.m, sizeof world.m);
    std::memcpy(block + 16, view.m, sizeof view.m);
    std::memcpy(block + 32, projection.m, sizeof projection.m);
}

void CXLine3DShader::UpdateConstants()
{
    // Only the shader of the current mode receives the block, so after SetDeferred changes the
    // mode the constants must be uploaded again.
    CXShader* shader = m_deferred ? m_deferredShader.get() : m_shader.get();
    if (!shader)
        return;
    float block[48];
    BuildConstants(block);
    shader->UpdateConstants(1, block);
}

HRESULT CXLine3DShader::SetViewSize(const platform::RECT& rect)
{
    m_viewWidth = float(rect.right - rect.left);
    m_viewHeight = float(rect.bottom - rect.top);
    if (m_viewWidth == 0 || m_viewHeight == 0)
        return E_FAIL;
    // The aspect must be set before UpdateConstants, which builds the projection from it; 1920 x
    // 1080 gives about 1.778. The empty view has already been turned away, so the divisor is not
    // zero.
    m_aspect = m_viewWidth / m_viewHeight;
    UpdateConstants();
    if (!m_deferred) {
        if (m_shader)
            m_shader->Apply();
        return S_OK;
    }
    if (CXGBufferBinder* binder = GetGBufferBinder())
        binder->SetTargets(kGBufferSurfaceSlots, 6);
    if (m_deferredShader)
        m_deferredShader->Apply();
    return S_OK;
}

void CXLine3DShader::End()
{
    // Tests the mode as it is now, so SetDeferred must not be switched off between SetViewSize and
    // End, or the G-buffer targets stay bound.
    if (!m_deferred)
        return;
    if (CXGBufferBinder* binder = GetGBufferBinder())
        binder->ResetTargets();
}
