#pragma once
// The keyboard as the program's windows saw it: which keys are held now, by
// virtual-key code. Every key event of every window of the program passes
// through here, whichever widget or GL window has the focus, so a reader
// sees the same keys however the focus moved inside the program.
//
// Left and right modifiers are told apart (160 to 165; the left one when
// the system does not say which); the combined codes 16 to 18 are set with
// either. Keypad keys keep their own codes. Everything is let go when the
// program stops being the active application, so no key stays held.
#include <array>

namespace platform {

using KeyboardState = std::array<bool, 256>;

// False when the program has no window system to read from (the state is
// then all up). A key pressed since the last read shows as held even when
// it was let go again before this read: the reader (one per program, once
// a frame) sees every tap. Each read shows at most one press or release of
// a key, the rest wait for the next reads: two taps within one slow frame
// read as held, up, held, up.
bool ReadKeyboardState(KeyboardState& down);
void ClearKeyboardState();

// What a key event means to the snapshot: the code and the side, from the
// toolkit's key and the system's key symbol (0 when unknown).
int SidedVirtualKey(int virtualKey, unsigned nativeKeySymbol);

} // namespace platform
