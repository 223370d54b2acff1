// The default script editor service: nothing opens (script_editor_service.h).
#include "layout/objects/base/services/script_editor_service.h"

// Calls go through ScriptEditorService() to the object a file-level pointer names, at first a
// built-in one with empty methods, so opening or drawing does nothing until SetScriptEditorService
// installs another.
void CScriptEditorService::OpenScriptEditor(CObjectScript*, CObjectDocument*)
{
}

void CScriptEditorService::OpenLayoutScript(CObjectDocument*)
{
}

void CScriptEditorService::DrawScriptEditor()
{
}

namespace {
CScriptEditorService g_defaultScriptEditor;
CScriptEditorService* g_scriptEditor = &g_defaultScriptEditor;
} // namespace

CScriptEditorService& ScriptEditorService()
{
    return *g_scriptEditor;
}

void SetScriptEditorService(CScriptEditorService* service)
{
    g_scriptEditor = service ? service : &g_defaultScriptEditor;
}
