// The window manager's close requests, counted as the toolkit reads them
// from the X display.
//
// A window manager asks a window to close with a WM_DELETE_WINDOW client
// message sent to that window with an empty event mask: the X server gives
// it to the connection that made the window, the toolkit's, and to no
// other. No connection of our own can see it, and the toolkit hands it to
// the UI thread only. What does see it off the UI thread is the toolkit's
// own reader thread, which takes every event of its connection from libxcb
// (xcb_wait_for_event, then xcb_poll_for_queued_event for those queued
// behind it) and queues it for the UI thread, also while that thread is
// busy. The program defines those libxcb entry points itself: the program
// exports its symbols, so the toolkit's calls come here first, and each
// goes on to libxcb's own function and returns what it returned, unchanged.
// On the way a close request of the toolkit's connection is counted, and
// so is a press of Esc (the X server sends key presses to the connection of
// the window that has the keyboard, one of the program's). Where
// this does not hold (a build that does not export the symbols, a toolkit
// that reads its events on the UI thread), nothing is counted and a close
// waits for the UI thread as any other event does.
#include "platform/windows/x11_close_requests.h"

#include "platform/input/x11_key_codes.h"

#include <QGuiApplication>

#include <xcb/xcb.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <vector>

#include <dlfcn.h>

namespace platform {
namespace {

struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};

// The atoms and the key codes are set before the connection is: a reader
// that sees the connection sees them.
std::atomic<xcb_connection_t*> g_connection{nullptr};
xcb_atom_t g_protocolsAtom = XCB_ATOM_NONE;
xcb_atom_t g_deleteWindowAtom = XCB_ATOM_NONE;
std::vector<xcb_keycode_t> g_escapeCodes;
std::atomic<std::uint64_t> g_requested{0};
std::atomic<std::uint64_t> g_escapePresses{0};
// UI thread writes, any thread reads.
std::atomic<std::uint64_t> g_taken{0};

std::mutex g_testMutex;
std::function<bool()> g_testWaiting;

constexpr char kProtocols[] = "WM_PROTOCOLS";
constexpr char kDeleteWindow[] = "WM_DELETE_WINDOW";

template <std::size_t N>
xcb_atom_t InternAtom(xcb_connection_t* c, const char (&name)[N])
{
    constexpr std::uint16_t length = N - 1;
    std::unique_ptr<xcb_intern_atom_reply_t, FreeDeleter> reply(
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, length, name), nullptr));
    return reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
}

// On the toolkit's reader thread: one event as libxcb gave it.
void Note(xcb_connection_t* c, const xcb_generic_event_t* event)
{
    if (!event || c != g_connection.load(std::memory_order_acquire))
        return;
    const int type = event->response_type & 0x7f;
    if (type == XCB_KEY_PRESS) {
        const xcb_keycode_t code = reinterpret_cast<const xcb_key_press_event_t*>(event)->detail;
        for (xcb_keycode_t escape : g_escapeCodes)
            if (code == escape)
                g_escapePresses.fetch_add(1, std::memory_order_release);
        return;
    }
    if (type != XCB_CLIENT_MESSAGE)
        return;
    const auto* message = reinterpret_cast<const xcb_client_message_event_t*>(event);
    if (message->format == 32 && message->type == g_protocolsAtom && message->data.data32[0] == g_deleteWindowAtom)
        g_requested.fetch_add(1, std::memory_order_release);
}

using EventFunction = xcb_generic_event_t* (*)(xcb_connection_t*);

// libxcb's own function of that name.
EventFunction Next(const char* name)
{
    auto next = reinterpret_cast<EventFunction>(dlsym(RTLD_NEXT, name));
    if (!next)
        std::abort(); // no libxcb behind us: nothing could read the display
    return next;
}

} // namespace

void WatchCloseRequests()
{
    static bool watching = false;
    if (watching || !qGuiApp || QGuiApplication::platformName() != QLatin1String("xcb"))
        return;
    watching = true;
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* c = x11 ? x11->connection() : nullptr;
    if (!c)
        return;
    g_protocolsAtom = InternAtom(c, kProtocols);
    g_deleteWindowAtom = InternAtom(c, kDeleteWindow);
    if (g_protocolsAtom == XCB_ATOM_NONE || g_deleteWindowAtom == XCB_ATOM_NONE)
        return;
    g_escapeCodes = KeyCodesOf(c, kEscapeKeySymbol);
    g_connection.store(c, std::memory_order_release);
}

bool IsCloseRequestWaiting()
{
    {
        std::lock_guard<std::mutex> lock(g_testMutex);
        if (g_testWaiting)
            return g_testWaiting();
    }
    return g_requested.load(std::memory_order_acquire) > g_taken.load(std::memory_order_acquire);
}

std::uint64_t EscapePressesSeen()
{
    return g_escapePresses.load(std::memory_order_acquire);
}

std::uint64_t CloseRequestsSeen()
{
    return g_requested.load(std::memory_order_acquire);
}

void MarkCloseRequestsTaken(std::uint64_t seen)
{
    if (seen > g_taken.load(std::memory_order_relaxed))
        g_taken.store(seen, std::memory_order_release);
}

void SetCloseRequestWaitingForTesting(std::function<bool()> waiting)
{
    std::lock_guard<std::mutex> lock(g_testMutex);
    g_testWaiting = std::move(waiting);
}

bool SendCloseRequestForTesting(std::uint32_t window)
{
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    if (!xcb_connection_has_error(c)) {
        message.type = InternAtom(c, kProtocols);
        message.data.data32[0] = InternAtom(c, kDeleteWindow);
        message.data.data32[1] = XCB_CURRENT_TIME;
    }
    // An empty event mask: only the client that made the window hears it.
    bool sent = message.type != XCB_ATOM_NONE;
    if (sent) {
        std::unique_ptr<xcb_generic_error_t, FreeDeleter> error(xcb_request_check(
            c, xcb_send_event_checked(c, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&message))));
        sent = !error;
    }
    xcb_disconnect(c);
    return sent;
}

} // namespace platform

// The libxcb entry points the toolkit's reader thread takes its events
// through (see the top of this file).
extern "C" {

__attribute__((visibility("default"))) xcb_generic_event_t* xcb_wait_for_event(xcb_connection_t* c)
{
    static const platform::EventFunction next = platform::Next("xcb_wait_for_event");
    xcb_generic_event_t* event = next(c);
    platform::Note(c, event);
    return event;
}

__attribute__((visibility("default"))) xcb_generic_event_t* xcb_poll_for_queued_event(xcb_connection_t* c)
{
    static const platform::EventFunction next = platform::Next("xcb_poll_for_queued_event");
    xcb_generic_event_t* event = next(c);
    platform::Note(c, event);
    return event;
}

__attribute__((visibility("default"))) xcb_generic_event_t* xcb_poll_for_event(xcb_connection_t* c)
{
    static const platform::EventFunction next = platform::Next("xcb_poll_for_event");
    xcb_generic_event_t* event = next(c);
    platform::Note(c, event);
    return event;
}

} // extern "C"
