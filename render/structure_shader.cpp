// The structure shader set: shaders, transform, constants and passes.
#include "render/structure_shader.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/gpu/gpu_device.h"
#include "render/deferred_renderer.h"
#include "render/device.h"
#include "render/shader.h"
#include "render/texture.h"
#include "render/vertex_format.h"

namespace {

// Holds the state for drawing structure models and turns it into shader constants for a forward, a
// deferred or a shadow pass. Init makes the shaders; Begin then applies the one for the pass and
// clears the transform flags, setters and direct field writes fill in the state, UpdateConstants
// uploads it before a draw, and End undoes a deferred pass. The fields m_shadowPass, m_deferred
// and m_kind select the shader anew in each of these calls, so they must not change between Begin
// and End. The shadow flag wins when both it and the deferred flag are set.
constexpr int kLayout[] = {VC_POSITION3, VC_NORMAL, VC_TEXCOORD};

struct KindShader {
    int id;
    const char16_t* pixel;
    int pixelBytes; // 0: no pixel constants
    const int* slots;
    int slotCount;
};
// Indexed by m_kind, so the order is fixed. The byte counts are rows of 16: 144 is nine rows, and
// 160 is ten, which adds the window factor row for kind 1. With 0 the pixel buffer is neither made
// nor uploaded.
const KindShader kKinds[kStructureKinds] = {
    {1000, u"DR_STRUCT_PSH", 144, kGBufferSurfaceSlots, 6},
    {2000, u"DR_STRUCT_WIN_PSH", 160, kGBufferGlassSlots, 6},
    {3000, u"DR_STRUCT_LED_PSH", 0, kGBufferLampSlots, 1},
};

std::unique_ptr<CXShader> MakeShader(CXDevice* device, int id, const char16_t* vertex, const char16_t* pixel)
{
    // The 3 is the length of kLayout and must follow it if an element is added.
    return MakeNamedShader(device, id, vertex, pixel, kLayout, 3);
}

void CopyMatrix(float* out, const Matrix4f& m)
{
    std::memcpy(out, m.m, sizeof m.m);
}

} // namespace

CPRMStructShader::CPRMStructShader()
{
    // Scaled to unit length: (-2, 1, 3) has length 3.742 and becomes about (-0.535, 0.267, 0.802).
    // SetLight stores its direction as given, without this step.
    NormalizeFloat3(m_lightDirection, Vec3f{-2.0f, 1.0f, 3.0f});
    m_blends[0].target[0] = {};
    m_blends[1].independent = true;
    // One preset for each of the six targets that kind 1 binds; they differ, hence the independent
    // flag.
    const int glass[6] = {13, 7, 0, 0, 0, 7};
    for (int i = 0; i < 6; ++i)
        BlendDescForPreset(m_blends[1].target[i], glass[i]);
    BlendDescForPreset(m_blends[2].target[0], 7);
}

CPRMStructShader::~CPRMStructShader()
{
    Release();
}

HRESULT CPRMStructShader::Init(CXDevice* device)
{
    m_device = device;
    m_forward = MakeShader(device, 100, u"STRUCT_VSH", u"STRUCT_PSH");
    m_forward->AddConstantBuffer(100, kConstantStageVertex, kVertexRows * 16);
    m_forward->AddConstantBuffer(200, kConstantStagePixel, kPixelRows * 16);
    platform::GpuSamplerDesc desc;
    desc.filter = platform::GpuFilter::MinMagMipPoint;
    desc.addressU = desc.addressV = desc.addressW = platform::GpuAddress::Clamp;
    m_sampler = std::make_unique<CXTextureSampler>();
    const HRESULT result = m_sampler->Create(device, 1, desc);
    // On failure the forward shader stays but the deferred and shadow shaders are not made, which
    // is why the later calls test their pointers.
    if (result != S_OK)
        return result;
    return InitDeferred();
}

HRESULT CPRMStructShader::InitDeferred()
{
    m_shadow = MakeShader(m_device, 500, u"DR_STRUCT_SM_VSH", nullptr);
    // Thirteen rows: world 4, cascade view 4, cascade projection 4, clip plane 1. UpdateConstants
    // fills an array of the same size under the same number, 501.
    m_shadow->AddConstantBuffer(501, kConstantStageVertex, 13 * 16);
    for (int kind = 0; kind < kStructureKinds; ++kind) {
        const KindShader& k = kKinds[kind];
        m_deferredShaders[kind] = MakeShader(m_device, k.id, u"DR_STRUCT_VSH", k.pixel);
        m_deferredShaders[kind]->AddConstantBuffer(1100, kConstantStageVertex, kVertexRows * 16);
        if (k.pixelBytes)
            m_deferredShaders[kind]->AddConstantBuffer(1200, kConstantStagePixel, std::size_t(k.pixelBytes));
    }
    return S_OK;
}

// Frees the owned shaders and sampler only; transform, light, camera and the borrowed device and
// renderer pointers keep their values.
void CPRMStructShader::Release()
{
    m_forward.reset();
    m_sampler.reset();
    m_shadow.reset();
    for (auto& shader : m_deferredShaders)
        shader.reset();
}

