#pragma once
// The keyboard as the display holds it, asked on a connection of our own:
// it answers on any thread, also while the UI thread is busy and reads no
// events (a script that does not give back). Only Esc is asked for: the
// user's way out of a run.
#include <functional>

namespace platform {

// Opens the connection when the program's windows are on an X display
// (nothing otherwise); once per process. UI thread.
void OpenDisplayKeys();
// Any thread: Esc is held down while a window of this program has the
// keyboard focus. False without a display.
bool IsEscapeHeldInProgram();
// Tests: the answer IsEscapeHeldInProgram gives; empty gives the display's
// again.
void SetEscapeHeldForTesting(std::function<bool()> held);

} // namespace platform
