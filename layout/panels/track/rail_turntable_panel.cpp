// The property panel of CKZRRailTurntable (Dear ImGui).
#include "layout/objects/track/rail_turntable.h"

#include <algorithm>
#include <cstdio>

#include <imgui.h>

#include "core/image/plan_line_batch.h"
#include "layout/objects/base/panel/local_panel_text.h"
#include "layout/objects/base/services/object_panel_services.h"
#include "layout/parts/parts.h"

void CKZRRailTurntable::DrawPanelWidgets()
{
    CObjectPanelServices& ui = ObjectPanelServices();
    ImGui::Text(LocalisedFormatUtf8("ブロック分割数 %d"), static_cast<int>(divisionCount));
    ImGui::PushItemWidth(200.0f * ui.GetGuiScale());
    const int styleCount = part ? std::clamp(part->endStyleCount, 0,
                                             std::min(CKZRParts::kMaxEndStyles, int(part->endStyles.size())))
                                : 0;
    const char* styles[CKZRParts::kMaxEndStyles];
    for (int i = 0; i < styleCount; ++i)
        styles[i] = part->endStyles[i].name.GetUtf8().c_str();
    for (int i = StartDivision(); i < UsableDivisions(); ++i) {
        char label[96];
        std::snprintf(label, sizeof label, LocalisedFormatUtf8("ブロック%d###TITA%d"), i, i);
        int style = endStyles[i];
        if (ImGui::Combo(label, &style, styles, styleCount))
            EditEndStyle(i, style);
    }
    ImGui::PopItemWidth();
}
