/*
 * Draws the deferred renderer's screen passes, each as one quad the size of the view, reading some
 * of the renderer's targets as textures and writing others. Init has to come first, because it
 * stores the renderer whose device InitPass builds each pass's shader on. SetPassBlend, SetPassIo
 * and AddPassTexture only record state, which RunPass binds when it draws. Sizes remembered for
 * the quad and for each pass decide whether RunPass writes their buffers again. The matrix texture
 * at the end carries sixteen floats to shaders as raw texel bytes.
 */
#include "render/deferred_fx.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>

#include "platform/gpu/gpu_device.h"
#include "render/deferred_renderer.h"
#include "render/device.h"
#include "render/render_target.h"
#include "render/shader.h"
#include "render/shader_source.h"
#include "render/sprite2d.h"
#include "render/texture.h"
#include "render/vertex_format.h"

namespace {

constexpr int kQuadFormat[] = {VC_POSITION3, VC_COLOUR, VC_TEXCOORD};
// 32 floats, the two 4 x 4 matrices that RunPass fills in its block.
constexpr std::size_t kVertexConstantBytes = 128;

// Ids step by 100 per pass, so a shader and its two buffers share no id with another pass: pass 3
// has 301, 302 and 303.
int ShaderId(int n)
{
    return n * 100 + 1;
}
int VertexKey(int n)
{
    return n * 100 + 2;
}
int PixelKey(int n)
{
    return n * 100 + 3;
}

// The level of detail is pinned to 0, so even the linear filter reads only the top mip level.
platform::GpuSamplerDesc ClampSampler(platform::GpuFilter filter)
{
    platform::GpuSamplerDesc desc;
    desc.filter = filter;
    desc.addressU = desc.addressV = desc.addressW = platform::GpuAddress::Clamp;
    desc.minLod = desc.maxLod = 0.0f;
    return desc;
}

} // namespace

// InitPasses uses row n for pass n, so the rows must stay in the order of the FX_ numbers. The
// number is the size in bytes of the pixel constants; 0 makes no pixel buffer.
const DeferredFxPassInfo kDeferredFxPasses[FX_CREATED_PASS_COUNT] = {
    {u"DR_FX_GAUSH_PSH", 16},   {u"DR_FX_GAUSV_PSH", 16}, {u"DR_FX_COPY_PSH", 0},    {u"DR_FX_FOCUS_PSH", 16},
    {u"DR_FX_INTECOL_PSH", 0},  {u"DR_FX_FOG_PSH", 48},   {u"DR_FX_REF_PSH", 48},    {u"DR_FX_REF_GLS_PSH", 48},
    {u"DR_FX_SSAO_PSH", 512},   {u"DR_FX_SSAO2_PSH", 16}, {u"DR_FX_ILLUMI_PSH", 16}, {u"DR_FX_SHADOW_PSH", 320},
    {u"DR_FX_SHADOW2_PSH", 32},
};

CXDeferredFx::CXDeferredFx() = default;

CXDeferredFx::~CXDeferredFx()
{
    Release();
    m_renderer = nullptr;
}

// A sampler that fails returns before the quad is made; on a new object RunPass then draws
// nothing.
HRESULT CXDeferredFx::Init(CXDeferredRenderer* renderer)
{
    m_renderer = renderer;
    CXDevice* device = renderer ? renderer->GetDeviceRef() : nullptr;
    m_pointSampler = std::make_unique<CXTextureSampler>();
    HRESULT result = m_pointSampler->Create(device, 1, ClampSampler(platform::GpuFilter::MinMagMipPoint));
    if (result != S_OK)
        return result;
    m_linearSampler = std::make_unique<CXTextureSampler>();
    result = m_linearSampler->Create(device, 1, ClampSampler(platform::GpuFilter::MinMagMipLinear));
    if (result != S_OK)
        return result;
    m_quad = std::make_unique<CXSprite2D>();
    m_quad->Create(device, 8);
    m_quad->SetTextureSize(1, 1);
    // No real view has this size, so the first RunPass builds the quad.
    m_quadWidth = m_quadHeight = -1.0f;
    return S_OK;
}

HRESULT CXDeferredFx::InitPass(int n, const char* vertexSource, std::size_t vertexSize, const char* pixelSource,
                               std::size_t pixelSize, std::size_t pixelConstantBytes)
{
    if (!ValidPass(n))
        return E_FAIL;
    // A new shader has new constant buffers: its screen constants are
    // written on its first run.
    m_passWidths[n] = m_passHeights[n] = 0.0f;
    CXDevice* device = m_renderer ? m_renderer->GetDeviceRef() : nullptr;
    auto shader = std::make_unique<CXShader>();
    shader->Init(device, ShaderId(n));
    HRESULT result = S_OK;
    if (shader->CompileVertexShader(vertexSource, vertexSize) != S_OK)
        result = E_FAIL;
    if (shader->CompilePixelShader(pixelSource, pixelSize) != S_OK)
        result = E_FAIL;
    shader->CreateInputLayout(kQuadFormat, 3);
    shader->AddConstantBuffer(VertexKey(n), kConstantStageVertex, kVertexConstantBytes);
    if (pixelConstantBytes != 0)
        shader->AddConstantBuffer(PixelKey(n), kConstantStagePixel, pixelConstantBytes);
    // The shader is kept even when a stage failed to compile; only the result tells the caller.
    m_shaders[n] = std::move(shader);
    return result;
}

