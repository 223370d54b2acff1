// The land tool: its window (land information, brush palette, the settings
// panel of the current land tool, the helper tools) and the strokes the
// left button starts, continues and ends on the document's land.
//
// Index
//   [SECTION] Helpers
//   [SECTION] Window
//   [SECTION] Settings panels
//   [SECTION] Brush palette
//   [SECTION] Strokes
#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/app/app_base.h"
#include "core/app/app_settings.h"
#include "core/app/land_brush.h"
#include "core/image/picture.h"
#include "editor/document_view.h"
#include "editor/land_panels.h"
#include "layout/document/core/document.h"
#include "layout/document/land/land.h"
#include "platform/windows/message_box.h"
#include "shell/imgui_texture.h"
#include "shell/imgui_widgets.h"
#include "shell/view_scroll_bars.h"

namespace {

// [SECTION] Helpers

// A float setting's input: the typed value goes to the setter, whose clamp
// decides what is stored; the field shows the setting again every frame.
void SettingInput(const char* label, float value, void (CAppBase::*setter)(float), float step = 0.1f,
                  float fastStep = 1.0f)
{
    // The value is this function's own copy, so what is typed reaches the settings only through
    // the setter, and only when the input reports an edit.
    if (InputFloatOnLeave(label, &value, step, fastStep, "%.3f"))
        (CAppBase::Get()->*setter)(value);
}

// One row of the limit panel: a switch and its level, handed over together.
void LimitRow(const char* checkLabel, const char* inputLabel, bool on, float level,
              void (CAppBase::*setter)(bool, float))
{
    // The result is gathered with |= because a short-circuiting || would skip drawing the input in
    // the frame the checkbox is clicked. Whichever of the two was touched, the other goes back to
    // the setter as it came in.
    bool changed = ImGui::Checkbox(checkLabel, &on);
    ImGui::SameLine();
    changed |= InputFloatOnLeave(inputLabel, &level, 0.1f, 1.0f, "%.3f");
    if (changed)
        (CAppBase::Get()->*setter)(on, level);
}

// The preview of a brush preset (CLandBrush::BuildPreview); made on first
// use and remade when the preset changes.
std::unordered_map<int, CIMGUITexture*>& BrushPreviews()
{
    // Keyed by the preset's id and not its address. The map holds plain pointers, so a texture has
    // to be moved to the spare list before its entry is erased.
    static std::unordered_map<int, CIMGUITexture*> previews;
    return previews;
}

// Textures of deleted presets, emptied, for the next preview: the GUI
// texture list never frees one, so presets added and deleted in turn must
// not make new ones.
std::vector<CIMGUITexture*>& SpareBrushPreviews()
{
    static std::vector<CIMGUITexture*> spare;
    return spare;
}

// Lets go of the previews of presets that are gone.
void DropDeletedBrushPreviews(const CAppBase& app)
{
    // A cheap test for the usual frame: the presets are walked only when there are more previews
    // than presets, as with 5 previews and 4 presets left after a delete. A negative count is
    // raised to 0 first, as the cast would turn it into a huge number.
    auto& previews = BrushPreviews();
    if (previews.size() <= std::size_t(std::max(app.CountBrushes(), 0)))
        return;
    // The living ids are gathered once, so that each preview below needs a single lookup instead
    // of a walk through the linked list.
    std::unordered_set<int> ids;
    for (CLandBrush* brush = app.GetBrushList(); brush; brush = static_cast<CLandBrush*>(brush->GetNext()))
        ids.insert(brush->GetId());
    // Erase returns the next entry, so the step forward is made inside the loop; an increment in
    // the header would skip entries.
    for (auto it = previews.begin(); it != previews.end();) {
        if (ids.count(it->first)) {
            ++it;
            continue;
        }
        if (it->second) {
            it->second->Release();
            SpareBrushPreviews().push_back(it->second);
        }
        it = previews.erase(it);
    }
}

// Uses the preset's own texture, else a spare, else a new one, and fills it with a freshly built
// picture. Call it after every change to a preset: LandBrushPreview returns what is cached without
// looking whether the preset still matches.
CIMGUITexture* UpdateBrushPreview(const CLandBrush& brush)
{
    // A reference to the map's own slot: an unknown id adds a null entry, and the assignments
    // below store the texture in the map.
    CIMGUITexture*& texture = BrushPreviews()[brush.GetId()];
    if (!texture && !SpareBrushPreviews().empty()) {
        texture = SpareBrushPreviews().back();
        SpareBrushPreviews().pop_back();
    }
    if (!texture)
        texture = CIMGUITexture::Create();
    CIMGUITexture::SetPicture(texture, brush.BuildPreview(), CLandBrush::kPreviewSize, CLandBrush::kPreviewSize,
                              CLandBrush::kPreviewTextureId);
    return texture;
}

} // namespace

