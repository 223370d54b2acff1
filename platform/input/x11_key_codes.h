#pragma once
// The key codes of a key symbol on an X display, as its keyboard map has
// them now.
#include <xcb/xcb.h>

#include <vector>

namespace platform {

inline constexpr xcb_keysym_t kEscapeKeySymbol = 0xff1b;

// Every key code that types the symbol, at any level; empty when the map
// cannot be read.
std::vector<xcb_keycode_t> KeyCodesOf(xcb_connection_t* c, xcb_keysym_t symbol);

} // namespace platform
