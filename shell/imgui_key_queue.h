#pragma once
// The keys and typed text of the document window, kept in the order they
// came and handed to Dear ImGui frame by frame.
//
// ImGui (1.86) reads the keyboard as a state per frame (io.KeysDown) plus the
// characters typed since the last frame. A key pressed and let go between
// two frames would never be seen down, and text typed after a BackSpace in
// the same frame would be inserted before it is deleted. So each frame takes
// the events in order only as far as ImGui can still tell them apart: a key
// that changed already, text after a key change, a key change after text,
// or a modifier change after a key change wait for the next frame. Every key
// and character reaches ImGui once and in order, however fast it is typed.
#include <array>
#include <cstddef>
#include <deque>
#include <string_view>

struct ImGuiIO;

class CImGuiKeyQueue {
public:
    // A key by virtual-key code (1 to 255) going down or up, with the
    // modifiers held at that moment.
    void PushKey(int virtualKey, bool down, bool ctrl, bool shift, bool alt);
    // Text the key typed, one UTF-16 unit after the other.
    void PushText(std::u16string_view text, bool ctrl, bool shift, bool alt);

    // This frame's share of the events into io: the keys' down states (the
    // modifiers' own codes 0x10 to 0x12 too), the modifier flags and the
    // characters. Call once before each ImGui::NewFrame.
    void FeedFrame(ImGuiIO& io);

    // The key as the fed frames have it.
    bool IsDown(int virtualKey) const;
    // The key counts as let go from now on (a key whose press was acted on
    // once and must not be seen again).
    void Release(int virtualKey);
    // Events not fed yet.
    std::size_t Pending() const { return m_events.size(); }

private:
    struct Event {
        bool isText = false;
        int key = 0;
        bool down = false;
        char16_t unit = 0;
        bool ctrl = false, shift = false, alt = false;
    };

    std::deque<Event> m_events;
    std::array<bool, 256> m_down{};
    bool m_ctrl = false, m_shift = false, m_alt = false;
};