// Like the other transform setters, stores the value and raises its flag. The value counts until
// ResetTransform or Begin clears the flags; the stored number itself stays but is ignored.
void CPRMStructShader::SetPosition(const Vec3f& point)
{
    m_position = point;
    m_flags |= kPosition;
}

void CPRMStructShader::SetOffset(const Vec3f& point)
{
    m_offset = point;
    m_flags |= kOffset;
}

// Only y and z reach the matrix in BuildWorld; x has no effect.
void CPRMStructShader::SetShear(const Vec3f& shear)
{
    m_shear = shear;
    m_flags |= kShear;
}

void CPRMStructShader::SetRotationY(float angle)
{
    m_angles[1] = angle;
    m_flags |= kRotationY;
}

void CPRMStructShader::SetBaseRotation(float angle)
{
    m_baseAngle = angle;
    m_flags |= kBaseRotation;
}

void CPRMStructShader::SetAmbient(const float rgba[4])
{
    std::copy(rgba, rgba + 4, m_ambient);
}

void CPRMStructShader::SetLight(const Vec3f& direction, const float colour[4], const float secondColour[4])
{
    m_lightDirection = direction;
    std::copy(colour, colour + 4, m_lightColour);
    std::copy(secondColour, secondColour + 4, m_secondLightColour);
}

void CPRMStructShader::SetFog(float nearZ, float farZ, const float colour[4])
{
    // Written as a negated test so that a NaN distance is refused as well. A refused call keeps
    // the previous fog, and far - near in the fog row stays above zero.
    if (!(farZ > 1.0f && nearZ > 0.0f && nearZ < farZ))
        return;
    m_fogNear = nearZ;
    m_fogFar = farZ;
    std::copy(colour, colour + 4, m_fogColour);
}

// The renderer is borrowed and must outlive its use here. Shadow passes need it too, for the
// cascade matrices, even with `on` false.
void CPRMStructShader::SetDeferred(bool on, CXDeferredRenderer* renderer)
{
    m_deferred = on;
    m_renderer = renderer;
}

void CPRMStructShader::SetCamera(const Vec3f& eye, const Vec3f& target, const Vec3f& up, float fovDegrees, float nearZ,
                                 float farZ)
{
    // The eye is kept relative to the target, and that difference is what the pixel constants
    // receive.
    m_eye = eye - target;
    m_view = MatrixLookAtRHf(eye, target, up);
    // Uses the aspect stored by the last Begin, so the camera is set after it; a later Begin with
    // another size does not rebuild the projection. A 1920 by 1080 view gives 1.778.
    m_projection = MatrixPerspectiveFovRHf(fovDegrees * kDegreesToRadians, m_aspect, nearZ, farZ);
}

HRESULT CPRMStructShader::Begin(int width, int height)
{
    if (width == 0 || height == 0)
        return E_FAIL;
    m_aspect = float(width) / float(height);
    // Any transform set before Begin is dropped here, though the clip plane, material and light
    // remain.
    m_flags = 0;
    if (m_sampler)
        m_sampler->Set(0);
    if (m_shadowPass) {
        if (m_shadow)
            m_shadow->Apply();
        // Shadow passes leave here, before any target or blend state is touched.
        return S_OK;
    }
    const int kind = std::clamp(m_kind, 0, kStructureKinds - 1);
    CXShader* shader = m_forward.get();
    if (m_deferred) {
        if (m_renderer)
            m_renderer->SetTargets(kKinds[kind].slots, kKinds[kind].slotCount);
        shader = m_deferredShaders[kind].get();
    }
    if (shader)
        shader->Apply();
    if (platform::GpuDevice* gpu = GpuOf(m_device)) {
        static constexpr float kFactor[4] = {0, 0, 0, 0};
        gpu->SetBlendState(&m_blends[kind], kFactor, 0xFFFFFFFFu);
    }
    return S_OK;
}

