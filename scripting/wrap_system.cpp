// The system class of kzrapi: clocks, the layout's file path and the
// Python folders, the global camera and its histories, the viewer's size,
// keys by virtual-key code, game pads and the depth-of-field values.
#include <imgui.h>
#include <pybind11/pybind11.h>

#include <array>
#include <stdexcept>

#include "core/app/app_base.h"
#include "layout/document/document.h"
#include "platform/encoding/utf.h"
#include "platform/system/clock.h"
#include "scripting/wrap_bindings.h"
#include "sim/sim_view_runtime.h"
#include "viewer/input_device.h"
#include "viewer/view_host.h"
#include "viewer/viewer_world.h"

namespace py = pybind11;

namespace {

// The pad buttons in the order GetGamepadButtonEnable tests them, with their
// place in the layout's button table (A, B, X, Y, up, down, left, right,
// LB, RB, START, BACK).
struct PadFlag {
    // bit is compared with the button mask a script passes, while index is the slot in the flag
    // array that GamepadButtonFlags returns. The two numberings differ, 0x1000 being slot 0, so
    // neither can be computed from the other.
    std::uint32_t bit;
    int index;
};
// Rows run from the lowest bit to the highest, and FirstPadButtonFlag relies on that order when a
// mask holds several bits. The size must match the number of rows: a missing row would become {0,
// 0}, and PadButtonFlagOfBit(0) would then give slot 0 instead of -1.
constexpr std::array<PadFlag, 12> kPadFlags = {{{0x0001, 4},
                                                {0x0002, 5},
                                                {0x0004, 6},
                                                {0x0008, 7},
                                                {0x0010, 10},
                                                {0x0020, 11},
                                                {0x0100, 8},
                                                {0x0200, 9},
                                                {0x1000, 0},
                                                {0x2000, 1},
                                                {0x4000, 2},
                                                {0x8000, 3}}};

// Pad numbers come straight from scripts, so the input device is asked only after this test. Valid
// numbers run from 0 to kPads - 1.
bool IsPad(std::int32_t pad)
{
    return pad >= 0 && pad < CInputDevice::kPads;
}

// Null is an ordinary result here, so each caller tests the pointer and falls back to doing
// nothing or to a neutral value.
CViewCameraControl* CameraControl(pyKZRSystem& w)
{
    // Called only for its check: a wrapper without a document throws here, whether or not there is
    // a camera control to return.
    w.Document();
    return ScriptRunCameraControl();
}

std::string FolderOf(const std::string& path)
{
    // Both separators are searched, so a path that mixes them is still cut at the last one.
    const std::size_t slash = path.find_last_of("/\\");
    // The + 1 keeps the separator: in "D:/maps/yard.dat" the last one is at index 7, so the first
    // 8 characters, "D:/maps/", are returned. A bare file name gives an empty string.
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// -1 while ImGui takes the keyboard or for keys other than A-Z and 0-9;
// else how long the key has been held (-1 up, 0 in the frame it went down).
double KeyStat(const std::string& key)
{
    if (key.empty())
        return 0.0;
    // Only the first character counts, so "AB" is read as "A". Lower-case letters fail the range
    // test below and give -1.
    const char c = key[0];
    if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')))
        return -1.0;
    // ImGui::GetIO needs a current context, so this test has to stand before it.
    if (!ImGui::GetCurrentContext())
        return -1.0;
    const ImGuiIO& io = ImGui::GetIO();
    if (io.WantCaptureKeyboard)
        return -1.0;
    // ASCII capitals and digits have the same values as their Windows virtual-key codes ('A' is
    // 65), so the character is the array index itself. The range test above also keeps the index
    // from being negative.
    return io.KeysDownDuration[static_cast<int>(c)];
}

// The getter is a template argument, so the lambda captures nothing and one body serves all twelve
// button bindings.
template <bool (CInputDevice::*Button)(int) const>
auto PadButton()
{
    return [](pyKZRSystem& w, std::int32_t pad) {
        w.Document();
        // The && stops at a bad pad number, so the getter is not called and the script gets False.
        return IsPad(pad) && (GetInputDevice().*Button)(pad);
    };
}

// The same pattern for the four stick axes, with a pointer to a GamepadState field in place of a
// getter.
template <std::int16_t GamepadState::*Stick>
auto PadStick()
{
    return [](pyKZRSystem& w, std::int32_t pad) {
        w.Document();
        // The signed 16-bit axis goes through StickAsUnsigned before the script sees it; a bad pad
        // number gives 0 without reading any state.
        return IsPad(pad) ? StickAsUnsigned(GetInputDevice().GetGamepadState(pad).*Stick) : 0;
    };
}

} // namespace

// Returning a reference spares the callers a null test: without a document the exception leaves
// the binding before it changes anything. Bindings that need no document still call this first to
// get the same error.
CKZRDocument& pyKZRSystem::Document() const
{
    if (!m_document)
        throw UnboundWrapperError();
    return *m_document;
}

// With several bits set, the earliest row wins: 0x0110 gives 10, because 0x0010 stands before
// 0x0100. A mask without a known bit gives -1, which callers must not use as an index.
int FirstPadButtonFlag(std::uint32_t mask)
{
    for (const PadFlag& flag : kPadFlags)
        if (mask & flag.bit)
            return flag.index;
    return -1;
}

// Wants exactly one button, unlike FirstPadButtonFlag: 0x1000 gives 0, but 0x3000 gives -1.
int PadButtonFlagOfBit(std::uint32_t bit)
{
    for (const PadFlag& flag : kPadFlags)
        if (bit == flag.bit)
            return flag.index;
    return -1;
}

namespace {

using SystemBinder = KzrapiBinder<py::class_<pyKZRSystem, std::shared_ptr<pyKZRSystem>>>;

// Clocks, the layout's path and the Python folders

void BindSystemClocksAndPaths(SystemBinder& b)
{
    // Does not ask for the document, so this call cannot raise the unbound error.
    b.Def("GetTYPE", [](pyKZRSystem&) { return static_cast<std::int32_t>(kWrapSystem); })
        .Def("GetSystemTime", [](pyKZRSystem& w) { return w.Document().GetRunTime(); })
        .Def("GetRealTime",
             [](pyKZRSystem& w) {
                 w.Document();
                 return CAppBase::Get()->GetElapsedTime();
             })
        .Def("GetUnixTime",
             [](pyKZRSystem& w) {
                 w.Document();
                 // Integer division drops the part of a second: 1999 ms gives 1.
                 return static_cast<std::int64_t>(platform::CurrentClockSource().UnixMilliseconds() / 1000);
             })
        // Whole paths (no length cut); folders end in "/".
        .Def("GetLayoutPath", [](pyKZRSystem& w) { return platform::Utf16ToUtf8(w.Document().GetLayoutPath()); })
        .Def("GetLayoutDir",
             [](pyKZRSystem& w) { return FolderOf(platform::Utf16ToUtf8(w.Document().GetLayoutPath())); })
        .Def("GetPythonUserLibPath",
             [](pyKZRSystem& w) {
                 w.Document();
                 // pybind11 decodes a std::string as UTF-8 when it makes a Python str, so the
                 // UTF-16 folder is converted first.
                 return platform::Utf16ToUtf8(CAppBase::Get()->GetPythonLibFolder());
             })
        .Def("GetPythonPipLibPath", [](pyKZRSystem& w) {
            w.Document();
            return platform::Utf16ToUtf8(CAppBase::Get()->GetPythonSitePackagesFolder());
        });
}

// The global camera and its histories

void BindSystemCamera(SystemBinder& b)
{
    b.Def("SetGlobalCameraPos",
          [](pyKZRSystem& w, py::list list) {
              // Fetched first so that an unbound wrapper raises its own error. A null control is
              // acted on only after the list is read, so a bad list raises even without a camera.
              CViewCameraControl* control = CameraControl(w);
              // Every item is read before anything changes.
              if (list.size() < 6)
                  throw py::index_error("list index out of range");
              double v[6];
              // The cast throws on an item that is not a number. Gathering the values in v means a
              // bad fifth item leaves the camera untouched.
              for (std::size_t i = 0; i < 6; ++i)
                  v[i] = list[i].cast<double>();
              const Vec3d eye{v[0], v[1], v[2]}, target{v[3], v[4], v[5]};
              // An eye placed on its target has no direction to look in, so the call is dropped
              // without an error.
              if (!control || (eye.x == target.x && eye.y == target.y && eye.z == target.z))
                  return;
              control->SetGlobalCameraPos(eye, target);
              // Comes after the position, so the switch to the global view finds the new eye and
              // target in place.
              control->SetViewGlobal(true);
          })
        .Def("GetGlobalCameraPos",
             [](pyKZRSystem& w) {
                 py::list list;
                 CViewCameraControl* control = CameraControl(w);
                 const Vec3d eye = control ? control->GetGlobalEye() : Vec3d{};
                 const Vec3d at = control ? control->GetGlobalTarget() : Vec3d{};
                 // Same order as SetGlobalCameraPos reads, so a script can save this list and pass
                 // it back. Without a control it holds six zeros, which that setter ignores
                 // because eye and target are equal.
                 for (double value : {eye.x, eye.y, eye.z, at.x, at.y, at.z})
                     list.append(value);
                 return list;
             })
        .Def("SetGlobalCameraFOV",
             [](pyKZRSystem& w, double degrees) {
                 CViewCameraControl* control = CameraControl(w);
                 // Values out of range are ignored, not clamped: 300 leaves the angle as it was.
                 // NaN fails both comparisons and is ignored too.
                 if (control && degrees >= 10.0 && degrees <= 270.0)
                     control->SetFOV(static_cast<float>(degrees));
             })
        .Def("GetGlobalCameraFOV",
             [](pyKZRSystem& w) {
                 CViewCameraControl* control = CameraControl(w);
                 return control ? static_cast<double>(control->GetFOV()) : 0.0;
             })
        .Def("PushGCHistory",
             [](pyKZRSystem& w) {
                 if (CViewCameraControl* control = CameraControl(w))
                     control->PushGCHistory();
             })
        .Def("PopGCHistory",
             [](pyKZRSystem& w) {
                 if (CViewCameraControl* control = CameraControl(w))
                     control->PopGCHistory();
             })
        .Def("IsEmptyGCHistory",
             [](pyKZRSystem& w) {
                 CViewCameraControl* control = CameraControl(w);
                 // No control counts as empty, so a script that pops until the history is empty
                 // also stops when there is no camera.
                 return !control || control->IsEmptyGCHistory();
             })
        .Def("BackViewHistory",
             [](pyKZRSystem& w) {
                 if (CViewCameraControl* control = CameraControl(w))
                     control->BackViewHistory();
             })
        .Def("IsEmptyViewHistory", [](pyKZRSystem& w) {
            CViewCameraControl* control = CameraControl(w);
            return !control || control->IsEmptyViewHistory();
        });
}

// The viewer's size, keys and game pads

void BindSystemInput(SystemBinder& b)
{
    b.Def("GetViewDX",
          [](pyKZRSystem& w) {
              w.Document();
              int width = 0, height = 0;
              GetViewHost().GetViewSize(width, height);
              return static_cast<double>(width);
          })
        .Def("GetViewDY",
             [](pyKZRSystem& w) {
                 w.Document();
                 int width = 0, height = 0;
                 GetViewHost().GetViewSize(width, height);
                 return static_cast<double>(height);
             })
        .Def("GetKeyStat",
             [](pyKZRSystem& w, const std::string& key) {
                 w.Document();
                 return KeyStat(key);
             })
        .Def("IsGamepadConnected",
             [](pyKZRSystem& w, std::int32_t pad) {
                 w.Document();
                 return IsPad(pad) && GetInputDevice().IsGamepadConnected(pad);
             })
        .Def("SetGamepadButtonEnable",
             [](pyKZRSystem& w, std::int32_t pad, std::int32_t buttons, bool flag) {
                 std::uint8_t* flags = w.Document().GamepadButtonFlags(pad);
                 if (!flags)
                     return;
                 // Changes every known button in the mask: 0x3000 sets slots 0 and 1. Unknown bits
                 // are passed over.
                 for (const PadFlag& entry : kPadFlags)
                     if (static_cast<std::uint32_t>(buttons) & entry.bit)
                         flags[entry.index] = flag ? 1 : 0;
             })
        .Def("GetGamepadButtonEnable",
             [](pyKZRSystem& w, std::int32_t pad, std::int32_t buttons) {
                 const std::uint8_t* flags = w.Document().GamepadButtonFlags(pad);
                 const int index = FirstPadButtonFlag(static_cast<std::uint32_t>(buttons));
                 // Answers for one button only, the first the table finds in the mask. The index
                 // test must come before flags[index], since an unknown mask gives -1.
                 return flags && index >= 0 && flags[index] != 0;
             })
        .Def("GetGamepadA", PadButton<&CInputDevice::GetGamepadA>())
        .Def("GetGamepadB", PadButton<&CInputDevice::GetGamepadB>())
        .Def("GetGamepadX", PadButton<&CInputDevice::GetGamepadX>())
        .Def("GetGamepadY", PadButton<&CInputDevice::GetGamepadY>())
        .Def("GetGamepadSTART", PadButton<&CInputDevice::GetGamepadSTART>())
        .Def("GetGamepadBACK", PadButton<&CInputDevice::GetGamepadBACK>())
        .Def("GetGamepadLB", PadButton<&CInputDevice::GetGamepadLB>())
        .Def("GetGamepadRB", PadButton<&CInputDevice::GetGamepadRB>())
        .Def("GetGamepadUP", PadButton<&CInputDevice::GetGamepadUP>())
        .Def("GetGamepadDOWN", PadButton<&CInputDevice::GetGamepadDOWN>())
        .Def("GetGamepadLEFT", PadButton<&CInputDevice::GetGamepadLEFT>())
        .Def("GetGamepadRIGHT", PadButton<&CInputDevice::GetGamepadRIGHT>())
        .Def("GetGamepadAnalogStickLX", PadStick<&GamepadState::leftX>())
        .Def("GetGamepadAnalogStickLY", PadStick<&GamepadState::leftY>())
        .Def("GetGamepadAnalogStickRX", PadStick<&GamepadState::rightX>())
        .Def("GetGamepadAnalogStickRY", PadStick<&GamepadState::rightY>());
}

// Depth of field

void BindSystemFocus(SystemBinder& b)
{
    b.Def("SetFocusParam", [](pyKZRSystem& w, double a, double b, double c, double d, double e) {
        w.Document();
        // Without a world the values are dropped and not kept for later.
        if (CViewerWorld* world = ScriptRunWorld())
            world->SetFocusParams(static_cast<float>(a), static_cast<float>(b), static_cast<float>(c),
                                  static_cast<float>(d), static_cast<float>(e));
    });
}

} // namespace

void BindSystemWrapper(py::module_& m)
{
    py::class_<pyKZRSystem, std::shared_ptr<pyKZRSystem>> cls(m, "KZRSystem");
    cls.def(py::init<>());
    // The binder's template argument is deduced from cls and has to come out as SystemBinder,
    // which the four Bind functions take. A change of holder type must be made in both places.
    KzrapiBinder b(cls, "KZRSystem");
    BindSystemClocksAndPaths(b);
    BindSystemCamera(b);
    BindSystemInput(b);
    BindSystemFocus(b);
}
