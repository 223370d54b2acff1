// The car shader sets.
//
// Index
//   [SECTION] Shared state
//   [SECTION] CPRMTrainShader
//   [SECTION] CPRMTrainLodShader
#include "render/train_shader.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/gpu/gpu_device.h"
#include "render/deferred_renderer.h"
#include "render/device.h"
#include "render/shader.h"
#include "render/structure_shader.h"
#include "render/texture.h"
#include "render/vertex_format.h"

namespace {

// The layouts repeat the element order of the vertex formats set in the model classes; a change to
// one needs the same change in the other, or the shaders read the wrong vertex fields.
constexpr int kTrainLayout[] = {VC_POSITION3, VC_NORMAL, VC_TEXCOORD};
constexpr int kLodLayout[] = {VC_POSITION3, VC_POSITION3, VC_NORMAL, VC_NORMAL, VC_TEXCOORD};
constexpr float kZeroFactor[4] = {0, 0, 0, 0};

// Returns the sampler even when its creation failed, so callers must look at result and not at the
// pointer.
std::unique_ptr<CXTextureSampler> PointClampSampler(CXDevice* device, HRESULT& result)
{
    platform::GpuSamplerDesc desc;
    desc.filter = platform::GpuFilter::MinMagMipPoint;
    desc.addressU = desc.addressV = desc.addressW = platform::GpuAddress::Clamp;
    auto sampler = std::make_unique<CXTextureSampler>();
    result = sampler->Create(device, 1, desc);
    return sampler;
}

void CopyMatrix(float* out, const Matrix4f& m)
{
    std::memcpy(out, m.m, sizeof m.m);
}

void ApplyBlendDesc(CXDevice* device, const platform::GpuBlendDesc& desc)
{
    if (platform::GpuDevice* gpu = GpuOf(device))
        gpu->SetBlendState(&desc, kZeroFactor, 0xFFFFFFFFu);
}

// One surface kind's shader names, ids and constant buffer sizes. Pixel sizes count 16-byte rows
// as BuildPixelConstants lays them out: 128 is 8 rows, 160 is 10 and 16 is a single row.
struct TrainKind {
    int forwardId;
    const char16_t* forwardVertex;
    const char16_t* forwardPixel;
    int forwardPixelBytes;
    int deferredId;
    const char16_t* deferredPixel;
    int deferredPixelBytes;
    int gbufferKind; // the slot list bound in the deferred pass
};
// Indexed by the surface kind, so the order of the entries matters. Kind 3 differs from kind 0
// just in its deferred pixel shader and that shader's buffer, which has two more rows for the
// reference points.
const TrainKind kTrainKindTable[kTrainKinds] = {
    {100, u"TRAINA_VSH", u"TRAINA_PSH", 128, 100, u"DR_TRAIN_PSH", 128, 0},
    {101, u"TRAINW_VSH", u"TRAINW_PSH", 160, 200, u"DR_TRAIN_WIN_PSH", 160, 1},
    {102, u"TRAINB_VSH", u"TRAINB_PSH", 128, 300, u"DR_TRAIN_LED_PSH", 16, 2},
    {100, u"TRAINA_VSH", u"TRAINA_PSH", 128, 100, u"DR_TRAIN_MAJO_PSH", 160, 0},
};

struct SlotList {
    const int* slots;
    int count;
};
// Indexed by TrainKind::gbufferKind, not by the surface kind: kinds 0 and 3 share the first list.
const SlotList kGBufferLists[3] = {{kGBufferSurfaceSlots, 6}, {kGBufferGlassSlots, 6}, {kGBufferLampSlots, 1}};

void BindGBuffer(CXDeferredRenderer* renderer, int kind)
{
    if (renderer)
        renderer->SetTargets(kGBufferLists[kind].slots, kGBufferLists[kind].count);
}

} // namespace

// [SECTION] Shared state

CTrainShaderState::CTrainShaderState()
{
    // The vector has length sqrt(14), about 3.742, so the starting direction is about (-0.535,
    // 0.267, 0.802).
    NormalizeFloat3(m_lightDirection, Vec3f{-2.0f, 1.0f, 3.0f});
}

void CTrainShaderState::SetPosition(const Vec3f& point)
{
    m_position = point;
    m_flags |= kPosition;
}

