#pragma once
// The run's overlays drawn with Dear ImGui on the background draw list of
// the current frame: texts in the interface font, atlas cells as plain
// boxes of the cell's size and a colour of its kind.
#include "sim/view_labels.h"

class CImGuiOverlayCanvas final : public CViewOverlayCanvas {
public:
    void DrawCell(const std::string& name, float x, float y) override;
    void DrawText(const char16_t* text, float x, float y, float size, float alpha) override;
};
