// CWindow: routing to the handlers in 96-dpi units, placement persistence
// against test screens, and the free utilities.
#include <gtest/gtest.h>

#include <vector>

#include "core/io/registry_settings.h"
#include "platform/windows/window.h"
#include "platform/windows/window_testing.h"
#include "shell/window.h"

using namespace platform;

namespace {

// The placement tests share this one key and stay apart by the prefix each gives its values, such
// as probeA, tbl and probeMax.
const char16_t* const kKey = u"KZRQJTEST";

// Its hooks only record what they were handed, so a test sends input first and compares the
// arguments afterwards.
class ProbeWindow : public CWindow {
public:
    ProbeWindow() : CWindow(GetModuleHandleW(nullptr)) {}
    struct Hit {
        // Filled from string literals only, so keeping the bare pointer in the vector is enough.
        const char* what;
        bool dbl;
        float x, y;
    };
    std::vector<Hit> hits;
    // Makes OnCreate answer 0, which ends with Make returning null. Set it before Make, because
    // OnCreate runs during creation.
    bool refuseCreate = false;
    bool handleHooks = true;

    LRESULT WindowProc(HWND h, UINT m, WPARAM w, LPARAM l) override
    {
        LRESULT r;
        // r is read only when RouteMouseMessage returns true. Whatever it turns down goes on to
        // the base class, so creation and destruction still reach CWindow.
        if (RouteMouseMessage(h, m, w, l, r))
            return r;
        return CWindow::WindowProc(h, m, w, l);
    }
    int OnCreate(HWND, CREATESTRUCTW*, WPARAM) override { return refuseCreate ? 0 : 1; }
    int OnLButtonDownAt(HWND, bool dbl, float x, float y, UINT) override
    {
        hits.push_back({"ldown", dbl, x, y});
        return handleHooks;
    }
    int OnRButtonUpAt(HWND, float x, float y, UINT) override
    {
        hits.push_back({"rup", false, x, y});
        return handleHooks;
    }
    int displayBits = 0, displayWidth = 0, displayHeight = 0;
    LRESULT OnDisplayChange(HWND, int bits, int width, int height) override
    {
        displayBits = bits;
        displayWidth = width;
        displayHeight = height;
        return 0;
    }
    int OnMouseMoveAt(HWND, float x, float y, UINT) override
    {
        hits.push_back({"move", false, x, y});
        return handleHooks;
    }

    HWND Make(int x, int y, int w, int h, bool scale = false)
    {
        // Each Make registers the same class name and ignores the result; Create is what must
        // succeed. CS_DBLCLKS lets Windows send double-click messages: without it a quick second
        // press arrives as an ordinary one.
        RegisterClass(CS_DBLCLKS, 0, 0, nullptr, LoadCursorW(nullptr, IDC_ARROW), nullptr, nullptr, u"kzrProbe",
                      nullptr);
        // A WS_POPUP window has no border or caption, so client and window pixels agree and
        // GetWindowRect can be compared with the numbers passed in.
        return Create(0, u"kzrProbe", u"probe", WS_POPUP, x, y, w, h, nullptr, nullptr, scale);
    }
};

// Sends releases too, depending on action. The caller supplies the time t, so the gap between two
// presses does not depend on how fast the test runs.
void Press(HWND h, TestMouse action, TestButton b, POINT pixel, unsigned long t)
{
    SendMouseForTesting(h, action, b, pixel, t);
}

// Gives both rectangles of the TestScreen the same bounds, so the expected numbers do not depend
// on which of the two is read.
TestScreen Screen(LONG l, LONG t, LONG r, LONG b, int dpi)
{
    return TestScreen{RECT{l, t, r, b}, RECT{l, t, r, b}, dpi};
}

// Negative positions come in already cast: -40 is stored as 4294967256 and must be read back as
// signed, or it would land at the far edge instead of 0.
void Seed(const char16_t* name, std::uint32_t value)
{
    RegWriteDword(kKey, name, value);
}

class CWindowTest : public ::testing::Test {
protected:
    // Screens set by one test would otherwise still be in place for the next.
    void TearDown() override { ClearScreensForTesting(); }
};

} // namespace

