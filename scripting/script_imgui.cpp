// The IMGUI class of the module kzrapi: the stack of open scopes, the
// guard around script code, and the bindings.
//
// Index
//   [SECTION] Open scopes
//   [SECTION] Calls
//   [SECTION] Bindings
#include "scripting/script_imgui.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <cfloat>
#include <climits>
#include <cmath>
#include <string>

#include "scripting/kzrapi_binding.h"
#include "scripting/script_runtime.h"
#include "shell/imgui_widgets.h"

namespace py = pybind11;

// [SECTION] Open scopes

namespace {

// Shared by all the bindings below: the scopes script code has opened and not yet closed,
// innermost at the back. A scope is recorded only when ImGui owes a closing call for it, so
// closing from the back replays the ends in the order ImGui needs.
std::vector<ScriptImGuiScope> g_scopes;
// True once the piece of script code now running has had its "outside a frame" line.
// ScriptImGuiGuard saves, clears and restores it.
bool g_outsideFrameLogged = false;

// Makes only the ImGui call. The caller takes the scope off g_scopes first and must pass the
// innermost one, since ImGui requires its ends in reverse order of the begins.
void CloseScope(ScriptImGuiScope scope)
{
    switch (scope) {
    case ScriptImGuiScope::kWindow:
        ImGui::End();
        break;
    case ScriptImGuiScope::kTreeNode:
        ImGui::TreePop();
        break;
    case ScriptImGuiScope::kMenu:
        ImGui::EndMenu();
        break;
    case ScriptImGuiScope::kMenuBar:
        ImGui::EndMenuBar();
        break;
    case ScriptImGuiScope::kItemWidth:
        ImGui::PopItemWidth();
        break;
    }
}

// Closes the innermost open scope of that kind and everything opened
// inside it; nothing when none of that kind is open.
void CloseNearest(ScriptImGuiScope scope)
{
    // Counts down from the back without wrapping the unsigned index. With window, tree node, item
    // width open, closing the window finds i = 0, and the item width and the tree node are ended
    // before the window itself. An end call from a script with nothing of its kind recorded never
    // reaches ImGui.
    for (std::size_t i = g_scopes.size(); i-- > 0;)
        if (g_scopes[i] == scope) {
            CloseScriptImGuiScopesTo(i);
            return;
        }
}

// The frame flag comes from ImGui's internal header and is set between NewFrame and the end of the
// frame. A missing context counts as outside a frame.
bool InFrame()
{
    const ImGuiContext* context = ImGui::GetCurrentContext();
    return context && context->WithinFrameScope;
}

// False (after one log line per piece of script code) outside a frame.
bool Ready(const char* method)
{
    // Every binding that opens a scope or draws asks here before it touches ImGui, as widget calls
    // outside a frame would hit ImGui's assertions or a missing window.
    if (InFrame())
        return true;
    // The flag is set even when no runtime is running to take the line, so the message is then
    // dropped, not postponed.
    if (!g_outsideFrameLogged) {
        g_outsideFrameLogged = true;
        if (CScriptRuntime* runtime = CScriptRuntime::Running())
            runtime->AppendLog("IMGUI", 0,
                               std::string(method) + " : called outside an ImGui frame; ImGui calls are ignored here");
    }
    return false;
}

} // namespace

const std::vector<ScriptImGuiScope>& ScriptImGuiOpenScopes()
{
    return g_scopes;
}

// Closes scopes from the innermost outwards until depth of them are left. With 3 open and depth 1,
// two are closed; a depth equal to or above the current count closes nothing.
void CloseScriptImGuiScopesTo(std::size_t depth)
{
    while (g_scopes.size() > depth) {
        // Copied, not referenced: pop_back ends the life of the element before CloseScope uses the
        // value.
        const ScriptImGuiScope scope = g_scopes.back();
        g_scopes.pop_back();
        CloseScope(scope);
    }
}

