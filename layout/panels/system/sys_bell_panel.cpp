// The property panel of CKZRSYSBell (Dear ImGui).
#include "layout/objects/system/sys_bell.h"

#include <imgui.h>

#include "layout/objects/base/services/object_panel_services.h"

void CKZRSYSBell::DrawPanelWidgets()
{
    CObjectPanelServices& ui = ObjectPanelServices();
    ImGui::PushItemWidth(200.0f * ui.GetGuiScale());
    bool flag3D = sound3D != 0;
    bool flagLoop = loop != 0;
    bool flagAuto = autoStart != 0;
    if (ImGui::Checkbox("3D音源###BELL_WV3D", &flag3D))
        EditFlags(flag3D, loop != 0, autoStart != 0);
    if (ImGui::Checkbox("ループ再生###BELL_LOOP", &flagLoop))
        EditFlags(sound3D != 0, flagLoop, autoStart != 0);
    if (ImGui::Checkbox("自動再生開始###BELL_AUTO", &flagAuto))
        EditFlags(sound3D != 0, loop != 0, flagAuto);
    double radius = audibleRadius;
    if (ui.OwnedInputDouble(this, "サウンド可聴半径(mm)###BELL_RADIUS", &radius, 0.1, 1.0, "%.6f",
                            ImGuiInputTextFlags_EnterReturnsTrue))
        EditRadius(radius);
    ImGui::PopItemWidth();
    ImGui::Separator();
    // The picker over the layout's sound resources (class 3) writes the id
    // directly, without an undo step.
    std::int32_t picked = soundResourceId;
    if (ui.SelectLayoutResource(document, picked, 3))
        soundResourceId = picked;
    // The sound id is a plain setting: changing it records no undo step.
    int resource = soundResourceId;
    if (ui.OwnedInputInt(this, "音源リソースID###bellres", &resource, 1, 100, ImGuiInputTextFlags_EnterReturnsTrue))
        soundResourceId = resource;
}
