// Ground cameras in a run: their place 50 above the object, the yaw and
// pitch corrections, the view along the angles, the train filter and its
// commands with their log lines, and "catch" once per approaching train.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <tuple>
#include <vector>

#include "layout/objects/system/sys_camera.h"
#include "sim/ats_test_fixture.h"
#include "sim/camera_run.h"

namespace kzr_test {
namespace {

// The tests create cameras from one part, start them with ViewerInit and then read the run's state
// back through the record that FindRecord finds for the camera. Some tests write that record
// directly to reach a state the calls do not set. What the layout stores, such as position and
// rotation, feeds the record at ViewerInit, and ViewerRelease ends its effect. Xyz turns a vector
// into a tuple, so that one EXPECT_EQ compares all three coordinates exactly.
std::tuple<double, double, double> Xyz(const Vec3d& v)
{
    return {v.x, v.y, v.z};
}

class CameraRun : public ATSFixture {
protected:
    // One camera part serves the whole test; every camera that MakeCamera creates refers to it.
    CameraRun() { cameraPart = doc.AddPart(ReadFixturePart(kzr_fixture::SystemPart(320, 0xF133))); }

    // The position is set here, before the test calls ViewerInit, because the place in the run is
    // worked out from it. Cameras in one test take different ids.
    CKZRSYSCamera& MakeCamera(std::uint32_t id, const Vec3d& at)
    {
        auto* camera = dynamic_cast<CKZRSYSCamera*>(doc.list.CreateObject(cameraPart, id));
        EXPECT_NE(camera, nullptr);
        camera->position = at;
        return *camera;
    }

    CKZRParts* cameraPart = nullptr;
};

TEST_F(CameraRun, StandsFiftyAboveItsObjectOnlyWhileRunning)
{
    CKZRSYSCamera& camera = MakeCamera(1, {10, 0, 20});
    camera.rotation = 30.0f;
    camera.ViewerInit();
    // Fatal, because the next line dereferences the pointer.
    ASSERT_NE(camera.GetPosition(), nullptr);
    // Only the height changes: 0 + 50 = 50, with x and z as in the layout.
    EXPECT_EQ(Xyz(*camera.GetPosition()), Xyz(Vec3d{10, 50, 20}));
    EXPECT_DOUBLE_EQ(Recorded(CCameraRunBehaviour::FindRecord(camera)).yaw, 30.0);
    EXPECT_DOUBLE_EQ(Recorded(CCameraRunBehaviour::FindRecord(camera)).pitch, 0.0);
    // A position set during the run is taken as it is. The 50 is not added again, so a height of 2
    // reads back as 2.
    camera.SetPosition({1, 2, 3});
    EXPECT_EQ(Xyz(*camera.GetPosition()), Xyz(Vec3d{1, 2, 3}));
    EXPECT_EQ(Xyz(camera.position), Xyz(Vec3d{10, 0, 20})); // the layout's place is untouched
    camera.ViewerRelease();
    // After the release the answer is the layout's place again, without the 50 and without the
    // position set during the run.
    EXPECT_EQ(Xyz(*camera.GetPosition()), Xyz(Vec3d{10, 0, 20}));
}

TEST_F(CameraRun, DirectionsGiveYawWithinOneTurnAndPitchWithinEighty)
{
    struct Case {
        Vec3d direction;
        double yaw, pitch;
    };
    // Yaw turns from +x toward +z, and negative angles wrap: {1, 0, -1} is -45 degrees, stored as
    // 315. Straight up would be a pitch of 90 and is held to 80. The tiny z of {0, -5, 0.001}
    // still decides the yaw, 90. The zero direction follows a case that left a pitch of 45, so it
    // must reset the angles and not just leave them alone.
    const Case cases[] = {
        {{1, 0, 0}, 0.0, 0.0},    {{0, 0, 1}, 90.0, 0.0}, {{-1, 0, 0}, 180.0, 0.0},
        {{1, 0, -1}, 315.0, 0.0}, {{0, 1, 0}, 0.0, 80.0}, {{0, -5, 0.001}, 90.0, -80.0},
        {{3, 3, 0}, 0.0, 45.0},   {{0, 0, 0}, 0.0, 0.0}, // no direction
    };
    CKZRSYSCamera& camera = MakeCamera(1, {0, 0, 0});
    camera.ViewerInit();
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.direction.x << "," << c.direction.y << "," << c.direction.z);
        CCameraRunBehaviour::SetDirection(camera, c.direction);
        EXPECT_NEAR(Recorded(CCameraRunBehaviour::FindRecord(camera)).yaw, c.yaw, 1e-3);
        EXPECT_NEAR(Recorded(CCameraRunBehaviour::FindRecord(camera)).pitch, c.pitch, 1e-3);
        EXPECT_GE(Recorded(CCameraRunBehaviour::FindRecord(camera)).yaw, 0.0);
        EXPECT_LE(Recorded(CCameraRunBehaviour::FindRecord(camera)).yaw, 360.0);
    }
}

