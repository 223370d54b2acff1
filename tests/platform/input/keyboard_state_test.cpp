// The keyboard snapshot: sides, taps, presses faster than the reads, keys
// let go under another symbol, and everything let go when the program is
// deactivated.
#include "platform/input/keyboard_state.h"

#include <gtest/gtest.h>

#include "platform/input/input_testing.h"
#include "platform/input/keys.h"

using namespace platform;

namespace {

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
    EXPECT_FALSE(down['5']);
    SendKeyForTesting(VK_NUMPAD0 + 5, false);
    EXPECT_FALSE(Read()[VK_NUMPAD0 + 5]);
}

TEST_F(KeyboardSnapshot, ATapBetweenTwoReadsShowsOnceAsHeld)
{
    SendKeyForTesting(VK_ESCAPE, true);
    SendKeyForTesting(VK_ESCAPE, false);
    EXPECT_TRUE(Read()[VK_ESCAPE]);
    EXPECT_FALSE(Read()[VK_ESCAPE]);
}

// Presses and releases that come faster than the reads: each read shows at
// most one of them, so a reader looking for presses sees every one. In the
// scripts p presses and r releases the key, # reads it held and . up.
TEST_F(KeyboardSnapshot, EveryPressShowsEvenWhenSeveralComeBetweenTwoReads)
{
    const char* const scripts[] = {
        "p###",      // held all along
        "prpr#.#..", // two taps between two reads
        "p#rpr.#.",  // a read saw it held, then it was tapped again
        "p#rp.##r.", // a read saw it held, then it was let go and held again
        "pr#p.#r.",  // pressed again before the tap's release was shown
    };
    for (const char* script : scripts) {
        SCOPED_TRACE(script);
        ClearKeyboardState();
        for (const char* c = script; *c; ++c) {
            if (*c == 'p' || *c == 'r')
                SendKeyForTesting(VK_RIGHT, *c == 'p');
            else
                EXPECT_EQ(Read()[VK_RIGHT], *c == '#') << "at " << (c - script);
        }
        SendKeyForTesting(VK_RIGHT, false);
    }
}

TEST_F(KeyboardSnapshot, DeactivationLetsGoOfEveryKey)
{
    SendKeyForTesting('W', true);
    SendKeyForTesting(VK_LSHIFT, true);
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
