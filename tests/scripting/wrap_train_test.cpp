// KZRTrain as scripts see it: the clamps and ignored arguments of the
// driving settings and notches, the train number, splitting and a train
// coupled away, the camera modes scripts make and order, the walk ahead,
// and what the settings do to the running train.
#include <cmath>
#include <string>
#include <vector>

#include "core/math/geometry.h"
#include "sim/object_run_record.h"
#include "sim/run_fixture.h"
#include "sim/train_motion.h"
#include "tests/scripting/rolling_stock_fixture.h"

namespace py = pybind11;

namespace kzr_test {
namespace {

using KzrTrain = RollingStockTest;

// The rows run in order on one train, so each starts from what the rows before it left. The row
// with no statements reads the second value of the SetSpeedFactor call above it, and
// SetCurrentNotch(99) ends at 16 because SetNotchACC(40) left 16 notches. Moving or removing a row
// can change what a later one should expect.
TEST_F(KzrTrain, SettingsAreClampedOrIgnoredOutsideTheirRanges)
{
    StartRun();
    // Numbers with a range move to its nearest end, as SetMaxSpeed(5000) gives 2000, while a mode
    // outside its set is dropped and the earlier one stays: SetSoundPlayMode(3) after 1 still
    // reads 1. The speed is the power level times the maximum, 0.25 * 100 = 25. In
    // SetNotchFactor(-99, 9) both arguments are limited, the notch to -8 and the factor to 3.0.
    const struct {
        const char* statements;
        const char* read;
        double expected;
    } cases[] = {
        {"train.SetVoltage(1.5)", "train.GetVoltage()", 1.0},
        {"train.SetVoltage(-0.5)", "train.GetVoltage()", 0.0},
        {"train.SetVoltage(float('nan'))", "train.GetVoltage()", 0.0},
        {"train.SetSpeedFactor(0, 20)", "train.GetSpeedFactorACC()", 0.1},
        {"", "train.GetSpeedFactorBRK()", 10.0},
        {"train.SetMaxSpeed(5000)", "train.GetMaxSpeed()", 2000.0},
        {"train.SetMaxSpeed(0)", "train.GetMaxSpeed()", 1.0},
        {"train.SetMaxSpeed(100); train.SetVoltage(0.25)", "train.GetSpeed()", 25.0},
        {"train.SetVoltage(0)", "train.GetSpeed()", 0.0},
        {"train.SetSoundRange(0)", "train.GetSoundRange()", 1.0},
        {"train.SetSoundRange(1e9)", "train.GetSoundRange()", 10000.0},
        {"train.SetSoundPlayMode(1); train.SetSoundPlayMode(3)", "train.GetSoundPlayMode()", 1},
        {"train.SetSoundPlayMode(-1)", "train.GetSoundPlayMode()", 1},
        {"train.SetInputMode(1); train.SetInputMode(2)", "train.GetInputMode()", 1},
        {"train.SetTiltMode(False)", "int(train.GetTiltMode())", 0},
        {"train.SetTrainCode(-7)", "train.GetTrainCode()", -7},
        {"train.SetNotchACC(1)", "train.GetNotchACC()", 2},
        {"train.SetNotchACC(40)", "train.GetNotchACC()", 16},
        {"train.SetNotchBRK(8); train.SetCurrentNotch(-99)", "train.GetCurrentNotch()", -8},
        {"train.SetCurrentNotch(99)", "train.GetCurrentNotch()", 16},
        {"train.SetNotchFactor(-99, 9)", "train.GetNotchFactor(-8)", 3.0},
        {"train.SetNotchFactor(2, 0)", "train.GetNotchFactor(2)", 0.01},
        // A new count resets every factor to 1.0.
        {"train.SetNotchBRK(3)", "train.GetNotchFactor(-3) + train.GetNotchFactor(2)", 2.0},
    };
    for (const auto& c : cases) {
        Exec(c.statements);
        // Notch factors are kept in single precision.
        EXPECT_NEAR(Get<double>(c.read), c.expected, 1e-6) << c.statements << " -> " << c.read;
    }
}

TEST_F(KzrTrain, NotchCountsRebuildTheSpeedTablesAndTheNotchRemembersWhereItWas)
{
    CKZRSYSTrain& t = StartRun();
    // Two notch changes are made so that the previous notch, 3, differs from the one now in use,
    // -2. The maximum of 100 is what the speeds expected below are shares of.
    Exec("train.SetMaxSpeed(100)\ntrain.SetCurrentNotch(3)\ntrain.SetCurrentNotch(-2)\n");
    EXPECT_EQ(TrainRun(t).previousNotch, 3) << "the notch it was on, not the one asked for";
    Exec("train.SetNotchACC(4)");
    // Changing the count also records the notch in use as the previous one, so -2 shows up here
    // without another SetCurrentNotch.
    EXPECT_EQ(TrainRun(t).previousNotch, -2);
    const double speeds[] = {0, 25, 50, 75, 100};
    // A new count spreads the notches evenly from 0 to the maximum speed: 100 over 4 notches gives
    // steps of 25.
    for (int i = 0; i <= 4; ++i)
        EXPECT_DOUBLE_EQ(TrainRun(t).notchSpeeds[i], speeds[i]) << i;
    // The threshold lies 0.7 of a step above the notch's own speed: 25 + 17.5 = 42.5.
    EXPECT_DOUBLE_EQ(TrainRun(t).notchThresholds[1], 25 + 0.7 * 25);
    // The top notch has no next step to take a share of; its threshold is the maximum plus 10.
    EXPECT_DOUBLE_EQ(TrainRun(t).notchThresholds[4], 110);

    // A notch speed outside 0..maximum (or an upper speed past maximum +
    // 10, or a notch outside 1..ACC) leaves the whole table alone.
    for (const char* ignored : {"train.SetNotchSpeed(1, 101, 50)", "train.SetNotchSpeed(1, 20, 111)",
                                "train.SetNotchSpeed(0, 20, 30)", "train.SetNotchSpeed(5, 20, 30)"})
        Exec(ignored);
    // The call with 20 and 111 had a valid lower speed, so the unchanged 25 shows that a bad upper
    // speed blocks both values and not just its own.
    EXPECT_DOUBLE_EQ(TrainRun(t).notchSpeeds[1], 25);
    // 110 is exactly the maximum plus 10 and is accepted where 111 was not, so the limit is
    // inclusive.
    Exec("train.SetNotchSpeed(1, 20, 110)");
    EXPECT_DOUBLE_EQ(TrainRun(t).notchSpeeds[1], 20);
    EXPECT_DOUBLE_EQ(TrainRun(t).notchThresholds[1], 110);
    Exec("train.InitNotchSpeed()");
    EXPECT_DOUBLE_EQ(TrainRun(t).notchSpeeds[1], 25);
}

TEST_F(KzrTrain, TheTrainNumberIsCutBetweenCharactersAndNoneIsATypeError)
{
    CKZRSYSTrain& t = StartRun();
    // The number is kept in two forms with separate limits: 63 bytes of UTF-8 for scripts and 23
    // UTF-16 units in trainNumberWide. 70 letters overrun both.
    Exec("train.SetTrainNumber('A' * 70)");
    EXPECT_EQ(Get<std::string>("train.GetTrainNumber()"), std::string(63, 'A'));
    EXPECT_EQ(std::u16string(TrainRun(t).trainNumberWide), std::u16string(23, u'A'));
    // Three bytes a character: 21 fit in 63 bytes.
    Exec("train.SetTrainNumber('駅' * 30)");
    // Python's len counts characters, not bytes, so 21 here stands for the full 63 bytes.
    EXPECT_EQ(Get<int>("len(train.GetTrainNumber())"), 21);
    EXPECT_EQ(Raised("train.SetTrainNumber(None)").first, "TypeError");
    EXPECT_EQ(Get<int>("len(train.GetTrainNumber())"), 21) << "a refused call changes nothing";
}

TEST_F(KzrTrain, PositionAndCarsOfALiveTrainAndOfOneWithoutCars)
{
    CKZRSYSTrain& t = StartRun();
    // This train is made after StartRun, so the test asks for its wrapper itself. Without cars it
    // still answers: its position is an empty list and IsLive is false, and neither call raises.
    CKZRSYSTrain* empty = Train(track[1], 0);
    main["empty"] = runtime->WrapObject(*empty);
    EXPECT_EQ(Get<std::vector<double>>("train.GetPosition()"),
              (std::vector<double>{t.headPosition.point.x, t.headPosition.point.y, t.headPosition.point.z}));
    EXPECT_TRUE(Get<bool>("train.IsLive()"));
    EXPECT_EQ(Get<int>("train.GetNumberOfCars()"), 3);
    // The list and the indexed getter must agree on the order. Ids are compared, so the check does
    // not depend on both calls returning the same Python object.
    EXPECT_TRUE(Get<bool>("[c.GetID() for c in train.GetCarList()] == [train.GetCar(i).GetID() for i in range(3)]"));
    EXPECT_EQ(Get<int>("train.GetCar(2).GetID()"), t.cars[2]->id);
    // With three cars the valid indexes are 0 to 2, and these are the nearest ones outside. The
    // message is compared in full, so a change of its wording shows up here.
    for (const char* bad : {"train.GetCar(3)", "train.GetCar(-1)"}) {
        const auto [type, text] = Raised(bad);
        EXPECT_EQ(type, "RuntimeError") << bad;
        EXPECT_EQ(text, "ERROR : No Car") << bad;
    }
    EXPECT_TRUE(Get<std::vector<double>>("empty.GetPosition()").empty());
    EXPECT_FALSE(Get<bool>("empty.IsLive()"));
    // Straight track only: no point and no turntable under the head.
    EXPECT_TRUE(Eval("train.GetPoint()").is_none());
    EXPECT_TRUE(Eval("train.GetTurntable()").is_none());
    // The flag set by the script is checked on both sides: in what the viewer is told and in what
    // the script reads back.
    Exec("train.SetVisible(False)");
    EXPECT_FALSE(IsViewerVisible(t));
    EXPECT_FALSE(Get<bool>("train.IsVisible()"));
}

// The argument is the number of cars that stay, so a three-car train accepts 1 and 2. A refused
// split returns 0 and leaves the formation as it was; a successful one returns the id of the new
// train.
TEST_F(KzrTrain, SplittingMakesATrainScriptsReachAndOnlyInsideTheFormation)
{
    CKZRSYSTrain& t = StartRun();
    for (const char* outside : {"train.SplitTrain(0)", "train.SplitTrain(3)", "train.SplitTrain(-1)"})
        EXPECT_EQ(Get<int>(outside), 0) << outside;
    EXPECT_EQ(t.GetCarCount(), 3);
    // Read before the split, since afterwards t.cars holds two cars and index 2 is gone.
    const std::int32_t movedCar = t.cars[2]->id;
    const int id = Get<int>("train.SplitTrain(2)");
    ASSERT_NE(id, 0);
    EXPECT_EQ(t.GetCarCount(), 2);
    // The old train remembers both halves of its last split: the id of the new train and its own.
    EXPECT_EQ(Get<int>("train.GetSplitNewID()"), id);
    EXPECT_EQ(Get<int>("train.GetSplitOrgID()"), t.GetObjectId());
    // The moved car's train is the new one, reachable and working.
    EXPECT_EQ(Get<int>("len(train.GetCar(0).GetTrain().GetCarList())"), 2);
    for (const auto& car : t.cars)
        EXPECT_NE(car->id, movedCar);
    bool found = false;
    // Walking the layout's object list shows that the new train was really added there and is more
    // than a returned number. The list yields objects of a more general type, hence the cast at
    // each step.
    for (CKZRData* o = list->GetFirst(); o; o = static_cast<CKZRData*>(o->GetNext()))
        if (o->GetObjectId() == id) {
            main["split"] = runtime->WrapperOf(o);
            found = true;
        }
    // The checks below need the Python name split, which is set only when the id was found.
    ASSERT_TRUE(found);
    EXPECT_EQ(Get<int>("split.GetNumberOfCars()"), 1);
    EXPECT_EQ(Get<int>("split.GetCar(0).GetID()"), movedCar);
    EXPECT_EQ(Get<int>("split.GetCar(0).GetTrain().GetID()"), id);
    EXPECT_EQ(Get<int>("split.SplitTrain(1)"), 0) << "a one-car train cannot split";
}

// A train coupled away stays in the layout without cars: a wrapper a script
// kept still answers for it, and only asking for a car it no longer has
// raises.
TEST_F(KzrTrain, AWrapperOfATrainCoupledAwayKeepsAnswering)
{
    track = Track(1000, 1000, 10);
    // Made before StartRun, so both trains are in the layout when the run starts and this one's
    // wrapper comes from WrapperOf.
    CKZRSYSTrain* other = Train(track[1], 2);
    CKZRSYSTrain& t = StartRun(1);
    main["other"] = runtime->WrapperOf(other);
    // A car wrapper taken before the coupling; it is asked again afterwards to see which train it
    // reports.
    Exec("keep = other.GetCar(0)");
    // The cars of the first train move into the second: 2 + 1 = 3 on t and 0 left on other.
    ASSERT_EQ(CTrainMotion::Couple(*other, t, false), S_OK);
    EXPECT_EQ(Get<int>("other.GetID()"), other->GetObjectId());
    EXPECT_EQ(Get<int>("other.GetNumberOfCars()"), 0);
    // An empty type means that nothing was raised. The value is read back next, so a train without
    // cars still stores status data.
    EXPECT_EQ(Raised("other.SetVoltage(1)\nother.SetStatusDataInt('k', 3)").first, "");
    EXPECT_EQ(Get<int>("other.GetStatusDataInt('k')"), 3);
    EXPECT_EQ(Raised("other.GetCar(0)").first, "RuntimeError");
    // Its cars went over with their wrappers.
    EXPECT_EQ(Get<int>("train.GetNumberOfCars()"), 3);
    EXPECT_EQ(Get<int>("keep.GetTrain().GetID()"), t.GetObjectId());
}

// One list of modes is built up through the whole test, so the steps depend on their order. The
// mode tagged mytag is moved, chosen, changed and then deleted while it is current, and only after
// that is the list filled to its limit.
TEST_F(KzrTrain, ScriptCameraModesAreCheckedLimitedAndKeptInOrder)
{
    StartRun();
    // The shared middle of the call, in the order camera_type, org_type, offset_type, offset_lock,
    // tag_disp, fx to fz and ax to az; each call then adds its own fov. The dictionary compared
    // further down shows which value lands under which key.
    const std::string args = ", 2, 1, 1, True, False, 1.0, 2.0, 3.0, 4.0, 5.0, 6.0, ";
    const struct {
        const char* head;
        const char* fov;
        bool made;
    } cases[] = {
        {"0, 'mine', 'tag-a'", "9.9", false},    {"0, 'mine', 'tag-a'", "220.1", false},
        {"0, None, 'tag-a'", "45", false},       {"0, 'mine', None", "45", false},
        {"77777, 'mine', 'tag-a'", "45", false}, // no mode 77777 to follow
        {"0, 'mine', 'tag-a'", "10", true},      {"0, 'mine', 'tag-a'", "220", true},
    };
    // A refused mode returns id 0. The fov limits are inclusive: 10 and 220 pass, 9.9 and 220.1 do
    // not. A first argument of 0 is accepted, while another number has to name an existing mode.
    for (const auto& c : cases) {
        const int id = Get<int>(std::string("train.CreateUserCameraMode(") + c.head + args + c.fov + ")");
        EXPECT_EQ(id != 0, c.made) << c.head << " fov " << c.fov;
        if (c.made) {
            EXPECT_GE(id, 4096);
        }
    }
    // Each row puts one type just outside its range: camera_type at 3 and -1, org_type at 3,
    // offset_type at 2 and -1. The other arguments are valid, so the 0 can only come from that
    // type.
    for (const char* types : {"3, 1, 1", "-1, 1, 1", "2, 3, 1", "2, 1, 2", "2, 1, -1"})
        EXPECT_EQ(Get<int>(std::string("train.CreateUserCameraMode(0, 'n', 't', ") + types +
                           ", True, False, 0, 0, 0, 0, 0, 0, 45)"),
                  0)
            << types;

    const int id = Get<int>("train.CreateUserCameraMode(1, 'ぼくの', 'mytag'" + args + "60)");
    ASSERT_NE(id, 0);
    const std::string sid = std::to_string(id);
    // Inserted after mode 1, the first of the list.
    EXPECT_EQ(Get<int>("train.ListupCameraMode()[1]"), id);
    // The key order needs its own check, because comparing two Python dictionaries ignores it.
    EXPECT_EQ(Get<std::vector<std::string>>("list(train.GetCameraModeParam(" + sid + ").keys())"),
              (std::vector<std::string>{"cameraID", "name", "tag", "camera_type", "org_type", "offset_type",
                                        "offset_lock", "tag_disp", "fx", "fy", "fz", "ax", "ay", "az", "fov"}));
    EXPECT_TRUE(Get<bool>("train.GetCameraModeParam(" + sid + ") == {'cameraID': " + sid +
                          ", 'name': 'ぼくの', 'tag': 'mytag', 'camera_type': 2, 'org_type': 1, 'offset_type': 1, "
                          "'offset_lock': True, 'tag_disp': False, 'fx': 1.0, 'fy': 2.0, 'fz': 3.0, 'ax': 4.0, "
                          "'ay': 5.0, 'az': 6.0, 'fov': 60.0}"));
    // An unknown id gives an empty dictionary instead of an error.
    EXPECT_EQ(Get<py::dict>("train.GetCameraModeParam(123456)").size(), 0u);

    // Order: the first mode cannot move up, the last not down.
    EXPECT_FALSE(Get<bool>("train.LinkCameraMode(1, True)"));
    // The second argument is the direction, True for up. The new mode sits at index 1, so one step
    // puts it ahead of mode 1.
    EXPECT_TRUE(Get<bool>("train.LinkCameraMode(" + sid + ", True)"));
    EXPECT_EQ(Get<int>("train.ListupCameraMode()[0]"), id);
    EXPECT_FALSE(Get<bool>("train.LinkCameraMode(train.ListupCameraMode()[-1], False)"));

    // Tags choose a mode; None does nothing.
    Exec("train.SetCameraModeTAG('mytag')");
    EXPECT_EQ(Get<int>("train.GetCameraMode()"), id);
    EXPECT_EQ(Get<std::string>("train.GetCameraModeTAG()"), "mytag");
    Exec("train.SetCameraModeTAG(None)");
    EXPECT_EQ(Get<int>("train.GetCameraMode()"), id);
    // The offset of the current mode: the setter stores whether it was 1.
    EXPECT_EQ(Get<int>("train.GetOffsetMode()"), 1);
    Exec("train.SetOffsetMode(2)");
    // 2 is not 1, so what reads back is 0 and not the number passed in.
    EXPECT_EQ(Get<int>("train.GetOffsetMode()"), 0);
    Exec("train.SetOffsetInputEnable(False); train.SetOffsetFBEnable(True)");
    EXPECT_FALSE(Get<bool>("train.GetOffsetInputEnable()"));

    // Built-in modes cannot be deleted; a script's can, once.
    EXPECT_FALSE(Get<bool>("train.DeleteUserCameraMode(4095)"));
    EXPECT_FALSE(Get<bool>("train.DeleteUserCameraMode(1)"));
    EXPECT_TRUE(Get<bool>("train.DeleteUserCameraMode(" + sid + ")"));
    EXPECT_FALSE(Get<bool>("train.DeleteUserCameraMode(" + sid + ")"));
    // The deleted mode was the current one, so the train must have gone over to another.
    EXPECT_NE(Get<int>("train.GetCameraMode()"), id);

    // At most 32 modes.
    Exec("made = [train.CreateUserCameraMode(0, 'n', 't', 1, 0, 0, False, False, 0, 0, 0, 0, 0, 0, 45) "
         "for i in range(40)]");
    // The limit counts the modes already in the list, so fewer than 40 of these calls succeed. The
    // later ones return 0, as the last element shows.
    EXPECT_EQ(Get<int>("len(train.ListupCameraMode())"), 32);
    EXPECT_EQ(Get<int>("made[-1]"), 0);
}

TEST_F(KzrTrain, TheWalkAheadListsTheTrainMetAndNothingForNoDistance)
{
    track = Track(1000, 1000, 10);
    CKZRSYSTrain* ahead = Train(track[2], 1);
    CKZRSYSTrain& t = StartRun(1);
    // Each train is laid out towards -x from its head: the one on piece 2
    // stands ahead of the one on piece 5, its last car nearest.
    ASSERT_GT(ahead->endPositions[3].point.x, t.headPosition.point.x);
    // A distance of zero or less is no walk at all: the list is empty and the search returns 0,
    // the same answer as for finding nothing.
    EXPECT_EQ(Get<int>("len(train.ListupForward(0))"), 0);
    EXPECT_EQ(Get<int>("train.SearchForwardTrainID(-5)"), 0);
    EXPECT_EQ(Get<int>("train.SearchForwardTrainID(2000)"), ahead->GetObjectId());
    EXPECT_EQ(Get<int>("train.SearchForwardPointID(2000)"), 0);
    // Met at its rear end first, then at its front end.
    Exec("found = [e for e in train.ListupForward(2000) if e.DATATYPE() == 0]");
    ASSERT_EQ(Get<int>("len(found)"), 2);
    EXPECT_EQ(Get<std::vector<int>>("[e.UNITID() for e in found]"),
              (std::vector<int>{ahead->GetObjectId(), ahead->GetObjectId()}));
    EXPECT_EQ(Get<std::vector<int>>("[e.FRONT() for e in found]"), (std::vector<int>{0, 1}));
    // Index 3 of endPositions is the rear end of the one-car train and index 0 its front end. The
    // track runs straight along x, so the difference in x serves as the distance, give or take 14
    // units.
    EXPECT_NEAR(Get<double>("found[0].DISTANCE()"), ahead->endPositions[3].point.x - t.headPosition.point.x, 14.0);
    EXPECT_NEAR(Get<double>("found[1].DISTANCE()"), ahead->endPositions[0].point.x - t.headPosition.point.x, 14.0);
    // The walk ends at the end of the track.
    EXPECT_EQ(Get<int>("train.ListupForward(2000)[-1].DATATYPE()"), 3);
}

TEST_F(KzrTrain, ThePowerLevelMovesTheTrainItsDistanceInAHundredFrames)
{
    CKZRSYSTrain& t = StartRun();
    const Vec3d start = t.headPosition.point;
    Exec("train.SetVoltage(0.5)");
    Frames(100);
    // 120 km/h at 1:150 is 222.2 units a second; half of it for 100/60 s.
    const double expected = 120.0 * 1000.0 * 1000.0 / 3600.0 / 150.0 * 0.5 * 100.0 / 60.0;
    // That comes to about 185.2 units. The 120 is the maximum speed the train starts with, as this
    // test sets none. Only the length is compared, not the sign of the direction.
    EXPECT_NEAR(std::abs(TrainRun(t).odometer), expected, 1e-6);
    const Vec3d moved = t.headPosition.point - start;
    // The straight line between start and end equals the way travelled only because the train
    // stays on straight track.
    EXPECT_NEAR(std::sqrt(moved.x * moved.x + moved.y * moved.y + moved.z * moved.z), expected, 1e-6);
    EXPECT_DOUBLE_EQ(Get<double>("train.GetVoltage()"), 0.5);

    // A timed change reaches its level (clamped to 1.0 at most) when its
    // time is over.
    Exec("train.SetVoltage(0)\ntrain.SetTimerVoltage(0.3, 2.0)");
    // 0.3 s is 18 frames at 60 a second, so after 30 frames the change is well over.
    Frames(30);
    EXPECT_DOUBLE_EQ(Get<double>("train.GetVoltage()"), 1.0);
}

// The handler's name carries the train's object id, so the train has to exist before its script is
// written, and the script is attached before Start. It asks for the key during init and splits on
// keydown, logging the id it gets back.
TEST_F(KzrTrain, AKeyHandlerSplitsTheRunningTrain)
{
    track = Track(1000, 1000, 10);
    train = Train(track[5], 3);
    ScriptOf(*train, "import kzrapi\ndef kzrevent_" + std::to_string(train->GetObjectId()) +
                         "(obj,ev,param):\n"
                         "    if ev == 'init':\n        obj.SetEventKeyDown('S')\n"
                         "    elif ev == 'keydown':\n        kzrapi.LOG('split %d' % obj.SplitTrain(1))\n");
    LayoutScript("import kzrapi\n");
    Start();
    // These frames let init register the key before it is pressed, and show that nothing splits
    // without it.
    Frames(2);
    EXPECT_EQ(train->GetCarCount(), 3);
    // The key is down for a single frame and -1 takes it away again, so one log line is expected.
    keyDown = 'S';
    Frames(1);
    keyDown = -1;
    EXPECT_EQ(train->GetCarCount(), 1);
    ASSERT_EQ(Logged().size(), 1u) << runtime->Log();
    // The id handed to the script and the one the train keeps must come from the same split.
    const std::int32_t made = TrainRun(*train).splitNewId;
    EXPECT_EQ(Logged()[0], "split " + std::to_string(made));
    std::vector<CKZRSYSTrain*> running;
    for (CKZRSYSTrain* t : world->Trains())
        running.push_back(t);
    // The new train must already take part in the running world, next to the one it was split
    // from.
    EXPECT_EQ(running.size(), 2u);
}

} // namespace
} // namespace kzr_test
