/*
 * Draws point lights over the G-buffer, each as a scaled sphere or, with the camera inside it, as
 * a screen quad; both paths share one pixel shader and one block of constants. CreateStates and
 * Init make the resources once. In a frame, Begin binds the slots and blend and sets the aspect
 * ratio, SetCamera uses that ratio, DrawPointLight runs once per light, and End unbinds the slots.
 * Positions arrive as doubles and reach the GPU as floats relative to an origin, so the eye and
 * target given to SetCamera must be relative to the same origin.
 */
#include "render/deferred_light.h"

#include <cmath>
#include <cstring>

#include "platform/encoding/byte_order.h"
#include "platform/gpu/gpu_device.h"
#include "render/deferred_renderer.h"
#include "render/device.h"
#include "render/primitive.h"
#include "render/render_target.h"
#include "render/shader.h"
#include "render/sprite2d.h"
#include "render/texture.h"
#include "render/vertex_format.h"

namespace {

constexpr int kSphereFormat[] = {VC_POSITION3, VC_NORMAL, VC_TEXCOORD};
// Three floats of position, three of normal and two of texture coordinate: 8 x 4 = 32 bytes, the
// layout BuildLightSphereModel writes.
constexpr std::uint32_t kSphereStride = 32;
// Both shaders register their buffers under these keys in Init, and DrawPointLight updates them by
// the same keys.
constexpr int kVertexKey = 100;
constexpr int kPixelKey = 101;
// Four matrices of 64 bytes for the sphere, one for the screen quad, and the 20 floats of
// BuildPixelConstants.
constexpr std::size_t kPointVertexBytes = 256;
constexpr std::size_t kScreenVertexBytes = 64;
constexpr std::size_t kPixelBytes = 80;

// Slots a light kind reads (pixel resources 0 to 2) and adds into.
struct LightKindSlots {
    int inputs[3];
    int outputs[2];
};
// Both rows keep matching formats at the same position (3 and 9, 8 and 12, 4 and 10), so one pixel
// shader serves both kinds. No row reads a slot it also writes, which must stay so: a texture
// cannot be bound as input and target at once.
constexpr LightKindSlots kLightKinds[2] = {{{3, 8, 4}, {1, 2}}, {{9, 12, 10}, {11, 2}}};

void PutFloat(std::vector<std::uint8_t>& out, float value)
{
    std::uint32_t bits;
    std::memcpy(&bits, &value, 4);
    AppendLE32(out, bits);
}

void PutU32(std::vector<std::uint8_t>& out, std::uint32_t value)
{
    AppendLE32(out, value);
}

void CopyMatrix(float* out, const Matrix4f& m)
{
    std::memcpy(out, m.m, sizeof m.m);
}

} // namespace

// Writes a header of four 32-bit values, then the vertices, then the indices. The defaults of 12
// rings and 16 segments give 13 x 17 = 221 vertices and 12 x 16 x 6 = 1152 indices. Smaller counts
// than 2 rings or 3 segments are raised, as they enclose no volume.
std::vector<std::uint8_t> BuildLightSphereModel(int rings, int segments)
{
    rings = rings < 2 ? 2 : rings;
    segments = segments < 3 ? 3 : segments;
    const std::uint32_t vertexCount = std::uint32_t((rings + 1) * (segments + 1));
    std::vector<std::uint8_t> out;
    PutU32(out, 0);                     // 16-bit indices
    PutU32(out, 0x2u | 0x10u | 0x100u); // position, normal, texture coordinate
    PutU32(out, vertexCount);
    PutU32(out, std::uint32_t(rings * segments * 6));
    constexpr float kPi = 3.14159265358979f;
    for (int r = 0; r <= rings; ++r) {
        const float theta = kPi * float(r) / float(rings); // from the top
        // Runs to s == segments inclusive: the last vertex repeats the first one's position but
        // has u = 1 instead of 0, so the texture does not run backwards across the seam.
        for (int s = 0; s <= segments; ++s) {
            const float phi = 2.0f * kPi * float(s) / float(segments);
            const float x = std::sin(theta) * std::cos(phi);
            const float y = std::cos(theta);
            const float z = std::sin(theta) * std::sin(phi);
            // The packed form is left-handed: z is stored negated, and so
            // is the texture's v.
            for (int twice = 0; twice < 2; ++twice) {
                // On a unit sphere the normal equals the position, so the same three floats serve
                // for both.
                PutFloat(out, x);
                PutFloat(out, y);
                PutFloat(out, -z);
            }
            PutFloat(out, float(s) / float(segments));
            PutFloat(out, 1.0f - float(r) / float(rings));
        }
    }
    // Low byte first. Only 16 bits are kept, so rings and segments must give no more than 65536
    // vertices.
    auto index = [&out](int i) {
        out.push_back(std::uint8_t(i & 0xFF));
        out.push_back(std::uint8_t((i >> 8) & 0xFF));
    };
    for (int r = 0; r < rings; ++r) {
        for (int s = 0; s < segments; ++s) {
            // Corners of one quad: a and b on the upper ring, c and d below them. With 16 segments
            // the first quad is 0, 1, 17, 18.
            const int a = r * (segments + 1) + s, b = a + 1;
            const int c = a + segments + 1, d = c + 1;
            // Clockwise on screen seen from outside (the front faces of
            // the rasterizer presets): the right-hand normal points in.
            index(a), index(c), index(b);
            index(b), index(c), index(d);
        }
    }
    return out;
}

