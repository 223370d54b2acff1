/*
 * Keeps a window's colour and depth targets and turns preset numbers into GPU state through
 * constant tables. Create makes the GPU device and the colour target; CreateDepthAndStates then
 * adds the depth target and fills the preset descriptions. A frame runs from BeginFrame, which
 * binds the targets and applies the selected presets, through preset changes to Present. Resize
 * drops the targets and builds them again. Resources link themselves into a list on the device,
 * which the destructor empties while the GPU device still exists.
 */
#include "render/device.h"

#include "platform/gpu/gpu_surface.h"
#include "render/device_resource.h"

using platform::GpuBlend;
using platform::GpuBlendOp;
using platform::GpuComparison;
using platform::GpuCull;

namespace {

CXDevice* g_currentDevice = nullptr;

// The alpha operation has no column because BlendDescForPreset sets it to Add for each row. Row 1
// with a source alpha of 0.25 gives 0.25 * source + 0.75 * destination in colour.
struct BlendRow {
    bool enable;
    GpuBlend srcColor, destColor;
    GpuBlendOp colorOp;
    GpuBlend srcAlpha, destAlpha;
};

// Presets 11 and 12 repeat 5 and 9 in slots of their own.
constexpr BlendRow kBlendTable[kBlendPresetCount] = {
    {false, GpuBlend::One, GpuBlend::Zero, GpuBlendOp::Add, GpuBlend::One, GpuBlend::Zero},
    {true, GpuBlend::SrcAlpha, GpuBlend::InvSrcAlpha, GpuBlendOp::Add, GpuBlend::One, GpuBlend::Zero},
    {true, GpuBlend::SrcAlpha, GpuBlend::One, GpuBlendOp::Add, GpuBlend::One, GpuBlend::Zero},
    {true, GpuBlend::SrcAlpha, GpuBlend::InvSrcAlpha, GpuBlendOp::RevSubtract, GpuBlend::One, GpuBlend::Zero},
    {true, GpuBlend::Zero, GpuBlend::InvSrcAlpha, GpuBlendOp::Add, GpuBlend::One, GpuBlend::Zero},
    {true, GpuBlend::SrcAlpha, GpuBlend::InvSrcAlpha, GpuBlendOp::Add, GpuBlend::InvSrcAlpha, GpuBlend::Zero},
    {true, GpuBlend::SrcAlpha, GpuBlend::One, GpuBlendOp::RevSubtract, GpuBlend::One, GpuBlend::Zero},
    {true, GpuBlend::One, GpuBlend::One, GpuBlendOp::Add, GpuBlend::One, GpuBlend::Zero},
    {true, GpuBlend::Zero, GpuBlend::SrcColor, GpuBlendOp::Add, GpuBlend::One, GpuBlend::Zero},
    {true, GpuBlend::InvDestColor, GpuBlend::One, GpuBlendOp::Add, GpuBlend::One, GpuBlend::Zero},
    {true, GpuBlend::Zero, GpuBlend::InvSrcColor, GpuBlendOp::Add, GpuBlend::SrcAlpha, GpuBlend::InvSrcAlpha},
    {true, GpuBlend::SrcAlpha, GpuBlend::InvSrcAlpha, GpuBlendOp::Add, GpuBlend::InvSrcAlpha, GpuBlend::Zero},
    {true, GpuBlend::InvDestColor, GpuBlend::One, GpuBlendOp::Add, GpuBlend::One, GpuBlend::Zero},
    {true, GpuBlend::One, GpuBlend::Zero, GpuBlendOp::Add, GpuBlend::One, GpuBlend::One},
};

struct DepthRow {
    bool test;
    bool write;
    GpuComparison func;
};

// Row 2 tests against the stored depth but leaves it as it is; rows 4 and 5 neither test nor
// write.
constexpr DepthRow kDepthTable[kDepthPresetCount] = {
    {true, true, GpuComparison::LessEqual}, {false, true, GpuComparison::Less},  {true, false, GpuComparison::Less},
    {true, true, GpuComparison::LessEqual}, {false, false, GpuComparison::Less}, {false, false, GpuComparison::Less},
};

struct RasterRow {
    GpuCull cull;
    bool frontCounterClockwise;
};

// The index works as two bits: bit 0 makes counter-clockwise faces the front, bit 1 culls front
// faces instead of back ones, so 3 does both.
constexpr RasterRow kRasterTable[kRasterizerPresetCount] = {
    {GpuCull::Back, false}, {GpuCull::Back, true}, {GpuCull::Front, false}, {GpuCull::Front, true}};

constexpr float kBlendFactorZero[4] = {0, 0, 0, 0};

} // namespace

