// The layout's information and settings panels, typed into as a user does:
// clamps of the camera fields, the first change of a new layout, the work
// name with undo, the sensor list.
#include <gtest/gtest.h>

#include "layout/document/document.h"
#include "support/imgui_harness/imgui_harness.h"
#include "support/manual_clock.h"

namespace {

class LayoutSettingsPanel : public ::testing::Test {
protected:
    LayoutSettingsPanel() : clock(1700000000000)
    {
        document.NewLayout();
        document.SetLayoutSize(3000, 2000);
    }
    kzr_test::ManualClock clock;
    CKZRDocument document;
};

TEST_F(LayoutSettingsPanel, CameraFieldsAreClampedToTheLayoutAndTheirRanges)
{
    ImGuiHarness ui(900, 1400);
    ASSERT_TRUE(ui.UseProgramWidgets());
    auto panel = [&] {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(900, 1400));
        ImGui::Begin("settings");
        document.DrawLayoutSettingsPanel();
        ImGui::End();
    };
    ui.Frames(2, panel);
    ASSERT_TRUE(ui.ClickText("システムカメラ設定", panel));
    ui.Frames(2, panel);
    struct Typed {
        const char* field;
        const char* typed;
        double expected;
        int index; // 0..2 from, 3..5 at, 6 fov
    };
    const Typed cases[] = {
        {"fov", "10", 20.0, 6},
        {"fov", "200", 180.0, 6},
        {"from_x[mm]", "3500", 3000.0, 0},
        {"from_x[mm]", "-5", 0.0, 0},
        {"from_x[mm]", "2999", 2999.0, 0},
        {"at_z[mm]", "2500", 2000.0, 5},
        {"from_y[mm]", "-30000", -20000.0, 1},
    };
    for (const Typed& c : cases) {
        const std::size_t groups = document.Undo().GetGroupCount();
        // Inside a tree node the fields are indented.
        ui.TypeInto(ui.LineStart(c.field, 60.0f), c.typed, panel);
        const DocumentStartSettings& s = document.StartSettings();
        const double value = c.index == 6  ? s.fieldOfView
                             : c.index < 3 ? s.cameraFrom[c.index]
                                           : s.cameraAt[c.index - 3];
        EXPECT_EQ(value, c.expected) << c.field << " " << c.typed;
        EXPECT_EQ(document.Undo().GetGroupCount(), groups + 1) << c.field << " " << c.typed;
    }
    document.Undo().Undo();
    EXPECT_EQ(document.StartSettings().cameraFrom[1], 100.0);
}

TEST_F(LayoutSettingsPanel, FirstChangeOfANewLayoutIsStoredEvenWithEyeOnTarget)
{
    // The stored eye and target coincide (as in a layout of an older
    // writer): an edit of another field is still taken.
    DocumentStartSettings& start = document.StartSettings();
    std::copy_n(start.cameraFrom, 3, start.cameraAt);
    ImGuiHarness ui(900, 700);
    ASSERT_TRUE(ui.UseProgramWidgets());
    auto panel = [&] {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(900, 700));
        ImGui::Begin("settings");
        document.DrawLayoutSettingsPanel();
        ImGui::End();
    };
    ui.Frames(2, panel);
    ASSERT_TRUE(ui.ClickText("地形を１ミリ下げる", panel));
    EXPECT_TRUE(document.StartSettings().lowerLand);
    document.Undo().Undo();
    EXPECT_FALSE(document.StartSettings().lowerLand);
}

TEST_F(LayoutSettingsPanel, WorkNameIsTakenOnEnterAndUndoneWithGamma)
{
    ImGuiHarness ui(900, 900);
    ASSERT_TRUE(ui.UseProgramWidgets());
    auto panel = [&] {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(900, 900));
        ImGui::Begin("info");
        document.DrawLayoutInfoPanel();
        document.DrawLayoutSettingsPanel();
        ImGui::End();
    };
    ui.Frames(2, panel);
    ui.TypeInto(ui.LineStart("作品名"), "駅前の町", panel);
    EXPECT_EQ(document.GetTitle(), u"駅前の町");
    ASSERT_TRUE(ui.ClickText("ガンマ補正", panel));
    ui.Frames(2, panel);
    // The second "ガンマ補正" is the field's own label, after the node's.
    const auto gamma = ui.FindAllText("ガンマ補正");
    ASSERT_GE(gamma.size(), 2u);
    ui.TypeInto(ImVec2(60.0f, gamma[1].Center().y), "3", panel);
    EXPECT_EQ(document.GetGamma(), 2.0f);
    document.Undo().Undo();
    EXPECT_EQ(document.GetGamma(), 1.0f);
    document.Undo().Undo();
    EXPECT_EQ(document.GetTitle().rfind(u"New_Layout_", 0), 0u);
}

} // namespace
