/*
 * Gives every script service a do-nothing answer and holds the pointer through which callers reach
 * the installed services. Calls that create, copy, find or load a script by pointer return null,
 * and those that report a bool return false. ObjectScriptServices returns whatever
 * g_scriptServices points at, which SetObjectScriptServices switches between a caller's object and
 * the default one.
 */
#include "layout/objects/base/object_services.h"

CScript* CObjectScriptServices::CreateScript(CObjectDocument*, std::int32_t, CKZRData*)
{
    return nullptr;
}
CScript* CObjectScriptServices::CopyScript(const CScript&, std::int32_t, CKZRData*)
{
    return nullptr;
}
void CObjectScriptServices::DeleteScript(CScript*)
{
}
std::int32_t CObjectScriptServices::GetScriptId(const CScript&)
{
    return 0;
}
void CObjectScriptServices::SetScriptId(CScript&, std::int32_t)
{
}
void CObjectScriptServices::SetOwner(CScript&, CKZRData*)
{
}
void CObjectScriptServices::PushUndo(CScript&)
{
}
// S_OK although nothing is written: a caller that checks the result carries on as after a
// successful save, and the file position does not move.
HRESULT CObjectScriptServices::SaveScript(CScript&, CDiskFile&, std::int32_t)
{
    return S_OK;
}
CScript* CObjectScriptServices::FindLoadedScript(CObjectDocument*, std::int32_t)
{
    return nullptr;
}
CScript* CObjectScriptServices::CreateLoadedScript(CObjectDocument*, std::int32_t)
{
    return nullptr;
}
CScript* CObjectScriptServices::LoadLayoutScript(CObjectDocument*, CScript*, std::int32_t)
{
    return nullptr;
}
bool CObjectScriptServices::LoadScriptChunk(CScript&, CChunkRecord&)
{
    return false;
}
void CObjectScriptServices::FinishScriptLoad(CObjectDocument*)
{
}
HRESULT CObjectScriptServices::SaveLayoutScript(CScript&, CDiskFile&)
{
    return S_OK;
}
bool CObjectScriptServices::ReadLegacyScript(CScript&, CDiskFile&)
{
    return false;
}

void CObjectScriptServices::ConvertLegacyText(CScript&)
{
}
std::string CObjectScriptServices::GetFunctionName(const CScript&)
{
    return {};
}
void CObjectScriptServices::ImportLegacyText(CScript&, const std::u16string&)
{
}
bool CObjectScriptServices::TakeScriptText(CChunkRecord&, std::string&)
{
    return false;
}
CUndoTarget* CObjectScriptServices::GetUndoTarget(CScript&)
{
    return nullptr;
}
CScript* CObjectScriptServices::CreateCarScript(CObjectDocument*, std::int32_t, CTrainCar&)
{
    return nullptr;
}
CScript* CObjectScriptServices::CopyCarScript(const CScript&, std::int32_t, CTrainCar&)
{
    return nullptr;
}
void CObjectScriptServices::SetCar(CScript&, CTrainCar&)
{
}
HRESULT CObjectScriptServices::SaveCarScript(CScript&, CDiskFile&, std::int32_t, std::int32_t)
{
    return S_OK;
}

namespace {
CObjectScriptServices g_defaultScriptServices;
// Constant-initialised with the address of a static, so it is already set when other files' static
// constructors run.
CObjectScriptServices* g_scriptServices = &g_defaultScriptServices;
} // namespace

CObjectScriptServices& ObjectScriptServices()
{
    return *g_scriptServices;
}

// Only the pointer is kept, so the services object must outlive its installation; pass null before
// destroying it.
void SetObjectScriptServices(CObjectScriptServices* services)
{
    g_scriptServices = services ? services : &g_defaultScriptServices;
}
