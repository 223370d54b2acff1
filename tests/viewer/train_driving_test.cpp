// Driving the active train: the notch tables and settings, voltage and
// notch mode under held keys, the home, insert and space keys, the limits
// that hold against the keys, pad 0 on a virtual controller, and the train
// number's cut.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "content/cars/car.h"
#include "layout/document/core/document.h"
#include "platform/input/input_testing.h"
#include "sim/run_fixture.h"
#include "sim/train_driving.h"
#include "sim/train_motion.h"
#include "train_drive_fixture.h"
#include "viewer/input_device.h"

namespace kzr_test {
namespace {

using Drive = CTrainDriving;
using Motion = CTrainMotion;

TEST_F(TrainDriveTest, NotchTablesFollowTheCountAndTheMaximumSpeed)
{
    CKZRSYSTrain& t = StartedTrain();
    struct Case {
        int acc;
        double max;
        std::vector<double> speeds, thresholds;
    } cases[] = {
        {5, 120.0, {0, 24, 48, 72, 96, 120}, {0, 40.8, 64.8, 88.8, 112.8, 130}},
        {2, 100.0, {0, 50, 100}, {0, 85, 110}},
    };
    for (const Case& c : cases) {
        Motion::SetMaxSpeed(t, c.max);
        Drive::SetNotchACC(t, c.acc);
        for (int i = 0; i <= c.acc; ++i) {
            EXPECT_NEAR(TrainRun(t).notchSpeeds[i], c.speeds[std::size_t(i)], 1e-9) << c.acc << " S" << i;
            EXPECT_NEAR(TrainRun(t).notchThresholds[i], c.thresholds[std::size_t(i)], 1e-9) << c.acc << " T" << i;
        }
    }
    // A maximum speed set later rebuilds them.
    Drive::SetNotchACC(t, 5);
    Motion::SetMaxSpeed(t, 60.0);
    EXPECT_NEAR(TrainRun(t).notchSpeeds[5], 60.0, 1e-9);
    EXPECT_NEAR(TrainRun(t).notchThresholds[5], 70.0, 1e-9);
    // A notch's own speeds are taken only inside the limits.
    EXPECT_TRUE(Drive::SetNotchSpeed(t, 2, 30.0, 40.0));
    EXPECT_FALSE(Drive::SetNotchSpeed(t, 6, 30.0, 40.0));
    EXPECT_FALSE(Drive::SetNotchSpeed(t, 2, 61.0, 40.0));
    EXPECT_FALSE(Drive::SetNotchSpeed(t, 2, 30.0, 70.5));
    EXPECT_EQ(TrainRun(t).notchSpeeds[2], 30.0);
    EXPECT_EQ(TrainRun(t).notchThresholds[2], 40.0);
}

TEST_F(TrainDriveTest, NotchCountsAreClampedAndPullTheNotchIntoRange)
{
    CKZRSYSTrain& t = StartedTrain();
    Drive::SetNotchFactor(t, 3, 2.5);
    Drive::SetCurrentNotch(t, 5);
    Drive::SetNotchACC(t, 20);
    EXPECT_EQ(TrainRun(t).accNotches, 16);
    EXPECT_EQ(TrainRun(t).notch, 5);
    EXPECT_EQ(Drive::GetNotchFactor(t, 3), 1.0) << "a rebuild resets every factor";
    Drive::SetNotchACC(t, 1);
    EXPECT_EQ(TrainRun(t).accNotches, 2);
    EXPECT_EQ(TrainRun(t).notch, 2);
    EXPECT_EQ(TrainRun(t).previousNotch, 5);
    Drive::SetCurrentNotch(t, -3);
    Drive::SetNotchBRK(t, 0);
    EXPECT_EQ(TrainRun(t).brkNotches, 2);
    EXPECT_EQ(TrainRun(t).notch, -2);

    // Factors: notch clamped into -BRK..ACC, factor into 0.01..3.
    Drive::SetNotchFactor(t, 9, 7.0);
    EXPECT_FLOAT_EQ(Drive::GetNotchFactor(t, 2), 3.0f);
    Drive::SetNotchFactor(t, -9, 0.0);
    EXPECT_FLOAT_EQ(Drive::GetNotchFactor(t, -2), 0.01f);
}

TEST_F(TrainDriveTest, VoltageModeArrowsRampTheFactorAndNeverPassOne)
{
    CKZRSYSTrain& t = StartedTrain();
    input.keys = {38};
    Drive(1.0);
    // df/dt = 0.6 f + 0.18 from 0 gives 0.3 (e^0.6 - 1) after a second.
    EXPECT_NEAR(TrainRun(t).factor, 0.3 * (std::exp(0.6) - 1.0), 0.01 * 0.2466);
    EXPECT_EQ(events.Count("start auto=0"), 1);
    Drive(10.0);
    EXPECT_EQ(TrainRun(t).factor, 1.0);

    // Down arrow to a standstill, once "stop".
    input.keys = {40};
    Drive(10.0);
    EXPECT_EQ(TrainRun(t).factor, 0.0);
    EXPECT_EQ(events.Count("stop auto=0"), 1);

    // With Shift held the arrows do nothing; with the flag bit the
    // formation's ACC factor scales the step.
    input.keys = {38, 16};
    Drive(0.5);
    EXPECT_EQ(TrainRun(t).factor, 0.0);
    TrainRun(t).keyFlags = 1;
    TrainRun(t).accFactor = 2.0;
    input.keys = {38};
    Drive(0.1, 10.0);
    EXPECT_NEAR(TrainRun(t).factor, 0.36 * 0.1, 1e-9);
}

TEST_F(TrainDriveTest, NotchModeStepsOnEdgesAndDrivesTheFactor)
{
    CKZRSYSTrain& t = StartedTrain();
    TrainRun(t).inputMode = 1;
    // The up arrow brakes one notch per press, the down arrow powers.
    input.keys = {38};
    Drive(0.5);
    EXPECT_EQ(TrainRun(t).notch, -1);
    input.keys.clear();
    Frame();
    input.keys = {38};
    Frame();
    input.keys.clear();
    Frame();
    input.keys = {38};
    Frame();
    EXPECT_EQ(TrainRun(t).notch, -3) << "never below -BRK";
    input.keys.clear();
    for (int i = 0; i < 10; ++i) {
        input.leftY = i % 2 ? 0 : -32001; // the stick pulled back: power
        Frame();
    }
    EXPECT_EQ(TrainRun(t).notch, 2);

    // Coasting at notch 0 loses 0.006 per second, times notch 0's factor.
    input.leftY = 0;
    Drive::SetCurrentNotch(t, 0);
    TrainRun(t).factor = 0.5;
    TrainRun(t).lastNotchTime = now;
    Drive(1.0);
    EXPECT_NEAR(TrainRun(t).factor, 0.494, 1e-9);
    Drive::SetNotchFactor(t, 0, 2.0);
    Drive(1.0);
    EXPECT_NEAR(TrainRun(t).factor, 0.482, 1e-9);
}

TEST_F(TrainDriveTest, NotchStepFollowsTheAccelerationCurveUpToTheThreshold)
{
    CKZRSYSTrain& t = StartedTrain();
    for (double& a : TrainRun(t).acceleration)
        a = 30.0;
    TrainRun(t).brkFactor = 1.5;
    struct Case {
        int notch;
        double factor, expected;
    } cases[] = {
        {2, 0.30, 0.30 + 2.0 / 5.0 * 30.0 / 120.0},                    // below S[2] = 48
        {2, 0.45, 0.45 + 0.1 * (1.0 - (54.0 - 48.0) / (64.8 - 48.0))}, // between S and T
        {1, 0.50, 0.50 - 1.5 / 27.0},                                  // above T[1] = 40.8
        {-3, 0.50, 0.50 - 0.22},                                       // full brake
        {-1, 0.50, 0.50 - 0.22 / 3.0},                                 // first brake notch
        {0, 0.0, 0.0},                                                 // standing
    };
    for (const Case& c : cases) {
        Drive::SetCurrentNotch(t, c.notch);
        EXPECT_NEAR(Drive::NotchStep(t, c.factor, 1.0, 1.0), c.expected, 1e-9) << c.notch << " " << c.factor;
    }
}

TEST_F(TrainDriveTest, HomeInsertAndSpaceKeys)
{
    CKZRSYSTrain& t = StartedTrain();
    TrainRun(t).factor = 0.5;
    input.keys = {45};
    Drive(0.2);
    EXPECT_EQ(TrainRun(t).inputMode, 1);
    EXPECT_EQ(TrainRun(t).factor, 0.0);
    EXPECT_EQ(events.Count("halt status=3"), 1);
    EXPECT_EQ(events.Count("insertkey"), 1) << "held, it toggles once";

    // Space: every frame while held, with the interface's Shift state.
    events.events.clear();
    input.keys = {32};
    Drive(3.0 / 60.0);
    input.shift = true;
    Frame();
    EXPECT_EQ(events.Count("spacekey shiftkey=0"), 3);
    EXPECT_EQ(events.Count("spacekey shiftkey=1"), 1);
    input.shift = false;

    // Home turns the train round; with Control the other end leads.
    events.events.clear();
    const std::int32_t direction = TrainRun(t).direction;
    input.keys = {36};
    Drive(0.1);
    EXPECT_EQ(events.Count("homekey"), 1);
    EXPECT_NE(TrainRun(t).direction, direction);
    input.keys.clear();
    Frame();
    const bool front = TrainRun(t).frontRunning;
    input.control = true;
    input.keys = {106};
    Frame();
    EXPECT_NE(TrainRun(t).frontRunning, front);
    EXPECT_EQ(events.Count("homekey"), 1);
}

// What a driver meets at the end of the track: the train halts there and
// Up does nothing while it faces the end; Home turns it round, and Up then
// drives it away from the end.
TEST_F(TrainDriveTest, AtTheTrackEndUpDoesNothingUntilHomeTurnsTheTrain)
{
    CKZRSYSTrain& t = StartedTrain(1);
    const auto carX = [&t] { return dynamic_cast<CKZRCar*>(t.cars.front().get())->GetCarPosition().x; };
    const auto run = [&](double seconds) {
        for (int i = 0; i < static_cast<int>(seconds * 60.0); ++i) {
            Frame();
            world->ViewerFrame({});
        }
    };
    input.keys = {38};
    for (int i = 0; i < 60 * 60 && events.Count("halt status=4") == 0; ++i)
        run(1.0 / 60.0);
    ASSERT_EQ(events.Count("halt status=4"), 1);
    const double atTheEnd = carX();
    run(2.0);
    EXPECT_NEAR(carX(), atTheEnd, 1e-6);

    input.keys = {36};
    run(0.1);
    EXPECT_EQ(events.Count("homekey"), 1);
    input.keys = {38};
    run(2.0);
    EXPECT_LT(carX(), atTheEnd - 10.0);
}

TEST_F(TrainDriveTest, LimitsAndAutomaticChangesHoldAgainstTheKeys)
{
    CKZRSYSTrain& t = StartedTrain();
    Motion::SetAutoSpeedMin(t, 0.3);
    TrainRun(t).factor = 0.5;
    input.keys = {40};
    Drive(3.0);
    EXPECT_NEAR(TrainRun(t).factor, 0.3, 1e-12) << "from above both: the limit";

    Motion::ResetAutoSpeedMin(t);
    Motion::SetAutoSpeedMax(t, 0.6);
    TrainRun(t).factor = 0.7; // already above: the keys cannot raise it
    input.keys = {38};
    Frame();
    EXPECT_EQ(TrainRun(t).factor, 0.7);

    Motion::ResetAutoSpeedMax(t);
    Motion::AutoSpeed(t, 0.0, 500.0, false);
    TrainRun(t).factor = 0.4;
    Drive(0.5);
    EXPECT_EQ(TrainRun(t).factor, 0.4);
}

TEST_F(TrainDriveTest, TrainNumbersAreCutBetweenCharacters)
{
    CKZRSYSTrain& t = StartedTrain();
    std::string kanji;
    for (int i = 0; i < 22; ++i)
        kanji += "\xE3\x81\x82"; // あ
    struct Case {
        std::string text;
        std::size_t bytes;
        std::size_t units;
    } cases[] = {
        {"a" + kanji, 61, 21},                               // the 21st あ would end at byte 64
        {std::string(70, 'b'), 63, 23},                      // both fields full
        {std::string(22, 'c') + "\xF0\x9F\x9A\x83", 26, 22}, // a pair does not fit the 23 units
    };
    for (const Case& c : cases) {
        Drive::SetTrainNumberUtf8(t, c.text);
        EXPECT_EQ(std::string(TrainRun(t).trainNumber).size(), c.bytes);
        EXPECT_EQ(std::u16string(TrainRun(t).trainNumberWide).size(), c.units);
    }
}

// The started train driven from pad 0 on a virtual controller, read through
// the input device instead of the held keys; the pad and the device are let
// go whatever the test's end.
class TrainPadTest : public TrainDriveTest {
protected:
    ~TrainPadTest() override
    {
        if (pad >= 0)
            platform::DetachVirtualPadForTesting(pad);
        GetInputDevice().Release();
    }
    void AttachPad()
    {
        SetTrainDriveInput(nullptr);
        GetInputDevice().Init(nullptr, nullptr);
        pad = platform::AttachVirtualPadForTesting(platform::VirtualPadKind::KnownPad);
        ASSERT_GE(pad, 0);
    }
    void PadFrames(int n)
    {
        for (int i = 0; i < n; ++i) {
            now += 1.0 / 60.0;
            GetInputDevice().Poll();
            CTrainDriving::ProcessFocusKeys(*train);
        }
    }

