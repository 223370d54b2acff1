// The scripting subsystem's services for layout objects, cars and the
// viewer run.
#include "scripting/script_services.h"

#include "scripting/script_editor.h"

#include "core/base/app_log.h"
#include "layout/document/document.h"
#include "layout/objects/base/layout_object.h"
#include "layout/objects/base/object_list.h"
#include "platform/termination.h"
#include "scripting/script.h"
#include "scripting/script_log.h"
#include "scripting/script_runtime.h"

namespace {

CScriptServices g_services;
CScriptViewHost g_viewHost;
int g_terminationListener = 0;

} // namespace

// [SECTION] Object and car scripts

CScript* CScriptServices::CreateScript(CObjectDocument* document, std::int32_t scriptId, CKZRData* owner)
{
    auto* script = new CScript;
    script->Init(scriptId, document);
    if (owner)
        script->SetOwner(owner);
    script->MakeTemplate();
    return script;
}

CScript* CScriptServices::CopyScript(const CScript& source, std::int32_t scriptId, CKZRData* owner)
{
    auto* script = new CScript(source);
    script->document = owner ? owner->GetObjectDocument() : nullptr;
    script->id = scriptId;
    if (owner)
        script->Rebind(owner, nullptr);
    return script;
}

void CScriptServices::DeleteScript(CScript* script)
{
    delete script;
}

std::int32_t CScriptServices::GetScriptId(const CScript& script)
{
    return script.id;
}

void CScriptServices::SetScriptId(CScript& script, std::int32_t scriptId)
{
    script.id = scriptId;
}

void CScriptServices::SetOwner(CScript& script, CKZRData* owner)
{
    if (owner && !script.document)
        script.document = owner->GetObjectDocument();
    script.SetOwner(owner);
}

void CScriptServices::PushUndo(CScript& script)
{
    script.PushUndo();
}

HRESULT CScriptServices::SaveScript(CScript& script, CDiskFile& file, std::int32_t)
{
    return script.Save(file);
}

bool CScriptServices::ReadLegacyScript(CScript& script, CDiskFile& file)
{
    return script.ReadLegacyStream(file);
}

void CScriptServices::ConvertLegacyText(CScript& script)
{
    script.ConvertLegacyText();
}

CScript* CScriptServices::CreateCarScript(CObjectDocument* document, std::int32_t scriptId, CTrainCar& car)
{
    auto* script = new CScript;
    script->Init(scriptId, document);
    script->SetCar(&car);
    script->MakeTemplate();
    return script;
}

CScript* CScriptServices::CopyCarScript(const CScript& source, std::int32_t scriptId, CTrainCar& car)
{
    auto* script = new CScript(source);
    script->document = source.document;
    script->id = scriptId;
    script->Rebind(nullptr, &car);
    return script;
}

void CScriptServices::SetCar(CScript& script, CTrainCar& car)
{
    script.SetCar(&car);
}

HRESULT CScriptServices::SaveCarScript(CScript& script, CDiskFile& file, std::int32_t, std::int32_t)
{
    return script.Save(file);
}

CUndoTarget* CScriptServices::GetUndoTarget(CScript& script)
{
    return &script;
}

// [SECTION] Layout files

CScript* CScriptServices::FindLoadedScript(CObjectDocument* document, std::int32_t scriptId)
{
    auto found = m_loaded.find(document);
    if (found == m_loaded.end())
        return nullptr;
    std::vector<CScript*>& scripts = found->second;
    for (auto it = scripts.begin(); it != scripts.end(); ++it)
        if ((*it)->id == scriptId) {
            // The owner takes it: a second owner naming the same id gets
            // none rather than a script it would share.
            CScript* script = *it;
            scripts.erase(it);
            return script;
        }
    return nullptr;
}

CScript* CScriptServices::CreateLoadedScript(CObjectDocument* document, std::int32_t scriptId)
{
    auto* script = new CScript;
    script->Init(scriptId, document);
    m_loaded[document].push_back(script);
    return script;
}

