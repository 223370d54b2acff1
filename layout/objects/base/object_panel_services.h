#pragma once
// What the layout objects' property panels, key commands and context menu
// use of the editor and the application shell: the owner-bound input items
// and the disabled scope of the shell's ImGui helpers, the GUI scale, and the
// commands that act on the whole selection or open a window. The panels draw
// with Dear ImGui in the panels library (layout/panels/); the helpers that bind an edit to its object belong to the shell, which
// installs them at start-up. Until then the input items draw nothing and
// report no change, and the outward commands do nothing.
#include <cstddef>
#include <cstdint>
#include <string>

#include "layout/objects/base/object_roles.h"
#include "platform/windows/win_types.h"

class CKZRData;
class CObjectDocument;
struct FormationPreview;

class CObjectPanelServices {
public:
    virtual ~CObjectPanelServices() = default;

    // [SECTION] Owner-bound input items (true for a change confirmed for
    // this owner).
    virtual bool OwnedInputText(const void* owner, const char* label, char* buffer, std::size_t size);
    virtual bool OwnedInputDouble(const void* owner, const char* label, double* value, double step, double fastStep,
                                  const char* format, int flags);
    virtual bool OwnedInputFloat(const void* owner, const char* label, float* value, float step, float fastStep,
                                 const char* format, int flags);
    virtual bool OwnedColorEdit3(const void* owner, const char* label, float colour[3], int flags);
    virtual bool OwnedInputInt(const void* owner, const char* label, int* value, int step, int fastStep, int flags);
    virtual bool OwnedInputFloat3(const void* owner, const char* label, float value[3], const char* format, int flags);
    // True when the change just reported is the first of its gesture (a
    // drag over many frames reports many changes and is one gesture).
    virtual bool IsFirstChangeOfGesture();
    virtual void PushDisabled(bool flag);
    virtual void PopDisabled(bool flag);
    virtual float GetGuiScale();

    // [SECTION] Commands on the selection (Part of the document's editing)
    // Turns every selected object about the selection's centre in one undo
    // group.
    virtual void TurnSelection(CObjectDocument* document, float degrees);
    // Edit type 30 (on) or 31 (off) on every selected object in one group.
    virtual void SetUndergroundLightOnSelection(CObjectDocument* document, bool on);
    // Edit type 12 on every selected object; clearing refits the heights.
    virtual void SetManualHeightOnSelection(CObjectDocument* document, bool on);
    virtual void RequestLayerChange(CObjectDocument* document);

    // [SECTION] Windows
    // The numeric move window, when the main window has a document view.
    virtual void RequestNumericMove();
    // The construction window on its property (0) or geometry (1) page.
    virtual void OpenConstructionWindow(int page);
    virtual void OpenScriptEditor(CObjectScript* script);
    // The train formation dialog, modal, for a new train object.
    virtual void OpenTrainFormation(CKZRData* train);
    // What a formation file holds, shown before it is loaded: true when the
    // user confirms, with the choice whether the train takes the file's
    // object name. False (nothing loaded) until the shell shows it.
    virtual bool ConfirmFormationFile(platform::HWND owner, const std::u16string& path, const FormationPreview& preview,
                                      bool& takeName);
    // A timed text in the main window's status area.
    virtual void ShowStatusText(const char16_t* text, float seconds);
    // Hides (false) or shows again (true) the layer and parts palettes while
    // a large editor window is open; only when the user's setting for it is on.
    virtual void AutoShowPalettes(bool show);
    // Disables (false) or enables again (true) the main window and its tool
    // windows while a modal editor window is open.
    virtual void EnableMainWin(bool enable);

    // [SECTION] Layout resources
    // The picker over the document's layout resources of one class: a
    // button and its list. True when the user chose an id or cleared it (0);
    // the id is written directly.
    virtual bool SelectLayoutResource(CObjectDocument* document, std::int32_t& id, std::int32_t resourceClass);
};

// The installed services (never null; the default until one is installed).
CObjectPanelServices& ObjectPanelServices();
// Null puts the default back. The caller keeps ownership.
void SetObjectPanelServices(CObjectPanelServices* services);
