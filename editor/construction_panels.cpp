// The construction tool's panels in the layout tools window: the
// construction section (turns, alignment, height flags, land levelling and
// the per-kind commands sent to the whole selection) and the tool options
// with the single selected object's own panels. The layout tools window
// also draws the command editor of a single selected sensor, also while it
// is closed itself.
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <iterator>

#include "core/app/app_base.h"
#include "core/app/app_settings.h"
#include "editor/clone_windows.h"
#include "editor/document_view.h"
#include "layout/document/core/document.h"
#include "layout/objects/base/object/layout_object.h"
#include "layout/objects/base/services/object_panel_services.h"
#include "layout/objects/system/sys_ats.h"
#include "shell/imgui_widgets.h"

namespace {

// Draws the layout tools window and turns its button presses into calls on the document. Tables
// pair each label with an angle, an alignment or a batch code, and the drawing loops pass the
// value of the pressed button straight on. LayoutToolsWindow is the entry: it picks the section
// for the current edit mode, then the options below it. In construction mode these are
// DrawConstructionSection, which acts on the whole selection, and DrawObjectPanels, which needs a
// single selected object. One-time flags of the view force a node open on the next drawing.
struct TurnButton {
    const char* label;
    float angle;
};
constexpr TurnButton kTurnButtons[] = {
    {"時計回り回転(15)", 15.0f},      {"反時計回り回転(15)", -15.0f}, {"時計回り回転(22.5)", 22.5f},
    {"反時計回り回転(22.5)", -22.5f}, {"時計回り回転(45)", 45.0f},    {"反時計回り回転(45)", -45.0f},
    {"時計回り回転(90)", 90.0f},      {"反時計回り回転(90)", -90.0f}, {"回転(180)", 180.0f},
};

struct AlignButton {
    const char* label;
    int x, z;
};
// One axis carries a code and the other is 0: the first row aligns in x, the second in z. By the
// labels -1 and 1 are the two sides, 2 is the centre and 3 the origin.
constexpr AlignButton kAlignRows[2][4] = {
    {{"整列(左)", -1, 0}, {"整列(水平中央)", 2, 0}, {"整列(右)", 1, 0}, {"整列(水平原点)", 3, 0}},
    {{"整列(上)", 0, -1}, {"整列(垂直中央)", 0, 2}, {"整列(下)", 0, 1}, {"整列(垂直原点)", 0, 3}},
};

// The code goes to RunBatchEdit unchanged. ImGui forms a button's ID from the part of the label
// beginning at ###, so the visible wording can change without changing the button's identity.
struct CodeButton {
    const char* label;
    int code;
};
constexpr CodeButton kPointCodes[] = {
    {"初期状態(直進)###cons_s_br_0", 300},
    {"初期状態(分岐1)###cons_s_br_1", 301},
    {"初期状態(分岐2)###cons_s_br_2", 302},
};
constexpr CodeButton kSignalCodes[] = {
    {"初期状態(停止)###cons_s_sig_stop", 310},
    {"初期状態(進行)###cons_s_sig_go", 311},
};
// The emitter's codes in the rows they are drawn in: the blend modes, then
// each switch with its on and off button side by side.
constexpr CodeButton kEmitterBlend[] = {
    {"通常合成###cons_s_e_rendef", 200},
    {"アルファ合成###cons_s_e_renalp", 201},
    {"加算合成###cons_s_e_renadd", 202},
    {"乗算合成###cons_s_e_renmul", 203},
};
// Each inner pair is passed to CodeRow as a row with N = 2, the enabling code first and the
// disabling one second.
constexpr CodeButton kEmitterSwitches[][2] = {
    {{"生存期間：永続有効###cons_s_e_parmon", 204}, {"生存期間：永続解除###cons_s_e_parmoff", 205}},
    {{"透明度同期アニメ有効###cons_s_e_alpon", 212}, {"透明度同期アニメ解除###cons_s_e_alpoff", 213}},
    {{"カラー同期アニメ有効###cons_s_e_colon", 210}, {"カラー同期アニメ解除###cons_s_e_coloff", 211}},
    {{"拡大縮小同期アニメ有効###cons_s_e_zmon", 214}, {"拡大縮小同期アニメ解除###cons_s_e_zmoff", 215}},
};

// One row of buttons; each press sends its code to every selected object.
template <std::size_t N>
void CodeRow(CKZRDocument& document, const CodeButton (&row)[N], bool oneLine)
{
    // SameLine goes before every button but the first, so that a row does not join the line drawn
    // above it.
    for (std::size_t i = 0; i < N; ++i) {
        if (oneLine && i > 0)
            ImGui::SameLine();
        if (ImGui::Button(row[i].label))
            document.RunBatchEdit(row[i].code);
    }
}

// Null unless exactly one leaf is selected, and also when that leaf has no object, so callers must
// test the result.
CKZRData* SingleSelection(CKZRDocument& document)
{
    CTreeContent* leaf = nullptr;
    return document.Tree().GetSingleSelection(&leaf) == 1 && leaf ? leaf->GetObject() : nullptr;
}

} // namespace

