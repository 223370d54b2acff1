/*
 * Gives the object panels a fallback set of services that needs no user interface: inputs report
 * no change, requests do nothing and questions are refused. Callers reach the current
 * implementation through ObjectPanelServices(), which reads one file-level pointer that
 * SetObjectPanelServices switches. Opening a script is the exception, as it is passed on to the
 * separately installed script editor service.
 */
#include "layout/objects/base/services/object_panel_services.h"

#include "layout/objects/base/services/script_editor_service.h"

bool CObjectPanelServices::OwnedInputText(const void*, const char*, char*, std::size_t)
{
    // False reports no edit, and the caller's buffer is left as it was.
    return false;
}
bool CObjectPanelServices::OwnedInputDouble(const void*, const char*, double*, double, double, const char*, int)
{
    return false;
}
bool CObjectPanelServices::OwnedInputFloat(const void*, const char*, float*, float, float, const char*, int)
{
    return false;
}
bool CObjectPanelServices::OwnedColorEdit3(const void*, const char*, float[3], int)
{
    return false;
}
bool CObjectPanelServices::OwnedInputInt(const void*, const char*, int*, int, int, int)
{
    return false;
}
bool CObjectPanelServices::OwnedInputFloat3(const void*, const char*, float[3], const char*, int)
{
    return false;
}
bool CObjectPanelServices::IsFirstChangeOfGesture()
{
    // No gesture is tracked here, so each change counts as the first of its own.
    return true;
}
void CObjectPanelServices::PushDisabled(bool)
{
}
void CObjectPanelServices::PopDisabled(bool)
{
}
float CObjectPanelServices::GetGuiScale()
{
    return 1.0f;
}
void CObjectPanelServices::TurnSelection(CObjectDocument*, float)
{
}
void CObjectPanelServices::SetUndergroundLightOnSelection(CObjectDocument*, bool)
{
}
void CObjectPanelServices::SetManualHeightOnSelection(CObjectDocument*, bool)
{
}
void CObjectPanelServices::RequestLayerChange(CObjectDocument*)
{
}
void CObjectPanelServices::RequestNumericMove()
{
}
void CObjectPanelServices::OpenConstructionWindow(int)
{
}
void CObjectPanelServices::OpenScriptEditor(CObjectScript* script)
{
    // The service is looked up on each call, so an editor installed later is used; the null
    // document stands for the script's own.
    ScriptEditorService().OpenScriptEditor(script, nullptr);
}
bool CObjectPanelServices::SelectLayoutResource(CObjectDocument*, std::int32_t&, std::int32_t)
{
    return false;
}
void CObjectPanelServices::OpenTrainFormation(CKZRData*)
{
}
bool CObjectPanelServices::ConfirmFormationFile(platform::HWND, const std::u16string&, const FormationPreview&, bool&)
{
    // Refuses without writing the bool reference, which keeps whatever the caller put in it.
    return false;
}
void CObjectPanelServices::ShowStatusText(const char16_t*, float)
{
}
void CObjectPanelServices::AutoShowPalettes(bool)
{
}
void CObjectPanelServices::EnableMainWin(bool)
{
}

namespace {
CObjectPanelServices g_defaultPanelServices;
CObjectPanelServices* g_panelServices = &g_defaultPanelServices;
} // namespace

CObjectPanelServices& ObjectPanelServices()
{
    return *g_panelServices;
}

void SetObjectPanelServices(CObjectPanelServices* services)
{
    // Only the pointer is stored, so an installed object must stay alive until another one, or
    // null, replaces it.
    g_panelServices = services ? services : &g_defaultPanelServices;
}