void SetCurrentDevice(CXDevice* device)
{
    g_currentDevice = device;
}

CXDevice* GetDevice()
{
    return g_currentDevice;
}

void BlendDescForPreset(platform::GpuBlendTarget& desc, int preset)
{
    if (preset < 0 || preset >= kBlendPresetCount)
        return;
    const BlendRow& row = kBlendTable[preset];
    desc.enable = row.enable;
    desc.srcColor = row.srcColor;
    desc.destColor = row.destColor;
    desc.colorOp = row.colorOp;
    desc.srcAlpha = row.srcAlpha;
    desc.destAlpha = row.destAlpha;
    desc.alphaOp = GpuBlendOp::Add;
    desc.writeMask = 0xF;
}

CXDevice::CXDevice()
{
    SetCurrentDevice(this);
}

CXDevice::~CXDevice()
{
    // Another device may have become current since, and must then stay current.
    if (g_currentDevice == this)
        g_currentDevice = nullptr;
    // Resources delete their objects through m_gpu, so they go first and m_gpu last; the two
    // target releases below skip the deletion once m_gpu is null.
    ReleaseResources();
    ReleaseStates();
    ReleaseBackBuffer();
    m_gpu.reset();
}

void CXDevice::ReleaseResources()
{
    // DetachDevice unlinks the head and moves m_resources to its successor, which is what ends the
    // loop. The GPU objects go before that, while the resource still knows its device.
    while (CXDeviceResource* resource = m_resources) {
        resource->ReleaseDeviceObjects();
        resource->DetachDevice();
    }
}

int CXDevice::LiveResourceCount() const
{
    int count = 0;
    for (const CXDeviceResource* r = m_resources; r; r = r->m_nextResource)
        ++count;
    return count;
}

void CXDevice::ReadWindowMetrics()
{
    m_dpi = m_window->Dpi();
    // 96 DPI is a scale of 1, so 144 DPI gives 1.5.
    m_dpiScale = m_dpi / 96.0f;
    m_clientWidth = m_window->Width();
    m_clientHeight = m_window->Height();
    m_viewport = {0.0f, 0.0f, float(m_clientWidth), float(m_clientHeight), 0.0f, 1.0f};
}

HRESULT CXDevice::Create(platform::GpuSurface* window, bool multisample)
{
    m_errorText.clear();
    // The window is borrowed, not owned; later frames use this pointer, so it must outlive them.
    m_window = window;
    if (!m_window) {
        m_errorText += u"ERROR : D3D Device Create\n";
        return E_FAIL;
    }
    m_dpi = window->Dpi();
    m_dpiScale = m_dpi / 96.0f;
    m_multisample = multisample;

    m_gpu = platform::GpuDevice::Create(*window);
    if (!m_gpu) {
        m_errorText += u"ERROR : D3D Device Create\n";
        return E_FAIL;
    }
    // The highest sample count up to 32 that D24S8 supports.
    m_sampleCount = m_gpu->MaxDepthSamples(32);
    m_sampleQuality = 0;

    ReadWindowMetrics();
    // m_sampleCount keeps the supported maximum even when multisampling is off; the targets then
    // use one sample.
    const int samples = m_multisample ? m_sampleCount : 1;
    m_backBuffer = {
        m_gpu->CreateRenderbuffer(platform::GpuFormat::R8G8B8A8_UNorm, m_clientWidth, m_clientHeight, samples), true};
    m_backWidth = m_clientWidth;
    m_backHeight = m_clientHeight;
    if (!m_backBuffer) {
        m_errorText += u"ERROR : D3D Create SwapChain\n";
        return E_FAIL;
    }
    return S_OK;
}

