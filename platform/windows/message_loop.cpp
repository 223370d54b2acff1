// The posted-message queue, timers and the message loop. Qt events are
// pumped on every look at the queue, so input and paint messages reach
// their windows between posted ones; posted messages keep their order, and
// WM_TIMER comes only when nothing posted waits, earliest due first.
#include "platform/windows/window_qt.h"
#include "platform/windows/window_testing.h"
#include "platform/windows/window_wait.h"
#include "platform/windows/x11_close_requests.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEvent>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <deque>
#include <mutex>
#include <thread>

namespace platform {
namespace detail {
namespace {

using Clock = std::chrono::steady_clock;

std::mutex g_queueLock;
std::deque<MSG> g_posted;
bool g_quitPending = false;
int g_quitCode = 0;
DWORD g_lastMessageTime = 0;
// How often a wait with the windows running looks at what it waits for.
constexpr int kWaitLookMs = 10;

struct Timer {
    HWND hwnd = nullptr;
    UINT_PTR id = 0;
    UINT ms = 0;
    TIMERPROC proc = nullptr;
    Clock::time_point due;
    std::uint64_t order = 0; // creation order breaks ties between equal due times
};
std::vector<Timer> g_timers;
// Grows with every input event any window takes and every message dispatched.
std::atomic<std::uint64_t> g_activity{0};
std::uint64_t g_timerOrder = 0;
UINT_PTR g_nextThreadTimer = 0x7000;

DWORD NowMs()
{
    return static_cast<DWORD>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count());
}

bool IsGuiThread()
{
    QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

// A message is for `filter` when it is addressed to it or to one of its
// children; a null filter takes everything; -1 takes thread messages only.
bool MatchesWindow(HWND target, HWND filter)
{
    if (!filter)
        return true;
    if (filter == reinterpret_cast<HWND>(static_cast<std::intptr_t>(-1)))
        return target == nullptr;
    for (HWND h = target; h; h = GetParent(h)) {
        if (h == filter)
            return true;
        if (!(GetWindowLongW(h, GWL_STYLE) & WS_CHILD))
            break;
    }
    return false;
}

bool MatchesRange(UINT msg, UINT lo, UINT hi)
{
    return (lo == 0 && hi == 0) || (msg >= lo && msg <= hi);
}

// The toolkit's events; the window manager's close requests that came
// before them were taken with them.
void ProcessToolkitEvents(QEventLoop::ProcessEventsFlags flags)
{
    const std::uint64_t closeRequests = CloseRequestsSeen();
    QCoreApplication::processEvents(flags);
    MarkCloseRequestsTaken(closeRequests);
}

void PumpQt()
{
    EnsureApplication();
    QCoreApplication::sendPostedEvents();
    ProcessToolkitEvents(QEventLoop::AllEvents);
}

void WakeUp()
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return;
    if (QAbstractEventDispatcher* d = QAbstractEventDispatcher::instance(app->thread()))
        d->wakeUp();
}

// Counts the user's input to any window of the program, and what changes
// which windows are seen (one shown, hidden or uncovered).
class ActivityFilter : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* object, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove:
        case QEvent::Wheel:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
        case QEvent::Expose:
        case QEvent::Show:
        case QEvent::Hide:
        case QEvent::Resize:
        case QEvent::WindowActivate:
        case QEvent::WindowDeactivate:
            ++g_activity;
            break;
        default:
            break;
        }
        return QObject::eventFilter(object, event);
    }
};

// The WM_TIMER of the earliest due timer for `filter`; with PM_REMOVE its
// next time is set.
bool TakeDueTimer(MSG* msg, HWND filter, UINT remove)
{
    auto now = Clock::now();
    Timer* next = nullptr;
    for (Timer& t : g_timers) {
        if (t.due > now || !MatchesWindow(t.hwnd, filter))
            continue;
        if (!next || t.due < next->due || (t.due == next->due && t.order < next->order))
            next = &t;
    }
    if (!next)
        return false;
    *msg = MSG{};
    msg->hwnd = next->hwnd;
    msg->message = WM_TIMER;
    msg->wParam = next->id;
    msg->lParam = reinterpret_cast<LPARAM>(next->proc);
    msg->time = NowMs();
    g_lastMessageTime = msg->time;
    if (remove & PM_REMOVE)
        next->due = now + std::chrono::milliseconds(next->ms);
    return true;
}

} // namespace

