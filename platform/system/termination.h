#pragma once
// The desktop (or a user at a terminal) asks the program to end with
// SIGTERM, SIGINT or SIGHUP. The program takes the request on its UI
// thread, from the message loop, and closes the way the user closes it.
// Listeners hear of each signal at once on a thread of their own, also
// while the UI thread is busy (a script that does not return): there they
// may do what is safe beside the UI thread, such as interrupting the
// script or arming a forced end.
#include <functional>

namespace platform {

// Installs the handler for the three signals; the callback runs on the UI
// thread once per signal. False when the signals cannot be taken.
bool OnTerminationRequest(std::function<void()> callback);

// Listeners run on the signal thread, once per signal, in the order they
// were added. The id removes the listener again.
int AddTerminationSignalListener(std::function<void()> listener);
void RemoveTerminationSignalListener(int id);

} // namespace platform