void CTrainShaderState::SetOffset(const Vec3f& point)
{
    m_offset = point;
    m_flags |= kOffset;
}

void CTrainShaderState::SetScale(const Vec3f& scale)
{
    m_scale = scale;
    m_flags |= kScale;
}

void CTrainShaderState::SetRotationX(float angle)
{
    m_angles[0] = angle;
    m_flags |= kRotationX;
}

void CTrainShaderState::SetRotationY(float angle)
{
    m_angles[1] = angle;
    m_flags |= kRotationY;
}

void CTrainShaderState::SetRotationZ(float angle)
{
    m_angles[2] = angle;
    m_flags |= kRotationZ;
}

void CTrainShaderState::SetMatrices(const Matrix4f& world, const Matrix4f& normal)
{
    m_world = world;
    m_normal = normal;
    // Assigned, not or-ed, so earlier setters no longer count. A later SetPosition makes the flags
    // 0x1001, and BuildWorld then composes from the parts and ignores both matrices.
    m_flags = kExplicit;
}

void CTrainShaderState::SetAmbient(const float rgba[4])
{
    std::copy(rgba, rgba + 4, m_ambient);
}

void CTrainShaderState::SetFog(float nearZ, float farZ, const float colour[4])
{
    // Written as a negated test so that a NaN distance, which fails each comparison, is refused
    // too. The previous fog then stays in force.
    if (!(farZ > 1.0f && nearZ > 0.0f && nearZ < farZ))
        return;
    m_fogNear = nearZ;
    m_fogFar = farZ;
    std::copy(colour, colour + 4, m_fogColour);
}

void CTrainShaderState::SetCamera(const Vec3f& eye, const Vec3f& target, const Vec3f& up, float fovDegrees, float nearZ,
                                  float farZ)
{
    // Keeps the offset from the target to the eye, not the eye's position. The pixel constants
    // receive this value, while the view matrix is built from the real positions.
    m_eye = eye - target;
    m_view = MatrixLookAtRHf(eye, target, up);
    // Uses the aspect ratio of the last successful BeginView, so after a change of view size Begin
    // must run before SetCamera for the new ratio to count.
    m_projection = MatrixPerspectiveFovRHf(fovDegrees * kDegreesToRadians, m_aspect, nearZ, farZ);
}

// Composes the world matrix in a fixed order, whatever order the setters were called in: Z
// rotation, offset, scale, X rotation, Y rotation, position. With no flags set, both results are
// identity.
void CTrainShaderState::BuildWorld(Matrix4f& world, Matrix4f& rotation) const
{
    // Compares the whole value instead of testing the bit, so one further flag is enough to leave
    // the explicit matrices.
    if (m_flags == kExplicit) {
        world = m_world;
        rotation = m_normal;
        return;
    }
    Matrix4f w = (m_flags & kRotationZ) ? MatrixRotationZf(m_angles[2]) : MatrixIdentityf();
    // From here the rotation matrix gathers the rotations alone; offset, scale and position go
    // into the world matrix only.
    Matrix4f r = w;
    if (m_flags & kOffset)
        w = MatrixMultiplyf(w, MatrixTranslationf(m_offset));
    if (m_flags & kScale)
        w = MatrixMultiplyf(w, MatrixScalingf(m_scale));
    if (m_flags & kRotationX) {
        w = MatrixMultiplyf(w, MatrixRotationXf(m_angles[0]));
        r = MatrixMultiplyf(r, MatrixRotationXf(m_angles[0]));
    }
    if (m_flags & kRotationY) {
        w = MatrixMultiplyf(w, MatrixRotationYf(m_angles[1]));
        r = MatrixMultiplyf(r, MatrixRotationYf(m_angles[1]));
    }
    if (m_flags & kPosition)
        w = MatrixMultiplyf(w, MatrixTranslationf(m_position));
    world = w;
    rotation = r;
}

HRESULT CTrainShaderState::BeginView(int width, int height)
{
    m_width = width;
    m_height = height;
    // Rejects an empty view before the division below. A 1920 by 1080 view gives about 1.778;
    // after a failure the earlier ratio stays.
    if (width == 0 || height == 0)
        return E_FAIL;
    m_aspect = float(width) / float(height);
    return S_OK;
}

