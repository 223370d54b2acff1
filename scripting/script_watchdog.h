#pragma once
// CScriptWatchdog: the limit on how long one handler (or one script text)
// may keep the UI thread. A script is its author's code and may never
// return; the watchdog's thread sees a watched call pass the limit and has
// Python raise KeyboardInterrupt in it, as a keyboard interrupt would, at
// the next instruction the interpreter runs. A call that catches the
// interrupt and is still running a second later gets it again at every
// line of script code it runs (a trace function, until the call ends), so
// no try/except keeps it going. Code that never comes back to Python (a
// sleep of an hour, a lengthy computation inside one C call) is
// interrupted when it does.
//
// When the program is asked to end (SIGTERM, SIGHUP), the watched call and
// every later one are interrupted at once, so that the UI thread gets back
// to its loop, writes the recovery copies and closes.
//
// The thread lives from Start to Stop (one run); it never touches Python
// itself: it only queues the interrupt, which the interpreter runs on the
// UI thread. Stop returns only when the thread has gone, so nothing is
// queued into an interpreter that is ending.
#include <chrono>
#include <condition_variable>
#include <cstdint>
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

    // Any thread, also the one that takes the termination signals: the
    // watched call and all later ones of this process are interrupted at
    // once.
    static void InterruptForTermination();
    static bool IsTerminating();
    // Tests end a termination they asked for (the program never does).
    static void ClearTerminationForTesting();

private:
    using Clock = std::chrono::steady_clock;

    void Run();
    static int RaiseInterrupt(void* generation);
    void StopTracing();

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
    // The last interrupt queued: for which call, and when.
    std::uint64_t m_queuedGeneration = 0;
    Clock::time_point m_queuedAt;
    bool m_again = false;
    // UI thread only (the interrupt runs there): interrupts raised, those
    // of the watched call, and whether every line of script raises.
    std::uint64_t m_raised = 0;
    int m_raisedInCall = 0;
    bool m_tracing = false;
};
