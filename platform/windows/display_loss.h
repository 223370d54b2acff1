#pragma once
// The display's connection breaks under the program: the X server ends
// (the desktop session is gone, a remote display dropped). Nothing can be
// shown or asked any more, and the toolkit ends the process from inside its
// event loop with exit(), whose teardown of static objects runs while
// threads of the program, the toolkit and the GL driver are still at work,
// and crashes. The program is told first instead, and the process then
// ends at once.
#include <functional>

namespace platform {

// The status the process ends with after its display went away.
constexpr int kDisplayLostExitCode = 1;

// From now on, when the display's connection is found broken, `callback`
// runs once on the UI thread (it may write files, but must not show
// anything), and the process then ends with kDisplayLostExitCode without
// tearing down its static objects. Nothing on a platform without a display
// connection (offscreen). A later call replaces the callback.
void OnDisplayLost(std::function<void()> callback);

} // namespace platform