// Builds a picture only for an id that has none yet, so the palette can ask for each preset in
// every frame.
CIMGUITexture* LandBrushPreview(const CLandBrush& brush)
{
    const auto it = BrushPreviews().find(brush.GetId());
    if (it != BrushPreviews().end() && it->second)
        return it->second;
    return UpdateBrushPreview(brush);
}

// [SECTION] Window

void CAPDocumentView::DrawLandWindow()
{
    if (!ImGui::CollapsingHeader("地形ツール"))
        return;
    // The inputs grow with the interface: 200 wide at scale 1.0 and 300 at 1.5.
    const float width = 200.0f * GetGuiScale();
    if (ImGui::TreeNode("地形情報###地形inf")) {
        ImGui::PushItemWidth(width);
        if (m_document) {
            // The cursor may lie beside the land. Height, weight and pattern are asked for only
            // when it is on it, edges included; elsewhere the information lines are left out.
            const Vec3d p = GetCursorLayoutPos();
            const CLand& land = m_document->Land();
            if (p.x >= 0.0 && p.z >= 0.0 && p.x <= land.GetWidth() && p.z <= land.GetDepth())
                DrawLandCursorInfo(land, p.x, p.z);
        }
        ImGui::PopItemWidth();
        ImGui::TreePop();
    }
    if (ImGui::TreeNode("ブラシ形状###地形tbxoptbb")) {
        ImGui::PushItemWidth(width);
        DrawBrushPalette();
        ImGui::PopItemWidth();
        ImGui::TreePop();
    }
    if (ImGui::TreeNode("ブラシ設定###地形tbxopt")) {
        ImGui::PushItemWidth(width);
        // Tools 0, 1, 2 and 6 work on the height and share the limit panel; 3 and 4 paint and go
        // without it. The numbers have to agree with the switch in OnLandMouseDown, where 5 is the
        // hole cutter that ends in the default here.
        switch (GetLandTool()) {
        case 0:
            DrawRaiseBrushPanel();
            ImGui::Separator();
            DrawBrushLimitPanel();
            break;
        case 1:
            DrawSmoothBrushPanel();
            ImGui::Separator();
            DrawBrushLimitPanel();
            break;
        case 2:
            DrawFlattenBrushPanel();
            ImGui::Separator();
            DrawBrushLimitPanel();
            break;
        case 3:
            DrawTextureBrushPanel();
            break;
        case 4:
            DrawShadeBrushPanel();
            break;
        case 6:
            DrawCarveBrushPanel();
            ImGui::Separator();
            DrawBrushLimitPanel();
            break;
        default: // the drill has no settings
            break;
        }
        ImGui::PopItemWidth();
        ImGui::TreePop();
    }
    if (ImGui::TreeNode("地形補助ツール")) {
        ImGui::PushItemWidth(width);
        // The click only leaves a request; DrawTextureReplacePanel opens the popup when it is next
        // drawn.
        if (ImGui::Button("地形テクスチャー置換を開く"))
            OpenTextureReplacePanel();
        // Clearing every layer's painting cannot be undone: ask first.
        if (HueButton("地形テクスチャー全リセット", 0.0f) && m_document &&
            CAppBase::Get()->ConfirmBox(u"地形テクスチャー全リセット", u"%s",
                                        u"地形テクスチャーをすべてリセットします。元に戻せません。よろしいですか？") ==
                platform::IDOK) {
            // Reached only after a click, with a document open and the box answered with IDOK,
            // tested in that order, so no question appears when there is no land to reset.
            m_document->Land().ResetAllTextures();
            m_document->Undo().MarkModified();
        }
        ImGui::PopItemWidth();
        ImGui::TreePop();
    }
}

