// The plan view's keys and commands headless, in a document window without
// a device and a headless ImGui frame: Delete takes the selection of the
// edit mode's tool also while Space holds the hand scroll, the Space drag
// scrolls the view and gives the tool back on release, Ctrl with plus or
// minus zooms one step per press, and "paste_scroll" decides whether an
// object already in view is centred.
#include <gtest/gtest.h>

#include <memory>

#include "core/app/app_base.h"
#include "core/app/app_settings.h"
#include "editor/auto_fit.h"
#include "editor/document_view.h"
#include "layout/document/document.h"
#include "layout/document/kasen.h"
#include "layout/document/label.h"
#include "layout/document/test_objects.h"
#include "layout/objects/base/layout_object.h"
#include "layout/objects/base/object_list.h"
#include "platform/gpu/gpu_surface.h"
#include "shell/document_view.h"
#include "shell/document_window.h"
#include "support/imgui_harness/imgui_harness.h"

namespace {

constexpr int kSpace = 0x20;
constexpr int kNumpadPlus = 107, kPlus = 187, kNumpadMinus = 109, kMinus = 189;

class DocumentViewInput : public ::testing::Test {
protected:
    void SetUp() override
    {
        InstallEditorServices();
        app = CAppBase::Get();
        saved = app->Settings();
        document = std::make_unique<CKZRDocument>();
        document->NewLayout();
        document->SetLayoutSize(2000, 2000);
        platform::GpuInputEvent resize;
        resize.kind = platform::GpuInputEvent::kResize;
        resize.x = 400;
        resize.y = 300;
        window.OnInput(resize);
        window.SetDocument(document.get());
        view = dynamic_cast<CAPDocumentView*>(window.GetView());
        ASSERT_TRUE(view);
        view->SetCenterAndZoom(1000, 1000, 1.0);
        // What the view's frame runs of its input.
        frame = [this] {
            view->OnMouse();
            view->OnKeyInput();
        };
    }
    void TearDown() override
    {
        window.SetDocument(nullptr);
        window.CloseAllViews();
        document.reset();
        app->MutableSettings() = saved;
        SetDocumentViewFactory(nullptr);
    }
    void MoveCursor(int x, int y)
    {
        platform::GpuInputEvent move;
        move.kind = platform::GpuInputEvent::kMove;
        move.x = x;
        move.y = y;
        window.OnInput(move);
    }
    CKasen* SelectedWire()
    {
        const Vec3d ends[2] = {{100, 0, 100}, {300, 0, 100}};
        CKasen* wire = document->CreateKasen(ends, nullptr, 0, nullptr, 0);
        document->SetKasenSelected(wire, true);
        return wire;
    }
    CLabel* SelectedLabel()
    {
        CLabel* label = document->CreateLabel();
        document->SetLabelSelected(label, true);
        return label;
    }
    void Centre(double& x, double& z) const { view->GetViewCentre(x, z); }

