// The watchdog's thread and the interrupt it queues into the interpreter.
#include "scripting/script_watchdog.h"

#include <Python.h>

#include <algorithm>
#include <atomic>
#include <cstdint>

#include "platform/input/display_keys.h"
#include "platform/windows/x11_close_requests.h"

namespace {

// The watchdog of the running interpreter, for the interrupt (UI thread)
// and the termination signal (its own thread).
std::mutex g_activeMutex;
CScriptWatchdog* g_active = nullptr;
std::atomic<bool> g_terminating{false};

// The watchdog whose calls another thread may hold (RunWhileCallHeld).
// Never taken by a thread that holds the interpreter's lock: the holder
// waits for that lock with this mutex taken.
std::mutex g_holdMutex;
CScriptWatchdog* g_holdable = nullptr;

// UI thread only: the depth of the program's own Python inside a watched
// call, and whether an interrupt came meanwhile.
int g_quietDepth = 0;
bool g_interruptDeferred = false;

// A call that caught the interrupt and went on is interrupted again after
// this; sooner once the program is ending or the run is left.
constexpr auto kRepeat = std::chrono::seconds(1);
constexpr auto kRepeatAtOnce = std::chrono::milliseconds(100);
// How often an idle watchdog looks for a call that began: a late look
// does not make the interrupt late, as the limit counts from the call's
// beginning.
constexpr auto kIdleLook = std::chrono::milliseconds(25);
// A call that has run this long has the display looked at for Esc, this
// often (a tap of the key lasts longer).
constexpr auto kLookForEscapeAfter = std::chrono::milliseconds(100);
constexpr auto kEscapeLook = std::chrono::milliseconds(20);

// Runs `step` with the interpreter's lock let go when this thread holds it,
// so that a thread waiting for that lock under one of our mutexes goes on.
template <typename Step>
void WithoutInterpreterLock(Step step)
{
    if (Py_IsInitialized() && PyGILState_Check()) {
        Py_BEGIN_ALLOW_THREADS step();
        Py_END_ALLOW_THREADS
    } else {
        step();
    }
}

// UI thread (where the interrupts are raised).
const char* InterruptMessage()
{
    if (g_terminating)
        return "the program is asked to end";
    if (const char* leavingFor = g_active ? g_active->LeavingFor() : nullptr)
        return leavingFor;
    return "the handler ran longer than its time limit";
}

// Installed once an interrupt was caught and the call went on: every line
// of Python raises again, so every except and finally on the way out
// raises too, whatever file its code was compiled under.
int RaiseOnEveryLine(PyObject*, PyFrameObject*, int what, PyObject*)
{
    if (what != PyTrace_LINE || g_quietDepth > 0)
        return 0;
    PyErr_SetString(PyExc_KeyboardInterrupt, InterruptMessage());
    return -1;
}

} // namespace

CScriptWatchdog::~CScriptWatchdog()
{
    Stop();
}

void CScriptWatchdog::Start(double limitSeconds)
{
    Stop();
    m_limitSeconds = std::clamp(limitSeconds, kMinLimitSeconds, kMaxLimitSeconds);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = false;
        m_busy = false;
        m_depth = 0;
        m_queuedGeneration = 0;
        m_again = false;
        m_leavingFor = nullptr;
    }
    // The display is opened here, on the UI thread; the watchdog's thread
    // only asks it.
    platform::OpenDisplayKeys();
    {
        std::lock_guard<std::mutex> lock(g_activeMutex);
        g_active = this;
    }
    WithoutInterpreterLock([this] {
        std::lock_guard<std::mutex> hold(g_holdMutex);
        g_holdable = this;
    });
    m_thread = std::thread([this] { Run(); });
}

void CScriptWatchdog::Stop()
{
    StopTracing();
    if (!m_thread.joinable())
        return;
    // A thread holding a call waits for the interpreter's lock, which this
    // (the UI) thread holds while a run is going.
    WithoutInterpreterLock([this] {
        std::lock_guard<std::mutex> hold(g_holdMutex);
        if (g_holdable == this)
            g_holdable = nullptr;
    });
    {
        std::lock_guard<std::mutex> lock(g_activeMutex);
        if (g_active == this)
            g_active = nullptr;
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
        m_busy = false;
    }
    m_wake.notify_all();
    // The thread may be waiting for the interpreter's lock too.
    WithoutInterpreterLock([this] { m_thread.join(); });
}

void CScriptWatchdog::Begin()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_depth++ > 0)
        return;
    m_busy = true;
    ++m_generation;
    m_began = Clock::now();
    m_escapesAtBegin = platform::EscapePressesSeen();
    m_again = false;
    m_raisedInCall = 0;
}

void CScriptWatchdog::End()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_depth == 0 || --m_depth > 0)
            return;
        m_busy = false;
    }
    StopTracing();
}

void CScriptWatchdog::StopTracing()
{
    if (!m_tracing)
        return;
    m_tracing = false;
    if (Py_IsInitialized())
        PyEval_SetTrace(nullptr, nullptr);
}

void CScriptWatchdog::InterruptAgain()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_again = true;
    }
    m_wake.notify_all();
}

bool CScriptWatchdog::IsBusy() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_busy;
}

bool CScriptWatchdog::IsLeaving() const
{
    return LeavingFor() != nullptr;
}

const char* CScriptWatchdog::LeavingFor() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_leavingFor;
}

CScriptWatchdog::QuietScope::QuietScope()
{
    ++g_quietDepth;
}

