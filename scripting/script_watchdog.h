#pragma once
// CScriptWatchdog: the limit on how long one handler (or one script text)
// may keep the UI thread. A script is its author's code and may never
// return; the watchdog's thread sees a watched call pass the limit and has
// Python raise KeyboardInterrupt in it, as a keyboard interrupt would, at
// the next instruction the interpreter runs, whatever code that is (the
// script's own, or code it compiled or imported). A call that catches the
// interrupt and is still running a second later gets it again at every
// line of Python it runs (a trace function, until the call ends), so no
// try/except keeps it going. Code that never comes back to Python (a
// sleep of an hour, a lengthy computation inside one C call) is
// interrupted when it does.
//
// The user's ways out of a run, Esc and closing the run's window, are
// looked for on the display itself while a call is under way (the UI
// thread reads no keys and takes no close request then): Esc pressed in a
// window of the program, or a window of the program asked to close, the
// call and every later one of the run are interrupted at once, and the run
// is left (a close then goes on as any close). So are they when the
// program is asked to end (SIGTERM, SIGHUP), so that the UI thread gets
// back to its loop, writes the recovery copies and closes. Should it not
// get back (a C call that never returns), RunWhileCallHeld lets another
// thread do that work while the UI thread is held inside the call.
//
// The thread lives from Start to Stop (one run); it never touches Python
// itself: it only queues the interrupt, which the interpreter runs on the
// UI thread. Stop returns only when the thread has gone, so nothing is
// queued into an interpreter that is ending.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

class CScriptWatchdog {
public:
    static constexpr double kDefaultLimitSeconds = 5.0;
    static constexpr double kMinLimitSeconds = 0.1;
    static constexpr double kMaxLimitSeconds = 3600.0;

    CScriptWatchdog() = default;
    ~CScriptWatchdog();
    CScriptWatchdog(const CScriptWatchdog&) = delete;
    CScriptWatchdog& operator=(const CScriptWatchdog&) = delete;

    // The limit of the run, clamped to [kMinLimitSeconds, kMaxLimitSeconds].
    // UI thread, with the interpreter running.
    void Start(double limitSeconds);
    void Stop();
    double LimitSeconds() const { return m_limitSeconds; }

    // Around a handler call or script text (UI thread); calls made inside
    // a watched call (a handler sending an event) belong to the outermost,
    // whose beginning the limit counts from. The number of interrupts
    // raised so far only grows: a call was interrupted when it is larger
    // after the call than before.
    void Begin();
    void End();
    std::uint64_t InterruptsRaised() const { return m_raised; }
    // Raise again at once: a nested handler took the interrupt, and the
    // handler around it must end too.
    void InterruptAgain();

    // Any thread: whether a watched call is under way.
    bool IsBusy() const;
    // The user pressed Esc or closed the run's window while a call was
    // under way: every call of this run is interrupted at once, and the run
    // is to be left. LeavingFor says why ("the run is left (Esc)"); null
    // when the run is not left.
    bool IsLeaving() const;
    const char* LeavingFor() const;

    // Python the program itself runs inside a watched call (formatting a
    // nested handler's error) is never interrupted: an interrupt due
    // meanwhile comes at once after it. UI thread.
    class QuietScope {
    public:
        QuietScope();
        ~QuietScope();
        QuietScope(const QuietScope&) = delete;
        QuietScope& operator=(const QuietScope&) = delete;
    };

    // Any thread, also the one that takes the termination signals: the
    // watched call and all later ones of this process are interrupted at
    // once.
    static void InterruptForTermination();
    static bool IsTerminating();
    // Tests end a termination they asked for (the program never does).
    static void ClearTerminationForTesting();

    // Any thread but the UI thread: runs `work` on the calling thread while
    // the UI thread is held inside the watched call of the running
    // interpreter, and returns true; false, without running it, when no
    // call is under way or the one under way began less than `since` ago
    // (the UI thread is elsewhere or may be on its way back to its loop).
    // Held means the interpreter's lock is taken from it: it waits inside
    // Python (a C call that released the lock, or between two instructions)
    // and touches nothing of the program until `work` returns. Waits as
    // long as the UI thread keeps the lock (a C call that holds it never
    // lets go).
    static bool RunWhileCallHeld(const std::function<void()>& work, std::chrono::milliseconds since);

private:
    using Clock = std::chrono::steady_clock;

    void Run();
    // Whether to interrupt at once (the program ends, or the run is left);
    // looks at the display for Esc and close requests once a call has run
    // for a while.
    // Watchdog thread, under m_mutex.
    bool InterruptAtOnce(Clock::time_point now);
    static int RaiseInterrupt(void* generation);
    void StopTracing();
    // Any thread: a watched call has been under way for at least `since`.
    bool IsBusySince(std::chrono::milliseconds since) const;

    double m_limitSeconds = kDefaultLimitSeconds;
    std::thread m_thread;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stop = false;
    // The watched call: its number and when it began; how deep the calls
    // inside it go.
    bool m_busy = false;
    int m_depth = 0;
    std::uint64_t m_generation = 0;
    Clock::time_point m_began;
    // The presses of Esc the program had seen when the call began.
    std::uint64_t m_escapesAtBegin = 0;
    // The last interrupt queued: for which call, and when.
    std::uint64_t m_queuedGeneration = 0;
    Clock::time_point m_queuedAt;
    bool m_again = false;
    const char* m_leavingFor = nullptr;
    Clock::time_point m_lookedForEscape;
    // UI thread only (the interrupt runs there): interrupts raised, those
    // of the watched call, and whether every line of Python raises.
    std::uint64_t m_raised = 0;
    int m_raisedInCall = 0;
    bool m_tracing = false;
};
