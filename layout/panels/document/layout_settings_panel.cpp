// The layout's information and settings panels of the layout tools window:
// work name, author, description and file; what happens at the start of a
// run, the joint adjustment, the system camera's start, depth of field,
// SSAO, gamma and exposure and the plan colours. Every change goes through
// the document's setters.
#include <imgui.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "core/base/text.h"
#include "layout/document/core/document.h"
#include "layout/document/core/document_shell.h"
#include "layout/objects/base/object/layout_object.h"
#include "layout/objects/base/services/object_panel_services.h"
#include "layout/objects/trains/train.h"

namespace {

// Draws the layout's information and settings panels from copies of the document's fields, and
// passes changed copies to its setters. The exceptions are the later steps of an SSAO or colour
// drag, which write the member directly because the first step has gone through the setter. The
// start settings travel as one struct, edited partly in the main panel and partly in the camera
// helper, each storing its whole copy. The two list builders supply the combos with parallel names
// and ids, in which id 0 is the entry for no particular object. Most number fields use kEnter, so
// they take effect on Enter.
constexpr int kEnter = ImGuiInputTextFlags_EnterReturnsTrue;

std::string ToUtf8(const std::u16string& text)
{
    std::string out;
    WCharToUtf8(out, text.c_str());
    return out;
}

bool HueButton(const char* label, float hue)
{
    // The three pushed colours share the hue and differ in saturation and value: 0.6 at rest, 0.7
    // hovered, 0.8 pressed. PopStyleColor has to take off exactly as many as were pushed.
    ImGui::PushID(2);
    ImGui::PushStyleColor(ImGuiCol_Button, static_cast<ImVec4>(ImColor::HSV(hue, 0.6f, 0.6f)));
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, static_cast<ImVec4>(ImColor::HSV(hue, 0.7f, 0.7f)));
    ImGui::PushStyleColor(ImGuiCol_ButtonActive, static_cast<ImVec4>(ImColor::HSV(hue, 0.8f, 0.8f)));
    const bool pressed = ImGui::Button(label);
    ImGui::PopStyleColor(3);
    ImGui::PopID();
    return pressed;
}

// A choice list whose shown item is the one with the current id (item 0
// when none has it); true with the chosen id when the user picks another.
bool IdCombo(const char* label, const CKZRDocument::ChoiceList& list, std::int32_t current, std::int32_t& chosen)
{
    // With ids 0, 12 and 30 and current 30, shown becomes 2; an id not in the list leaves it at 0.
    int shown = 0;
    for (std::size_t i = 0; i < list.ids.size(); ++i)
        if (list.ids[i] == current) {
            shown = static_cast<int>(i);
            break;
        }
    // These pointers refer to the strings in list.names, so the list must outlive the Combo call.
    // A list passed as a temporary does, as it lives to the end of the caller's full expression.
    std::vector<const char*> names;
    names.reserve(list.names.size());
    for (const std::string& n : list.names)
        names.push_back(n.c_str());
    int picked = shown;
    if (!ImGui::Combo(label, &picked, names.data(), static_cast<int>(names.size())) || picked == shown)
        return false;
    // The index comes from the names but is used on the ids, so both vectors must have the same
    // length and order. When the function returns false, chosen is left untouched.
    chosen = list.ids[static_cast<std::size_t>(picked)];
    return true;
}

// Ties a check box to its bit in the document's mask of automatic adjustment targets.
struct FitBox {
    const char* label;
    std::int32_t bit;
};
// The boxes appear in this order. A new kind of target needs a row here to be offered in the
// panel.
const FitBox kFitBoxes[] = {
    {"線路###LAYFIT_RAIL", CKZRDocument::kFitRail},
    {"プラットホーム###LAYFIT_PLHM", CKZRDocument::kFitPlatform},
    {"高架橋/築堤###LAYFIT_PLATE", CKZRDocument::kFitPlate},
    {"道路###LAYFIT_ROAD", CKZRDocument::kFitRoad},
    {"壁/道路施設###LAYFIT_WALL", CKZRDocument::kFitWall},
    {"トンネル###LAYFIT_TUNNEL", CKZRDocument::kFitTunnel},
    {"地形###LAYFIT_LAND", CKZRDocument::kFitLand},
    {"一般ストラクチャー###LAYFIT_STR", CKZRDocument::kFitStructure},
};

// The SSAO slider being dragged: its first change is one undo group, the
// rest of the drag follows without more groups.
const void* g_ssaoDrag = nullptr;