// Remembers how many scopes were open when the script code began, so that a handler run from
// inside another one leaves the outer one's scopes open on return. CallHandler creates the guard
// inside its try block, so the clean-up also runs when the handler raises.
ScriptImGuiGuard::ScriptImGuiGuard() : m_depth(g_scopes.size()), m_outsideFrameLogged(g_outsideFrameLogged)
{
    // Each handler gets its own log line, even when the handler that sent its event has already
    // had one.
    g_outsideFrameLogged = false;
}

ScriptImGuiGuard::~ScriptImGuiGuard()
{
    CloseScriptImGuiScopesTo(m_depth);
    // Back to the outer code's state: if it had logged already it stays quiet, and a line logged
    // by the inner code does not use up the outer one's.
    g_outsideFrameLogged = m_outsideFrameLogged;
}

// [SECTION] Calls

namespace {

// ImGui takes a widget's identity only from the part starting at "###", so the visible text may
// change between frames without losing focus or open state. Id "spd" with text "Speed 40" gives
// "Speed 40###qjvp_spd"; with "Speed 41" it is still the same widget. Two widgets with one id in
// the same ImGui ID scope share an identity.
std::string Label(const std::string& id, const std::string& text)
{
    return text + "###qjvp_" + id;
}

// The list of a value widget: null for None (the widget is not drawn), a
// TypeError for anything but a list.
PyObject* ValueList(const py::object& list)
{
    // The pointer returned is borrowed from the argument and is good only as long as the caller's
    // list object lives.
    if (list.is_none())
        return nullptr;
    if (!PyList_Check(list.ptr()))
        throw py::type_error("the value must be passed in a list");
    return list.ptr();
}

// The first element; IndexError for an empty list.
py::object First(PyObject* list)
{
    // The size is checked first because PyList_GET_ITEM does no bounds check. The item is a
    // borrowed reference, so the returned object takes a reference of its own.
    if (PyList_GET_SIZE(list) < 1)
        throw py::index_error("the value list is empty");
    return py::reinterpret_borrow<py::object>(PyList_GET_ITEM(list, 0));
}

// Integer and boolean widgets take an int: a float is refused.
int IntValue(PyObject* list)
{
    // A Python bool is an int too, so [True] reads as 1. A value that does not fit an int makes
    // the cast throw, which reaches the script as an exception.
    return py::cast<int>(First(list));
}

// Unlike IntValue this takes both kinds of number: [3] reads as 3.0.
double FloatValue(PyObject* list)
{
    return py::cast<double>(First(list));
}

// Writes the widget's result back into the script's own list, which is how the caller sees it.
// PyList_SetItem takes over the reference, hence release().
void SetFirst(PyObject* list, py::object value)
{
    // The list still has its first element: the conversion read it.
    PyList_SetItem(list, 0, value.release().ptr());
}

// ImGui's sliders accept only half the range of their type.
int SliderBound(int value)
{
    // A bound of 2000000000 becomes 1073741823, while 100 passes unchanged. Beyond these limits
    // ImGui asserts.
    return value < INT_MIN / 2 ? INT_MIN / 2 : (value > INT_MAX / 2 ? INT_MAX / 2 : value);
}

float SliderBound(double value)
{
    // NaN fails both comparisons below and would slip through the clamp.
    if (std::isnan(value))
        return 0.0f;
    // Clamped as a double before narrowing, since converting a double outside float's range is
    // undefined. 1e300 and infinity both end at FLT_MAX / 2.
    const double limit = FLT_MAX / 2.0;
    return static_cast<float>(value < -limit ? -limit : (value > limit ? limit : value));
}

bool BeginWindow(const std::string& id, const std::string& text, const py::object& list, std::int32_t flags)
{
    bool open = true;
    bool* openFlag = nullptr;
    // None leaves openFlag null, which gives a window without a close button. A list, even an
    // empty one, gives it the button.
    if (!list.is_none()) {
        PyObject* values = ValueList(list);
        openFlag = &open;
        if (PyList_GET_SIZE(values) > 0)
            open = IntValue(values) != 0;
    }
    // Asked only after the list was read: a wrong value raises in or out of a frame, and does so
    // before Begin, so no window is left open without a record.
    if (!Ready("Begin"))
        return false;
    // Flag bits outside the mask are dropped before ImGui sees them.
    const bool shown = ImGui::Begin(Label(id, text).c_str(), openFlag, flags & kScriptWindowFlagsMask);
    // End is owed whatever Begin answered.
    g_scopes.push_back(ScriptImGuiScope::kWindow);
    // False for a collapsed or fully clipped window: the script may skip the contents, but the
    // window stays recorded until End or the guard closes it.
    return shown;
}

bool BeginMenuBar()
{
    if (!Ready("BeginMenuBar"))
        return false;
    // A second menu bar in the same window would break ImGui's own state.
    if (const ImGuiWindow* window = ImGui::GetCurrentWindow(); window && window->DC.MenuBarAppending)
        return false;
    // ImGui refuses when the window lacks the MenuBar flag. EndMenuBar is owed only after true, so
    // a refusal is not recorded.
    if (!ImGui::BeginMenuBar())
        return false;
    g_scopes.push_back(ScriptImGuiScope::kMenuBar);
    return true;
}

bool BeginMenu(const std::string& id, const std::string& text, bool enabled)
{
    // Ready stands first so that the short circuit keeps ImGui untouched outside a frame. A closed
    // menu owes no EndMenu and is not recorded.
    if (!Ready("BeginMenu") || !ImGui::BeginMenu(Label(id, text).c_str(), enabled))
        return false;
    g_scopes.push_back(ScriptImGuiScope::kMenu);
    return true;
}

bool MenuItem(const std::string& id, const std::string& text, const std::string& shortcut, bool selected, bool enabled)
{
    if (!Ready("MenuItem"))
        return false;
    // The check mark is passed by value: a click only returns true, and the script must keep the
    // selected state itself. An empty shortcut becomes null, so no shortcut column text is drawn.
    return ImGui::MenuItem(Label(id, text).c_str(), shortcut.empty() ? nullptr : shortcut.c_str(), selected, enabled);
}

// Serves both InputFloat and InputDouble; method only names the caller in the log line.
bool InputDouble(const char* method, const std::string& id, const std::string& text, const py::object& list)
{
    PyObject* values = ValueList(list);
    if (!values)
        return false;
    double value = FloatValue(values);
    if (!Ready(method))
        return false;
    // Zero steps leave out the plus and minus buttons. With EnterReturnsTrue a half-typed number
    // does not reach the list.
    if (!ImGui::InputDouble(Label(id, text).c_str(), &value, 0.0, 0.0, "%.6f", ImGuiInputTextFlags_EnterReturnsTrue))
        return false;
    SetFirst(values, py::float_(value));
    return true;
}

} // namespace

