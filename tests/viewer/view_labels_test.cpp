// The object labels, drawn onto a canvas that records what it was given,
// the operated train's panel in a headless ImGui frame, and the run's
// ticker and labels over the scene.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "layout/document/scene/view_camera.h"
#include "layout/objects/track/rail_point.h"
#include "sim/run_fixture.h"
#include "sim/sim_view_runtime.h"
#include "sim/view_ticker.h"
#include "support/imgui_harness/imgui_harness.h"
#include "train_drive_fixture.h"
#include "viewer/recording_canvas.h"
#include "viewer/run_overlays.h"
#include "viewer/train_info_panel.h"
#include "viewer/view_labels.h"

namespace kzr_test {
namespace {

CViewCamera Camera(const Vec3d& eye, const Vec3d& target)
{
    CViewCamera camera;
    const double e[3] = {eye.x, eye.y, eye.z}, t[3] = {target.x, target.y, target.z}, up[3] = {0, 1, 0};
    camera.SetLookAt(e, t, up);
    camera.m_near = 10.0f;
    camera.m_far = 30000.0f;
    return camera;
}

Matrix4f Identity()
{
    Matrix4f m;
    m.m[0] = m.m[5] = m.m[10] = m.m[15] = 1.0f;
    return m;
}

class ViewLabels : public TrainDriveTest {
protected:
    ViewLabels()
    {
        ownedParts.push_back(ReadFixturePart(kzr_fixture::PointRail(110)));
        pointPart = ownedParts.back().get();
        extraParts.push_back(pointPart);
    }
    // An entry at a screen position of an 800 x 600 screen: through the
    // identity matrices a point (x, y) is already in clip space.
    void AddAt(CKZRData* object, float x, float y)
    {
        labels.Add(object, Vec3d{x / 400.0 - 1.0, 1.0 - y / 300.0, 0.0}, Identity(), Identity());
    }