// [SECTION] Settings panels

void CAPDocumentView::DrawRaiseBrushPanel()
{
    SettingInput("盛り上げる高さ[mm]", CAppBase::Get()->Settings().brushHighPower, &CAppBase::SetBrushHighPower);
}

void CAPDocumentView::DrawCarveBrushPanel()
{
    // The carving depth is kept in brushRoughPower. The rough land effect of the limit panel is a
    // different setting, brushRoughLevel, in spite of the similar name.
    SettingInput("掘り下げる高さ[mm]", CAppBase::Get()->Settings().brushRoughPower, &CAppBase::SetBrushRoughPower);
}

void CAPDocumentView::DrawSmoothBrushPanel()
{
    // Several tools show the same label for their strength. The part after ### gives each field an
    // ImGui id of its own, so they aren't taken for one another.
    SettingInput("ブラシの強さ###BRSMTPW", CAppBase::Get()->Settings().brushSmoothPower,
                 &CAppBase::SetBrushSmoothPower);
    ImGui::TextUnformatted("スムースブラシの強さ[0.0から1.0]");
}

void CAPDocumentView::DrawFlattenBrushPanel()
{
    // Held by reference, so the level read for the second input is the one in force after the
    // first setter has run.
    const CAppSettings& s = CAppBase::Get()->Settings();
    SettingInput("ブラシの強さ###BRFLTPW", s.brushFlatPower, &CAppBase::SetBrushFlatPower);
    ImGui::TextUnformatted("平面ブラシの強さ[0.0から1.0]");
    SettingInput("平面高度[mm]###BRFLTLV", s.brushFlatLevel, &CAppBase::SetBrushFlatLevel);
}

// The limits are application settings and not kept per tool, so a limit switched on under one
// height tool shows as on under the others too.
void CAPDocumentView::DrawBrushLimitPanel()
{
    const CAppSettings& s = CAppBase::Get()->Settings();
    // The switch's label begins with ### and so shows no text; the input beside it carries the
    // visible name of the row.
    LimitRow("###ブラシ高度下限", "ブラシ高度下限[mm]###BRMIN", s.brushLowOn, s.brushLowLevel,
             &CAppBase::SetBrushLowLimit);
    LimitRow("###ブラシ高度上限", "ブラシ高度上限[mm]###BRMAX", s.brushHighOn, s.brushHighLevel,
             &CAppBase::SetBrushHighLimit);
    // An effect rather than a limit, but it is a switch with a level as well and so fits the same
    // row.
    LimitRow("###荒れ地効果", "荒地効果[mm]###BRRUHNUM", s.brushRoughOn, s.brushRoughLevel,
             &CAppBase::SetBrushRoughLand);
}

void CAPDocumentView::DrawLayerSelector()
{
    ImGui::TextUnformatted("テクスチャーレイヤー選択");
    // This leaves before SetBrushLayer, so the layer chosen earlier is kept and appears again once
    // the mode is off.
    if (m_document && m_document->Land().GetK5Mode()) {
        ImGui::TextUnformatted("K5互換モードはレイヤー[0]のみ編集可能");
        ImGui::Separator();
        return;
    }
    CAppBase* app = CAppBase::Get();
    int layer = app->GetBrushLayer();
    for (int l = 3; l >= 0; --l) {
        // The layer is an application setting and can be chosen without a document; only the icon
        // needs a land to draw from.
        if (m_document)
            DrawLayerIcon(m_document->Land(), l);
        ImGui::SameLine();
        char label[48];
        std::snprintf(label, sizeof label, "[LAYER-%d]###LAYER%d", l, l);
        ImGui::RadioButton(label, &layer, l);
    }
    // Runs in every frame, clicked or not; without a click it hands back the layer read above.
    app->SetBrushLayer(layer);
}

void CAPDocumentView::DrawShadeBrushPanel()
{
    DrawLayerSelector();
    const CAppSettings& s = CAppBase::Get()->Settings();
    SettingInput("ブラシの強さ###BRALPPW", s.brushAlphaPower, &CAppBase::SetBrushAlphaPower);
    ImGui::TextUnformatted("濃淡ブラシの強さ[0.0から1.0]");
    // The checkbox flips this copy; the setting follows through the setter, and only on a click.
    bool erase = s.brushAlphaErase;
    if (ImGui::Checkbox("消しゴム", &erase))
        CAppBase::Get()->SetBrushAlphaErase(erase);
}

