// The window layer: message order at creation and destruction, posted
// messages and timers, pixel coordinates at two DPIs, the characters keys
// type, dialogs and controls.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTest>

#include <chrono>
#include <thread>
#include <vector>

#include "platform/windows/dialog.h"
#include "platform/windows/window.h"
#include "platform/windows/window_qt.h"
#include "support/patience.h"

using namespace platform;

namespace {

// One message as the window procedure received it. The handle is kept so that tests with several
// windows can tell whose message it was.
struct Seen {
    HWND hwnd;
    UINT msg;
    WPARAM wp;
    LPARAM lp;
};
// Shared by RecordingProc, which appends, and the tests, which clear it to drop messages from
// their own preparation, such as those of window creation.
std::vector<Seen> g_seen;
// While set, RecordingProc answers WM_CREATE with -1, which makes CreateWindowExW give up. SetUp
// resets it so that a refusal does not leak into the next test.
bool g_refuseCreate = false;

// Records before doing anything else, so the list shows the order of arrival, and a refused
// WM_CREATE is listed too.
LRESULT RecordingProc(HWND h, UINT m, WPARAM w, LPARAM l)
{
    g_seen.push_back({h, m, w, l});
    if (m == WM_CREATE && g_refuseCreate)
        return -1;
    return DefWindowProcW(h, m, w, l);
}

// Registers the class on the first call only and returns its name, so it can stand directly in the
// CreateWindowExW calls.
const char16_t* RecordingClass()
{
    static bool done = false;
    if (!done) {
        WNDCLASSEXW wc;
        // Without this style a second quick press would arrive as another WM_LBUTTONDOWN rather
        // than as WM_LBUTTONDBLCLK, which the mouse test expects.
        wc.style = CS_DBLCLKS;
        wc.lpfnWndProc = RecordingProc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = u"kzrTestRecording";
        RegisterClassExW(&wc);
        done = true;
    }
    return u"kzrTestRecording";
}

// Reduces the record to message numbers, so that a whole sequence can be compared in one go,
// including messages that should not be there.
std::vector<UINT> Messages()
{
    std::vector<UINT> out;
    for (const Seen& s : g_seen)
        out.push_back(s.msg);
    return out;
}

// Gives each test a running application, an empty record and an empty queue. TearDown drops any
// screens a test has set, so their sizes and DPIs do not reach later tests.
class WindowLayer : public ::testing::Test {
protected:
    void SetUp() override
    {
        detail::EnsureApplication();
        g_seen.clear();
        g_refuseCreate = false;
        // Drain what earlier tests left in the queue.
        MSG m;
        // Messages are removed without being dispatched, so they do not reach RecordingProc and
        // cannot show up in the new test's record.
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
        }
    }
    void TearDown() override { ClearScreensForTesting(); }
};

} // namespace

TEST_F(WindowLayer, CreationAndDestructionMessagesInOrder)
{
    HWND h = CreateWindowExW(0, RecordingClass(), u"t", WS_OVERLAPPEDWINDOW, 10, 20, 300, 200, nullptr, nullptr,
                             GetModuleHandleW(nullptr), nullptr);
    ASSERT_TRUE(IsWindow(h));
    std::vector<UINT> want = {WM_NCCREATE, WM_CREATE, WM_SIZE, WM_MOVE};
    EXPECT_EQ(Messages(), want);
    // Index 2 is the WM_SIZE from the list above; its lParam packs the width in the low word and
    // the height in the high word.
    EXPECT_EQ(g_seen[2].lp, MAKELPARAM(300, 200));
    RECT rc;
    ASSERT_TRUE(GetClientRect(h, &rc));
    // The size given at creation is the client size here: even with WS_OVERLAPPEDWINDOW nothing is
    // taken off 300 by 200 for a frame.
    EXPECT_EQ(rc, (RECT{0, 0, 300, 200}));
    g_seen.clear();
    EXPECT_TRUE(DestroyWindow(h));
    EXPECT_FALSE(IsWindow(h));
    want = {WM_DESTROY, WM_NCDESTROY};
    EXPECT_EQ(Messages(), want);
    // A dead handle is tolerated: destroying it again reports failure, and a message sent to it
    // yields 0 instead of reaching the procedure.
    EXPECT_FALSE(DestroyWindow(h));
    EXPECT_EQ(SendMessageW(h, WM_USER, 0, 0), 0);
}

