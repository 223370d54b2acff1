/*
 * Builds textured quads in 3D space and supplies the transform, camera, light and fog values they
 * are drawn with. CXSprite3D fills one vertex buffer of fixed capacity; CXSprite3DBatch spreads a
 * larger number of sprites over several such chunks and draws those filled since the last Clear.
 * CXSprite3DShader turns its stored values into a vertex and a pixel constant block and uploads
 * them to the current shader, either the forward one or one of four deferred ones. SetViewSize
 * comes before the transform setters because it drops the earlier transform; Apply then uploads
 * and binds, and End gives back the deferred targets after drawing.
 */
#include "render/sprite3d.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "render/device.h"
#include "render/gbuffer_targets.h"
#include "render/shader.h"
#include "render/texture.h"
#include "render/vertex_format.h"

namespace {

// Shared by the vertex buffers and the input layouts, so it has to match the member order of
// Sprite3DVertex as the Add functions fill it: position, normal, colour, texture coordinate.
constexpr int kSpriteFormat[] = {VC_POSITION3, VC_NORMAL, VC_COLOUR, VC_TEXCOORD};
constexpr float kWhite[4] = {1, 1, 1, 1};

Vec3f Cross(const Vec3f& a, const Vec3f& b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// The deferred modes: target slots and blend preset.
struct DeferredMode {
    const int* slots;
    int count;
    int blend;
};
constexpr int kAlphaSlot[] = {20};
constexpr int kMultiplySlot[] = {21};
constexpr int kAdditiveSlot[] = {6};
// Indexed by m_mode, the same number that picks the deferred shader. Mode 0 writes six surface
// targets with blend preset 0; modes 1 to 3 write a single target each, with presets 11, 10 and
// 12.
constexpr DeferredMode kDeferredModes[4] = {
    {kGBufferSurfaceSlots, 6, 0}, {kAlphaSlot, 1, 11}, {kMultiplySlot, 1, 10}, {kAdditiveSlot, 1, 12}};

} // namespace

// [SECTION] CXSprite3D

HRESULT CXSprite3D::Create(CXDevice* device, int capacity)
{
    if (capacity <= 0)
        return E_FAIL;
    m_capacity = capacity;
    m_count = m_committedCount = 0;
    SetVertexFormat(kSpriteFormat, 4);
    SetTopology(kTopologyTriangleList);
    if (CreateVertexData(device, sizeof(Sprite3DVertex), std::uint32_t(capacity) * 4u, nullptr) != S_OK ||
        CreateIndexData(device, std::uint32_t(capacity) * 6u, nullptr) != S_OK)
        return E_FAIL;
    BuildQuadIndices(true);
    return S_OK;
}

void CXSprite3D::Clear()
{
    // Resetting the committed count too makes Commit see a change even when the refill has as many
    // quads as before.
    m_count = m_committedCount = 0;
}

void CXSprite3D::SetTextureSize(float width, float height)
{
    m_textureWidth = width;
    m_textureHeight = height;
}

// Corners come in the order of the texture coordinates: (u0, v0), (u1, v0), (u0, v1), (u1, v1). A
// quad beyond the capacity is dropped without notice.
void CXSprite3D::AddQuad(const Vec3f corners[4], Sprite3DUv uv0, Sprite3DUv uv1, const float* colour)
{
    if (m_count >= m_capacity)
        return;
    const float* c = colour ? colour : kWhite;
    Vec3f n = Cross(corners[1] - corners[0], corners[2] - corners[0]);
    const float length = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
    // The normal is the reversed cross product of the two edges leaving corner 0. Corners (0, 0,
    // 0), (1, 0, 0), (0, 1, 0) give a cross product of (0, 0, 1) and so the normal (0, 0, -1). A
    // quad without area gets a zero normal instead of a division by zero.
    n = length > 0 ? n * (-1.0f / length) : Vec3f{};
    // The texture size in force now is baked into the vertices, so a later SetTextureSize does not
    // change quads already added.
    const float u0 = uv0.u / m_textureWidth, v0 = uv0.v / m_textureHeight;
    const float u1 = uv1.u / m_textureWidth, v1 = uv1.v / m_textureHeight;
    const float uv[4][2] = {{u0, v0}, {u1, v0}, {u0, v1}, {u1, v1}};
    auto* v = reinterpret_cast<Sprite3DVertex*>(m_vertexData.data()) + std::size_t(m_count) * 4;
    for (int i = 0; i < 4; ++i)
        v[i] = {corners[i].x, corners[i].y, corners[i].z, n.x, n.y, n.z, c[0], c[1], c[2], c[3], uv[i][0], uv[i][1]};
    ++m_count;
}

// The quad stays upright: its height runs along world y and right.y is ignored. Size 2 with extent
// (1, 3) gives half sizes 1 and 3, so the quad is 2 wide and 6 high when right has unit length in
// the xz plane.
void CXSprite3D::AddBillboard(const Vec3f& centre, const Vec3f& right, float size, Sprite3DExtent extent,
                              Sprite3DUv uv0, Sprite3DUv uv1, const float* colour)
{
    const float hw = 0.5f * size * extent.w, hh = 0.5f * size * extent.h;
    const Vec3f corners[4] = {
        centre + Vec3f{-hw * right.x, -hh, -hw * right.z}, centre + Vec3f{hw * right.x, -hh, hw * right.z},
        centre + Vec3f{-hw * right.x, hh, -hw * right.z}, centre + Vec3f{hw * right.x, hh, hw * right.z}};
    // The u values are swapped, so the side towards +right shows uv0.u and the opposite side
    // uv1.u.
    AddQuad(corners, {uv1.u, uv0.v}, {uv0.u, uv1.v}, colour);
}

void CXSprite3D::AddOriented(const Vec3f& centre, const Vec3f& axisA, const Vec3f& axisB, float scale,
                             Sprite3DExtent extent, Sprite3DUv uv0, Sprite3DUv uv1, const float* colour)
{
    // a and b are half edges, so the lengths of the axes scale the quad as well; unit axes give
    // extent times scale.
    const Vec3f a = axisA * (0.5f * extent.w * scale), b = axisB * (0.5f * extent.h * scale);
    const Vec3f corners[4] = {centre - a - b, centre + a - b, centre - a + b, centre + a + b};
    // The v values are swapped, so uv0.v lies on the side towards +axisB.
    AddQuad(corners, {uv0.u, uv1.v}, {uv1.u, uv0.v}, colour);
}

// Writes its vertices directly instead of going through AddQuad, so it repeats the capacity check.
// The texture coordinates are stored as given, without division by the texture size, and the
// colour is white.
void CXSprite3D::AddSprite(const Vec3f& centre, const Vec3f& axis, float scale, float width, float height,
                           Sprite3DUv uv0, Sprite3DUv uv1)
{
    if (m_count >= m_capacity)
        return;
    const float hw = 0.5f * width * scale, hh = 0.5f * height * scale;
    const float ax = axis.x * hw, ay = axis.y * hw, az = axis.z * hw;
    // up × axis: towards the viewer who sees the axis pointing left.
    float nx = axis.z, nz = -axis.x;
    // The normal ignores axis.y and stays horizontal: the axis (-1, 0, 0) gives (0, 0, 1). A
    // vertical axis has length 0 here and keeps a zero normal.
    const float length = std::sqrt(nx * nx + nz * nz);
    if (length > 0.0f) {
        nx /= length;
        nz /= length;
    }
    auto* v = reinterpret_cast<Sprite3DVertex*>(m_vertexData.data()) + std::size_t(m_count) * 4;
    const float x = centre.x, y = centre.y, z = centre.z;
    // The side towards +axis takes uv0.u. The axis may tilt the upper and lower edges through ay,
    // but the height is still added along world y.
    v[0] = {x + ax, y + ay - hh, z + az, nx, 0.0f, nz, 1.0f, 1.0f, 1.0f, 1.0f, uv0.u, uv0.v};
    v[1] = {x - ax, y - ay - hh, z - az, nx, 0.0f, nz, 1.0f, 1.0f, 1.0f, 1.0f, uv1.u, uv0.v};
    v[2] = {x + ax, y + ay + hh, z + az, nx, 0.0f, nz, 1.0f, 1.0f, 1.0f, 1.0f, uv0.u, uv1.v};
    v[3] = {x - ax, y - ay + hh, z - az, nx, 0.0f, nz, 1.0f, 1.0f, 1.0f, 1.0f, uv1.u, uv1.v};
    ++m_count;
}

void CXSprite3D::Commit()
{
    CommitItems(m_count, m_committedCount, 4, 6);
}

void CXSprite3D::Draw()
{
    if (m_count != 0)
        CXPrimitive::Draw();
}

// [SECTION] CXSprite3DBatch

CXSprite3DBatch::CXSprite3DBatch() = default;

CXSprite3DBatch::~CXSprite3DBatch()
{
    Release();
}

HRESULT CXSprite3DBatch::Create(CXDevice* device, int count)
{
    // Drops the chunks and counts of an earlier Create, so calling it again starts from an empty
    // batch.
    Release();
    m_device = device;
    if (count < 1)
        return S_OK;
    // Rounds up: kChunkSprites + 1 sprites need two chunks.
    const int chunks = (count + kChunkSprites - 1) / kChunkSprites;
    m_chunkCount = std::min(chunks, kMaxChunks);
    // A count that fits stays the exact limit although the last chunk has room for more; a larger
    // count is cut to what kMaxChunks chunks hold.
    m_capacity = chunks > kMaxChunks ? kMaxChunks * kChunkSprites : count;
    for (int i = 0; i < m_chunkCount; ++i) {
        m_chunks[std::size_t(i)] = std::make_unique<CXSprite3D>();
        if (m_chunks[std::size_t(i)]->Create(device, kChunkSprites) != S_OK)
            return E_FAIL;
        // The batch keeps its texture size itself, so a size set before Create still reaches the
        // new chunks.
        m_chunks[std::size_t(i)]->SetTextureSize(m_textureWidth, m_textureHeight);
    }
    return S_OK;
}

void CXSprite3DBatch::Clear()
{
    if (m_capacity == 0)
        return;
    for (int i = 0; i < m_chunkCount; ++i)
        m_chunks[std::size_t(i)]->Clear();
    m_lastChunk = m_total = 0;
}

// Picks the chunk for the next sprite and counts that sprite at once, so the caller has to add
// exactly one quad to the result. Chunks fill in order: sprites 0 to kChunkSprites - 1 go to chunk
// 0, the next one to chunk 1. Returns null when the batch is full, and the callers then drop the
// sprite.
CXSprite3D* CXSprite3DBatch::NextChunk()
{
    if (m_total >= m_capacity || m_total / kChunkSprites >= m_chunkCount)
        return nullptr;
    m_lastChunk = m_total / kChunkSprites;
    ++m_total;
    return m_chunks[std::size_t(m_lastChunk)].get();
}

void CXSprite3DBatch::AddBillboard(const Vec3f& centre, const Vec3f& right, float size, Sprite3DExtent extent,
                                   Sprite3DUv uv0, Sprite3DUv uv1, const float* colour)
{
    if (CXSprite3D* chunk = NextChunk())
        chunk->AddBillboard(centre, right, size, extent, uv0, uv1, colour);
}

void CXSprite3DBatch::AddOriented(const Vec3f& centre, const Vec3f& axisA, const Vec3f& axisB, float scale,
                                  Sprite3DExtent extent, Sprite3DUv uv0, Sprite3DUv uv1, const float* colour)
{
    if (CXSprite3D* chunk = NextChunk())
        chunk->AddOriented(centre, axisA, axisB, scale, extent, uv0, uv1, colour);
}

void CXSprite3DBatch::SetTextureSize(float width, float height)
{
    m_textureWidth = width;
    m_textureHeight = height;
    for (int i = 0; i < m_chunkCount; ++i)
        m_chunks[std::size_t(i)]->SetTextureSize(width, height);
}

void CXSprite3DBatch::Draw()
{
    // m_lastChunk is 0 both for an empty batch and for one using only its first chunk, so the
    // total has to be tested too.
    if (m_capacity == 0 || m_total == 0)
        return;
    for (int i = 0; i <= m_lastChunk; ++i) {
        CXSprite3D& chunk = *m_chunks[std::size_t(i)];
        // Each chunk has its own buffers, so it is committed right before its own draw.
        chunk.Commit();
        chunk.Draw();
    }
}

void CXSprite3DBatch::Release()
{
    for (auto& chunk : m_chunks)
        chunk.reset();
    m_capacity = m_chunkCount = m_lastChunk = m_total = 0;
}

// [SECTION] CXSprite3DShader

CXSprite3DShader::CXSprite3DShader() = default;

CXSprite3DShader::~CXSprite3DShader() = default;

HRESULT CXSprite3DShader::Compile(CXShader& shader, const char* vsSource, std::size_t vsSize, const char* psSource,
                                  std::size_t psSize)
{
    HRESULT result = shader.CompileSources(vsSource, vsSize, psSource, psSize, kSpriteFormat, 4);
    // Keys 100 and 200 are the ones UpdateConstants writes to. Each shader owns its own pair of
    // buffers, filled with the 64 and 20 floats of BuildConstants.
    if (shader.AddConstantBuffer(100, kConstantStageVertex, kVertexBytes) != S_OK ||
        shader.AddConstantBuffer(200, kConstantStagePixel, kPixelBytes) != S_OK)
        result = E_FAIL;
    return result;
}

HRESULT CXSprite3DShader::Init(CXDevice* device, const char* vsSource, std::size_t vsSize, const char* psSource,
                               std::size_t psSize)
{
    // InitDeferred takes its device from here, so Init has to run before it.
    m_device = device;
    m_shader = std::make_unique<CXShader>();
    m_shader->Init(device, 100);
    HRESULT result = Compile(*m_shader, vsSource, vsSize, psSource, psSize);
    platform::GpuSamplerDesc desc;
    desc.filter = platform::GpuFilter::MinMagMipPoint;
    m_sampler = std::make_unique<CXTextureSampler>();
    if (m_sampler->Create(device, 1, desc) != S_OK)
        result = E_FAIL;
    return result;
}

HRESULT CXSprite3DShader::InitDeferred(int index, const char* vsSource, std::size_t vsSize, const char* psSource,
                                       std::size_t psSize)
{
    if (index < 0 || index > 3)
        return E_FAIL;
    // The index is the mode number later given to SetDeferred; a second call for the same index
    // replaces that shader.
    auto& shader = m_deferredShaders[std::size_t(index)];
    shader = std::make_unique<CXShader>();
    shader->Init(m_device, 100);
    return Compile(*shader, vsSource, vsSize, psSource, psSize);
}

void CXSprite3DShader::Release()
{
    for (auto& shader : m_deferredShaders)
        shader.reset();
    m_sampler.reset();
    m_shader.reset();
    m_device = nullptr;
}

void CXSprite3DShader::SetDeferred(bool on, int mode)
{
    m_deferred = on;
    // The mode indexes both kDeferredModes and m_deferredShaders, so it is kept in 0 to 3: -1
    // becomes 0 and 7 becomes 3.
    m_mode = std::clamp(mode, 0, 3);
}

void CXSprite3DShader::SetPreTranslation(const Vec3f& t)
{
    m_preTranslation = t;
    // The flag is what brings the value into the matrix product. SetViewSize clears the flags but
    // not the values, so a transform has to be set again after it; the setters below work the same
    // way.
    m_flags |= kPreTranslation;
}

void CXSprite3DShader::SetTranslation(const Vec3f& t)
{
    m_translation = t;
    m_flags |= kTranslation;
}

void CXSprite3DShader::SetScale(const Vec3f& s)
{
    m_scale = s;
    m_flags |= kScale;
}

void CXSprite3DShader::SetSkew(float a, float b)
{
    m_skew[0] = a;
    m_skew[1] = b;
    m_flags |= kSkew;
}

void CXSprite3DShader::SetRotation(float x, float y, float z)
{
    m_rotation[0] = x;
    m_rotation[1] = y;
    m_rotation[2] = z;
    // One call switches on all three turns; an angle of 0 leaves its axis unturned.
    m_flags |= kRotationX | kRotationY | kRotationZ;
}

void CXSprite3DShader::SetAmbient(const float rgba[4])
{
    std::copy(rgba, rgba + 4, m_ambient);
}

void CXSprite3DShader::SetLight(const Vec3f& direction, const float colour[4])
{
    m_lightDirection = direction;
    std::copy(colour, colour + 4, m_lightColour);
}

void CXSprite3DShader::SetProjection(float fovDegrees, float nearZ, float farZ)
{
    m_fov = fovDegrees * kDegreesToRadians;
    m_near = nearZ;
    m_far = farZ;
}

void CXSprite3DShader::SetCamera(const Vec3f& eye, const Vec3f& target, const Vec3f& up)
{
    m_eye = eye;
    m_target = target;
    m_up = up;
}

void CXSprite3DShader::SetFog(float start, float end, const float colour[4])
{
    // Values that fail the test, NaN included, leave the earlier fog unchanged. An accepted range
    // has end - start above 0, which BuildConstants passes on as the fog length.
    if (!(end > 1 && start > 0 && start < end))
        return;
    m_fogStart = start;
    m_fogEnd = end;
    std::copy(colour, colour + 4, m_fogColour);
}

// The vertex block holds world, view, projection and the world matrix without its final
// translation, 16 floats each. The pixel block holds five groups of four: fog range, fog colour,
// ambient, light direction and light colour. It changes no state.
void CXSprite3DShader::BuildConstants(float vertex[64], float pixel[20]) const
{
    // Each factor is multiplied on the right, which for row vectors means it acts after those
    // before it: pre-translation, scale, skew, then the turns about z, x and y. Changing this
    // order changes the result.
    Matrix4f m = (m_flags & kPreTranslation) ? MatrixTranslationf(m_preTranslation) : MatrixIdentityf();
    if (m_flags & kScale)
        m = MatrixMultiplyf(m, MatrixScalingf(m_scale));
    if (m_flags & kSkew)
        m = MatrixMultiplyf(m, MatrixSkewf(m_skew[0], m_skew[1]));
    if (m_flags & kRotationZ)
        m = MatrixMultiplyf(m, MatrixRotationZf(m_rotation[2]));
    if (m_flags & kRotationX)
        m = MatrixMultiplyf(m, MatrixRotationXf(m_rotation[0]));
    if (m_flags & kRotationY)
        m = MatrixMultiplyf(m, MatrixRotationYf(m_rotation[1]));
    // The copy is taken before the translation, so m keeps the turn and scale for its own slot at
    // float 48.
    Matrix4f world = m;
    if (m_flags & kTranslation)
        world = MatrixMultiplyf(world, MatrixTranslationf(m_translation));
    const Matrix4f view = MatrixLookAtRHf(m_eye, m_target, m_up);
    const Matrix4f projection = MatrixPerspectiveFovRHf(m_fov, m_aspect, m_near, m_far);
    std::memcpy(vertex, world.m, sizeof world.m);
    std::memcpy(vertex + 16, view.m, sizeof view.m);
    std::memcpy(vertex + 32, projection.m, sizeof projection.m);
    std::memcpy(vertex + 48, m.m, sizeof m.m);
    // Fog 10 to 50 gives 10, 50, 40, 0 in the first group. The alpha of the ambient and light
    // colours is not passed on; 0 takes its place.
    const float p[20] = {m_fogStart,         m_fogEnd,           m_fogEnd - m_fogStart, 0,
                         m_fogColour[0],     m_fogColour[1],     m_fogColour[2],        m_fogColour[3],
                         m_ambient[0],       m_ambient[1],       m_ambient[2],          0,
                         m_lightDirection.x, m_lightDirection.y, m_lightDirection.z,    0,
                         m_lightColour[0],   m_lightColour[1],   m_lightColour[2],      0};
    std::copy(p, p + 20, pixel);
}

// Null when the chosen shader has not been made, so callers have to test the result.
CXShader* CXSprite3DShader::Current() const
{
    return m_deferred ? m_deferredShaders[std::size_t(m_mode)].get() : m_shader.get();
}

void CXSprite3DShader::UpdateConstants()
{
    CXShader* shader = Current();
    if (!shader)
        return;
    float vertex[64], pixel[20];
    BuildConstants(vertex, pixel);
    shader->UpdateConstants(100, vertex);
    shader->UpdateConstants(200, pixel);
}

HRESULT CXSprite3DShader::SetViewSize(float width, float height)
{
    if (width == 0 || height == 0)
        return E_FAIL;
    // Starts again from an identity world matrix, which the Apply below uploads. Transforms set
    // afterwards need another Apply or UpdateConstants before they show. A zero size returns
    // earlier and leaves everything as it was.
    m_flags = 0;
    m_aspect = width / height;
    Apply();
    if (m_sampler)
        m_sampler->Set(0);
    return S_OK;
}

void CXSprite3DShader::Apply()
{
    // The constants belong to the current shader, so they are uploaded again here in case
    // SetDeferred has switched to another one.
    UpdateConstants();
    if (m_deferred) {
        const DeferredMode& mode = kDeferredModes[m_mode];
        if (CXGBufferBinder* binder = GetGBufferBinder())
            binder->SetTargets(mode.slots, mode.count);
        if (m_device)
            m_device->SetBlendState(mode.blend);
    }
    if (CXShader* shader = Current())
        shader->Apply();
    if (m_sampler)
        m_sampler->Set(0);
}

void CXSprite3DShader::End()
{
    // Looks at the present mode, so it has to be called before SetDeferred turns deferred output
    // off, or the targets stay bound.
    if (!m_deferred)
        return;
    if (CXGBufferBinder* binder = GetGBufferBinder())
        binder->ResetTargets();
}
