// The plan's context menu, owned by the main window as in the program, with
// the plan's frames run headless: Esc closes the menu, and so does a press
// of any button anywhere in the plan. That press goes no further (no band,
// no change of the selection, no undo step, no new menu) and chooses no row.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>

#include "core/app/app_base.h"
#include "core/text/language.h"
#include "editor/auto_fit.h"
#include "editor/document_view.h"
#include "layout/document/core/document.h"
#include "layout/document/core/test_objects.h"
#include "layout/objects/base/object/layout_object.h"
#include "layout/objects/base/object/object_list.h"
#include "platform/gpu/gpu_surface.h"
#include "platform/input/keys.h"
#include "platform/windows/window.h"
#include "platform/windows/window_testing.h"
#include "shell/document_view.h"
#include "shell/document_window.h"
#include "shell/main_win.h"
#include "shell/popup_menu.h"
#include "support/imgui_harness/imgui_harness.h"
#include "support/pump_messages.h"

using namespace platform;

namespace {

using kzr_test::PumpUntil;

class PlanContextMenu : public ::testing::Test {
protected:
    void SetUp() override
    {
        CAppBase::DestroyInstance();
        GetLanguageDic()->LoadFromRegistry();
        CKZRDocument::RegisterWithApp();
        main = std::make_unique<CMainWin>(GetModuleHandleW(nullptr));
        mainWindow = main->CreateMainWindow();
        ASSERT_NE(mainWindow, nullptr);
        ShowWindow(mainWindow, SW_SHOW);
        ASSERT_TRUE(PumpUntil([&] { return main->IsStartUpComplete(); }));
        InstallEditorServices();
        document = std::make_unique<CKZRDocument>();
        document->NewLayout();
        document->SetLayoutSize(2000, 2000);
        GpuInputEvent resize;
        resize.kind = GpuInputEvent::kResize;
        resize.x = 400;
        resize.y = 300;
        window.OnInput(resize);
        window.SetDocument(document.get());
        view = dynamic_cast<CAPDocumentView*>(window.GetView());
        ASSERT_TRUE(view);
        view->SetCenterAndZoom(1000, 1000, 1.0);
        view->OnCommand(500); // the construction tool
        // What the view's frame runs of its input (its panels and windows
        // stay out: a window another test asked for would open over the plan).
        frame = [this] {
            view->OnMouse();
            view->CloseContextMenuOnEscape();
            view->OnKeyInput();
        };
    }
    void TearDown() override
    {
        window.SetDocument(nullptr);
        window.CloseAllViews();
        document.reset();
        SetDocumentViewFactory(nullptr);
        if (IsWindow(mainWindow))
            DestroyWindow(mainWindow);
        PumpUntil([] { return false; }, 20);
        main.reset();
        CAppBase::DestroyInstance();
    }
    void MoveCursor(int x, int y)
    {
        GpuInputEvent move;
        move.kind = GpuInputEvent::kMove;
        move.x = x;
        move.y = y;
        window.OnInput(move);
    }
    void RightClick(int x, int y)
    {
        MoveCursor(x, y);
        ui.MouseDown(1);
        ui.Frame(frame);
        ui.MouseUp(1);
        ui.Frame(frame);
    }
    bool MenuOpen() const
    {
        const CPopupMenu* menu = view->GetContextMenu();
        return menu && menu->IsOpen();
    }
    // A command the menu posted to the main window, if any.
    bool CommandPosted()
    {
        MSG m;
        bool posted = false;
        while (PeekMessageW(&m, mainWindow, 0, 0, PM_REMOVE))
            posted = posted || m.message == WM_COMMAND;
        return posted;
    }

    ImGuiHarness ui{400, 300};
    std::unique_ptr<CMainWin> main;
    HWND mainWindow = nullptr;
    kzr_test::TestParts parts;
    std::unique_ptr<CKZRDocument> document;
    CKZRWindowDoc window;
    CAPDocumentView* view = nullptr;
    ImGuiHarness::Draw frame;
};

TEST_F(PlanContextMenu, EscOrAPressInThePlanClosesItAndChoosesNoRow)
{
    parts.InstallIn(*document);
    CKZRData* layer = document->GetObjectList()->GetFirst();
    CKZRData* object = kzr_test::AddInTree(*document, layer->treeNode, parts.Part(500));
    document->SelectObject(object, true);

    RightClick(60, 40);
    ASSERT_TRUE(MenuOpen()) << "the empty ground's menu";
    ui.PressKey(VK_ESCAPE, frame);
    EXPECT_FALSE(MenuOpen()) << "Esc";
    EXPECT_FALSE(CommandPosted());

    struct Case {
        const char* what;
        int button;
    };
    const Case cases[] = {{"left", 0}, {"middle", 2}, {"right", 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RightClick(60, 40);
        ASSERT_TRUE(MenuOpen());
        const std::size_t groups = document->Undo().GetGroupCount();
        // Far from the menu, on empty ground: a left press there would
        // start a band that clears the selection.
        MoveCursor(320, 260);
        ui.MouseDown(c.button);
        ui.Frame(frame);
        EXPECT_FALSE(MenuOpen());
        MoveCursor(340, 280);
        ui.Frame(frame);
        ui.MouseUp(c.button);
        ui.Frame(frame);
        ui.Frame(frame);
        EXPECT_FALSE(MenuOpen()) << "the closing press opened no menu";
        EXPECT_FALSE(view->IsRubberBandActive());
        EXPECT_TRUE(object->GetTreeState().selected);
        EXPECT_EQ(document->Undo().GetGroupCount(), groups);
        EXPECT_FALSE(CommandPosted());
    }

    // The next press is the plan's again: a right click opens the menu.
    RightClick(60, 40);
    EXPECT_TRUE(MenuOpen());
}

} // namespace
