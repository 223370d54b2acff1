#pragma once
// CScriptRuntime: a layout document's scripts while the viewer runs it. At
// the start of a run it collects the event scripts of the layout, its
// objects and the cars of its trains, starts the embedded interpreter with
// the module kzrapi, runs every script text in the one namespace of
// __main__, gives every scripted object's wrapper a fresh dict and sends
// "init". During the run it delivers script events at once (object events,
// registered timers, frame and key events, broadcasts) and writes Python
// errors and what handlers print to the script log. The stop releases
// every Python reference and ends the interpreter. The document owns its
// runtime; the log outlives the run until the next start.
//
// Index
//   [SECTION] Event records
//   [SECTION] Runtime: start and stop (script_runtime.cpp)
//   [SECTION] Events (script_events.cpp)
//   [SECTION] Log and lookups
#include <pybind11/pybind11.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/result.h"
#include "layout/objects/base/run/object_run.h"
#include "scripting/script_watchdog.h"
#include "scripting/script_wrappers.h"

class CKZRCar;
class CKZRData;
class CKZRDocument;
class CScript;

// [SECTION] Event records

enum ScriptEventKind : std::int32_t {
    kEventNone = 0,
    kEventTime = 1,    // once, when the clock passes `time`
    kEventTimer = 2,   // every `time` seconds after the last delivery
    kEventAfter = 3,   // once, `time` seconds after the registration
    kEventFrame = 4,   // every frame
    kEventKeyDown = 5, // the frame the key went down
    kEventKeyUp = 6    // recognised; nothing registers it
};

struct CEventInfo {
    CEventInfo() = default;
    CEventInfo(const CEventInfo&) = delete;
    CEventInfo& operator=(const CEventInfo&) = delete;
    // Fills the record; the name sets the kind and the one-shot flag.
    void Set(std::string_view eventName, CKZRData* targetObject, CKZRCar* targetCar, pybind11::object params,
             std::int32_t user);

    std::int32_t id = 0;
    bool deleted = false;
    std::string name;
    pybind11::object pyName; // the name as a Python str, made on first delivery
    // What a delivery found, kept for the next: the target's wrapper (bound
    // for the whole run once made) and the handler's name as an interned
    // Python str with the text it was made from (a script may name another
    // handler at any time, so the text is compared at every delivery).
    pybind11::object wrapper;
    std::string handlerName;
    pybind11::object pyHandlerName;
    CKZRData* object = nullptr;
    CKZRCar* car = nullptr; // both null: the layout
    pybind11::object parameters;
    double time = 0.0;
    double baseTime = 0.0;
    std::int32_t key = 0;
    std::int32_t userValue = 0;
    std::int32_t kind = kEventNone;
    bool oneShot = true;
};

struct ModuleEntry {
    std::string name;
    pybind11::object dict;
};

class CScriptRuntime : public CScriptEventSink {
public:
    CScriptRuntime();
    ~CScriptRuntime() override;
    CScriptRuntime(const CScriptRuntime&) = delete;
    CScriptRuntime& operator=(const CScriptRuntime&) = delete;

    // The document's runtime, made and handed to the document on first use.
    static CScriptRuntime& Of(CKZRDocument& document);
    // The runtime whose interpreter is running (null between runs).
    static CScriptRuntime* Running();

    // [SECTION] Runtime: start and stop
    // Starts the interpreter for the document's scripts. E_FAIL, with the
    // reason in the script log and the boot log, when Python cannot start:
    // the run goes on without scripts.
    HRESULT Start(CKZRDocument& document);
    // A run whose scripts may not run: no interpreter starts and no event
    // is sent; the log says why.
    void StartWithoutScripts(CKZRDocument& document, std::string_view reason);
    void RunScripts();
    void SendInitEvents();
    // A script joining the run (a train split off): at the head of the
    // run's scripts, its text run as an object script of `object`, whose
    // wrapper is bound with a new dict.
    void AddScript(CKZRData& object, CObjectScript& script) override;
    void Stop();
    bool IsRunning() const { return m_running; }
    // The cache entry of the module, imported on first use; null when the
    // import fails.
    ModuleEntry* GetModule(std::string_view name);
    bool HasGlobalKey(std::string_view name) const;
    // The search path handed to the interpreter at the last start.
    const std::vector<std::string>& SearchPath() const { return m_searchPath; }
    // How many interpreters this process has started.
    static int StartCount();
    // The limit on one handler call or script text ("ScriptTimeLimit" in
    // seconds, 5 by default); a handler that passes it is interrupted,
    // logged with its event and line, and not called again in the run.
    CScriptWatchdog& Watchdog() { return m_watchdog; }
    static double TimeLimitSetting();

