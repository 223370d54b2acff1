#pragma once
// CPlanImGuiText: the plan view's label text drawn with the GUI's own font
// into the frame's background draw list, over the plan and under the
// windows. Positions are view pixels; a turned text is turned about its
// anchor. The size of the text drawn last is kept for the label's hit box.
#include <string>

#include "layout/objects/base/plan/plan_view.h"

class CPlanImGuiText : public CPlanTextRenderer {
public:
    // Pixel size of the text (12 at the interface scale).
    explicit CPlanImGuiText(float size) : m_size(size) {}
    void SetColour(const float rgba[4]) override;
    void GetColour(float rgba[4]) const override;
    void DrawText(float x, float y, float angleDegrees, const std::u16string& text) override;
    void GetLastTextExtent(float& width, float& height) const override;
    void SetSize(float size) { m_size = size; }

private:
    float m_size;
    float m_colour[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    float m_width = 0.0f, m_height = 0.0f;
};