// [SECTION] Bindings

namespace {

// Unscoped, so that the members combine with | & ^ ~.
enum ScriptWindowFlag : std::int32_t {};

using W = pyIMGUI;
using ImGuiBinder = KzrapiBinder<py::class_<W, std::shared_ptr<W>>>;

// Windows

void BindImGuiWindows(ImGuiBinder& binder)
{
    // The lambdas ignore the IMGUI object they are called on: the open scopes are global to the
    // file, so a window begun through one instance can be ended through another.
    binder
        .Def("Begin",
             [](W&, const std::string& id, const std::string& text) { return BeginWindow(id, text, py::none(), 0); })
        .Def("Begin", [](W&, const std::string& id, const std::string& text, const py::object& list,
                         std::int32_t flags) { return BeginWindow(id, text, list, flags); })
        .Def("End", [](W&) { CloseNearest(ScriptImGuiScope::kWindow); })
        .Def("SetNextWindowPos",
             [](W&, float x, float y) {
                 // No condition means the position is applied at every call, so a script that
                 // calls this each frame pins the window. The zero pivot makes x, y the top left
                 // corner.
                 if (Ready("SetNextWindowPos"))
                     ImGui::SetNextWindowPos(ImVec2(x, y), ImGuiCond_None, ImVec2(0.0f, 0.0f));
             })
        .Def("SetNextWindowSize",
             [](W&, float w, float h) {
                 // Only a starting size: once ImGui knows a size for the window, the user's
                 // resizing is kept.
                 if (Ready("SetNextWindowSize"))
                     ImGui::SetNextWindowSize(ImVec2(w, h), ImGuiCond_FirstUseEver);
             })
        .Def("SetNextWindowSizeConstraints",
             [](W&, float minW, float minH, float maxW, float maxH) {
                 // Takes effect at the next Begin, so it must be called before it.
                 if (Ready("SetNextWindowSizeConstraints"))
                     ImGui::SetNextWindowSizeConstraints(ImVec2(minW, minH), ImVec2(maxW, maxH));
             })
        .Def("SetWindowPos",
             [](W&, float x, float y) {
                 // Moves the window being filled, so it belongs after Begin, unlike
                 // SetNextWindowPos.
                 if (Ready("SetWindowPos"))
                     ImGui::SetWindowPos(ImVec2(x, y), ImGuiCond_None);
             })
        .Def("SetWindowSize", [](W&, float w, float h) {
            // Applied at every call, so it overrides the user's resizing, which SetNextWindowSize
            // does not.
            if (Ready("SetWindowSize"))
                ImGui::SetWindowSize(ImVec2(w, h), ImGuiCond_None);
        });
}

// Layout

void BindImGuiLayout(ImGuiBinder& binder)
{
    binder
        .Def("SameLine",
             [](W&) {
                 // The negative spacing selects the style's default gap.
                 if (Ready("SameLine"))
                     ImGui::SameLine(0.0f, -1.0f);
             })
        .Def("Separator",
             [](W&) {
                 if (Ready("Separator"))
                     ImGui::Separator();
             })
        .Def("PushItemWidth",
             [](W&, float width) {
                 if (!Ready("PushItemWidth"))
                     return;
                 g_scopes.push_back(ScriptImGuiScope::kItemWidth);
                 // Script widths are in unscaled units: 100 at a GUI scale of 1.5 becomes 150
                 // pixels.
                 ImGui::PushItemWidth(width * GetGuiScale());
             })
        .Def("PopItemWidth", [](W&) { CloseNearest(ScriptImGuiScope::kItemWidth); });
}

// Menus

void BindImGuiMenus(ImGuiBinder& binder)
{
    // EndMenu and EndMenuBar belong only after a begin that returned true. After a refused inner
    // BeginMenu, an EndMenu would find the outer menu as the nearest one and close that.
    binder.Def("BeginMenuBar", [](W&) { return BeginMenuBar(); })
        .Def("EndMenuBar", [](W&) { CloseNearest(ScriptImGuiScope::kMenuBar); })
        .Def("BeginMenu", [](W&, const std::string& id, const std::string& text) { return BeginMenu(id, text, true); })
        .Def("BeginMenu", [](W&, const std::string& id, const std::string& text,
                             bool enabled) { return BeginMenu(id, text, enabled); })
        .Def("EndMenu", [](W&) { CloseNearest(ScriptImGuiScope::kMenu); })
        .Def("MenuItem", [](W&, const std::string& id, const std::string& text,
                            const std::string& shortcut) { return MenuItem(id, text, shortcut, false, true); })
        .Def("MenuItem", [](W&, const std::string& id, const std::string& text, const std::string& shortcut,
                            bool selected, bool enabled) { return MenuItem(id, text, shortcut, selected, enabled); });
}

// Trees, text and buttons

void BindImGuiTreesAndText(ImGuiBinder& binder)
{
    binder
        .Def("TreeNode",
             [](W&, const std::string& id, const std::string& text) {
                 // Only an opened node owes a TreePop; a closed one is not recorded.
                 if (!Ready("TreeNode") || !ImGui::TreeNode(Label(id, text).c_str()))
                     return false;
                 g_scopes.push_back(ScriptImGuiScope::kTreeNode);
                 return true;
             })
        .Def("TreePop", [](W&) { CloseNearest(ScriptImGuiScope::kTreeNode); })
        .Def("CollapsingHeader",
             [](W&, const std::string& id, const std::string& text) {
                 // Nothing is recorded, since a collapsing header has no closing call in ImGui.
                 return Ready("CollapsingHeader") && ImGui::CollapsingHeader(Label(id, text).c_str(), 0);
             })
        .Def("Text",
             [](W&, const std::string& text) {
                 // The text goes through "%s" so that a percent sign in it, as in "50%", is shown
                 // and not read as a format.
                 if (Ready("Text"))
                     ImGui::Text("%s", text.c_str());
             })
        .Def("Button", [](W&, const std::string& id, const std::string& text) {
            // A zero size fits the button to its label.
            return Ready("Button") && ImGui::Button(Label(id, text).c_str(), ImVec2(0.0f, 0.0f));
        });
}

// Value widgets

void BindImGuiValueWidgets(ImGuiBinder& binder)
{
    // The widgets here share one pattern: the value is read from the first element, handed to
    // ImGui as a local, and written back only when ImGui reports a change, in which case the call
    // returns true. Reading comes before Ready, so a bad list raises outside a frame too.
    binder
        .Def("Checkbox",
             [](W&, const std::string& id, const std::string& text, const py::object& list) {
                 PyObject* values = ValueList(list);
                 if (!values)
                     return false;
                 bool value = IntValue(values) != 0;
                 if (!Ready("Checkbox") || !ImGui::Checkbox(Label(id, text).c_str(), &value))
                     return false;
                 // Stored as a bool whatever was there before: a list [2] shows a ticked box, and
                 // a click makes it [False].
                 SetFirst(values, py::bool_(value));
                 return true;
             })
        .Def("RadioButton",
             [](W&, const std::string& id, const std::string& text, const py::object& list, std::int32_t button) {
                 PyObject* values = ValueList(list);
                 if (!values)
                     return false;
                 int value = IntValue(values);
                 // Buttons that share a list form a group, the list holding the chosen number.
                 // With [1], a click on the button numbered 3 makes it [3].
                 if (!Ready("RadioButton") || !ImGui::RadioButton(Label(id, text).c_str(), &value, button))
                     return false;
                 SetFirst(values, py::int_(value));
                 return true;
             })
        .Def("InputInt",
             [](W&, const std::string& id, const std::string& text, const py::object& list) {
                 PyObject* values = ValueList(list);
                 if (!values)
                     return false;
                 int value = IntValue(values);
                 // The step buttons change the value by 1, or by 100 with Ctrl held; typed text
                 // counts on Enter.
                 if (!Ready("InputInt") ||
                     !ImGui::InputInt(Label(id, text).c_str(), &value, 1, 100, ImGuiInputTextFlags_EnterReturnsTrue))
                     return false;
                 SetFirst(values, py::int_(value));
                 return true;
             })
        .Def("InputFloat", [](W&, const std::string& id, const std::string& text,
                              const py::object& list) { return InputDouble("InputFloat", id, text, list); })
        .Def("InputDouble", [](W&, const std::string& id, const std::string& text,
                               const py::object& list) { return InputDouble("InputDouble", id, text, list); })
        .Def("SliderInt",
             [](W&, const std::string& id, const std::string& text, const py::object& list, std::int32_t min,
                std::int32_t max) {
                 PyObject* values = ValueList(list);
                 if (!values)
                     return false;
                 int value = IntValue(values);
                 // Only the bounds are limited; the script's value is passed as it is.
                 if (!Ready("SliderInt") ||
                     !ImGui::SliderInt(Label(id, text).c_str(), &value, SliderBound(min), SliderBound(max), "%d"))
                     return false;
                 SetFirst(values, py::int_(value));
                 return true;
             })
        .Def("SliderFloat",
             [](W&, const std::string& id, const std::string& text, const py::object& list, double min, double max) {
                 PyObject* values = ValueList(list);
                 if (!values)
                     return false;
                 // ImGui works on a float here, so precision beyond it is lost on write-back: a
                 // result of 0.1 arrives in the list as about 0.10000000149.
                 float value = static_cast<float>(FloatValue(values));
                 if (!Ready("SliderFloat") ||
                     !ImGui::SliderFloat(Label(id, text).c_str(), &value, SliderBound(min), SliderBound(max), "%.3f"))
                     return false;
                 SetFirst(values, py::float_(value));
                 return true;
             });
}

} // namespace