void CAPDocumentView::DrawTextureBrushPanel()
{
    CAppBase* app = CAppBase::Get();
    const CAppSettings& s = app->Settings();
    // True only when there is a document, which is why the update button at the end can use
    // m_document without testing it again.
    const bool compat = m_document && m_document->Land().GetK5Mode();
    DrawLayerSelector();
    // Strength and the automatic fading of upper layers are offered only outside the mode; the
    // pattern choice below appears in both cases.
    if (!compat) {
        SettingInput("ブラシの強さ###BRTEXPW", s.brushTexPower, &CAppBase::SetBrushTexPower);
        ImGui::TextUnformatted("テクスチャーブラシの強さ[0.0から1.0]");
        bool multi = s.brushMultiLayer;
        if (ImGui::Checkbox("上位レイヤー自動透過", &multi))
            app->SetBrushMultiLayer(multi);
    }
    ImGui::Separator();
    // The three radio buttons share one local copy, and the setter is called once after them, only
    // when the choice differs from the stored one.
    int mode = s.brushTexRandMode;
    ImGui::RadioButton("パターン番号指定", &mode, 0);
    ImGui::RadioButton("ランダム(全種類)", &mode, 1);
    ImGui::RadioButton("ランダム(選択横一列)", &mode, 2);
    if (mode != s.brushTexRandMode)
        app->SetBrushTexRandMode(mode);
    // The layer is asked for again because DrawLayerSelector may have changed it earlier in this
    // frame.
    if (m_document)
        DrawPatternPicker(m_document->Land(), app->GetBrushLayer());
    // The mode is already on here. Setting it once more runs the composition again, as the text
    // below the button tells the user to do from time to time.
    if (compat) {
        ImGui::Separator();
        if (HueButton("KZR5互換ポリゴン更新###LANDK5UPD", 0.0f))
            m_document->Land().SetK5Mode(true);
        ImGui::TextUnformatted("KZR5互換モードの合成を実行。適時押してください。");
    }
}

// [SECTION] Brush palette

