// The document window's keys handed to ImGui frame by frame (see the
// header for the rule of what waits for the next frame).
#include "shell/imgui_key_queue.h"

#include <imgui.h>

namespace {

constexpr int kShift = 0x10, kControl = 0x11, kMenu = 0x12;

// The range 0xA0 to 0xA5 holds the separate left and right codes of Shift, Ctrl and Alt.
bool IsModifierKey(int key)
{
    return key == kShift || key == kControl || key == kMenu || (key >= 0xA0 && key <= 0xA5);
}

} // namespace

void CImGuiKeyQueue::PushKey(int virtualKey, bool down, bool ctrl, bool shift, bool alt)
{
    if (virtualKey <= 0 || virtualKey >= static_cast<int>(m_down.size()))
        return;
    Event e;
    e.key = virtualKey;
    e.down = down;
    e.ctrl = ctrl;
    e.shift = shift;
    e.alt = alt;
    m_events.push_back(e);
}

void CImGuiKeyQueue::PushText(std::u16string_view text, bool ctrl, bool shift, bool alt)
{
    for (char16_t unit : text) {
        Event e;
        e.isText = true;
        e.unit = unit;
        e.ctrl = ctrl;
        e.shift = shift;
        e.alt = alt;
        m_events.push_back(e);
    }
}

void CImGuiKeyQueue::FeedFrame(ImGuiIO& io)
{
    // These flags cover one call only. A break leaves the event at the front of the queue, so the
    // next frame starts with it.
    std::array<bool, 256> changed{};
    bool keyChanged = false;      // any key, modifiers included
    bool otherKeyChanged = false; // a key that is not a modifier
    bool textFed = false;
    while (!m_events.empty()) {
        const Event& e = m_events.front();
        const bool modifiersChange = e.ctrl != m_ctrl || e.shift != m_shift || e.alt != m_alt;
        if (e.isText) {
            if (keyChanged || (modifiersChange && textFed))
                break;
            io.AddInputCharacterUTF16(e.unit);
            textFed = true;
        } else {
            // A pressed and released between two frames takes two calls: the first feeds the press
            // and stops at the release, because the key is already marked as changed; the second
            // feeds the release.
            if (changed[std::size_t(e.key)] || textFed || (modifiersChange && otherKeyChanged))
                break;
            changed[std::size_t(e.key)] = true;
            keyChanged = true;
            otherKeyChanged = otherKeyChanged || !IsModifierKey(e.key);
            m_down[std::size_t(e.key)] = e.down;
        }
        // The modifiers advance only with events that were fed, so an event left waiting does not
        // show its Ctrl or Shift early.
        m_ctrl = e.ctrl;
        m_shift = e.shift;
        m_alt = e.alt;
        m_events.pop_front();
    }
    for (std::size_t k = 0; k < m_down.size(); ++k)
        io.KeysDown[k] = m_down[k];
    io.KeyCtrl = m_ctrl;
    io.KeyShift = m_shift;
    io.KeyAlt = m_alt;
    // This comes after the copy loop so that the modifier state sent with the last event wins over
    // what m_down holds for these three codes.
    io.KeysDown[kShift] = m_shift;
    io.KeysDown[kControl] = m_ctrl;
    io.KeysDown[kMenu] = m_alt;
}

bool CImGuiKeyQueue::IsDown(int virtualKey) const
{
    return virtualKey > 0 && virtualKey < static_cast<int>(m_down.size()) && m_down[std::size_t(virtualKey)];
}

void CImGuiKeyQueue::Release(int virtualKey)
{
    if (virtualKey > 0 && virtualKey < static_cast<int>(m_down.size()))
        m_down[std::size_t(virtualKey)] = false;
}
