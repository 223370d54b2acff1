// The run's overlays on ImGui's background draw list.
#include "viewer/overlay_canvas.h"

#include <imgui.h>

#include "platform/encoding/utf.h"
#include "render/image_atlas.h"
#include "render/sprite2d.h"

// Draws overlay cells and texts at pixel positions, with two paths for a cell. A cell whose name
// the sprite batch's atlas holds is queued in that batch, whose drawing is left to its owner;
// another cell becomes a filled box on ImGui's background draw list. Texts go straight to that
// list, so an ImGui frame must be open for both boxes and texts.
void CImGuiOverlayCanvas::DrawCell(const std::string& name, float x, float y)
{
    if (m_sprites && m_sprites->GetAtlas() && m_sprites->GetAtlas()->FindCell(name) >= 0) {
        static const float kWhite[4] = {1.0f, 1.0f, 1.0f, 1.0f};
        // A full batch drops the cell; the return still applies, so no box takes its place.
        if (!m_sprites->IsFull())
            m_sprites->AddCell(name, x, y, kWhite);
        return;
    }
    ImDrawList* list = ImGui::GetBackgroundDrawList();
    if (name.rfind("_label_base", 0) == 0) {
        const bool active = name == "_label_base_act";
        list->AddRectFilled(ImVec2(x, y), ImVec2(x + 180.0f, y + 14.0f),
                            active ? IM_COL32(160, 40, 30, 200) : IM_COL32(20, 30, 60, 180), 3.0f);
        return;
    }
    // The state cells: a square whose colour follows the number at the end.
    const char last = name.empty() ? '0' : name.back();
    static const ImU32 kColours[8] = {IM_COL32(80, 200, 80, 255),   IM_COL32(230, 200, 40, 255),
                                      IM_COL32(230, 120, 40, 255),  IM_COL32(200, 60, 200, 255),
                                      IM_COL32(60, 160, 230, 255),  IM_COL32(230, 60, 60, 255),
                                      IM_COL32(200, 200, 200, 255), IM_COL32(120, 120, 255, 255)};
    // Digits 8 and 9 wrap round: a name ending in 9 takes colour 1, and one ending in a non-digit
    // takes colour 0.
    const int index = last >= '0' && last <= '9' ? (last - '0') % 8 : 0;
    list->AddRectFilled(ImVec2(x + 1.0f, y + 1.0f), ImVec2(x + 13.0f, y + 13.0f), kColours[index], 2.0f);
}

void CImGuiOverlayCanvas::DrawText(const char16_t* text, float x, float y, float size, float alpha)
{
    const std::string utf8 = platform::Utf16ToUtf8(text);
    // Rounds to nearest, so 0.5 gives 128. The clamp below turns 306 (alpha 1.2) into 255 instead
    // of letting it overflow the eight-bit channel.
    const int a = int(alpha * 255.0f + 0.5f);
    ImGui::GetBackgroundDrawList()->AddText(ImGui::GetFont(), size, ImVec2(x, y),
                                            IM_COL32(255, 255, 255,
                                                     a < 0     ? 0
                                                     : a > 255 ? 255
                                                               : a),
                                            utf8.c_str());
}
