// The side panel's rows of points in a running layout: the switch button
// switches the point, the row shows the branch, and VIEW puts the free
// camera beside the point.
#include <gtest/gtest.h>

#include <cmath>

#include "layout/objects/track/rail_point.h"
#include "sim/run_install.h"
#include "support/imgui_harness/imgui_harness.h"
#include "viewer/viewer_panel.h"
#include "viewer/viewer_test_document.h"

namespace kzr_test {
namespace {

class TrackRows : public ViewerDocumentTest {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(ui.UseProgramWidgets(16));
        InstallSimRuntime();
        pointPart = ReadFixturePart(kzr_fixture::PointRail(110));
        extraParts.push_back(pointPart.get());
        draw = [this] {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(780, 1180));
            DrawViewerPanel(*world);
        };
    }
    void TearDown() override
    {
        if (world && !world->IsReleased())
            world->ViewerRelease();
        // The document's objects point at this fixture's part: they go first.
        world.reset();
        document.reset();
        RemoveSimRuntime();
    }

    std::unique_ptr<CKZRParts> pointPart;
    ImGuiHarness ui{800.0f, 1200.0f};
    ImGuiHarness::Draw draw;
};

TEST_F(TrackRows, PointRowSwitchesAndViewsThePoint)
{
    auto* point = dynamic_cast<CKZRRailPoint*>(At(pointPart.get(), Vec3d{500, 0, 400}));
    ASSERT_NE(point, nullptr);
    Start();
    world->SetPanelShown(true);
    ui.Frames(2, draw);
    ASSERT_TRUE(ui.ClickText("ポイント", draw));
    EXPECT_TRUE(ui.FindText("分岐状態0"));

    ASSERT_TRUE(ui.ClickText("分岐切替", draw));
    EXPECT_EQ(point->routeSetting, 1);
    ui.Frame(draw);
    EXPECT_TRUE(ui.FindText("分岐状態1"));

    // VIEW: the free camera 200 back and 60 up from the point, looking
    // along the offset at the distance it had.
    CViewCameraControl& control = world->CameraControl();
    const Vec3d eye0 = control.GetGlobalEye(), target0 = control.GetGlobalTarget();
    const double distance = std::hypot(eye0.x - target0.x, eye0.y - target0.y, eye0.z - target0.z);
    ASSERT_TRUE(ui.ClickText("VIEW", draw));
    EXPECT_EQ(control.GetViewObject(), nullptr);
    const Vec3d eye = control.GetGlobalEye(), target = control.GetGlobalTarget();
    const Vec3d offset = RotateY(Vec3d{-200, 60, 0}, double(point->rotation) * double(kDegreesToRadians));
    EXPECT_NEAR(eye.x, 500 + offset.x, 1e-6);
    EXPECT_NEAR(eye.y, offset.y, 1e-6);
    EXPECT_NEAR(eye.z, 400 + offset.z, 1e-6);
    EXPECT_NEAR(std::hypot(eye.x - target.x, eye.y - target.y, eye.z - target.z), distance, 1e-6);
    EXPECT_GT(eye.y, target.y) << "looking back down towards the point";
    EXPECT_EQ(point->routeSetting, 1);
}

} // namespace
} // namespace kzr_test
