#pragma once
// The script editor window as the editor and the object panels reach it:
// open it on a script (the owner's script, made first by the caller) or on
// the layout's own script (made with its template when the layout has
// none), and draw it every editor frame. The scripting subsystem installs
// it at start-up; until then nothing opens.
#include "layout/objects/base/services/object_roles.h"

class CObjectDocument;

class CScriptEditorService {
public:
    virtual ~CScriptEditorService() = default;
    // A null document means the script's own.
    virtual void OpenScriptEditor(CObjectScript* script, CObjectDocument* document);
    virtual void OpenLayoutScript(CObjectDocument* document);
    // Draws the window when it is open; every editor frame.
    virtual void DrawScriptEditor();
};

// The installed service (never null; the default until one is installed).
CScriptEditorService& ScriptEditorService();
// Null puts the default back. The caller keeps ownership.
void SetScriptEditorService(CScriptEditorService* service);