TEST_F(CWindowTest, MouseHooksGet96DpiUnitsAtEveryDpi)
{
    // Pixel (300, 150) is divided by dpi / 96: 144 gives a factor of 1.5 and so (200, 100), while
    // 96 changes nothing.
    struct Case {
        int dpi;
        float x, y;
    } cases[] = {{96, 300.0f, 150.0f}, {144, 200.0f, 100.0f}};
    for (const Case& c : cases) {
        SetScreensForTesting({Screen(0, 0, 3840, 2160, c.dpi)});
        ProbeWindow win;
        HWND h = win.Make(0, 0, 600, 450);
        ASSERT_TRUE(h);
        EXPECT_EQ(win.GetDpi(), static_cast<float>(c.dpi));
        POINT pixel{300, 150};
        Press(h, TestMouse::Press, TestButton::Left, pixel, 100);
        Press(h, TestMouse::Release, TestButton::Left, pixel, 110);
        // Comes 20 after the first press at the same pixel, which makes it a double click: the
        // hook runs twice for the left button, with dbl false and then true.
        Press(h, TestMouse::Press, TestButton::Left, pixel, 120);
        Press(h, TestMouse::Release, TestButton::Right, pixel, 130);
        // Four events but three hits, since ProbeWindow records no left release.
        ASSERT_EQ(win.hits.size(), 3u) << c.dpi;
        EXPECT_STREQ(win.hits[0].what, "ldown");
        EXPECT_FALSE(win.hits[0].dbl);
        EXPECT_TRUE(win.hits[1].dbl) << "second press inside the interval is a double click";
        EXPECT_STREQ(win.hits[2].what, "rup");
        for (const auto& hit : win.hits) {
            EXPECT_FLOAT_EQ(hit.x, c.x) << c.dpi;
            EXPECT_FLOAT_EQ(hit.y, c.y) << c.dpi;
        }
        EXPECT_EQ(win.ScaleToPixels(20.0f), c.dpi == 96 ? 20 : 30);
        EXPECT_FLOAT_EQ(win.UnscaleValue(30.0f), c.dpi == 96 ? 30.0f : 20.0f);
    }
}

TEST_F(CWindowTest, OnCreateReturningZeroGivesNoWindow)
{
    ProbeWindow win;
    win.refuseCreate = true;
    // The object outlives the failed creation, so the calls below check that it still answers
    // sensibly with a null handle.
    EXPECT_EQ(win.Make(0, 0, 100, 100), nullptr);
    EXPECT_EQ(win.GetHandle(), nullptr);
    EXPECT_EQ(win.Show(SW_SHOW), 0);
    EXPECT_FLOAT_EQ(win.UnscaleValue(33.0f), 33.0f); // no window: unchanged
}

TEST_F(CWindowTest, PlacementSavedOnDestroyAndLoadedOnCreate)
{
    SetScreensForTesting({Screen(0, 0, 1920, 1080, 96)});
    {
        ProbeWindow win;
        win.SetPlacementNames(kKey, u"probeA", 0);
        HWND h = win.Make(120, 80, 400, 300);
        ASSERT_TRUE(h);
        // Changed after creation, so the values read back can only come from the last rectangle,
        // not from the one given to Make.
        win.MoveTo(150, 90);
        win.Resize(420, 310);
        DestroyWindow(h);
        EXPECT_EQ(win.GetHandle(), nullptr);
    }
    EXPECT_EQ(RegReadDword(kKey, u"probeA_x", 0), 150u);
    EXPECT_EQ(RegReadDword(kKey, u"probeA_y", 0), 90u);
    EXPECT_EQ(RegReadDword(kKey, u"probeA_w", 0), 420u);
    EXPECT_EQ(RegReadDword(kKey, u"probeA_h", 0), 310u);
    // The fallback of 7 tells a stored 0 from a value that was never written.
    EXPECT_EQ(RegReadDword(kKey, u"probeA_max", 7), 0u);
    EXPECT_EQ(RegReadDword(kKey, u"probeA_dpi", 0), 96u);

    ProbeWindow again;
    again.SetPlacementNames(kKey, u"probeA", 0);
    // The requested 800 x 600 at the origin gives way to the saved values: right is 150 + 420 =
    // 570 and bottom is 90 + 310 = 400.
    HWND h = again.Make(0, 0, 800, 600);
    RECT r;
    GetWindowRect(h, &r);
    // The saved, smaller size wins over the requested one.
    EXPECT_EQ(r, (RECT{150, 90, 570, 400}));
}