// Each step is multiplied on the right of the product so far, so for row vectors the steps act in
// the order written. With offset x 1, scale x 2 and position x 10, a point at the origin goes to
// 1, then 2, then 12. The second matrix collects the rotations alone, so that translation, scale
// and shear do not reach the normals.
void CPRMStructShader::BuildWorld(Matrix4f& world, Matrix4f& rotation) const
{
    Matrix4f w = MatrixIdentityf();
    Matrix4f r = MatrixIdentityf();
    if (m_flags & kBaseRotation)
        w = r = MatrixRotationZf(m_baseAngle);
    if (m_flags & kOffset)
        w = MatrixMultiplyf(w, MatrixTranslationf(m_offset));
    if (m_flags & kScale)
        w = MatrixMultiplyf(w, MatrixScalingf(m_scale));
    if (m_flags & kShear)
        w = MatrixMultiplyf(w, MatrixSkewf(m_shear.y, m_shear.z));
    if (m_flags & kRotationZ) {
        w = MatrixMultiplyf(w, MatrixRotationZf(m_angles[2]));
        r = MatrixMultiplyf(r, MatrixRotationZf(m_angles[2]));
    }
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

void CPRMStructShader::BuildVertexConstants(float out[kVertexRows * 4]) const
{
    Matrix4f world, rotation;
    BuildWorld(world, rotation);
    WriteTransformRows(out, world, m_view, m_projection, rotation);
    // Floats 64 to 67, the seventeenth row, after four matrices of 16.
    std::copy(m_clipPlane, m_clipPlane + 4, out + 64);
}

// Always fills ten rows: fog in floats 0 to 7, colour row 8 to 11, light 12 to 35, window factor
// 36 to 39. The forward buffer and that of kind 0 are made with nine, so the last row is for kind
// 1.
void CPRMStructShader::BuildPixelConstants(float out[(kPixelRows + 1) * 4]) const
{
    WriteFogRows(out, m_fogNear, m_fogFar, m_fogColour);
    std::copy(m_colourRow, m_colourRow + 4, out + 8);
    WriteModelLightRows(out + 12, m_eye, m_material, m_ambient, m_lightDirection, m_lightColour, m_secondLightColour);
    std::fill(out + 36, out + 40, m_windowFactor);
}

// The fourth float of each row is zero, so alpha is dropped: ambient (0.3, 0.3, 0.3, 1) is written
// as (0.3, 0.3, 0.3, 0).
void WriteModelLightRows(float out[24], const Vec3f& eye, const float material[3], const float ambient[4],
                         const Vec3f& lightDirection, const float lightColour[4], const float secondLightColour[4])
{
    const float rows[24] = {
        eye.x,
        eye.y,
        eye.z,
        0.0f,
        material[0],
        material[1],
        material[2],
        0.0f,
        ambient[0],
        ambient[1],
        ambient[2],
        0.0f,
        lightDirection.x,
        lightDirection.y,
        lightDirection.z,
        0.0f,
        lightColour[0],
        lightColour[1],
        lightColour[2],
        0.0f,
        secondLightColour[0],
        secondLightColour[1],
        secondLightColour[2],
        0.0f,
    };
    std::copy(std::begin(rows), std::end(rows), out);
}

void WriteFogRows(float out[8], float fogNear, float fogFar, const float fogColour[4])
{
    // The range is worked out once here: near 500 and far 1500 give 500, 1500, 1000, 0.
    const float rows[8] = {fogNear,      fogFar,       fogFar - fogNear, 0.0f,
                           fogColour[0], fogColour[1], fogColour[2],     fogColour[3]};
    std::copy(std::begin(rows), std::end(rows), out);
}

void WriteTransformRows(float out[64], const Matrix4f& world, const Matrix4f& view, const Matrix4f& projection,
                        const Matrix4f& rotation)
{
    CopyMatrix(out, world);
    CopyMatrix(out + 16, view);
    CopyMatrix(out + 32, projection);
    CopyMatrix(out + 48, rotation);
}

void WriteCascadeRows(float out[32], const CXDeferredRenderer* renderer)
{
    if (!renderer) {
        CopyMatrix(out, MatrixIdentityf());
        CopyMatrix(out + 16, MatrixIdentityf());
        return;
    }
    // Clamped so that an index outside the cascades still picks an existing matrix pair.
    const int cascade = std::clamp(renderer->m_currentCascade, 0, kShadowCascadeCount - 1);
    CopyMatrix(out, renderer->GetCascadeView(cascade));
    CopyMatrix(out + 16, renderer->GetCascadeProjection(cascade));
}

void CPRMStructShader::UpdateConstants()
{
    if (m_shadowPass) {
        if (!m_shadow)
            return;
        Matrix4f world, rotation;
        BuildWorld(world, rotation);
        float rows[13 * 4];
        CopyMatrix(rows, world);
        WriteCascadeRows(rows + 16, m_renderer);
        std::copy(m_clipPlane, m_clipPlane + 4, rows + 48);
        m_shadow->UpdateConstants(501, rows);
        return;
    }
    float vertex[kVertexRows * 4];
    float pixel[(kPixelRows + 1) * 4];
    BuildVertexConstants(vertex);
    BuildPixelConstants(pixel);
    if (m_deferred) {
        // The same clamp as in Begin, so the constants go to the shader that was applied there.
        const int kind = std::clamp(m_kind, 0, kStructureKinds - 1);
        CXShader* shader = m_deferredShaders[kind].get();
        if (!shader)
            return;
        shader->UpdateConstants(1100, vertex);
        if (kKinds[kind].pixelBytes)
            shader->UpdateConstants(1200, pixel);
        return;
    }
    if (!m_forward)
        return;
    m_forward->UpdateConstants(100, vertex);
    m_forward->UpdateConstants(200, pixel);
}

void CPRMStructShader::End()
{
    // Forward and shadow passes bound no targets, so there is nothing to restore.
    if (!m_deferred || m_shadowPass)
        return;
    if (m_renderer)
        m_renderer->ResetTargets();
    if (m_forward)
        m_forward->Apply();
}

// Built on the first call and destroyed at program exit; Init is left to the caller. As all users
// share it, light, material and kind set by one are still in force for the next.
CPRMStructShader& GetStructShader()
{
    static CPRMStructShader shader;
    return shader;
}