void KillTimersOf(HWND hwnd)
{
    std::erase_if(g_timers, [&](const Timer& t) { return t.hwnd == hwnd; });
}

} // namespace detail

using namespace detail;

BOOL PostMessageW(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    // Other threads may post; only the UI thread may ask whether a handle
    // is alive (the window table is the UI thread's).
    if (hwnd && IsGuiThread() && !IsWindow(hwnd))
        return FALSE;
    MSG m;
    m.hwnd = hwnd;
    m.message = msg;
    m.wParam = wParam;
    m.lParam = lParam;
    m.time = NowMs();
    {
        std::lock_guard<std::mutex> lock(g_queueLock);
        g_posted.push_back(m);
    }
    WakeUp();
    return TRUE;
}

void PostQuitMessage(int exitCode)
{
    {
        std::lock_guard<std::mutex> lock(g_queueLock);
        g_quitPending = true;
        g_quitCode = exitCode;
    }
    WakeUp();
}

BOOL PeekMessageW(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT remove)
{
    if (!msg)
        return FALSE;
    PumpQt();
    {
        std::lock_guard<std::mutex> lock(g_queueLock);
        for (auto it = g_posted.begin(); it != g_posted.end(); ++it) {
            if (!MatchesRange(it->message, filterMin, filterMax) || !MatchesWindow(it->hwnd, hwnd))
                continue;
            *msg = *it;
            if (remove & PM_REMOVE)
                g_posted.erase(it);
            g_lastMessageTime = msg->time;
            return TRUE;
        }
        if (g_quitPending && MatchesRange(WM_QUIT, filterMin, filterMax)) {
            *msg = MSG{};
            msg->message = WM_QUIT;
            msg->wParam = static_cast<WPARAM>(g_quitCode);
            msg->time = NowMs();
            if (remove & PM_REMOVE)
                g_quitPending = false;
            return TRUE;
        }
    }
    if (!MatchesRange(WM_TIMER, filterMin, filterMax))
        return FALSE;
    return TakeDueTimer(msg, hwnd, remove) ? TRUE : FALSE;
}

BOOL WaitMessage()
{
    return WaitMessageTimeout(INFINITE);
}

BOOL WaitMessageTimeout(DWORD ms)
{
    EnsureApplication();
    {
        std::lock_guard<std::mutex> lock(g_queueLock);
        if (!g_posted.empty() || g_quitPending)
            return TRUE;
    }
    auto now = Clock::now();
    long long waitMs = ms == INFINITE ? -1 : static_cast<long long>(ms);
    for (const Timer& t : g_timers) {
        long long d = std::chrono::duration_cast<std::chrono::milliseconds>(t.due - now).count();
        // Cut to whole milliseconds: one more, so that the timer is due
        // when the wait ends.
        d = d <= 0 ? 0 : d + 1;
        if (waitMs < 0 || d < waitMs)
            waitMs = d;
    }
    if (waitMs == 0)
        return TRUE;
    // A single-shot timer wakes the wait when the next window timer (or the
    // caller's time) is due; posted messages wake it through the
    // dispatcher. Precise: a frame loop waits for its next frame this way.
    QTimer wake;
    wake.setSingleShot(true);
    wake.setTimerType(Qt::PreciseTimer);
    if (waitMs > 0)
        wake.start(static_cast<int>(std::min<long long>(waitMs, 1 << 30)));
    ProcessToolkitEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    return TRUE;
}

BOOL GetMessageW(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax)
{
    for (;;) {
        if (PeekMessageW(msg, hwnd, filterMin, filterMax, PM_REMOVE))
            return msg->message == WM_QUIT ? FALSE : TRUE;
        WaitMessage();
    }
}

