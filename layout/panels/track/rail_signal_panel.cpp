// The property panel of CKZRRailSignal (Dear ImGui).
#include "layout/objects/track/rail_signal.h"

#include <imgui.h>

#include "layout/objects/base/panel/local_panel_text.h"
#include "layout/objects/base/services/object_panel_services.h"
#include "layout/parts/parts.h"

namespace {

constexpr const char* kAspectNames[CKZRRailSignal::kAspectCount] = {
    "設定なし", "停止", "警戒", "注意", "減速", "抑速", "進行",
};

} // namespace

void CKZRRailSignal::DrawPanelWidgets()
{
    CObjectPanelServices& ui = ObjectPanelServices();
    ImGui::PushItemWidth(200.0f * ui.GetGuiScale());
    const char* names[kAspectCount];
    for (int i = 0; i < kAspectCount; ++i)
        names[i] = LocalisedUtf8(kAspectNames[i]);
    int aspect = initialAspect;
    if (ImGui::Combo(LocalisedUtf8("基本信号の初期設定###RILSIG_SEL"), &aspect, names, kAspectCount))
        SetInitialAspect(aspect);
    bool off = lampsOff != 0;
    if (ImGui::Checkbox(LocalisedUtf8("腕木信号の灯火を消す###RLSIG_UDEOFF"), &off))
        EditLampsOff(off);
    ImGui::PopItemWidth();
    ImGui::TextUnformatted(LocalisedUtf8("特殊信号はスクリプトなどで設定"));
    ImGui::Separator();
    ImGui::TextUnformatted(LocalisedUtf8("設定値リスト"));
    ImGui::TextUnformatted(LocalisedUtf8("信号機 設定値"));
    if (!part)
        return;
    for (const auto& entry : part->signalAspects) {
        if (!entry)
            continue;
        ImGui::Text("[%d] %s [type %d]", static_cast<int>(entry->sequence), entry->name.GetUtf8().c_str(),
                    static_cast<int>(entry->kind));
    }
}