TEST_F(CameraRun, TheViewLooksAlongTheCameraAngles)
{
    CKZRSYSCamera& camera = MakeCamera(1, {100, 0, 100});
    camera.fov = 60.0f;
    camera.ViewerInit();
    // All four directions are level, so the pitch stays 0 and only the yaw is tried, including one
    // diagonal.
    for (const Vec3d& along : {Vec3d{1, 0, 0}, Vec3d{0, 0, 1}, Vec3d{-1, 0, 1}, Vec3d{0, 0, -1}}) {
        SCOPED_TRACE(testing::Message() << along.x << "," << along.z);
        CCameraRunBehaviour::SetDirection(camera, along);
        // The view point is read after this update, which has to carry the new angles into the
        // view.
        camera.UpdateViewControl();
        Vec3d eye, target, up;
        float fov = 0.0f;
        camera.GetViewPoint(eye, target, up, fov);
        EXPECT_NEAR(eye.y, 50.0, 1e-6);
        // Only the direction from eye to target counts, not the distance between them, so both
        // vectors are scaled to length 1. For {-1, 0, 1} the expected parts are about -0.707 and
        // 0.707.
        const Vec3d look = target - eye;
        const double length = std::sqrt(look.x * look.x + look.y * look.y + look.z * look.z);
        const double alongLength = std::sqrt(along.x * along.x + along.z * along.z);
        // Guards the divisions below against a target that coincides with the eye.
        ASSERT_GT(length, 0.0);
        EXPECT_NEAR(look.x / length, along.x / alongLength, 1e-4);
        EXPECT_NEAR(look.z / length, along.z / alongLength, 1e-4);
        EXPECT_FLOAT_EQ(fov, 60.0f);
    }
    camera.ViewerRelease();
}

TEST_F(CameraRun, FilterCommandsSwitchBetweenTheSetFiltersAndNone)
{
    CKZRSYSCamera& camera = MakeCamera(1, {0, 0, 0});
    // The values are chosen so that the filters disagree: class 2 fits only train b, while number
    // 1234M and id 21 fit only train a. Train b's number, 1234, is the beginning of 1234M, so a
    // prefix match would show up as a wrong pass.
    camera.SetTrainFilter(1, 2, u"1234M", 21);
    CKZRSYSTrain& a = MakeTrain(21, {0, 0, 0}, {0, 0, 0});
    CKZRSYSTrain& b = MakeTrain(22, {0, 0, 0}, {0, 0, 0});
    a.SetTrainNumber(u"1234M");
    a.trainClass = 5;
    b.SetTrainNumber(u"1234");
    b.trainClass = 2;
    camera.ViewerInit();
    // Gives one digit per train, a first: "10" means that a passes and b does not.
    auto passes = [&] {
        return std::to_string(CCameraRunBehaviour::PassesTrainFilter(camera, a)) +
               std::to_string(CCameraRunBehaviour::PassesTrainFilter(camera, b));
    };
    EXPECT_EQ(passes(), "10"); // the editor's number filter
    struct Step {
        std::int32_t code;
        const char* passes;
        const char* log;
    };
    // The order matters, since each command acts on the state the last one left. The none filter
    // stops both trains and the default one lets both through. The number filter works again after
    // two none commands, so switching off keeps the stored values.
    const Step steps[] = {
        {CCameraRunBehaviour::kFilterNone, "00", "Camera : disable train ID filter"},
        {CCameraRunBehaviour::kFilterType, "01", "Camera : enable train type filter"},
        {CCameraRunBehaviour::kFilterDefault, "11", "Camera : filter default"},
        {CCameraRunBehaviour::kFilterId, "10", "Camera : enable train ID filter"},
        {CCameraRunBehaviour::kFilterNone, "00", "Camera : disable train ID filter"},
        {CCameraRunBehaviour::kFilterNumber, "10", "Camera : enable train number filter"},
    };
    // Collected over all steps and compared once at the end, which also shows that each command
    // logs a single line and in order.
    std::vector<std::string> expectedLog;
    for (const Step& step : steps) {
        SCOPED_TRACE(testing::Message() << std::hex << step.code);
        EXPECT_TRUE(camera.ExecCommand(Command(step.code, {}), 1));
        EXPECT_EQ(passes(), step.passes);
        expectedLog.push_back(step.log);
    }
    EXPECT_EQ(LogCommands(), expectedLog);
    // A code the camera does not handle is reported by a false return.
    EXPECT_FALSE(camera.ExecCommand(Command(0x6015, {}), 1));

    Recorded(CCameraRunBehaviour::FindRecord(camera)).filterMode = 7; // no such mode: no train
    EXPECT_EQ(passes(), "00");
}

