// The IMGUI class through a headless ImGui frame: labels, the stack of open
// scopes closed after every delivery, values passed through lists, and
// calls outside a frame.
#include <imgui.h>
#include <imgui_internal.h>

#include "scripting/script_imgui.h"
#include "tests/scripting/script_fixture.h"
#include "tests/support/imgui_harness/imgui_harness.h"

namespace py = pybind11;

namespace kzr_test {
namespace {

// Each test gives RunFrameScript a Python handler body, runs frames through the harness, and then
// reads ImGui's state, the script's globals and the runtime log. The script runs only while Tick
// is called between the host window's Begin and End, so anything it leaves open or closes too
// often shows up as a changed current window.
class ScriptImGui : public ScriptTest {
protected:
    // A layout script whose frame handler runs `body` (indented by four).
    void RunFrameScript(const std::string& globals, const std::string& body)
    {
        // The body follows the return of the "init" branch, so it runs for every later event and
        // never for "init" itself. Without SetEventFrame no frame event would be asked for.
        // Globals must end with a newline, or the def would join their last line.
        LayoutScript("import kzrapi\n" + globals +
                     "def kzrevent(obj, ev, param):\n"
                     "    g = kzrapi.ImGui()\n"
                     "    if ev == 'init':\n"
                     "        obj.SetEventFrame()\n"
                     "        return\n" +
                     body);
        Run();
    }
    // One frame in which the program's own window "host" is open around
    // the scripts' frame events, as the viewer's panels are.
    void Frame()
    {
        ui.Frame([this] {
            ImGui::Begin("host");
            // The document's run clock reads the same variable, so it has to advance before Tick
            // for both to agree on the time.
            now += 1.0 / 60.0;
            runtime->Tick(now);
            // Read after the scripts ran and before End pops the host. A script window left open
            // would be current here, and one End too many would have popped the host already.
            hostIsCurrent = ImGui::GetCurrentWindow() && std::string(ImGui::GetCurrentWindow()->Name) == "host";
            ImGui::End();
        });
    }
    void Frames(int count)
    {
        for (int i = 0; i < count; ++i)
            Frame();
    }
    // Draws the same host window and tick as Frame, so the script's widgets exist while the click
    // is played. It does not update hostIsCurrent, so call Frame before checking that.
    bool Click(const char* text)
    {
        return ui.ClickText(text, [this] {
            ImGui::Begin("host");
            now += 1.0 / 60.0;
            runtime->Tick(now);
            ImGui::End();
        });
    }
    // Returns the script's own object, not a copy: changing it, as with clear() on a list, changes
    // what the handler sees next. A missing name throws.
    py::object Global(const char* name) { return py::module_::import("__main__").attr(name); }
    // Picks the log entries whose source is LAYOUT. Texts from kzrapi.LOG have the source "string"
    // and the refused ImGui calls "IMGUI", so neither is counted here.
    std::vector<std::string> Errors() const
    {
        std::vector<std::string> errors;
        for (const Entry& e : EntriesFrom("LAYOUT"))
            errors.push_back(e.message);
        return errors;
    }