    int pad = -1;
};

// Pad 0 through the input device on a virtual controller; a button the
// layout's script disabled is not read.
TEST_F(TrainPadTest, PadButtonsDriveUnlessTheLayoutDisabledThem)
{
    CKZRSYSTrain& t = StartedTrain();
    ASSERT_NO_FATAL_FAILURE(AttachPad());
    platform::SetVirtualPadButtonsForTesting(pad, 0x0001); // d-pad up
    PadFrames(30);
    EXPECT_GT(TrainRun(t).factor, 0.1);
    const double reached = TrainRun(t).factor;

    std::uint8_t* flags = document->GamepadButtonFlags(0);
    flags[4] = 1; // up disabled
    PadFrames(30);
    EXPECT_EQ(TrainRun(t).factor, reached);

    platform::SetVirtualPadButtonsForTesting(pad, 0x8000); // Y: the other mode
    PadFrames(2);
    EXPECT_EQ(TrainRun(t).inputMode, 1);
    platform::SetVirtualPadButtonsForTesting(pad, 0);
    PadFrames(1);
    flags[3] = 1; // Y disabled
    platform::SetVirtualPadButtonsForTesting(pad, 0x8000);
    PadFrames(2);
    EXPECT_EQ(TrainRun(t).inputMode, 1);
}

// Pad 0's left stick on a virtual controller, read through the input device:
// only a stick pushed all the way acts. Pushed up it raises the voltage and
// pulled back it lowers it; in notch mode each pull back powers one notch
// and each push up brakes one, however long it is held.
TEST_F(TrainPadTest, PadStickDrivesTheVoltageAndStepsTheNotch)
{
    CKZRSYSTrain& t = StartedTrain();
    ASSERT_NO_FATAL_FAILURE(AttachPad());
    // The controller's y grows downwards.
    const auto stick = [&](std::int16_t y) { platform::SetVirtualPadAxisForTesting(pad, 1, y); };
    stick(-30000); // most of the way up
    PadFrames(30);
    EXPECT_EQ(TrainRun(t).factor, 0.0);
    stick(-32768);
    PadFrames(30);
    EXPECT_GT(TrainRun(t).factor, 0.1);
    const double reached = TrainRun(t).factor;
    stick(32767);
    PadFrames(10);
    EXPECT_LT(TrainRun(t).factor, reached);
    stick(0);
    PadFrames(1);

    TrainRun(t).inputMode = 1;
    Drive::SetCurrentNotch(t, 0);
    const struct {
        std::int16_t y;
        int notch;
    } pushes[] = {{32767, 1}, {32767, 2}, {-32768, 1}, {30000, 1}};
    for (const auto& push : pushes) {
        stick(push.y);
        PadFrames(20);
        EXPECT_EQ(TrainRun(t).notch, push.notch) << push.y;
        stick(0);
        PadFrames(1);
    }
}

} // namespace
} // namespace kzr_test