// Registers the class first, then lets each group function add its methods through the one binder,
// and last adds the window flags that scripts pass to Begin.
void BindImGuiWrapper(py::module_& module)
{
    py::class_<pyIMGUI, std::shared_ptr<pyIMGUI>> cls(module, "IMGUI");
    cls.def(py::init<>());
    KzrapiBinder binder(cls, "IMGUI");
    BindImGuiWindows(binder);
    BindImGuiLayout(binder);
    BindImGuiMenus(binder);
    BindImGuiTreesAndText(binder);
    BindImGuiValueWidgets(binder);

    // Arithmetic: members combine with | & ^ ~ and pass as ints. Not copied
    // into the module's namespace.
    py::enum_<ScriptWindowFlag>(module, "ImGuiWindowFlags", py::arithmetic())
        .value("NoTitleBar", static_cast<ScriptWindowFlag>(ImGuiWindowFlags_NoTitleBar))
        .value("NoResize", static_cast<ScriptWindowFlag>(ImGuiWindowFlags_NoResize))
        .value("NoMove", static_cast<ScriptWindowFlag>(ImGuiWindowFlags_NoMove))
        .value("NoScrollbar", static_cast<ScriptWindowFlag>(ImGuiWindowFlags_NoScrollbar))
        .value("NoScrollWithMouse", static_cast<ScriptWindowFlag>(ImGuiWindowFlags_NoScrollWithMouse))
        .value("NoSavedSettings", static_cast<ScriptWindowFlag>(ImGuiWindowFlags_NoSavedSettings))
        .value("NoInputs", static_cast<ScriptWindowFlag>(ImGuiWindowFlags_NoInputs))
        .value("MenuBar", static_cast<ScriptWindowFlag>(ImGuiWindowFlags_MenuBar))
        .value("HorizontalScrollbar", static_cast<ScriptWindowFlag>(ImGuiWindowFlags_HorizontalScrollbar))
        .value("NoFocusOnAppearing", static_cast<ScriptWindowFlag>(ImGuiWindowFlags_NoFocusOnAppearing))
        .value("NoBringToFrontOnFocus", static_cast<ScriptWindowFlag>(ImGuiWindowFlags_NoBringToFrontOnFocus))
        .value("AlwaysVerticalScrollbar", static_cast<ScriptWindowFlag>(ImGuiWindowFlags_AlwaysVerticalScrollbar))
        .value("AlwaysHorizontalScrollbar", static_cast<ScriptWindowFlag>(ImGuiWindowFlags_AlwaysHorizontalScrollbar))
        .value("AlwaysUseWindowPadding", static_cast<ScriptWindowFlag>(ImGuiWindowFlags_AlwaysUseWindowPadding))
        .value("NoNavInputs", static_cast<ScriptWindowFlag>(ImGuiWindowFlags_NoNavInputs))
        .value("NoNavFocus", static_cast<ScriptWindowFlag>(ImGuiWindowFlags_NoNavFocus))
        .value("NoNav", static_cast<ScriptWindowFlag>(ImGuiWindowFlags_NoNav));
}
