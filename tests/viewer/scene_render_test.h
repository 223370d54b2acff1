#pragma once
// A viewer test document drawn on a headless GL device: the device, the
// deferred renderer with its post passes, the viewer host, one drawn frame,
// and the tear-down in the order the pointers between them need.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "platform/gpu/gpu_device.h"
#include "platform/gpu/gpu_surface.h"
#include "render/deferred_renderer.h"
#include "render/device.h"
#include "render/shader_source.h"
#include "support/shader_files.h"
#include "viewer/view_host.h"
#include "viewer/viewer_test_document.h"

namespace kzr_test {

class SceneRenderTest : public ViewerDocumentTest {
protected:
    static constexpr int kWidth = 160;
    static constexpr int kHeight = 120;

    // The device, its states and the deferred renderer; shaders are read
    // from the source tree.
    void OpenDevice()
    {
        std::string error;
        surface = platform::HeadlessGpuSurface::Create(kWidth, kHeight, 96.0f, &error);
        ASSERT_TRUE(surface) << error;
        device = std::make_unique<CXDevice>();
        ASSERT_EQ(device->Create(surface.get(), false), S_OK);
        ASSERT_EQ(device->CreateDepthAndStates(), S_OK);
        SetShaderSourceLookup(&ReadSourceShader);
        deferred = std::make_unique<CXDeferredRenderer>();
        ASSERT_EQ(deferred->Init(device.get()), S_OK);
        ASSERT_EQ(deferred->Fx().InitPasses(&std::rand), S_OK);
    }

    // Ends the run and frees the document; the parts its objects point at
    // may go after this.
    void CloseWorld()
    {
        host.Release();
        host.ReleaseShaders();
        host.SetDocument(nullptr);
        if (world && !world->IsReleased())
            world->ViewerRelease();
        world.reset();
        document.reset();
    }

    void CloseDevice()
    {
        deferred.reset();
        SetShaderSourceLookup(nullptr);
        device.reset();
        surface.reset();
    }

    // Draws the host's current frame into the back buffer.
    void Draw()
    {
        ASSERT_EQ(device->BeginFrame(), S_OK);
        ViewRenderContext context;
        context.device = device.get();
        context.width = kWidth;
        context.height = kHeight;
        context.deferred = deferred.get();
        host.Render(context);
    }

    std::unique_ptr<platform::HeadlessGpuSurface> surface;
    std::unique_ptr<CXDevice> device;
    std::unique_ptr<CXDeferredRenderer> deferred;
    CViewHost host;
};

} // namespace kzr_test