void CXDeferredFx::SetPassBlend(int n, bool independent, const int* presets, int count)
{
    if (!ValidPass(n))
        return;
    platform::GpuBlendDesc desc;
    desc.alphaToCoverage = false;
    desc.independent = independent;
    // Presets past the device's limit are ignored, and targets past count keep the description's
    // defaults.
    for (int i = 0; i < count && i < platform::kGpuMaxRenderTargets; ++i)
        BlendDescForPreset(desc.target[i], presets[i]);
    m_blends[n] = desc;
    m_hasBlend[n] = true;
}

// A null array or a negative count gives an empty list. The extra textures are dropped too, so
// AddPassTexture must come after this call.
void CXDeferredFx::SetPassIo(int n, const int* inputs, int inputCount, const int* outputs, int outputCount)
{
    if (!ValidPass(n))
        return;
    Pass& pass = m_passes[n];
    pass.inputs.assign(inputs, inputs + (inputs ? std::max(inputCount, 0) : 0));
    pass.outputs.assign(outputs, outputs + (outputs ? std::max(outputCount, 0) : 0));
    pass.extraCount = 0;
}

// Textures past the limit are ignored without notice. The caller keeps ownership, and the texture
// must live as long as the pass can run.
void CXDeferredFx::AddPassTexture(int n, CXTexture* texture)
{
    if (!ValidPass(n) || m_passes[n].extraCount >= kDeferredFxMaxExtraTextures)
        return;
    Pass& pass = m_passes[n];
    pass.extras[pass.extraCount++] = texture;
}

// No length is passed, so data must hold as many bytes as InitPass was given for the pixel
// constants.
void CXDeferredFx::SetPassConstants(int n, const void* data)
{
    if (ValidPass(n) && m_shaders[n])
        m_shaders[n]->UpdateConstants(PixelKey(n), data);
}

// RunPass does not choose a sampler, so this has to be called before a pass that needs a different
// one.
void CXDeferredFx::SetSampler(int linear)
{
    CXTextureSampler* sampler = linear ? m_linearSampler.get() : m_pointSampler.get();
    if (sampler)
        sampler->Set(0);
}

HRESULT CXDeferredFx::RunPass(int n, float width, float height)
{
    if (!ValidPass(n) || !m_quad || !m_renderer)
        return S_OK;
    CXDevice* device = m_renderer->GetDeviceRef();
    platform::GpuDevice* gpu = GpuOf(device);
    // The quad and each pass's screen constants change only with the view's
    // size. Writing a buffer that the previous pass still draws from makes
    // a software rasteriser wait for that pass, so they are written only
    // when the size changed.
    const bool newQuad = width != m_quadWidth || height != m_quadHeight;
    if (newQuad) {
        m_quad->Clear();
        const Sprite2DPoint corners[4] = {{0, 0}, {width, 0}, {0, height}, {width, height}};
        m_quad->AddQuad(corners, {0, 0}, {1, 1}, nullptr);
        m_quadWidth = width;
        m_quadHeight = height;
    }

    CXShader* shader = m_shaders[n].get();
    const bool newSize = width != m_passWidths[n] || height != m_passHeights[n];
    // A zero size would divide by zero below. It is not recorded either, so the next real size
    // still gets written.
    if (shader && width != 0 && height != 0 && newSize) {
        m_passWidths[n] = width;
        m_passHeights[n] = height;
        // The first matrix is the identity; the second takes pixels to clip space, for row
        // vectors. In a view of 800 x 600, (0, 0) goes to (-1, 1), and (400, 150) to (400 * 2 /
        // 800 - 1, 1 - 150 * 2 / 600) = (0, 0.5).
        float block[32] = {};
        block[0] = block[5] = block[10] = block[15] = 1.0f;
        block[16] = 2.0f / width;
        block[21] = -2.0f / height;
        block[26] = 1.0f;
        block[28] = -1.0f;
        block[29] = 1.0f;
        block[31] = 1.0f;
        shader->UpdateConstants(VertexKey(n), block);
    }
    if (gpu) {
        static constexpr float kFactor[4] = {0, 0, 0, 0};
        gpu->SetBlendState(GetBlend(n), kFactor, 0xFFFFFFFFu);
    }
    const Pass& pass = m_passes[n];
    int resource = 0;
    // Inputs take texture slots 0, 1, 2 and so on in list order. A missing target clears its slot
    // but still uses it up, so the shader finds the later inputs where it expects them.
    for (int slot : pass.inputs) {
        if (CXRenderTexture* target = m_renderer->GetTarget(slot))
            target->Set(resource);
        else if (gpu)
            gpu->SetTexture(platform::GpuStage::Pixel, resource, 0);
        ++resource;
    }
    // Extras follow the inputs: with two inputs the first extra is in slot 2. A null extra keeps
    // its number as well.
    for (int i = 0; i < pass.extraCount; ++i, ++resource)
        if (pass.extras[i])
            pass.extras[i]->Set(resource);
    m_renderer->SetTargets(pass.outputs.data(), int(pass.outputs.size()));
    if (shader)
        shader->Apply();
    // Uploads the quad only when it was made again; binds it always.
    m_quad->Commit();
    m_quad->Draw();
    m_renderer->ResetTargets();
    // A later pass may draw into these targets, and a texture cannot be bound for reading while it
    // is being written.
    if (gpu)
        for (int i = 0; i < int(pass.inputs.size()); ++i)
            gpu->SetTexture(platform::GpuStage::Pixel, i, 0);
    return S_OK;
}