// The system camera's start: shown or not, where it starts and looks, its
// field of view.
void DrawSystemCameraSettings(CKZRDocument& document, CObjectPanelServices& services, float width)
{
    ImGui::PushItemWidth(width);
    // A copy of all start settings, so storing it below keeps the start train and sensor that this
    // helper doesn't show.
    DocumentStartSettings start = document.StartSettings();
    bool changed = ImGui::Checkbox("システムカメラを表示する###LAY_CAMDISP", &start.showSystemCamera);
    changed |= ImGui::Checkbox("設定座標で初期化する###Lay_camini", &start.startAtSetCoordinates);
    double x = 0.0, z = 0.0, zoom = 0.0;
    // The view centre is asked for only after a press, and if it can't be had the camera stays as
    // it was.
    if (ImGui::Button("現在のレイアウト表示位置を基準にする") && DocumentShell().GetViewCentre(document, x, z, zoom)) {
        // Puts the camera 200 further along z than the centre and 60 above the point it looks at.
        // A centre of x 1000, z 500 gives from (1000, 70, 700) and at (1000, 10, 500).
        start.cameraFrom[0] = x;
        start.cameraFrom[1] = 70.0;
        start.cameraFrom[2] = z + 200.0;
        start.cameraAt[0] = x;
        start.cameraAt[1] = 10.0;
        start.cameraAt[2] = z;
        changed = true;
    }
    // One row per axis: x, y, z. std::clamp needs the lower limit not above the upper one, so
    // width and depth must not be negative.
    const double limits[3][2] = {{0.0, static_cast<double>(document.GetWidth())},
                                 {-20000.0, 20000.0},
                                 {0.0, static_cast<double>(document.GetDepth())}};
    const char* const labels[6] = {"from_x[mm]###SCAM_INIFX", "from_y[mm]###SCAM_INIFY", "from_z[mm]###SCAM_INIFZ",
                                   "at_x[mm]###SCAM_INIAX",   "at_y[mm]###SCAM_INIAY",   "at_z[mm]###SCAM_INIAZ"};
    for (int i = 0; i < 6; ++i) {
        // Indices 0 to 2 are the start point and 3 to 5 the target, and i % 3 picks the axis. For
        // i = 4 the field is at_y with the second row, so a typed 25000 is stored as 20000.
        double& value = i < 3 ? start.cameraFrom[i] : start.cameraAt[i - 3];
        if (services.OwnedInputDouble(&document, labels[i], &value, 1.0, 10.0, "%.6f", kEnter)) {
            value = std::clamp(value, limits[i % 3][0], limits[i % 3][1]);
            changed = true;
        }
    }
    if (services.OwnedInputDouble(&document, "fov###SCAM_INIFOV", &start.fieldOfView, 1.0, 10.0, "%.6f", kEnter)) {
        // A typed 10 becomes 20, and 200 becomes 180.
        start.fieldOfView = std::clamp(start.fieldOfView, 20.0, 180.0);
        changed = true;
    }
    // One call for the frame, however many fields changed.
    if (changed)
        document.SetStartCamera(start);
    ImGui::PopItemWidth();
}

} // namespace

CKZRDocument::ChoiceList CKZRDocument::BuildAtsList()
{
    // Names and ids are always pushed in pairs, since IdCombo uses one index for both. The first
    // pair, with id 0, lets the user choose no sensor.
    ChoiceList list;
    list.names.emplace_back("設定なし");
    list.ids.push_back(0);
    for (CKZRData* object = m_objects.GetFirst(); object; object = static_cast<CKZRData*>(object->GetNext())) {
        if (object->typeCode != kTypeSysATS)
            continue;
        list.names.push_back(ToUtf8(object->name));
        list.ids.push_back(object->GetObjectId());
    }
    return list;
}

CKZRDocument::ChoiceList CKZRDocument::BuildStartTrainList()
{
    ChoiceList list;
    list.names.emplace_back("デフォルト");
    list.ids.push_back(0);
    for (CKZRData* object = m_objects.GetFirst(); object; object = static_cast<CKZRData*>(object->GetNext())) {
        // The type code is checked before the cast, and the cast still gives null if the object
        // isn't of the train class, so such an object is skipped.
        auto* train = object->typeCode == kTypeSysTrain ? dynamic_cast<CKZRSYSTrain*>(object) : nullptr;
        // Trains marked as dummy aren't offered as the one to operate at the start.
        if (!train || train->dummy)
            continue;
        list.names.push_back(ToUtf8(object->name));
        list.ids.push_back(object->GetObjectId());
    }
    return list;
}