TEST_F(CWindowTest, PlacementLoadTable)
{
    // Position and size are scaled by current DPI / saved DPI: 1500 saved at 144 becomes 1500 x 96
    // / 144 = 1000 at 96. A saved DPI of 0 turns scaling off. On a single screen the position is
    // then held between 0 and 50 pixels short of the far edge, so 3000 becomes 1920 - 50 = 1870;
    // with two screens it is left alone. A zero width replaces the height as well.
    struct Case {
        const char* what;
        std::vector<TestScreen> screens;
        int savedX, savedY, savedW, savedH, savedDpi;
        int wantX, wantY, wantW, wantH;
    } cases[] = {
        {"zero width loads 1024x768", {Screen(0, 0, 1920, 1080, 96)}, 10, 10, 0, 600, 96, 10, 10, 1024, 768},
        {"wider than the one screen", {Screen(0, 0, 1920, 1080, 96)}, 10, 10, 5000, 600, 96, 10, 10, 1920, 600},
        {"saved at 144, loaded at 96: 96-dpi units kept",
         {Screen(0, 0, 3840, 2160, 96)},
         1500,
         300,
         900,
         600,
         144,
         1000,
         200,
         600,
         400},
        {"saved at 96, loaded at 144", {Screen(0, 0, 3840, 2160, 144)}, 100, 200, 400, 300, 96, 150, 300, 600, 450},
        {"saved DPI 0 leaves the position",
         {Screen(0, 0, 3840, 2160, 144)},
         1500,
         300,
         400,
         300,
         0,
         1500,
         300,
         400,
         300},
        {"beyond one screen", {Screen(0, 0, 1920, 1080, 96)}, 3000, 2000, 400, 300, 96, 1870, 1030, 400, 300},
        {"negative on one screen", {Screen(0, 0, 1920, 1080, 96)}, -40, -5, 400, 300, 96, 0, 0, 400, 300},
        {"two screens keep a far position",
         {Screen(0, 0, 1920, 1080, 96), Screen(1920, 0, 3840, 1080, 96)},
         3000,
         2000,
         400,
         300,
         96,
         3000,
         2000,
         400,
         300},
    };
    for (const Case& c : cases) {
        SetScreensForTesting(c.screens);
        // All five values are rewritten for each row, so nothing is left over from the row before.
        Seed(u"tbl_x", static_cast<std::uint32_t>(c.savedX));
        Seed(u"tbl_y", static_cast<std::uint32_t>(c.savedY));
        Seed(u"tbl_w", static_cast<std::uint32_t>(c.savedW));
        Seed(u"tbl_h", static_cast<std::uint32_t>(c.savedH));
        Seed(u"tbl_dpi", static_cast<std::uint32_t>(c.savedDpi));
        ProbeWindow win;
        win.SetPlacementNames(kKey, u"tbl", 0);
        // None of these starting values is expected by a row, so an output that was never written
        // shows up as a failure.
        int x = 1, y = 2, w = 640, h = 480;
        EXPECT_TRUE(win.LoadPosition(x, y)) << c.what;
        EXPECT_TRUE(win.LoadSize(w, h)) << c.what;
        EXPECT_EQ(x, c.wantX) << c.what;
        EXPECT_EQ(y, c.wantY) << c.what;
        EXPECT_EQ(w, c.wantW) << c.what;
        EXPECT_EQ(h, c.wantH) << c.what;
    }
}