    // The frame's ImGui context, made before the window and gone after it.
    ImGuiHarness ui{400, 300};
    CAppBase* app = nullptr;
    CAppSettings saved;
    kzr_test::TestParts parts;
    std::unique_ptr<CKZRDocument> document;
    CKZRWindowDoc window;
    CAPDocumentView* view = nullptr;
    ImGuiHarness::Draw frame;
};

TEST_F(DocumentViewInput, DeleteTakesTheEditModesSelectionAlsoWhileSpaceScrolls)
{
    struct Case {
        const char* what;
        int tool;
        bool spaceHeld;
    };
    const Case cases[] = {
        {"wire tool", 509, false},
        {"wire tool, Space held", 509, true},
        {"label tool", 510, false},
        {"label tool, Space held", 510, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        view->OnCommand(c.tool);
        // One selected wire and one selected label; those of earlier cases
        // stay, unselected.
        document->DeselectAllKasen();
        document->DeselectAllLabels();
        SelectedWire();
        SelectedLabel();
        const int wires = document->GetKasenCount(), labels = document->GetLabelCount();
        if (c.spaceHeld) {
            ui.KeyDown(kSpace);
            ui.Frame(frame);
            ASSERT_EQ(view->GetMode(), 0x10000);
        }
        EXPECT_TRUE(view->OnCommand(32808));
        const bool wireTool = c.tool == 509;
        EXPECT_EQ(document->GetKasenCount(), wireTool ? wires - 1 : wires);
        EXPECT_EQ(document->GetLabelCount(), wireTool ? labels : labels - 1);
        ui.KeyUp(kSpace);
        ui.Frame(frame);
        EXPECT_EQ(view->GetMode(), wireTool ? 0x3000 : 0x4000);
    }
}

TEST_F(DocumentViewInput, SpaceDragScrollsTheViewAndItsReleaseGivesTheToolBack)
{
    view->OnCommand(510); // the label tool: a plain click would select or place nothing here
    view->SetCenterAndZoom(1000, 1000, 2.0);
    ui.KeyDown(kSpace);
    ui.Frame(frame);
    EXPECT_EQ(view->GetMode(), 0x10000);
    EXPECT_EQ(document->GetEditMode(), 0x4000);

    MoveCursor(100, 100);
    ui.MouseDown(0);
    ui.Frame(frame);
    MoveCursor(160, 140);
    ui.Frame(frame);
    double x = 0, z = 0;
    Centre(x, z);
    // The layout follows the hand: 60 and 40 pixels at zoom 2.
    EXPECT_DOUBLE_EQ(x, 970.0);
    EXPECT_DOUBLE_EQ(z, 980.0);
    MoveCursor(200, 100);
    ui.MouseUp(0);
    ui.Frame(frame);
    Centre(x, z);
    EXPECT_DOUBLE_EQ(x, 950.0);
    EXPECT_DOUBLE_EQ(z, 1000.0);
    EXPECT_EQ(document->GetLabelCount(), 0);

    ui.KeyUp(kSpace);
    ui.Frame(frame);
    EXPECT_EQ(view->GetMode(), 0x4000);
    // Without Space a drag is the tool's again: the view stays.
    ui.MouseDown(0);
    ui.Frame(frame);
    MoveCursor(300, 200);
    ui.Frame(frame);
    ui.MouseUp(0);
    ui.Frame(frame);
    Centre(x, z);
    EXPECT_DOUBLE_EQ(x, 950.0);
    EXPECT_DOUBLE_EQ(z, 1000.0);
}

TEST_F(DocumentViewInput, CtrlPlusAndMinusZoomOneStepPerPress)
{
    struct Press {
        int key;
        bool ctrl, shift;
        double zoomAfter;
    };
    // From zoom 1: the steps are 1.5 up and 0.75 down.
    const Press presses[] = {
        {kNumpadPlus, true, false, 1.5}, {kPlus, true, false, 2.0},         {kNumpadMinus, true, false, 1.5},
        {kMinus, true, false, 1.0},      {kPlus, false, false, 1.0},        {kPlus, true, true, 1.0},
        {kMinus, true, true, 1.0},       {kNumpadMinus, true, false, 0.75},
    };
    for (const Press& p : presses) {
        SCOPED_TRACE(p.key);
        ui.SetModifiers(p.ctrl, p.shift, false);
        ui.KeyDown(p.key);
        // Held for several frames: still one step.
        ui.Frames(4, frame);
        EXPECT_DOUBLE_EQ(view->GetZoom(), p.zoomAfter);
        ui.KeyUp(p.key);
        ui.SetModifiers(false, false, false);
        ui.Frame(frame);
        EXPECT_DOUBLE_EQ(view->GetZoom(), p.zoomAfter);
    }
}

TEST_F(DocumentViewInput, PasteScrollSettingCentresEvenAnObjectInView)
{
    parts.InstallIn(*document);
    CKZRData* layer = document->GetObjectList()->GetFirst();
    CKZRData* inView = kzr_test::AddInTree(*document, layer->treeNode, parts.Part(500));
    inView->MoveTo(Vec3d{1050, 0, 1020}, 0, false, false);
    CKZRData* away = kzr_test::AddInTree(*document, layer->treeNode, parts.Part(500));
    away->MoveTo(Vec3d{1800, 0, 300}, 0, false, false);
    CKZRData* freeGroup = kzr_test::AddInTree(*document, nullptr, nullptr); // no part, no parent
    freeGroup->MoveTo(Vec3d{100, 0, 100}, 0, false, false);
    struct Case {
        const char* what;
        bool pasteScroll;
        CKZRData* object;
        double x, z; // the view centre afterwards
    };
    const Case cases[] = {
        {"in view, setting off", false, inView, 1000, 1000},
        {"out of view, setting off", false, away, 1800, 300},
        {"in view, setting on", true, inView, 1050, 1020},
        {"free group", true, freeGroup, 1000, 1000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        app->SetPasteScroll(c.pasteScroll);
        view->SetCenterAndZoom(1000, 1000, 1.0);
        view->ScrollToObject(*c.object);
        double x = 0, z = 0;
        Centre(x, z);
        EXPECT_DOUBLE_EQ(x, c.x);
        EXPECT_DOUBLE_EQ(z, c.z);
    }
}

} // namespace
