// The cars of a running layout drawn on a headless GPU while the run
// changes its trains: the scene draws the cars the area map collects from
// the live train list each frame, so a train split off or coupled away
// during the run is drawn with the cars it has now (and no car of a train
// the run has freed is touched).
#include <gtest/gtest.h>

#include <algorithm>

#include "content/cars/car.h"
#include "layout/objects/trains/train.h"
#include "sim/run_install.h"
#include "sim/sim_view_runtime.h"
#include "sim/train_motion.h"
#include "viewer/scene_render_test.h"
#include "viewer/view_scene.h"

namespace kzr_test {
namespace {

class TrainScene : public SceneRenderTest {
protected:
    void SetUp() override
    {
        OpenDevice();
        if (HasFatalFailure())
            return;
        BuildCarModels(device.get());
        InstallSimRuntime();
        SetViewRuntime(&sim);
        document->SetRunClock([this] { return now; });
        host.InitShaders(nullptr, device.get());
        ASSERT_TRUE(host.GetScene()->IsReady());
        host.SetDocument(document.get());
    }
    void TearDown() override
    {
        CloseWorld();
        CloseDevice();
        SetViewRuntime(nullptr);
        RemoveSimRuntime();
    }

    void Frame()
    {
        now += 1.0 / 60.0;
        host.Frame();
        Draw();
    }

    // Every car the map holds belongs to a train the run has now.
    bool MapCarsAreLive() const
    {
        const std::vector<CKZRSYSTrain*>& trains = host.GetWorld()->Trains();
        for (const AreaMapCarEntry& entry : host.GetScene()->AreaMap().Cars()) {
            const CKZRSYSTrain* train = entry.car->train;
            if (std::find(trains.begin(), trains.end(), train) == trains.end())
                return false;
            const auto& cars = train->cars;
            if (std::none_of(cars.begin(), cars.end(), [&](const auto& c) { return c.get() == entry.car; }))
                return false;
        }
        return true;
    }

    CSimViewRuntime sim;
    double now = 0.0;
};

TEST_F(TrainScene, ASplitAndACouplingDuringTheRunDrawEveryCarOnce)
{
    // The whole train inside the layout's area: the map draws no car
    // outside its blocks.
    document->SetLayoutSize(8000, 8000);
    const std::vector<CKZRData*> track = Track(4000, 1000, 30);
    CKZRSYSTrain* train = Train(track[15], 5);
    ASSERT_EQ(train->placed, 1);
    for (const auto& car : train->cars)
        ASSERT_TRUE(dynamic_cast<CKZRCar&>(*car).onRail);
    host.Start(false);
    ASSERT_NE(host.GetWorld(), nullptr);
    const Vec3d head = train->headPosition.point;
    host.StartAtPlanPoint(head.x, head.z - 300);
    Frame();
    CViewScene& scene = *host.GetScene();
    ASSERT_TRUE(scene.AreaMap().IsBuilt());
    EXPECT_EQ(scene.GetDrawnCarCount(), 5);
    EXPECT_EQ(scene.AreaMap().Cars().size(), 5u);

    using Motion = CTrainMotion;
    CKZRSYSTrain* split = Motion::SplitTrain(*train, 2);
    ASSERT_NE(split, nullptr);
    Frame();
    EXPECT_EQ(scene.GetDrawnCarCount(), 5);
    EXPECT_EQ(scene.AreaMap().Cars().size(), 5u);
    EXPECT_TRUE(MapCarsAreLive());

    // Coupled back: the split-off train is deleted, its cars drawn with
    // the train they joined.
    ASSERT_EQ(Motion::Couple(*split, *train, false), S_OK);
    Frame();
    EXPECT_EQ(train->GetCarCount(), 5);
    EXPECT_EQ(scene.GetDrawnCarCount(), 5);
    EXPECT_TRUE(MapCarsAreLive());

    // Split once more, and a few frames on: every car still drawn once.
    ASSERT_NE(Motion::SplitTrain(*train, 3), nullptr);
    for (int i = 0; i < 3; ++i)
        Frame();
    EXPECT_EQ(scene.GetDrawnCarCount(), 5);
    EXPECT_EQ(scene.AreaMap().Cars().size(), 5u);
    EXPECT_TRUE(MapCarsAreLive());
}

} // namespace
} // namespace kzr_test
