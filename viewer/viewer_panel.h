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
class CViewerWorld;

// [SECTION] Panel
void DrawViewerPanel(CViewerWorld& world);
// The table of the trains the user may drive: cars on the track, not a
// dummy formation.
void DrawTrainList(CViewerWorld& world);
