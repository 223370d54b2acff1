// The property panel of CKZRRailPoint (Dear ImGui).
#include "layout/objects/track/rail_point.h"

#include <algorithm>

#include <imgui.h>

#include "layout/objects/base/panel/local_panel_text.h"
#include "layout/objects/base/services/object_panel_services.h"
#include "layout/parts/parts.h"

namespace {

constexpr const char* kBranchNames[CKZRRailPoint::kMaxBranchNames] = {
    "分岐状態/直進",  "分岐状態/分岐",  "分岐状態/分岐2", "分岐状態/分岐3",
    "分岐状態/分岐4", "分岐状態/分岐5", "分岐状態/分岐6", "分岐状態/分岐7",
};
constexpr const char* kPowerNames[CKZRRailPoint::kPowerSettingCount] = {"通電", "分岐非通電", "完全選択"};

} // namespace

void CKZRRailPoint::DrawPanelWidgets()
{
    CObjectPanelServices& ui = ObjectPanelServices();
    ImGui::PushItemWidth(200.0f * ui.GetGuiScale());
    const int offered = part ? std::clamp(part->pointBranchListSize, 0, kMaxBranchNames) : 0;
    const char* branches[kMaxBranchNames];
    for (int i = 0; i < offered; ++i)
        branches[i] = LocalisedUtf8(kBranchNames[i]);
    int branch = initialBranch;
    if (ImGui::Combo(LocalisedUtf8("分岐初期設定###POINTSETBRA"), &branch, branches, offered))
        SetInitialBranch(branch);
    ImGui::Separator();
    const char* powers[kPowerSettingCount];
    for (int i = 0; i < kPowerSettingCount; ++i)
        powers[i] = LocalisedUtf8(kPowerNames[i]);
    int power = powerSetting;
    if (ImGui::Combo(LocalisedUtf8("通電設定###POINTGAPSET"), &power, powers, kPowerSettingCount))
        EditPowerSetting(power);
    bool gap = gapSwitch != 0;
    if (ImGui::Checkbox(LocalisedUtf8("ギャップスイッチ(分岐側を常時非通電)"), &gap))
        EditGapSwitch(gap);
    ImGui::PopItemWidth();
}
