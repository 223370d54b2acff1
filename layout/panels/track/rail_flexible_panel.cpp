// The property panel of CKZRRailFlexible (Dear ImGui).
#include "layout/objects/track/rail_flexible.h"

#include <algorithm>

#include <imgui.h>

#include "layout/objects/base/panel/object_text.h"
#include "layout/objects/base/services/object_panel_services.h"
#include "layout/objects/track/flexible_curve.h"
#include "layout/parts/parts.h"

void CKZRRailFlexible::DrawPanelWidgets()
{
    if (!part)
        return;
    CObjectPanelServices& ui = ObjectPanelServices();
    ImGui::Text(ObjectUiTextUtf8(317, "全長 %lf mm"), CurveLength());
    ImGui::Text(ObjectUiTextUtf8(318, "基準 %f mm"), static_cast<double>(part->nominalLength));
    ImGui::Text(ObjectUiTextUtf8(319, "最小 %f mm"), static_cast<double>(part->minLength));
    ImGui::Text(ObjectUiTextUtf8(320, "最大 %f mm"), static_cast<double>(part->maxLength));

    const int onEnter = ImGuiInputTextFlags_EnterReturnsTrue;
    ImGui::PushItemWidth(200.0f * ui.GetGuiScale());
    struct Field {
        const char* label;
        int slot;
        bool z;
    };
    static constexpr Field kFields[] = {
        {"HAND0-x1", kCurveStartHandle, false}, {"HAND0-z1", kCurveStartHandle, true},
        {"HAND1-x0", kCurveEnd, false},         {"HAND1-z0", kCurveEnd, true},
        {"HAND1-x1", kCurveEndHandle, false},   {"HAND1-z1", kCurveEndHandle, true},
    };
    for (const Field& field : kFields) {
        Vec3d value = curveHandles[field.slot];
        double& edited = field.z ? value.z : value.x;
        if (ui.OwnedInputDouble(this, field.label, &edited, 1.0, 10.0, "%.6f", onEnter))
            SetControlPoint(field.slot, value, true);
    }
    ImGui::PopItemWidth();

    if (ImGui::Button(ObjectUiTextUtf8(321, "ハンドル初期化###FLXHND_INIT")) && document)
        document->AutoAdjustFlexibles();
    if (ImGui::Button(ObjectUiTextUtf8(322, "ハンドルコピー###FLXHND_COPY")))
        CopyHandles();
    if (ImGui::Button(ObjectUiTextUtf8(323, "ハンドルペースト###FLXHND_PASTE")))
        PasteHandles();
    const double ratio = HandleRatio(s_ratioChoice, s_customRatio);
    if (ImGui::Button(ObjectUiTextUtf8(324, "ハンドル自動設定###FLXHND_AUTO")))
        AutoFit(false, ratio);
    if (ImGui::Button(ObjectUiTextUtf8(325, "ハンドル自動設定(接続側維持)###FLXHND_AUTONOCN")))
        AutoFit(true, ratio);
    const char* choices[6] = {ObjectUiTextUtf8(326, "デフォルト"), ObjectUiTextUtf8(327, "1/2"),
                              ObjectUiTextUtf8(328, "1/3"),        ObjectUiTextUtf8(329, "1/4"),
                              ObjectUiTextUtf8(330, "1/5"),        ObjectUiTextUtf8(331, "数値入力")};
    ImGui::Combo(ObjectUiTextUtf8(332, "自動設定のハンドル長(比率)"), &s_ratioChoice, choices, 6);
    if (ImGui::InputDouble(ObjectUiTextUtf8(333, "ハンドルの長さ(1/10...3/4)"), &s_customRatio, 1.0, 10.0, "%.6f",
                           onEnter))
        s_customRatio = std::clamp(s_customRatio, 0.1, 0.75);
}
