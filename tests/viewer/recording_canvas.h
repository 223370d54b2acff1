#pragma once
// A canvas for the run's overlays that records what it was given: each
// cell by its name and each text in UTF-8, with its place, size and alpha.
#include <string>
#include <vector>

#include "platform/encoding/utf.h"
#include "viewer/view_overlay_canvas.h"

namespace kzr_test {

class RecordingCanvas : public CViewOverlayCanvas {
public:
    struct Item {
        std::string what; // a cell's name or a text in UTF-8
        float x, y, size, alpha;
    };
    void DrawCell(const std::string& name, float x, float y) override { items.push_back({name, x, y, 0.0f, 1.0f}); }
    void DrawText(const char16_t* text, float x, float y, float size, float alpha) override
    {
        items.push_back({platform::Utf16ToUtf8(text), x, y, size, alpha});
    }
    std::vector<Item> items;
};

} // namespace kzr_test