CScriptWatchdog::QuietScope::~QuietScope()
{
    if (--g_quietDepth > 0 || !g_interruptDeferred)
        return;
    g_interruptDeferred = false;
    std::lock_guard<std::mutex> lock(g_activeMutex);
    if (g_active)
        g_active->InterruptAgain();
}

void CScriptWatchdog::InterruptForTermination()
{
    g_terminating = true;
    std::lock_guard<std::mutex> lock(g_activeMutex);
    if (g_active)
        g_active->m_wake.notify_all();
}

bool CScriptWatchdog::IsTerminating()
{
    return g_terminating;
}

bool CScriptWatchdog::IsBusySince(std::chrono::milliseconds since) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_busy && Clock::now() - m_began >= since;
}

bool CScriptWatchdog::RunWhileCallHeld(const std::function<void()>& work, std::chrono::milliseconds since)
{
    std::lock_guard<std::mutex> hold(g_holdMutex);
    CScriptWatchdog* watchdog = g_holdable;
    if (!watchdog || !watchdog->IsBusySince(since))
        return false;
    const PyGILState_STATE state = PyGILState_Ensure();
    // With the lock taken here, the UI thread runs no instruction: still
    // inside the call, it stays there until the lock goes back.
    const bool held = watchdog->IsBusySince(since);
    if (held)
        work();
    PyGILState_Release(state);
    return held;
}

bool CScriptWatchdog::InterruptAtOnce(Clock::time_point now)
{
    if (g_terminating || m_leavingFor)
        return true;
    if (now - m_began < kLookForEscapeAfter || now - m_lookedForEscape < kEscapeLook)
        return false;
    m_lookedForEscape = now;
    // The display answers in a moment; the UI thread may begin and end
    // calls meanwhile.
    const std::uint64_t generation = m_generation;
    const std::uint64_t escapesAtBegin = m_escapesAtBegin;
    m_mutex.unlock();
    // Esc held now, or pressed since the call began however briefly.
    const bool escape = platform::IsEscapeHeldInProgram() || platform::EscapePressesSeen() > escapesAtBegin;
    // A request that came while the UI thread was held here (or on its way
    // here since it last took its events) waits for this call to end.
    const bool close = !escape && platform::IsCloseRequestWaiting();
    m_mutex.lock();
    if ((escape || close) && m_busy && m_generation == generation)
        m_leavingFor = escape ? "the run is left (Esc)" : "the run is left (its window is closed)";
    return m_leavingFor != nullptr;
}

void CScriptWatchdog::Run()
{
    const auto limit = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(m_limitSeconds));
    std::unique_lock<std::mutex> lock(m_mutex);
    while (!m_stop) {
        if (!m_busy) {
            m_wake.wait_for(lock, kIdleLook);
            continue;
        }
        const bool atOnce = InterruptAtOnce(Clock::now());
        if (m_stop || !m_busy)
            continue;
        const auto now = Clock::now();
        Clock::time_point due;
        if (m_queuedGeneration != m_generation)
            due = atOnce ? now : m_began + limit;
        else if (m_again)
            due = now;
        else
            due = m_queuedAt + (atOnce ? Clock::duration(kRepeatAtOnce) : Clock::duration(kRepeat));
        if (now >= due) {
            // Runs on the UI thread at the interpreter's next instruction;
            // it raises only when this very call is still under way.
            Py_AddPendingCall(&CScriptWatchdog::RaiseInterrupt,
                              reinterpret_cast<void*>(static_cast<std::uintptr_t>(m_generation)));
            m_queuedGeneration = m_generation;
            m_queuedAt = now;
            m_again = false;
            // A call queued from another thread is only looked at when the
            // interpreter stops to hand its lock over: ask for the lock,
            // and give it back at once. Not under our mutex, which the
            // queued call takes on the UI thread.
            lock.unlock();
            const PyGILState_STATE state = PyGILState_Ensure();
            PyGILState_Release(state);
            lock.lock();
            continue;
        }
        // Until the interrupt is due, the display is looked at for Esc.
        m_wake.wait_until(lock, atOnce ? due : std::min(due, now + kEscapeLook));
    }
}

int CScriptWatchdog::RaiseInterrupt(void* generation)
{
    CScriptWatchdog* watchdog = nullptr;
    {
        std::lock_guard<std::mutex> lock(g_activeMutex);
        watchdog = g_active;
    }
    if (!watchdog)
        return 0;
    {
        std::lock_guard<std::mutex> lock(watchdog->m_mutex);
        if (!watchdog->m_busy || watchdog->m_generation != reinterpret_cast<std::uintptr_t>(generation))
            return 0;
    }
    if (g_quietDepth > 0) {
        // Raised once the program's own Python is done.
        g_interruptDeferred = true;
        return 0;
    }
    ++watchdog->m_raised;
    // The second interrupt of a call (the first when the program ends or
    // the run is left): the call did not end on the first. The trace goes
    // in again each time, in case the script took it away.
    if (++watchdog->m_raisedInCall > 1 || g_terminating || watchdog->IsLeaving()) {
        watchdog->m_tracing = true;
        PyEval_SetTrace(&RaiseOnEveryLine, nullptr);
    }
    PyErr_SetString(PyExc_KeyboardInterrupt, InterruptMessage());
    return -1;
}

void CScriptWatchdog::ClearTerminationForTesting()
{
    g_terminating = false;
}
