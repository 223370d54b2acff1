// The camera offset controller driven by scripted input against eye points
// and directions worked out by hand from the per-frame rules at 60 frames/s,
// and the same gestures at other frame rates.
#include "layout/objects/base/run/camera_offset.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <set>

namespace {

constexpr int kNumpad0 = 96, kNumpad2 = 98, kNumpad8 = 104, kShift = 16, kCtrl = 17;
constexpr double kStart = 1.0; // seconds on the viewer clock of the first frame

class ScriptedInput final : public CCameraInputSource {
public:
    bool IsKeyDown(int virtualKey) const override { return keys.count(virtualKey) > 0; }
    bool IsPadButtonDown(CameraPadButton button) const override { return buttons.count(button) > 0; }
    std::set<int> keys;
    std::set<CameraPadButton> buttons;
};

double Distance(const Vec3d& a, const Vec3d& b)
{
    const Vec3d d = a - b;
    return std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
}

void ExpectNear(const Vec3d& actual, const Vec3d& expected, double tolerance)
{
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

class CameraOffsetTest : public ::testing::Test {
protected:
    CameraOffsetTest()
    {
        // The drag flag is the program's: start with the button up.
        CCameraOffset other;
        other.Update(CameraFrameInput{});
        camera.Init(0, padFlags, &input);
        Place(Vec3d{0, 300, 0});
    }
    // Looking towards -z from the base, at a height where moves run at
    // full speed unless the test says otherwise.
    void Place(const Vec3d& base) { camera.SetView(base, Vec3d{0, 0, 0}, Vec3d{0, 0, -100}, Vec3d{0, 0, 0}, 1.0); }
    // One frame at the given rate; the frame counter moves on.
    void Frame(double rate = 60.0)
    {
        frame.time = kStart + double(frameIndex++) / rate;
        SetCameraFrameInput(frame);
        camera.ClearLocalOffset(Vec3d{0, 0, 0});
        camera.Update(frame);
        frame.wheel = 0.0f;
    }
    void Frames(int n, double rate = 60.0)
    {
        for (int i = 0; i < n; ++i)
            Frame(rate);
    }
    // Frames until the eye and direction stop changing (at most 20 s).
    void Settle(double rate = 60.0)
    {
        for (int i = 0; i < int(20 * rate); ++i)
            Frame(rate);
    }

    std::uint8_t padFlags[CCameraOffset::kPadFlagCount] = {};
    ScriptedInput input;
    CCameraOffset camera;
    CameraFrameInput frame;
    int frameIndex = 0;
};

// [SECTION] Drags

// A look drag of 10 pixels turns the view by 0.01 radian; released while
// moving at 600 pixels/s it coasts, 0.95 of the speed left each frame,
// until the speed is below 0.1: 169 more frames adding 10 * 0.95^k pixels.
TEST_F(CameraOffsetTest, ALookDragTurnsAndCoastsUntilTheSpeedIsBelowATenth)
{
    frame.cursorX = 100, frame.cursorY = 100;
    frame.leftDown = true;
    Frame();
    frame.cursorX = 110;
    Frame();
    ExpectNear(camera.GetDirection(), Vec3d{-std::sin(0.01), 0, -std::cos(0.01)}, 1e-12);
    frame.cursorX = 120;
    frame.leftDown = false;
    Frame();
    EXPECT_EQ(camera.LookAxis().inertia, 1);
    // The release point itself is not applied.
    ExpectNear(camera.GetDirection(), Vec3d{-std::sin(0.01), 0, -std::cos(0.01)}, 1e-12);
    Frames(169);
    EXPECT_EQ(camera.LookAxis().inertia, 1) << "still above 0.1 after 169 frames";
    Frame();
    EXPECT_EQ(camera.LookAxis().inertia, 0);
    const double coasted = 10.0 * 0.95 * (1.0 - std::pow(0.95, 169)) / 0.05;
    const double yaw = (10.0 + coasted) / 1000.0;
    ExpectNear(camera.GetDirection(), Vec3d{-std::sin(yaw), 0, -std::cos(yaw)}, 1e-9);
    // A look drag never moves the eye.
    ExpectNear(camera.GetFromPos(), Vec3d{0, 300, 0}, 1e-12);
}

// The modifier held when the drag begins chooses the axis: Alt dollies
// (sideways with x, forwards with y), Ctrl pans (sideways and up), and a
// modifier pressed during the drag changes nothing.
TEST_F(CameraOffsetTest, TheModifierAtTheStartOfADragChoosesTheAxis)
{
    struct Case {
        const char* name;
        bool alt, ctrl;
        Vec3d eye; // after a drag by (+20, +40) pixels
    };
    const Case cases[] = {
        {"dolly", true, false, Vec3d{-10, 300, -20}},
        {"pan", false, true, Vec3d{-10, 320, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Place(Vec3d{0, 300, 0});
        frame.cursorX = 100, frame.cursorY = 100;
        frame.leftDown = true;
        frame.keyAlt = c.alt, frame.keyCtrl = c.ctrl;
        Frame();
        frame.keyAlt = !c.alt, frame.keyCtrl = !c.ctrl;
        frame.cursorX = 120, frame.cursorY = 140;
        Frame();
        ExpectNear(camera.GetFromPos(), c.eye, 1e-12);
        ExpectNear(camera.GetDirection(), Vec3d{0, 0, -1}, 1e-12);
        // Released where it stands: nothing coasts.
        frame.leftDown = false;
        Frame();
        EXPECT_EQ(camera.LookAxis().inertia, 0);
        frame.keyAlt = frame.keyCtrl = false;
    }
}

// A look drag that would tilt the view beyond about 71.6 degrees keeps the
// pitch and still turns; a smaller tilt is taken.
TEST_F(CameraOffsetTest, ThePitchLimitKeepsTheYaw)
{
    frame.cursorX = 100, frame.cursorY = 100;
    frame.leftDown = true;
    Frame();
    frame.cursorX = 110, frame.cursorY = 1600; // 1.5 radian of pitch
    Frame();
    ExpectNear(camera.GetDirection(), Vec3d{-std::sin(0.01), 0, -std::cos(0.01)}, 1e-12);

    frame.leftDown = false;
    Frame();
    Place(Vec3d{0, 300, 0});
    frame.cursorX = 100, frame.cursorY = 100;
    frame.leftDown = true;
    Frame();
    frame.cursorY = 600; // 0.5 radian
    Frame();
    ExpectNear(camera.GetDirection(), Vec3d{0, std::sin(0.5), -std::cos(0.5)}, 1e-12);
}

// [SECTION] Wheel and keys

// Two notches two frames apart: the input holds until 0.06 s pass without
// a notch, so the speed ramps by 8/60 over five frames to 2/3, then keeps
// 17/18 of itself each frame. The wheel value adds up to 2 + (2/3) * 17,
// ten units of eye travel each.
TEST_F(CameraOffsetTest, AWheelSeriesRampsUpAndDecaysWithItsTimeConstant)
{
    frame.wheel = 1.0f;
    Frame();
    Frame();
    frame.wheel = 1.0f;
    Frame();
    Frames(3);
    EXPECT_NEAR(camera.WheelForward().speed, 2.0 / 3.0, 1e-12);
    EXPECT_NEAR(camera.GetFromPos().z, -20.0, 1e-9);
    Frames(18);
    EXPECT_NEAR(camera.WheelForward().speed, 2.0 / 3.0 * std::pow(17.0 / 18.0, 18), 1e-9)
        << "0.3 s of decay at 60 frames/s";
    Settle();
    EXPECT_NEAR(camera.GetFromPos().z, -10.0 * (2.0 + 2.0 / 3.0 * 17.0), 1e-6);
    // A notch with Shift moves sideways, to the left for a forward notch.
    frame.keyShift = true;
    frame.wheel = 1.0f;
    Frame();
    Settle();
    EXPECT_NEAR(camera.GetFromPos().x, -76.0, 1e-6);
}

// Below the ground moves run at a tenth of their speed, from 200 units up
// at full speed, between them in proportion: one notch (7.6 wheel units).
TEST_F(CameraOffsetTest, TheHeightFactorScalesWheelMoves)
{
    for (const auto& [height, factor] : {std::pair{-5.0, 0.1}, {100.0, 0.55}, {250.0, 1.0}}) {
        SCOPED_TRACE(height);
        Place(Vec3d{0, height, 0});
        frame.wheel = 1.0f;
        Frame();
        Settle();
        EXPECT_NEAR(camera.GetFromPos().z, -76.0 * factor, 1e-6);
    }
}

// Numeric pad 8 held three frames: the speed gains 8/60 a frame (three
// times that with Shift), the eye 1.5 units per unit of value (twice that
// with Ctrl); released, the speed keeps 17/18 a frame.
TEST_F(CameraOffsetTest, KeysRampThreeTimesAsFastWithShiftAndMoveTwiceAsFarWithCtrl)
{
    struct Case {
        const char* name;
        std::set<int> keys;
        double value; // the advance value after the key was let go
        double c;
    };
    const Case cases[] = {
        {"plain", {kNumpad8}, 0.8 + 0.4 * 17.0, 1.0},
        {"shift", {kNumpad8, kShift}, 2.4 + 1.2 * 17.0, 1.0},
        {"ctrl", {kNumpad8, kCtrl}, 0.8 + 0.4 * 17.0, 2.0},
        {"back", {kNumpad2}, -(0.8 + 0.4 * 17.0), 1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Place(Vec3d{0, 300, 0});
        input.keys = c.keys;
        Frames(4);
        input.keys.clear();
        if (c.c == 2.0)
            input.keys = {kCtrl}; // the distance factor counts while moving
        Settle();
        input.keys.clear();
        EXPECT_NEAR(camera.GetFromPos().z, -c.value * 1.5 * c.c, 1e-6);
        EXPECT_NEAR(camera.GetFromPos().y, 300.0, 1e-12);
    }
}

// Shift keeps key moves level unless the setting says the opposite: a
// camera looking down moves only in x and z with Shift.
TEST_F(CameraOffsetTest, ShiftKeepsKeyMovesLevelUnlessTheSettingIsOn)
{
    for (const bool horizontalSetting : {false, true}) {
        SCOPED_TRACE(horizontalSetting);
        camera.SetView(Vec3d{0, 300, 0}, Vec3d{}, Vec3d{0, -100, -100}, Vec3d{}, 1.0);
        frame.keyHorizontal = horizontalSetting;
        input.keys = {kNumpad8, kShift};
        Frames(4);
        input.keys = {kShift};
        Settle();
        input.keys.clear();
        EXPECT_EQ(camera.GetFromPos().y == 300.0, !horizontalSetting);
        EXPECT_LT(camera.GetFromPos().z, -1.0);
    }
}

// Pad 0's shoulders turn the view unless a script withheld them.
TEST_F(CameraOffsetTest, PadShouldersTurnUnlessWithheld)
{
    for (const bool withheld : {false, true}) {
        SCOPED_TRACE(withheld);
        Place(Vec3d{0, 300, 0});
        padFlags[9] = withheld ? 1 : 0;
        input.buttons = {kPadRB};
        Frames(4);
        input.buttons.clear();
        Settle();
        EXPECT_NEAR(camera.GetDirection().x, withheld ? 0.0 : std::sin(0.0076), 1e-9);
    }
}

// [SECTION] Placing and resetting

TEST_F(CameraOffsetTest, EqualEyeAndTargetKeepTheDirectionWithDistanceZero)
{
    camera.SetView(Vec3d{10, 20, 30}, Vec3d{5, 5, 5}, Vec3d{5, 5, 5}, Vec3d{}, 2.0);
    ExpectNear(camera.GetDirection(), Vec3d{0, 0, -1}, 0.0);
    EXPECT_EQ(camera.GetDistance(), 0.0);
    ExpectNear(camera.GetFromPos(), Vec3d{15, 25, 35}, 0.0);
    ExpectNear(camera.GetAtPos(), camera.GetFromPos(), 0.0);
}

// In offset mode the frame turns with the owner: 90 degrees about y turns
// the offsets, and following the owner moves them along.
TEST_F(CameraOffsetTest, OffsetModeTurnsTheOffsetsWithTheOwner)
{
    camera.Init(1, padFlags, &input);
    camera.SetView(Vec3d{100, 0, 100}, Vec3d{0, 10, 50}, Vec3d{0, 10, 0}, Vec3d{0, 90, 0}, 1.0);
    const Vec3d turned = RotateByAngles(Vec3d{0, 10, 50}, 0, 90, 0);
    ExpectNear(camera.GetFromPos(), Vec3d{100, 0, 100} + turned, 1e-9);
    camera.SetBasePosition(Vec3d{200, 0, 100}, Vec3d{0, 0, 0});
    ExpectNear(camera.GetFromPos(), Vec3d{200, 10, 150}, 1e-9);
    // Without offset mode the angles are ignored and the offsets stay.
    camera.SetOffsetMode(0);
    camera.SetBasePosition(Vec3d{300, 0, 100}, Vec3d{0, 90, 0});
    ExpectNear(camera.GetFromPos(), Vec3d{300, 10, 150}, 1e-9);
}

// Numeric pad 0 (or pad X) returns to the placed eye once per press.
TEST_F(CameraOffsetTest, TheResetActsOncePerPress)
{
    struct Case {
        const char* name;
        int key;
        CameraPadButton button;
        bool withheld;
        bool resets;
    };
    const Case cases[] = {
        {"numpad 0", kNumpad0, CameraPadButton(0), false, true},
        {"pad X", 0, kPadX, false, true},
        {"pad X withheld", 0, kPadX, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Place(Vec3d{0, 300, 0});
        padFlags[2] = c.withheld ? 1 : 0;
        frame.wheel = 1.0f;
        Frame();
        Settle();
        ASSERT_NEAR(camera.GetFromPos().z, -76.0, 1e-6);
        input.keys = {c.key};
        input.buttons = {c.button};
        Frame();
        EXPECT_EQ(camera.GetFromPos().z == 0.0, c.resets);
        // Still held: a second flight is not reset.
        frame.wheel = 1.0f;
        Frame();
        Settle();
        EXPECT_NEAR(camera.GetFromPos().z, c.resets ? -76.0 : -152.0, 1e-6);
        input.keys.clear();
        input.buttons.clear();
        Frame();
        input.keys = {c.key};
        input.buttons = {c.button};
        Frame();
        EXPECT_EQ(camera.GetFromPos().z == 0.0, c.resets) << "pressed again";
        input.keys.clear();
        input.buttons.clear();
        Frame();
    }
    padFlags[2] = 0;
}

// [SECTION] Input switched off or held elsewhere

// With input off nothing new acts, but coasting and a key speed already
// gained go on; the reset does not answer.
TEST_F(CameraOffsetTest, WithInputOffOnlyWhatIsAlreadyMovingGoesOn)
{
    camera.SetOffsetInputEnable(0);
    frame.leftDown = true;
    Frame();
    frame.cursorX = 50, frame.wheel = 1.0f;
    input.keys = {kNumpad8, kNumpad0};
    Frames(5);
    frame.leftDown = false;
    Frame();
    EXPECT_EQ(camera.GetFromPos().z, 0.0);
    ExpectNear(camera.GetDirection(), Vec3d{0, 0, -1}, 0.0);
    input.keys.clear();

    camera.SetOffsetInputEnable(1);
    input.keys = {kNumpad8};
    frame.cursorX = 100, frame.leftDown = true;
    Frame();
    frame.cursorX = 110;
    Frames(4);
    frame.cursorX = 120, frame.leftDown = false;
    Frame();
    input.keys.clear();
    camera.SetOffsetInputEnable(0);
    const Vec3d eye = camera.GetFromPos(), direction = camera.GetDirection();
    Frame();
    EXPECT_LT(camera.GetFromPos().z, eye.z) << "the key speed decays on";
    EXPECT_LT(camera.GetDirection().x, direction.x) << "the coasting turns on";
    input.keys = {kNumpad0};
    Frame();
    EXPECT_LT(camera.GetFromPos().z, eye.z) << "no reset";
}

// While Dear ImGui wants the mouse the drag neither moves nor ends, and
// the wheel stands still; back in the viewer the drag goes on.
TEST_F(CameraOffsetTest, AMouseHeldByTheInterfaceLeavesTheDragAsItWas)
{
    frame.cursorX = 100, frame.cursorY = 100;
    frame.leftDown = true;
    Frame();
    frame.mouseCaptured = true;
    frame.cursorX = 400;
    frame.wheel = 1.0f;
    Frame();
    frame.leftDown = false;
    Frames(3);
    ExpectNear(camera.GetDirection(), Vec3d{0, 0, -1}, 0.0);
    EXPECT_EQ(camera.GetFromPos().z, 0.0);
    EXPECT_EQ(camera.LookAxis().dragging, 1) << "no release while captured";
    frame.mouseCaptured = false;
    frame.leftDown = true;
    frame.cursorX = 130;
    Frame();
    ExpectNear(camera.GetDirection(), Vec3d{-std::sin(0.03), 0, -std::cos(0.03)}, 1e-12);
    frame.leftDown = false;
    Frame();
}

TEST_F(CameraOffsetTest, DetachedInputReadsNoKeysAndEndsTheDrag)
{
    frame.cursorX = 100;
    frame.leftDown = true;
    Frame();
    camera.DetachInput();
    EXPECT_EQ(camera.LookAxis().dragging, 0);
    EXPECT_EQ(camera.AdvanceKeys().input, nullptr);
    input.keys = {kNumpad8, kNumpad0};
    frame.cursorX = 200;
    Frames(10);
    frame.leftDown = false;
    Frame();
    ExpectNear(camera.GetFromPos(), Vec3d{0, 300, 0}, 0.0);
    ExpectNear(camera.GetDirection(), Vec3d{0, 0, -1}, 0.0);
}

// [SECTION] Frame rates

// The same gestures at 30, 60 and 144 frames/s: a dolly flick released at
// 300 pixels/s, a wheel notch every sixth of a second, and numeric pad 8
// held for two seconds. The eye covers the same distance within 1 %.
TEST_F(CameraOffsetTest, TheSameGesturesMoveTheEyeAsFarAtAnyFrameRate)
{
    struct Gesture {
        const char* name;
        // Sets the input for the time since the gesture began; true when
        // the distance is measured at this frame.
        std::function<void(double elapsed)> drive;
        double seconds;
    };
    const Gesture gestures[] = {
        {"flick",
         [this](double s) {
             // Released at 0.5 s while still moving, a frame time at every
             // rate.
             frame.keyAlt = true;
             frame.leftDown = s < 0.5 - 1e-9;
             frame.cursorX = 100 + 300 * s;
         },
         4.0},
        {"wheel", [this](double s) { frame.wheel = s < 1.0 && std::fmod(s + 1e-9, 1.0 / 6.0) < 1e-6 ? 1.0f : 0.0f; },
         4.0},
        {"keys", [this](double s) { input.keys = {kNumpad8}; }, 2.0},
    };
    for (const Gesture& g : gestures) {
        double at60 = 0.0;
        for (const double rate : {60.0, 30.0, 144.0}) {
            SCOPED_TRACE(std::string(g.name) + " at " + std::to_string(int(rate)));
            CCameraOffset fresh;
            camera = fresh;
            camera.Init(0, padFlags, &input);
            Place(Vec3d{0, 300, 0});
            frameIndex = 0;
            const int frames = int(std::lround(g.seconds * rate));
            for (int i = 0; i <= frames; ++i) {
                g.drive(double(i) / rate);
                Frame(rate);
            }
            const double distance = Distance(camera.GetFromPos(), Vec3d{0, 300, 0});
            EXPECT_GT(distance, 50.0);
            if (rate == 60.0)
                at60 = distance;
            else
                EXPECT_NEAR(distance / at60, 1.0, 0.01) << distance << " against " << at60;
            frame = CameraFrameInput{};
            input.keys.clear();
            Frame(rate);
        }
    }
}

} // namespace