    // [SECTION] Events
    // The events running objects and cars send (integer items).
    void SendEvent(CKZRData& object, std::string_view name, std::span<const ScriptEventValue> values) override;
    void SendCarEvent(CTrainCar& car, std::string_view name, std::span<const ScriptEventValue> values) override;
    void SendEvent(std::string_view name, CKZRData* object, CKZRCar* car, pybind11::object params,
                   std::int32_t userValue);
    CEventInfo* RegisterEvent(std::string_view name, CKZRData* object, CKZRCar* car, pybind11::object params,
                              std::int32_t userValue, double time, std::int32_t key, double now);
    void Tick(double now);
    void ResetEvent(std::int32_t id);
    void RemoveObjectEvents(CKZRData& object) override;
    void Broadcast(std::string_view message, const pybind11::dict& params, std::int32_t userValue);
    void SendBRDCar(std::int32_t carId, std::string_view message, const pybind11::dict& params, std::int32_t userValue);
    void Multicast(std::int32_t typeCode, std::string_view message, const pybind11::dict& params,
                   std::int32_t userValue);
    void SendBRDObject(std::int32_t objectId, std::string_view message, const pybind11::dict& params,
                       std::int32_t userValue);
    void SendBRDLayout(std::string_view message, const pybind11::dict& params, std::int32_t userValue);
    void MulticastCar(std::int32_t trainId, std::string_view message, const pybind11::dict& params,
                      std::int32_t userValue);
    // The registered records, newest first (deleted ones until the purge).
    const std::deque<std::unique_ptr<CEventInfo>>& Events() const { return m_events; }
    // Whether the key went down in this frame; ImGui's key state unless set.
    void SetKeyPressedTest(std::function<bool(int)> test) { m_keyPressed = std::move(test); }

    // [SECTION] Log and lookups
    std::string& Log() { return m_log; }
    void AppendLog(std::string_view source, std::int32_t id, std::string_view message);
    CKZRDocument* GetDocument() const { return m_document; }
    double Now() const;
    pybind11::object LayoutWrapper() const;
    pybind11::object WrapperOf(CKZRData* object) const;
    pybind11::object WrapperOf(CKZRCar* car) const;
    // The program side of an object's wrapper (null when it has none).
    pyKZRData* DataWrapperOf(CKZRData* object) const;
    // The object's wrapper, made and bound when the object joined the run
    // after the start (a train split off); none outside a run or for an
    // object scripts do not reach.
    pybind11::object WrapObject(CKZRData& object);

    // CScriptEventSink
    bool HasModule(std::string_view module) override;
    bool ModuleHasKey(std::string_view module, std::string_view key) override;
    bool HasGlobal(std::string_view name) override { return HasGlobalKey(name); }
    void WriteScriptLog(std::string_view line) override;

private:
    struct ObjectWrapper {
        std::shared_ptr<pyKZRData> wrapper;
        pybind11::object handle;
    };
    struct CarWrapper {
        std::shared_ptr<pyKZRCar> wrapper;
        pybind11::object handle;
    };

