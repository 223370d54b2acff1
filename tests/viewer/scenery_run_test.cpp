// Motion paths and ground cameras in a running world: a road vehicle drives
// its path frame by frame and stands where it stood once the run is over;
// a tracing camera takes the view of a train it lets through, aims at it
// and gives the view back when its filter shuts every train out. Road
// vehicles show their lights by their settings.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>

#include "layout/objects/structures/structure_car.h"
#include "layout/objects/system/sys_camera.h"
#include "layout/objects/system/sys_motion_path.h"
#include "sim/camera_run.h"
#include "sim/motion_path_run.h"
#include "sim/object_run_record.h"
#include "sim/run_fixture.h"
#include "sim/run_install.h"
#include "sim/sim_view_runtime.h"
#include "sim/structure_run.h"
#include "viewer/view_sky.h"
#include "viewer/viewer_test_document.h"

namespace kzr_test {
namespace {

class SceneryRun : public ViewerDocumentTest {
protected:
    SceneryRun()
    {
        InstallSimRuntime();
        SetViewRuntime(&simRuntime);
        ownedParts.push_back(ReadFixturePart(kzr_fixture::SystemPart(120, 0xF201)));
        pathPart = ownedParts.back().get();
        auto vehicle = MakeSquarePart(121, 5.0f);
        vehicle->steeringLimit = 30.0f;
        ownedParts.push_back(std::move(vehicle));
        vehiclePart = ownedParts.back().get();
        extraParts = {pathPart, vehiclePart};
    }
    ~SceneryRun() override
    {
        if (world && !world->IsReleased())
            world->ViewerRelease();
        RemoveSimRuntime();
    }