void CAPDocumentView::DrawBrushPalette()
{
    CAppBase* app = CAppBase::Get();
    // Runs before any preview is asked for, so the textures of presets deleted since the last draw
    // are on the spare list when a new preview needs one.
    DropDeletedBrushPreviews(*app);
    ImGui::TextUnformatted("ブラシの選択");
    int count = 0;
    for (CLandBrush* brush = app->GetBrushList(); brush; brush = static_cast<CLandBrush*>(brush->GetNext())) {
        // Each button has the id ###brush, so the running number on the id stack is what tells
        // ImGui which preset was clicked.
        ImGui::PushID(count + 1);
        // Decided before the button is drawn: a click may make this preset the current one, and
        // the pop below has to match the push.
        const bool current = brush->GetId() == app->GetCurrentBrushId();
        if (current) {
            ImGui::PushStyleColor(ImGuiCol_Button, ImVec4(ImColor::HSV(0.0f, 0.6f, 0.6f)));
            ImGui::PushStyleColor(ImGuiCol_ButtonHovered, ImVec4(ImColor::HSV(0.0f, 0.7f, 0.7f)));
            ImGui::PushStyleColor(ImGuiCol_ButtonActive, ImVec4(ImColor::HSV(0.0f, 0.8f, 0.8f)));
        }
        CIMGUITexture* preview = LandBrushPreview(*brush);
        if (ImageButtonWithId("###brush", CIMGUITexture::GetTextureId(preview), ImVec2(32, 32), ImVec2(0, 0),
                              ImVec2(1, 1), 2, ImVec4(0, 0, 0, 1), ImVec4(1, 1, 1, 1)))
            app->SelectBrush(brush->GetId());
        if (current)
            ImGui::PopStyleColor(3);
        ImGui::PopID();
        // Five presets to a row: counts 4, 9 and 14 end one. The NewLine after the loop closes a
        // row that isn't full, such as the second one with 7 presets.
        if (count % 5 != 4)
            ImGui::SameLine();
        ++count;
    }
    ImGui::NewLine();
    ImGui::Separator();

    // Fetched after the buttons, so a preset clicked just now is the one edited in this frame.
    // Without a current preset the settings are left out.
    if (CLandBrush* brush = app->GetCurrentBrush()) {
        ImGui::TextUnformatted("ブラシ設定");
        // The combo's index is used directly as a shape number, so the names must stand in the
        // order of the kShape constants.
        static const char* const kShapes[] = {"circle", "box", "fractal", "picture"};
        int shape = brush->GetShape();
        // Choosing the shape already set is ignored, since the calls below would replace the
        // user's measures with the starting ones.
        if (ImGui::Combo("形状###brs_type_cmb", &shape, kShapes, 4) && shape != brush->GetShape()) {
            // Each shape starts from fixed measures: circle and box from size 20, strength 1 and
            // hard size 15, the fractal from size 30, strength 1 and 5 walks. A picture brush
            // starts with no picture until one is loaded below.
            switch (shape) {
            case CLandBrush::kShapeCircle:
                brush->MakeCircle(20.0f, 1.0f, 15.0f);
                break;
            case CLandBrush::kShapeSquare:
                brush->MakeSquare(20.0f, 1.0f, 15.0f);
                break;
            case CLandBrush::kShapeFractal:
                brush->MakeFractal(30.0f, 1.0f, 5);
                break;
            default:
                brush->MakeFromPicture(nullptr);
                break;
            }
            UpdateBrushPreview(*brush);
        }
        ImGui::Image(CIMGUITexture::GetTextureId(LandBrushPreview(*brush)), ImVec2(64, 64));
        // Read after the combo, so a shape chosen in this frame shows its starting measures at
        // once.
        float size = brush->GetSize(), inner = brush->GetInnerSize(), strength = brush->GetStrength();
        int walks = brush->GetWalkCount();
        bool changed = false;
        // Each shape offers just the values its Make call takes. The |= lets every input be drawn
        // even after an earlier one has reported a change.
        switch (brush->GetShape()) {
        case CLandBrush::kShapeCircle:
        case CLandBrush::kShapeSquare:
            changed |= InputFloatOnLeave("ブラシサイズ[mm]", &size, 10.0f, 10.0f, "%.3f");
            changed |= InputFloatOnLeave("ハードサイズ[mm]", &inner, 10.0f, 10.0f, "%.3f");
            changed |= InputFloatOnLeave("最大濃度[max1.0]", &strength, 0.1f, 1.0f, "%.3f");
            break;
        case CLandBrush::kShapeFractal:
            changed |= InputFloatOnLeave("ブラシサイズ[mm]", &size, 10.0f, 10.0f, "%.3f");
            changed |= InputFloatOnLeave("最大濃度[max1.0]", &strength, 0.1f, 1.0f, "%.3f");
            changed |= InputIntOnLeave("フラクタル", &walks, 1, 100);
            break;
        default:
            // One brush cell stands for 20 mm, so a 32 x 32 picture is listed as 640 mm x 640 mm.
            ImGui::Text("Pict size = %d x %d / %d mm x %d mm", brush->GetWidth(), brush->GetHeight(),
                        brush->GetWidth() * 20, brush->GetHeight() * 20);
            // The preview is rebuilt only when the load reports success, so a failed one leaves
            // the palette's picture alone.
            if (HueButton("ブラシに画像を読み込む", 0.0f) && app->LoadBrushPicture(brush))
                UpdateBrushPreview(*brush);
            break;
        }
        // The picture case never sets the flag, so the last branch can only be the fractal. Make
        // calls take all measures together, so the untouched ones are passed back with the edited
        // one.
        if (changed) {
            if (brush->GetShape() == CLandBrush::kShapeCircle)
                brush->MakeCircle(size, strength, inner);
            else if (brush->GetShape() == CLandBrush::kShapeSquare)
                brush->MakeSquare(size, strength, inner);
            else
                brush->MakeFractal(size, strength, walks);
            UpdateBrushPreview(*brush);
        }
    }

    ImGui::Separator();
    if (HueButton("ブラシを追加する", 0.0f)) {
        // A new preset takes its measures from the application's values for new brushes, not from
        // the fixed ones used on a change of shape. When AddBrush returns null there is nothing to
        // shape or preview.
        if (CLandBrush* brush = app->AddBrush()) {
            brush->MakeCircle(app->GetNewBrushSize(), app->GetNewBrushStrength(), app->GetNewBrushInnerSize());
            UpdateBrushPreview(*brush);
        }
        app->EnableMainWin(true);
        ImGui::CloseCurrentPopup();
    }
    // Comes last, when no pointer to the current preset is in use any more. Its preview stays in
    // the map until DropDeletedBrushPreviews sweeps it at the next draw.
    if (HueButton("選択ブラシを削除する", 0.0f))
        app->DeleteCurrentBrush();
}