void CTrainShaderState::CascadeRows(float out[32]) const
{
    // The renderer is the source of the cascade data, so m_renderer matters in the shadow pass as
    // well as in the deferred one.
    WriteCascadeRows(out, m_renderer);
}

// [SECTION] CPRMTrainShader

CPRMTrainShader::CPRMTrainShader()
{
    // Glass blends its targets differently, so each needs its own preset. Kinds 0 and 3 keep the
    // default description.
    m_blends[1].independent = true;
    const int glass[7] = {13, 7, 0, 0, 0, 7, 0};
    for (int i = 0; i < 7; ++i)
        BlendDescForPreset(m_blends[1].target[i], glass[i]);
    // Lamps bind a single G-buffer slot, so one target is enough.
    BlendDescForPreset(m_blends[2].target[0], 7);
}

CPRMTrainShader::~CPRMTrainShader()
{
    // The destructor is defined in this file because deleting through the unique_ptr members needs
    // the full shader and sampler types, which the header only declares.
    Release();
}

HRESULT CPRMTrainShader::Init(CXDevice* device)
{
    m_device = device;
    for (int kind = 0; kind < kTrainKinds; ++kind) {
        const TrainKind& k = kTrainKindTable[kind];
        m_forward[kind] = MakeNamedShader(device, k.forwardId, k.forwardVertex, k.forwardPixel, kTrainLayout, 3);
        // UpdateConstants addresses the buffers by these ids, 100 for the vertex stage and 200 for
        // the pixel stage. The 256 bytes hold four matrices of 16 floats each.
        m_forward[kind]->AddConstantBuffer(100, kConstantStageVertex, 256);
        m_forward[kind]->AddConstantBuffer(200, kConstantStagePixel, std::size_t(k.forwardPixelBytes));
    }
    HRESULT result = S_OK;
    m_sampler = PointClampSampler(device, result);
    // Leaves the deferred and shadow shaders unmade; Begin and UpdateConstants test each pointer
    // before using it.
    if (result != S_OK)
        return result;
    return InitDeferred();
}

// Relies on m_device, so Init must have run first. The kinds share one deferred vertex shader and
// differ in the pixel shader.
HRESULT CPRMTrainShader::InitDeferred()
{
    for (int kind = 0; kind < kTrainKinds; ++kind) {
        const TrainKind& k = kTrainKindTable[kind];
        m_deferredShaders[kind] = MakeNamedShader(m_device, k.deferredId, u"DR_TRAIN_VSH", k.deferredPixel,
                                                  kTrainLayout, 3);
        m_deferredShaders[kind]->AddConstantBuffer(100, kConstantStageVertex, 256);
        m_deferredShaders[kind]->AddConstantBuffer(200, kConstantStagePixel, std::size_t(k.deferredPixelBytes));
    }
    // No pixel shader is given for the shadow map. The 192 bytes are 48 floats: the world matrix
    // in 16 and the cascade rows in 32.
    m_shadow = MakeNamedShader(m_device, 2000, u"DR_TRAIN_SM_VSH", nullptr, kTrainLayout, 3);
    m_shadow->AddConstantBuffer(2001, kConstantStageVertex, 192);
    return S_OK;
}

// Can be called repeatedly, as resetting an empty pointer does nothing. The transform, light and
// fog settings survive it.
void CPRMTrainShader::Release()
{
    for (auto& shader : m_forward)
        shader.reset();
    for (auto& shader : m_deferredShaders)
        shader.reset();
    m_shadow.reset();
    m_sampler.reset();
}

void CPRMTrainShader::SetLight(const Vec3f& direction, const float colour[4], const float secondColour[4])
{
    m_lightDirection = direction;
    std::copy(colour, colour + 4, m_lightColour);
    std::copy(secondColour, secondColour + 4, m_secondLightColour);
}

int CPRMTrainShader::Kind() const
{
    // m_kind is a public field, and its value indexes several arrays of kTrainKinds entries.
    // Clamping keeps the index in range: -1 becomes 0 and 7 becomes 3.
    return std::clamp(m_kind, 0, kTrainKinds - 1);
}