// The renderer, the inputs and outputs and the extras stay recorded, but with no quad RunPass does
// nothing until Init and InitPass have run again.
void CXDeferredFx::Release()
{
    for (auto& shader : m_shaders)
        shader.reset();
    for (bool& has : m_hasBlend)
        has = false;
    m_pointSampler.reset();
    m_linearSampler.reset();
    m_quad.reset();
    m_quadWidth = m_quadHeight = -1.0f;
    std::fill(std::begin(m_passWidths), std::end(m_passWidths), 0.0f);
    std::fill(std::begin(m_passHeights), std::end(m_passHeights), 0.0f);
}

// Fills 32 offsets of four floats, with four calls of random for each, in a fixed order so that
// one sequence gives one kernel. The low four bits give -7 to 8, and the step of one widens that
// to -8 to 9: r1 = 0 with r3 odd gives -8, r1 = 15 with r3 even gives 9.
void CXDeferredFx::BuildSampleKernel(float kernel[128], int (*random)())
{
    for (int i = 0; i < 32; ++i) {
        const int r1 = random(), r2 = random(), r3 = random(), r4 = random();
        float x = float((r1 & 15) - 7), y = float((r2 & 15) - 7);
        x += (r3 & 1) ? -1.0f : 1.0f;
        y += (r4 & 1) ? -1.0f : 1.0f;
        kernel[i * 4 + 0] = x;
        kernel[i * 4 + 1] = y;
        kernel[i * 4 + 2] = 0.0f;
        kernel[i * 4 + 3] = 0.0f;
    }
}

// One failed pass does not stop the others from being made; any failure turns the result into
// E_FAIL. Inputs and outputs are left for SetPassIo.
HRESULT CXDeferredFx::InitPasses(int (*random)())
{
    HRESULT result = S_OK;
    std::string vertex, pixel;
    const bool haveVertex = FindShaderSource(u"DR_FX_VSH", vertex);
    for (int n = 0; n < FX_CREATED_PASS_COUNT; ++n) {
        const bool havePixel = FindShaderSource(kDeferredFxPasses[n].pixelShader, pixel);
        if (!haveVertex || !havePixel)
            result = E_FAIL;
        if (InitPass(n, vertex.data(), vertex.size(), pixel.data(), pixel.size(),
                     kDeferredFxPasses[n].pixelConstantBytes) != S_OK)
            result = E_FAIL;
        const int opaque = 0;
        SetPassBlend(n, false, &opaque, 1);
        if (n == FX_SSAO) {
            float kernel[128];
            BuildSampleKernel(kernel, random);
            // Must follow InitPass, which made the buffer this writes to.
            SetPassConstants(n, kernel);
        }
    }
    return result;
}

// [SECTION] Camera matrix texture

CXMatrixTexture::CXMatrixTexture() = default;
CXMatrixTexture::~CXMatrixTexture() = default;

// 16 x 1 texels of 32 bits are 64 bytes, so each texel carries the bytes of one float.
HRESULT CXMatrixTexture::Create(CXDevice* device)
{
    m_texture = std::make_unique<CXTexture>();
    const HRESULT hr = m_texture->CreateEmpty(device, 0, 16, 1, 32);
    m_texture->GetPicture().SetRGBOrder(1); // bytes go up as they stand
    return hr;
}

// Does nothing before Create, or when the picture has no pixels.
void CXMatrixTexture::Set(const float matrix[16])
{
    if (!m_texture || !m_texture->GetPicture().HasPixels())
        return;
    CGPicture& picture = m_texture->GetPicture();
    std::memcpy(picture.GetPixels(), matrix, 64);
    // Swapped colour channels would mix up the bytes inside each float.
    picture.SetRGBOrder(1);
    m_texture->UpdateResource();
}
