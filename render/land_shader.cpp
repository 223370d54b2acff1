// The land shader set: shaders, sampler, constants and passes.
#include "render/land_shader.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "render/deferred_renderer.h"
#include "render/device.h"
#include "render/gbuffer_targets.h"
#include "render/land_mesh.h"
#include "render/shader.h"
#include "render/texture.h"

namespace {

// The keys name constant buffers within a shader: MakeShader registers them and the
// Set...Constants methods fill them by the same key.
struct ShaderEntry {
    const char16_t* vertex;
    const char16_t* pixel; // null: depth only
    int id;
    int vertexKey, vertexBytes;
    int pixelKey; // 0: no pixel constants
};

// Row i describes m_shaders[i], so the rows have to stay in the order of the index constants. Ids
// and keys repeat between forward and deferred rows; each key is used on its own shader object.
const ShaderEntry kShaders[CLandShader::kCount] = {
    {u"LAND3D_VSH", u"LAND3D_PSH", 100, 100, CLandShader::kVertexBytes3D, 200},
    {u"LAND2D_VSH", u"LAND3D_PSH", 101, 101, CLandShader::kVertexBytes2D, 201},
    {u"LAND3D_VSH", u"LAND3DK5_PSH", 110, 110, CLandShader::kVertexBytes3D, 210},
    {u"LAND2D_VSH", u"LAND3DK5_PSH", 111, 111, CLandShader::kVertexBytes2D, 211},
    {u"DR_LAND3D_VSH", u"DR_LAND3D_PSH", 100, 100, CLandShader::kVertexBytes3D, 200},
    {u"DR_LAND3D_VSH", u"DR_LAND3DK5_PSH", 110, 110, CLandShader::kVertexBytes3D, 210},
    {u"DR_LAND3D_SM_VSH", nullptr, 1000, 1001, CLandShader::kVertexBytes3D, 0},
};

// Every variant takes the land vertex format, so the same mesh can be drawn in each pass.
std::unique_ptr<CXShader> MakeShader(CXDevice* device, const ShaderEntry& entry)
{
    std::unique_ptr<CXShader> shader = MakeNamedShader(device, entry.id, entry.vertex, entry.pixel, kLandVertexFormat,
                                                       7);
    shader->AddConstantBuffer(entry.vertexKey, kConstantStageVertex, std::size_t(entry.vertexBytes));
    if (entry.pixelKey)
        shader->AddConstantBuffer(entry.pixelKey, kConstantStagePixel, CLandShader::kPixelBytes);
    return shader;
}

// Copies all elements in storage order, 16 floats for each slot of the constant arrays below.
void CopyMatrix(float* out, const Matrix4f& m)
{
    std::memcpy(out, m.m, sizeof m.m);
}

} // namespace

CLandShader::CLandShader()
{
    NormalizeFloat3(m_lightDirection, Vec3f{-2.0f, 1.0f, 3.0f});
}

CLandShader::~CLandShader()
{
    Release();
}

HRESULT CLandShader::Create(CXDevice* device)
{
    // Clears what an earlier Create made. It also nulls m_device, so the new device is stored
    // after it.
    Release();
    m_device = device;
    for (int i = kForward3D; i <= kPlanCompat; ++i)
        m_shaders[i] = MakeShader(device, kShaders[i]);
    platform::GpuSamplerDesc desc;
    desc.filter = platform::GpuFilter::MinMagMipLinear;
    desc.addressU = desc.addressV = desc.addressW = platform::GpuAddress::Clamp;
    // Both limits at 0 keep sampling on the largest mip level, whatever the filter says about
    // mips.
    desc.minLod = 0.0f;
    desc.maxLod = 0.0f;
    desc.maxAnisotropy = 0;
    std::fill(std::begin(desc.borderColor), std::end(desc.borderColor), 0.0f);
    m_sampler = std::make_unique<CXTextureSampler>();
    const HRESULT result = m_sampler->Create(device, 1, desc);
    // On failure the forward and plan shaders remain, but the deferred and shadow ones are not
    // made; Apply passes over those empty entries.
    if (result != S_OK) {
        m_sampler.reset();
        return result;
    }
    return CreateDeferred();
}

// Uses the device stored by Create, so it cannot run before it.
HRESULT CLandShader::CreateDeferred()
{
    for (int i = kDeferred; i < kCount; ++i)
        m_shaders[i] = MakeShader(m_device, kShaders[i]);
    return S_OK;
}

void CLandShader::Release()
{
    for (auto& shader : m_shaders)
        shader.reset();
    m_sampler.reset();
    m_device = nullptr;
}

void CLandShader::ResetTransform()
{
    m_offset[0] = m_offset[1] = m_offset[2] = 0.0f;
    m_scaleX = m_scaleZ = 1.0f;
}

void CLandShader::SetOffset(float x, float y, float z)
{
    m_offset[0] = x;
    // Height has no meaning in the plan, so the mode must be chosen before the offset. The new
    // offset reaches the shader with the next Begin or UpdateBlockConstants.
    m_offset[1] = m_mode3D ? y : 0.0f;
    m_offset[2] = z;
}