// Chooses the pass from the public flags and binds that pass's shader. An empty view fails before
// anything is bound.
HRESULT CPRMTrainShader::Begin(int width, int height)
{
    if (BeginView(width, height) != S_OK)
        return E_FAIL;
    if (m_sampler)
        m_sampler->Set(0);
    const int kind = Kind();
    // The shadow pass is tested first, so it wins when m_deferred is set as well.
    if (m_shadowPass) {
        if (m_shadow)
            m_shadow->Apply();
        ApplyBlendDesc(m_device, m_blends[0]);
    } else if (m_deferred) {
        BindGBuffer(m_renderer, kTrainKindTable[kind].gbufferKind);
        if (m_deferredShaders[kind])
            m_deferredShaders[kind]->Apply();
        ApplyBlendDesc(m_device, m_blends[kind]);
    } else if (m_forward[kind]) {
        // The forward pass sets no blend state; the one already active on the device applies.
        m_forward[kind]->Apply();
    }
    return S_OK;
}

// Fills rows of four floats and returns how many are in use. Rows 0 and 1 hold fog, rows 2 to 7
// the eye, material and lights, and rows 8 and 9 depend on the kind. Lamps use a single row
// instead.
int CPRMTrainShader::BuildPixelConstants(float out[40]) const
{
    std::fill(out, out + 40, 0.0f);
    const int kind = Kind();
    if (kind == 2) {
        out[0] = m_led;
        return 1;
    }
    WriteFogRows(out, m_fogNear, m_fogFar, m_fogColour);
    WriteModelLightRows(out + 8, m_eye, m_material, m_ambient, m_lightDirection, m_lightColour, m_secondLightColour);
    if (kind == 1) {
        // Row 8 repeats the window factor in its four floats; row 9 carries the view size in
        // pixels.
        std::fill(out + 32, out + 36, m_windowFactor);
        out[36] = float(m_width);
        out[37] = float(m_height);
        return 10;
    }
    if (kind == 3) {
        // Point 0 fills floats 32 to 34 with a 1 at 35, and point 1 fills 36 to 38 with a 1 at 39,
        // the end of the array.
        for (int p = 0; p < 2; ++p) {
            std::copy(m_referencePoints[p], m_referencePoints[p] + 3, out + 32 + 4 * p);
            out[35 + 4 * p] = 1.0f;
        }
        return 10;
    }
    return 8;
}

void CPRMTrainShader::UpdateConstants()
{
    Matrix4f world, rotation;
    BuildWorld(world, rotation);
    if (m_shadowPass) {
        if (!m_shadow)
            return;
        float rows[48];
        CopyMatrix(rows, world);
        CascadeRows(rows + 16);
        m_shadow->UpdateConstants(2001, rows);
        return;
    }
    const int kind = Kind();
    // Makes the same choice as Begin, so the kind and the pass flags must not change between the
    // two calls, or the constants go to a shader that is not bound.
    CXShader* shader = m_deferred ? m_deferredShaders[kind].get() : m_forward[kind].get();
    if (!shader)
        return;
    float vertex[64];
    WriteTransformRows(vertex, world, m_view, m_projection, rotation);
    shader->UpdateConstants(100, vertex);
    // Holds 160 bytes, the largest pixel buffer in the kind table, so the row count returned below
    // is not needed.
    float pixel[40];
    BuildPixelConstants(pixel);
    shader->UpdateConstants(200, pixel);
}

void CPRMTrainShader::End()
{
    // Mirrors the branch of Begin that bound the G-buffer; the other passes changed no targets.
    if (m_deferred && !m_shadowPass && m_renderer)
        m_renderer->ResetTargets();
}

// [SECTION] CPRMTrainLodShader

CPRMTrainLodShader::CPRMTrainLodShader() = default;

CPRMTrainLodShader::~CPRMTrainLodShader()
{
    Release();
}

HRESULT CPRMTrainLodShader::Init(CXDevice* device)
{
    m_device = device;
    m_forward = MakeNamedShader(device, 100, u"TRAINLOD_VSH", u"TRAINLOD_PSH", kLodLayout, 5);
    // 272 bytes are 68 floats: four matrices and one more row whose last float is the blend
    // factor. The pixel buffer's 112 bytes are 28 floats.
    m_forward->AddConstantBuffer(100, kConstantStageVertex, 272);
    m_forward->AddConstantBuffer(200, kConstantStagePixel, 112);
    HRESULT result = S_OK;
    m_sampler = PointClampSampler(device, result);
    if (result != S_OK)
        return result;
    return InitDeferred();
}

