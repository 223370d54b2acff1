// Script events: delivery to objects, cars and the layout, registrations
// examined once per frame, and broadcasts. Handlers may register, reset or
// broadcast while an event is delivered: records are put at the head of
// the list, the walk fetches each successor before delivering, and records
// are only marked deleted during a walk and freed by the purge after it.
#include <imgui.h>

#include <optional>

#include "content/cars/car.h"
#include "layout/document/core/document.h"
#include "layout/objects/base/object/layout_object.h"
#include "layout/objects/trains/train.h"
#include "scripting/script.h"
#include "scripting/script_imgui.h"
#include "scripting/script_runtime.h"
#include "scripting/script_source.h"
#include "sim/object_run_record.h"
#include "sim/run_states.h"

namespace py = pybind11;

namespace {

bool ImGuiKeyWentDown(int key)
{
    if (!ImGui::GetCurrentContext() || key < 0 || key >= IM_ARRAYSIZE(ImGui::GetIO().KeysDownDuration))
        return false;
    return ImGui::GetIO().KeysDownDuration[key] == 0.0f;
}

} // namespace

py::object CScriptRuntime::FindHandler(const py::object& dict, CEventInfo& record, const std::string& name)
{
    if (!record.pyHandlerName || record.handlerName != name) {
        PyObject* key = PyUnicode_FromStringAndSize(name.data(), static_cast<Py_ssize_t>(name.size()));
        if (!key)
            throw py::error_already_set();
        PyUnicode_InternInPlace(&key);
        record.pyHandlerName = py::reinterpret_steal<py::object>(key);
        record.handlerName = name;
    }
    // An item access: a missing name raises KeyError, which the delivery
    // logs like any error of the handler.
    PyObject* function = PyObject_GetItem(dict.ptr(), record.pyHandlerName.ptr());
    if (!function)
        throw py::error_already_set();
    return py::reinterpret_steal<py::object>(function);
}

namespace {

py::dict IntegerDict(std::span<const ScriptEventValue> values)
{
    py::dict dict;
    for (const ScriptEventValue& value : values)
        dict[py::str(std::string(value.key))] = py::int_(value.value);
    return dict;
}

} // namespace

void CScriptRuntime::SendEvent(CKZRData& object, std::string_view name, std::span<const ScriptEventValue> values)
{
    if (m_running)
        SendEvent(name, &object, static_cast<CKZRCar*>(nullptr), IntegerDict(values), 0);
}

void CScriptRuntime::SendCarEvent(CTrainCar& car, std::string_view name, std::span<const ScriptEventValue> values)
{
    if (!m_running)
        return;
    if (auto* scripted = dynamic_cast<CKZRCar*>(&car))
        SendEvent(name, nullptr, scripted, IntegerDict(values), 0);
}

void CScriptRuntime::SendEvent(std::string_view name, CKZRData* object, CKZRCar* car, py::object params,
                               std::int32_t userValue)
{
    if (!m_running)
        return;
    CEventInfo record;
    record.Set(name, object, car, std::move(params), userValue);
    record.baseTime = Now();
    record.id = m_nextEventId++;
    ++m_walkDepth;
    Deliver(record);
    --m_walkDepth;
    Purge();
}

CEventInfo* CScriptRuntime::RegisterEvent(std::string_view name, CKZRData* object, CKZRCar* car, py::object params,
                                          std::int32_t userValue, double time, std::int32_t key, double now)
{
    if (!m_running)
        return nullptr;
    for (const std::unique_ptr<CEventInfo>& candidate : m_events) {
        CEventInfo& record = *candidate;
        // The exact owner: a layout registration (no object, no car) must
        // not take over another owner's record.
        if (record.deleted || record.object != object || record.car != car || record.name != name)
            continue;
        if (record.kind == kEventFrame) {
            record.userValue = userValue;
            return &record;
        }
        if (record.kind == kEventKeyDown && record.key == key) {
            record.userValue = userValue;
            return &record;
        }
        if (record.kind == kEventTimer && record.userValue == userValue) {
            record.time = time;
            return &record;
        }
    }
    auto record = std::make_unique<CEventInfo>();
    record->Set(name, object, car, std::move(params), userValue);
    record->time = time;
    record->key = key;
    record->baseTime = now;
    record->id = m_nextEventId++;
    m_events.push_front(std::move(record));
    return m_events.front().get();
}

bool CScriptRuntime::IsDue(CEventInfo& record, double now)
{
    switch (record.kind) {
    case kEventTime:
        return now > record.time;
    case kEventTimer:
        if (!(now > record.time + record.baseTime))
            return false;
        record.baseTime = now;
        return true;
    case kEventAfter:
        return now > record.time + record.baseTime;
    case kEventFrame:
        return true;
    case kEventKeyDown:
        return m_keyPressed ? m_keyPressed(record.key) : ImGuiKeyWentDown(record.key);
    default:
        return false;
    }
}

