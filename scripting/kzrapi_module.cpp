// The module kzrapi: the entry point with its interpreter version test, the
// module functions (the layout, system and ImGui wrappers, the script log,
// the curve functions) and the classes in the order scripts see them. Every
// binding goes through the binding table (kzrapi_binding.h).
//
// Index
//   [SECTION] Wrappers
//   [SECTION] Curves
//   [SECTION] Registrations
//   [SECTION] Module
#include "scripting/kzrapi_module.h"

#include <pybind11/pybind11.h>

#include <fmt/format.h>

#include <cmath>
#include <iterator>
#include <stdexcept>
#include <type_traits>

#include "content/cars/car.h"
#include "core/math/geometry.h"
#include "core/math/virtual_data.h"
#include "layout/document/core/document.h"
#include "layout/objects/base/object/layout_object.h"
#include "layout/objects/trains/train.h"
#include "platform/encoding/utf.h"
#include "scripting/kzrapi_binding.h"
#include "scripting/script_imgui.h"
#include "scripting/script_runtime.h"
#include "scripting/script_wrappers.h"
#include "scripting/wrap_bindings.h"
#include "scripting/wrap_objects.h"
#include "scripting/wrap_rolling_stock.h"
#include "sim/object_run_record.h"
#include "sim/sim_view_runtime.h"
#include "viewer/viewer_world.h"

namespace py = pybind11;

// [SECTION] Wrappers

std::int32_t WrapperTypeOfObjectType(std::int32_t typeCode)
{
    // A code without a wrapper type gives -1, while the opposite direction,
    // ObjectTypeOfWrapperType, reports failure with 0. The two results cannot be tested the same
    // way.
    switch (typeCode) {
    case kTypeSysTrain:
        return kWrapTrain;
    case kTypeSysCamera:
        return kWrapCamera;
    case kTypeSysBell:
        return kWrapBell;
    case kTypeSysATS:
        return kWrapATS;
    case kTypeSysMotionPath:
        return kWrapMotionPath;
    case kTypeSysEmitter:
        return kWrapEmitter;
    case kTypeRailPoint:
        return kWrapPoint;
    case kTypeRailSignal:
        return kWrapSignal;
    case kTypeStructureCrossing:
        return kWrapCrossing;
    case kTypeRailTurntable:
        return kWrapTurntable;
    case kTypeStructureCar:
        return kWrapVehicle;
    default:
        return -1;
    }
}

// Inverts WrapperTypeOfObjectType by trying type codes until one maps to the wanted wrapper type,
// so the pairs stand in one switch only. A new object type that scripts may address by type needs
// a case in that switch and an entry in the list here. The answer 0 means no object type, and
// Multicast then sends nothing.
std::int32_t ObjectTypeOfWrapperType(std::int32_t wrapperType)
{
    // Road vehicles (260) are not reached by type.
    if (wrapperType == kWrapVehicle || wrapperType == kWrapLayout || wrapperType == kWrapCar)
        return 0;
    // For kWrapPoint the loop passes the six system types, which map to other wrapper types, and
    // returns kTypeRailPoint. An unknown wrapper type, -1 included, matches no entry and ends at
    // the 0 below.
    for (std::int32_t type :
         {kTypeSysTrain, kTypeSysCamera, kTypeSysBell, kTypeSysATS, kTypeSysMotionPath, kTypeSysEmitter, kTypeRailPoint,
          kTypeRailSignal, kTypeStructureCrossing, kTypeRailTurntable})
        if (WrapperTypeOfObjectType(type) == wrapperType)
            return type;
    return 0;
}

// Ties the wrapper to an object, or unties it when object is null: Object() then throws, while
// GetDict() depends only on the dict given here. The name is converted from UTF-16 once, at this
// point, so a later change of object->name does not reach m_name by itself.
void pyKZRData::Bind(CKZRData* object, pybind11::object dict)
{
    m_object = object;
    m_name = object ? platform::Utf16ToUtf8(object->name) : std::string();
    m_dict = std::move(dict);
}

// Bindings can call this without a test of their own, because CountedCall catches the exception
// and raises it again with the class and method name. A caller outside a binding gets the plain
// UnboundWrapperError.
CKZRData& pyKZRData::Object() const
{
    if (!m_object)
        throw UnboundWrapperError();
    return *m_object;
}

