#pragma once
// A layout of 4000 x 3000 shown in a 640 x 480 document window on the
// display, one pixel per millimetre with client (0, 0) at layout (800, 800),
// and mouse input sent to it frame by frame. The layout tools window stays
// closed: the injected clicks are meant for the plan beneath it.
#include <gtest/gtest.h>

#include <memory>

#include "core/app/app_base.h"
#include "editor/auto_fit.h"
#include "editor/document_view.h"
#include "layout/document/document.h"
#include "platform/gpu/gpu_surface.h"
#include "platform/windows/window_testing.h"
#include "render/shader_source.h"
#include "shell/document_view.h"
#include "shell/document_window.h"
#include "support/shader_files.h"
#include "support/test_windows.h"

namespace kzr_test {

class DocumentViewFixture : public ::testing::Test {
protected:
    // Opens the layout in its window; call from SetUp under ASSERT_NO_FATAL_FAILURE.
    void OpenLayoutWindow()
    {
        SetShaderSourceLookup(&kzr_test::ReadSourceShader);
        InstallEditorServices();
        CAppBase::Get()->SetToolWindowRequest(false);
        document = std::make_unique<CKZRDocument>();
        document->NewLayout();
        document->SetLayoutSize(4000, 3000);
        frameHandle = frame.Make(0, 0, 640, 480);
        ASSERT_TRUE(frameHandle);
        platform::ShowWindow(frameHandle, platform::SW_SHOW);
        platform::ProcessEventsForTesting(100);
        ASSERT_EQ(window.Create(frameHandle, 640, 480), S_OK);
        window.Place(platform::RECT{0, 0, 640, 480});
        window.SetDocument(document.get());
        view = dynamic_cast<CAPDocumentView*>(window.GetView());
        ASSERT_TRUE(view);
        window.SetView(800, 800, 1.0);
        Frames(2);
    }

    void TearDown() override
    {
        window.Destroy();
        document.reset();
        SetDocumentViewFactory(nullptr);
        SetShaderSourceLookup(nullptr);
        CAppBase::Get()->SetToolWindowRequest(true);
    }

    void Frames(int n)
    {
        for (int i = 0; i < n; ++i) {
            platform::ProcessEventsForTesting(2);
            window.Frame();
        }
    }
    void Send(platform::GpuInputEvent::Kind kind, int x, int y, int button, bool ctrl = false, bool shift = false)
    {
        platform::GpuInputEvent e;
        e.kind = kind;
        e.x = x;
        e.y = y;
        e.button = button;
        if (kind == platform::GpuInputEvent::kButtonDown)
            held[button] = true;
        if (kind == platform::GpuInputEvent::kButtonUp)
            held[button] = false;
        e.leftDown = held[0];
        e.rightDown = held[1];
        e.middleDown = held[2];
        e.ctrl = ctrl;
        e.shift = shift;
        window.OnInput(e);
        Frames(1);
    }
    // A left drag from one client point to another in a few steps.
    void Drag(int x0, int y0, int x1, int y1, bool ctrl = false, bool shift = false)
    {
        using platform::GpuInputEvent;
        Send(GpuInputEvent::kMove, x0, y0, 0, ctrl, shift);
        Send(GpuInputEvent::kButtonDown, x0, y0, 0, ctrl, shift);
        for (int i = 1; i <= 4; ++i)
            Send(GpuInputEvent::kMove, x0 + (x1 - x0) * i / 4, y0 + (y1 - y0) * i / 4, 0, ctrl, shift);
        Send(GpuInputEvent::kButtonUp, x1, y1, 0, ctrl, shift);
    }
    void Click(int x, int y, bool ctrl = false, bool shift = false) { Drag(x, y, x, y, ctrl, shift); }

    std::unique_ptr<CKZRDocument> document;
    kzr_test::FrameWindow frame;
    platform::HWND frameHandle = nullptr;
    CKZRWindowDoc window;
    CAPDocumentView* view = nullptr;
    bool held[3] = {};
};

} // namespace kzr_test
