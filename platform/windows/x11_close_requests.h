#pragma once
// The window manager's requests to close a window of the program (its close
// button, Alt+F4, a task bar's close), and the presses of Esc in its
// windows, seen on any thread as soon as they reach the program. The UI
// thread acts on them only when it takes the toolkit's events between
// frames; a script that does not give the UI thread back keeps them
// waiting, and the script watchdog asks here so that closing the run's
// window, or Esc, ends it all the same.
#include <cstdint>
#include <functional>

namespace platform {

// From now on the requests that reach the application's X connection are
// counted. Nothing on other platforms; once per application. UI thread.
void WatchCloseRequests();
// Any thread: the window manager asked a window of the program to close
// and the UI thread has not taken that request yet. False without an X
// display.
bool IsCloseRequestWaiting();

// UI thread, around taking the toolkit's events: the count of requests so
// far before, and after, that every request up to that count was taken.
std::uint64_t CloseRequestsSeen();
void MarkCloseRequestsTaken(std::uint64_t seen);

// Any thread: how many times Esc was pressed in a window of the program
// so far, as the toolkit's connection read the presses (0 without an X
// display). A tap too short for the keyboard's state to show it held down
// counts too.
std::uint64_t EscapePressesSeen();

// Tests: the answer IsCloseRequestWaiting gives; empty gives the display's
// again.
void SetCloseRequestWaitingForTesting(std::function<bool()> waiting);
// Tests: what a window manager sends an X window (of any program) whose
// close button was pressed, sent from a connection of its own to the
// display of $DISPLAY; false when it could not be sent.
bool SendCloseRequestForTesting(std::uint32_t window);

} // namespace platform