TEST_F(CWindowTest, NoPlacementWithoutNames)
{
    // A value whose name has nothing before the underscore. It must not be picked up by a window
    // that was given no names.
    Seed(u"_max", 1);
    ProbeWindow win;
    int x = 5, y = 6, w = 7, h = 8;
    EXPECT_FALSE(win.LoadSize(w, h));
    EXPECT_FALSE(win.LoadPosition(x, y));
    EXPECT_FALSE(win.LoadMaximized());
    win.SetPlacementNames(u"", u"nothing", 0);
    EXPECT_FALSE(win.LoadMaximized());
    HWND hwnd = win.Make(3, 4, 50, 60);
    DestroyWindow(hwnd);
    // Getting the fallback 77 back shows that destroying the window wrote nothing here.
    EXPECT_EQ(RegReadDword(kKey, u"nothing_x", 77), 77u);
    ProbeWindow missing;
    missing.SetPlacementNames(u"NOSUCHKEY", u"w", 0);
    EXPECT_FALSE(missing.LoadSize(w, h)) << "a missing sub-key loads nothing";
    // A failed load leaves the caller's variables as they were, so defaults can be set before the
    // call.
    EXPECT_EQ(w, 7);
}

TEST_F(CWindowTest, ClampToScreenOnOneMonitorOnly)
{
    SetScreensForTesting({Screen(0, 0, 1920, 1080, 96)});
    int x = -500, y = 2000;
    // The limits differ from those of LoadPosition: x may go down to -100 and y may reach the
    // bottom edge itself, 1080.
    EXPECT_TRUE(ClampToScreen(x, y));
    EXPECT_EQ(x, -100);
    EXPECT_EQ(y, 1080);
    SetScreensForTesting({Screen(0, 0, 1920, 1080, 96), Screen(1920, 0, 3840, 1080, 96)});
    x = -500;
    y = 2000;
    // With a second screen the function returns false and touches neither value.
    EXPECT_FALSE(ClampToScreen(x, y));
    EXPECT_EQ(x, -500);
    EXPECT_EQ(y, 2000);
}

TEST_F(CWindowTest, MonitorLookupByWindowCentre)
{
    SetScreensForTesting({Screen(0, 0, 1920, 1080, 96), Screen(1920, 0, 3840, 1200, 96)});
    ProbeWindow win;
    HWND h = win.Make(2000, 100, 200, 100);
    MonitorInfoRecord rec;
    RECT bounds;
    // The centre is (2000 + 100, 100 + 50) = (2100, 150), on the second screen. The bounds cover
    // both screens together, hence the taller height of 1200.
    GetMonitorForWindow(h, &rec, &bounds);
    EXPECT_EQ(rec.info.rcMonitor, (RECT{1920, 0, 3840, 1200}));
    EXPECT_EQ(bounds, (RECT{0, 0, 3840, 1200}));
    EXPECT_EQ(rec.mode.dmPelsWidth, 1920u);
    win.MoveTo(-5000, -5000);
    GetMonitorForWindow(h, &rec, &bounds);
    EXPECT_EQ(rec.info.rcMonitor, (RECT{0, 0, 1920, 1080})) << "outside every monitor: the first";
}

TEST_F(CWindowTest, WaitCursorNests)
{
    // The wait ends with the cursor shown before it; here the arrow, whatever
    // an earlier window left.
    SetCursor(LoadCursorW(nullptr, IDC_ARROW));
    EXPECT_EQ(SetWaitCursor(true), 1);
    EXPECT_EQ(SetWaitCursor(true), 2);
    // One wait is still open, so the count falls to 1 and the wait cursor stays.
    EXPECT_EQ(SetWaitCursor(false), 1);
    EXPECT_EQ(GetCursor(), LoadCursorW(nullptr, IDC_WAIT));
    EXPECT_EQ(SetWaitCursor(false), 0);
    EXPECT_EQ(GetCursor(), LoadCursorW(nullptr, IDC_ARROW));
    // One call too many: the count stops at 0 instead of going negative, so the next wait starts
    // from 1 again.
    EXPECT_EQ(SetWaitCursor(false), 0);
    EXPECT_EQ(GetCursor(), LoadCursorW(nullptr, IDC_ARROW));
}

