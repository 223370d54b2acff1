#pragma once
// The per-type behaviour the simulation installs for the viewer-side
// operations of CKZRData (CObjectRunBehaviour), the run a document takes
// part in as its objects see it (CObjectRun), and what a running object
// needs of its document (CObjectRunHost) and of the script interpreter
// (CScriptEventSink). The simulation runtime gives the behaviour at
// start-up and holds what each object keeps while it runs. Until it does,
// every operation does nothing and commands are reported as not handled.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/math/geometry.h"
#include "core/math/virtual_data.h"
#include "layout/objects/base/ats/event_command.h"
#include "layout/objects/base/services/object_roles.h"

class ATSLog;
class CKZRData;
class CTrainCar;

// The viewer-side operations of one object type. The default does nothing.
class CObjectRunBehaviour {
public:
    virtual ~CObjectRunBehaviour() = default;
    virtual void ViewerInit(CKZRData& object) {}
    virtual void ViewerRelease(CKZRData& object) {}
    virtual void ViewerRestore(CKZRData& object) {}
    virtual void ViewerFrame(CKZRData& object, double time) {}
    virtual void NotifyActive(CKZRData& object, bool active) {}
    virtual void NotifyView(CKZRData& object, bool view) {}
    virtual bool ProcessFocusKeys(CKZRData& object) { return false; }
    virtual void GetViewPoint(CKZRData& object, Vec3d& eye, Vec3d& target, Vec3d& up, float& fieldOfView) {}
    virtual bool UpdateViewControl(CKZRData& object) { return false; }
    virtual bool PostCommand(CKZRData& object, const ATSRunCommand* command, std::int32_t value) { return false; }
    virtual bool ExecCommand(CKZRData& object, const ATSRunCommand& command, std::int32_t value) { return false; }
    virtual void ProcessCommands(CKZRData& object) {}
    virtual void ResetStoreCMD(CKZRData& object) {}
};

// The behaviour installed for the type code (never null: the default when
// none is). Installing null puts the default back; the caller keeps
// ownership.
CObjectRunBehaviour& ObjectRunBehaviour(std::int32_t typeCode);
void SetObjectRunBehaviour(std::int32_t typeCode, CObjectRunBehaviour* behaviour);
// Every type back to the default.
void ResetObjectRunBehaviours();

// One entry of a run-time event's dict: the values are integers.
struct ScriptEventValue {
    std::string_view key;
    std::int64_t value = 0;
};

// The script interpreter as running objects reach it: the events they send,
// what SetUserFunc looks up and the script log it writes to. The default
// runs no script, has no modules and no globals and keeps no log.
class CScriptEventSink {
public:
    virtual ~CScriptEventSink() = default;
    // Delivered at once while the scripts run; dropped otherwise. A car's
    // events go to the car's own script.
    virtual void SendEvent(CKZRData& object, std::string_view event, std::span<const ScriptEventValue> values) {}
    virtual void SendCarEvent(CTrainCar& car, std::string_view event, std::span<const ScriptEventValue> values) {}
    // The object leaves the run (a train absorbed by coupling): its
    // registered events go. Its wrapper stays bound to it, so its handler
    // can still reach it (the object stays in the layout).
    virtual void RemoveObjectEvents(CKZRData& object) {}
    // An object made during the run (a train split off) brings its copy of
    // a script: the running scripts take it in and run its text.
    virtual void AddScript(CKZRData& object, CObjectScript& script) {}
    virtual bool HasModule(std::string_view module) { return false; }
    virtual bool ModuleHasKey(std::string_view module, std::string_view key) { return false; }
    virtual bool HasGlobal(std::string_view name) { return false; }
    virtual void WriteScriptLog(std::string_view line) {}
};

// The run a document takes part in, as the objects see it: a role of the
// simulation's run, which alone knows its class and holds what each object
// keeps while it runs.
class CObjectRun {
public:
    // Where the run has put the object instead of its layout place (a
    // ground camera stands above its object), or null when the run keeps no
    // place of its own for it. Writable: moving the object during the run
    // moves that place.
    virtual Vec3d* RunningPlace(const CKZRData& object) { return nullptr; }
    // Starts or stops the spawning of a running emitter's particles (a
    // car's smoke follows its switch); nothing when the run keeps no
    // particles for it.
    virtual void SetEmitterStopped(const CKZRData& emitter, bool stopped) {}
    // Whether the run has started the train and not yet put it back where
    // it stood: while it has, the points and turntables under its cars learn
    // that it stands on them.
    virtual bool TrainStarted(const CKZRData& train) { return false; }
    // Whether the run shows the object (a script may hide it); true when
    // the run keeps nothing of it.
    virtual bool RunShown(const CKZRData& object) { return true; }
    // Whether the run found the object under the land when it started.
    virtual bool RunUnderground(const CKZRData& object) { return false; }

protected:
    CObjectRun() = default;
    CObjectRun(const CObjectRun&) = default;
    CObjectRun& operator=(const CObjectRun&) = default;
    virtual ~CObjectRun() = default;
};

// What a running object needs of its document: the common status table,
// the ATS log, the viewer clock in seconds and the script interpreter. The
// defaults: none, none, 0 and no interpreter. The document also carries the
// link to the run it takes part in, set by the run for as long as it lasts.
class CObjectRunHost {
public:
    virtual CVirtualDataTable* GetCommonStatus() { return nullptr; }
    virtual ATSLog* GetATSLog() { return nullptr; }
    virtual double GetRunTime() { return 0.0; }
    virtual CScriptEventSink* GetScriptEvents() { return nullptr; }

    CObjectRun* GetRun() const { return m_run; }
    void SetRun(CObjectRun* run) { m_run = run; }

protected:
    // A copy of a document takes part in no run.
    CObjectRunHost() = default;
    CObjectRunHost(const CObjectRunHost&) {}
    CObjectRunHost& operator=(const CObjectRunHost&) { return *this; }
    ~CObjectRunHost() = default;

private:
    CObjectRun* m_run = nullptr; // not owned
};
