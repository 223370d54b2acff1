/*
 * Draws batches of 2D lines given in pixel coordinates. The mesh base holds the lines on the CPU,
 * Commit copies them to the vertex buffer and binds it, and Draw then issues them as a line list.
 * The shader half gathers transform, colour, depth and zoom in plain setters that touch no GPU
 * state. Those values reach the shader when SetViewSize or UpdateConstants packs them into one
 * constant block, so a setter called later needs another UpdateConstants before the draw.
 */
#include "render/line2d.h"

#include <algorithm>
#include <cstring>

#include "core/math/geometry.h"
#include "render/device.h"
#include "render/shader.h"
#include "render/vertex_format.h"

namespace {

// Shared by the batch and the shader's input layout, so it must follow the member order of
// Line2DVertex.
constexpr int kLineFormat[] = {VC_POSITION3, VC_COLOUR};

} // namespace

// [SECTION] CXLine2D

std::unique_ptr<CLine2DMesh> CXLine2D::Clone() const
{
    // The copy carries the committed count but no GPU buffer, so the HasVertexBuffer test in
    // Commit is what makes a clone upload its lines.
    return std::make_unique<CXLine2D>(*this);
}

HRESULT CXLine2D::Create(CXDevice* device, int capacity)
{
    if (CreateLines(capacity) != S_OK)
        return E_FAIL;
    AttachDevice(device);
    // Set by hand because the vertices live in the mesh's own array, not in the primitive's vertex
    // data.
    m_stride = sizeof(Line2DVertex);
    SetVertexFormat(kLineFormat, 2);
    SetTopology(kTopologyLineList);
    return S_OK;
}

void CXLine2D::Commit()
{
    const int count = GetLineCount();
    if (count == 0)
        return;
    // A failed upload leaves the committed count as it was, so the next Commit tries again.
    if (count != GetCommittedCount() || !HasVertexBuffer()) {
        const std::size_t lineBytes = 2 * sizeof(Line2DVertex);
        if (UploadVertexRange(GetVertices(), std::size_t(count) * lineBytes, std::size_t(GetCapacity()) * lineBytes) ==
            S_OK) {
            // Two vertices per line: 10 lines draw 20 vertices.
            m_verticesToDraw = std::uint32_t(count) * 2u;
            SetCommittedCount(count);
        }
    }
    Bind();
}

void CXLine2D::Draw()
{
    // Commit returns early for an empty batch and leaves the old m_verticesToDraw in place, so
    // this test keeps lines that were removed from being drawn.
    if (GetLineCount() != 0)
        CXPrimitive::Draw();
}

std::unique_ptr<CLine2DMesh> CXLine2D::MakeForDevice(RenderDeviceHandle device, int capacity)
{
    auto line = std::make_unique<CXLine2D>();
    if (line->Create(static_cast<CXDevice*>(device), capacity) != S_OK)
        return nullptr;
    return line;
}

// [SECTION] CXLine2DShader

void ScreenProjection2D(float m[16], float width, float height, float zoom, float dpiScale)
{
    // Row-vector layout with the translation in m[12] and m[13]. With width 800 and zoom and DPI
    // scale 1, m[0] is 0.0025, so x = 0 gives -1, 400 gives 0 and 800 gives 1. The y factor is
    // negative because pixel y runs down while clip y runs up.
    std::memset(m, 0, 16 * sizeof(float));
    m[0] = 2.0f * zoom * dpiScale / width;
    m[5] = -2.0f * zoom * dpiScale / height;
    m[10] = 1.0f;
    m[12] = -1.0f;
    m[13] = 1.0f;
    m[15] = 1.0f;
}

CXLine2DShader::CXLine2DShader() = default;

CXLine2DShader::~CXLine2DShader() = default;

