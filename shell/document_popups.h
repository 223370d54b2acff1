#pragma once
// The two modal popups of the document window: the environment settings
// (the GUI style editor) and the layout size. Each is requested by setting
// its open flag; the window draws both in every editor frame, inside
// ImGui's frame. While one is open the main window's tool windows are
// disabled. One state record for the whole process.
class CKZRDocument;

struct DocumentPopupState {
    bool environmentOpen = false;
    bool layoutSizeOpen = false;
    // Set with the open request: the edited sizes are taken from the
    // document in the next frame.
    bool layoutSizeReload = false;
    int width = 0, depth = 0;
};
DocumentPopupState& GetDocumentPopupState();

// A layout side typed into the popup, kept in 400..100000.
int ClampLayoutSide(int value);

// The environment-settings popup; `guiScale` is the window's DPI / 96.
void DrawEnvironmentSettingsPopup(float guiScale);
// The layout-size popup over the document; true in the frame its set
// button gave the document the edited size (the caller puts the view back
// on its centre).
bool DrawLayoutSizePopup(CKZRDocument& document, float guiScale);
