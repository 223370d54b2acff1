// The property panel of CKZRSYSFeeder (Dear ImGui).
#include "layout/objects/system/sys_feeder.h"

#include <imgui.h>

#include "layout/objects/base/services/object_panel_services.h"

void CKZRSYSFeeder::DrawPanelWidgets()
{
    CObjectPanelServices& ui = ObjectPanelServices();
    // A drag over the colour fields is one gesture and one undo step.
    float rgb[3] = {feederColour[0], feederColour[1], feederColour[2]};
    if (ui.OwnedColorEdit3(this, "フィーダー識別カラー", rgb, 0)) {
        if (ui.IsFirstChangeOfGesture()) {
            EditColour(rgb);
        } else {
            feederColour[0] = rgb[0];
            feederColour[1] = rgb[1];
            feederColour[2] = rgb[2];
            feederColour[3] = 1.0f;
        }
    }
    bool flag = auxiliary != 0;
    if (ImGui::Checkbox("補助フィーダー(極性検査対象外)", &flag))
        EditAuxiliary(flag);
}