    // As a member of the derived class it is destroyed before the base destructor stops the
    // runtime, so nothing done there can count on the harness.
    ImGuiHarness ui{800, 600};
    // Holds the result of the latest Frame only; it starts false so that a test without a frame
    // cannot pass on it.
    bool hostIsCurrent = false;
};

TEST_F(ScriptImGui, LabelsShowTheTextAndIdentifyByTheScriptId)
{
    // The windows span x 0 to 300 and 400 to 700, so neither covers the other's title.
    RunFrameScript("", "    g.SetNextWindowPos(0, 300)\n"
                       "    g.SetNextWindowSize(300, 100)\n"
                       "    g.Begin('w1', 'Train')\n"
                       "    g.End()\n"
                       "    g.SetNextWindowPos(400, 300)\n"
                       "    g.SetNextWindowSize(300, 100)\n"
                       "    g.Begin('w2', 'Train')\n"
                       "    g.End()\n");
    Frames(2);
    // ImGui hashes a name only from "###" on, so this lookup proves the id but not the visible
    // title; the text search below checks the title.
    EXPECT_NE(ImGui::FindWindowByName("Train###qjvp_w1"), nullptr);
    EXPECT_NE(ImGui::FindWindowByName("Train###qjvp_w2"), nullptr);
    EXPECT_EQ(ui.FindAllText("Train").size(), 2u);
    EXPECT_TRUE(Errors().empty()) << runtime->Log();
}

TEST_F(ScriptImGui, ASecondEndClosesNothing)
{
    // Only the first End has a scope to close. If the second reached ImGui it would pop the host
    // window, and the other closers have no matching scope either.
    RunFrameScript("", "    g.Begin('w', 'W')\n"
                       "    g.End()\n"
                       "    g.End()\n"
                       "    g.TreePop()\n"
                       "    g.PopItemWidth()\n"
                       "    g.EndMenu()\n"
                       "    g.EndMenuBar()\n");
    Frames(2);
    EXPECT_TRUE(hostIsCurrent);
    EXPECT_TRUE(Errors().empty()) << runtime->Log();
}

TEST_F(ScriptImGui, WhatAHandlerLeavesOpenIsClosedInReverseAfterItsDelivery)
{
    // Two nested windows, a menu bar, a tree node and item widths in both,
    // none of them closed; the tree node is opened by a click first.
    RunFrameScript("seen = []\n", "    g.Begin('outer', 'Outer', [1], kzrapi.ImGuiWindowFlags.MenuBar)\n"
                                  "    seen.append(('bar', g.BeginMenuBar()))\n"
                                  "    seen.append(('bar again', g.BeginMenuBar()))\n"
                                  "    g.PushItemWidth(100)\n"
                                  "    g.Begin('inner', 'Inner')\n"
                                  "    g.PushItemWidth(50)\n"
                                  "    seen.append(('tree', g.TreeNode('t', 'Branch')))\n"
                                  "    g.PushItemWidth(20)\n");
    Frames(2);
    ASSERT_TRUE(Click("Branch"));
    py::list seen = Global("seen");
    // The list grows with each delivery, so it is emptied to leave exactly one frame's answers for
    // the comparison.
    seen.attr("clear")();
    Frame();
    EXPECT_TRUE(hostIsCurrent);
    EXPECT_TRUE(ScriptImGuiOpenScopes().empty());
    const std::string got = py::str(seen).cast<std::string>();
    EXPECT_EQ(got, "[('bar', True), ('bar again', False), ('tree', True)]");
    // An End inside the inner window's tree node closes the tree node first.
    Frames(2);
    EXPECT_TRUE(hostIsCurrent);
    EXPECT_TRUE(Errors().empty()) << runtime->Log();
}

TEST_F(ScriptImGui, AnEndUnwindsWhatWasOpenedInsideItsWindow)
{
    // The scopes stack up as w, width 30, x, width 40. The first End takes off width 40 and x, the
    // second width 30 and w.
    RunFrameScript("", "    g.Begin('w', 'W')\n"
                       "    g.PushItemWidth(30)\n"
                       "    g.Begin('x', 'X')\n"
                       "    g.PushItemWidth(40)\n"
                       "    g.End()\n"
                       "    g.End()\n"
                       "    g.Text('after')\n");
    Frames(2);
    EXPECT_TRUE(hostIsCurrent);
    EXPECT_TRUE(ScriptImGuiOpenScopes().empty());
    // "after" was drawn into the host window, not into a script window.
    EXPECT_TRUE(ui.FindText("after").has_value());
    EXPECT_TRUE(Errors().empty()) << runtime->Log();
}

TEST_F(ScriptImGui, InternalWindowFlagsAreDropped)
{
    // Bits 24 and 27 are ImGui's child window and modal flags, and 4 is NoMove, which a script may
    // set.
    RunFrameScript("", "    g.Begin('w', 'W', [], (1 << 24) | (1 << 27) | 4)\n"
                       "    g.End()\n");
    Frames(2);
    const ImGuiWindow* window = ImGui::FindWindowByName("W###qjvp_w");
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->Flags & (ImGuiWindowFlags_ChildWindow | ImGuiWindowFlags_Modal), 0);
    EXPECT_NE(window->Flags & ImGuiWindowFlags_NoMove, 0);
}

TEST_F(ScriptImGui, ACheckboxClickedWritesTrueIntoItsList)
{
    RunFrameScript("state = [0]\nchanged = []\n", "    g.Begin('w', 'W')\n"
                                                  "    if g.Checkbox('c', 'Check me', state):\n"
                                                  "        changed.append(True)\n"
                                                  "    g.End()\n");
    Frames(2);
    // Drawing alone must not write to the list: the integer 0 would otherwise read back as False.
    EXPECT_EQ(py::repr(Global("state")).cast<std::string>(), "[0]");
    ASSERT_TRUE(Click("Check me"));
    EXPECT_EQ(py::repr(Global("state")).cast<std::string>(), "[True]");
    EXPECT_EQ(py::len(Global("changed")), 1u);
}

TEST_F(ScriptImGui, ASliderWithBoundsImGuiRefusesIsLimited)
{
    // A NaN or huge bound would stop the program in ImGui's own checks when
    // the slider is dragged.
    RunFrameScript("f = [0.5]\ni = [0]\n", "    g.SetNextWindowPos(0, 300)\n"
                                           "    g.SetNextWindowSize(400, 200)\n"
                                           "    g.Begin('w', 'W')\n"
                                           "    g.SliderFloat('f', 'Float', f, float('nan'), 1e39)\n"
                                           "    g.SliderInt('i', 'Int', i, -2**31, 2**31 - 1)\n"
                                           "    g.End()\n");
    Frames(2);
    const auto slider = ui.FindText("Float");
    ASSERT_TRUE(slider.has_value());
    // The label stands to the right of its slider, so 60 pixels left of the label lies on the
    // slider itself.
    ui.DragBy(ImVec2(slider->min.x - 60, slider->Center().y), ImVec2(20, 0), 3, [this] {
        ImGui::Begin("host");
        now += 1.0 / 60.0;
        runtime->Tick(now);
        ImGui::End();
    });
    const auto intSlider = ui.FindText("Int");
    ASSERT_TRUE(intSlider.has_value());
    ui.DragBy(ImVec2(intSlider->min.x - 60, intSlider->Center().y), ImVec2(20, 0), 3, [this] {
        ImGui::Begin("host");
        now += 1.0 / 60.0;
        runtime->Tick(now);
        ImGui::End();
    });
    EXPECT_TRUE(Errors().empty()) << runtime->Log();
}

TEST_F(ScriptImGui, BadListsRaiseToTheScript)
{
    RunFrameScript("results = []\n", "    g.Begin('w', 'W')\n"
                                     "    results.append(g.SliderFloat('s', 'S', None, 0, 1))\n"
                                     "    for call in (lambda: g.InputInt('i', 'I', [2.5]),\n"
                                     "                 lambda: g.Checkbox('c', 'C', []),\n"
                                     "                 lambda: g.SliderInt('n', 'N', (1,), 0, 5)):\n"
                                     "        try:\n"
                                     "            call()\n"
                                     "            results.append('no error')\n"
                                     "        except Exception as e:\n"
                                     "            results.append(type(e).__name__)\n"
                                     "    g.End()\n");
    // One frame only, since a second delivery would append the four results again.
    Frame();
    // None in place of the list answers False without raising. A float in an integer's list, an
    // empty list and a tuple, which cannot be written to, each raise their own error type.
    EXPECT_EQ(py::repr(Global("results")).cast<std::string>(), "[False, 'RuntimeError', 'IndexError', 'TypeError']");
    EXPECT_TRUE(hostIsCurrent);
}

TEST_F(ScriptImGui, CallsOutsideAFrameAnswerFalseWithOneLogLinePerEvent)
{
    LayoutScript("import kzrapi\n"
                 "def kzrevent(obj, ev, param):\n"
                 "    g = kzrapi.ImGui()\n"
                 "    kzrapi.LOG('%s %s %s' % (g.Begin('w', 'W'), g.Button('b', 'B'), g.Checkbox('c', 'C', [1])))\n"
                 "    g.Text('x')\n"
                 "    g.End()\n");
    // Run delivers "init" with no ImGui frame open, and no Frame call follows. The handler makes
    // five ImGui calls, yet one line is expected, naming the first of them.
    Run();
    EXPECT_EQ(Logged(), (std::vector<std::string>{"False False False"}));
    const auto lines = EntriesFrom("IMGUI");
    ASSERT_EQ(lines.size(), 1u) << runtime->Log();
    EXPECT_TRUE(lines[0].message.starts_with("Begin : ")) << lines[0].message;
    // A refused Begin must not be recorded as an open scope, or the later clean-up would close a
    // window that was never opened.
    EXPECT_TRUE(ScriptImGuiOpenScopes().empty());
}

} // namespace
} // namespace kzr_test