CXDeferredLight::CXDeferredLight(CXDeferredRenderer* renderer) : m_renderer(renderer)
{
}

CXDeferredLight::~CXDeferredLight()
{
    Release();
}

HRESULT CXDeferredLight::CreateStates()
{
    CXDevice* device = m_renderer ? m_renderer->GetDeviceRef() : nullptr;
    m_screenSprite = std::make_unique<CXSprite2D>();
    m_screenSprite->Create(device, 16);
    platform::GpuSamplerDesc desc;
    desc.filter = platform::GpuFilter::MinMagMipPoint;
    desc.addressU = desc.addressV = desc.addressW = platform::GpuAddress::Clamp;
    desc.minLod = desc.maxLod = 0.0f;
    m_sampler = std::make_unique<CXTextureSampler>();
    const HRESULT result = m_sampler->Create(device, 1, desc);
    m_blend = {};
    m_blend.independent = true;
    // Both light targets get the same preset, since every light adds into the two at once.
    BlendDescForPreset(m_blend.target[0], 7);
    BlendDescForPreset(m_blend.target[1], 7);
    m_hasBlend = true;
    return result;
}

// A failed load or compile is remembered in the result, but the remaining steps still run. The
// same pixel source is compiled into both shaders, and both take the sphere's vertex format.
HRESULT CXDeferredLight::Init(const void* model, std::size_t modelSize, const char* pointVs, std::size_t pointVsSize,
                              const char* pointPs, std::size_t pointPsSize, const char* screenVs,
                              std::size_t screenVsSize)
{
    CXDevice* device = m_renderer ? m_renderer->GetDeviceRef() : nullptr;
    m_innerRadius = 20.0f;
    m_radius = 120.0f;
    m_exponent = 1.0f;
    HRESULT result = S_OK;
    m_sphere = std::make_unique<CXPrimitive>();
    m_sphere->SetVertexFormat(kSphereFormat, 3);
    m_sphere->SetTopology(kTopologyTriangleList);
    if (m_sphere->LoadPackedMesh(device, model, modelSize, kSphereStride) != S_OK)
        result = E_FAIL;

    m_pointShader = std::make_unique<CXShader>();
    m_pointShader->Init(device, 100);
    if (m_pointShader->CompileVertexShader(pointVs, pointVsSize) != S_OK ||
        m_pointShader->CompilePixelShader(pointPs, pointPsSize) != S_OK)
        result = E_FAIL;
    m_pointShader->CreateInputLayout(kSphereFormat, 3);
    m_pointShader->AddConstantBuffer(kVertexKey, kConstantStageVertex, kPointVertexBytes);
    m_pointShader->AddConstantBuffer(kPixelKey, kConstantStagePixel, kPixelBytes);

    m_screenShader = std::make_unique<CXShader>();
    m_screenShader->Init(device, 101);
    if (m_screenShader->CompileVertexShader(screenVs, screenVsSize) != S_OK ||
        m_screenShader->CompilePixelShader(pointPs, pointPsSize) != S_OK)
        result = E_FAIL;
    m_screenShader->CreateInputLayout(kSphereFormat, 3);
    m_screenShader->AddConstantBuffer(kVertexKey, kConstantStageVertex, kScreenVertexBytes);
    m_screenShader->AddConstantBuffer(kPixelKey, kConstantStagePixel, kPixelBytes);
    return result;
}