void CLandShader::SetScale(float sx, float sz)
{
    m_scaleX = sx;
    m_scaleZ = sz;
}

void CLandShader::SetLight(const Vec3f& direction, const float colour[4])
{
    // Stored as given, without normalising.
    m_lightDirection = direction;
    std::copy(colour, colour + 4, m_lightColour);
}

void CLandShader::SetAmbient(const float colour[4])
{
    std::copy(colour, colour + 4, m_ambient);
}

void CLandShader::SetFog(float start, float end, const float colour[4])
{
    // Values that break the order are ignored and the old fog stays, so the range end - start sent
    // to the shader is positive. Written as a negated test, it also rejects NaN.
    if (!(end > 1.0f && start > 0.0f && start < end))
        return;
    m_fogStart = start;
    m_fogEnd = end;
    std::copy(colour, colour + 4, m_fogColour);
}

void CLandShader::SetCamera(const Vec3f& eye, const Vec3f& look, const Vec3f& up, float fovDegrees, float nearZ,
                            float farZ)
{
    // The eye is kept relative to the look point, while the view matrix uses the absolute
    // positions.
    m_eye = eye - look;
    m_view = MatrixLookAtRHf(eye, look, up);
    // Half the angle in radians: 90 degrees gives about 0.785, and its cotangent c is 1.
    const float half = fovDegrees * 3.14159265f / 360.0f;
    const float c = std::cos(half) / std::sin(half);
    Matrix4f p;
    p.m[0] = c / m_aspect;
    // Uses the aspect stored by the last Begin; a later Begin with another view shape does not
    // recompute the projection.
    p.m[5] = c;
    // Right-handed, looking along -z, with depth from 0 to 1: z = -nearZ comes out as 0 and z =
    // -farZ as farZ / farZ = 1.
    p.m[10] = farZ / (nearZ - farZ);
    p.m[11] = -1.0f;
    p.m[14] = nearZ * farZ / (nearZ - farZ);
    m_projection = p;
}

void CLandShader::BindTextures(CXTexture* const textures[kLandTextureSlots])
{
    for (int slot = 0; slot < kLandTextureSlots; ++slot) {
        // A null texture leaves the slot as it was; the sampler is set regardless.
        if (textures && textures[slot])
            textures[slot]->Set(slot);
        // One sampler serves the four layers.
        if (m_sampler)
            m_sampler->Set(slot);
    }
}

void CLandShader::Apply(int index)
{
    if (m_shaders[index])
        m_shaders[index]->Apply();
}

HRESULT CLandShader::Begin(int viewWidth, int viewHeight, CXTexture* const textures[kLandTextureSlots])
{
    // An empty view is refused before anything is stored, which also keeps the aspect from
    // dividing by zero.
    if (viewWidth <= 0 || viewHeight <= 0)
        return E_FAIL;
    m_viewWidth = float(viewWidth);
    m_viewHeight = float(viewHeight);
    m_aspect = m_viewWidth / m_viewHeight;
    if (m_mode3D)
        return Begin3D(textures);
    Set2DConstants();
    Apply(m_compatMode ? kPlanCompat : kPlan);
    BindTextures(textures);
    return S_OK;
}

HRESULT CLandShader::Begin3D(CXTexture* const textures[kLandTextureSlots])
{
    Set3DConstants();
    // The shadow pass wins over deferred mode and binds no targets itself. In deferred mode
    // without a renderer the land goes into whatever is bound.
    if (m_shadowPass) {
        Apply(kShadow);
    } else if (m_deferred) {
        if (m_renderer)
            m_renderer->SetTargets(kGBufferSurfaceSlots, 6);
        Apply(m_compatMode ? kDeferredCompat : kDeferred);
    } else {
        Apply(m_compatMode ? kForward3DCompat : kForward3D);
    }
    BindTextures(textures);
    return S_OK;
}

// For use between blocks of one pass: after SetOffset it sends new constants without binding
// shader, textures or targets again.
void CLandShader::UpdateBlockConstants()
{
    if (m_mode3D)
        Set3DConstants();
    else
        Set2DConstants();
}

void CLandShader::End()
{
    if (m_mode3D)
        End3D();
}

void CLandShader::End3D()
{
    // Mirrors Begin3D: only the deferred branch bound targets, so only it resets them. The mode
    // flags must therefore stay the same from Begin to End.
    if (m_shadowPass || !m_deferred)
        return;
    if (m_renderer)
        m_renderer->ResetTargets();
}

void CLandShader::Build3DVertexConstants(float out[48]) const
{
    // World, view and projection, 16 floats each; the offset moves block-relative vertices to
    // their place.
    CopyMatrix(out, MatrixTranslationf(m_offset[0], m_offset[1], m_offset[2]));
    CopyMatrix(out + 16, m_view);
    CopyMatrix(out + 32, m_projection);
}

