// The clone and layer change windows (see clone_windows.h).
#include "editor/clone_windows.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>

#include "core/app/app_base.h"
#include "layout/document/tree/tree_controller.h"
#include "layout/objects/base/object/layout_object.h"
#include "platform/encoding/utf.h"
#include "platform/windows/message_box.h"
#include "shell/imgui_widgets.h"

namespace {

// Draws two modal popups and carries out their actions on the document's selection. An Open
// function only raises a request flag; the next call of the matching window function opens the
// popup, disables the main window and clears the flag. The buttons that close a popup enable the
// main window again. The clone window edits the document's settings in place, and RunClone then
// works on a clamped copy of them. The layer window picks an index from a list of visible root
// nodes, and RunLayerChange looks that index up again.
constexpr int kMaxLayerChoices = 256;
constexpr double kPointRange = 1000000.0;
constexpr double kJitterRange = 100.0;
constexpr float kAngleRange = 360.0f;

bool g_cloneRequest = false;
bool g_layerRequest = false;
// Holds a position in the list, not a node, so after layers are added, hidden or reordered the
// same number names whichever node now stands there.
int g_layerChoice = -1;

// A typed "nan" or an overflowing value must not reach the layout.
double ClampValue(double value, double range)
{
    // Infinity becomes 0 just as NaN does, not the end of the range. A finite 2500000 with
    // kPointRange becomes 1000000.
    return std::isfinite(value) ? std::clamp(value, -range, range) : 0.0;
}
float ClampValue(float value, float range)
{
    return std::isfinite(value) ? std::clamp(value, -range, range) : 0.0f;
}

void EnableMainWindow(bool enable)
{
    if (CAppBase* app = CAppBase::Get())
        app->EnableMainWin(enable);
}

// The two windows open at the plan's top left: the palettes float at the
// main window's right, over the middle of a small plan, and would cover the
// right half of a window opened in the middle, where its labels are.
void PlaceAtTopLeft()
{
    const float margin = 16.0f * GetGuiScale();
    // The condition applies the place only when the window appears, so the user can drag it
    // afterwards.
    ImGui::SetNextWindowPos(ImVec2(margin, margin), ImGuiCond_Appearing);
}

// Each input writes a changed value back clamped, so the window shows the
// stored value on the next frame.
void InputDouble(const char* label, double& value, double range)
{
    if (InputDoubleOnLeave(label, &value, 1.0, 10.0, "%.6f"))
        value = ClampValue(value, range);
}
void InputFloat(const char* label, float& value)
{
    if (InputFloatOnLeave(label, &value, 1.0f, 10.0f, "%.3f"))
        value = ClampValue(value, kAngleRange);
}

} // namespace

void ClampCloneSettings(CloneSettings& s)
{
    s.count = std::clamp(s.count, 1, 1000);
    // Index 0 is x and 2 is z; y is not clamped but cleared after the loop.
    for (int i : {0, 2}) {
        s.base[i] = ClampValue(s.base[i], kPointRange);
        s.step[i] = ClampValue(s.step[i], kPointRange);
        s.randomRange[i] = ClampValue(s.randomRange[i], kJitterRange);
        s.centre[i] = ClampValue(s.centre[i], kPointRange);
    }
    s.base[1] = s.step[1] = s.randomRange[1] = s.centre[1] = 0.0;
    s.baseAngle = ClampValue(s.baseAngle, kAngleRange);
    s.angleStep = ClampValue(s.angleStep, kAngleRange);
    s.randomAngle = ClampValue(s.randomAngle, kAngleRange);
    s.heightStep = ClampValue(s.heightStep, kAngleRange);
}

void OpenCloneWindow()
{
    g_cloneRequest = true;
}

void OpenLayerChangeWindow()
{
    g_layerRequest = true;
}

int& LayerChangeChoice()
{
    return g_layerChoice;
}

bool RunClone(CKZRDocument& document)
{
    // Clamping works on a copy, so the stored settings stay as they are, and the copies are
    // counted from the same values the clone then uses.
    CloneSettings copy = document.GetCloneSettings();
    ClampCloneSettings(copy);
    const std::int64_t copies = document.CountCloneCopies(copy);
    if (copies == 0) {
        platform::ShowMessageBox(nullptr, u"クローンする部品が選択されていません。部品を選択してから実行してください。",
                                 u"OTERAN_GAMES", platform::MB_OK);
        return false;
    }
    // Exactly kMaxCloneCopies still passes.
    if (copies > CKZRDocument::kMaxCloneCopies) {
        platform::ShowMessageBox(nullptr, u"クローンする部品が多すぎます。個数か選択部品を減らしてください。",
                                 u"OTERAN_GAMES", platform::MB_OK);
        return false;
    }
    document.CloneSelection(copy);
    return true;
}

