#pragma once
// The run's overlays: texts with Dear ImGui on the background draw list of
// the current frame in the interface font; atlas cells into the label
// sprite batch, or, without one (or for a cell its atlas lacks), as plain
// boxes of the cell's size and a colour of its kind.
#include <string>

#include "viewer/view_overlay_canvas.h"

class CXSprite2D;

class CImGuiOverlayCanvas final : public CViewOverlayCanvas {
public:
    explicit CImGuiOverlayCanvas(CXSprite2D* sprites = nullptr) : m_sprites(sprites) {}
    void DrawCell(const std::string& name, float x, float y) override;
    void DrawText(const char16_t* text, float x, float y, float size, float alpha) override;

private:
    CXSprite2D* m_sprites;
};