void CScriptRuntime::Tick(double now)
{
    if (!m_running)
        return;
    // Records a handler registers go to the head and wait for the next
    // tick: walk only the records that were there when the tick began,
    // oldest position last. They are addressed by pointer because the
    // deque moves as records are added in front.
    std::vector<CEventInfo*> walk;
    walk.reserve(m_events.size());
    for (const std::unique_ptr<CEventInfo>& record : m_events)
        walk.push_back(record.get());
    ++m_walkDepth;
    for (CEventInfo* record : walk) {
        if (record->deleted || !IsDue(*record, now))
            continue;
        Deliver(*record);
        if (record->oneShot)
            ResetEvent(record->id);
    }
    --m_walkDepth;
    Purge();
}

void CScriptRuntime::ResetEvent(std::int32_t id)
{
    if (id == 0)
        return;
    for (const std::unique_ptr<CEventInfo>& record : m_events)
        if (record->id == id && !record->deleted) {
            record->deleted = true;
            return;
        }
}

void CScriptRuntime::RemoveObjectEvents(CKZRData& object)
{
    // Marked, not freed: a walk over the list may be under way.
    // The wrapper stays bound: the object stays in the layout (a train
    // absorbed by a coupling keeps no cars), and its "delete" handler and
    // any script that kept it still reach it until the run stops.
    for (const std::unique_ptr<CEventInfo>& record : m_events)
        if (record->object == &object)
            record->deleted = true;
}

void CScriptRuntime::Purge()
{
    // Only the outermost entry point frees records: an inner purge (a
    // handler that sent an event during a tick) would free records the
    // outer walk still holds.
    if (m_walkDepth > 0)
        return;
    std::erase_if(m_events, [](const std::unique_ptr<CEventInfo>& record) { return record->deleted; });
}

// [SECTION] Delivery

void CScriptRuntime::Deliver(CEventInfo& record)
{
    if (m_deliveryDepth >= kMaxDeliveryNesting) {
        if (!m_nestingLogged) {
            m_nestingLogged = true;
            const char* source = "LAYOUT";
            std::int32_t id = 0;
            if (record.car) {
                source = "CAR";
                id = record.car->id;
            } else if (record.object) {
                source = record.object->className ? record.object->className : "CKZRData";
                id = record.object->GetObjectId();
            }
            AppendLog(source, id,
                      "event \"" + record.name + "\" not delivered: " + std::to_string(kMaxDeliveryNesting) +
                          " deliveries are nested");
        }
        return;
    }
    if (record.car)
        DispatchToCar(record);
    else if (record.object)
        DispatchToObject(record);
    else
        DispatchToLayout(record);
}

py::dict CScriptRuntime::BuildParams(const CEventInfo& record) const
{
    py::dict params;
    const auto put = [&](const py::object& key, py::object value) {
        if (!value || PyDict_SetItem(params.ptr(), key.ptr(), value.ptr()) != 0)
            throw py::error_already_set();
    };
    put(m_keyEventId, py::reinterpret_steal<py::object>(PyLong_FromLong(record.id)));
    put(m_keyEventTime, py::reinterpret_steal<py::object>(PyFloat_FromDouble(Now())));
    put(m_keyEventUID, py::reinterpret_steal<py::object>(PyLong_FromLong(record.userValue)));
    if (record.parameters && PyDict_Check(record.parameters.ptr()) && PyDict_Size(record.parameters.ptr()) > 0)
        PyDict_Update(params.ptr(), record.parameters.ptr());
    return params;
}