void CKZRDocument::DrawLayoutInfoPanel()
{
    CObjectPanelServices& services = ObjectPanelServices();
    // The static buffers are refilled from the members each frame, so they carry nothing over.
    // While a field is being typed in, ImGui keeps its own copy of the text.
    static char title[520];
    static char author[520];
    static char description[2048];
    CopyUtf8Cut(title, sizeof title, ToUtf8(m_title));
    if (services.OwnedInputText(this, "作品名###docname", title, sizeof title)) {
        // The title is stored as UTF-16 and needs converting both ways; author and description are
        // passed on as UTF-8.
        std::u16string text;
        Utf8ToWString(text, title);
        SetTitle(text);
    }
    CopyUtf8Cut(author, sizeof author, m_author);
    if (services.OwnedInputText(this, "作者###LAYCPR", author, sizeof author))
        SetAuthor(author);
    CopyUtf8Cut(description, sizeof description, m_description);
    // Not an Enter field: each change of the text reaches SetDescription. The width of -1
    // stretches the box to the right edge, and the height is six text lines.
    if (ImGui::InputTextMultiline("説明###LAYGID", description, sizeof description,
                                  ImVec2(-1.0f, ImGui::GetTextLineHeight() * 6.0f), ImGuiInputTextFlags_AllowTabInput))
        SetDescription(description);
    ImGui::Separator();
    char path[520];
    CopyUtf8Cut(path, sizeof path, ToUtf8(m_filePath));
    ImGui::Text("Filename [%s]", path);
}

