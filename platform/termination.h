#pragma once
// The desktop (or a user at a terminal) asks the program to end with
// SIGTERM, SIGINT or SIGHUP. The program takes the request on its UI
// thread, from the message loop, and closes the way the user closes it.
#include <functional>

namespace platform {

// Installs the handler for the three signals; the callback runs on the UI
// thread once per signal. False when the signals cannot be taken.
bool OnTerminationRequest(std::function<void()> callback);

} // namespace platform