TEST_F(CWindowTest, SingleInstanceNameIsHeldOnce)
{
    EXPECT_TRUE(AcquireSingleInstanceMutex(u"KZRQJ_TEST_ONCE"));
    // The caller is the same process, so the name being held is enough to refuse it.
    EXPECT_FALSE(AcquireSingleInstanceMutex(u"KZRQJ_TEST_ONCE"));
}

TEST_F(CWindowTest, FullScreenAndBackRestoresStyleAndRect)
{
    SetScreensForTesting({Screen(0, 0, 1920, 1080, 96)});
    ProbeWindow win;
    RegisterClassExW(nullptr);
    win.RegisterClass(0, 0, 0, nullptr, nullptr, nullptr, nullptr, u"kzrProbeFrame", nullptr);
    HWND h = win.Create(0, u"kzrProbeFrame", u"frame", WS_OVERLAPPEDWINDOW, 50, 60, 640, 480, nullptr, nullptr, false);
    ASSERT_TRUE(h);
    ShowWindow(h, SW_SHOW);
    win.SetFullScreen(true, nullptr);
    EXPECT_EQ(static_cast<DWORD>(GetWindowLongW(h, GWL_STYLE)), WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN);
    // Gives the window the screen's size by hand. Leaving full screen must then bring back 640 x
    // 480, which it could not do by keeping the current rectangle.
    SetWindowPos(h, nullptr, 0, 0, 1920, 1080, SWP_NOZORDER);
    win.SetFullScreen(false, nullptr);
    EXPECT_EQ(static_cast<DWORD>(GetWindowLongW(h, GWL_STYLE)) & ~WS_VISIBLE, WS_OVERLAPPEDWINDOW);
    RECT r;
    GetWindowRect(h, &r);
    EXPECT_EQ(r.right - r.left, 640);
    EXPECT_EQ(r.bottom - r.top, 480);
}

TEST_F(CWindowTest, DisplayChangeReachesTopLevelWindows)
{
    SetScreensForTesting({Screen(0, 0, 1920, 1080, 96)});
    ProbeWindow win;
    ASSERT_TRUE(win.Make(0, 0, 100, 100));
    SetScreensForTesting({Screen(0, 0, 2560, 1440, 96), Screen(2560, 0, 4480, 1080, 96)});
    // No messages are pumped in between, so the change is delivered before SetScreensForTesting
    // returns. The size is the first screen's, not the 4480 pixels both span.
    EXPECT_EQ(win.displayBits, 32);
    EXPECT_EQ(win.displayWidth, 2560);
    EXPECT_EQ(win.displayHeight, 1440);
}

TEST_F(CWindowTest, MaximisedWindowSavesItsNormalRectangle)
{
    SetScreensForTesting({Screen(0, 0, 1920, 1080, 96)});
    {
        ProbeWindow win;
        win.SetPlacementNames(kKey, u"probeMax", 0);
        HWND h = win.Make(200, 150, 500, 400);
        ASSERT_TRUE(h);
        ShowWindow(h, SW_SHOWMAXIMIZED);
        ASSERT_TRUE(IsZoomed(h));
        DestroyWindow(h);
    }
    EXPECT_EQ(RegReadDword(kKey, u"probeMax_max", 0), 1u);
    // The width from before maximising, not the screen's 1920; the maximised state is kept apart
    // in _max.
    EXPECT_EQ(RegReadDword(kKey, u"probeMax_w", 0), 500u);
    EXPECT_EQ(RegReadDword(kKey, u"probeMax_x", 0), 200u);
    ProbeWindow again;
    again.SetPlacementNames(kKey, u"probeMax", 0);
    EXPECT_TRUE(again.LoadMaximized());
}
