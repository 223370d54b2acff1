// The viewer side panel in a run: the focus values and their order, the
// camera buttons, the train list and what shows only in a test run, drawn
// in the headless ImGui harness.
#include "viewer/view_sky.h"
#include "viewer/viewer_panel.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <imgui_internal.h>

#include "core/app/app_base.h"
#include "support/imgui_harness/imgui_harness.h"
#include "viewer_test_document.h"

namespace {

using kzr_test::ViewerDocumentTest;

// [SECTION] Focus values

struct FocusCase {
    const char* what;
    float in[5];     // near, far, out-of-focus near, out-of-focus far, strength
    float stored[5]; // the same order
};

TEST_F(ViewerDocumentTest, FocusParamsAreClampedThenOrdered)
{
    const FocusCase cases[] = {
        {"far beyond near", {0.3f, 0.5f, 0.6f, 0.1f, 1.0f}, {0.3f, 0.3f, 0.6f, 0.1f, 1.0f}},
        {"strength above", {0.3f, 0.2f, 0.6f, 0.1f, 3.0f}, {0.3f, 0.2f, 0.6f, 0.1f, 2.0f}},
        {"strength below", {0.3f, 0.2f, 0.6f, 0.1f, -1.0f}, {0.3f, 0.2f, 0.6f, 0.1f, 0.0f}},
        {"out near inside near", {0.3f, 0.2f, 0.1f, 0.1f, 1.0f}, {0.3f, 0.2f, 0.3f, 0.1f, 1.0f}},
        {"out far beyond the lowered far", {0.3f, 0.9f, 0.6f, 0.5f, 1.0f}, {0.3f, 0.3f, 0.6f, 0.3f, 1.0f}},
        {"outside the range", {2.0f, 0.0f, -5.0f, 0.00001f, 1.0f}, {1.0f, 0.0001f, 1.0f, 0.0001f, 1.0f}},
    };
    CViewerWorld& run = Start();
    for (const FocusCase& c : cases) {
        SCOPED_TRACE(c.what);
        run.SetFocusParams(c.in[0], c.in[1], c.in[2], c.in[3], c.in[4]);
        const RunPostEffects& e = run.PostEffects();
        EXPECT_FLOAT_EQ(e.focus[0], c.stored[0]);
        EXPECT_FLOAT_EQ(e.focus[1], c.stored[1]);
        EXPECT_FLOAT_EQ(e.focus[2], c.stored[2]);
        EXPECT_FLOAT_EQ(e.focus[3], c.stored[3]);
        EXPECT_FLOAT_EQ(e.blur, c.stored[4]);
    }
}

// [SECTION] The panel

class ViewerPanelTest : public ViewerDocumentTest {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(ui.UseProgramWidgets(16));
        draw = [this] {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(780, 1180));
            DrawViewerPanel(*world);
        };
    }
    void Open(bool testRun = false)
    {
        Start(testRun);
        // A test run is one started over a point of the editor's plan.
        if (testRun)
            world->CameraControl().StartAtPlanPoint(1000.0, 1000.0);
        world->SetPanelShown(true);
        ui.Frames(2, draw);
    }
    // Opens a header or tree node by its visible text.
    void Expand(const char* text) { ASSERT_TRUE(ui.ClickText(text, draw)) << text; }

    ImGuiHarness ui{800.0f, 1200.0f};
    ImGuiHarness::Draw draw;
};

// Drawn with no size of the caller's, the panel opens large enough for its
// sections: with them open, the rows' labels are not cut off at its edge.
TEST_F(ViewerPanelTest, ThePanelOpensLargeEnoughForItsOpenSections)
{
    Start();
    world->SetPanelShown(true);
    const ImGuiHarness::Draw plain = [this] { DrawViewerPanel(*world); };
    ui.Frames(2, plain);
    for (const char* section : {"情報", "ビュー", "デバイス", "環境", "フォーカス"}) {
        ASSERT_TRUE(ui.ClickText(section, plain)) << section << "\n" << ui.DrawnText();
        ui.Frames(2, plain);
    }
    const ImGuiWindow* window = ImGui::FindWindowByName("ビュワー###viewlay");
    ASSERT_NE(window, nullptr);
    // The labels at the ends of the widest rows are drawn, inside the panel.
    for (const char* label : {"焦点外近接(0.00001-1.0)", "ぼけの強さ(0.0-2.0)", "フレーム同期"}) {
        const auto drawn = ui.FindText(label);
        ASSERT_TRUE(drawn) << label << "\n" << ui.DrawnText();
        EXPECT_LE(drawn->max.x, window->Pos.x + window->Size.x) << label;
    }
    EXPECT_GE(window->Size.y, 400.0f);
}

TEST_F(ViewerPanelTest, TypedFocusValuesGoThroughTheClampingSetter)
{
    Open();
    Expand("情報");
    Expand("環境");
    Expand("フォーカス");
    world->SetFocusParams(0.3f, 0.2f, 0.6f, 0.1f, 1.0f);
    ui.Frame(draw);
    ui.TypeInto(ui.LineStart("焦点遠方(0.00001-1.0)", 120.0f), "0.5", draw);
    EXPECT_FLOAT_EQ(world->PostEffects().focus[1], 0.3f);
    ui.TypeInto(ui.LineStart("ぼけの強さ(0.0-2.0)", 120.0f), "3", draw);
    EXPECT_FLOAT_EQ(world->PostEffects().blur, 2.0f);
    ui.TypeInto(ui.LineStart("ぼけの強さ(0.0-2.0)", 120.0f), "-1", draw);
    EXPECT_FLOAT_EQ(world->PostEffects().blur, 0.0f);
    EXPECT_FLOAT_EQ(world->PostEffects().focus[0], 0.3f);
}