// The test is for an empty handle, not for None, so a handle that holds None counts as bound. The
// result refers to the same Python object as m_dict, so what a script stores in it is still there
// at the next call.
py::object pyKZRData::GetDict() const
{
    if (!m_dict)
        throw UnboundWrapperError();
    return m_dict;
}

// Tests m_car alone, and GetDict below tests m_dict alone, so one of the two can throw while the
// other still answers.
CKZRCar& pyKZRCar::Car() const
{
    if (!m_car)
        throw UnboundWrapperError();
    return *m_car;
}

py::object pyKZRCar::GetDict() const
{
    if (!m_dict)
        throw UnboundWrapperError();
    return m_dict;
}

// Layout bindings also call this just for its throw, before they ask for the runtime, so that a
// layout wrapper made by a script fails with the unbound message even while a layout is running.
CKZRDocument& pyKZRLayout::Document() const
{
    if (!m_document)
        throw UnboundWrapperError();
    return *m_document;
}

py::object pyKZRLayout::GetDict() const
{
    if (!m_dict)
        throw UnboundWrapperError();
    return m_dict;
}

// [SECTION] Curves

namespace kzrapi_curves {

// leap, gammacorrect, bias and gain take a parameter of 0..1 and answer the
// ends outside it; a NaN goes to the formula.
double Leap(double a, double b, double t)
{
    // leap(10, 20, 1.5) gives 20, not the 25 that plain interpolation would reach. Both
    // comparisons are false for a NaN, which is how it gets to Lerp.
    return t < 0.0 ? a : (t > 1.0 ? b : Lerp(a, b, t));
}

// step, pulse, clamp and smoothstep work on any x: their formulas hold
// everywhere (a range test of x against 0..1 would give clamp(5, 0, 10) =
// 10 and step(-2, -1) = 0).
double StepAt(double a, double x)
{
    return Step(a, x);
}

double Pulse(double a, double b, double x)
{
    // The difference of two steps is 1 between a and b and 0 outside: pulse(2, 5, 3) is 1 - 0 = 1
    // and pulse(2, 5, 7) is 1 - 1 = 0. With the edges swapped the sign turns, so pulse(5, 2, 3) is
    // 0 - 1 = -1.
    return Step(a, x) - Step(b, x);
}

double ClampTo(double x, double a, double b)
{
    // Here x is the first argument, whereas step, pulse and smoothstep take it last. Scripts pass
    // these by position, so the order is part of the interface.
    return Clamp(x, a, b);
}

// With a = b the curve is a step at a rather than a division by zero.
double SmoothStepBetween(double a, double b, double x)
{
    return SmoothStep(a, b, x);
}

double GammaCorrectCurve(double g, double x)
{
    // The range test is on x, the second argument; g goes on unchecked. An x of 1.5 gives 1 and an
    // x of -0.2 gives 0 without a call of GammaCorrect, but exactly 0 and exactly 1 do reach it.
    return x < 0.0 ? 0.0 : (x > 1.0 ? 1.0 : GammaCorrect(g, x));
}

double BiasCurve(double b, double t)
{
    // Outside the range the answer does not depend on b: a t of 2 gives 1 for whatever b is
    // passed.
    return t < 0.0 ? 0.0 : (t > 1.0 ? 1.0 : Bias(b, t));
}

double GainCurve(double g, double t)
{
    return t < 0.0 ? 0.0 : (t > 1.0 ? 1.0 : Gain(g, t));
}

} // namespace kzrapi_curves

// [SECTION] Registrations

