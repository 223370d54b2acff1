// The module kzrapi: the script log functions, the layout wrapper and, for
// every scripted object type and for cars, the wrapper classes with their
// type, id, dict and event registrations. The entry point refuses an
// interpreter of another version than the one the program was built for.
#include "scripting/kzrapi_module.h"

#include <pybind11/pybind11.h>

#include <fmt/format.h>

#include <stdexcept>

#include "content/car.h"
#include "layout/document/document.h"
#include "layout/objects/base/layout_object.h"
#include "layout/objects/trains/train.h"
#include "scripting/script_runtime.h"
#include "scripting/script_wrappers.h"

namespace py = pybind11;

// [SECTION] Wrappers

std::int32_t WrapperTypeOfObjectType(std::int32_t typeCode)
{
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

std::int32_t ObjectTypeOfWrapperType(std::int32_t wrapperType)
{
    // Road vehicles (260) are not reached by type.
    if (wrapperType == kWrapVehicle || wrapperType == kWrapLayout || wrapperType == kWrapCar)
        return 0;
    for (std::int32_t type :
         {kTypeSysTrain, kTypeSysCamera, kTypeSysBell, kTypeSysATS, kTypeSysMotionPath, kTypeSysEmitter, kTypeRailPoint,
          kTypeRailSignal, kTypeStructureCrossing, kTypeRailTurntable})
        if (WrapperTypeOfObjectType(type) == wrapperType)
            return type;
    return 0;
}

namespace {

[[noreturn]] void ThrowGone()
{
    // Raised in Python as RuntimeError.
    throw std::runtime_error("the object of this script wrapper is no longer in the run");
}

} // namespace

CKZRData& pyKZRData::Object() const
{
    if (!m_object)
        ThrowGone();
    return *m_object;
}

py::object pyKZRData::GetDict() const
{
    if (!m_dict)
        ThrowGone();
    return m_dict;
}

CKZRCar& pyKZRCar::Car() const
{
    if (!m_car)
        ThrowGone();
    return *m_car;
}

py::object pyKZRCar::GetDict() const
{
    if (!m_dict)
        ThrowGone();
    return m_dict;
}

CKZRDocument& pyKZRLayout::Document() const
{
    if (!m_document)
        ThrowGone();
    return *m_document;
}

py::object pyKZRLayout::GetDict() const
{
    if (!m_dict)
        ThrowGone();
    return m_dict;
}

// [SECTION] Module

namespace {

CScriptRuntime& Runtime()
{
    CScriptRuntime* runtime = CScriptRuntime::Running();
    if (!runtime)
        throw std::runtime_error("no layout is running");
    return *runtime;
}

void Log(const char* source, const std::string& text)
{
    if (CScriptRuntime* runtime = CScriptRuntime::Running())
        runtime->AppendLog(source, 0, text);
}

// One owner's registrations: the object, the car, or neither (the layout).
struct Owner {
    CKZRData* object = nullptr;
    CKZRCar* car = nullptr;
};

std::int32_t Register(const Owner& owner, const char* name, double time, std::int32_t user)
{
    CScriptRuntime& runtime = Runtime();
    py::dict params;
    params["time"] = py::float_(time);
    CEventInfo* record = runtime.RegisterEvent(name, owner.object, owner.car, params, user, time, 0, runtime.Now());
    return record ? record->id : 0;
}

std::int32_t RegisterFrame(const Owner& owner, std::int32_t user)
{
    CScriptRuntime& runtime = Runtime();
    CEventInfo* record = runtime.RegisterEvent("frame", owner.object, owner.car, py::dict(), user, 0.0, 0,
                                               runtime.Now());
    return record ? record->id : 0;
}

std::int32_t RegisterKeyDown(const Owner& owner, const std::string& key, std::int32_t user)
{
    if (key.empty())
        return 0;
    const char c = key[0];
    if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')))
        return 0;
    CScriptRuntime& runtime = Runtime();
    py::dict params;
    params["keycode"] = py::str(std::string(1, c));
    CEventInfo* record = runtime.RegisterEvent("keydown", owner.object, owner.car, params, user, 0.0, c, runtime.Now());
    return record ? record->id : 0;
}

// The registrations every scripted class has, taking its owner from the
// wrapper.
template <class Class, class OwnerOf>
void AddRegistrations(Class& cls, OwnerOf ownerOf)
{
    using W = typename Class::type;
    cls.def("SetEventTimer", [ownerOf](W& w, double t, std::int32_t u) { return Register(ownerOf(w), "timer", t, u); })
        .def("SetEventTimer", [ownerOf](W& w, double t) { return Register(ownerOf(w), "timer", t, 0); })
        .def("SetEventTime", [ownerOf](W& w, double t, std::int32_t u) { return Register(ownerOf(w), "time", t, u); })
        .def("SetEventTime", [ownerOf](W& w, double t) { return Register(ownerOf(w), "time", t, 0); })
        .def("SetEventAfter", [ownerOf](W& w, double t, std::int32_t u) { return Register(ownerOf(w), "after", t, u); })
        .def("SetEventAfter", [ownerOf](W& w, double t) { return Register(ownerOf(w), "after", t, 0); })
        .def("SetEventFrame", [ownerOf](W& w, std::int32_t u) { return RegisterFrame(ownerOf(w), u); })
        .def("SetEventFrame", [ownerOf](W& w) { return RegisterFrame(ownerOf(w), 0); })
        .def("SetEventKeyDown",
             [ownerOf](W& w, const std::string& k, std::int32_t u) { return RegisterKeyDown(ownerOf(w), k, u); })
        .def("SetEventKeyDown", [ownerOf](W& w, const std::string& k) { return RegisterKeyDown(ownerOf(w), k, 0); })
        .def("ResetEvent", [ownerOf](W& w, std::int32_t id) {
            ownerOf(w); // a wrapper whose owner is gone raises
            Runtime().ResetEvent(id);
        });
}

template <class W>
void BindObjectClass(py::module_& m, const char* name)
{
    py::class_<W, std::shared_ptr<W>> cls(m, name);
    cls.def("GetTYPE", [](const W& w) { return w.GetTYPE(); })
        .def("GetDict", [](const W& w) { return w.GetDict(); })
        .def("GetID", [](const W& w) { return w.Object().GetObjectId(); });
    AddRegistrations(cls, [](const W& w) { return Owner{&w.Object(), nullptr}; });
}

// A broadcast's user value is optional: each entry point is bound twice.
template <class Class, class Fn>
void DefBroadcast(Class& cls, const char* name, Fn fn)
{
    using W = typename Class::type;
    cls.def(name, [fn](W& w, const std::string& message, const py::dict& params, std::int32_t user) {
        w.Document();
        fn(Runtime(), message, params, user);
    });
    cls.def(name, [fn](W& w, const std::string& message, const py::dict& params) {
        w.Document();
        fn(Runtime(), message, params, 0);
    });
}

template <class Class, class Fn>
void DefTargetedBroadcast(Class& cls, const char* name, Fn fn)
{
    using W = typename Class::type;
    cls.def(name,
            [fn](W& w, std::int32_t target, const std::string& message, const py::dict& params, std::int32_t user) {
                w.Document();
                fn(Runtime(), target, message, params, user);
            });
    cls.def(name, [fn](W& w, std::int32_t target, const std::string& message, const py::dict& params) {
        w.Document();
        fn(Runtime(), target, message, params, 0);
    });
}

} // namespace

PYBIND11_MODULE(kzrapi, m)
{
    m.doc() = "The running layout as scripts see it.";
    m.def("LAYOUT", [] { return Runtime().LayoutWrapper(); });
    m.def("LOG", [](const std::string& text) { Log("string", text); });
    m.def("LOG", [](std::int32_t value) { Log("int", std::to_string(value)); });
    m.def("LOG", [](float value) { Log("float", fmt::format("{:f}", value)); });
    m.def("LOG", [](std::int64_t value) { Log("int64", std::to_string(value)); });
    m.def("LOG", [](double value) { Log("double", fmt::format("{:f}", value)); });
    m.def("CLEARLOG", [] {
        if (CScriptRuntime* runtime = CScriptRuntime::Running())
            runtime->Log().clear();
    });

    py::class_<pyKZRLayout, std::shared_ptr<pyKZRLayout>> layout(m, "KZRLayout");
    layout.def("GetTYPE", [](const pyKZRLayout&) { return static_cast<std::int32_t>(kWrapLayout); })
        .def("GetDict", [](const pyKZRLayout& w) { return w.GetDict(); });
    AddRegistrations(layout, [](const pyKZRLayout& w) {
        w.Document();
        return Owner{};
    });
    DefBroadcast(layout, "Broadcast", [](CScriptRuntime& r, const std::string& msg, const py::dict& p, std::int32_t u) {
        r.Broadcast(msg, p, u);
    });
    DefTargetedBroadcast(
        layout, "Multicast",
        [](CScriptRuntime& r, std::int32_t type, const std::string& msg, const py::dict& p, std::int32_t u) {
            if (const std::int32_t objectType = ObjectTypeOfWrapperType(type))
                r.Multicast(objectType, msg, p, u);
        });
    DefTargetedBroadcast(layout, "MulticastCar",
                         [](CScriptRuntime& r, std::int32_t train, const std::string& msg, const py::dict& p,
                            std::int32_t u) { r.MulticastCar(train, msg, p, u); });
    DefBroadcast(layout, "SendBRDLayout",
                 [](CScriptRuntime& r, const std::string& msg, const py::dict& p, std::int32_t u) {
                     r.SendBRDLayout(msg, p, u);
                 });
    DefTargetedBroadcast(layout, "SendBRDObject",
                         [](CScriptRuntime& r, std::int32_t id, const std::string& msg, const py::dict& p,
                            std::int32_t u) { r.SendBRDObject(id, msg, p, u); });
    DefTargetedBroadcast(layout, "SendBRDCar",
                         [](CScriptRuntime& r, std::int32_t id, const std::string& msg, const py::dict& p,
                            std::int32_t u) { r.SendBRDCar(id, msg, p, u); });

    BindObjectClass<pyKZRTrain>(m, "KZRTrain");
    BindObjectClass<pyKZRCamera>(m, "KZRCamera");
    BindObjectClass<pyKZRBell>(m, "KZRBell");
    BindObjectClass<pyKZRATS>(m, "KZRATS");
    BindObjectClass<pyKZRMotionPath>(m, "KZRMotionPath");
    BindObjectClass<pyKZREmitter>(m, "KZREmitter");
    BindObjectClass<pyKZRPoint>(m, "KZRPoint");
    BindObjectClass<pyKZRSignal>(m, "KZRSignal");
    BindObjectClass<pyKZRCrossing>(m, "KZRCrossing");
    BindObjectClass<pyKZRTurntable>(m, "KZRTurntable");
    BindObjectClass<pyKZRVehicle>(m, "KZRVehicle");

    py::class_<pyKZRCar, std::shared_ptr<pyKZRCar>> car(m, "KZRCar");
    car.def("GetTYPE", [](const pyKZRCar&) { return static_cast<std::int32_t>(kWrapCar); })
        .def("GetDict", [](const pyKZRCar& w) { return w.GetDict(); })
        .def("GetID", [](const pyKZRCar& w) { return w.Car().id; });
    AddRegistrations(car, [](const pyKZRCar& w) { return Owner{nullptr, &w.Car()}; });
}
