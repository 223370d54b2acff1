// Menus: items by command and by position, greying, a window's bar and its
// client area, and choosing an item as the user would.
#include <gtest/gtest.h>

#include "platform/windows/drop_files.h"
#include "platform/windows/menu.h"
#include "platform/windows/window.h"
#include "platform/windows/window_testing.h"

using namespace platform;

namespace {

// Filled by Proc, across every window of the shared class. Both lists outlive a test, so a test
// clears the one it checks just before the action under test.
std::vector<UINT> g_commands;
std::vector<std::u16string> g_dropped;

// Records what reaches the window. WM_COMMAND is noted and still handed on to DefWindowProcW,
// while WM_DROPFILES ends here with 0 once its handle has been released.
LRESULT Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg == WM_COMMAND)
        g_commands.push_back(LOWORD(wParam));
    if (msg == WM_DROPFILES) {
        auto drop = reinterpret_cast<HDROP>(wParam);
        // The index 0xFFFFFFFF asks for the number of files instead of a name.
        const UINT n = DragQueryFileW(drop, 0xFFFFFFFFu, nullptr, 0);
        for (UINT i = 0; i < n; ++i) {
            // Eight units hold seven characters and the terminator, so "/a.kzrqj" is stored as
            // "/a.kzrq" and "/long/name.kzrqj" as "/long/n".
            char16_t name[8];
            DragQueryFileW(drop, i, name, 8); // cut to fit
            g_dropped.push_back(name);
        }
        // Ends the handle's life, so it has to follow the last DragQueryFileW on it.
        DragFinish(drop);
        return 0;
    }
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

HWND MakeFrame(DWORD exStyle)
{
    WNDCLASSEXW cls;
    cls.lpfnWndProc = &Proc;
    cls.lpszClassName = u"kzrMenuTest";
    RegisterClassExW(&cls);
    return CreateWindowExW(exStyle, u"kzrMenuTest", u"menu", WS_OVERLAPPEDWINDOW, 0, 0, 400, 300, nullptr, nullptr,
                           nullptr, nullptr);
}

// Runs a fixed 20 rounds, each emptying the message queue and then letting the platform process
// events. It waits for no condition, so callers check the outcome themselves.
void Pump()
{
    MSG msg;
    for (int i = 0; i < 20; ++i) {
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageW(&msg);
        ProcessEventsForTesting(5);
    }
}

TEST(Menu, ItemsByCommandAndPositionWithGreying)
{
    HMENU bar = CreateMenu();
    HMENU file = CreatePopupMenu();
    ASSERT_TRUE(AppendMenuW(file, MF_STRING, 100, u"&Open"));
    ASSERT_TRUE(AppendMenuW(file, MF_SEPARATOR, 0, nullptr));
    ASSERT_TRUE(AppendMenuW(file, MF_STRING | MF_GRAYED, 101, u"Print"));
    ASSERT_TRUE(AppendMenuW(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(file), u"File"));
    EXPECT_EQ(GetMenuItemCount(bar), 1);
    EXPECT_EQ(GetSubMenu(bar, 0), file);
    EXPECT_EQ(GetMenuItemID(file, 0), 100u);
    // The search by command goes down into popups: 101 sits in file but is found through bar. By
    // position, only the given menu's own items count.
    EXPECT_EQ(GetMenuState(bar, 101, MF_BYCOMMAND) & MF_GRAYED, MF_GRAYED);
    EXPECT_EQ(GetMenuState(file, 1, MF_BYPOSITION) & MF_SEPARATOR, MF_SEPARATOR);
    EXPECT_EQ(GetMenuState(bar, 999, MF_BYCOMMAND), 0xFFFFFFFFu);
    // The return value is the state before the change, hence MF_GRAYED from a call that enables
    // the item.
    EXPECT_EQ(EnableMenuItem(bar, 101, MF_ENABLED), static_cast<int>(MF_GRAYED));
    EXPECT_EQ(GetMenuState(bar, 101, MF_BYCOMMAND) & MF_GRAYED, 0u);
    EXPECT_EQ(EnableMenuItem(bar, 999, MF_GRAYED), -1);
    ASSERT_TRUE(ModifyMenuW(bar, 0, MF_BYPOSITION | MF_STRING, 0, u"ファイル"));
    char16_t text[4];
    EXPECT_EQ(GetMenuStringW(bar, 0, text, 4, MF_BYPOSITION), 3);
    EXPECT_EQ(std::u16string(text), u"ファイ"); // cut to the buffer
    EXPECT_EQ(GetSubMenu(bar, 0), file);        // a popup keeps its popup
    // Destroying the bar takes its attached popup along, so file needs no DestroyMenu of its own.
    EXPECT_TRUE(DestroyMenu(bar));
    EXPECT_FALSE(IsMenu(file));
}

