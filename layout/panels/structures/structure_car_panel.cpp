// The property panel of CKZRStructureCar (Dear ImGui).
#include "layout/objects/structures/structure_car.h"

#include <imgui.h>

#include "layout/parts/parts.h"

void CKZRStructureCar::DrawPanelWidgets()
{
    // Older pre-rendered vehicles have no lights to set.
    if (!part || part->flag1404 == 0) {
        ImGui::TextUnformatted("※K5形式の自動車はプリレンダリングです。");
        return;
    }
    bool on = lightsOn != 0;
    if (ImGui::Checkbox("ライトを点灯する", &on))
        EditLightsOn(on);
    bool offByDay = lightsOffByDay != 0;
    if (ImGui::Checkbox("日中はライトを消灯する(地下は点灯)", &offByDay))
        EditLightsOffByDay(offByDay);
}
