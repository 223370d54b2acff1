// The keyboard snapshot: sides, taps, keys let go under another symbol, and
// everything let go when the program is deactivated.
#include "platform/keyboard_state.h"

#include <gtest/gtest.h>

#include "platform/input_testing.h"
#include "platform/keys.h"

using namespace platform;

namespace {

// Each test sends key events through SendKeyForTesting and judges the snapshots that Read returns,
// which also fails the test when the reading itself fails. The fixture clears the keyboard state
// before and after each test, because that state lives outside it. Reading is not neutral: it uses
// up a remembered tap, so the number and order of reads matter.
KeyboardState Read()
{
    KeyboardState down{};
    EXPECT_TRUE(ReadKeyboardState(down));
    return down;
}

class KeyboardSnapshot : public ::testing::Test {
protected:
    KeyboardSnapshot()
    {
        SendKeyForTesting(VK_ESCAPE, false); // makes the application
        // Comes after the event above, so that nothing it left shows in a test's first read.
        ClearKeyboardState();
    }
    ~KeyboardSnapshot() override { ClearKeyboardState(); }
};

} // namespace

TEST_F(KeyboardSnapshot, ModifiersKeepTheirSideAndSetTheCombinedCode)
{
    const struct {
        int key, side, other, combined;
    } cases[] = {
        {VK_LSHIFT, VK_LSHIFT, VK_RSHIFT, VK_SHIFT},
        {VK_RSHIFT, VK_RSHIFT, VK_LSHIFT, VK_SHIFT},
        {VK_LCONTROL, VK_LCONTROL, VK_RCONTROL, VK_CONTROL},
        {VK_RCONTROL, VK_RCONTROL, VK_LCONTROL, VK_CONTROL},
        {VK_LMENU, VK_LMENU, VK_RMENU, VK_MENU},
        {VK_RMENU, VK_RMENU, VK_LMENU, VK_MENU},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        SendKeyForTesting(c.key, true);
        KeyboardState down = Read();
        EXPECT_TRUE(down[c.side]);
        EXPECT_TRUE(down[c.combined]);
        EXPECT_FALSE(down[c.other]);
        SendKeyForTesting(c.key, false);
        // The read before the release has already seen the press, so the key now shows as up and
        // not as a tap.
        down = Read();
        EXPECT_FALSE(down[c.side]);
        EXPECT_FALSE(down[c.combined]);
    }
}

TEST_F(KeyboardSnapshot, KeypadDigitsAreTheirOwnKeys)
{
    SendKeyForTesting(VK_NUMPAD0 + 5, true);
    KeyboardState down = Read();
    EXPECT_TRUE(down[VK_NUMPAD0 + 5]);
    // The code '5' is the digit of the main row, which the keypad key must not set.
    EXPECT_FALSE(down['5']);
    SendKeyForTesting(VK_NUMPAD0 + 5, false);
    EXPECT_FALSE(Read()[VK_NUMPAD0 + 5]);
}

TEST_F(KeyboardSnapshot, ATapBetweenTwoReadsShowsOnceAsHeld)
{
    SendKeyForTesting(VK_ESCAPE, true);
    SendKeyForTesting(VK_ESCAPE, false);
    EXPECT_TRUE(Read()[VK_ESCAPE]);
    // The first read used up the tap.
    EXPECT_FALSE(Read()[VK_ESCAPE]);
}

TEST_F(KeyboardSnapshot, DeactivationLetsGoOfEveryKey)
{
    SendKeyForTesting('W', true);
    SendKeyForTesting(VK_LSHIFT, true);
    // Sees the presses before the deactivation, so they cannot show as unread taps afterwards.
    EXPECT_TRUE(Read()['W']);
    SetApplicationActiveForTesting(false);
    const KeyboardState down = Read();
    EXPECT_FALSE(down['W']);
    EXPECT_FALSE(down[VK_SHIFT]);
    SetApplicationActiveForTesting(true);
    // The release that came while another program was active is harmless.
    SendKeyForTesting('W', false);
    EXPECT_FALSE(Read()['W']);
}
