// CPlanImGuiText: label text of the plan in the GUI's font.
#include "editor/plan_text.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>

#include "platform/encoding/utf.h"

void CPlanImGuiText::SetColour(const float rgba[4])
{
    std::copy(rgba, rgba + 4, m_colour);
}

void CPlanImGuiText::GetColour(float rgba[4]) const
{
    std::copy(m_colour, m_colour + 4, rgba);
}

// The kept extent is zeroed first, so an empty text or a missing GUI context leaves 0 by 0 and not
// the size of the label before.
void CPlanImGuiText::DrawText(float x, float y, float angleDegrees, const std::u16string& text)
{
    m_width = m_height = 0.0f;
    if (!ImGui::GetCurrentContext() || text.empty())
        return;
    const std::string utf8 = platform::Utf16ToUtf8(text);
    ImFont* font = ImGui::GetFont();
    const ImVec2 extent = font->CalcTextSizeA(m_size, 1.0e9f, 0.0f, utf8.c_str(), utf8.c_str() + utf8.size());
    m_width = extent.x;
    m_height = extent.y;
    ImDrawList* list = ImGui::GetBackgroundDrawList();
    // The vertex count before the text is added marks its first glyph corner; the turn below
    // starts here and leaves earlier labels alone.
    const int first = list->VtxBuffer.Size;
    list->AddText(font, m_size, ImVec2(x, y),
                  ImGui::ColorConvertFloat4ToU32(ImVec4(m_colour[0], m_colour[1], m_colour[2], m_colour[3])),
                  utf8.c_str(), utf8.c_str() + utf8.size());
    if (angleDegrees == 0.0f)
        return;
    // Turn the glyph quads just added about the anchor, as the plan turns.
    const float radians = angleDegrees * 0.017453292f;
    const float c = std::cos(radians), s = std::sin(radians);
    // At 90 degrees c is 0 and s is 1, so a corner 10 pixels right of the anchor lands 10 pixels
    // below it.
    for (int i = first; i < list->VtxBuffer.Size; ++i) {
        ImVec2& p = list->VtxBuffer[i].pos;
        const float dx = p.x - x, dy = p.y - y;
        p = ImVec2(x + dx * c - dy * s, y + dx * s + dy * c);
    }
}

// Measured before the turn: the width runs along the text, not along the screen.
void CPlanImGuiText::GetLastTextExtent(float& width, float& height) const
{
    width = m_width;
    height = m_height;
}
