#pragma once
// The render benchmarks' set-up: a headless surface and our render device on
// it, with the shaders read from the source tree.
#include <memory>
#include <string>

#include "bench/support/raw_gl.h"
#include "platform/gpu/gpu_surface.h"
#include "render/device.h"
#include "render/shader_source.h"

// Makes the surface (its error in `error` when that fails), then creates
// `device` on it with depth and states ("no render device" when that fails).
inline bool MakeBenchDevice(int width, int height, std::unique_ptr<platform::HeadlessGpuSurface>& surface,
                            CXDevice& device, std::string& error)
{
    surface = platform::HeadlessGpuSurface::Create(width, height, 96.0f, &error);
    if (!surface)
        return false;
    SetShaderSourceLookup(&ReadBenchShader);
    if (device.Create(surface.get(), false) != S_OK || device.CreateDepthAndStates() != S_OK) {
        error = "no render device";
        return false;
    }
    return true;
}

// The same with the device made here.
inline bool MakeBenchDevice(int width, int height, std::unique_ptr<platform::HeadlessGpuSurface>& surface,
                            std::unique_ptr<CXDevice>& device, std::string& error)
{
    device = std::make_unique<CXDevice>();
    return MakeBenchDevice(width, height, surface, *device, error);
}