CScript* CScriptServices::LoadLayoutScript(CObjectDocument* document, CScript* current, std::int32_t scriptId)
{
    // The file's records give the text: a layout script saved with an empty
    // text reads back empty (not as a fresh template), so that a layout
    // saved again is the same file.
    CScript* script = current ? current : new CScript;
    script->Init(scriptId, document);
    return script;
}

bool CScriptServices::LoadScriptChunk(CScript& script, CChunkRecord& record)
{
    return script.LoadChunk(record);
}

void CScriptServices::FinishScriptLoad(CObjectDocument* document)
{
    // The objects' scripts name their owner in the text as well: a handler
    // named for another object (a text pasted from elsewhere) would never be
    // called, so the script is rebound to the object that holds it.
    if (CKZRDataList* list = document ? document->GetObjectList() : nullptr)
        for (CKZRData* object = list->GetFirst(); object; object = static_cast<CKZRData*>(object->GetNext())) {
            CScript* script = object->GetScript();
            if (!script)
                continue;
            const std::string expected = "kzrevent_" + std::to_string(static_cast<std::uint32_t>(object->id));
            if (script->object == object && script->functionName == expected &&
                script->GetObjectIdFromText() == object->GetObjectId())
                continue;
            BootLog().Print("layout file: script %d of object %d named object %d; rebound", script->id,
                            object->GetObjectId(), script->GetObjectIdFromText());
            script->Rebind(object, nullptr);
        }
    auto found = m_loaded.find(document);
    if (found == m_loaded.end())
        return;
    for (CScript* script : found->second) {
        BootLog().Print("layout file: script %d has no owner; left out", script->id);
        delete script;
    }
    m_loaded.erase(found);
}

HRESULT CScriptServices::SaveLayoutScript(CScript& script, CDiskFile& file)
{
    return script.Save(file);
}

// [SECTION] Viewer run

void CScriptViewHost::Start(CKZRDocument& document)
{
    CScriptRuntime& runtime = CScriptRuntime::Of(document);
    if (runtime.Start(document) != S_OK) {
        BootLog().Print("scripts: the run goes on without scripts");
        return;
    }
    runtime.RunScripts();
    runtime.SendInitEvents();
}

void CScriptViewHost::Stop(CKZRDocument& document)
{
    if (auto* runtime = dynamic_cast<CScriptRuntime*>(document.GetScriptRuntime()))
        runtime->Stop();
}

void CScriptViewHost::Tick(CKZRDocument& document, double time)
{
    if (auto* runtime = dynamic_cast<CScriptRuntime*>(document.GetScriptRuntime()))
        runtime->Tick(time);
}

void CScriptViewHost::DrawLogWindow(CKZRDocument& document)
{
    if (auto* runtime = dynamic_cast<CScriptRuntime*>(document.GetScriptRuntime()))
        DrawScriptLogWindow(runtime->Log());
}

void CScriptViewHost::DrawPanel(CKZRDocument&)
{
    DrawScriptLogPanel();
}

void CScriptViewHost::ReportRunProblem(CKZRDocument& document, std::int32_t id, std::string_view message)
{
    CScriptRuntime::Of(document).AppendLog("VIEWER", id, message);
    ShowScriptLog();
}

void InstallScripting()
{
    SetObjectScriptServices(&g_services);
    SetViewScriptHost(&g_viewHost);
    InstallScriptEditor();
    // Asked to end, the program must get its UI thread back from a handler
    // that does not return.
    if (g_terminationListener == 0)
        g_terminationListener = platform::AddTerminationSignalListener(&CScriptWatchdog::InterruptForTermination);
}

void RemoveScripting()
{
    SetObjectScriptServices(nullptr);
    SetViewScriptHost(nullptr);
    SetScriptEditorService(nullptr);
    platform::RemoveTerminationSignalListener(g_terminationListener);
    g_terminationListener = 0;
}
