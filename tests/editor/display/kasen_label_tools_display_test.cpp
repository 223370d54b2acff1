// On a real X display (Xvfb): the wire and label tools of the editor's
// document view in a real document window, driven by injected mouse input.
// Wires are strung between the attachment points of two poles, picked with
// Ctrl and Shift, banded and typed from the menu; labels are created,
// dragged and banded; every gesture is one undo step.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/app/app_base.h"
#include "core/base/popup_menu_item.h"
#include "editor/auto_fit.h"
#include "editor/display/document_view_fixture.h"
#include "editor/document_view.h"
#include "layout/document/document.h"
#include "layout/document/kasen.h"
#include "layout/document/label.h"
#include "layout/document/layout_file.h"
#include "layout/objects/base/layout_object.h"
#include "layout/objects/base/object_list.h"
#include "layout/objects/base/object_panel_services.h"
#include "layout/parts/parts.h"
#include "layout/parts/parts_catalog.h"
#include "platform/gpu/gpu_device.h"
#include "platform/gpu/gpu_surface.h"
#include "platform/windows/window_testing.h"
#include "render/device.h"
#include "render/shader_source.h"
#include "shell/document_window.h"
#include "support/file_bytes.h"
#include "support/part_fixtures/part_fixtures.h"
#include "support/shader_files.h"
#include "support/test_home.h"
#include "support/test_windows.h"

using namespace platform;

namespace {

constexpr int kPoleId = 7101;

// A pole: a trolley attachment point at its foot (offset 1.5) and a power
// line point 20 to the right and 50 up the plan (offset 0.5).
std::vector<std::uint8_t> PolePart()
{
    kzr_fixture::PartBlob blob;
    blob.Header()
        .Id(kPoleId)
        .Kind(0x2000, 7, u"建物")
        .Name(u"架線柱")
        .SecondName(u"架線柱")
        .OutlineRect(-8, -8, 8, 8)
        .Catenary(0, 60, 0, 1.5f)
        .CatenaryPoint(0, 20, 45, 50)
        .CatenaryValue(0.5f)
        .End();
    return blob.Take();
}

class KasenLabelToolsDisplay : public kzr_test::DocumentViewFixture {
protected:
    static void SetUpTestSuite()
    {
        CPartsLibrary& library = PartsCatalog().GetPartsLibrary();
        if (!library.Find(kPoleId)) {
            const std::vector<std::uint8_t> pole = PolePart();
            library.AddParts(pole.data(), pole.size());
        }
    }

    void SetUp() override
    {
        ASSERT_TRUE(PartsCatalog().GetPartsLibrary().Find(kPoleId));
        ASSERT_NO_FATAL_FAILURE(OpenLayoutWindow());
    }

    // A pole at a client point.
    CKZRData* Pole(int x, int y)
    {
        CKZRParts* part = PartsCatalog().GetPartsLibrary().Find(kPoleId);
        return document->CreateObjectAt(part, Vec3d{800.0 + x, 0.0, 800.0 + y}, 0.0f);
    }
    CKasen* Wire(int x0, int y0, int x1, int y1)
    {
        const Vec3d ends[2] = {{800.0 + x0, 0, 800.0 + y0}, {800.0 + x1, 0, 800.0 + y1}};
        return document->CreateKasen(ends, nullptr, 0, nullptr, 0);
    }
    std::size_t Groups() const { return document->Undo().GetGroupCount(); }

