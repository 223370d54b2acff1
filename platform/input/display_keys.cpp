// Esc on the X display, read by a connection of our own: the key map, the
// focus window and the process that owns it.
#include "platform/input/display_keys.h"

#include "platform/input/x11_key_codes.h"

#include <QGuiApplication>

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>
#include <mutex>
#include <vector>

#include <unistd.h>

namespace platform {
namespace {

struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};
template <typename T>
using Reply = std::unique_ptr<T, FreeDeleter>;

// Deeper than any window of the program lies below the root.
constexpr int kMaxWindowDepth = 32;

// One question at a time on the connection.
std::mutex g_mutex;
bool g_opened = false;
xcb_connection_t* g_connection = nullptr;
xcb_window_t g_root = 0;
xcb_atom_t g_pidAtom = XCB_ATOM_NONE;
std::vector<xcb_keycode_t> g_escapeCodes;
std::function<bool()> g_testHeld;

bool EscapeDown(xcb_connection_t* c)
{
    Reply<xcb_query_keymap_reply_t> keys(xcb_query_keymap_reply(c, xcb_query_keymap(c), nullptr));
    if (!keys)
        return false;
    for (xcb_keycode_t code : g_escapeCodes)
        if (keys->keys[code / 8] & (1u << (code % 8)))
            return true;
    return false;
}

// The window the keys go to: the focus window, or the one under the
// pointer when the focus follows the pointer (or went back to the root).
xcb_window_t KeyWindow(xcb_connection_t* c)
{
    Reply<xcb_get_input_focus_reply_t> focus(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    if (!focus || focus->focus == XCB_NONE)
        return XCB_NONE;
    if (focus->focus != XCB_INPUT_FOCUS_POINTER_ROOT && focus->focus != g_root)
        return focus->focus;
    Reply<xcb_query_pointer_reply_t> pointer(xcb_query_pointer_reply(c, xcb_query_pointer(c, g_root), nullptr));
    return pointer ? pointer->child : XCB_NONE;
}

// The window or one above it carries this process's id (as every top-level
// window of the program does).
bool OwnedByThisProcess(xcb_connection_t* c, xcb_window_t window)
{
    const std::uint32_t self = static_cast<std::uint32_t>(::getpid());
    for (int depth = 0; window != XCB_NONE && window != g_root && depth < kMaxWindowDepth; ++depth) {
        Reply<xcb_get_property_reply_t> pid(
            xcb_get_property_reply(c, xcb_get_property(c, 0, window, g_pidAtom, XCB_ATOM_CARDINAL, 0, 1), nullptr));
        if (pid && pid->format == 32 && xcb_get_property_value_length(pid.get()) == 4)
            return *static_cast<const std::uint32_t*>(xcb_get_property_value(pid.get())) == self;
        Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, xcb_query_tree(c, window), nullptr));
        if (!tree)
            return false;
        window = tree->parent;
    }
    return false;
}

} // namespace

void OpenDisplayKeys()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    if (g_opened)
        return;
    g_opened = true;
    if (!qGuiApp || QGuiApplication::platformName() != QLatin1String("xcb"))
        return;
    // The display the toolkit opened ($DISPLAY).
    int screenNumber = 0;
    xcb_connection_t* c = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(c)) {
        xcb_disconnect(c);
        return;
    }
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (int i = 0; i < screenNumber && screens.rem; ++i)
        xcb_screen_next(&screens);
    const char kPidName[] = "_NET_WM_PID";
    Reply<xcb_intern_atom_reply_t> atom(
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 1, sizeof kPidName - 1, kPidName), nullptr));
    g_escapeCodes = KeyCodesOf(c, kEscapeKeySymbol);
    if (!screens.rem || !atom || atom->atom == XCB_ATOM_NONE || g_escapeCodes.empty()) {
        xcb_disconnect(c);
        return;
    }
    g_root = screens.data->root;
    g_pidAtom = atom->atom;
    // Lives as long as the process: the watchdog asks it from its thread.
    g_connection = c;
}

bool IsEscapeHeldInProgram()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    if (g_testHeld)
        return g_testHeld();
    if (!g_connection || xcb_connection_has_error(g_connection))
        return false;
    return EscapeDown(g_connection) && OwnedByThisProcess(g_connection, KeyWindow(g_connection));
}

void SetEscapeHeldForTesting(std::function<bool()> held)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_testHeld = std::move(held);
}

} // namespace platform