// Characters come with the key events already (WM_CHAR follows WM_KEYDOWN),
// so there is nothing left to translate.
BOOL TranslateMessage(const MSG*)
{
    return FALSE;
}

LRESULT DispatchMessageW(const MSG* msg)
{
    if (!msg)
        return 0;
    ++g_activity;
    if (msg->message == WM_TIMER && msg->lParam) {
        auto proc = reinterpret_cast<TIMERPROC>(msg->lParam);
        proc(msg->hwnd, WM_TIMER, msg->wParam, msg->time);
        return 0;
    }
    if (!msg->hwnd)
        return 0;
    return Deliver(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

void ProcessWindowSystemEvents()
{
    EnsureApplication();
    QCoreApplication::sendPostedEvents();
    ProcessToolkitEvents(QEventLoop::ExcludeUserInputEvents);
}

DWORD GetMessageTime()
{
    return g_lastMessageTime;
}

std::uint64_t ActivityCount()
{
    static bool filtering = false;
    if (!filtering && IsGuiThread()) {
        filtering = true;
        QCoreApplication* app = QCoreApplication::instance();
        app->installEventFilter(new ActivityFilter(app));
    }
    return g_activity.load();
}

int RunMessageLoop(const std::function<bool(MSG&)>& preTranslate, const std::function<void()>& idle)
{
    for (;;) {
        MSG msg;
        if (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT)
                return static_cast<int>(msg.wParam);
            if (preTranslate && preTranslate(msg))
                continue;
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        } else if (idle) {
            idle();
        } else {
            WaitMessage();
        }
    }
}

bool WaitWithWindowsRunning(const std::function<bool()>& done, int timeoutMs)
{
    const auto end = Clock::now() + std::chrono::milliseconds(std::max(0, timeoutMs));
    const bool onUiThread = IsGuiThread();
    while (!done()) {
        const auto now = Clock::now();
        if (now >= end)
            return false;
        if (!onUiThread) {
            std::this_thread::sleep_for(std::min<Clock::duration>(end - now, std::chrono::milliseconds(5)));
            continue;
        }
        // The timers that are due, each once; then the toolkit's events
        // but input, until the next look.
        for (std::size_t n = g_timers.size(); n > 0; --n) {
            MSG msg;
            if (!TakeDueTimer(&msg, nullptr, PM_REMOVE))
                break;
            DispatchMessageW(&msg);
        }
        QTimer wake;
        wake.setSingleShot(true);
        wake.start(kWaitLookMs);
        ProcessToolkitEvents(QEventLoop::ExcludeUserInputEvents | QEventLoop::WaitForMoreEvents);
    }
    return true;
}

UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapseMs, TIMERPROC proc)
{
    if (hwnd && !IsWindow(hwnd))
        return 0;
    if (!hwnd)
        id = g_nextThreadTimer++;
    // The system never fires faster than every 10 ms.
    UINT ms = std::max<UINT>(elapseMs, 10);
    auto due = Clock::now() + std::chrono::milliseconds(ms);
    for (Timer& t : g_timers) {
        if (t.hwnd == hwnd && t.id == id) {
            t.ms = ms;
            t.proc = proc;
            t.due = due;
            return id;
        }
    }
    Timer t;
    t.hwnd = hwnd;
    t.id = id;
    t.ms = ms;
    t.proc = proc;
    t.due = due;
    t.order = g_timerOrder++;
    g_timers.push_back(t);
    return hwnd ? 1 : id;
}

BOOL KillTimer(HWND hwnd, UINT_PTR id)
{
    auto before = g_timers.size();
    std::erase_if(g_timers, [&](const Timer& t) { return t.hwnd == hwnd && t.id == id; });
    return g_timers.size() != before ? TRUE : FALSE;
}

UINT GetTimerElapseForTesting(HWND hwnd, UINT_PTR id)
{
    for (const Timer& t : g_timers)
        if (t.hwnd == hwnd && t.id == id)
            return t.ms;
    return 0;
}

} // namespace platform
