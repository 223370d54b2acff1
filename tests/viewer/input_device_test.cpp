// The input device: keys through the key code table, XInput pads and other
// controllers on virtual controllers.
#include "viewer/input_device.h"

#include <gtest/gtest.h>

#include "platform/input/input_testing.h"
#include "platform/input/keyboard_state.h"
#include "platform/input/keys.h"

using namespace platform;

namespace {

// Each test drives one device with made-up keys and virtual pads. Cleaning up in the destructor
// covers tests that stop at a failed assertion. Release must bear a second call and a device
// without Init, since one test releases its device itself and others leave out Init.
class InputDeviceTest : public ::testing::Test {
protected:
    ~InputDeviceTest() override
    {
        device.Release();
        for (int id : pads)
            DetachVirtualPadForTesting(id);
        // Key state outlives the device, so a key left down here would be seen by the next test.
        ClearKeyboardState();
    }
    // Remembers the id so that the destructor detaches the pad; a test that detaches one itself
    // has to take it out of the list.
    int Attach(VirtualPadKind kind)
    {
        const int id = AttachVirtualPadForTesting(kind);
        EXPECT_GE(id, 0);
        pads.push_back(id);
        return id;
    }

    CInputDevice device;
    std::vector<int> pads;
};

} // namespace

TEST_F(InputDeviceTest, KeysAreAskedForByVirtualKeyThroughTheTable)
{
    device.Init(nullptr, nullptr);
    SendKeyForTesting(161, true); // right Shift
    SendKeyForTesting('A', true);
    // Keys are sent first and then polled; the queries below are about the state that this poll
    // took.
    device.Poll();
    EXPECT_TRUE(device.IsKeyDown(16)) << "Shift is either Shift";
    EXPECT_TRUE(device.IsKeyDown(161));
    EXPECT_FALSE(device.IsKeyDown(160)) << "only the left one is 160";
    EXPECT_TRUE(device.IsKeyDown('A'));
    EXPECT_FALSE(device.IsKeyDown(186)) << "a key without a table entry";
    // The values just outside 0 to 255, the range of virtual keys, answer false.
    EXPECT_FALSE(device.IsKeyDown(-1));
    EXPECT_FALSE(device.IsKeyDown(256));
    // The press moves from the right Shift to the left one: 16 stays down throughout, 161 and 160
    // change places.
    SendKeyForTesting(161, false);
    SendKeyForTesting(160, true);
    device.Poll();
    EXPECT_TRUE(device.IsKeyDown(16));
    EXPECT_TRUE(device.IsKeyDown(160));
    EXPECT_FALSE(device.IsKeyDown(161));

    // Deactivated, nothing stays down, also after the next poll.
    device.SetAcquire(false);
    // Asked before any poll, so SetAcquire itself has to clear the keys.
    EXPECT_FALSE(device.IsKeyDown('A'));
    device.Poll();
    EXPECT_FALSE(device.IsKeyDown('A'));
    device.SetAcquire(true);
    device.Poll();
    // The test has not let A go yet. Taking the device back does not bring the old press back; a
    // key held across the change needs a new press.
    EXPECT_FALSE(device.IsKeyDown('A'));
    SendKeyForTesting('A', false);
    SendKeyForTesting(160, false);
}

// Where nothing gives the focus back to a window (no window manager, the
// focus left on the root window when a focused window went away), the
// program stays inactive while the user's keys still come to the window
// under the pointer: those keys are read.
TEST_F(InputDeviceTest, KeysThatReachTheProgramWhileItIsInactiveAreRead)
{
    device.Init(nullptr, nullptr);
    SendKeyForTesting(VK_UP, true);
    device.Poll();
    ASSERT_TRUE(device.IsKeyDown(VK_UP));

    SetApplicationActiveForTesting(false);
    device.SetAcquire(false);
    device.Poll();
    EXPECT_FALSE(device.IsKeyDown(VK_UP)) << "a key held at deactivation is let go";

    // Up was held at deactivation and not let go since, so its turn also shows that a new press
    // counts without a release before it.
    for (const int key : {VK_RIGHT, VK_UP}) {
        SendKeyForTesting(key, true);
        device.Poll();
        EXPECT_TRUE(device.IsKeyDown(key)) << key;
        SendKeyForTesting(key, false);
        device.Poll();
        EXPECT_FALSE(device.IsKeyDown(key)) << key;
    }
    SetApplicationActiveForTesting(true);
    device.SetAcquire(true);

    // A released device reads nothing.
    device.Release();
    SendKeyForTesting(VK_DOWN, true);
    device.Poll();
    EXPECT_FALSE(device.IsKeyDown(VK_DOWN));
    SendKeyForTesting(VK_DOWN, false);
}