HRESULT CXLine2DShader::Init(CXDevice* device, const char* vsSource, std::size_t vsSize, const char* psSource,
                             std::size_t psSize)
{
    if (m_device)
        return S_OK;
    m_device = device;
    m_shader = std::make_unique<CXShader>();
    m_shader->Init(device, 1);
    HRESULT result = m_shader->CompileSources(vsSource, vsSize, psSource, psSize, kLineFormat, 2);
    if (m_shader->AddConstantBuffer(1, kConstantStageVertex, kConstantBytes) != S_OK)
        result = E_FAIL;
    return result;
}

void CXLine2DShader::Release()
{
    m_shader.reset();
    // Init returns at once while a device is set, so clearing it lets the shader be built again.
    m_device = nullptr;
}

HRESULT CXLine2DShader::SetViewSize(const platform::RECT& rect)
{
    m_viewWidth = float(rect.right - rect.left);
    m_viewHeight = float(rect.bottom - rect.top);
    // Leaving here keeps ScreenProjection2D from dividing by a zero width or height.
    if (m_viewWidth == 0 || m_viewHeight == 0)
        return E_FAIL;
    UpdateConstants();
    if (m_shader)
        m_shader->Apply();
    return S_OK;
}

void CXLine2DShader::SetTranslation(float x, float y)
{
    m_translation[0] = x;
    m_translation[1] = y;
    m_flags |= kTranslation;
}

void CXLine2DShader::SetScale(float x, float y)
{
    m_scale[0] = x;
    m_scale[1] = y;
    m_flags |= kScale;
}

void CXLine2DShader::SetRotation(float radians)
{
    m_rotation = radians;
    m_flags |= kRotation;
}

void CXLine2DShader::SetAux(float value, float pointX, float pointY)
{
    m_auxValue = value;
    m_auxPoint[0] = pointX;
    m_auxPoint[1] = pointY;
    m_flags |= kAuxiliary;
}

void CXLine2DShader::SetColour(const float rgba[4])
{
    std::copy(rgba, rgba + 4, m_colour);
}

void CXLine2DShader::SetDepth(float depth)
{
    m_depth = std::clamp(depth, 0.0f, 1.0f);
}

void CXLine2DShader::BuildConstants(float block[44]) const
{
    // Scale, then rotation, then translation: with scale 2 and translation 10, x = 5 lands on 20,
    // where the opposite order would give 30. A part whose flag is clear is skipped, so
    // ResetTransform need not reset the stored values.
    Matrix4f world = MatrixIdentityf();
    if (m_flags & kScale)
        world = MatrixMultiplyf(world, MatrixScalingf(m_scale[0], m_scale[1], 1.0f));
    if (m_flags & kRotation)
        world = MatrixMultiplyf(world, MatrixRotationZf(m_rotation));
    if (m_flags & kTranslation)
        world = MatrixMultiplyf(world, MatrixTranslationf(m_translation[0], m_translation[1], 0.0f));
    std::memcpy(block, world.m, sizeof world.m);
    const float dpiScale = m_dpiScaling && m_device ? m_device->GetDpiScale() : 1.0f;
    ScreenProjection2D(block + 16, m_viewWidth, m_viewHeight, m_zoom, dpiScale);
    // After the two matrices (floats 0 to 31) come colour at 32, the auxiliary point and value at
    // 36 and depth at 43; 44 floats make the 176 bytes of kConstantBytes.
    std::copy(m_colour, m_colour + 4, block + 32);
    const bool aux = m_flags & kAuxiliary;
    block[36] = aux ? m_auxPoint[0] : 0.0f;
    block[37] = aux ? m_auxPoint[1] : 0.0f;
    block[38] = 0.0f;
    block[39] = aux ? m_auxValue : 0.0f;
    block[40] = block[41] = block[42] = 0.0f;
    block[43] = m_depth;
}

void CXLine2DShader::UpdateConstants()
{
    if (!m_shader)
        return;
    float block[44];
    BuildConstants(block);
    m_shader->UpdateConstants(1, block);
}
