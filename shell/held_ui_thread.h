#pragma once
// The UI thread held where it touches nothing of the program, so that
// another thread may do what the UI thread would: the one place the UI
// thread may stay for good is a script that does not give the program back
// (a C call that never returns). The desktop's end then still gets the
// recovery copies written. The scripting layer fills the role in; without
// it the UI thread is never held.
#include <chrono>
#include <functional>

class CHeldUiThread {
public:
    virtual ~CHeldUiThread() = default;
    // Any thread but the UI thread: runs `work` on the calling thread while
    // the UI thread is held, and returns true; false, without running it,
    // when the UI thread is not in such a place or has not stayed there for
    // `since` (it may be on its way back).
    virtual bool RunWhileHeld(const std::function<void()>& work, std::chrono::milliseconds since)
    {
        (void)work;
        (void)since;
        return false;
    }
};

// The installed role (a no-op one when none is).
CHeldUiThread& HeldUiThread();
// Null takes the installed role away again.
void SetHeldUiThread(CHeldUiThread* held);
