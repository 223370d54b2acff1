// The operated train's panel.
#include "viewer/train_info_panel.h"

#include <algorithm>
#include <cstdio>

#include <imgui.h>

#include "layout/objects/trains/train.h"
#include "platform/encoding/utf.h"
#include "shell/imgui_widgets.h"
#include "sim/run_states.h"
#include "sim/train_commands.h"
#include "sim/train_driving.h"
#include "sim/train_motion.h"
#include "viewer/viewer_panel_text.h"

namespace {

// Draws the panel of one train: its number, speed and control mode, then the equipment switches,
// then the splitting controls. Values are read from the train's run record on each call, while
// button presses go out as commands to the driving, motion and equipment functions. The chosen
// split car is the one value kept here between calls, and it is shared by whichever train is
// shown.
constexpr float kItemWidth = 160.0f;
constexpr float kSplitHue = 0.0f;
int g_splitCar = 1;

// Two buttons and their caption on one line.
void SwitchRow(const char* onLabel, const char* offLabel, const char* caption, void (*apply)(CKZRSYSTrain&, bool),
               CKZRSYSTrain& train)
{
    // The row sends commands only and does not show the current state; both buttons call the same
    // function, with true for the first and false for the second.
    if (ImGui::Button(ViewerPanelText(onLabel)))
        apply(train, true);
    ImGui::SameLine();
    if (ImGui::Button(ViewerPanelText(offLabel)))
        apply(train, false);
    ImGui::SameLine();
    ImGui::TextUnformatted(ViewerPanelText(caption));
}

} // namespace

int CTrainInfoPanel::GetSplitCar()
{
    return g_splitCar;
}

void CTrainInfoPanel::SetSplitCar(int car)
{
    // Stored as given; the range is applied when the panel is next drawn for a train with cars.
    g_splitCar = car;
}

void CTrainInfoPanel::DrawInfoPanel(CKZRSYSTrain& train)
{
    TrainRunState& m = RunRecordOrBlank(train);
    ImGui::PushItemWidth(kItemWidth * GetGuiScale());
    const std::string number = platform::Utf16ToUtf8(m.trainNumberWide);
    ImGui::Text(ViewerPanelText("アクティブ編成番号 %s"), number.c_str());
    // The factor is a share of the top speed: 0.5 with a maximum of 120 shows 60.0 km/h.
    ImGui::Text(ViewerPanelText("速度 %4.1lfkm/h"), m.factor * m.maxSpeed);
    ImGui::Text(ViewerPanelText("　最高速度 %4.1lfkm/h"), m.maxSpeed);
    if (m.inputMode == 1) {
        ImGui::Text(ViewerPanelText("トランジスタ制御 ノッチ[%d]"), int(m.notch));
        ImGui::Text(ViewerPanelText("　ノッチ段数[%d]-[%d]"), int(m.brkNotches), int(m.accNotches));
    } else {
        ImGui::Text(ViewerPanelText("電圧制御 [%1.3lf]"), m.factor);
    }
    // Mode 0 switches to 1, and any other mode goes back to 0.
    if (ImGui::Button(ViewerPanelText("制御装置変更###vw_train_unit")))
        CTrainDriving::SetInputMode(train, m.inputMode == 0 ? 1 : 0);
    if (ImGui::Button(ViewerPanelText("進行方向変更###vw_train_dir")))
        CTrainMotion::Turn(train);

    ImGui::Separator();
    SwitchRow("点灯###vw_HTLT_ON", "消灯###vw_HTLT_OFF", "ヘッド/テールライト", &SetTrainEndLights, train);
    SwitchRow("点灯###vw_IRELT_ON", "消灯###vw_IRELT_OFF", "入換標識", &SetTrainShuntingSigns, train);
    SwitchRow("上昇###vw_PANTv_ON", "下降###vw_PANTv_OFF", "パンタグラフ", &SetTrainPantographs, train);
    SwitchRow("点灯###vw_ROOMLT_ON", "消灯###vw_ROOMLT_OFF", "室内灯", &SetTrainRoomLights, train);

    ImGui::Separator();
    if (!train.cars.empty()) {
        // The limit below follows the train's length: five cars allow 1 to 4, so an entry of 100
        // becomes 4. It is applied on every draw and ahead of the button, so a number left from a
        // longer train is cut down before SplitTrain receives it.
        InputIntOnLeave(ViewerPanelText("分割号車###vw_spritcar"), &g_splitCar, 1, 100);
        // At least 1 even for a train of one car (that cannot split).
        g_splitCar = std::max(std::min(g_splitCar, train.GetCarCount() - 1), 1);
        ImGui::SameLine();
        if (HueButton(ViewerPanelText("編成分割実行###vw_spritcar_exec"), kSplitHue))
            CTrainMotion::SplitTrain(train, g_splitCar);
    }
    // Pairs with the PushItemWidth at the top; without it the width would carry over to later
    // widgets.
    ImGui::PopItemWidth();
}
