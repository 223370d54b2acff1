#pragma once
// The render device: one per document window. It owns the GPU device on the
// window's surface, our back buffer (colour plus D24S8 depth) and the
// numbered blend, depth and rasterizer presets every drawing class selects.
#include <cstdint>
#include <memory>
#include <string>

#include "core/base/result.h"
#include "platform/gpu/gpu_device.h"
#include "platform/gpu/gpu_types.h"

namespace platform {
class GpuSurface;
}
class CXDeviceResource;

constexpr int kBlendPresetSlots = 16; // presets 0..13, 14 and 15 empty
constexpr int kBlendPresetCount = 14;
constexpr int kDepthPresetSlots = 8; // presets 0..5, 6 and 7 empty
constexpr int kDepthPresetCount = 6;
constexpr int kRasterizerPresetCount = 4;

class CXDevice {
public:
    CXDevice();
    ~CXDevice();
    CXDevice(const CXDevice&) = delete;
    CXDevice& operator=(const CXDevice&) = delete;

    HRESULT Create(platform::GpuSurface* window, bool multisample);
    HRESULT CreateDepthAndStates();
    HRESULT BeginFrame();
    void ResetTargets(bool clear);
    void ClearDepth();
    void SetBlendState(int index);
    void SetDepthState(int index);
    void Present(int syncInterval);
    HRESULT Resize(int width, int height);
    void ReleaseStates();

    // The GPU device and context (null until Create succeeds).
    platform::GpuDevice* GetGpu() const { return m_gpu.get(); }
    platform::GpuSurface* GetWindow() const { return m_window; }
    float GetDpi() const { return m_dpi; }
    float GetDpiScale() const { return m_dpiScale; }
    bool IsMultisample() const { return m_multisample; }
    int GetSampleCount() const { return m_sampleCount; }
    int GetSampleQuality() const { return m_sampleQuality; }
    platform::GpuTarget GetBackBuffer() const { return m_backBuffer; }
    platform::GpuTarget GetDepthView() const { return m_depthView; }
    const platform::GpuViewport& GetViewport() const { return m_viewport; }
    int GetClientWidth() const { return m_clientWidth; }
    int GetClientHeight() const { return m_clientHeight; }
    int GetRasterizerIndex() const { return m_rasterizerIndex; }
    int GetBlendIndex() const { return m_blendIndex; }
    int GetDepthIndex() const { return m_depthIndex; }
    bool HasBlendPreset(int index) const;
    bool HasDepthPreset(int index) const;
    const std::u16string& GetErrorText() const { return m_errorText; }
    // Resources (render/device_resource.h) that still hold GPU objects of
    // this device.
    int LiveResourceCount() const;

private:
    friend class CXDeviceResource;
    // Has every live resource delete its GPU objects and forget this device.
    void ReleaseResources();
    void ReadWindowMetrics();
    void ApplyBlend();
    void ApplyDepth();
    void ApplyRasterizer();
    void ReleaseBackBuffer();

    platform::GpuSurface* m_window = nullptr;
    float m_dpi = 96.0f;
    float m_dpiScale = 1.0f;
    bool m_multisample = false;
    std::unique_ptr<platform::GpuDevice> m_gpu;
    int m_sampleCount = 1;
    int m_sampleQuality = 0;
    platform::GpuTarget m_backBuffer;
    int m_backWidth = 0, m_backHeight = 0;
    platform::GpuTarget m_depthView;
    platform::GpuViewport m_viewport;
    int m_clientWidth = 0, m_clientHeight = 0;
    int m_rasterizerIndex = 0;
    bool m_rasterizerCreated[kRasterizerPresetCount] = {};
    platform::GpuRasterDesc m_rasterizers[kRasterizerPresetCount];
    platform::GpuRasterDesc m_rasterizerDesc;
    bool m_blendCreated[kBlendPresetSlots] = {};
    platform::GpuBlendDesc m_blends[kBlendPresetSlots];
    int m_blendIndex = 0;
    bool m_depthCreated[kDepthPresetSlots] = {};
    platform::GpuDepthDesc m_depths[kDepthPresetSlots];
    int m_depthIndex = 0;
    std::u16string m_errorText;
    CXDeviceResource* m_resources = nullptr; // live resources, newest first
};

// The GPU device of a render device, or null (no device, or not created).
inline platform::GpuDevice* GpuOf(const CXDevice* device)
{
    return device ? device->GetGpu() : nullptr;
}

void SetCurrentDevice(CXDevice* device);
CXDevice* GetDevice();

// One render-target blend description of the preset table; numbers outside
// 0..13 leave `desc` untouched.
void BlendDescForPreset(platform::GpuBlendTarget& desc, int preset);