// [SECTION] Strokes

void CAPDocumentView::OnLandMouseDown()
{
    // Without an application, a document or a current brush no stroke is begun, and the moves and
    // the release that follow have nothing to add to.
    CAppBase* app = CAppBase::Get();
    const CLandBrush* brush = app ? app->GetCurrentBrush() : nullptr;
    if (!m_document || !brush)
        return;
    // From here on moves add points and the release ends the stroke; this flag is what the other
    // stroke methods go by.
    m_landStroke = true;
    const Vec3d p = GetCursorLayoutPos();
    // Handed over only with the start of the stroke. Later points don't carry it, so pressing or
    // letting go of Shift on the way isn't passed to the land.
    const bool shift = ImGui::GetIO().KeyShift;
    CLand& land = m_document->Land();
    // The tool numbers are those of the settings switch in DrawLandWindow. The tool matters only
    // here: AddStrokePoint and EndStrokeAt don't name it, so the land goes on with the kind of
    // stroke begun.
    switch (GetLandTool()) {
    case 0:
        land.BeginRaise(*brush, p.x, p.z, 1.0f, shift);
        break;
    case 1:
        land.BeginSmooth(*brush, p.x, p.z, 1.0f, shift);
        break;
    case 2:
        land.BeginFlatten(*brush, p.x, p.z, 1.0f, shift);
        break;
    case 3:
        land.BeginPaintPattern(*brush, p.x, p.z, 1.0f, shift);
        break;
    case 4:
        land.BeginPaintLayer(*brush, p.x, p.z, 1.0f, shift);
        break;
    case 5:
        land.BeginCutHole(*brush, p.x, p.z, 1.0f, shift);
        break;
    case 6:
        land.BeginLower(*brush, p.x, p.z, 1.0f, shift);
        break;
    default:
        break;
    }
}

void CAPDocumentView::OnLandMouseMove()
{
    if (!m_document)
        return;
    // Scrolling comes first, so the position read below already belongs to the scrolled view. It
    // runs for moves without a stroke as well.
    AutoScrollAtEdge();
    if (m_landStroke) {
        const Vec3d p = GetCursorLayoutPos();
        m_document->Land().AddStrokePoint(p.x, p.z, 1.0f);
    }
}

void CAPDocumentView::OnLandMouseUp()
{
    if (!m_document)
        return;
    if (m_landStroke) {
        // The place of the release is handed over as the stroke's end, so the last stretch counts
        // even if no move was reported there.
        m_landStroke = false;
        const Vec3d p = GetCursorLayoutPos();
        m_document->Land().EndStrokeAt(p.x, p.z, 1.0f);
    }
    // The document is marked here, once for the release, and not for each point along the way.
    m_document->Undo().MarkModified();
}

// Ends the stroke at the present cursor position as if the button had been released, then has the
// document process it in the same call. With no stroke or no document it only lowers the flag.
void CAPDocumentView::EndLandStrokeNow()
{
    if (!m_landStroke || !m_document) {
        m_landStroke = false;
        return;
    }
    OnLandMouseUp();
    m_document->ProcessLandStrokes();
}

void CAPDocumentView::OnMouseLost()
{
    // Without a land stroke the held button and the capture aren't this method's concern and stay
    // as they are.
    if (!m_landStroke)
        return;
    EndLandStrokeNow();
    // The button's release, if it ever comes, is no longer this stroke's.
    m_leftHeld = false;
    // Given up last, when the stroke is finished and its flag is down; should the release bring
    // this method in again, it returns at its first test.
    GetCaptureOwner().Release(this);
}