HRESULT CXDeferredLight::Begin(int width, int height)
{
    // Rejected before any state changes, because the aspect ratio divides by the height and the
    // quad's matrix by both.
    if (width == 0 || height == 0)
        return E_FAIL;
    m_viewWidth = float(width);
    m_viewHeight = float(height);
    m_aspect = m_viewWidth / m_viewHeight;
    CXDevice* device = m_renderer ? m_renderer->GetDeviceRef() : nullptr;
    platform::GpuDevice* gpu = GpuOf(device);
    if (device)
        device->SetDepthState(2);
    if (gpu) {
        static constexpr float kFactor[4] = {0, 0, 0, 0};
        gpu->SetBlendState(m_hasBlend ? &m_blend : nullptr, kFactor, 0xFFFFFFFFu);
    }
    m_flags = 0;
    if (m_sampler)
        m_sampler->Set(0);
    // For another kind, inputs and targets stay as the caller bound them.
    if (m_kind == 0 || m_kind == 1) {
        const LightKindSlots& slots = kLightKinds[m_kind];
        for (int i = 0; i < 3; ++i)
            if (CXRenderTexture* target = m_renderer->GetTarget(slots.inputs[i]))
                target->Set(i);
        m_renderer->SetTargets(slots.outputs, 2);
    }
    return S_OK;
}

// Uses the aspect ratio of the last successful Begin, so call it after Begin whenever the view
// size has changed.
void CXDeferredLight::SetCamera(const Vec3f& eye, const Vec3f& target, const Vec3f& up, float fovDegrees, float nearZ,
                                float farZ)
{
    m_view = MatrixLookAtRHf(eye, target, up);
    m_projection = MatrixPerspectiveFovRHf(fovDegrees * kDegreesToRadians, m_aspect, nearZ, farZ);
}

// Applies the flagged steps in a fixed order: offset, scale, rotation about Z, X and Y, then
// translation. The translation is added straight to elements 12 to 14, so it is neither scaled nor
// rotated. For a light of radius 120 at x = 10, the diagonal holds 120 and element 12 holds 10, so
// the sphere spans x from -110 to 130.
void CXDeferredLight::UpdateConstants()
{
    Matrix4f m0 = MatrixIdentityf();
    if (m_flags & kLightOffset) {
        m0.m[12] = m_offset.x;
        m0.m[13] = m_offset.y;
        m0.m[14] = m_offset.z;
    }
    if (m_flags & kLightScale)
        m0 = MatrixMultiplyf(m0, MatrixScalingf(m_scale));
    if (m_flags & kLightRotateZ)
        m0 = MatrixMultiplyf(m0, MatrixRotationZf(m_rotation.z));
    if (m_flags & kLightRotateX)
        m0 = MatrixMultiplyf(m0, MatrixRotationXf(m_rotation.x));
    if (m_flags & kLightRotateY)
        m0 = MatrixMultiplyf(m0, MatrixRotationYf(m_rotation.y));
    m_world = m0;
    if (m_flags & kLightTranslate) {
        m_world.m[12] += m_translation.x;
        m_world.m[13] += m_translation.y;
        m_world.m[14] += m_translation.z;
    }
    if (!m_pointShader)
        return;
    float block[64];
    CopyMatrix(block, m_world);
    CopyMatrix(block + 16, m_view);
    CopyMatrix(block + 32, m_projection);
    // The fourth matrix is the transform without its translation.
    CopyMatrix(block + 48, m0);
    m_pointShader->UpdateConstants(kVertexKey, block);
}

// Takes the radius from m_radius, which DrawPointLight sets first. The unused fourth floats of the
// vectors stay zero.
void CXDeferredLight::BuildPixelConstants(float out[20], const Vec3d& origin, const Vec3d& camera,
                                          const Vec3d& position, const Vec3f& colour, const Vec3f& secondColour) const
{
    std::memset(out, 0, 20 * sizeof(float));
    // Subtracted as doubles and only then narrowed: near 1,000,000 a float moves in steps of
    // 0.0625, which would make lights jitter.
    const Vec3d light = position - origin;
    out[0] = float(light.x), out[1] = float(light.y), out[2] = float(light.z);
    out[4] = colour.x, out[5] = colour.y, out[6] = colour.z;
    out[8] = secondColour.x, out[9] = secondColour.y, out[10] = secondColour.z;
    // With radii 20 and 120 and exponent 1 the span is 100, so k1 = -0.01 and k0 = 1.2. That gives
    // 1 at distance 20, 0.5 at 70 and 0 at 120. An exponent of 0 makes both powers 1 and the span
    // 0.
    const float re = std::pow(m_radius, m_exponent);
    const float r0e = std::pow(m_innerRadius, m_exponent);
    const float span = re - r0e;
    // A light no larger than its inner radius has no fall-off span: it
    // lights fully up to its radius instead of dividing by zero.
    out[12] = span > 0 ? -1.0f / span : 0.0f;
    out[13] = span > 0 ? re / span : 1.0f;
    out[14] = m_radius;
    out[15] = m_exponent;
    const Vec3d eye = camera - origin;
    out[16] = float(eye.x), out[17] = float(eye.y), out[18] = float(eye.z);
}