// Needs a successful Create for the GPU device and the client size. Resize runs ReleaseStates
// before calling this, so the old depth renderbuffer is deleted before m_depthView is overwritten.
HRESULT CXDevice::CreateDepthAndStates()
{
    if (!m_gpu)
        return E_FAIL;
    // Must match the colour buffer, since both are bound together as one set of targets.
    const int samples = m_multisample ? m_sampleCount : 1;
    m_depthView = {
        m_gpu->CreateRenderbuffer(platform::GpuFormat::D24_UNorm_S8_UInt, m_clientWidth, m_clientHeight, samples),
        true};
    if (!m_depthView)
        return E_FAIL;

    // Fills slots 0 to 13; 14 and 15 keep their flag false, so selecting one passes a null state
    // to the GPU layer.
    for (int i = 0; i < kBlendPresetCount; ++i) {
        m_blends[i] = {};
        BlendDescForPreset(m_blends[i].target[0], i);
        m_blendCreated[i] = true;
    }
    m_rasterizerDesc = {};
    m_rasterizerDesc.multisample = true;
    for (int i = 0; i < kRasterizerPresetCount; ++i) {
        m_rasterizerDesc.cull = kRasterTable[i].cull;
        m_rasterizerDesc.frontCounterClockwise = kRasterTable[i].frontCounterClockwise;
        m_rasterizers[i] = m_rasterizerDesc;
        m_rasterizerCreated[i] = true;
    }
    for (int i = 0; i < kDepthPresetCount; ++i) {
        m_depths[i] = {};
        m_depths[i].depthEnable = kDepthTable[i].test;
        m_depths[i].depthWrite = kDepthTable[i].write;
        m_depths[i].depthFunc = kDepthTable[i].func;
        m_depthCreated[i] = true;
    }
    return S_OK;
}

bool CXDevice::HasBlendPreset(int index) const
{
    return index >= 0 && index < kBlendPresetSlots && m_blendCreated[index];
}

bool CXDevice::HasDepthPreset(int index) const
{
    return index >= 0 && index < kDepthPresetSlots && m_depthCreated[index];
}

void CXDevice::ApplyBlend()
{
    const bool has = HasBlendPreset(m_blendIndex);
    m_gpu->SetBlendState(has ? &m_blends[m_blendIndex] : nullptr, kBlendFactorZero, 0xFFFFFFFFu);
}

void CXDevice::ApplyDepth()
{
    m_gpu->SetDepthState(HasDepthPreset(m_depthIndex) ? &m_depths[m_depthIndex] : nullptr, 0);
}

void CXDevice::ApplyRasterizer()
{
    const bool has = m_rasterizerIndex >= 0 && m_rasterizerIndex < kRasterizerPresetCount &&
                     m_rasterizerCreated[m_rasterizerIndex];
    m_gpu->SetRasterState(has ? &m_rasterizers[m_rasterizerIndex] : nullptr);
}

HRESULT CXDevice::BeginFrame()
{
    if (!m_gpu || !m_backBuffer)
        return E_FAIL;
    m_window->MakeCurrent();
    // Others draw on the same context between frames (the UI's own GL
    // back end, the window system): the state the GPU layer keeps track
    // of is put back before the frame trusts it.
    m_gpu->RestoreState();
    // The depth clear writes whatever the depth preset says; the preset is
    // applied once, with the others, after the clears.
    m_depthIndex = 0;
    m_gpu->SetViewport(m_viewport);
    m_gpu->SetRenderTargets(1, &m_backBuffer, m_depthView);
    if (m_depthView)
        m_gpu->ClearDepthStencil(m_depthView, 1.0f, 0);
    const float black[4] = {0, 0, 0, 1};
    m_gpu->ClearRenderTarget(m_backBuffer, black);
    // m_blendIndex carries over from the previous frame, unlike the depth index reset above.
    ApplyBlend();
    ApplyDepth();
    ApplyRasterizer();
    return S_OK;
}