void CLandShader::Build2DVertexConstants(float out[32]) const
{
    // Block vertex to view pixels: px = x sx + ox, py = z sz + oz.
    Matrix4f toPixels;
    toPixels.m[0] = m_scaleX;
    // Element 9 carries block z into pixel y. With a scale of 2 and an offset of 5, a vertex at z
    // = 20 lands on pixel row 45.
    toPixels.m[9] = m_scaleZ;
    toPixels.m[12] = m_offset[0];
    toPixels.m[13] = m_offset[2];
    toPixels.m[15] = 1.0f;
    // Pixels to clip space, the top-left pixel corner at (-1, 1); the land
    // lies at the far end so everything of the plan draws over it.
    float k = m_planZoom;
    if (m_displayScaleFlag && m_device)
        k *= m_device->GetDpiScale();
    Matrix4f toClip;
    // With k = 1 and a view 800 wide the factor is 0.0025, so pixel 400 maps to 400 x 0.0025 - 1 =
    // 0, the centre. The y factor is negative because pixel rows grow downwards. Before the first
    // Begin sets a size, the factor is 0 instead of a division by zero.
    toClip.m[0] = m_viewWidth > 0.0f ? 2.0f * k / m_viewWidth : 0.0f;
    toClip.m[5] = m_viewHeight > 0.0f ? -2.0f * k / m_viewHeight : 0.0f;
    toClip.m[12] = -1.0f;
    toClip.m[13] = 1.0f;
    toClip.m[14] = 0.999f;
    toClip.m[15] = 1.0f;
    CopyMatrix(out, toPixels);
    CopyMatrix(out + 16, toClip);
}

void CLandShader::BuildPixelConstants(float out[20], bool plan) const
{
    const float fog[8] = {m_fogStart,     m_fogEnd,       m_fogEnd - m_fogStart, 0.0f,
                          m_fogColour[0], m_fogColour[1], m_fogColour[2],        m_fogColour[3]};
    // The plan sends these fixed fog values, laid out as start, end, range, 0 and colour, and
    // ignores SetFog.
    const float planFog[8] = {500.0f, 1500.0f, 1000.0f, 0.0f, 0.5f, 0.0f, 0.5f, 0.0f};
    std::copy(plan ? planFog : fog, (plan ? planFog : fog) + 8, out);
    // Three rows of four after the 8 fog floats make up the 20. The fourth value of each is 0, so
    // the alpha of ambient and light is not passed on.
    const float rows[12] = {m_ambient[0],       m_ambient[1],       m_ambient[2],       0.0f,
                            m_lightDirection.x, m_lightDirection.y, m_lightDirection.z, 0.0f,
                            m_lightColour[0],   m_lightColour[1],   m_lightColour[2],   0.0f};
    std::copy(std::begin(rows), std::end(rows), out + 8);
}

void CLandShader::Set3DConstants()
{
    if (m_shadowPass) {
        CXShader* shadow = m_shaders[kShadow].get();
        if (!shadow)
            return;
        float rows[48];
        CopyMatrix(rows, MatrixTranslationf(m_offset[0], m_offset[1], m_offset[2]));
        if (m_renderer) {
            // The cascade index is limited to the valid range before it picks the light's
            // matrices.
            const int cascade = std::clamp(m_renderer->m_currentCascade, 0, kShadowCascadeCount - 1);
            CopyMatrix(rows + 16, m_renderer->GetCascadeView(cascade));
            CopyMatrix(rows + 32, m_renderer->GetCascadeProjection(cascade));
        } else {
            CopyMatrix(rows + 16, MatrixIdentityf());
            CopyMatrix(rows + 32, MatrixIdentityf());
        }
        // The key repeats the one in the shadow row of kShaders, so change both together. That row
        // has no pixel buffer, hence the return before the pixel constants.
        shadow->UpdateConstants(1001, rows);
        return;
    }
    // The same choice as in Begin3D; if the two differed, the constants would go to a shader other
    // than the one applied.
    const int index = m_deferred ? (m_compatMode ? kDeferredCompat : kDeferred)
                                 : (m_compatMode ? kForward3DCompat : kForward3D);
    CXShader* shader = m_shaders[index].get();
    if (!shader)
        return;
    float vertex[48];
    float pixel[20];
    Build3DVertexConstants(vertex);
    BuildPixelConstants(pixel, false);
    shader->UpdateConstants(kShaders[index].vertexKey, vertex);
    shader->UpdateConstants(kShaders[index].pixelKey, pixel);
}

void CLandShader::Set2DConstants()
{
    // Has to match the index that Begin applies for the plan.
    const int index = m_compatMode ? kPlanCompat : kPlan;
    CXShader* shader = m_shaders[index].get();
    if (!shader)
        return;
    float vertex[32];
    float pixel[20];
    Build2DVertexConstants(vertex);
    BuildPixelConstants(pixel, true);
    shader->UpdateConstants(kShaders[index].vertexKey, vertex);
    shader->UpdateConstants(kShaders[index].pixelKey, pixel);
}