    // The back buffer's pixel at a client point, as r + g + b.
    int Brightness(int x, int y)
    {
        CXDevice* device = window.GetDevice();
        device->GetWindow()->MakeCurrent();
        const std::vector<std::uint8_t> p = device->GetGpu()->ReadPixels(device->GetBackBuffer(), x, y, 1, 1);
        return p.size() >= 3 ? p[0] + p[1] + p[2] : -1;
    }
    // Some pixel within `r` of the point is brighter than the plan's ground.
    bool DrawnNear(int x, int y, int r)
    {
        const int ground = Brightness(620, 460);
        for (int dy = -r; dy <= r; ++dy)
            for (int dx = -r; dx <= r; ++dx)
                if (Brightness(x + dx, y + dy) > ground + 60)
                    return true;
        return false;
    }
};

TEST_F(KasenLabelToolsDisplay, WireIsStrungBetweenTwoPolesOfTheKindTheTypeUses)
{
    CKZRData* a = Pole(100, 200);
    CKZRData* b = Pole(400, 200);
    ASSERT_TRUE(a && b);
    ASSERT_EQ(a->kasenPoints.size(), 2u);
    view->SetEditMode(kModeWire);
    document->SetKasenType(0);

    // A trolley type joins the poles' feet.
    const std::size_t groups = Groups();
    Drag(101, 201, 398, 199);
    ASSERT_EQ(document->GetKasenCount(), 1);
    EXPECT_EQ(Groups(), groups + 1);
    CKasen* wire = document->GetFirstKasen();
    EXPECT_EQ(wire->GetType(), 0);
    EXPECT_EQ(wire->GetEnd(0).x, 900);
    EXPECT_EQ(wire->GetEnd(1).x, 1200);
    EXPECT_EQ(wire->GetEnd(1).y, 60);
    EXPECT_EQ(wire->GetOffsets(0), std::vector<float>{1.5f});
    EXPECT_EQ(wire->GetOffsets(1), std::vector<float>{1.5f});
    document->Undo().Undo();
    EXPECT_EQ(document->GetKasenCount(), 0);

    // A power-line type ignores the feet: the press starts a band instead.
    document->SetKasenType(5);
    Drag(100, 200, 400, 200);
    EXPECT_EQ(document->GetKasenCount(), 0);
    EXPECT_FALSE(view->IsToolBandActive());
    // Its own points (20 right, 50 up the plan) do take it.
    Drag(120, 150, 420, 150);
    ASSERT_EQ(document->GetKasenCount(), 1);
    EXPECT_EQ(document->GetFirstKasen()->GetType(), 5);
    EXPECT_EQ(document->GetFirstKasen()->GetEnd(0).y, 45);
    EXPECT_EQ(document->GetFirstKasen()->GetOffsets(1), std::vector<float>{0.5f});

    // A release where there is no point, or on the starting point, strings nothing.
    Drag(120, 150, 300, 300);
    Drag(120, 150, 121, 151);
    EXPECT_EQ(document->GetKasenCount(), 1);
    EXPECT_FALSE(view->IsKasenPointDragging());
}

TEST_F(KasenLabelToolsDisplay, WiresArePickedWithCtrlAndShiftAndBandedFromEmptySpace)
{
    CKasen* a = Wire(100, 100, 300, 100);
    CKasen* b = Wire(100, 200, 300, 200);
    CKasen* c = Wire(100, 300, 300, 300);
    view->SetEditMode(kModeWire);
    auto selection = [&] { return std::vector<bool>{a->IsSelected(), b->IsSelected(), c->IsSelected()}; };

    struct Step {
        int x, y;
        bool ctrl, shift;
        std::vector<bool> after;
    } steps[] = {
        {200, 102, false, false, {true, false, false}}, // a plain pick
        {200, 201, true, false, {true, true, false}},   // Ctrl adds
        {200, 299, false, true, {true, true, true}},    // so does Shift
        {200, 100, true, false, {false, true, true}},   // Ctrl on a selected one takes it out
        {200, 200, false, false, {false, true, true}},  // a plain pick on a selected one: nothing
        {200, 100, false, false, {true, false, false}}, // a plain pick of another: it alone
    };
    for (const Step& step : steps) {
        const std::size_t groups = Groups();
        Click(step.x, step.y, step.ctrl, step.shift);
        EXPECT_EQ(selection(), step.after) << step.x << ", " << step.y;
        EXPECT_LE(Groups(), groups + 1) << "one step per pick";
    }

    // A band from empty space selects what it covers an end of, alone.
    Drag(250, 150, 350, 250);
    EXPECT_EQ(selection(), (std::vector<bool>{false, true, false}));
    // A Ctrl band deselects inside and keeps the rest.
    c->SetSelected(true);
    Drag(250, 150, 350, 350, true);
    EXPECT_EQ(selection(), (std::vector<bool>{false, false, false}));

    // The menu's delete takes the selected wires in wire mode, as one step.
    Click(200, 100);
    const std::int32_t deletedId = a->GetId();
    ASSERT_TRUE(window.OnViewCommand(32808));
    EXPECT_EQ(document->GetKasenCount(), 2);
    EXPECT_EQ(document->FindKasenById(deletedId), nullptr);
    document->Undo().Undo();
    EXPECT_EQ(document->GetKasenCount(), 3);
}

TEST_F(KasenLabelToolsDisplay, TypeMenuListsTheEightTypesAndItsCommandSetsTheType)
{
    view->SetEditMode(kModeWire);
    Send(GpuInputEvent::kMove, 300, 300, 1);
    Send(GpuInputEvent::kButtonDown, 300, 300, 1);
    Send(GpuInputEvent::kButtonUp, 300, 300, 1);
    std::vector<int> ids;
    for (const PopupMenuItem* item = CAPDocumentView::GetKasenTypeMenuItems(); item->commandId != 0; ++item) {
        ids.push_back(item->commandId);
        EXPECT_EQ(item->text, kKasenTypeNames[item->commandId - 400]);
    }
    EXPECT_EQ(ids, (std::vector<int>{400, 401, 402, 403, 404, 405, 406, 407}));
    ASSERT_TRUE(window.OnViewCommand(405));
    EXPECT_EQ(document->GetKasenType(), 5);
}

TEST_F(KasenLabelToolsDisplay, LabelsAreCreatedDraggedAndBandedOneStepPerGesture)
{
    view->SetEditMode(kModeLabel);
    // Ctrl or Shift on empty space makes a label there; no band.
    Click(100, 100, true);
    Click(300, 100, false, true);
    ASSERT_EQ(document->GetLabelCount(), 2);
    CLabel* first = document->GetFirstLabel();
    CLabel* second = first->Next();
    EXPECT_EQ(first->GetPosition().x, 900);
    EXPECT_EQ(second->GetPosition().x, 1100);
    EXPECT_FALSE(view->IsToolBandActive());

    // A press 10 left of the anchor picks it; the drag moves it; one step.
    std::size_t groups = Groups();
    Drag(90, 100, 140, 150);
    EXPECT_EQ(Groups(), groups + 1);
    EXPECT_TRUE(first->IsSelected());
    EXPECT_EQ(first->GetPosition().x, 950);
    EXPECT_EQ(first->GetPosition().z, 950);
    document->Undo().Undo();
    EXPECT_EQ(first->GetPosition().x, 900);
    EXPECT_FALSE(first->IsSelected());

    // A band over the second only; one undo gives back the earlier selection.
    first->SetSelected(true);
    groups = Groups();
    Drag(250, 50, 320, 120);
    EXPECT_EQ(Groups(), groups + 1);
    EXPECT_FALSE(first->IsSelected());
    EXPECT_TRUE(second->IsSelected());
    document->Undo().Undo();
    EXPECT_TRUE(first->IsSelected());
    EXPECT_FALSE(second->IsSelected());

    // Ctrl on a selected label deselects it.
    Click(100, 100, true);
    EXPECT_FALSE(first->IsSelected());
    EXPECT_EQ(document->GetLabelCount(), 2);
    // The menu's delete takes the selected labels in label mode.
    Click(300, 100);
    ASSERT_TRUE(second->IsSelected());
    ASSERT_TRUE(window.OnViewCommand(32808));
    ASSERT_EQ(document->GetLabelCount(), 1);
    EXPECT_EQ(document->GetFirstLabel(), first);
}

TEST_F(KasenLabelToolsDisplay, StrungWireAndPlacedLabelAreSavedReopenedAndDrawnInThePlan)
{
    ASSERT_TRUE(Pole(100, 200) && Pole(400, 200));
    const float cyan[4] = {0.0f, 1.0f, 1.0f, 1.0f};
    ASSERT_TRUE(CAppBase::Get()->SetKasenColor(0, cyan));
    view->SetEditMode(kModeWire);
    document->SetKasenType(0);
    Drag(100, 200, 400, 200);
    ASSERT_EQ(document->GetKasenCount(), 1);
    view->SetEditMode(kModeLabel);
    Click(250, 300, true);
    ASSERT_EQ(document->GetLabelCount(), 1);
    document->GetFirstLabel()->SetText(u"駅前広場");
    const auto path = kzr_test::TestFile("wire_and_label.kzrqj");
    ASSERT_EQ(SaveLayoutFile(*document, kzr_test::ToU16(path)), S_OK);

    auto reopened = std::make_unique<CKZRDocument>();
    reopened->ResetForLoad();
    ASSERT_EQ(OpenLayoutFile(*reopened, kzr_test::ToU16(path)), kLayoutOpenOk);
    ASSERT_EQ(reopened->GetKasenCount(), 1);
    ASSERT_EQ(reopened->GetLabelCount(), 1);
    EXPECT_EQ(reopened->GetFirstLabel()->GetText(), u"駅前広場");
    EXPECT_EQ(reopened->GetFirstKasen()->GetEnd(1).x, 1200);
    window.CloseViewsOfDocument(document->GetDocumentId());
    std::swap(document, reopened);
    reopened.reset();
    window.SetDocument(document.get());
    view = dynamic_cast<CAPDocumentView*>(window.GetView());
    window.SetView(800, 800, 1.0);
    Frames(3);
    // The wire between the poles, the label's cross; nothing between them.
    EXPECT_TRUE(DrawnNear(250, 200, 2));
    EXPECT_TRUE(DrawnNear(250, 300, 2));
    EXPECT_FALSE(DrawnNear(250, 250, 3));
}

// A click or a drag made between two frames (the frames of a loaded
// machine are slow) reaches the plan's tools where it was made: a quick
// click selects a label, a quick Ctrl click makes one, and a quick drag
// strings a wire from the joint it began on.
TEST_F(KasenLabelToolsDisplay, QuickClicksAndDragsBetweenFramesReachTheToolsWhereTheyWereMade)
{
    using platform::GpuInputEvent;
    const auto input = [&](GpuInputEvent::Kind kind, int x, int y, bool down, bool ctrl = false) {
        GpuInputEvent e;
        e.kind = kind;
        e.x = x;
        e.y = y;
        e.button = 0;
        e.leftDown = down;
        e.ctrl = ctrl;
        window.OnInput(e);
    };
    // Press, moves and release with no frame between them; then the mouse
    // moves on, still before the frame.
    const auto quick = [&](int x0, int y0, int x1, int y1, bool ctrl = false) {
        input(GpuInputEvent::kMove, x0, y0, false, ctrl);
        input(GpuInputEvent::kButtonDown, x0, y0, true, ctrl);
        input(GpuInputEvent::kMove, (x0 + x1) / 2, (y0 + y1) / 2, true, ctrl);
        input(GpuInputEvent::kMove, x1, y1, true, ctrl);
        input(GpuInputEvent::kButtonUp, x1, y1, false, ctrl);
        input(GpuInputEvent::kMove, x1 + 150, y1 + 90, false, ctrl);
        Frames(3);
    };
    view->SetEditMode(kModeLabel);
    quick(100, 100, 100, 100, true);
    ASSERT_EQ(document->GetLabelCount(), 1);
    CLabel* label = document->GetFirstLabel();
    EXPECT_EQ(label->GetPosition().x, 900);
    EXPECT_FALSE(label->IsSelected());
    quick(104, 103, 104, 103);
    EXPECT_TRUE(label->IsSelected());

    ASSERT_TRUE(Pole(100, 300) && Pole(400, 300));
    view->SetEditMode(kModeWire);
    document->SetKasenType(0);
    // The press is on the first pole's joint, the release on the second's;
    // by the frames the mouse is far from both.
    quick(100, 300, 400, 300);
    ASSERT_EQ(document->GetKasenCount(), 1);
    EXPECT_EQ(document->GetFirstKasen()->GetEnd(0).x, 900);
    EXPECT_EQ(document->GetFirstKasen()->GetEnd(1).x, 1200);
}

// Gestures that change nothing a file keeps apart from the selection (a
// band, a pick, a drag that strings no wire) leave a saved layout
// unmodified; a drag that strings nothing says why in the status line.
TEST_F(KasenLabelToolsDisplay, GesturesThatChangeNothingLeaveTheLayoutUnmodifiedAndTheWireToolSaysWhy)
{
    struct StatusTexts : CObjectPanelServices {
        std::vector<std::u16string> texts;
        void ShowStatusText(const char16_t* text, float) override { texts.emplace_back(text); }
    } status;
    CObjectPanelServices* previous = &ObjectPanelServices();
    SetObjectPanelServices(&status);
    ASSERT_TRUE(Pole(100, 200) && Pole(400, 200));
    Wire(100, 400, 300, 400);
    document->Undo().MarkSaved();
    ASSERT_FALSE(document->Undo().IsModified());

    view->SetEditMode(kModeConstruction);
    Drag(150, 250, 350, 450); // a band over empty ground (and a wire's end)
    Click(200, 200);          // a click on empty ground
    view->SetEditMode(kModeWire);
    document->SetKasenType(0);
    Drag(200, 300, 300, 350); // from empty ground: a band that catches nothing
    ASSERT_EQ(status.texts.size(), 1u);
    EXPECT_EQ(status.texts[0], u"架線を張れません：ここに架線ジョイントがありません。"
                               u"架線ジョイントから架線ジョイントへドラッグしてください。");
    Drag(100, 200, 250, 300); // from a joint to nowhere
    ASSERT_EQ(status.texts.size(), 2u);
    EXPECT_EQ(status.texts[1], status.texts[0]);
    Drag(100, 200, 101, 201); // back onto the joint it began on
    ASSERT_EQ(status.texts.size(), 3u);
    EXPECT_EQ(status.texts[2],
              u"架線を張れません：始めと同じ架線ジョイントで離しました。別の架線ジョイントまでドラッグしてください。");
    Click(200, 400); // picks the wire
    EXPECT_TRUE(document->GetFirstKasen()->IsSelected());
    document->SetKasenType(5);
    Drag(100, 200, 400, 200); // a power line type from a trolley joint
    ASSERT_EQ(status.texts.size(), 4u);
    EXPECT_EQ(status.texts[3], u"架線を張れません：ここの架線ジョイントは架線タイプ「[電線]直線」では使えません"
                               u"（トロリー線と電線は別のジョイントにつなぎます）。");
    view->SetEditMode(kModeLabel);
    Drag(500, 50, 600, 100); // a band over no label
    EXPECT_EQ(document->GetKasenCount(), 1);
    EXPECT_FALSE(document->Undo().IsModified());
    EXPECT_GT(document->Undo().GetGroupCount(), 0u);

    // Stringing a wire is a change.
    view->SetEditMode(kModeWire);
    document->SetKasenType(0);
    Drag(100, 200, 400, 200);
    EXPECT_EQ(document->GetKasenCount(), 2);
    EXPECT_TRUE(document->Undo().IsModified());
    SetObjectPanelServices(previous);
}

} // namespace
