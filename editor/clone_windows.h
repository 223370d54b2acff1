#pragma once
// The clone and layer change windows: two modal ImGui popups of the editor
// that act on the document's selection. Each opens on the frame after its
// request (the construction tool's buttons, the context menu and the main
// menu ask for them) and keeps the main window's palettes disabled until it
// closes. The clone values live in the document, so each layout keeps its
// own; the chosen layer stays from frame to frame.
#include <string>
#include <vector>

#include "layout/document/core/document.h"

class CTreeContent;

// The ranges the window holds the clone values in: count 1..1000, points and
// offsets within a million, jitter within 100, angles and the height step
// within a full turn; y members are not shown (the clone clears them).
void ClampCloneSettings(CloneSettings& settings);

// Each window opens on its next frame.
void OpenCloneWindow();
void OpenLayerChangeWindow();

// Drawn every frame by the view.
void CloneToolWindow(CKZRDocument& document);
void LayerChangeWindow(CKZRDocument& document);

// One entry of the layer change list: a visible top-level node and the text
// shown for it (its object's name, or its own name without an object).
struct LayerChoice {
    CTreeContent* node = nullptr;
    std::string text;
};
// The visible top-level nodes in tree order, at most 256.
std::vector<LayerChoice> ListLayerChoices(CKZRDocument& document);
// The chosen entry of the list (-1 none); shared by every view.
int& LayerChangeChoice();
// Moves the selection to the chosen entry's layer; false (nothing moved)
// when no valid entry is chosen.
bool RunLayerChange(CKZRDocument& document, int choice);
// Clones with a copy of the document's settings; shows a message and makes
// nothing when the copies would be too many. False when refused.
bool RunClone(CKZRDocument& document);