HRESULT CPRMTrainLodShader::InitDeferred()
{
    m_deferredShader = MakeNamedShader(m_device, 1000, u"DR_TRAINLOD_VSH", u"DR_TRAINLOD_PSH", kLodLayout, 5);
    m_deferredShader->AddConstantBuffer(100, kConstantStageVertex, 272);
    m_deferredShader->AddConstantBuffer(200, kConstantStagePixel, 112);
    m_shadow = MakeNamedShader(m_device, 2000, u"DR_TRAINLOD_SM_VSH", nullptr, kLodLayout, 5);
    m_shadow->AddConstantBuffer(2001, kConstantStageVertex, 208);
    m_blendDesc = {};
    return S_OK;
}

void CPRMTrainLodShader::Release()
{
    m_forward.reset();
    m_deferredShader.reset();
    m_shadow.reset();
    m_sampler.reset();
}

void CPRMTrainLodShader::SetLight(const Vec3f& direction, const float colour[4])
{
    m_lightDirection = direction;
    std::copy(colour, colour + 4, m_lightColour);
}

void CPRMTrainLodShader::SetBlend(float value)
{
    m_blend = std::clamp(value, 0.0f, 1.0f);
}

HRESULT CPRMTrainLodShader::Begin(int width, int height)
{
    if (BeginView(width, height) != S_OK)
        return E_FAIL;
    if (m_sampler)
        m_sampler->Set(0);
    if (m_shadowPass) {
        if (m_shadow)
            m_shadow->Apply();
        ApplyBlendDesc(m_device, m_blendDesc);
    } else if (m_deferred) {
        // Uses the same target list as the car body, so these models fill the six surface slots.
        BindGBuffer(m_renderer, 0);
        ApplyBlendDesc(m_device, m_blendDesc);
        if (m_deferredShader)
            m_deferredShader->Apply();
    } else if (m_forward) {
        m_forward->Apply();
    }
    return S_OK;
}

void CPRMTrainLodShader::UpdateConstants()
{
    Matrix4f world, rotation;
    BuildWorld(world, rotation);
    if (m_shadowPass) {
        if (!m_shadow)
            return;
        // Zeroed because floats 48 to 50 have no value of their own; the blend factor closes the
        // row at 51.
        float rows[52] = {};
        CopyMatrix(rows, world);
        CascadeRows(rows + 16);
        rows[51] = m_blend;
        m_shadow->UpdateConstants(2001, rows);
        return;
    }
    CXShader* shader = m_deferred ? m_deferredShader.get() : m_forward.get();
    if (!shader)
        return;
    float vertex[68] = {};
    WriteTransformRows(vertex, world, m_view, m_projection, rotation);
    vertex[67] = m_blend;
    shader->UpdateConstants(100, vertex);
    float pixel[28];
    WriteFogRows(pixel, m_fogNear, m_fogFar, m_fogColour);
    // Five rows follow the two fog rows, giving 8 + 20 = 28 floats. The second light colour has no
    // place in this layout.
    const float rows[20] = {
        m_eye.x,
        m_eye.y,
        m_eye.z,
        0.0f,
        m_material[0],
        m_material[1],
        0.0f,
        0.0f,
        m_ambient[0],
        m_ambient[1],
        m_ambient[2],
        0.0f,
        m_lightDirection.x,
        m_lightDirection.y,
        m_lightDirection.z,
        0.0f,
        m_lightColour[0],
        m_lightColour[1],
        m_lightColour[2],
        0.0f,
    };
    std::copy(std::begin(rows), std::end(rows), pixel + 8);
    shader->UpdateConstants(200, pixel);
}

void CPRMTrainLodShader::End()
{
    if (m_deferred && !m_shadowPass && m_renderer)
        m_renderer->ResetTargets();
}

// One instance for the whole program, built on the first call. Settings made by one user therefore
// remain for the next.
CPRMTrainShader& GetTrainShader()
{
    static CPRMTrainShader shader;
    return shader;
}

CPRMTrainLodShader& GetTrainLodShader()
{
    static CPRMTrainLodShader shader;
    return shader;
}