void CKZRDocument::DrawLayoutSettingsPanel()
{
    CObjectPanelServices& services = ObjectPanelServices();
    const float width = 180.0f * services.GetGuiScale();

    DocumentStartSettings start = m_start;
    bool changed = ImGui::Checkbox("地形を１ミリ下げる###LAY_1mm", &start.lowerLand);
    // Shared by both combos, because IdCombo writes it only when it returns true and it is used
    // straight away.
    std::int32_t chosen = 0;
    if (IdCombo("起動時に操作する編成###LAY_CNTTRN", BuildStartTrainList(), start.startTrain, chosen)) {
        start.startTrain = chosen;
        changed = true;
    }
    if (IdCombo("起動時に実行する自動センサー###LAY_exeats", BuildAtsList(), start.startAts, chosen)) {
        start.startAts = chosen;
        changed = true;
    }
    // The |= always evaluates the check box. A short-circuiting || would leave it undrawn in a
    // frame where something above had changed.
    changed |= ImGui::Checkbox("自動センサーを逆方向で実行###LAY_revats", &start.startAtsReversed);
    // In spite of its name, SetStartCamera receives the whole struct, including the land option,
    // the train and the sensor.
    if (changed)
        SetStartCamera(start);

    // TreePop belongs only to a node that TreeNode reported as open, so it stays inside the if,
    // here and in the nodes below.
    if (ImGui::TreeNode("接続部分の自動調整")) {
        ImGui::PushItemWidth(width);
        ImGui::TextUnformatted("1:接続部分の自動調整対象をチェック");
        ImGui::TextUnformatted("2:更新ボタンで全部品の再調整");
        for (const FitBox& box : kFitBoxes) {
            bool on = (m_autoFitTargets & box.bit) != 0;
            if (ImGui::Checkbox(box.label, &on))
                SetFitFlag(box.bit, on);
        }
        // Ticking a box above only calls SetFitFlag; the rebuild of all track geometry is asked
        // for by this button.
        if (HueButton("自動調整を更新する", 0.0f))
            RebuildAllTrackGeometry();
        double distance = m_autoFitDistance;
        if (services.OwnedInputDouble(this, "調整判定範囲(mm)###FIT_CHK_DIST", &distance, 1.0, 10.0, "%.6f", kEnter))
            SetFitCheckDistance(distance);
        ImGui::PopItemWidth();
        ImGui::TreePop();
    }

    if (ImGui::TreeNode("システムカメラ設定###LAY_camnode")) {
        DrawSystemCameraSettings(*this, services, width);
        ImGui::TreePop();
    }

    if (ImGui::TreeNode("フォーカス###Lay_focusnd")) {
        ImGui::PushItemWidth(width);
        // In stored order, index 0 is the near focus, 1 the far focus, 2 and 3 the near and far
        // out-of-focus limits, and 4 the blur strength. Any change sends all five to SetFocus.
        float focus[5];
        std::copy_n(m_focus, 5, focus);
        // Shown out-of-focus near first; the values keep their order.
        bool focusChanged = services.OwnedInputFloat(this, "焦点外近接(0.00001-1.0)###Lay_fcs0", &focus[2], 0.0001f,
                                                     0.001f, "%.5f", kEnter);
        focusChanged |= services.OwnedInputFloat(this, "焦点近接(0.00001-1.0)###Lay_fcs1", &focus[0], 0.0001f, 0.001f,
                                                 "%.5f", kEnter);
        focusChanged |= services.OwnedInputFloat(this, "焦点遠方(0.00001-1.0)###Lay_fcs2", &focus[1], 0.0001f, 0.001f,
                                                 "%.5f", kEnter);
        focusChanged |= services.OwnedInputFloat(this, "焦点外遠方(0.00001-1.0)###Lay_fcs3", &focus[3], 0.0001f, 0.001f,
                                                 "%.5f", kEnter);
        focusChanged |= services.OwnedInputFloat(this, "ぼけの強さ(0.0-2.0)###Lay_fcs4", &focus[4], 0.001f, 0.01f,
                                                 "%.3f", kEnter);
        if (focusChanged)
            SetFocus(focus);
        ImGui::PopItemWidth();
        ImGui::TreePop();
    }

    if (ImGui::TreeNode("SSAO###Lay_ssaond")) {
        float ssao = m_ssao;
        if (ImGui::SliderFloat("SSAOの強さ###Lay_ssao", &ssao, 0.0f, 1.0f, "%.3f")) {
            // At the first change of a drag g_ssaoDrag is not yet this document, so SetSsao runs.
            // The later changes find it set and write m_ssao directly, with the clamp done here.
            if (g_ssaoDrag != this)
                SetSsao(ssao);
            else
                m_ssao = std::clamp(ssao, 0.0f, 1.0f);
            // IsItemActive asks about the last widget drawn, so it must follow the slider
            // directly. A change that leaves the slider inactive clears the pointer, and the next
            // one goes through the setter again.
            g_ssaoDrag = ImGui::IsItemActive() ? this : nullptr;
        } else if (g_ssaoDrag == this && !ImGui::IsItemActive()) {
            // Covers a release in a frame without a change; otherwise the next drag would count as
            // part of this one and get no undo group. The pointer is only compared, never
            // followed.
            g_ssaoDrag = nullptr;
        }
        ImGui::TreePop();
    }

    if (ImGui::TreeNode("ガンマ補正###lay_gumma_gui_nd")) {
        float gamma = m_gamma;
        if (services.OwnedInputFloat(this, "ガンマ補正###gumma_inp", &gamma, 0.01f, 0.01f, "%.3f", kEnter))
            SetGamma(gamma);
        ImGui::TextUnformatted("標準=1.0:1.0未満で明るい");
        float exposure = m_exposure;
        if (services.OwnedInputFloat(this, "露光量###gumma_roko", &exposure, 0.01f, 0.01f, "%.3f", kEnter))
            SetExposure(exposure);
        ImGui::TextUnformatted("標準=1.0");
        ImGui::TreePop();
    }

    if (ImGui::TreeNode("レイアウトカラー###lay_doccol")) {
        ImGui::PushItemWidth(width);
        // Both colour groups edit this one copy, taken before any of the widgets below can change
        // the members.
        DocumentPlanColours colours = m_planColours;
        // A colour drag is one undo group: its later changes are stored
        // without another record.
        const bool selectionBox = ImGui::Checkbox("選択時カラー", &colours.colourSelected);
        const bool selectionEdit = services.OwnedColorEdit3(this, "選択時のRGB", colours.selectionColour, 0);
        // The editor handles red, green and blue only, but four values are copied and stored, so
        // alpha is set to opaque here.
        colours.selectionColour[3] = 1.0f;
        // Only a continuing drag takes this path. The first change of a gesture, or a click on the
        // check box, goes to the setter below.
        if (selectionEdit && !services.IsFirstChangeOfGesture())
            std::copy_n(colours.selectionColour, 4, m_planColours.selectionColour);
        else if (selectionBox || selectionEdit)
            SetSelectionColour(colours.colourSelected, colours.selectionColour);
        ImGui::Separator();
        bool height = ImGui::Checkbox("高度差カラー", &colours.colourByHeight);
        const bool heightEdit = services.OwnedColorEdit3(this, "高度差のRGB", colours.heightColour, 0);
        colours.heightColour[3] = 1.0f;
        // Writing the member directly leaves height unset, so a continuing drag doesn't reach
        // SetHeightColour unless the check box or a limit changed in the same frame.
        if (heightEdit && !services.IsFirstChangeOfGesture())
            std::copy_n(colours.heightColour, 4, m_planColours.heightColour);
        else
            height |= heightEdit;
        height |= services.OwnedInputDouble(this, "高度範囲 MIN", &colours.heightMin, 1.0, 10.0, "%.6f", kEnter);
        height |= services.OwnedInputDouble(this, "高度範囲 MAX", &colours.heightMax, 1.0, 10.0, "%.6f", kEnter);
        // The switch, both limits and the colour are stored together, whichever of them changed.
        if (height) {
            SetHeightColour(colours.colourByHeight, colours.heightMin, colours.heightMax, colours.heightColour);
        }
        ImGui::Separator();
        // Comes after the setters above, so a value from this frame's copy can't be stored over
        // the reset colours.
        if (ImGui::Button("初期状態に戻す###lay_doccolinit"))
            ResetPlanColours();
        ImGui::PopItemWidth();
        ImGui::TreePop();
    }
}

void CKZRDocument::DrawResourceSection()
{
    // The list is a member of the document, so its selected row and name buffer last from frame to
    // frame.
    m_layoutResources.ResourceWindow();
}