namespace {

// Looks the runtime up at each call instead of keeping a pointer, so a binding called when no
// layout runs raises a RuntimeError in the script. CountedCall rewrites only UnboundWrapperError,
// so this message reaches the script unchanged.
CScriptRuntime& Runtime()
{
    CScriptRuntime* runtime = CScriptRuntime::Running();
    if (!runtime)
        throw std::runtime_error("no layout is running");
    return *runtime;
}

// The reference returned is not an owner: the local handle is released on return, so the wrapper
// has to be kept alive elsewhere while the reference is used. Callers here use it within one
// expression.
pyKZRLayout& LayoutOfRun()
{
    py::object layout = Runtime().LayoutWrapper();
    if (layout.is_none())
        throw std::runtime_error("no layout is running");
    return layout.cast<pyKZRLayout&>();
}

// Unlike the functions that go through Runtime(), this drops the text silently when no layout is
// running, so a LOG call does not raise for that reason.
void Log(const char* source, const std::string& text)
{
    if (CScriptRuntime* runtime = CScriptRuntime::Running())
        runtime->AppendLog(source, 0, text);
}

// One owner's registrations: the object, or none (the layout). Cars
// register nothing of their own.
struct Owner {
    // Null stands for the layout itself, and RegisterEvent is then given a null object.
    CKZRData* object = nullptr;
};

// Shared by the timer, time and after registrations, which differ only in the name passed in. The
// same time goes into the params dict and into the record's own time argument. The result is the
// id that ResetEvent takes, or 0 when no record was made.
std::int32_t Register(const Owner& owner, const char* name, double time, std::int32_t user)
{
    CScriptRuntime& runtime = Runtime();
    py::dict params;
    params["time"] = py::float_(time);
    CEventInfo* record = runtime.RegisterEvent(name, owner.object, nullptr, params, user, time, 0, runtime.Now());
    return record ? record->id : 0;
}

// A frame event has no time of its own, so it registers with empty params and a time of 0. As in
// Register, 0 as the result means that nothing was registered.
std::int32_t RegisterFrame(const Owner& owner, std::int32_t user)
{
    CScriptRuntime& runtime = Runtime();
    CEventInfo* record = runtime.RegisterEvent("frame", owner.object, nullptr, py::dict(), user, 0.0, 0, runtime.Now());
    return record ? record->id : 0;
}

// Only an upper-case letter or a digit, the first character of the text.
std::int32_t RegisterKeyDown(const Owner& owner, const std::string& key, std::int32_t user)
{
    // Guards the access to key[0] below. An empty text is answered with 0, like a key that is not
    // accepted, and raises nothing.
    if (key.empty())
        return 0;
    // Characters after the first are ignored: "A1" registers A, while "a" is refused with 0
    // because lower case is not folded to upper case.
    const char c = key[0];
    if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')))
        return 0;
    CScriptRuntime& runtime = Runtime();
    py::dict params;
    // The key travels in two forms: as a one-character string in params, and as the character's
    // number in the argument where the other registrations pass 0. For "A" these are the string
    // "A" and 65.
    params["keycode"] = py::str(std::string(1, c));
    CEventInfo* record = runtime.RegisterEvent("keydown", owner.object, nullptr, params, user, 0.0, c, runtime.Now());
    return record ? record->id : 0;
}

// The registrations of the layout, taking the owner from the wrapper.
template <class Binder, class OwnerOf>
void AddRegistrations(Binder& b, OwnerOf ownerOf)
{
    using W = typename std::remove_reference_t<decltype(b.GetScope())>::type;
    // Each lambda captures ownerOf by value because the bound functions outlive this call.
    // ownerOf(w) runs before anything is registered, so a wrapper without an owner throws and
    // leaves no event behind. Each overload takes its own table row, the one with the user value
    // first; the short form passes 0 for it.
    b.Def("SetEventTimer", [ownerOf](W& w, double t, std::int32_t u) { return Register(ownerOf(w), "timer", t, u); })
        .Def("SetEventTimer", [ownerOf](W& w, double t) { return Register(ownerOf(w), "timer", t, 0); })
        .Def("SetEventTime", [ownerOf](W& w, double t, std::int32_t u) { return Register(ownerOf(w), "time", t, u); })
        .Def("SetEventTime", [ownerOf](W& w, double t) { return Register(ownerOf(w), "time", t, 0); })
        .Def("SetEventAfter", [ownerOf](W& w, double t, std::int32_t u) { return Register(ownerOf(w), "after", t, u); })
        .Def("SetEventAfter", [ownerOf](W& w, double t) { return Register(ownerOf(w), "after", t, 0); })
        .Def("SetEventFrame", [ownerOf](W& w, std::int32_t u) { return RegisterFrame(ownerOf(w), u); })
        .Def("SetEventFrame", [ownerOf](W& w) { return RegisterFrame(ownerOf(w), 0); })
        .Def("SetEventKeyDown",
             [ownerOf](W& w, const std::string& k, std::int32_t u) { return RegisterKeyDown(ownerOf(w), k, u); })
        .Def("SetEventKeyDown", [ownerOf](W& w, const std::string& k) { return RegisterKeyDown(ownerOf(w), k, 0); })
        .Def("ResetEvent", [ownerOf](W& w, std::int32_t id) {
            ownerOf(w); // a wrapper whose owner is gone raises
            Runtime().ResetEvent(id);
        });
}

// The operations every scripted layout object shares; `focus` adds those of
// the objects that can take the user's focus (points, turntables, cameras,
// trains).
// [x, y, z] of the object's position; trains answer their own.
template <class W>
py::list PositionList(W& w)
{
    // The choice is made at compile time, so each wrapper class gets only the branch that fits it.
    if constexpr (std::is_same_v<W, pyKZRTrain>) {
        return TrainPositionList(w);
    } else {
        // GetPosition may answer null. The script then still gets a list of three numbers, taken
        // from a default Vec3d, and not None or an error.
        const Vec3d* position = w.Object().GetPosition();
        const Vec3d at = position ? *position : Vec3d{};
        py::list list;
        list.append(at.x);
        list.append(at.y);
        list.append(at.z);
        return list;
    }
}

// Registers one wrapper class and its shared methods, and returns the class so that the caller can
// add the type's own operations. The rows of the shared methods therefore come first in the
// class's part of the table, then the focus rows, then the operations. Changing focus or the order
// of the Def calls means changing kzrapi_bindings.def in the same way.
template <class W>
py::class_<W, std::shared_ptr<W>> BindObjectClass(py::module_& m, const char* name, bool constructible, bool focus)
{
    py::class_<W, std::shared_ptr<W>> cls(m, name);
    // The constructor is defined on the class directly and takes no table row. A wrapper made
    // through it has no object yet, so the methods that call Object() raise until Bind gives it
    // one.
    if (constructible)
        cls.def(py::init<>());
    KzrapiBinder b(cls, name);
    // GetTYPE does not go through Object(), whereas GetID and most of the methods after it do and
    // so fail on an unbound wrapper.
    b.Def("GetTYPE", [](W& w) { return w.GetTYPE(); })
        .Def("GetDict", [](W& w) { return w.GetDict(); })
        .Def("GetID", [](W& w) { return w.Object().GetObjectId(); })
        .Def("GetNAME",
             [](W& w) {
                 // Called only for its throw: without it an unbound wrapper would go straight to
                 // GetNAME and miss the unbound error.
                 w.Object();
                 return w.GetNAME();
             })
        .Def("ExistScript", [](W& w) { return w.Object().GetScript() != nullptr; })
        .Def("GetPosition", [](W& w) { return PositionList(w); })
        .Def("GetRotate", [](W& w) { return w.Object().rotation; })
        // The getters only look a value up; they never make one.
        .Def("GetStatusDataInt",
             [](W& w, const std::string& key) -> std::int64_t {
                 // A missing key and a value of another type both give 0, with no conversion: a
                 // key that holds the float 2.5 reads as 0 here. A script cannot tell either case
                 // from a stored 0.
                 const CVirtualData* value = FindStatusData(w.Object(), key);
                 return value && value->GetType() == CVirtualData::kTypeInt64 ? value->GetInt64() : 0;
             })
        .Def("GetStatusDataFloat",
             [](W& w, const std::string& key) {
                 // The type must match here too, so an integer 3 stored by SetStatusDataInt reads
                 // as 0.0.
                 const CVirtualData* value = FindStatusData(w.Object(), key);
                 return value && value->GetType() == CVirtualData::kTypeFloat ? value->GetDouble() : 0.0;
             })
        .Def("GetStatusDataString",
             [](W& w, const std::string& key) {
                 // Numbers are not turned into text; a key that holds one gives an empty string,
                 // as a missing key does.
                 const CVirtualData* value = FindStatusData(w.Object(), key);
                 return value && value->GetType() == CVirtualData::kTypeText ? value->GetTextSlot() : std::string();
             })
        .Def("SetStatusDataInt",
             [](W& w, const std::string& key, std::int64_t number) {
                 // SetStatusData may answer null, in which case nothing is written and the script
                 // gets False. The float and string setters below follow the same pattern.
                 CVirtualData* value = SetStatusData(w.Object(), key);
                 if (value)
                     value->SetInt64(number);
                 return value != nullptr;
             })
        .Def("SetStatusDataFloat",
             [](W& w, const std::string& key, double number) {
                 CVirtualData* value = SetStatusData(w.Object(), key);
                 if (value)
                     value->SetFloat(number);
                 return value != nullptr;
             })
        .Def("SetStatusDataString",
             [](W& w, const std::string& key, const std::string& text) {
                 CVirtualData* value = SetStatusData(w.Object(), key);
                 if (value)
                     value->SetText(text);
                 return value != nullptr;
             })
        .Def("ResetStoreCMD", [](W& w) { w.Object().ResetStoreCMD(); })
        .Def("SetUserEventFunction", [](W& w, const std::string& function) { SetUserFunc(w.Object(), function); })
        .Def("ClearUserEventFunction", [](W& w) { ClearUserEventFunction(w.Object()); })
        .Def("GetUserEventFunction", [](W& w) { return GetUserEventFunction(w.Object()); })
        .Def("SetEventAfter",
             [](W& w, double t, std::int32_t u) { return Register(Owner{&w.Object()}, "after", t, u); })
        .Def("SetEventAfter", [](W& w, double t) { return Register(Owner{&w.Object()}, "after", t, 0); })
        .Def("SetEventTime", [](W& w, double t, std::int32_t u) { return Register(Owner{&w.Object()}, "time", t, u); })
        .Def("SetEventTime", [](W& w, double t) { return Register(Owner{&w.Object()}, "time", t, 0); })
        .Def("SetEventTimer",
             [](W& w, double t, std::int32_t u) { return Register(Owner{&w.Object()}, "timer", t, u); })
        .Def("SetEventTimer", [](W& w, double t) { return Register(Owner{&w.Object()}, "timer", t, 0); })
        .Def("SetEventFrame", [](W& w, std::int32_t u) { return RegisterFrame(Owner{&w.Object()}, u); })
        .Def("SetEventFrame", [](W& w) { return RegisterFrame(Owner{&w.Object()}, 0); })
        .Def("ResetEvent", [](W& w, std::int32_t id) {
            // Called only for its throw, so that an unbound wrapper cannot cancel events. The id
            // alone goes to the runtime; the object is not passed with it.
            w.Object();
            Runtime().ResetEvent(id);
        });
    // Classes without focus stop here and take no rows for the key and camera methods, so the
    // table must list those rows only for classes bound with focus set.
    if (!focus)
        return cls;
    b.Def("SetEventKeyDown",
          [](W& w, const std::string& k, std::int32_t u) { return RegisterKeyDown(Owner{&w.Object()}, k, u); })
        .Def("SetEventKeyDown", [](W& w, const std::string& k) { return RegisterKeyDown(Owner{&w.Object()}, k, 0); })
        .Def("IsActive",
             [](W& w) {
                 // The object is fetched before the camera control, so an unbound wrapper raises
                 // even when there is no control. A bound one then gets False.
                 CKZRData& object = w.Object();
                 const CViewCameraControl* control = ScriptRunCameraControl();
                 return control && control->GetActiveObject() == &object;
             })
        .Def("IsView",
             [](W& w) {
                 CKZRData& object = w.Object();
                 const CViewCameraControl* control = ScriptRunCameraControl();
                 return control && control->GetViewObject() == &object;
             })
        .Def("SetActive",
             [](W& w) {
                 // Same order as in IsActive: an unbound wrapper raises, while a missing camera
                 // control turns the call into a silent no-op.
                 CKZRData& object = w.Object();
                 if (CViewCameraControl* control = ScriptRunCameraControl())
                     control->SetActive(&object);
             })
        .Def("SetView", [](W& w) {
            CKZRData& object = w.Object();
            if (CViewCameraControl* control = ScriptRunCameraControl())
                control->SetView(&object);
        });
    return cls;
}

// A broadcast's user value is optional: each entry point is bound twice.
template <class Binder, class Fn>
void DefBroadcast(Binder& b, const char* name, Fn fn)
{
    using W = pyKZRLayout;
    // The document test comes before Runtime(), so the unbound error wins when both would fail.
    // This overload takes the first of the two rows of the name and the one without the user value
    // takes the second; the short form sends 0.
    b.Def(name, [fn](W& w, const std::string& message, const py::dict& params, std::int32_t user) {
        w.Document();
        fn(Runtime(), message, params, user);
    });
    b.Def(name, [fn](W& w, const std::string& message, const py::dict& params) {
        w.Document();
        fn(Runtime(), message, params, 0);
    });
}

template <class Binder, class Fn>
void DefTargetedBroadcast(Binder& b, const char* name, Fn fn)
{
    using W = pyKZRLayout;
    // Works as DefBroadcast does, with a number before the message. Its meaning is left to fn:
    // Multicast reads it as a wrapper type, SendBRDObject as an id.
    b.Def(name, [fn](W& w, std::int32_t target, const std::string& message, const py::dict& params, std::int32_t user) {
        w.Document();
        fn(Runtime(), target, message, params, user);
    });
    b.Def(name, [fn](W& w, std::int32_t target, const std::string& message, const py::dict& params) {
        w.Document();
        fn(Runtime(), target, message, params, 0);
    });
}

void BindModuleFunctions(py::module_& m)
{
    // The scope is the module itself, so the class name given for the table is "kzrapi". These
    // rows must stand first in the table, because BindKzrapi calls this function before it binds a
    // class.
    KzrapiBinder b(m, "kzrapi");
    // LAYOUT hands on whatever the runtime holds, None included, whereas SYSTEM and ImGui go
    // through LayoutOfRun and raise when there is no layout wrapper.
    b.Def("LAYOUT", [] { return Runtime().LayoutWrapper(); })
        .Def("SYSTEM", [] { return LayoutOfRun().System(); })
        .Def("ImGui", [] { return LayoutOfRun().ImGui(); })
        // Tried in this order: an int within 32 bits logs as "int", a larger
        // one as "int64", a float always as "float".
        .Def("LOG", [](const std::string& text) { Log("string", text); })
        .Def("LOG", [](std::int32_t value) { Log("int", std::to_string(value)); })
        .Def("LOG", [](float value) { Log("float", fmt::format("{:f}", value)); })
        .Def("LOG", [](std::int64_t value) { Log("int64", std::to_string(value)); })
        .Def("LOG", [](double value) { Log("double", fmt::format("{:f}", value)); })
        .Def("CLEARLOG",
             [] {
                 // Empties the log of the running layout; without one there is nothing to clear
                 // and the call does nothing.
                 if (CScriptRuntime* runtime = CScriptRuntime::Running())
                     runtime->Log().clear();
             })
        .Def("leap", [](double a, double b, double t) { return kzrapi_curves::Leap(a, b, t); })
        .Def("step", [](double a, double x) { return kzrapi_curves::StepAt(a, x); })
        .Def("pulse", [](double a, double b, double x) { return kzrapi_curves::Pulse(a, b, x); })
        .Def("clamp", [](double x, double a, double b) { return kzrapi_curves::ClampTo(x, a, b); })
        .Def("smoothstep", [](double a, double b, double x) { return kzrapi_curves::SmoothStepBetween(a, b, x); })
        .Def("gammacorrect", [](double g, double x) { return kzrapi_curves::GammaCorrectCurve(g, x); })
        .Def("bias", [](double b, double t) { return kzrapi_curves::BiasCurve(b, t); })
        .Def("gain", [](double g, double t) { return kzrapi_curves::GainCurve(g, t); });
}

void BindLayout(py::module_& m)
{
    py::class_<pyKZRLayout, std::shared_ptr<pyKZRLayout>> cls(m, "KZRLayout");
    // A layout wrapper a script makes is bound to nothing; it never touches
    // the run's own layout wrapper.
    cls.def(py::init<>());
    KzrapiBinder b(cls, "KZRLayout");
    // GetTYPE ignores its wrapper and so works on an unbound one too, whereas GetDict raises when
    // no dict was bound.
    b.Def("GetTYPE", [](pyKZRLayout&) {
         return static_cast<std::int32_t>(kWrapLayout);
     }).Def("GetDict", [](pyKZRLayout& w) { return w.GetDict(); });
    BindLayoutStatus(b);
    // The callback tests the document and then returns an empty Owner, which makes the events
    // belong to the layout and not to an object.
    AddRegistrations(b, [](const pyKZRLayout& w) {
        w.Document();
        return Owner{};
    });
    BindLayoutWorld(b);
    DefBroadcast(b, "Broadcast", [](CScriptRuntime& r, const std::string& msg, const py::dict& p, std::int32_t u) {
        r.Broadcast(msg, p, u);
    });
    DefTargetedBroadcast(
        b, "Multicast",
        [](CScriptRuntime& r, std::int32_t type, const std::string& msg, const py::dict& p, std::int32_t u) {
            // Scripts pass a wrapper type, but the runtime works with object type codes. Where
            // ObjectTypeOfWrapperType gives 0, as for vehicles, cars, the layout and unknown
            // numbers, the message is dropped without an error.
            if (const std::int32_t objectType = ObjectTypeOfWrapperType(type))
                r.Multicast(objectType, msg, p, u);
        });
    DefTargetedBroadcast(b, "MulticastCar",
                         [](CScriptRuntime& r, std::int32_t train, const std::string& msg, const py::dict& p,
                            std::int32_t u) { r.MulticastCar(train, msg, p, u); });
    DefBroadcast(b, "SendBRDLayout", [](CScriptRuntime& r, const std::string& msg, const py::dict& p, std::int32_t u) {
        r.SendBRDLayout(msg, p, u);
    });
    DefTargetedBroadcast(b, "SendBRDObject",
                         [](CScriptRuntime& r, std::int32_t id, const std::string& msg, const py::dict& p,
                            std::int32_t u) { r.SendBRDObject(id, msg, p, u); });
    DefTargetedBroadcast(b, "SendBRDCar",
                         [](CScriptRuntime& r, std::int32_t id, const std::string& msg, const py::dict& p,
                            std::int32_t u) { r.SendBRDCar(id, msg, p, u); });
    BindLayoutObjects(b);
}

// Runs the whole registration in table order: module functions, helper classes, the layout, the
// object classes and last the cars. Moving a call without moving its rows makes TakeRow throw at
// the first row that differs, and the import fails.
void BindKzrapi(py::module_& m)
{
    // g_nextRow outlives an interpreter, so a second load of the module in one process would
    // otherwise start where the first one stopped.
    kzrapi_detail::RestartRows();
    m.doc() = "KZRQJ module.";
    BindModuleFunctions(m);

    py::class_<pyKZRTrainSearchList> searchList(m, "KZRTrainSearchList");
    searchList.def(py::init<>());
    // The fields are bound as methods, so a script writes e.UNITID() with parentheses. The binder
    // can be a temporary because the bound functions keep the row number and not the binder.
    KzrapiBinder(searchList, "KZRTrainSearchList")
        .Def("DATATYPE", [](pyKZRTrainSearchList& e) { return e.DATATYPE; })
        .Def("UNITID", [](pyKZRTrainSearchList& e) { return e.UNITID; })
        .Def("DISTANCE", [](pyKZRTrainSearchList& e) { return e.DISTANCE; })
        .Def("FRONT", [](pyKZRTrainSearchList& e) { return e.FRONT; });

    BindImGuiWrapper(m);

    BindSystemWrapper(m);
    BindSpriteWrapper(m);
    BindSkyWrapper(m);

    BindLayout(m);

    auto vehicleClass = BindObjectClass<pyKZRVehicle>(m, "KZRVehicle", true, false);
    BindVehicleOperations(vehicleClass);
    auto signalClass = BindObjectClass<pyKZRSignal>(m, "KZRSignal", true, false);
    BindSignalOperations(signalClass);
    auto pointClass = BindObjectClass<pyKZRPoint>(m, "KZRPoint", true, true);
    BindPointOperations(pointClass);
    auto turntableClass = BindObjectClass<pyKZRTurntable>(m, "KZRTurntable", true, true);
    BindTurntableOperations(turntableClass);
    auto crossingClass = BindObjectClass<pyKZRCrossing>(m, "KZRCrossing", true, false);
    BindCrossingOperations(crossingClass);
    auto cameraClass = BindObjectClass<pyKZRCamera>(m, "KZRCamera", true, true);
    BindCameraOperations(cameraClass);
    auto bellClass = BindObjectClass<pyKZRBell>(m, "KZRBell", true, false);
    BindBellOperations(bellClass);
    auto atsClass = BindObjectClass<pyKZRATS>(m, "KZRATS", true, false);
    BindATSOperations(atsClass);
    // Emitters, motion paths and trains are bound without a constructor, so a script cannot make
    // such a wrapper itself and gets them only from the run.
    auto emitterClass = BindObjectClass<pyKZREmitter>(m, "KZREmitter", false, false);
    BindEmitterOperations(emitterClass);
    auto motionPathClass = BindObjectClass<pyKZRMotionPath>(m, "KZRMotionPath", false, false);
    BindMotionPathOperations(motionPathClass);
    auto trainClass = BindObjectClass<pyKZRTrain>(m, "KZRTrain", false, true);
    BindTrainOperations(trainClass);

    // Cars do not use BindObjectClass: their wrapper holds a CKZRCar, not a CKZRData, so the
    // shared object methods do not apply. No constructor is bound here either.
    py::class_<pyKZRCar, std::shared_ptr<pyKZRCar>> car(m, "KZRCar");
    KzrapiBinder carBinder(car, "KZRCar");
    carBinder.Def("GetTYPE", [](pyKZRCar&) { return static_cast<std::int32_t>(kWrapCar); })
        .Def("GetID", [](pyKZRCar& w) { return w.Car().id; });
    BindCarOperations(car);

    // TakeRow catches a wrong or surplus binding; this catches the opposite case, a table row that
    // no Def call took. The exception becomes an ImportError in PyInit_kzrapi.
    if (kzrapi_detail::TakeRowsLeft() != 0)
        throw std::logic_error("kzrapi: rows of the binding table were not bound");
}

} // namespace

