// The camera modes of a running train: the built-in list, modes added and
// deleted, enabling, stepping with the arrow keys, the pose of the cab view
// on a fixture car, and where the cab views sit and look measured against
// the way the train really runs, with cars turned round or not.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

#include "content/cars/car.h"
#include "core/math/geometry.h"
#include "sim/run_fixture.h"
#include "sim/train_cameras.h"
#include "sim/train_motion.h"
#include "train_drive_fixture.h"

namespace kzr_test {
namespace {

using Cameras = CTrainCameras;
using Motion = CTrainMotion;

double Dot(const Vec3d& a, const Vec3d& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
double Length(const Vec3d& v)
{
    return std::sqrt(Dot(v, v));
}

class TrainCameras : public TrainDriveTest {
protected:
    std::vector<std::int32_t> Ids()
    {
        std::int32_t ids[Cameras::kMaxModes] = {};
        const int count = Cameras::ListupCameraMode(*train, ids);
        return std::vector<std::int32_t>(ids, ids + count);
    }
    // One press of a key, let go again.
    void Press(int key)
    {
        input.keys = {key};
        Cameras::ProcessCameraKeys(*train);
        input.keys.clear();
        Cameras::ProcessCameraKeys(*train);
    }
};

TEST_F(TrainCameras, AFreshTrainListsTheBuiltInModes)
{
    CKZRSYSTrain& t = StartedTrain();
    EXPECT_EQ(Ids(), (std::vector<std::int32_t>{1, 2, 10, 11, 12, 13, 100, 101, 102, 103, 501, 502, 503, 504, 505, 506,
                                                200, 201, -1}));
    EXPECT_EQ(TrainRun(t).cameraModeId, 1);
    EXPECT_EQ(TrainRun(t).cameraModeName, u"--");
    EXPECT_STREQ(Cameras::GetCameraModeTAG(t), "drive1");
    EXPECT_EQ(Cameras::FindCameraMode(t, 10)->name, u"運転上空1");
    EXPECT_EQ(Cameras::FindCameraMode(t, -1)->name, u"システムカメラ");
    EXPECT_TRUE(Cameras::FindCameraMode(t, 506)->definition.viewerFlag);
    EXPECT_FALSE(Cameras::FindCameraMode(t, 200)->definition.viewerFlag);
}

TEST_F(TrainCameras, UserModesComeAfterDriveOneAndOnlyTheyCanBeDeleted)
{
    CKZRSYSTrain& t = StartedTrain();
    TrainCameraDefinition definition;
    definition.kind = TrainCameraDefinition::kFollowing;
    definition.eye = Vec3d{0, 50, 100};
    const std::int32_t id = Cameras::CreateUserCameraMode(t, 0, definition, u"mine");
    EXPECT_GE(id, Cameras::kFirstUserModeId);
    EXPECT_EQ(Ids()[1], id);
    EXPECT_EQ(Cameras::FindCameraMode(t, id)->tag, "tag-user");
    EXPECT_EQ(Cameras::FindCameraMode(t, id)->name, u"mine");
    EXPECT_EQ(Cameras::CreateUserCameraMode(t, 12345, definition, u"x"), 0) << "after an unknown mode";

    definition.tag = "tagged";
    const std::int32_t after = Cameras::CreateUserCameraMode(t, 201, definition, u"tagged");
    EXPECT_EQ(Ids()[19], after);
    Cameras::SetCameraModeTAG(t, "tagged");
    EXPECT_EQ(TrainRun(t).cameraModeId, after);
    Cameras::SetCameraModeTAG(t, "no such tag");
    EXPECT_EQ(TrainRun(t).cameraModeId, after);

    while (Ids().size() < std::size_t(Cameras::kMaxModes))
        EXPECT_NE(Cameras::CreateUserCameraMode(t, 1, definition, u"more"), 0);
    EXPECT_EQ(Cameras::CreateUserCameraMode(t, 1, definition, u"33rd"), 0);
    EXPECT_EQ(Ids().size(), std::size_t(Cameras::kMaxModes));

    EXPECT_FALSE(Cameras::DeleteUserCameraMode(t, 100));
    EXPECT_TRUE(Cameras::DeleteUserCameraMode(t, id));
    EXPECT_FALSE(Cameras::DeleteUserCameraMode(t, id));
    EXPECT_EQ(Cameras::FindCameraMode(t, id), nullptr);
    // Deleting the current mode moves the view on.
    EXPECT_TRUE(Cameras::DeleteUserCameraMode(t, after));
    EXPECT_NE(Cameras::FindCameraMode(t, TrainRun(t).cameraModeId), nullptr);

    const std::int32_t second = Ids()[1];
    EXPECT_TRUE(Cameras::LinkCameraMode(t, 1, true));
    EXPECT_EQ(Ids()[0], second);
    EXPECT_EQ(Ids()[1], 1);
    EXPECT_FALSE(Cameras::LinkCameraMode(t, second, false)) << "already first";
    EXPECT_FALSE(Cameras::LinkCameraMode(t, -1, true)) << "already last";
}

TEST_F(TrainCameras, ArrowKeysStepThroughEnabledModesAndWrap)
{
    CKZRSYSTrain& t = StartedTrain();
    Cameras::SetCameraMode(t, -1);
    EXPECT_TRUE(world->CameraControl().IsViewGlobal());
    Press(39);
    EXPECT_EQ(TrainRun(t).cameraModeId, 1) << "right on global wraps to drive1";
    EXPECT_FALSE(world->CameraControl().IsViewGlobal());
    Press(37);
    EXPECT_EQ(TrainRun(t).cameraModeId, -1);

    // A held key steps once; with Shift nothing steps.
    Cameras::SetCameraMode(t, 1);
    input.keys = {39};
    for (int i = 0; i < 5; ++i)
        Cameras::ProcessCameraKeys(t);
    EXPECT_EQ(TrainRun(t).cameraModeId, 2);
    input.keys = {39, 16};
    Cameras::ProcessCameraKeys(t);
    EXPECT_EQ(TrainRun(t).cameraModeId, 2);
    input.keys.clear();
    Cameras::ProcessCameraKeys(t);

    // Disabled modes are passed over; disabling the current one moves on.
    Cameras::SetCameraMode(t, 1);
    Cameras::SetCameraEnable(t, 2, false);
    Press(39);
    EXPECT_EQ(TrainRun(t).cameraModeId, 10);
    Cameras::SetCameraEnable(t, 10, false);
    EXPECT_EQ(TrainRun(t).cameraModeId, 11);
    EXPECT_FALSE(Cameras::GetCameraEnable(t, 10));
    Cameras::SetCameraMode(t, 10);
    EXPECT_EQ(TrainRun(t).cameraModeId, 11) << "a disabled mode is not taken";

    // The last enabled mode cannot be switched off.
    for (std::int32_t id : Ids())
        Cameras::SetCameraEnable(t, id, false);
    EXPECT_EQ(std::count_if(TrainRun(t).cameraModes.begin(), TrainRun(t).cameraModes.end(),
                            [](const auto& mode) { return mode->enabled; }),
              1);
    EXPECT_TRUE(Cameras::GetCameraEnable(t, TrainRun(t).cameraModeId));
    Cameras::ResetCameraEnable(t);
    EXPECT_TRUE(Cameras::GetCameraEnable(t, 2));
}

TEST_F(TrainCameras, TheCabViewRidesAtTheCabEyeOfTheFrontCar)
{
    CKZRSYSTrain& t = StartedTrain();
    auto expectCab = [&] {
        Cameras::UpdateViewControl(t);
        Vec3d eye, target, up;
        float fov = 0.0f;
        ASSERT_TRUE(Cameras::GetViewPoint(t, eye, target, up, fov));
        const auto& car = *dynamic_cast<CKZRCar*>(t.cars.front().get());
        Vec3d cab;
        CTrainCameras::GetCabEye(t, false, cab);
        // A turned car's offset, roll and pitch turned half round into the
        // track's frame.
        const double turned = car.reversed ? -1.0 : 1.0;
        cab.x *= turned;
        cab.z *= turned;
        const Vec3d want = car.GetCarPosition() + RotateByAngles(cab, turned * car.GetRotateX(CarRunRecord(car)),
                                                                 car.GetRotateY(), turned * car.GetRotateZ());
        EXPECT_NEAR(eye.x, want.x, 1e-6);
        EXPECT_NEAR(eye.y, want.y, 1e-6);
        EXPECT_NEAR(eye.z, want.z, 1e-6);
        const Vec3d look = target - eye;
        EXPECT_NEAR(std::sqrt(look.x * look.x + look.y * look.y + look.z * look.z), 400.0, 1e-6);
        EXPECT_NEAR(up.y, 1.0, 1e-4) << "flat track: upright";
        EXPECT_EQ(fov, 50.0f);
        EXPECT_EQ(TrainRun(t).cameraModeName, u"運転台");
    };
    expectCab();
    TrainRun(t).factor = 0.5;
    for (int i = 0; i < 10; ++i) {
        now += 0.1;
        world->ViewerFrame({});
    }
    expectCab();
}

// Where the cab views land, measured against the way the train really moves
// over the track: the front cab eye 70 ahead of the front car's centre and
// 22 up, looking ahead; the rear one 70 behind the last car, looking back.
// A car turned round in its train must not move the eye to its other end.
TEST_F(TrainCameras, CabViewsSitAtTheTrainsEndsAndLookAlongTheRun)
{
    // A track at a slant, so that a turn by a wrong yaw shows. The fixture
    // rails are canted a little: the cars lean by less than a degree.
    track = LayPieces([this] { return Make(straight.get()); }, JointPlace{Vec3d{1000, 0, 1000}, 150.0f}, 10);
    for (CKZRData* piece : track)
        piece->ConnectJoints(false);
    document->GetObjectGrid()->Rebuild();
    train = Train(track[5], 3);
    train->maxSpeedOverride = 120.0f;
    Start();
    CKZRSYSTrain& t = *train;
    auto carAt = [&](std::size_t i) { return dynamic_cast<CKZRCar*>(t.cars[i].get()); };
    auto turnEnds = [&](bool turned) {
        carAt(0)->SetReversed(turned);
        carAt(2)->SetReversed(turned);
        t.PlaceCars();
    };
    const struct {
        const char* what;
        std::function<void()> setUp;
    } cases[] = {
        {"every car the right way round", [] {}},
        {"the front and last cars turned round in the train", [&] { turnEnds(true); }},
        {"the train turned at its end (order reversed, every car turned)",
         [&] {
             turnEnds(false);
             Motion::Turn(t);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.setUp();
        ASSERT_TRUE(t.placed);

        // Half a second at half speed: the way the front car moves is the
        // run.
        const Vec3d before = carAt(0)->GetCarPosition();
        TrainRun(t).factor = 0.5;
        for (int i = 0; i < 5; ++i) {
            now += 0.1;
            world->ViewerFrame({});
        }
        TrainRun(t).factor = 0.0;
        const Vec3d moved = carAt(0)->GetCarPosition() - before;
        ASSERT_GT(Length(moved), 30.0) << "the train ran";
        const Vec3d ahead = moved * (1.0 / Length(moved));
        const Vec3d side{-ahead.z, 0.0, ahead.x};
        const Vec3d front = carAt(0)->GetCarPosition(), last = carAt(2)->GetCarPosition();
        EXPECT_LT(Dot(carAt(1)->GetCarPosition() - front, ahead), -100.0) << "the second car runs behind the first";

        const struct {
            std::int32_t mode;
            Vec3d car;
            double along; // eye - car centre, in the direction of the run
            double look;  // cosine of the view against the run
        } views[] = {{1, front, 70.0, 1.0}, {2, last, -70.0, -1.0}};
        for (const auto& v : views) {
            SCOPED_TRACE(v.mode);
            Cameras::SetCameraMode(t, v.mode);
            Cameras::UpdateViewControl(t);
            Vec3d eye, target, up;
            float fov = 0.0f;
            ASSERT_TRUE(Cameras::GetViewPoint(t, eye, target, up, fov));
            const Vec3d fromCar = eye - v.car;
            EXPECT_NEAR(Dot(fromCar, ahead), v.along, 0.01);
            EXPECT_NEAR(Dot(fromCar, side), 0.0, 0.5) << "no more than the cant's lean";
            EXPECT_NEAR(fromCar.y, 22.0, 0.01);
            const Vec3d look = target - eye;
            EXPECT_NEAR(Dot(look, ahead) / Length(look), v.look, 1e-6);
            EXPECT_GT(up.y, 0.9998);
        }
        // The views from outside are based on the same cab eye.
        const TrainCameraPose out6 = Cameras::ComputeCameraPose(t, Cameras::FindCameraMode(t, 506)->definition);
        EXPECT_NEAR(Dot(out6.base - front, ahead), 70.0, 0.01);
        EXPECT_NEAR(Dot(out6.base - front, side), 0.0, 0.5);
    }
}

} // namespace
} // namespace kzr_test
