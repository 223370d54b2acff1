// The installed role of the held UI thread; read by the thread that takes
// the desktop's end.
#include "shell/held_ui_thread.h"

#include <atomic>

namespace {

CHeldUiThread g_neverHeld;
std::atomic<CHeldUiThread*> g_held{nullptr};

} // namespace

CHeldUiThread& HeldUiThread()
{
    CHeldUiThread* held = g_held.load();
    return held ? *held : g_neverHeld;
}

void SetHeldUiThread(CHeldUiThread* held)
{
    g_held = held;
}
