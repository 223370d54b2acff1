/*
 * Collects textured, coloured 2D quads in memory and supplies the shader that places them on
 * screen. The Add functions all end in AddQuad, which writes four vertices into m_vertexData;
 * Commit then uploads them and Draw draws them. Create has to come first because it sizes that
 * storage. The shader half stores view size, rotation, zoom and a parameter, and sends them to the
 * GPU as one constant block when SetViewSize runs. Both halves use kSpriteFormat, so the vertices
 * and the shader's input layout agree.
 */
#include "render/sprite2d.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/math/geometry.h"
#include "render/device.h"
#include "render/image_atlas.h"
#include "render/line2d.h"
#include "render/shader.h"
#include "render/vertex_format.h"

namespace {

// Has to follow the member order of Sprite2DVertex: 3, 4 and 2 floats make its 36 bytes.
constexpr int kSpriteFormat[] = {VC_POSITION3, VC_COLOUR, VC_TEXCOORD};
constexpr float kWhite[4] = {1, 1, 1, 1};
constexpr float kDepthStep = 0.000001f;

} // namespace

// [SECTION] CXSprite2D

HRESULT CXSprite2D::Create(CXDevice* device, int capacity)
{
    if (capacity <= 0)
        return E_FAIL;
    m_capacity = capacity;
    m_count = m_committedCount = 0;
    SetVertexFormat(kSpriteFormat, 3);
    SetTopology(kTopologyTriangleList);
    // Both buffers are sized for the full capacity at once: 100 quads take 400 vertices and 600
    // indices.
    if (CreateVertexData(device, sizeof(Sprite2DVertex), std::uint32_t(capacity) * 4u, nullptr) != S_OK ||
        CreateIndexData(device, std::uint32_t(capacity) * 6u, nullptr) != S_OK)
        return E_FAIL;
    BuildQuadIndices(true);
    return S_OK;
}

void CXSprite2D::Clear()
{
    // With the committed count back at 0, a refill of the same size still counts as changed: 5 new
    // quads after 5 old ones compare as 5 against 0, so Commit uploads them.
    m_count = m_committedCount = 0;
    m_depth = 0.0f;
}

void CXSprite2D::SetAtlas(const CXImageAtlas* atlas)
{
    m_atlas = atlas;
    if (atlas && atlas->GetTexture())
        SetTextureSize(float(atlas->GetTexture()->GetWidth()), float(atlas->GetTexture()->GetHeight()));
}

void CXSprite2D::SetTextureSize(float width, float height)
{
    m_textureWidth = width;
    m_textureHeight = height;
}

void CXSprite2D::AddQuad(const Sprite2DPoint corners[4], Sprite2DPoint uv0, Sprite2DPoint uv1, const float* colour)
{
    if (m_count >= m_capacity)
        return;
    const float* c = colour ? colour : kWhite;
    // Texture pixels become fractions at the time of adding, so the texture size must be set
    // before the quads; pixel 64 of a 256 wide texture gives 0.25.
    const float u0 = uv0.x / m_textureWidth, v0 = uv0.y / m_textureHeight;
    const float u1 = uv1.x / m_textureWidth, v1 = uv1.y / m_textureHeight;
    const float uv[4][2] = {{u0, v0}, {u1, v0}, {u0, v1}, {u1, v1}};
    auto* v = reinterpret_cast<Sprite2DVertex*>(m_vertexData.data()) + std::size_t(m_count) * 4;
    for (int i = 0; i < 4; ++i)
        v[i] = {corners[i].x, corners[i].y, m_depth, c[0], c[1], c[2], c[3], uv[i][0], uv[i][1]};
    ++m_count;
    // Only a stored quad advances the depth; the third quad after Clear lies at 0.000002.
    m_depth += kDepthStep;
}

void CXSprite2D::AddTransformed(float x, float y, float width, float height, float uvX, float uvY, float uvWidth,
                                float uvHeight, float angle, float scale, const float* colour)
{
    // Scaling, then the turn about the first corner, then the move: for row
    // vectors the product of the three matrices, written out.
    const float c = std::cos(angle) * scale, s = std::sin(angle) * scale;
    const float local[4][2] = {{0, 0}, {width, 0}, {0, height}, {width, height}};
    Sprite2DPoint corners[4];
    // With angle pi/2 and scale 1, c is 0 and s is 1, so the corner (10, 0) lands at (x, y + 10).
    for (int i = 0; i < 4; ++i)
        corners[i] = {local[i][0] * c - local[i][1] * s + x, local[i][0] * s + local[i][1] * c + y};
    AddQuad(corners, {uvX, uvY}, {uvX + uvWidth, uvY + uvHeight}, colour);
}

