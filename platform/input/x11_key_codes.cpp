// The key codes of a key symbol, from the display's keyboard map.
#include "platform/input/x11_key_codes.h"

#include <cstdlib>
#include <memory>

namespace platform {

std::vector<xcb_keycode_t> KeyCodesOf(xcb_connection_t* c, xcb_keysym_t symbol)
{
    std::vector<xcb_keycode_t> codes;
    const xcb_setup_t* setup = xcb_get_setup(c);
    // Both ends of the range count, hence the + 1: codes 8 to 255 make 248, which still fits the
    // byte cast below.
    const int count = setup->max_keycode - setup->min_keycode + 1;
    struct FreeDeleter {
        void operator()(void* p) const { std::free(p); }
    };
    std::unique_ptr<xcb_get_keyboard_mapping_reply_t, FreeDeleter> map(xcb_get_keyboard_mapping_reply(
        c, xcb_get_keyboard_mapping(c, setup->min_keycode, static_cast<std::uint8_t>(count)), nullptr));
    // Zero symbols per code would make the division below fail.
    if (!map || map->keysyms_per_keycode == 0)
        return codes;
    const xcb_keysym_t* symbols = xcb_get_keyboard_mapping_keysyms(map.get());
    const int length = xcb_get_keyboard_mapping_keysyms_length(map.get());
    for (int i = 0; i < length; ++i)
        if (symbols[i] == symbol) {
            // The symbols lie code after code in one flat list: with 7 per code from code 8, index
            // 15 belongs to 8 + 15 / 7 = 10.
            const auto code = static_cast<xcb_keycode_t>(setup->min_keycode + i / map->keysyms_per_keycode);
            // One code's levels are neighbours, so comparing with the last entry prevents
            // duplicates.
            if (codes.empty() || codes.back() != code)
                codes.push_back(code);
        }
    return codes;
}

} // namespace platform
