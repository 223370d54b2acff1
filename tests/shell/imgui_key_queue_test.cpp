// The document window's keys reach ImGui fields once and in order however
// fast they come: all between two frames, one per frame, or a few per frame.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "shell/imgui_key_queue.h"
#include "support/imgui_harness/imgui_harness.h"

namespace {

constexpr int kBack = 0x08, kEnter = 0x0D, kControl = 0x11;

// What a keyboard sends, as the window's input handler passes it on: each
// key's press with the text it types, then its release, with the modifiers
// held at that moment.
class Typist {
public:
    using Event = std::function<void(CImGuiKeyQueue&)>;

    void Key(int vk, std::u16string text = u"")
    {
        const bool ctrl = m_ctrl;
        m_events.push_back([=](CImGuiKeyQueue& q) {
            q.PushKey(vk, true, ctrl, false, false);
            q.PushText(text, ctrl, false, false);
        });
        m_events.push_back([=](CImGuiKeyQueue& q) { q.PushKey(vk, false, ctrl, false, false); });
    }
    void Type(const std::u16string& text)
    {
        for (char16_t c : text)
            Key(c == u'.' ? 0xBE : c >= u'a' && c <= u'z' ? c - u'a' + 'A' : c, std::u16string(1, c));
    }
    // Ctrl+A: Ctrl down, A (which types a control character fields ignore),
    // Ctrl up.
    void SelectAll()
    {
        m_events.push_back([](CImGuiKeyQueue& q) { q.PushKey(kControl, true, true, false, false); });
        m_ctrl = true;
        Key('A', u"\x01");
        m_ctrl = false;
        m_events.push_back([](CImGuiKeyQueue& q) { q.PushKey(kControl, false, false, false, false); });
    }

    // Hands `perFrame` events to the queue before each frame (0: all of
    // them before the first), and runs frames until every event was fed
    // and one more frame saw the last release.
    void Play(ImGuiHarness& ui, CImGuiKeyQueue& queue, std::size_t perFrame, const ImGuiHarness::Draw& draw)
    {
        std::size_t next = 0;
        for (int guard = 0; guard < 2000; ++guard) {
            const std::size_t n = perFrame == 0 ? m_events.size() : perFrame;
            for (std::size_t i = 0; i < n && next < m_events.size(); ++i)
                m_events[next++](queue);
            queue.FeedFrame(ui.IO());
            ui.Frame(draw);
            if (next == m_events.size() && queue.Pending() == 0)
                break;
        }
        queue.FeedFrame(ui.IO());
        ui.Frame(draw);
    }

private:
    std::vector<Event> m_events;
    bool m_ctrl = false;
};

struct Pace {
    const char* name;
    std::size_t eventsPerFrame; // 0: everything between two frames
};
constexpr Pace kPaces[] = {{"all between two frames", 0}, {"one per frame", 1}, {"three per frame", 3}};

} // namespace

// Ctrl+A, digits, BackSpaces and letters arrive as typed whatever the
// typing speed against the frame rate: a BackSpace pressed and let go
// between two frames still deletes, and text typed after it comes after.
TEST(ImGuiKeyQueue, EveryKeyReachesATextFieldOnceAndInOrderAtAnySpeed)
{
    for (const Pace& pace : kPaces) {
        SCOPED_TRACE(pace.name);
        ImGuiHarness ui(400, 200);
        ASSERT_TRUE(ui.UseProgramWidgets());
        char buffer[64] = "abcdef";
        const auto draw = [&] {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(380, 150));
            ImGui::Begin("keys");
            ImGui::InputText("##field", buffer, sizeof buffer);
            ImGui::End();
        };
        ui.Frames(2, draw);
        const auto field = ui.FindText("abcdef");
        ASSERT_TRUE(field) << ui.DrawnText();
        ui.Click(field->Center(), draw);

        Typist typist;
        typist.SelectAll();
        typist.Type(u"123");
        typist.Key(kBack);
        typist.Key(kBack);
        typist.Type(u"45");
        typist.Key(kBack);
        typist.Type(u"x");
        CImGuiKeyQueue queue;
        typist.Play(ui, queue, pace.eventsPerFrame, draw);
        EXPECT_STREQ(buffer, "14x");
    }
}

// A number field as the clone window has them (six decimals, Enter to
// apply): Ctrl+A and the typed value replace the old value whole; no digit
// goes missing and the value is not left as a small fraction.
TEST(ImGuiKeyQueue, TypedValueReplacesANumberFieldWithCtrlA)
{
    for (const Pace& pace : kPaces) {
        SCOPED_TRACE(pace.name);
        ImGuiHarness ui(400, 200);
        ASSERT_TRUE(ui.UseProgramWidgets());
        double value = 0.0;
        const auto draw = [&] {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(380, 150));
            ImGui::Begin("clone");
            ImGui::InputDouble("Offset X", &value, 1.0, 10.0, "%.6f", ImGuiInputTextFlags_EnterReturnsTrue);
            ImGui::End();
        };
        ui.Frames(2, draw);
        const auto field = ui.FindText("0.000000");
        ASSERT_TRUE(field) << ui.DrawnText();
        ui.Click(field->Center(), draw);

        Typist typist;
        typist.SelectAll();
        typist.Type(u"302.5");
        typist.Key(kBack);
        typist.Type(u"75");
        typist.Key(kEnter, u"\r");
        CImGuiKeyQueue queue;
        typist.Play(ui, queue, pace.eventsPerFrame, draw);
        EXPECT_DOUBLE_EQ(value, 302.75);
    }
}

// A key that was acted on once (Esc leaving a run) counts as let go: its
// later release changes nothing, and the next press is seen again.
TEST(ImGuiKeyQueue, ReleasedKeyIsSeenAgainOnItsNextPress)
{
    ImGuiHarness ui(200, 100);
    CImGuiKeyQueue queue;
    queue.PushKey(0x1B, true, false, false, false);
    queue.FeedFrame(ui.IO());
    EXPECT_TRUE(ui.IO().KeysDown[0x1B]);
    queue.Release(0x1B);
    EXPECT_FALSE(queue.IsDown(0x1B));
    queue.PushKey(0x1B, false, false, false, false);
    queue.PushKey(0x1B, true, false, false, false);
    queue.FeedFrame(ui.IO());
    EXPECT_FALSE(ui.IO().KeysDown[0x1B]);
    queue.FeedFrame(ui.IO());
    EXPECT_TRUE(ui.IO().KeysDown[0x1B]);
    EXPECT_EQ(queue.Pending(), 0u);
}
