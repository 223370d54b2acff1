// The property panel of CKZRSYSCamera (Dear ImGui).
#include "layout/objects/system/sys_camera.h"

#include <algorithm>
#include <cstring>
#include <string>

#include <imgui.h>

#include "core/base/text.h"
#include "layout/objects/base/panel/panel_text.h"
#include "layout/objects/base/services/object_panel_services.h"

namespace {

constexpr int kOnEnter = ImGuiInputTextFlags_EnterReturnsTrue;

} // namespace

// Each widget works on a local copy, and the members change only when a widget reports an edit and
// a setter is called. Every setter takes its whole set of values, so the ones not edited are
// passed back as stored.
void CKZRSYSCamera::DrawPanelWidgets()
{
    CObjectPanelServices& ui = ObjectPanelServices();
    const float scale = ui.GetGuiScale();
    ImGui::PushItemWidth(180.0f * scale);
    float angle = fov;
    if (ui.OwnedInputFloat(this, PanelText("画角 deg###CAM_FOV"), &angle, 0.1f, 1.0f, "%.3f", kOnEnter))
        SetViewSettings(angle, traceMode);
    bool trace = traceMode;
    if (ImGui::Checkbox(PanelText("列車を追跡する###CAM_TUIBI"), &trace))
        SetViewSettings(fov, trace);
    ImGui::PopItemWidth();

    if (ImGui::TreeNode(PanelText("追跡したときの動作###CAM_TUINODE"))) {
        ImGui::PushItemWidth(200.0f * scale);
        float range = traceRange;
        bool inView = inViewMode, tail = traceTailMode, parked = parkedTrainAct, outView = outViewMode,
             noPan = noPanning;
        bool changed = ui.OwnedInputFloat(this, PanelText("検出距離(mm)###cam_dist"), &range, 0.1f, 1.0f, "%.3f",
                                          kOnEnter);
        // The |= form keeps evaluating the right-hand side, so every checkbox is still drawn in
        // the frame in which an earlier one changed. A short-circuiting || would skip the rest.
        changed |= ImGui::Checkbox(PanelText("列車接近で表示切替（KZRCLOUDは常時）###cam_scrcg"), &inView);
        changed |= ImGui::Checkbox(PanelText("最後尾を追跡する###cam_last"), &tail);
        changed |= ImGui::Checkbox(PanelText("停車中の車両も追跡対象にする###cam_stped"), &parked);
        changed |= ImGui::Checkbox(PanelText("追跡後、直前の操作対象に戻す###cam_hist"), &outView);
        changed |= ImGui::Checkbox(PanelText("パンニングしない###cam_nopan"), &noPan);
        if (changed)
            SetTraceSettings(range, inView, tail, parked, outView, noPan);
        ImGui::PopItemWidth();
        // TreePop may only run when TreeNode returned true, and the item width pushed inside the
        // node is popped first.
        ImGui::TreePop();
    }

    if (ImGui::TreeNode(PanelText("列車フィルター###cam_tfilnd"))) {
        ImGui::PushItemWidth(180.0f * scale);
        // The position in each list is the number stored in trainFilterMode or trainFilterType, so
        // the order must not change.
        static const char* const kModes[] = {"標準：全列車対象", "列車番号指定", "列車種別指定", "列車部品ID指定"};
        static const char* const kTypes[] = {"種別0", "種別1", "種別2", "種別3", "種別4", "種別5", "種別6", "種別7"};
        const char* modes[4];
        const char* types[8];
        // The returned pointers are collected first and used together, so they must all stay valid
        // until both combos are drawn.
        for (int i = 0; i < 4; ++i)
            modes[i] = PanelText(kModes[i]);
        for (int i = 0; i < 8; ++i)
            types[i] = PanelText(kTypes[i]);
        // Clamping keeps the combo indices inside their lists. A stored type of 9 shows as entry
        // 7, and any edit in this section then stores 7.
        int mode = std::clamp(trainFilterMode, 0, 3);
        int type = std::clamp(trainFilterType, 0, 7);
        // The number and the id start from the stored values, so editing only a combo hands both
        // back unchanged.
        std::u16string number(trainFilterNumber);
        std::int64_t trainId = trainFilterID;
        bool changed = ImGui::Combo(PanelText("特定フィルター###cam_trainfil"), &mode, modes, 4);
        changed |= ImGui::Combo(PanelText("列車種別###cam_traintype"), &type, types, 8);
        char buffer[520];
        // The stored UTF-16 number is encoded to UTF-8 for the input each frame and converted back
        // only after an edit.
        EncodeUtf8(buffer, static_cast<int>(sizeof buffer), trainFilterNumber);
        if (ui.OwnedInputText(this, PanelText("列車番号###cam_trainnum"), buffer, sizeof buffer)) {
            Utf8ToWString(number, std::string(buffer));
            changed = true;
        }
        int typedId = trainFilterID;
        if (ui.OwnedInputInt(this, PanelText("列車ID###cam_trainid"), &typedId, 1, 100, kOnEnter)) {
            trainId = typedId;
            changed = true;
        }
        if (changed)
            SetTrainFilter(mode, type, number.c_str(), trainId);
        ImGui::PopItemWidth();
        ImGui::TreePop();
    }
}