    HRESULT StartInterpreter();
    // Every second owner of a shared script gets its script back.
    void GiveBackHeldScripts();
    void BindWrappers();
    void CollectScript(CScript* script, bool& duplicate);
    HRESULT ExecScript(const CScript& script);
    void CaptureStreams(bool on);
    void Deliver(CEventInfo& record);
    void DispatchToObject(CEventInfo& record);
    void DispatchToCar(CEventInfo& record);
    void DispatchToLayout(CEventInfo& record);
    // Who a handler belongs to, as the log and the stopped handlers name it.
    struct HandlerOwner {
        const void* key; // the object, the car or the runtime (the layout)
        std::string_view source;
        std::int32_t id;
        std::string function; // the handler's name
        CScript* script = nullptr;
        bool layout = false;
        // The name its script's code was compiled under ("<LAYOUT>",
        // "<CAR 5>", "<CKZRSYSATS 12>"); made only when a message needs it.
        std::string FileName() const;
    };
    HandlerOwner OwnerOf(const CScript& script) const;
    void CallHandler(CEventInfo& record, const pybind11::object& function, const pybind11::object& wrapper,
                     const HandlerOwner& owner, std::string_view outSource, std::string_view errSource);
    // A call the watchdog interrupted: the owner's handler is not called
    // again in this run. `event` empty: the script text.
    void StopInterruptedOwner(const HandlerOwner& owner, std::string_view event, int line, const std::string& frameFile,
                              const std::string& error);
    bool IsStopped(const void* key) const { return m_stopped.count(key) != 0; }
    pybind11::dict BuildParams(const CEventInfo& record) const;
    // The handler named `name` in `dict` (KeyError when missing), through
    // the record's interned name.
    static pybind11::object FindHandler(const pybind11::object& dict, CEventInfo& record, const std::string& name);
    void BroadcastTo(CKZRData* object, CKZRCar* car, std::string_view message, const pybind11::dict& params,
                     std::int32_t userValue);
    void Purge();
    bool IsDue(CEventInfo& record, double now);

    // A script two owners hold runs for the first; the later owner (an
    // object by its id, or a car) runs without it, and gets it back when
    // the run ends.
    struct HeldBackScript {
        bool isCar = false;
        std::int32_t objectId = 0;
        std::weak_ptr<CTrainCar> car;
        CObjectScript* script = nullptr;
    };
    std::vector<HeldBackScript> m_heldBack;
    CKZRDocument* m_document = nullptr;
    // The scripts of the run, in collection order (the run walks them newest
    // first).
    std::vector<CScript*> m_scripts;
    CScript* m_layoutScript = nullptr;
    pybind11::object m_main;
    // Entries keep their place while the cache grows (deque).
    std::deque<ModuleEntry> m_modules;
    std::int32_t m_nextEventId = 1;
    std::deque<std::unique_ptr<CEventInfo>> m_events;
    std::string m_log;
    bool m_running = false;
    std::vector<std::string> m_searchPath;
    std::map<CKZRData*, ObjectWrapper> m_objectWrappers;
    std::map<CKZRCar*, CarWrapper> m_carWrappers;
    std::shared_ptr<pyKZRLayout> m_layoutWrapper;
    pybind11::object m_layoutHandle;
    // The standard streams while events are delivered: two StringIO
    // buffers made once per run, and the streams they stand in for.
    pybind11::object m_out, m_err, m_savedOut, m_savedErr, m_sys;
    pybind11::object m_outTell, m_errTell, m_outTruncate, m_errTruncate, m_outGetValue, m_errGetValue;
    // The keys every event's parameter dict has, interned once per run.
    pybind11::object m_keyEventId, m_keyEventTime, m_keyEventUID;
    bool m_capturing = false;
    // Entry points under way (a handler may send or broadcast): records
    // are freed only when the outermost one ends.
    int m_walkDepth = 0;
    // Handlers under way (a handler may send an event to another).
    int m_deliveryDepth = 0;
    // A delivery found this many handlers under way is dropped, so a
    // handler that raises its own event again (a signal's SetStat in its
    // "set") ends instead of overflowing the stack; the first drop of a
    // chain is logged once.
    static constexpr int kMaxDeliveryNesting = 16;
    bool m_nestingLogged = false;
    std::function<bool(int)> m_keyPressed;
    CScriptWatchdog m_watchdog;
    // Owners whose handler the watchdog stopped, and scripts that did not
    // compile: neither gets events for the rest of the run.
    std::set<const void*> m_stopped;
    std::set<const CScript*> m_uncompiled;
    // The run is left (Esc seen by the watchdog) and the window was told.
    bool m_leavePosted = false;
};

// A line from a kzrapi method that refused or failed, in the running layout's
// log: "method : message" under `source` and `id`; nothing when no layout runs.
void LogScriptMethod(std::string_view source, std::int32_t id, std::string_view method, std::string_view message);