TEST_F(WindowLayer, CreateRefusedByWmCreateGivesNoWindow)
{
    g_refuseCreate = true;
    HWND h = CreateWindowExW(0, RecordingClass(), u"t", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(h, nullptr);
    // A refused window still gets its destruction pair, so a procedure can free what it set up in
    // WM_NCCREATE. WM_SIZE and WM_MOVE are not sent.
    std::vector<UINT> want = {WM_NCCREATE, WM_CREATE, WM_DESTROY, WM_NCDESTROY};
    EXPECT_EQ(Messages(), want);
}

TEST_F(WindowLayer, ChildWindowsGoWithTheirParent)
{
    HWND top = CreateWindowExW(0, RecordingClass(), u"t", WS_POPUP, 0, 0, 100, 100, nullptr, nullptr, nullptr, nullptr);
    // For a WS_CHILD window the menu argument carries the child's identifier, here 77, which is
    // what GetDlgItem looks up.
    HWND child = CreateWindowExW(0, RecordingClass(), u"c", WS_CHILD, 5, 6, 20, 30, top,
                                 reinterpret_cast<HMENU>(static_cast<std::intptr_t>(77)), nullptr, nullptr);
    ASSERT_TRUE(IsWindow(child));
    EXPECT_EQ(GetDlgItem(top, 77), child);
    EXPECT_EQ(GetParent(child), top);
    RECT rc;
    GetWindowRect(child, &rc);
    RECT pr;
    GetWindowRect(top, &pr);
    EXPECT_EQ(rc.left - pr.left, 5);
    EXPECT_EQ(rc.bottom - rc.top, 30);
    g_seen.clear();
    DestroyWindow(top);
    EXPECT_FALSE(IsWindow(child));
    ASSERT_EQ(g_seen.size(), 4u);
    // Parent's WM_DESTROY first, then the child's pair, then the parent's WM_NCDESTROY.
    EXPECT_EQ(g_seen[0].hwnd, top);
    EXPECT_EQ(g_seen[0].msg, WM_DESTROY);
    EXPECT_EQ(g_seen[1].hwnd, child);
    EXPECT_EQ(g_seen[3].hwnd, top);
    EXPECT_EQ(g_seen[3].msg, WM_NCDESTROY);
}

TEST_F(WindowLayer, PostedMessagesThenTimersArriveInOrder)
{
    HWND h = CreateWindowExW(0, RecordingClass(), u"t", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    ASSERT_TRUE(h);
    // The slower timer is set first, so the order of arrival has to come from the due times and
    // not from the order of the SetTimer calls.
    SetTimer(h, 300, 40, nullptr);
    SetTimer(h, 200, 10, nullptr);
    PostMessageW(h, 0x83A2, 1, 0);
    PostMessageW(h, 0x83A3, 2, 0);
    PostMessageW(h, WM_COMMAND, 32892, 0);
    // The posted messages are still in the queue at this point; only the creation messages are
    // dropped.
    g_seen.clear();
    std::vector<UINT_PTR> timers;
    MSG m;
    auto start = std::chrono::steady_clock::now();
    // The time limit is checked only between messages. The repeating timer 300 keeps GetMessageW
    // returning, so the loop can get back to this check.
    while (timers.size() < 3 && std::chrono::steady_clock::now() - start < kzr_test::kPatience) {
        ASSERT_TRUE(GetMessageW(&m, nullptr, 0, 0));
        if (m.message == WM_TIMER) {
            // Timer 200 fires after 10 ms and is killed at once; otherwise it would fire again
            // before the 40 ms timer. Timer 300 then supplies the other two entries, giving 200,
            // 300, 300.
            timers.push_back(m.wParam);
            if (m.wParam == 200)
                KillTimer(h, 200); // a one-shot, as the start-up stages use it
        }
        DispatchMessageW(&m);
    }
    std::vector<UINT> want = {0x83A2, 0x83A3, WM_COMMAND, WM_TIMER, WM_TIMER, WM_TIMER};
    EXPECT_EQ(Messages(), want);
    EXPECT_EQ(g_seen[2].wp, 32892u);
    std::vector<UINT_PTR> wantTimers = {200, 300, 300};
    EXPECT_EQ(timers, wantTimers);
    // The quit request is made before the WM_USER post but is delivered after it. GetMessageW then
    // returns false, with the exit code 3 in wParam.
    PostQuitMessage(3);
    PostMessageW(h, WM_USER, 0, 0);
    ASSERT_TRUE(GetMessageW(&m, nullptr, 0, 0));
    EXPECT_EQ(m.message, WM_USER); // WM_QUIT waits for the posted ones
    EXPECT_FALSE(GetMessageW(&m, nullptr, 0, 0));
    EXPECT_EQ(m.wParam, 3u);
    DestroyWindow(h);
}

TEST_F(WindowLayer, MessageLoopCallsIdleWhenNothingWaits)
{
    int idles = 0;
    PostMessageW(nullptr, WM_USER + 1, 0, 0);
    // No message arrives between the idle passes, so the loop has to repeat them by itself. The
    // third pass posts the quit, after which no fourth may run, and the loop returns the quit code
    // 9.
    int code = RunMessageLoop(
        [&](MSG& m) {
            EXPECT_EQ(idles, 0); // the posted message comes before any idle pass
            return m.message == WM_USER + 1;
        },
        [&] {
            if (++idles == 3)
                PostQuitMessage(9);
        });
    EXPECT_EQ(code, 9);
    EXPECT_EQ(idles, 3);
}

TEST_F(WindowLayer, PostFromAnotherThreadWakesTheWait)
{
    // With a null window the message still has to reach the thread that waits below, not the queue
    // of the thread that posts it.
    std::thread t([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        PostMessageW(nullptr, WM_USER + 7, 5, 6);
    });
    MSG m;
    ASSERT_TRUE(GetMessageW(&m, nullptr, 0, 0));
    t.join();
    EXPECT_EQ(m.message, WM_USER + 7);
    EXPECT_EQ(m.lParam, 6);
}

// A frame loop waits for its next frame or the next message, whichever
// comes first; a dispatched message counts as activity.
TEST_F(WindowLayer, WaitWithATimeLimitEndsAtItsTimeOrAtAPostedMessage)
{
    using Clock = std::chrono::steady_clock;
    auto start = Clock::now();
    WaitMessageTimeout(60);
    // Five milliseconds of slack below the requested 60 allow for timer rounding.
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(55));

    std::thread t([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        PostMessageW(nullptr, WM_USER + 8, 0, 0);
    });
    start = Clock::now();
    // The limit is far above the 10 seconds accepted below, so passing means that the message
    // posted after about 20 ms ended the wait, not the limit.
    WaitMessageTimeout(20000);
    const auto waited = Clock::now() - start;
    t.join();
    EXPECT_LT(waited, std::chrono::seconds(10));
    const std::uint64_t before = ActivityCount();
    MSG m;
    // The wait leaves the message in the queue; it still has to be fetched here.
    ASSERT_TRUE(PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.message, WM_USER + 8u);
    DispatchMessageW(&m);
    EXPECT_GT(ActivityCount(), before);
}

TEST_F(WindowLayer, MouseCoordinatesArePixelsOfTheWindowsScreen)
{
    // Pairs a position in Qt's logical units with the pixels expected in lParam. At 144 DPI the
    // scale is 144 / 96 = 1.5, so (200, 100) becomes (300, 150).
    struct Case {
        int dpi;
        QPoint logical;
        int px, py;
    } cases[] = {{96, {300, 150}, 300, 150}, {144, {200, 100}, 300, 150}};
    for (const Case& c : cases) {
        // Set before the window is created, so that the window takes its DPI from this screen.
        SetScreensForTesting({{RECT{0, 0, 3840, 2160}, RECT{0, 0, 3840, 2100}, c.dpi}});
        HWND h = CreateWindowExW(0, RecordingClass(), u"t", WS_POPUP, 0, 0, 600, 450, nullptr, nullptr, nullptr,
                                 nullptr);
        ASSERT_TRUE(h);
        EXPECT_EQ(GetDpiForWindow(h), static_cast<UINT>(c.dpi));
        RECT rc;
        GetClientRect(h, &rc);
        // Window sizes are in pixels at both DPIs: 600 stays 600, although at 144 DPI that is only
        // 400 logical units.
        EXPECT_EQ(rc.right, 600) << c.dpi;
        g_seen.clear();
        QWidget* w = detail::WidgetOfWindow(h);
        // A double click as the pointer delivers it: press, release, press, release.
        quint64 t = 1000;
        // Each event is stamped 50 ms after the one before: presses at 1050 and 1150, releases at
        // 1100 and 1200. The presses are thus 100 ms apart, close enough for a double click.
        for (int i = 0; i < 2; ++i) {
            QMouseEvent press(QEvent::MouseButtonPress, c.logical, w->mapToGlobal(c.logical), Qt::LeftButton,
                              Qt::LeftButton, Qt::ControlModifier);
            press.setTimestamp(t += 50);
            QApplication::sendEvent(w, &press);
            QMouseEvent release(QEvent::MouseButtonRelease, c.logical, w->mapToGlobal(c.logical), Qt::LeftButton,
                                Qt::NoButton, Qt::ControlModifier);
            release.setTimestamp(t += 50);
            QApplication::sendEvent(w, &release);
        }
        std::vector<UINT> want = {WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK, WM_LBUTTONUP};
        EXPECT_EQ(Messages(), want) << c.dpi;
        ASSERT_FALSE(g_seen.empty());
        EXPECT_EQ(GET_X_LPARAM(g_seen[0].lp), c.px) << c.dpi;
        EXPECT_EQ(GET_Y_LPARAM(g_seen[0].lp), c.py) << c.dpi;
        EXPECT_EQ(g_seen[0].wp, MK_LBUTTON | MK_CONTROL);
        // On release the button is no longer held, so only the Control flag remains.
        EXPECT_EQ(g_seen[1].wp, MK_CONTROL);
        DestroyWindow(h);
    }
}

TEST_F(WindowLayer, KeysTypeTheCharactersTheirTextHoldsButDeleteTypesNothing)
{
    HWND h = CreateWindowExW(0, RecordingClass(), u"t", WS_POPUP, 0, 0, 200, 100, nullptr, nullptr, nullptr, nullptr);
    ASSERT_TRUE(h);
    QWidget* w = detail::WidgetOfWindow(h);
    const struct {
        Qt::Key key;
        const char* text;
        std::vector<WPARAM> chars;
    } cases[] = {
        {Qt::Key_A, "a", {'a'}},
        {Qt::Key_Backspace, "\b", {0x08}},
        {Qt::Key_Escape, "\x1b", {0x1B}},
        {Qt::Key_Delete, "\x7f", {}},
    };
    for (const auto& c : cases) {
        g_seen.clear();
        QKeyEvent press(QEvent::KeyPress, c.key, Qt::NoModifier, QString::fromLatin1(c.text));
        QApplication::sendEvent(w, &press);
        std::vector<WPARAM> chars;
        bool keyDown = false;
        for (const Seen& s : g_seen) {
            // WM_KEYDOWN is required for Delete as well, so its empty character list cannot pass
            // merely because the key was lost. No message loop runs here: both messages must
            // arrive within sendEvent.
            keyDown = keyDown || s.msg == WM_KEYDOWN;
            if (s.msg == WM_CHAR)
                chars.push_back(s.wp);
        }
        EXPECT_TRUE(keyDown) << c.key;
        EXPECT_EQ(chars, c.chars) << c.key;
    }
    DestroyWindow(h);
}

TEST_F(WindowLayer, MonitorsAndDeviceCapsFollowTheScreens)
{
    // Two screens side by side: the second begins at x = 1920, where the first ends, and is 2880
    // pixels wide. Each work area is 40 pixels shorter than its screen.
    SetScreensForTesting({{RECT{0, 0, 1920, 1080}, RECT{0, 0, 1920, 1040}, 96},
                          {RECT{1920, 0, 4800, 1620}, RECT{1920, 0, 4800, 1580}, 144}});
    EXPECT_EQ(GetSystemMetrics(SM_CMONITORS), 2);
    HDC screen = GetDC(nullptr);
    // The screen's device context describes the first screen, not the joint width of 4800.
    EXPECT_EQ(GetDeviceCaps(screen, HORZRES), 1920);
    EXPECT_EQ(GetDeviceCaps(screen, LOGPIXELSX), 96);
    ReleaseDC(nullptr, screen);
    std::vector<RECT> seen;
    // The callback is a plain function pointer and cannot capture, so the vector travels through
    // the LPARAM. Returning TRUE continues the enumeration.
    EnumDisplayMonitors(
        nullptr, nullptr,
        [](HMONITOR m, HDC, RECT*, LPARAM data) -> BOOL {
            MONITORINFOEXW info;
            if (GetMonitorInfoW(m, &info))
                reinterpret_cast<std::vector<RECT>*>(data)->push_back(info.rcWork);
            DEVMODEW mode;
            EXPECT_TRUE(EnumDisplaySettingsW(info.szDevice, ENUM_CURRENT_SETTINGS, &mode));
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&seen));
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1], (RECT{1920, 0, 4800, 1580}));
}

