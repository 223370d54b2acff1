// The property panel of CKZRRailVariable (Dear ImGui).
#include "layout/objects/track/rail.h"

#include <imgui.h>

#include "layout/objects/base/panel/object_text.h"
#include "layout/objects/base/services/object_panel_services.h"
#include "layout/parts/parts.h"

void CKZRRailVariable::DrawPanelWidgets()
{
    if (!part)
        return;
    CObjectPanelServices& ui = ObjectPanelServices();
    ImGui::Text(ObjectUiTextUtf8(364, "基本レール長 %f mm"), static_cast<double>(part->variableLength));
    ImGui::Text(ObjectUiTextUtf8(365, "最小レール長 %f mm"), static_cast<double>(part->variableMin));
    ImGui::Text(ObjectUiTextUtf8(366, "最大レール長 %f mm"), static_cast<double>(part->variableMax));
    float length = GetVariableLength();
    if (ui.OwnedInputFloat(this, ObjectUiTextUtf8(367, "可変レール長[mm]"), &length, 0.1f, 1.0f, "%.3f",
                           ImGuiInputTextFlags_EnterReturnsTrue))
        EditLength(length);
    if (ImGui::Button(ObjectUiTextUtf8(368, "可変レールの自動調整###VARRAUTO")))
        AutoFit();
}