void CAPDocumentView::DrawConstructionSection()
{
    CAppBase* app = CAppBase::Get();
    if (!m_document || !app || !ImGui::CollapsingHeader("建設ツール"))
        return;
    const float width = 200.0f * GetGuiScale();
    ImGui::PushItemWidth(width);
    if (ImGui::TreeNode("部品回転###建設rotnode")) {
        for (const TurnButton& turn : kTurnButtons)
            if (ImGui::Button(turn.label, ImVec2(width, 0.0f)))
                m_document->MoveSelection(Vec3d{}, turn.angle, nullptr);
        ImGui::TreePop();
    }
    if (ImGui::TreeNode("部品操作###建設partsnode")) {
        for (const auto& row : kAlignRows)
            for (std::size_t i = 0; i < std::size(row); ++i) {
                if (i > 0)
                    ImGui::SameLine();
                if (ImGui::Button(row[i].label))
                    m_document->AlignSelection(row[i].x, row[i].z);
            }
        if (ImGui::Button("高度固定設定###ptconst_f1"))
            m_document->SetSelectionHeightFlag(true);
        ImGui::SameLine();
        if (ImGui::Button("高度固定解除###ptconst_f0"))
            m_document->SetSelectionHeightFlag(false);
        if (ImGui::Button("数値移動...###ptconst_num"))
            ShowNumericMoveWindow(true);
        ImGui::Separator();
        // This only sets a request, because an ImGui popup must be opened in the same ID scope in
        // which it is begun, not inside this tree node.
        if (ImGui::Button("レイヤー変更..."))
            OpenLayerChangeWindow();
        ImGui::SameLine();
        if (ImGui::Button("Clone..."))
            OpenCloneWindow();
        ImGui::Separator();
        if (ImGui::Button("自動センサーを新方式に更新"))
            m_document->UpdateAutoSensors();
        ImGui::Separator();
        if (ImGui::Button("選択部品の宅地造成")) {
            // The levelling uses the slope step stored at the moment of the press; the two flags
            // then switch the land display on.
            m_document->FitLandToSelection(app->Settings().slantStep);
            m_landDisplayWanted = true;
            m_landDisplay = true;
        }
        ImGui::SameLine();
        // A local copy for the input: the setting changes only through SetSlantStep, once the
        // input reports an edit.
        double slant = app->Settings().slantStep;
        if (InputDoubleOnLeave("傾斜幅", &slant, 1.0, 10.0, "%.6f"))
            app->SetSlantStep(slant);
        ImGui::TextUnformatted("実行後、確認のため地形を表示します。");
        ImGui::TextUnformatted("地形表示の解除はビューで設定します。");
        ImGui::Separator();
        bool posAi = app->Settings().posAi;
        if (ImGui::Checkbox("配置高度AIを使用する", &posAi))
            app->SetPosAi(posAi);
        ImGui::TreePop();
    }
    if (ImGui::TreeNode("選択部品コマンド")) {
        if (ImGui::TreeNode("ポイント###cons_sel_branch")) {
            CodeRow(*m_document, kPointCodes, false);
            ImGui::TreePop();
        }
        if (ImGui::TreeNode("信号機###cons_sel_sig")) {
            CodeRow(*m_document, kSignalCodes, false);
            ImGui::TreePop();
        }
        if (ImGui::TreeNode("エミッター###cons_sel_emitter")) {
            CodeRow(*m_document, kEmitterBlend, true);
            for (const auto& pair : kEmitterSwitches) {
                ImGui::Separator();
                CodeRow(*m_document, pair, true);
            }
            ImGui::TreePop();
        }
        ImGui::TreePop();
    }
    ImGui::PopItemWidth();
}

