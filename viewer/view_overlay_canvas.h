#pragma once
// What the run's overlays (the object labels, the ticker) draw through: atlas
// cells and texts at screen positions in 96-dpi pixels. The overlays never
// name the sprite batch, font or draw list behind the canvas.
#include <string>

class CViewOverlayCanvas {
public:
    virtual ~CViewOverlayCanvas() = default;
    // The atlas cell unscaled with its top left at (x, y).
    virtual void DrawCell(const std::string& name, float x, float y) = 0;
    virtual void DrawText(const char16_t* text, float x, float y, float size, float alpha) = 0;
};