TEST_F(InputDeviceTest, TheKeyCodeTableFollowsAJapaneseKeyboard)
{
    // Pairs of virtual key and key code, with 0 for a key that has no code. The table cannot be
    // replaced by one offset: 112 to 121 give 59 to 68 in step, but 122 jumps to 87, and '0' comes
    // after '1'.
    const struct {
        int vk, code;
    } cases[] = {{'0', 11}, {'1', 2}, {'A', 30}, {'Z', 44},  {96, 82},   {105, 73},  {112, 59}, {121, 68},
                 {122, 87}, {27, 1},  {28, 121}, {163, 157}, {165, 184}, {222, 144}, {186, 0},  {255, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(CInputDevice::KeyCodeOf(c.vk), c.code) << c.vk;
}

TEST_F(InputDeviceTest, StickDeadZoneAndThe128Rule)
{
    // The dead zone judges a stick as a whole: 7000, 7000 becomes zero, but 7000, 9000 keeps both
    // axes because one lies outside. The limit of 7864 is still inside and 7865 is not. A value of
    // exactly 128 becomes 0 even when the other axis keeps the stick alive.
    const struct {
        std::int16_t x, y, wantX, wantY;
    } cases[] = {
        {7000, 7000, 0, 0},   {7000, 9000, 7000, 9000}, {-7864, 7864, 0, 0},
        {-7865, 0, -7865, 0}, {128, 9000, 0, 9000},     {0, 128, 0, 0},
    };
    for (const auto& c : cases) {
        GamepadState pad;
        // Both sticks get the same values, since one limit holds for both.
        pad.leftX = pad.rightX = c.x;
        pad.leftY = pad.rightY = c.y;
        CInputDevice::ApplyDeadZone(pad);
        EXPECT_EQ(pad.leftX, c.wantX) << c.x << "," << c.y;
        EXPECT_EQ(pad.leftY, c.wantY) << c.x << "," << c.y;
        EXPECT_EQ(pad.rightX, c.wantX);
        EXPECT_EQ(pad.rightY, c.wantY);
    }
}

TEST_F(InputDeviceTest, AKnownPadReadsAsAnXInputPadAndOneAttachedLaterIsSeen)
{
    // Init succeeds with no pad attached; the pad plugged in below is found by Poll without
    // another Init.
    ASSERT_TRUE(device.Init(nullptr, nullptr));
    device.Poll();
    EXPECT_FALSE(device.IsGamepadConnected(0));
    EXPECT_FALSE(device.GetGamepadA(0));

    const int id = Attach(VirtualPadKind::KnownPad);
    device.Poll();
    EXPECT_TRUE(device.IsGamepadConnected(0));
    EXPECT_FALSE(device.GetGamepadA(0));
    // A, START, right and RB, in the order of the bits.
    SetVirtualPadButtonsForTesting(id, 0x1000 | 0x0010 | 0x0008 | 0x0200);
    // The left stick stays within the dead zone on both axes and reads 0, 0. The right one leaves
    // it through y, so its x of 7000 survives, and y changes sign from -9000 to 9000 because up is
    // positive in the record.
    SetVirtualPadAxisForTesting(id, 0, 7000);  // left x
    SetVirtualPadAxisForTesting(id, 1, -7000); // left y (up)
    SetVirtualPadAxisForTesting(id, 2, 7000);  // right x
    SetVirtualPadAxisForTesting(id, 3, -9000); // right y (up)
    // The full axis value of 32767 is scaled to the trigger's 255.
    SetVirtualPadAxisForTesting(id, 4, 32767); // left trigger
    device.Poll();
    ASSERT_TRUE(device.IsGamepadConnected(0));
    EXPECT_TRUE(device.GetGamepadA(0));
    EXPECT_TRUE(device.GetGamepadSTART(0));
    EXPECT_TRUE(device.GetGamepadRIGHT(0));
    EXPECT_TRUE(device.GetGamepadRB(0));
    EXPECT_FALSE(device.GetGamepadB(0));
    EXPECT_FALSE(device.GetGamepadLB(0));
    EXPECT_FALSE(device.IsGamepadConnected(1));
    const GamepadState& pad = device.GetGamepadState(0);
    EXPECT_EQ(pad.leftX, 0);
    EXPECT_EQ(pad.leftY, 0);
    EXPECT_EQ(pad.rightX, 7000);
    EXPECT_EQ(pad.rightY, 9000);
    EXPECT_EQ(pad.leftTrigger, 255);

    DetachVirtualPadForTesting(id);
    // Already detached above, so the destructor must not detach it again.
    pads.clear();
    device.Poll();
    EXPECT_FALSE(device.IsGamepadConnected(0));
    EXPECT_FALSE(device.GetGamepadA(0));
}

TEST_F(InputDeviceTest, OtherControllersAnswerTheButtonQueriesByTheirNumber)
{
    const int joystick = Attach(VirtualPadKind::Joystick);
    const int pad = Attach(VirtualPadKind::KnownPad);
    ASSERT_TRUE(device.Init(nullptr, nullptr));
    // Only the joystick counts here; the known pad is read as an XInput pad instead.
    EXPECT_EQ(device.GetControllerCount(), 1);
    SetVirtualPadButtonsForTesting(joystick, 1u << 7 | 1u << 1); // START, B
    // The hat gives hundredths of a degree clockwise from up: 4500 is 45 degrees, which is up and
    // right together.
    SetVirtualPadHatForTesting(joystick, 4500);
    SetVirtualPadButtonsForTesting(pad, 0x1000);
    SetVirtualPadAxisForTesting(pad, 2, 20000);
    device.Poll();
    EXPECT_TRUE(device.GetGamepadSTART(0));
    EXPECT_TRUE(device.GetGamepadB(0));
    EXPECT_TRUE(device.GetGamepadUP(0));
    EXPECT_TRUE(device.GetGamepadRIGHT(0));
    EXPECT_FALSE(device.GetGamepadA(0)) << "pad 0 is the other controller, not the XInput pad";
    EXPECT_TRUE(device.IsGamepadConnected(0));
    EXPECT_FALSE(device.IsGamepadConnected(1));
    EXPECT_FALSE(device.GetGamepadA(1));
    // The sticks still come from the XInput record.
    EXPECT_EQ(device.GetGamepadState(0).rightX, 20000);
    EXPECT_EQ(device.GetGamepadState(0).connected, 1);

    // Directions are the bits 1 up, 2 down, 4 left and 8 right, so 13500 gives 2 + 8 = 0xA. A hat
    // of 36000 or more, or with 0xFFFF in its low half, gives no direction. The eight raw buttons
    // of 0xFF become the eight bits of 0xF330, leaving the direction bits at 0.
    const struct {
        std::uint32_t raw, hat, bits;
    } cases[] = {
        {0, 0xFFFFFFFF, 0}, {0, 0, 0x1},   {0, 4500, 0x9},  {0, 13500, 0xA},        {0, 27000, 0x4},
        {0, 31500, 0x5},    {0, 36000, 0}, {0, 0x1FFFF, 0}, {0xFF, 0xFFFF, 0xF330},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CInputDevice::ControllerButtons(c.raw, c.hat), c.bits) << c.raw << " " << c.hat;
}
