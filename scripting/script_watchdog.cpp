// The watchdog's thread and the interrupt it queues into the interpreter.
#include "scripting/script_watchdog.h"

#include <Python.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <string_view>

namespace {

// The watchdog of the running interpreter, for the interrupt (UI thread)
// and the termination signal (its own thread).
std::mutex g_activeMutex;
CScriptWatchdog* g_active = nullptr;
std::atomic<bool> g_terminating{false};

// A call that caught the interrupt and went on is interrupted again after
// this; sooner once the program is ending.
constexpr auto kRepeat = std::chrono::seconds(1);
constexpr auto kRepeatWhileEnding = std::chrono::milliseconds(100);
// How often an idle watchdog looks for a call that began: a late look
// does not make the interrupt late, as the limit counts from the call's
// beginning.
constexpr auto kIdleLook = std::chrono::milliseconds(25);

const char* InterruptMessage()
{
    return g_terminating ? "the program is asked to end" : "the handler ran longer than its time limit";
}

// Installed once an interrupt was caught and the call went on: every line
// of script code raises again, so every except and finally on the way
// out raises too.
int RaiseOnScriptLines(PyObject*, PyFrameObject* frame, int what, PyObject*)
{
    if (what != PyTrace_LINE || !frame)
        return 0;
    PyCodeObject* code = PyFrame_GetCode(frame);
    const char* file = code ? PyUnicode_AsUTF8(code->co_filename) : nullptr;
    Py_XDECREF(code);
    if (!file) {
        PyErr_Clear();
        return 0;
    }
    const std::string_view name(file);
    if (!name.starts_with("<LAYOUT>") && !name.starts_with("<CAR ") && !name.starts_with("<CKZR"))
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
    }
    {
        std::lock_guard<std::mutex> lock(g_activeMutex);
        g_active = this;
    }
    m_thread = std::thread([this] { Run(); });
}

void CScriptWatchdog::Stop()
{
    StopTracing();
    if (!m_thread.joinable())
        return;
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
    // The thread may be waiting for the interpreter's lock, which this
    // (the UI) thread holds while a run is going.
    if (Py_IsInitialized() && PyGILState_Check()) {
        Py_BEGIN_ALLOW_THREADS m_thread.join();
        Py_END_ALLOW_THREADS
    } else {
        m_thread.join();
    }
}

void CScriptWatchdog::Begin()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_depth++ > 0)
        return;
    m_busy = true;
    ++m_generation;
    m_began = Clock::now();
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

void CScriptWatchdog::Run()
{
    const auto limit = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(m_limitSeconds));
    std::unique_lock<std::mutex> lock(m_mutex);
    while (!m_stop) {
        if (!m_busy) {
            m_wake.wait_for(lock, kIdleLook);
            continue;
        }
        const auto now = Clock::now();
        const bool ending = g_terminating;
        Clock::time_point due;
        if (m_queuedGeneration != m_generation)
            due = ending ? now : m_began + limit;
        else if (m_again)
            due = now;
        else
            due = m_queuedAt + (ending ? Clock::duration(kRepeatWhileEnding) : Clock::duration(kRepeat));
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
        m_wake.wait_until(lock, due);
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
    ++watchdog->m_raised;
    // The second interrupt of a call (the first when the program ends):
    // the call did not end on the first.
    if ((++watchdog->m_raisedInCall > 1 || g_terminating) && !watchdog->m_tracing) {
        watchdog->m_tracing = true;
        PyEval_SetTrace(&RaiseOnScriptLines, nullptr);
    }
    PyErr_SetString(PyExc_KeyboardInterrupt, InterruptMessage());
    return -1;
}

void CScriptWatchdog::ClearTerminationForTesting()
{
    g_terminating = false;
}