TEST_F(CameraRun, FilterNumberIsCutOnACharacterBoundary)
{
    CKZRSYSCamera& camera = MakeCamera(1, {0, 0, 0});
    camera.ViewerInit();
    // 22 units plus a surrogate pair make 24. A plain cut after 23 units would keep half of the
    // pair, so the whole character must go and 22 remain.
    std::u16string text(22, u'1');
    text += u"\U0001F686"; // a surrogate pair across the 23rd unit
    CCameraRunBehaviour::SetFilterNumber(camera, text);
    EXPECT_EQ(Recorded(CCameraRunBehaviour::FindRecord(camera)).filterNumber, std::u16string(22, u'1'));
    // Setting the number from UTF-8 fills both forms in the record: the six bytes are kept as they
    // are and also converted to two UTF-16 units.
    CCameraRunBehaviour::SetFilterNumberUtf8(camera, "\xE5\x9B\x9E\xE9\x80\x81");
    EXPECT_EQ(Recorded(CCameraRunBehaviour::FindRecord(camera)).filterNumber, u"回送");
    EXPECT_EQ(Recorded(CCameraRunBehaviour::FindRecord(camera)).filterNumberUtf8, "\xE5\x9B\x9E\xE9\x80\x81");
}

TEST_F(CameraRun, AnApproachingTrainIsAnnouncedOnceWhenTheCameraSwitches)
{
    CKZRSYSCamera& quiet = MakeCamera(1, {0, 0, 0});
    CKZRSYSCamera& camera = MakeCamera(2, {0, 0, 0});
    camera.inViewMode = true;
    // This camera is told of train a as well, but outside view mode it must add no event.
    quiet.inViewMode = false;
    CKZRSYSTrain& a = MakeTrain(21, {0, 0, 0}, {0, 0, 0});
    CKZRSYSTrain& b = MakeTrain(22, {0, 0, 0}, {0, 0, 0});
    quiet.ViewerInit();
    camera.ViewerInit();
    CCameraRunBehaviour::OnTrainApproach(quiet, &a);
    CCameraRunBehaviour::OnTrainApproach(camera, &a);
    // The repeated call for the same train adds nothing; the change to train b in the next call
    // does.
    CCameraRunBehaviour::OnTrainApproach(camera, &a);
    CCameraRunBehaviour::OnTrainApproach(camera, &b);
    EXPECT_EQ(doc.recorder.events, (std::vector<std::string>{"catch trainid=21", "catch trainid=22"}));
    // The record remembers the last announced train by pointer, and the release must clear it so
    // that it does not outlast the run.
    EXPECT_EQ(Recorded(CCameraRunBehaviour::FindRecord(camera)).announced, &b);
    camera.ViewerRelease();
    EXPECT_EQ(Recorded(CCameraRunBehaviour::FindRecord(camera)).announced, nullptr);
}

TEST_F(CameraRun, AimsAtTheFrontOrTheTail)
{
    CKZRSYSCamera& camera = MakeCamera(1, {0, 0, 0});
    CKZRSYSTrain& train = MakeTrain(21, {100, 0, 0}, {0, 0, 100});
    train.cars.push_back(std::make_shared<BogieCar>());
    // The second tire position of the last car marks the tail. It lies at -100, opposite the front
    // at 100, so the two aims cannot be confused.
    train.cars.back()->tirePositions[1].point = {-100, 0, 0};
    camera.ViewerInit();
    EXPECT_EQ(Xyz(CCameraRunBehaviour::AimPoint(camera, train)), Xyz(Vec3d{100, 0, 0}));
    Recorded(CCameraRunBehaviour::FindRecord(camera)).tail = true;
    EXPECT_EQ(Xyz(CCameraRunBehaviour::AimPoint(camera, train)), Xyz(Vec3d{-100, 0, 0}));
}

} // namespace
} // namespace kzr_test
