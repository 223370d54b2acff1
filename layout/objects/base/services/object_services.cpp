/*
 * Stands in for the scripting subsystem so that layout objects can call it without first testing
 * whether it is there. Creating, finding and copying give null, changes are dropped, and saves
 * succeed without writing. ObjectScriptServices() returns the implementation a file-level pointer
 * names, and SetObjectScriptServices changes that pointer for all later calls.
 */
#include "layout/objects/base/services/object_services.h"

CObjectScript* CObjectScriptServices::CreateScript(CObjectDocument*, std::int32_t, CKZRData*)
{
    // Owners must accept null here and go on without a script.
    return nullptr;
}
CObjectScript* CObjectScriptServices::CopyScript(const CObjectScript&, std::int32_t, CKZRData*)
{
    return nullptr;
}
void CObjectScriptServices::DeleteScript(CObjectScript*)
{
}
std::int32_t CObjectScriptServices::GetScriptId(const CObjectScript&)
{
    return 0;
}
void CObjectScriptServices::SetScriptId(CObjectScript&, std::int32_t)
{
}
void CObjectScriptServices::SetOwner(CObjectScript&, CKZRData*)
{
}
void CObjectScriptServices::PushUndo(CObjectScript&)
{
}
HRESULT CObjectScriptServices::SaveScript(CObjectScript&, CDiskFile&, std::int32_t)
{
    // Success, though nothing is written: a failure code would tell the caller that the save
    // itself went wrong.
    return S_OK;
}
CObjectScript* CObjectScriptServices::FindLoadedScript(CObjectDocument*, std::int32_t)
{
    return nullptr;
}
CObjectScript* CObjectScriptServices::CreateLoadedScript(CObjectDocument*, std::int32_t)
{
    return nullptr;
}
CObjectScript* CObjectScriptServices::LoadLayoutScript(CObjectDocument*, CObjectScript*, std::int32_t)
{
    return nullptr;
}
bool CObjectScriptServices::LoadScriptChunk(CObjectScript&, CChunkRecord&)
{
    // False means the record was not taken as part of a script, which lets the reader keep it as
    // read.
    return false;
}
void CObjectScriptServices::FinishScriptLoad(CObjectDocument*)
{
}
HRESULT CObjectScriptServices::SaveLayoutScript(CObjectScript&, CDiskFile&)
{
    return S_OK;
}
bool CObjectScriptServices::ReadLegacyScript(CObjectScript&, CDiskFile&)
{
    return false;
}

void CObjectScriptServices::ConvertLegacyText(CObjectScript&)
{
}
std::string CObjectScriptServices::GetFunctionName(const CObjectScript&)
{
    return {};
}
void CObjectScriptServices::ImportLegacyText(CObjectScript&, const std::u16string&)
{
}
bool CObjectScriptServices::TakeScriptText(CChunkRecord&, std::string&)
{
    // The text argument is not touched, so it holds a script's text only after a true result.
    return false;
}
CUndoTarget* CObjectScriptServices::GetUndoTarget(CObjectScript&)
{
    return nullptr;
}
ScriptTrust CObjectScriptServices::GetScriptTrust(const CObjectScript&)
{
    return ScriptTrust::kNotAsked;
}
void CObjectScriptServices::SetScriptTrust(CObjectScript&, ScriptTrust)
{
}
std::string CObjectScriptServices::GetScriptText(const CObjectScript&)
{
    return {};
}
ScriptTrust CObjectScriptServices::ResolveScriptTrust(const CObjectScript& script)
{
    // A virtual call: an implementation that overrides only GetScriptTrust has its answer returned
    // here too, with no lookup by file.
    return GetScriptTrust(script);
}
CObjectScript* CObjectScriptServices::CreateCarScript(CObjectDocument*, std::int32_t, CTrainCar&)
{
    return nullptr;
}
CObjectScript* CObjectScriptServices::CopyCarScript(const CObjectScript&, std::int32_t, CTrainCar&)
{
    return nullptr;
}
void CObjectScriptServices::SetCar(CObjectScript&, CTrainCar&)
{
}
HRESULT CObjectScriptServices::SaveCarScript(CObjectScript&, CDiskFile&, std::int32_t, std::int32_t)
{
    return S_OK;
}

namespace {
CObjectScriptServices g_defaultScriptServices;
// Initialised with a constant address, so it is already set when initialisers in other source
// files run.
CObjectScriptServices* g_scriptServices = &g_defaultScriptServices;
} // namespace

CObjectScriptServices& ObjectScriptServices()
{
    return *g_scriptServices;
}

void SetObjectScriptServices(CObjectScriptServices* services)
{
    // Null selects the default object, which keeps the reference returned by
    // ObjectScriptServices() valid without a check there.
    g_scriptServices = services ? services : &g_defaultScriptServices;
}