void CAPDocumentView::DrawObjectPanels()
{
    if (!m_document)
        return;
    // Null with none or several selected; the tree nodes are still drawn then, but stay empty.
    CKZRData* object = SingleSelection(*m_document);
    ImGui::PushItemWidth(180.0f * GetGuiScale());
    if (ImGui::TreeNode("部品情報###cost-info")) {
        if (object)
            object->DrawCommonPanel();
        ImGui::TreePop();
    }
    // SetNextItemOpen acts on the next item, so it must stand right before the tree node. Clearing
    // the flag lets the user close the node again.
    if (m_openGeometryPanel) {
        ImGui::SetNextItemOpen(true);
        m_openGeometryPanel = false;
    }
    if (ImGui::TreeNode("ジオメトリ###cost-geo")) {
        if (object) {
            object->DrawPositionEditors();
            object->DrawAngleEditors();
        }
        ImGui::TreePop();
    }
    if (m_openPropertyPanel) {
        ImGui::SetNextItemOpen(true);
        m_openPropertyPanel = false;
    }
    if (ImGui::TreeNode("プロパティ###cost-pro")) {
        if (object) {
            object->DrawPropertyPanel();
            if (object->scriptable && ImGui::TreeNode("スクリプト###cnst_scrproper")) {
                // The script is asked for, and if need be created, only on a press, not by showing
                // the panel.
                if (ImGui::Button("スクリプトエディタ###cnst_scredit"))
                    if (CObjectScript* script = object->GetOrCreateScript())
                        ObjectPanelServices().OpenScriptEditor(script);
                ImGui::TreePop();
            }
        }
        ImGui::TreePop();
    }
    ImGui::PopItemWidth();
}

void CAPDocumentView::LayoutToolsWindow()
{
    CAppBase* app = CAppBase::Get();
    if (!m_document || !app)
        return;
    // Must stay above the early return below, which leaves when the window is not requested. A
    // null selection passes through dynamic_cast as null.
    if (auto* sensor = dynamic_cast<CKZRSYSATS*>(SingleSelection(*m_document)))
        sensor->DrawCommandWindow();
    if (!app->GetToolWindowRequest() || app->GetPalettesHiddenForDrag())
        return;
    // A reset places the window once without a condition, overriding where the user left it;
    // otherwise the position counts only while ImGui has no saved place for the window.
    if (app->GetToolWindowPlaceReset()) {
        ImGui::SetNextWindowPos(ImVec2(120.0f, 80.0f));
        app->SetToolWindowPlaceReset(false);
    } else {
        ImGui::SetNextWindowPos(ImVec2(120.0f, 80.0f), ImGuiCond_FirstUseEver);
    }
    // Opened wide enough for the inputs of its sections and tall enough
    // for a few of them open, within the view, unless the caller gave it a size.
    const float scale = GetGuiScale();
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    // At scale 1 a view of 500 by 400 gives min(440, 370) = 370 and min(620, 310) = 310, so a
    // window at (120, 80) ends 10 units inside the view. A view 300 wide would give 170, which the
    // lower limit lifts to 240. The flag tells that a size was already set, which is then kept.
    if (!(ImGui::GetCurrentContext()->NextWindowData.Flags & ImGuiNextWindowDataFlags_HasSize))
        ImGui::SetNextWindowSize(ImVec2(std::max(240.0f, std::min(440.0f * scale, display.x - 130.0f)),
                                        std::max(200.0f, std::min(620.0f * scale, display.y - 90.0f))),
                                 ImGuiCond_FirstUseEver);
    bool open = true;
    if (ImGui::Begin("レイアウターツール###main_laytools", &open)) {
        DrawLayoutSection();
        // Read once, so that the section and the options below follow the same mode even if a
        // panel changes it while drawing.
        const std::int32_t mode = m_document->GetEditMode();
        if (mode == kModeConstruction)
            DrawConstructionSection();
        else if (mode == kModeWire)
            DrawKasenWindow();
        else if (mode == kModeLabel)
            DrawLabelWindow();
        else if (mode == kModeMeasure)
            DrawMeasureSection();
        else if (mode == kModeLand)
            DrawLandWindow();
        // Taken only while the window's body is drawn, so a request made while it is collapsed
        // waits until it is expanded.
        if (m_openToolOptions) {
            ImGui::SetNextItemOpen(true);
            m_openToolOptions = false;
        }
        if (ImGui::CollapsingHeader("ツールオプション###toolopt")) {
            if (mode == kModeConstruction)
                DrawObjectPanels();
            else if (mode == kModeWire || mode == kModeLabel)
                DrawKasenLabelPanels();
        }
    }
    // End must follow Begin even when Begin returned false.
    ImGui::End();
    // ImGui clears open when the title bar's close button is pressed; dropping the request then
    // keeps the window from being drawn again on the next frame.
    if (!open)
        app->SetToolWindowRequest(false);
}