void CScriptRuntime::CallHandler(CEventInfo& record, const py::object& function, const py::object& wrapper,
                                 const HandlerOwner& owner, std::string_view outSource, std::string_view errSource)
{
    const std::int32_t id = owner.id;
    std::string failure;
    int failureLine = 0;
    std::string failureFile;
    std::optional<py::error_already_set> caught;
    py::object outStart, errStart;
    if (m_deliveryDepth == 0) {
        // The outermost delivery starts with empty buffers (each delivery
        // cuts its output off again).
        outStart = py::int_(0);
        errStart = py::int_(0);
    } else {
        try {
            outStart = m_outTell();
            errStart = m_errTell();
        } catch (py::error_already_set&) {
            // A handler replaced or closed the buffers: deliver without
            // capture.
        }
    }
    // The watchdog counts from the outermost handler; one it interrupts
    // anywhere in a chain of events stops every handler of the chain.
    const std::uint64_t raised = m_watchdog.InterruptsRaised();
    m_watchdog.Begin();
    ++m_deliveryDepth;
    try {
        // Whatever ImGui scope the handler leaves open is closed when it
        // returns.
        ScriptImGuiGuard imgui;
        if (!record.pyName)
            record.pyName = py::str(record.name);
        py::dict params = BuildParams(record);
        PyObject* args[] = {wrapper.ptr(), record.pyName.ptr(), params.ptr()};
        PyObject* result = PyObject_Vectorcall(function.ptr(), args, 3, nullptr);
        if (!result)
            throw py::error_already_set();
        Py_DECREF(result);
    } catch (py::error_already_set& e) {
        caught.emplace(std::move(e));
    }
    --m_deliveryDepth;
    // Ended first: an interrupted call may still raise at every line.
    m_watchdog.End();
    if (caught) {
        failure = FormatPythonError(*caught);
        failureLine = ErrorLineIn(*caught, owner.FileName(), &failureFile);
    }
    if (m_deliveryDepth == 0)
        m_nestingLogged = false;
    if (m_watchdog.InterruptsRaised() != raised) {
        StopInterruptedOwner(owner, record.name, failureLine, failureFile, failure);
        // The handler that sent this event is still running: it ends too.
        if (m_deliveryDepth > 0)
            m_watchdog.InterruptAgain();
    } else if (!failure.empty()) {
        AppendLog(owner.source, id, failure);
    }
    auto take = [&](const py::object& start, const py::object& tell, const py::object& getValue,
                    const py::object& truncate, std::string_view source) {
        if (!start)
            return;
        try {
            py::object end = py::reinterpret_steal<py::object>(PyObject_CallNoArgs(tell.ptr()));
            if (!end)
                throw py::error_already_set();
            if (PyObject_RichCompareBool(end.ptr(), start.ptr(), Py_EQ) == 1)
                return;
            py::object all = getValue();
            py::object tail = py::reinterpret_steal<py::object>(
                PySequence_GetSlice(all.ptr(), start.cast<Py_ssize_t>(), PY_SSIZE_T_MAX));
            if (!tail)
                throw py::error_already_set();
            const std::string text = tail.cast<std::string>();
            // Back to where the delivery began (seek, then cut the rest).
            truncate.attr("__self__").attr("seek")(start);
            truncate(start);
            if (!text.empty())
                AppendLog(source, id, text);
        } catch (py::error_already_set& e) {
            AppendLog(source, id, e.what());
        } catch (const py::cast_error& e) {
            AppendLog(source, id, e.what());
        }
    };
    take(outStart, m_outTell, m_outGetValue, m_outTruncate, outSource);
    take(errStart, m_errTell, m_errGetValue, m_errTruncate, errSource);
}

void CScriptRuntime::DispatchToObject(CEventInfo& record)
{
    CKZRData& object = *record.object;
    CScript* script = AsScript(object.GetScript());
    const std::string& userFunction = GetUserEventFunction(object);
    if ((userFunction.empty() && !(script && script->active)) || IsStopped(&object))
        return;
    // An object's wrapper stays bound to it for the whole run once made.
    if (!record.wrapper)
        record.wrapper = WrapperOf(&object);
    const py::object wrapper = record.wrapper;
    if (!wrapper)
        return;
    const char* source = object.className ? object.className : "CKZRData";
    const std::int32_t id = object.GetObjectId();
    const HandlerOwner owner{&object, source, id, userFunction.empty() ? script->functionName : userFunction, script};
    py::object function;
    try {
        if (!userFunction.empty()) {
            const std::string& module = GetUserEventModule(object);
            ModuleEntry* entry = module.empty() ? nullptr : GetModule(module);
            function = FindHandler(entry ? entry->dict : m_main, record, userFunction);
        } else {
            function = FindHandler(m_main, record, script->functionName);
        }
    } catch (py::error_already_set& e) {
        AppendLog(source, id, FormatPythonError(e));
        return;
    }
    // Both streams of an object's handler are logged as its output.
    CallHandler(record, function, wrapper, owner, "stdout[obj]", "stdout[obj]");
}

void CScriptRuntime::DispatchToCar(CEventInfo& record)
{
    CKZRCar& car = *record.car;
    CScript* script = AsScript(car.GetScript());
    if (!script || !script->active || IsStopped(static_cast<const CTrainCar*>(&car)))
        return;
    if (!record.wrapper)
        record.wrapper = WrapperOf(&car);
    const py::object wrapper = record.wrapper;
    if (!wrapper)
        return;
    // The car's user event function (kept in its record in the run) stands
    // in for its script's.
    const CarRunState* run = FindRunRecordOf(car);
    const std::string none;
    const std::string& userFunction = run ? run->userFunction : none;
    const std::string& userModule = run ? run->userModule : none;
    py::object function;
    try {
        if (!userFunction.empty()) {
            ModuleEntry* entry = userModule.empty() ? nullptr : GetModule(userModule);
            function = FindHandler(entry ? entry->dict : m_main, record, userFunction);
        } else {
            function = FindHandler(m_main, record, script->functionName);
        }
    } catch (py::error_already_set& e) {
        AppendLog("CAR", car.id, FormatPythonError(e));
        return;
    }
    HandlerOwner owner = OwnerOf(*script);
    if (!userFunction.empty())
        owner.function = userFunction;
    CallHandler(record, function, wrapper, owner, "stdout[car]", "stderr[car]");
}

