// The property panel of CKZRStructurePier (Dear ImGui).
#include "layout/objects/structures/structure_pier.h"

#include <string>

#include <imgui.h>

#include "core/base/text.h"
#include "core/base/wformat.h"
#include "layout/objects/base/services/object_panel_services.h"
#include "layout/parts/parts.h"

// Shows a pier's height and lets the user pick one of its part's levels, each pick being one undo
// group.
void CKZRStructurePier::DrawPanelWidgets()
{
    CObjectPanelServices& ui = ObjectPanelServices();
    ImGui::Text("橋脚の高さ : %3.1fmm", static_cast<double>(height));
    const int count = GetLevelCount();
    // Sized in full beforehand, because `items` keeps pointers into these strings and growing the
    // vector could move them.
    std::vector<std::string> texts(static_cast<std::size_t>(count));
    std::vector<const char*> items(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        const std::u16string wide = FormatW(u"%3.1fmm(%3.1fmm)", static_cast<double>(part->pierLevels[i].first),
                                            static_cast<double>(part->pierLevels[i].second));
        WStringToUtf8(texts[i], wide);
        items[i] = texts[i].c_str();
    }
    ImGui::PushItemWidth(200.0f * ui.GetGuiScale());
    int choice = levelIndex;
    // Picking the current level again records nothing.
    if (ImGui::Combo("設定値###PIER", &choice, items.data(), count) && choice != levelIndex) {
        CObjectUndoScope group(document, kUndoGroupPier);
        // The undo entry comes before ChooseLevel, while the old level is still in place.
        PushUndoPier();
        ChooseLevel(choice);
    }
    ImGui::PopItemWidth();
}