TEST(Menu, TemplateOnAWindowPostsChosenCommandsAndKeepsTheClientBelowTheBar)
{
    MenuTemplate tmpl = {
        {u"File", 0, 0, {{u"Open", 100, 0, {}}, MenuItemTemplate::Separator(), {u"Print", 101, MF_GRAYED, {}}}}};
    RegisterMenuTemplate(MAKEINTRESOURCEW(77), tmpl);
    HWND hwnd = MakeFrame(0);
    ASSERT_NE(hwnd, nullptr);
    RECT before;
    GetClientRect(hwnd, &before);
    EXPECT_EQ(before.top, 0);
    HMENU menu = LoadMenuW(nullptr, MAKEINTRESOURCEW(77));
    ASSERT_NE(menu, nullptr);
    ASSERT_TRUE(SetMenu(hwnd, menu));
    ShowWindow(hwnd, SW_SHOW);
    Pump();
    RECT after;
    GetClientRect(hwnd, &after);
    // The bar takes its height off the top of the client rectangle in place: top grows while
    // bottom stays where it was.
    EXPECT_GT(after.top, 0);
    EXPECT_EQ(after.bottom, before.bottom);

    g_commands.clear();
    EXPECT_TRUE(ChooseMenuItemForTesting(hwnd, 100));
    EXPECT_FALSE(ChooseMenuItemForTesting(hwnd, 101)); // greyed
    EXPECT_FALSE(ChooseMenuItemForTesting(hwnd, 555));
    // The choice only posts WM_COMMAND; Proc records it when the queue is pumped.
    Pump();
    EXPECT_EQ(g_commands, std::vector<UINT>{100});
    // A change reaches the bar: the item can be chosen once enabled.
    EnableMenuItem(menu, 101, MF_ENABLED);
    EXPECT_TRUE(ChooseMenuItemForTesting(hwnd, 101));
    SetMenu(hwnd, nullptr);
    DestroyMenu(menu);
    Pump();
    GetClientRect(hwnd, &after);
    EXPECT_EQ(after.top, 0);
    DestroyWindow(hwnd);
}

TEST(DropFiles, OnlyWindowsThatAcceptFilesGetThemWithTheirNames)
{
    HWND refusing = MakeFrame(0);
    EXPECT_FALSE(DropFilesForTesting(refusing, {u"/a.kzrqj"}));
    HWND accepting = MakeFrame(WS_EX_ACCEPTFILES);
    g_dropped.clear();
    // No Pump follows, so Proc must have handled WM_DROPFILES before this call returns.
    ASSERT_TRUE(DropFilesForTesting(accepting, {u"/a.kzrqj", u"/long/name.kzrqj"}));
    EXPECT_EQ(g_dropped, (std::vector<std::u16string>{u"/a.kzrq", u"/long/n"}));
    // A finished drop handle names no files any more.
    EXPECT_EQ(DragQueryFileW(reinterpret_cast<HDROP>(1), 0xFFFFFFFFu, nullptr, 0), 0u);
    DestroyWindow(refusing);
    DestroyWindow(accepting);
}

} // namespace