void CScriptRuntime::DispatchToLayout(CEventInfo& record)
{
    // A layout script that did not compile said so once; it gets no events.
    if (!m_layoutScript || m_uncompiled.count(m_layoutScript) || IsStopped(this))
        return;
    py::object function;
    try {
        function = FindHandler(m_main, record, m_layoutScript->functionName);
    } catch (py::error_already_set& e) {
        AppendLog("LAYOUT", 0, FormatPythonError(e));
        return;
    }
    CallHandler(record, function, LayoutWrapper(), OwnerOf(*m_layoutScript), "stdout[layout]", "stderr[layout]");
}

// [SECTION] Broadcasts

void CScriptRuntime::BroadcastTo(CKZRData* object, CKZRCar* car, std::string_view message, const py::dict& params,
                                 std::int32_t userValue)
{
    if (message.empty())
        return;
    py::dict items;
    items["broadcast"] = py::str(std::string(message));
    PyDict_Update(items.ptr(), params.ptr());
    CEventInfo record;
    record.Set("broadcast", object, car, items, userValue);
    record.baseTime = Now();
    record.id = 0;
    ++m_walkDepth;
    Deliver(record);
    --m_walkDepth;
}

void CScriptRuntime::Broadcast(std::string_view message, const py::dict& params, std::int32_t userValue)
{
    if (!m_running)
        return;
    const std::vector<CScript*> scripts(m_scripts.rbegin(), m_scripts.rend());
    for (CScript* script : scripts) {
        if (script->car)
            BroadcastTo(nullptr, dynamic_cast<CKZRCar*>(script->car), message, params, userValue);
        else if (script->object)
            BroadcastTo(script->object, nullptr, message, params, userValue);
    }
    if (m_layoutScript)
        BroadcastTo(nullptr, nullptr, message, params, userValue);
    Purge();
}

void CScriptRuntime::SendBRDCar(std::int32_t carId, std::string_view message, const py::dict& params,
                                std::int32_t userValue)
{
    if (!m_running)
        return;
    for (auto it = m_scripts.rbegin(); it != m_scripts.rend(); ++it)
        if ((*it)->car && (*it)->car->id == carId) {
            BroadcastTo(nullptr, dynamic_cast<CKZRCar*>((*it)->car), message, params, userValue);
            break;
        }
    Purge();
}

void CScriptRuntime::Multicast(std::int32_t typeCode, std::string_view message, const py::dict& params,
                               std::int32_t userValue)
{
    if (!m_running)
        return;
    const std::vector<CScript*> scripts(m_scripts.rbegin(), m_scripts.rend());
    for (CScript* script : scripts)
        if (!script->car && script->object && script->object->typeCode == typeCode)
            BroadcastTo(script->object, nullptr, message, params, userValue);
    Purge();
}

void CScriptRuntime::SendBRDObject(std::int32_t objectId, std::string_view message, const py::dict& params,
                                   std::int32_t userValue)
{
    if (!m_running)
        return;
    for (auto it = m_scripts.rbegin(); it != m_scripts.rend(); ++it)
        if (!(*it)->car && (*it)->object && (*it)->object->GetObjectId() == objectId) {
            BroadcastTo((*it)->object, nullptr, message, params, userValue);
            break;
        }
    Purge();
}

void CScriptRuntime::SendBRDLayout(std::string_view message, const py::dict& params, std::int32_t userValue)
{
    if (!m_running)
        return;
    if (m_layoutScript)
        BroadcastTo(nullptr, nullptr, message, params, userValue);
    Purge();
}

void CScriptRuntime::MulticastCar(std::int32_t trainId, std::string_view message, const py::dict& params,
                                  std::int32_t userValue)
{
    if (!m_running)
        return;
    const std::vector<CScript*> scripts(m_scripts.rbegin(), m_scripts.rend());
    for (CScript* script : scripts)
        if (script->car && script->car->train && script->car->train->GetObjectId() == trainId)
            BroadcastTo(nullptr, dynamic_cast<CKZRCar*>(script->car), message, params, userValue);
    Purge();
}
