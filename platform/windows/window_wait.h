#pragma once
// A wait of the UI thread that keeps the program's windows going: for work
// of another thread that is usually quick but may take long (a system
// service that does not answer).
#include <functional>

namespace platform {

// Waits until `done` answers true (true) or `timeoutMs` passes (false).
// On the UI thread the windows go on meanwhile: they are painted and their
// timers tick, while what the user does waits for the loop, so no command
// starts inside the wait. Another thread only waits.
bool WaitWithWindowsRunning(const std::function<bool()>& done, int timeoutMs);

} // namespace platform