void CXDeferredLight::DrawPointLight(const Vec3d& origin, const Vec3d& camera, const Vec3d& position, float radius,
                                     const Vec3f& colour, const Vec3f& secondColour)
{
    m_flags = kLightTranslate | kLightScale;
    const Vec3d at = position - origin;
    m_translation = {float(at.x), float(at.y), float(at.z)};
    m_scale = {radius, radius, radius};
    // Stays set after the call, and must be set before BuildPixelConstants reads it.
    m_radius = radius;
    UpdateConstants();
    if (m_pointShader)
        m_pointShader->Apply();
    if (m_sampler)
        m_sampler->Set(0);
    float pixel[20];
    BuildPixelConstants(pixel, origin, camera, position, colour, secondColour);
    const Vec3d toCamera = camera - position;
    const double distance = std::sqrt(toCamera.x * toCamera.x + toCamera.y * toCamera.y + toCamera.z * toCamera.z);
    // From inside, the sphere's outward faces all point away from the camera, hence the quad. The
    // test is strict: with radius 120, a camera 100 away gets the quad and one exactly 120 away
    // gets the sphere.
    m_drewScreenQuad = double(radius) > distance;
    if (m_drewScreenQuad) {
        if (!m_screenSprite || !m_screenShader || m_viewWidth == 0 || m_viewHeight == 0)
            return;
        m_screenSprite->Clear();
        m_screenSprite->SetTextureSize(1, 1);
        m_screenSprite->SetDepth(0.9f);
        const Sprite2DPoint corners[4] = {{0, 0}, {m_viewWidth, 0}, {0, m_viewHeight}, {m_viewWidth, m_viewHeight}};
        m_screenSprite->AddQuad(corners, {0, 0}, {1, 1}, nullptr);
        m_screenShader->UpdateConstants(kPixelKey, pixel);
        float screen[16] = {};
        // Maps pixels to clip space, with y turned over because pixels count downwards. At 1920 x
        // 1080, (0, 0) goes to (-1, 1), (960, 540) to (0, 0) and (1920, 1080) to (1, -1); z passes
        // unchanged.
        screen[0] = 2.0f / m_viewWidth;
        screen[5] = -2.0f / m_viewHeight;
        screen[10] = 1.0f;
        screen[12] = -1.0f;
        screen[13] = 1.0f;
        screen[15] = 1.0f;
        m_screenShader->UpdateConstants(kVertexKey, screen);
        m_screenShader->Apply();
        m_screenSprite->Commit();
        m_screenSprite->Draw();
        return;
    }
    if (!m_pointShader || !m_sphere)
        return;
    m_pointShader->UpdateConstants(kPixelKey, pixel);
    m_pointShader->Apply();
    m_sphere->Bind();
    m_sphere->Draw();
}

void CXDeferredLight::End()
{
    if (!m_renderer)
        return;
    // Targets go first, then the three inputs, so that a later pass can bind those slots as
    // targets again.
    m_renderer->ResetTargets();
    platform::GpuDevice* gpu = GpuOf(m_renderer->GetDeviceRef());
    if (gpu && (m_kind == 0 || m_kind == 1))
        for (int i = 0; i < 3; ++i)
            gpu->SetTexture(platform::GpuStage::Pixel, i, 0);
}

// May be called repeatedly, as the renderer's destructor and this class's own both do. Afterwards
// Begin sets a null blend state and DrawPointLight draws nothing until the resources are made
// again.
void CXDeferredLight::Release()
{
    m_hasBlend = false;
    m_sampler.reset();
    m_sphere.reset();
    m_pointShader.reset();
    m_screenShader.reset();
    m_screenSprite.reset();
}