namespace {

// Puts a text into the edit field, posts its own OK and reads the text back when that arrives. The
// OK is posted rather than sent, so it is handled by the dialog's loop and not inside
// WM_INITDIALOG.
INT_PTR CALLBACK_ModalProc(HWND h, UINT m, WPARAM w, LPARAM l)
{
    if (m == WM_INITDIALOG) {
        SetDlgItemTextW(h, 1001, u"12.5");
        // The user "presses OK" once the dialog runs.
        PostMessageW(h, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
        return TRUE;
    }
    if (m == WM_COMMAND && LOWORD(w) == IDOK) {
        char16_t buf[32];
        GetDlgItemTextW(h, 1001, buf, 32);
        // The end code tells the outcomes apart: 42 if the text survived the round trip through
        // the control, 1 if it did not.
        EndDialog(h, std::u16string(buf) == u"12.5" ? 42 : 1);
        return TRUE;
    }
    return FALSE;
}

} // namespace

TEST_F(WindowLayer, ModalDialogReturnsItsEndCode)
{
    DialogTemplate t;
    t.cx = 200;
    t.cy = 100;
    t.title = u"テスト";
    t.items.push_back({u"EDIT", 1001, u"", WS_CHILD | WS_VISIBLE | WS_TABSTOP, 0, 10, 10, 80, 12});
    t.items.push_back({u"BUTTON", IDOK, u"OK", WS_CHILD | WS_VISIBLE | BS_DEFPUSHBUTTON, 0, 10, 60, 50, 14});
    RegisterDialogTemplate(MAKEINTRESOURCEW(9001), t);
    EXPECT_EQ(DialogBoxParamW(nullptr, MAKEINTRESOURCEW(9001), nullptr, CALLBACK_ModalProc, 0), 42);
    // No template is registered under 9002, so no dialog runs and the call returns -1.
    EXPECT_EQ(DialogBoxParamW(nullptr, MAKEINTRESOURCEW(9002), nullptr, CALLBACK_ModalProc, 0), -1);
}

TEST_F(WindowLayer, DialogUnitsScaleWithTheFontAndDpi)
{
    DialogTemplate t;
    t.cx = 100;
    t.cy = 80;
    t.items.push_back({u"STATIC", 5, u"&Name", WS_CHILD | WS_VISIBLE, 0, 4, 8, 40, 16});
    HWND d = CreateDialogIndirectParamW(nullptr, &t, nullptr, nullptr, 0);
    ASSERT_TRUE(d);
    // Four units across and eight down equal one base unit each way. They are also the position of
    // the STATIC item, so the mapped right and bottom are the pixel offsets expected of it below.
    RECT dl{0, 0, 4, 8};
    MapDialogRect(d, &dl);
    EXPECT_GT(dl.right, 3); // one base unit across, one line down
    EXPECT_GT(dl.bottom, 8);
    RECT item;
    GetWindowRect(GetDlgItem(d, 5), &item);
    RECT dr;
    GetWindowRect(d, &dr);
    // Measured from the dialog's window rectangle, so that rectangle must begin where the client
    // area does, with no caption height in between.
    EXPECT_EQ(item.left - dr.left, dl.right);
    EXPECT_EQ(item.top - dr.top, dl.bottom);
    char16_t buf[16];
    EXPECT_EQ(GetWindowTextW(GetDlgItem(d, 5), buf, 3), 2); // cut to the buffer, NUL kept
    EXPECT_EQ(std::u16string(buf), u"&N");
    DestroyWindow(d);
}