// [SECTION] Module

bool IsInterpreterVersionCompatible(std::string_view interpreter, std::string_view builtFor)
{
    // substr stops at the end of a shorter text, so an interpreter text of "3" against "3.11"
    // compares unequal and is refused.
    if (interpreter.substr(0, builtFor.size()) != builtFor)
        return false;
    // The character after the prefix must not be a digit, or "3.1" would accept "3.10.4". With
    // "3.1.5" the next character is a dot and the test passes. The size comparison comes first
    // because with equal lengths there is no next character to read.
    return interpreter.size() == builtFor.size() ||
           !std::isdigit(static_cast<unsigned char>(interpreter[builtFor.size()]));
}

std::string InterpreterVersionMismatchText(std::string_view interpreter, std::string_view builtFor)
{
    return fmt::format("Python version mismatch: module was compiled for Python {}, but the interpreter version is "
                       "incompatible: {}.",
                       builtFor, interpreter);
}

namespace {
// Has static storage because the interpreter keeps using the definition after PyInit_kzrapi has
// returned.
py::module_::module_def g_moduleDef;
} // namespace

extern "C" PyObject* PyInit_kzrapi()
{
    const char* version = Py_GetVersion();
    // The version test comes before the first use of pybind11, so a mismatch ends in a readable
    // ImportError.
    if (!IsInterpreterVersionCompatible(version, KZR_PYTHON_VERSION)) {
        PyErr_SetString(PyExc_ImportError, InterpreterVersionMismatchText(version, KZR_PYTHON_VERSION).c_str());
        return nullptr;
    }
    try {
        // Sets up pybind11's shared state before the module and its classes are registered. It
        // stands inside the try block so that a failure here is also reported as a Python error.
        py::detail::get_internals();
        py::module_ m = py::module_::create_extension_module("kzrapi", nullptr, &g_moduleDef);
        BindKzrapi(m);
        // Gives the reference up to the interpreter; without release the local handle would drop
        // it on return.
        return m.release().ptr();
    } catch (py::error_already_set& e) {
        // Puts the original Python exception back as the current error, so its type and traceback
        // survive. This handler must stay ahead of the general one, since error_already_set is
        // itself a std::exception.
        e.restore();
        return nullptr;
    } catch (const std::exception& e) {
        // No C++ exception may cross into the interpreter's C code, so table errors and other
        // failures become an ImportError with the same text. A null result must come with an error
        // set.
        PyErr_SetString(PyExc_ImportError, e.what());
        return nullptr;
    }
}