void CXSprite2D::AddCell(const std::string& name, float x, float y, const float* colour)
{
    if (!m_atlas)
        return;
    int cx = 0, cy = 0, dx = 0, dy = 0;
    const int index = m_atlas->FindCell(name);
    if (index < 0)
        return;
    m_atlas->GetCellRect(index, cx, cy, dx, dy);
    const Sprite2DPoint corners[4] = {{x, y}, {x + float(dx), y}, {x, y + float(dy)}, {x + float(dx), y + float(dy)}};
    AddQuad(corners, {float(cx), float(cy)}, {float(cx + dx), float(cy + dy)}, colour);
}

void CXSprite2D::AddCellTransformed(const std::string& name, float x, float y, float width, float height, float angle,
                                    float scale, const float* colour)
{
    if (!m_atlas)
        return;
    int cx = 0, cy = 0, dx = 0, dy = 0;
    const int index = m_atlas->FindCell(name);
    if (index < 0)
        return;
    m_atlas->GetCellRect(index, cx, cy, dx, dy);
    // Width and height size the quad, while dx and dy only size the texture area, so the cell is
    // stretched where they differ.
    AddTransformed(x, y, width, height, float(cx), float(cy), float(dx), float(dy), angle, scale, colour);
}

void CXSprite2D::Commit()
{
    CommitItems(m_count, m_committedCount, 4, 6);
}

void CXSprite2D::Draw()
{
    if (m_count != 0)
        CXPrimitive::Draw();
}

// [SECTION] CXSprite2DShader

CXSprite2DShader::CXSprite2DShader() = default;

// Defined here because the header only forward declares CXShader, and unique_ptr needs the
// complete type to delete it.
CXSprite2DShader::~CXSprite2DShader() = default;

HRESULT CXSprite2DShader::Init(CXDevice* device, int kind, const char* vsSource, std::size_t vsSize,
                               const char* psSource, std::size_t psSize)
{
    if (m_device)
        return S_OK;
    m_device = device;
    m_kind = kind;
    m_shader = std::make_unique<CXShader>();
    m_shader->Init(device, 1);
    // A failure is only noted in the result; the constant buffer and sampler are still made.
    HRESULT result = m_shader->CompileSources(vsSource, vsSize, psSource, psSize, kSpriteFormat, 3);
    if (m_shader->AddConstantBuffer(1, kConstantStageVertex, kConstantBytes) != S_OK)
        result = E_FAIL;
    platform::GpuSamplerDesc desc;
    desc.filter = platform::GpuFilter::MinMagMipPoint;
    desc.comparison = platform::GpuComparison(0);
    desc.minLod = desc.maxLod = 0.0f;
    std::fill(desc.borderColor, desc.borderColor + 4, 0.0f);
    desc.maxAnisotropy = 0;
    m_sampler = std::make_unique<CXTextureSampler>();
    if (m_sampler->Create(device, 1, desc) != S_OK)
        result = E_FAIL;
    return result;
}

void CXSprite2DShader::Release()
{
    m_sampler.reset();
    m_shader.reset();
    // Init does nothing while a device is set, so clearing it lets Init run again.
    m_device = nullptr;
}

// Floats 0 to 15 hold the rotation, 16 to 31 the projection and 32 to 35 four copies of the
// parameter.
void CXSprite2DShader::BuildConstants(float block[36]) const
{
    const Matrix4f rotation = MatrixRotationZf(m_rotation);
    std::memcpy(block, rotation.m, sizeof rotation.m);
    const float dpiScale = m_dpiScaling && m_device ? m_device->GetDpiScale() : 1.0f;
    ScreenProjection2D(block + 16, m_viewWidth, m_viewHeight, m_zoom, dpiScale);
    block[32] = block[33] = block[34] = block[35] = m_param;
}

HRESULT CXSprite2DShader::SetViewSize(float width, float height)
{
    m_viewWidth = width;
    m_viewHeight = height;
    if (width == 0 || height == 0)
        return E_FAIL;
    if (m_shader) {
        float block[36];
        // The other setters only store their values, so a new zoom or rotation takes effect at the
        // next call of SetViewSize.
        BuildConstants(block);
        m_shader->UpdateConstants(1, block);
        m_shader->Apply();
    }
    if (m_sampler)
        m_sampler->Set(0);
    return S_OK;
}