void CloneToolWindow(CKZRDocument& document)
{
    constexpr const char* kTitle = "クローンツール###DLGCLN_TITLE";
    // OpenPopup must run once per request, with the same string that BeginPopupModal gets;
    // clearing the flag keeps the popup from being opened again on the next frame.
    if (g_cloneRequest) {
        ImGui::OpenPopup(kTitle);
        EnableMainWindow(false);
        g_cloneRequest = false;
    }
    PlaceAtTopLeft();
    if (!ImGui::BeginPopupModal(kTitle, nullptr, ImGuiWindowFlags_AlwaysAutoResize))
        return;
    // A reference into the document: edits take effect at once, and the cancel button closes the
    // window without undoing them.
    CloneSettings& s = document.GetCloneSettings();
    ImGui::PushItemWidth(240.0f * GetGuiScale());
    if (InputIntOnLeave("個数###DLGCLN_COUNT", &s.count, 1, 10))
        s.count = std::clamp(s.count, 1, 1000);
    ImGui::Separator();
    ImGui::TextUnformatted("クローン部品のオフセット移動を指定します。");
    InputDouble("Offset X###DLGCLN_OFFX", s.step[0], kPointRange);
    InputDouble("Offset Z###DLGCLN_OFFZ", s.step[2], kPointRange);
    InputFloat("Offset RotY###DLGCLN_OFFRY", s.angleStep);
    ImGui::Checkbox("部品単位で回転###DLGCLN_JITEN", &s.turnObjects);
    ImGui::Separator();
    ImGui::TextUnformatted("Y座標を変更する場合、複製部品は高度固定。");
    ImGui::Checkbox("Y座標をオフセットする###DLGCLN_CHKOFFDY", &s.heightStepOn);
    InputFloat("Offset Y###DLGCLN_OFFDY", s.heightStep);
    ImGui::Separator();
    ImGui::TextUnformatted("オフセットに乱雑さを加えます。");
    InputDouble("Jitter X###DLGCLN_JITX", s.randomRange[0], kJitterRange);
    InputDouble("Jitter Z###DLGCLN_JITZ", s.randomRange[2], kJitterRange);
    InputFloat("Jitter RotY###DLGCLN_JITRY", s.randomAngle);
    ImGui::Separator();
    ImGui::TextUnformatted("クローン操作の原点座標を指定します。");
    InputDouble("回転原点 X###DLGCLN_ORGX", s.base[0], kPointRange);
    InputDouble("回転原点 Z###DLGCLN_ORGZ", s.base[2], kPointRange);
    ImGui::Checkbox("原点相対座標###DLGCLN_ORGREL", &s.relative);
    ImGui::Separator();
    ImGui::TextUnformatted("部品原点の座標を設定しない場合は、\n選択部品の重心になります。");
    ImGui::Checkbox("選択部品の原点を指定する###DLGCLN_PARTSORGSET", &s.fixedCentre);
    InputDouble("部品原点 X###DLGCLN_PRTORGX", s.centre[0], kPointRange);
    InputDouble("部品原点 Z###DLGCLN_PRTORGZ", s.centre[2], kPointRange);
    ImGui::Separator();
    InputFloat("Add RotY###DLGCLN_STRRY", s.baseAngle);
    ImGui::Separator();
    ImGui::PopItemWidth();
    // The result is not looked at, so the window closes also when the clone was refused. A path
    // that closes the popup must call EnableMainWindow(true), or the main window stays disabled.
    if (HueButton("クローン実行###DLGCLN_EXEC", 0.3f)) {
        RunClone(document);
        EnableMainWindow(true);
        ImGui::CloseCurrentPopup();
    }
    ImGui::SameLine();
    if (ImGui::Button("キャンセル###DLGCLN_CLOSE")) {
        EnableMainWindow(true);
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}

std::vector<LayerChoice> ListLayerChoices(CKZRDocument& document)
{
    std::vector<LayerChoice> list;
    // Hidden nodes do not count towards the limit: with 10 hidden and 300 visible roots the list
    // holds the first 256 visible ones.
    for (CTreeContent* node = document.Tree().GetFirstRoot(); node && int(list.size()) < kMaxLayerChoices;
         node = node->Next()) {
        if (node->IsHidden())
            continue;
        const CKZRData* object = node->GetObject();
        list.push_back(LayerChoice{node, object ? platform::Utf16ToUtf8(object->name) : node->GetTextUtf8()});
    }
    return list;
}

bool RunLayerChange(CKZRDocument& document, int choice)
{
    // The list is built anew here, so the choice must have been made on the same state of the tree
    // to name the same node.
    const std::vector<LayerChoice> list = ListLayerChoices(document);
    if (choice < 0 || choice >= int(list.size()))
        return false;
    document.MoveSelectionToNode(list[choice].node);
    return true;
}

void LayerChangeWindow(CKZRDocument& document)
{
    const char* title = "レイヤー変更";
    if (g_layerRequest) {
        ImGui::OpenPopup(title);
        EnableMainWindow(false);
        g_layerRequest = false;
    }
    PlaceAtTopLeft();
    if (!ImGui::BeginPopupModal(title, nullptr, ImGuiWindowFlags_AlwaysAutoResize))
        return;
    ImGui::PushItemWidth(200.0f * GetGuiScale());
    ImGui::TextUnformatted("選択している部品を指定のレイヤーに移動します。");
    const std::vector<LayerChoice> list = ListLayerChoices(document);
    // The list is rebuilt on each drawn frame; if it shrinks from 5 entries to 3, a choice of 4 is
    // dropped before it is used as an index.
    if (g_layerChoice >= int(list.size()))
        g_layerChoice = -1;
    // Points into the list's own string, which lives until the function ends.
    const char* preview = g_layerChoice >= 0 ? list[g_layerChoice].text.c_str() : "";
    if (ImGui::BeginCombo("移動先のレイヤー###DLGLYR_TO", preview)) {
        for (int i = 0; i < int(list.size()); ++i) {
            // Layers may share a name; the index in the ID keeps their rows apart.
            ImGui::PushID(i);
            if (ImGui::Selectable(list[i].text.c_str(), i == g_layerChoice))
                g_layerChoice = i;
            ImGui::PopID();
        }
        ImGui::EndCombo();
    }
    ImGui::PopItemWidth();
    if (HueButton("レイヤー変更を実行###DLGLYR_chng", 0.3f)) {
        // With a choice of -1 nothing moves, yet the window still closes.
        RunLayerChange(document, g_layerChoice);
        EnableMainWindow(true);
        ImGui::CloseCurrentPopup();
    }
    if (HueButton("レイヤー変更を閉じる###DLGLYR_close", 0.0f)) {
        EnableMainWindow(true);
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}