    CSimViewRuntime simRuntime;
    CKZRParts* pathPart = nullptr;
    CKZRParts* vehiclePart = nullptr;
};

TEST_F(SceneryRun, ARoadVehicleDrivesItsPathAndComesBackAfterTheRun)
{
    auto* vehicle = dynamic_cast<CKZRStructureCar*>(At(vehiclePart, Vec3d{500, 0, 500}));
    auto* path = dynamic_cast<CKZRSYSMotionPath*>(At(pathPart, Vec3d{1000, 0, 1000}));
    ASSERT_NE(vehicle, nullptr);
    ASSERT_NE(path, nullptr);
    path->nodes.assign(2, CMopathNode{});
    path->nodes[1].pos = Vec3d{0, 0, 100};
    path->nodes[0].handleOut = Vec3d{0, 0, 100.0 / 3.0};
    path->nodes[1].handleIn = Vec3d{0, 0, 200.0 / 3.0};
    path->RebuildCurve();
    path->targetID = vehicle->GetObjectId();
    path->motionTime = 0;
    path->speed = 36.0f;
    path->startTime = 0;
    path->autoStart = true;
    path->nextMode = 0;
    path->offsetAngle = 0.0f;
    path->fixAngle = false;
    Start();

    Frames(48); // 0.768 s of a 1.5 s drive
    EXPECT_NEAR(vehicle->position.x, 1000.0, 1e-6);
    EXPECT_GT(vehicle->position.z, 1030.0);
    EXPECT_LT(vehicle->position.z, 1070.0);
    EXPECT_NEAR(vehicle->rotation, 90.0f, 0.01f); // along +z
    Frames(60);
    EXPECT_NEAR(vehicle->position.z, 1100.0, 1e-3);
    EXPECT_EQ(Recorded(CMotionPathRunBehaviour::FindRecord(*path)).state, MotionPathRunState::kStopped);

    world->ViewerRelease();
    EXPECT_NEAR(vehicle->position.x, 500.0, 1e-9);
    EXPECT_NEAR(vehicle->position.z, 500.0, 1e-9);
    EXPECT_FLOAT_EQ(vehicle->rotation, 0.0f);
}

TEST_F(SceneryRun, ATracingCameraTakesTheViewAimsAndLetsGoWhenItsFilterShutsTrainsOut)
{
    std::vector<CKZRData*> track = Track(1000, 1000, 10);
    CKZRSYSTrain* train = Train(track[3], 3);
    auto* camera = dynamic_cast<CKZRSYSCamera*>(At(cameraPart.get(), Vec3d{1300, 0, 1200}));
    ASSERT_NE(camera, nullptr);
    camera->traceMode = true;
    camera->parkedTrainAct = true;
    camera->inViewMode = true;
    camera->outViewMode = true;
    camera->traceRange = 8000.0f;
    Start();
    Frames(2);
    EXPECT_EQ(world->CameraControl().GetViewObject(), camera);
    EXPECT_EQ(world->GetFollowedTrain(camera), train);
    EXPECT_EQ(Recorded(CCameraRunBehaviour::FindRecord(*camera)).announced, train);
    // It looks down towards the front bogie of the first car.
    const Vec3d aim = CCameraRunBehaviour::AimPoint(*camera, *train) - *camera->GetPosition();
    const double yaw = std::atan2(aim.z, aim.x) * 180.0 / 3.14159265358979323846;
    EXPECT_NEAR(Recorded(CCameraRunBehaviour::FindRecord(*camera)).yaw, yaw < 0.0 ? yaw + 360.0 : yaw, 0.01);
    EXPECT_LT(Recorded(CCameraRunBehaviour::FindRecord(*camera)).pitch, 0.0);

    ATSRunCommand none = Command(CCameraRunBehaviour::kFilterNone, {});
    EXPECT_TRUE(camera->ExecCommand(none, 1));
    Frames(2);
    EXPECT_EQ(world->GetFollowedTrain(camera), nullptr);
    EXPECT_NE(world->CameraControl().GetViewObject(), camera);
    EXPECT_EQ(Recorded(CCameraRunBehaviour::FindRecord(*camera)).announced, nullptr);
}

TEST_F(SceneryRun, RoadVehicleLightsShowByNightUndergroundOrWhenKeptOnByDay)
{
    auto* vehicle = dynamic_cast<CKZRStructureCar*>(At(vehiclePart, Vec3d{500, 0, 500}));
    ASSERT_NE(vehicle, nullptr);
    // Whether the vehicle lies underground is its run's.
    CRunStates run{*document};
    struct Case {
        bool on, offByDay, daytime, underground, shown;
    };
    const Case cases[] = {
        {false, false, false, true, false}, {true, false, true, false, true}, {true, true, true, false, false},
        {true, true, false, false, true},   {true, true, true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.on << c.offByDay << c.daytime << c.underground);
        vehicle->runLightsOn = c.on;
        vehicle->runLightsOffByDay = c.offByDay;
        Recorded(ObjectRecordOf(*vehicle)).underground = c.underground ? 1 : 0;
        EXPECT_EQ(CRoadVehicleRunBehaviour::LightsShown(*vehicle, c.daytime), c.shown);
    }
}

// A road vehicle's lamps are lights of the run's light list, held by
// handle: they light the scene from where its path has taken it, turned as
// it is turned, only while its settings show its lights, and the handles
// stop resolving once the run is over.
TEST_F(SceneryRun, RoadVehicleLampsFollowItAndShineByItsSettings)
{
    auto lit = MakeSquarePart(122, 5.0f);
    lit->steeringLimit = 30.0f;
    PartPointLight head;
    head.kindFlag = 1;
    head.x = 10.0f, head.y = 3.0f, head.z = 0.0f;
    head.range = 80.0f;
    std::fill(std::begin(head.colour), std::end(head.colour), 1.0f);
    lit->pointLights.push_back(head);
    PartSpotLight beam;
    beam.flag = 1;
    beam.x = 10.0f, beam.y = 3.0f;
    beam.range = 60.0f;
    beam.direction[0] = 1.0f; // ahead of the vehicle
    std::fill(std::begin(beam.colour), std::end(beam.colour), 1.0f);
    lit->spotLights.push_back(beam);
    ownedParts.push_back(std::move(lit));
    extraParts.push_back(ownedParts.back().get());

    auto* vehicle = dynamic_cast<CKZRStructureCar*>(At(extraParts.back(), Vec3d{500, 0, 500}));
    auto* path = dynamic_cast<CKZRSYSMotionPath*>(At(pathPart, Vec3d{1000, 0, 1000}));
    ASSERT_NE(vehicle, nullptr);
    ASSERT_NE(path, nullptr);
    vehicle->lightsOn = 1;
    vehicle->lightsOffByDay = 1;
    path->nodes.assign(2, CMopathNode{});
    path->nodes[1].pos = Vec3d{0, 0, 100};
    path->nodes[0].handleOut = Vec3d{0, 0, 100.0 / 3.0};
    path->nodes[1].handleIn = Vec3d{0, 0, 200.0 / 3.0};
    path->RebuildCurve();
    path->targetID = vehicle->GetObjectId();
    path->speed = 36.0f;
    path->autoStart = true;
    Start();
    ASSERT_TRUE(GetViewSky().IsRunning());
    GetViewSky().SetSunType(0, 0.0);

    Frames(48);
    ASSERT_NEAR(vehicle->rotation, 90.0f, 0.01f); // along +z
    const std::vector<ObjectRunLight>& lamps = Recorded(ObjectRecordOf(*vehicle)).lights;
    ASSERT_EQ(lamps.size(), 2u);
    CViewLight* lamp = CViewLight::Get(lamps[0].handle);
    CViewLight* spot = CViewLight::Get(lamps[1].handle);
    ASSERT_NE(lamp, nullptr);
    ASSERT_NE(spot, nullptr);
    // Ten ahead of the vehicle, which now looks along +z.
    EXPECT_NEAR(lamp->position.x, vehicle->position.x, 1e-6);
    EXPECT_NEAR(lamp->position.y, vehicle->position.y + 3.0, 1e-6);
    EXPECT_NEAR(lamp->position.z, vehicle->position.z + 10.0, 1e-6);
    EXPECT_NEAR(spot->direction.x, 0.0, 1e-6);
    EXPECT_NEAR(spot->direction.z, 1.0, 1e-6);

    const struct {
        std::int32_t sunType;
        bool on;
        bool enabled;
    } cases[] = {{0, true, false}, {3, true, true}, {3, false, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "sun " << c.sunType << " lights " << c.on);
        GetViewSky().SetSunType(c.sunType, 0.0);
        vehicle->runLightsOn = c.on ? 1 : 0;
        Frames(2);
        EXPECT_EQ(lamp->enabled != 0, c.enabled);
        EXPECT_EQ(spot->enabled != 0, c.enabled);
    }

    const ViewLightHandle handle = lamps[0].handle;
    world->ViewerRelease();
    EXPECT_EQ(CViewLight::Get(handle), nullptr);
}

// On a climb the vehicle's lamps tilt with it: a lamp ahead of and above
// its middle rises with its nose, a beam along it points up the slope; a
// vehicle turned round on its path (offset 180) points down it instead.
TEST_F(SceneryRun, RoadVehicleLampsPitchWithItOnAClimb)
{
    auto lit = MakeSquarePart(123, 5.0f);
    lit->steeringLimit = 30.0f;
    PartPointLight head;
    head.kindFlag = 1;
    head.x = 10.0f, head.y = 3.0f, head.z = 0.0f;
    head.range = 80.0f;
    std::fill(std::begin(head.colour), std::end(head.colour), 1.0f);
    lit->pointLights.push_back(head);
    PartSpotLight beam;
    beam.flag = 1;
    beam.x = 10.0f, beam.y = 3.0f;
    beam.range = 60.0f;
    beam.direction[0] = 1.0f;
    std::fill(std::begin(beam.colour), std::end(beam.colour), 1.0f);
    lit->spotLights.push_back(beam);
    ownedParts.push_back(std::move(lit));
    extraParts.push_back(ownedParts.back().get());

    auto* vehicle = dynamic_cast<CKZRStructureCar*>(At(extraParts.back(), Vec3d{500, 0, 500}));
    auto* path = dynamic_cast<CKZRSYSMotionPath*>(At(pathPart, Vec3d{1000, 0, 1000}));
    ASSERT_NE(vehicle, nullptr);
    ASSERT_NE(path, nullptr);
    // 100 along x while rising 40: a slope of atan(0.4), under the
    // vehicle's 30-degree limit.
    path->nodes.assign(2, CMopathNode{});
    path->nodes[1].pos = Vec3d{100, 40, 0};
    path->nodes[0].handleOut = Vec3d{100.0 / 3.0, 40.0 / 3.0, 0};
    path->nodes[1].handleIn = Vec3d{200.0 / 3.0, 80.0 / 3.0, 0};
    path->RebuildCurve();
    path->targetID = vehicle->GetObjectId();
    path->speed = 36.0f;
    path->autoStart = true;
    const double slope = std::atan2(40.0, 100.0), c = std::cos(slope), s = std::sin(slope);
    const struct {
        float offset;
        Vec3d lamp, beam; // from the vehicle's position
    } cases[] = {
        {0.0f, {10 * c - 3 * s, 10 * s + 3 * c, 0}, {c, s, 0}},
        {180.0f, {-(10 * c + 3 * s), -10 * s + 3 * c, 0}, {-c, -s, 0}},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(testing::Message() << "offset " << k.offset);
        path->offsetAngle = k.offset;
        Start();
        Frames(48); // half way up
        ASSERT_GT(vehicle->position.y, 5.0);
        ASSERT_LT(vehicle->position.y, 35.0);
        const std::vector<ObjectRunLight>& lamps = Recorded(ObjectRecordOf(*vehicle)).lights;
        ASSERT_EQ(lamps.size(), 2u);
        const CViewLight* lamp = CViewLight::Get(lamps[0].handle);
        const CViewLight* spot = CViewLight::Get(lamps[1].handle);
        ASSERT_NE(lamp, nullptr);
        ASSERT_NE(spot, nullptr);
        const Vec3d at = lamp->position - vehicle->position;
        EXPECT_NEAR(at.x, k.lamp.x, 1e-3);
        EXPECT_NEAR(at.y, k.lamp.y, 1e-3);
        EXPECT_NEAR(at.z, k.lamp.z, 1e-3);
        EXPECT_NEAR(spot->direction.x, k.beam.x, 1e-4);
        EXPECT_NEAR(spot->direction.y, k.beam.y, 1e-4);
        EXPECT_NEAR(spot->direction.z, k.beam.z, 1e-4);
        world->ViewerRelease();
    }
}

} // namespace
} // namespace kzr_test
