#pragma once
// The scripting subsystem as the lower subsystems reach it: the event
// scripts of objects and cars (CObjectScriptServices) and the viewer's
// script host (CViewScriptHost). InstallScripting fills both in at
// start-up; RemoveScripting puts the defaults back.
#include <cstdint>
#include <map>
#include <vector>

#include "core/app/script_trust.h"
#include "layout/objects/base/services/object_services.h"
#include "scripting/script.h"
#include "sim/view_runtime.h"

class CKZRDataList;

class CScriptServices : public CObjectScriptServices {
public:
    CScript* CreateScript(CObjectDocument* document, std::int32_t scriptId, CKZRData* owner) override;
    CScript* CopyScript(const CObjectScript& source, std::int32_t scriptId, CKZRData* owner) override;
    void DeleteScript(CObjectScript* script) override;
    std::int32_t GetScriptId(const CObjectScript& script) override;
    void SetScriptId(CObjectScript& script, std::int32_t scriptId) override;
    void SetOwner(CObjectScript& script, CKZRData* owner) override;
    void PushUndo(CObjectScript& script) override;
    HRESULT SaveScript(CObjectScript& script, CDiskFile& file, std::int32_t ownerId) override;
    void ConvertLegacyText(CObjectScript& script) override;
    bool ReadLegacyScript(CObjectScript& script, CDiskFile& file) override;
    CScript* CreateCarScript(CObjectDocument* document, std::int32_t scriptId, CTrainCar& car) override;
    CScript* CopyCarScript(const CObjectScript& source, std::int32_t scriptId, CTrainCar& car) override;
    void SetCar(CObjectScript& script, CTrainCar& car) override;
    HRESULT SaveCarScript(CObjectScript& script, CDiskFile& file, std::int32_t trainId, std::int32_t carId) override;
    CUndoTarget* GetUndoTarget(CObjectScript& script) override;
    ScriptTrust GetScriptTrust(const CObjectScript& script) override;
    void SetScriptTrust(CObjectScript& script, ScriptTrust trust) override;
    std::string GetScriptText(const CObjectScript& script) override;
    ScriptTrust ResolveScriptTrust(const CObjectScript& script) override;
    CScript* FindLoadedScript(CObjectDocument* document, std::int32_t scriptId) override;
    CScript* CreateLoadedScript(CObjectDocument* document, std::int32_t scriptId) override;
    CScript* LoadLayoutScript(CObjectDocument* document, CObjectScript* current, std::int32_t scriptId) override;
    bool LoadScriptChunk(CObjectScript& script, CChunkRecord& record) override;
    bool TakeScriptText(CChunkRecord& record, std::string& text) override;
    // Once the file is read: the scripts no object, car or the layout took
    // are deleted, then CheckScriptReferences.
    void FinishScriptLoad(CObjectDocument* document) override;
    // Objects in list order, each train's cars after it: a script an earlier
    // owner (or the layout) holds is taken from a later one; an object's
    // script held for another object whose text names another id is taken
    // from it, else the object becomes its owner; a text naming another id
    // is rebound to the owner. Each step on an object writes its line to the
    // application log.
    static void CheckScriptReferences(CKZRDataList& list, const CScript* layoutScript);
    HRESULT SaveLayoutScript(CObjectScript& script, CDiskFile& file) override;

private:
    // Scripts read from a layout file, per document, until their owners
    // take them.
    std::map<CObjectDocument*, std::vector<CScript*>> m_loaded;
};

class CScriptViewHost : public CViewScriptHost {
public:
    // Before anything of a run exists: asks about the document's scripts
    // nobody answered for. False when the user cancelled the question (the
    // run must not start; nothing is remembered).
    bool PrepareRun(CKZRDocument& document);
    // Interpreter, scripts and "init": the scripts that are the user's own
    // or that the user allowed (all of them with the setting to trust every
    // file); those refused or not answered for stay out of the run, and the
    // script log says why. A Python that cannot start leaves the reason in
    // the script log and the run goes on without scripts.
    void Start(CKZRDocument& document) override;
    void Stop(CKZRDocument& document) override;
    void Tick(CKZRDocument& document, double time) override;
    void DrawLogWindow(CKZRDocument& document) override;
    void DrawPanel(CKZRDocument& document) override;
    void ReportRunProblem(CKZRDocument& document, std::int32_t id, std::string_view message) override;

private:
    // The document PrepareRun asked about, for the log line of its run.
    const CKZRDocument* m_answeredFor = nullptr;
};

// The scripts a run of the document would execute (the layout's, its
// objects' and its trains' cars'), those with a text, as the question
// shows them.
std::vector<ScriptSummary> CollectRunScripts(CKZRDocument& document);

void InstallScripting();
void RemoveScripting();
