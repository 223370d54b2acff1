#pragma once
// The viewer's side panel: a Dear ImGui window over the running layout with
// the layout and view, device timing, the input sensitivities, the
// depth-of-field values, the script log's button, and the lists of running
// trains, points, turntables, signals, cameras and landmarks with buttons
// to control or view each. Drawn once per frame inside the frame's ImGui
// frame; nothing while the panel is hidden.
//
// Index
//   [SECTION] Panel
//   [SECTION] Object rows
class CKZRData;
class CViewerWorld;

// [SECTION] Panel
void DrawViewerPanel(CViewerWorld& world);
// The table of the trains the user may drive: cars on the track, not a
// dummy formation.
void DrawTrainList(CViewerWorld& world);

// A fixed interface text of the viewer's panels in the current language
// (through the language dictionary); the Japanese source until a language
// is loaded. The pointer stays valid until the dictionary changes again.
const char* ViewerPanelText(const char* japaneseUtf8);

// [SECTION] Object rows
// Puts the free camera at the offset from the object, looking back along
// the offset at the current eye-to-target distance, and switches the view
// to it (the rows' VIEW buttons).
void ViewObjectFromOffset(CViewerWorld& world, const CKZRData& object, double offsetX, double offsetY, double offsetZ,
                          double yawDegrees);
