#pragma once
// pyIMGUI, the Python class IMGUI: the Dear ImGui calls layout scripts may
// make to draw their own windows over the running layout. Every widget's
// identity is "text###qjvp_id", so its text may change. Edited values go in
// and out through the first element of a Python list.
//
// What script calls open in ImGui (windows, tree nodes, menus, menu bars,
// pushed item widths) is kept on one stack of open scopes, innermost last,
// shared by every IMGUI object: ImGui's state is one per frame, so a scope
// opened through one object and closed through another closes the same
// thing. A close unwinds to the nearest open scope of its kind (closing
// whatever the script opened inside it first); a close with nothing of its
// kind open does nothing. ScriptImGuiGuard closes, in reverse, whatever a
// piece of script code left open, so no script reaches one of ImGui's
// assertions. Outside an ImGui frame (an "init" handler, a script text at
// the start of a run) every call returns False or nothing, with one script
// log line per piece of script code.
#include <pybind11/pybind11.h>

#include <cstddef>
#include <cstdint>
#include <vector>

// No state of its own: the open scopes are shared (above).
class pyIMGUI {};

enum class ScriptImGuiScope : std::uint8_t { kWindow, kTreeNode, kMenu, kMenuBar, kItemWidth };

// The scopes script calls have open now, innermost last.
const std::vector<ScriptImGuiScope>& ScriptImGuiOpenScopes();
// Closes the open scopes from the innermost down to `depth` of them.
void CloseScriptImGuiScopesTo(std::size_t depth);

// The window flags a script may pass to Begin; other bits are dropped
// (ImGui's internal window kinds would break its window stack).
constexpr std::int32_t kScriptWindowFlagsMask = ((1 << 21) - 1) & ~(1 << 17);

// Around one piece of script code (an event delivery, a script text).
class ScriptImGuiGuard {
public:
    ScriptImGuiGuard();
    ~ScriptImGuiGuard();
    ScriptImGuiGuard(const ScriptImGuiGuard&) = delete;
    ScriptImGuiGuard& operator=(const ScriptImGuiGuard&) = delete;

private:
    std::size_t m_depth;
    bool m_outsideFrameLogged;
};

// Registers IMGUI and then the enumeration ImGuiWindowFlags.
void BindImGuiWrapper(pybind11::module_& module);