// Puts the window's own targets and viewport back after drawing elsewhere; blend, depth and
// rasterizer state stay as they are.
void CXDevice::ResetTargets(bool clear)
{
    if (!m_gpu)
        return;
    m_gpu->SetViewport(m_viewport);
    m_gpu->SetRenderTargets(1, &m_backBuffer, m_depthView);
    if (clear) {
        if (m_depthView)
            m_gpu->ClearDepthStencil(m_depthView, 1.0f, 0);
        const float black[4] = {0, 0, 0, 1};
        m_gpu->ClearRenderTarget(m_backBuffer, black);
    }
}

void CXDevice::ClearDepth()
{
    if (m_gpu && m_depthView)
        m_gpu->ClearDepthStencil(m_depthView, 1.0f, 0);
}

// The index is kept even without a GPU device, and BeginFrame applies it later. Slots 14 and 15
// are accepted but empty.
void CXDevice::SetBlendState(int index)
{
    if (index < 0 || index >= kBlendPresetSlots)
        return;
    m_blendIndex = index;
    if (m_gpu)
        ApplyBlend();
}

// A choice made before BeginFrame does not last, as that call returns to preset 0.
void CXDevice::SetDepthState(int index)
{
    if (index < 0 || index >= kDepthPresetSlots)
        return;
    m_depthIndex = index;
    if (m_gpu)
        ApplyDepth();
}

void CXDevice::Present(int syncInterval)
{
    if (!m_gpu)
        return;
    // The size is the one the buffer was made with. The mask keeps the low byte of the interval,
    // so 257 becomes 1.
    m_gpu->Present(m_backBuffer, m_backWidth, m_backHeight, syncInterval & 0xFF);
}

HRESULT CXDevice::Resize(int width, int height)
{
    // The document window resizes on every size message, also when the
    // device could not be made: then there is nothing to resize.
    if (!m_gpu || !m_window)
        return E_FAIL;
    // The depth buffer takes its size from these metrics and the colour buffer from the arguments,
    // so both must describe the same size.
    ReadWindowMetrics();
    // Unbinds the targets before they are deleted.
    m_gpu->SetRenderTargets(0, nullptr, {});
    // Remembered because ReleaseStates clears m_depthView; a device without a depth buffer stays
    // without one.
    const bool hadDepth = bool(m_depthView);
    if (hadDepth)
        ReleaseStates();
    ReleaseBackBuffer();
    const int samples = m_multisample ? m_sampleCount : 1;
    m_backBuffer = {m_gpu->CreateRenderbuffer(platform::GpuFormat::R8G8B8A8_UNorm, width, height, samples), true};
    if (!m_backBuffer)
        return E_FAIL;
    m_backWidth = width;
    m_backHeight = height;
    if (hadDepth)
        return CreateDepthAndStates();
    return S_OK;
}

// Clearing the flags makes the Apply methods pass null states until CreateDepthAndStates runs
// again. Emptying m_depthView keeps a second call from deleting the renderbuffer twice.
void CXDevice::ReleaseStates()
{
    for (bool& created : m_depthCreated)
        created = false;
    for (bool& created : m_rasterizerCreated)
        created = false;
    for (bool& created : m_blendCreated)
        created = false;
    if (m_gpu && m_depthView)
        m_gpu->DeleteRenderbuffer(m_depthView.name);
    m_depthView = {};
}

void CXDevice::ReleaseBackBuffer()
{
    if (m_gpu && m_backBuffer)
        m_gpu->DeleteRenderbuffer(m_backBuffer.name);
    m_backBuffer = {};
}