    CKZRParts* pointPart = nullptr;
    CViewObjectLabels labels;
    RecordingCanvas canvas;
};

TEST_F(ViewLabels, OnlyObjectsInFrontAndWithin2000UnitsAreVisible)
{
    labels.BeginFrame(Camera({0, 0, 0}, {0, 0, -100}), 800, 600);
    struct Case {
        Vec3d point;
        bool visible;
    } cases[] = {
        {{0, 0, -2500}, false},   {{0, 0, -1999}, true}, {{0, 0, 100}, false},
        {{1500, 0, -1300}, true}, {{0, 0, 0}, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(labels.IsVisible(c.point), c.visible) << c.point.z;

    // A running train gets its label from its head point.
    CKZRSYSTrain& t = StartedTrain();
    const Vec3d head = t.headPosition.point;
    // The camera at the offset from the head, looking towards -z.
    for (const Case& c : {Case{{0, 0, 2500}, false}, Case{{0, 0, 1999}, true}, Case{{0, 0, -200}, false}}) {
        const Vec3d eye = head + c.point;
        labels.BeginFrame(Camera(eye, eye + Vec3d{0, 0, -100}), 800, 600);
        labels.AddRunningObjects(*world);
        EXPECT_EQ(labels.GetCount(), c.visible ? 1 : 0) << c.point.z;
    }
    // In front of the camera, it lands on the screen.
    labels.BeginFrame(Camera(head + Vec3d{0, 0, 500}, head), 800, 600);
    labels.AddRunningObjects(*world);
    ASSERT_EQ(labels.GetCount(), 1);
    EXPECT_NEAR(labels.GetEntry(0).x, 400.0f, 0.01f);
    EXPECT_NEAR(labels.GetEntry(0).y, 300.0f, 0.01f);
}

TEST_F(ViewLabels, DrawsPointsTurntablesAndTrainsAndSkipsOffScreenOnes)
{
    auto* point = dynamic_cast<CKZRRailPoint*>(At(pointPart, Vec3d{500, 0, 400}));
    ASSERT_NE(point, nullptr);
    point->name = u"P1";
    CKZRSYSTrain& t = StartedTrain();
    CTrainDriving::SetTrainNumberUtf8(t, "E12");
    TrainRun(t).factor = 0.5;
    TrainRun(t).typeCode = 3;
    point->routeSetting = 1;
    labels.BeginFrame(Camera({0, 0, 0}, {0, 0, -1}), 800, 600);
    AddAt(point, -150, 100);
    AddAt(point, -201, 100);
    AddAt(&t, 300, 200);
    AddAt(point, 100, 700); // below the screen

    labels.Draw(canvas, &t);
    EXPECT_TRUE(canvas.items.empty()) << "not shown until the user asks";
    labels.shown = true;
    labels.allowed = false;
    labels.Draw(canvas, &t);
    EXPECT_TRUE(canvas.items.empty()) << "and not in a view that hides them";
    labels.allowed = true;
    labels.Draw(canvas, &t);
    ASSERT_EQ(canvas.items.size(), 6u);
    struct Want {
        std::string what;
        float x, y;
    } want[] = {{"_label_base", -150, 44},     {"_point1", -142, 44}, {"P1", -128, 44},
                {"_label_base_act", 300, 144}, {"_train3", 308, 144}, {"[E12] 60.0km/h", 328, 144}};
    for (std::size_t i = 0; i < std::size(want); ++i) {
        EXPECT_EQ(canvas.items[i].what, want[i].what);
        EXPECT_NEAR(canvas.items[i].x, want[i].x, 0.01f) << want[i].what;
        EXPECT_NEAR(canvas.items[i].y, want[i].y, 0.01f) << want[i].what;
    }
    EXPECT_EQ(canvas.items[2].size, 12.0f);

    // A train that is not the operated one, and one in dummy mode.
    canvas.items.clear();
    labels.Draw(canvas, nullptr);
    EXPECT_EQ(canvas.items[3].what, "_label_base");
    TrainRun(t).dummyMode = true;
    canvas.items.clear();
    labels.Draw(canvas, nullptr);
    EXPECT_EQ(canvas.items.size(), 3u);
}

TEST_F(ViewLabels, ClicksActOnTheFirstLabelUnderThem)
{
    auto* point = dynamic_cast<CKZRRailPoint*>(At(pointPart, Vec3d{500, 0, 400}));
    ASSERT_NE(point, nullptr);
    CKZRSYSTrain& t = StartedTrain();
    labels.shown = true;
    labels.BeginFrame(Camera({0, 0, 0}, {0, 0, -1}), 800, 600);
    AddAt(point, 400, 300);
    AddAt(&t, 100, 300);
    const std::int32_t branch = point->routeSetting;
    EXPECT_TRUE(labels.HitTest(410, 250));
    EXPECT_NE(point->routeSetting, branch) << "10 right of the tag's edge, 50 above its anchor";
    EXPECT_FALSE(labels.HitTest(410, 290)) << "below the tag";
    EXPECT_FALSE(labels.HitTest(395, 250)) << "left of the tag";

    world->CameraControl().SetActive(nullptr);
    EXPECT_TRUE(labels.HitTest(279, 245));
    EXPECT_EQ(world->CameraControl().GetActiveObject(), &t);

    labels.allowed = false;
    EXPECT_FALSE(labels.HitTest(410, 250));

    // At most 256 entries a frame.
    labels.BeginFrame(Camera({0, 0, 0}, {0, 0, -1}), 800, 600);
    for (int i = 0; i < 300; ++i)
        AddAt(point, 400, 300);
    EXPECT_EQ(labels.GetCount(), CViewObjectLabels::kMaxEntries);
}

class TrainPanel : public ViewLabels {
protected:
    void SetUp() override { ASSERT_TRUE(ui.UseProgramWidgets(16)); }
    ImGuiHarness ui{800.0f, 800.0f};
};

TEST_F(TrainPanel, ShowsTheTrainAndSplitsItAfterTheChosenCar)
{
    CKZRSYSTrain& t = StartedTrain(3);
    CTrainDriving::SetTrainNumberUtf8(t, "E12");
    TrainRun(t).factor = 0.25;
    auto draw = [&] {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(780, 780));
        ImGui::Begin("train");
        CTrainInfoPanel::DrawInfoPanel(*train);
        ImGui::End();
    };
    ui.Frames(2, draw);
    EXPECT_TRUE(ui.FindText("アクティブ編成番号E12"));
    EXPECT_TRUE(ui.FindText("速度30.0km/h"));
    EXPECT_TRUE(ui.FindText("電圧制御[0.250]"));
    ASSERT_TRUE(ui.ClickText("制御装置変更", draw));
    EXPECT_EQ(TrainRun(t).inputMode, 1);
    ui.Frame(draw);
    EXPECT_TRUE(ui.FindText("トランジスタ制御ノッチ[0]"));

    ASSERT_TRUE(ui.ClickText("点灯", draw));
    EXPECT_TRUE(CarRunRecord(*dynamic_cast<CKZRCar*>(t.cars.front().get())).headLight);

    // The split input is kept within 1..cars - 1.
    for (const auto& c : {std::pair{"9", 2}, std::pair{"0", 1}}) {
        ui.TypeInto(ui.LineStart("分割号車"), c.first, draw);
        ui.Frame(draw);
        EXPECT_EQ(CTrainInfoPanel::GetSplitCar(), c.second) << c.first;
    }
    ASSERT_TRUE(ui.ClickText("編成分割実行", draw));
    EXPECT_EQ(t.GetCarCount(), 1);
}

} // namespace
} // namespace kzr_test

namespace kzr_test {
namespace {

// The viewer draws the run's ticker and labels over the scene in the
// frame's ImGui frame, and a click on a label reaches the object.
TEST_F(TrainPanel, TheViewerDrawsTheRunsTickerAndLabelsOverTheScene)
{
    auto* point = dynamic_cast<CKZRRailPoint*>(At(pointPart, Vec3d{500, 0, 400}));
    ASSERT_NE(point, nullptr);
    point->name = u"P7";
    StartedTrain();
    auto* runtime = dynamic_cast<CSimViewRuntime*>(&GetViewRuntime());
    ASSERT_NE(runtime, nullptr);
    runtime->Ticker().DispTickerMSG(now, u"まもなく発車");
    // The camera over the point, looking down at it.
    const double eye[3] = {500, 300, 401}, target[3] = {500, 0, 400}, up[3] = {0, 1, 0};
    world->RenderCamera().SetLookAt(eye, target, up);
    CViewRunOverlays overlays;
    auto draw = [&] { overlays.Draw(*world); };
    ui.Frame(draw);
    now += 2.0; // slid in
    ui.Frame(draw);
    EXPECT_TRUE(ui.FindText("まもなく発車"));
    EXPECT_FALSE(ui.FindText("P7")) << "labels wait for the user";
    EXPECT_TRUE(overlays.ToggleLabels());
    ui.Frame(draw);
    ASSERT_TRUE(ui.FindText("P7"));
    const auto tag = ui.FindText("P7")->Min();
    const std::int32_t branch = point->routeSetting;
    EXPECT_TRUE(overlays.Click(int(tag.x), int(tag.y + 5)));
    EXPECT_NE(point->routeSetting, branch);
}

} // namespace
} // namespace kzr_test