TEST_F(ViewerPanelTest, SystemCameraAndBackViewActOnceEach)
{
    const std::vector<CKZRData*> track = Track(1000, 1000, 10);
    CKZRSYSTrain* train = Train(track[4], 2);
    Open();
    Expand("情報");
    CViewCameraControl& control = world->CameraControl();

    // Nothing to go back to: the button does nothing.
    control.SetView(nullptr);
    ASSERT_TRUE(control.IsEmptyViewHistory());
    ASSERT_TRUE(ui.ClickText("BackVIEW", draw));
    EXPECT_EQ(control.GetViewObject(), nullptr);

    control.SetView(train, true);
    ASSERT_FALSE(control.IsEmptyViewHistory());
    ASSERT_TRUE(ui.ClickText("SystemCameraVIEW", draw));
    EXPECT_EQ(control.GetViewObject(), nullptr);
    EXPECT_FALSE(control.IsEmptyViewHistory()) << "the free camera button also stepped back";

    control.SetView(train, false);
    ASSERT_TRUE(ui.ClickText("BackVIEW", draw));
    EXPECT_TRUE(control.IsEmptyViewHistory());
    EXPECT_EQ(control.GetViewObject(), nullptr);
}

TEST_F(ViewerPanelTest, TrainListLeavesOutDummyFormations)
{
    const std::vector<CKZRData*> track = Track(1000, 1000, 30);
    CKZRSYSTrain* driven = Train(track[4], 2);
    CKZRSYSTrain* dummy = Train(track[20], 2);
    driven->nameUtf8 = "ExpressA";
    dummy->nameUtf8 = "DummyB";
    dummy->dummy = 1;
    Open();
    world->CameraControl().SetView(nullptr);
    Expand("列車");
    Expand("列車リスト");
    EXPECT_TRUE(ui.FindText("ExpressA"));
    EXPECT_FALSE(ui.FindText("DummyB"));
    // Each row gives where the train's head stands on the track.
    const Vec3d head = driven->GetHeadPoint();
    EXPECT_TRUE(ui.FindText(fmt::format("{:.2f},{:.2f},{:.2f}", head.x, head.y, head.z).c_str()));
    EXPECT_FALSE(ui.FindText("0.00,0.00,0.00"));

    // ACT makes the train active; VIEW+ACT views it too.
    ASSERT_TRUE(ui.ClickText("ACT", draw));
    EXPECT_EQ(world->CameraControl().GetActiveObject(), driven);
    EXPECT_EQ(world->CameraControl().GetViewObject(), nullptr);
    ASSERT_TRUE(ui.ClickText("VIEW+ACT", draw));
    EXPECT_EQ(world->CameraControl().GetViewObject(), driven);
}

TEST_F(ViewerPanelTest, TestRunCheckBoxesShowOnlyInATestRun)
{
    Open(false);
    Expand("情報");
    Expand("ビュー");
    EXPECT_TRUE(ui.FindText("FOV"));
    EXPECT_FALSE(ui.FindText("部品マーカー表示"));
    EXPECT_FALSE(ui.FindText("架線テスト表示"));

    // The nodes stay open into the next run.
    world->ViewerRelease();
    Open(true);
    EXPECT_TRUE(ui.FindText("FOV"));
    EXPECT_TRUE(ui.FindText("部品マーカー表示"));
    EXPECT_TRUE(ui.FindText("架線テスト表示"));
}

TEST_F(ViewerPanelTest, HiddenAtStartAndClosedByItsCloseBox)
{
    Start();
    EXPECT_FALSE(world->IsPanelShown());
    ui.Frames(2, draw);
    EXPECT_FALSE(ui.FindText("情報"));

    world->SetPanelShown(true);
    ui.Frames(2, draw);
    ASSERT_TRUE(ui.FindText("情報"));
    // The close box sits at the right end of the title bar.
    const ImGuiStyle& style = ImGui::GetStyle();
    const float titleHeight = ImGui::GetFontSize() + style.FramePadding.y * 2.0f;
    ui.Click(ImVec2(780.0f - style.FramePadding.x - titleHeight * 0.5f, titleHeight * 0.5f), draw);
    EXPECT_FALSE(world->IsPanelShown());
}

} // namespace

TEST_F(ViewerPanelTest, TheSunNodeShowsTheRunsSunAndDraggingMovesIt)
{
    Open();
    CViewSky& sky = GetViewSky();
    sky.ViewerInit(*document);
    Expand("情報");
    Expand("環境");
    Expand("太陽");
    EXPECT_TRUE(ui.FindText("120 deg"));
    ASSERT_TRUE(ui.FindText("48 deg"));
    // The latitude slider dragged far to its left end: the sun on the horizon.
    ui.DragBy(ui.LineStart("latitude", 60.0f), ImVec2(-600.0f, 0.0f), 4, draw);
    EXPECT_EQ(sky.GetSunLatitude(), 0.0f);
    EXPECT_NEAR(sky.GetSunDirection().y, 0.0f, 1e-6);
    EXPECT_EQ(sky.GetSunLongitude(), 120.0f);
    sky.ViewerRelease();
}
