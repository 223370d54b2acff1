// The land's ImGui pieces: texture panel, replace panel, pattern grids,
// pattern picker, layer icons, cursor lines and the layer previews.
//
// Index
//   [SECTION] Helpers
//   [SECTION] Selection
//   [SECTION] Previews
//   [SECTION] Land texture panel
//   [SECTION] Texture replace panel
//   [SECTION] Land tool pieces
#include "editor/land_panels.h"

#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <unordered_map>

#include "core/app/app_base.h"
#include "core/app/app_services.h"
#include "core/base/text.h"
#include "core/text/ui_text.h"
#include "layout/document/core/document.h"
#include "layout/document/land/land.h"
#include "layout/objects/base/models/layout_resources.h"
#include "shell/imgui_texture.h"
#include "shell/imgui_widgets.h"

namespace {

// [SECTION] Helpers

// The interface text of the current language, or the built-in one.
const char* Text(int number, const char* builtIn)
{
    // Number 0, a number past the table and an empty entry all fall through to the built-in text,
    // so a label is never blank just because a translation is absent. The pointer looks into the
    // table's own string and holds only while that entry is left alone.
    if (number > 0 && number < int(UiTextUtf8.size()) && !UiTextUtf8[number].empty())
        return UiTextUtf8[number].c_str();
    return builtIn;
}

// Tells the undo object of the land's document that something changed. A land without a document
// is accepted and nothing is marked.
void MarkModified(CLand& land)
{
    if (CKZRDocument* document = land.GetDocument())
        document->Undo().MarkModified();
}

// The modal panels pass false as they open and true from their close button, so each opening needs
// its closing. Without an application object the call does nothing.
void EnableToolWindows(bool enable)
{
    if (CAppBase* app = CAppBase::Get())
        app->EnableMainWin(enable);
}

// A preview counts as drawable with either a picture or a texture name other than 0; null counts
// as nothing to draw. Grids, picker and layer icon ask this before they hand the texture to ImGui.
bool HasTexture(CIMGUITexture* preview)
{
    return preview && (preview->HasPicture() || preview->GetTextureName() != 0);
}

// The red of a selected pattern or brush button.
void PushSelectedColours()
{
    // Three colours go on ImGui's stack, for the idle, hovered and pressed button. The caller has
    // to pop 3 after the button, under the same condition it pushed with, or the red leaks into
    // later buttons.
    ImGui::PushStyleColor(ImGuiCol_Button, ImVec4(ImColor::HSV(0.0f, 0.6f, 0.6f)));
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, ImVec4(ImColor::HSV(0.0f, 0.7f, 0.7f)));
    ImGui::PushStyleColor(ImGuiCol_ButtonActive, ImVec4(ImColor::HSV(0.0f, 0.8f, 0.8f)));
}

// One atlas tile of a preview as an image button; true when clicked.
bool TileButton(const char* id, CIMGUITexture* preview, int tile, int division, float size)
{
    // Tiles count along a row first, starting at uv (0, 0). Tile 6 at division 4 has step 0.25,
    // column 6 % 4 = 2 and row 6 / 4 = 1, so it covers u 0.5 to 0.75 and v 0.25 to 0.5. The
    // division must be above 0.
    const float step = 1.0f / float(division);
    const ImVec2 uv0(float(tile % division) * step, float(tile / division) * step);
    const ImVec2 uv1(uv0.x + step, uv0.y + step);
    return ImageButtonWithId(id, CIMGUITexture::GetTextureId(preview), ImVec2(size, size), uv0, uv1, 2,
                             ImVec4(0, 0, 0, 1), ImVec4(1, 1, 1, 1));
}

// Cuts at the last slash of either kind and drops the slash itself, so "textures/grass.png" gives
// "textures". A bare file name gives an empty folder.
std::u16string FolderOf(const std::u16string& path)
{
    const std::size_t slash = path.find_last_of(u"/\\");
    return slash == std::u16string::npos ? std::u16string() : path.substr(0, slash);
}

// The file chosen in the open-file dialog for a layer texture; false when
// the user cancelled.
bool ChooseTextureFile(std::u16string& path)
{
    CAppBase* app = CAppBase::Get();
    if (!app)
        return false;
    OpenFileDialogRequest request;
    request.owner = CAppBase::MainWindowHandle();
    request.title = UiTextOrBuiltin(867);
    request.filterName = u"image file(*.png;*.bmp;*.jpg)";
    request.filterPattern = u"*.png;*.bmp;*.jpg";
    request.initialFolder = app->GetLastFolder();
    request.fileMustExist = true;
    request.hideReadOnly = true;
    // A cancelled dialog and an empty path both leave here, before the remembered folder is
    // touched, so the next dialog starts where this one did.
    if (!app->Dialogs().ChooseOpenFile(request, path) || path.empty())
        return false;
    app->SetLastFolder(FolderOf(path));
    return true;
}

} // namespace

// The Open calls leave a flag here and the panels pick it up when they are next drawn. The
// selections live here as well, so they last from frame to frame and aren't tied to one land.
LandPanelState& GetLandPanelState()
{
    static LandPanelState state;
    return state;
}

// [SECTION] Selection

void PatternSelection::Click(int pattern, bool shift, bool ctrl)
{
    // Numbers outside 0 to 255 are pulled to the nearer end, so the casts to a byte below can't
    // wrap.
    pattern = std::clamp(pattern, 0, 255);
    // Ctrl is tested before Shift, so a click with both held adds one pattern. A pattern already
    // in the set keeps its place and lastClicked doesn't move.
    if (ctrl) {
        if (!Contains(pattern)) {
            patterns.push_back(std::uint8_t(pattern));
            lastClicked = pattern;
        }
        return;
    }
    // The run replaces the old selection and is stored in rising order whichever end came first:
    // with lastClicked at 9, a Shift click on 5 gives 5, 6, 7, 8, 9. The clicked pattern then
    // becomes the start of the next run.
    if (shift) {
        const int from = std::clamp(std::min(pattern, int(lastClicked)), 0, 255);
        const int to = std::clamp(std::max(pattern, int(lastClicked)), 0, 255);
        patterns.clear();
        for (int p = from; p <= to; ++p)
            patterns.push_back(std::uint8_t(p));
        lastClicked = pattern;
        return;
    }
    // Removing a pattern leaves lastClicked alone, so a following Shift click still runs from the
    // last click that selected something.
    const auto it = std::find(patterns.begin(), patterns.end(), std::uint8_t(pattern));
    if (it != patterns.end()) {
        patterns.erase(it);
        return;
    }
    patterns.assign(1, std::uint8_t(pattern));
    lastClicked = pattern;
}

// The number is cut to a byte before the compare, so it has to be within 0 to 255 already; 256
// would be taken for 0.
bool PatternSelection::Contains(int pattern) const
{
    return std::find(patterns.begin(), patterns.end(), std::uint8_t(pattern)) != patterns.end();
}

void PatternSelection::Clear()
{
    patterns.clear();
    // With the start back at 0, a Shift click right after a clear selects from pattern 0 up to the
    // clicked one.
    lastClicked = 0;
}

// [SECTION] Previews

namespace {

// The layer previews of the few lands the panels showed last, the most
// recent first. Textures of dropped entries are emptied and kept for the
// next entry: the GUI texture list never frees one.
constexpr std::size_t kPreviewLands = 4;

// One land's pictures together with what they were made from: the generation and the texture id of
// each layer. A difference in either makes the entry stale. The land pointer is only compared,
// never read through.
struct LandPreviews {
    const CLand* land = nullptr;
    std::uint32_t generation = 0;
    std::int32_t textureIds[kLandLayerCount] = {};
    CIMGUITexture* textures[kLandLayerCount] = {};
    bool present[kLandLayerCount] = {};
};

// Both LandLayerPreview and ForgetLandPreviews can shift the entries, so a reference or iterator
// into this list holds only until the next call of either.
std::vector<LandPreviews>& PreviewCache()
{
    static std::vector<LandPreviews> cache;
    return cache;
}

std::vector<CIMGUITexture*>& SparePreviewTextures()
{
    static std::vector<CIMGUITexture*> spare;
    return spare;
}

// Each slot is nulled as its texture moves to the spare list, so a second call can't put the same
// texture there twice. Ids, generation and the present flags stay; the caller refills them or
// throws the entry away.
void DropPreviews(LandPreviews& previews)
{
    for (CIMGUITexture*& texture : previews.textures) {
        if (!texture)
            continue;
        texture->Release();
        SparePreviewTextures().push_back(texture);
        texture = nullptr;
    }
}

// Hands out the spare dropped last and creates a texture only when there is none. The texture
// leaves the spare list, so the entry that asked for it is its one holder.
CIMGUITexture* TakePreviewTexture()
{
    auto& spare = SparePreviewTextures();
    if (spare.empty())
        return CIMGUITexture::Create();
    CIMGUITexture* texture = spare.back();
    spare.pop_back();
    return texture;
}

} // namespace

// Finds or adds the land's entry, moves it to the front, refreshes all its layers if anything is
// stale and then answers for the one layer. An unchanged land costs a search and a few compares,
// so the panels can ask in every frame.
CIMGUITexture* LandLayerPreview(const CLand& land, int layer)
{
    if (layer < 0 || layer >= kLandLayerCount)
        return nullptr;
    auto& cache = PreviewCache();
    auto it = std::find_if(cache.begin(), cache.end(), [&](const LandPreviews& p) { return p.land == &land; });
    if (it == cache.end()) {
        // The land at the back was asked for longest ago. Its textures must reach the spare list
        // before pop_back, which would otherwise lose the only pointers to them.
        if (cache.size() >= kPreviewLands) {
            DropPreviews(cache.back());
            cache.pop_back();
        }
        cache.insert(cache.begin(), LandPreviews{});
        it = cache.begin();
        it->land = &land;
        // Generations are never 0 for a land: the new entry is made below.
    } else if (it != cache.begin()) {
        // Rotating up to and including the found entry puts it first and moves those before it
        // back by one: with a, b, c and c asked for, the order becomes c, a, b.
        std::rotate(cache.begin(), it, it + 1);
        it = cache.begin();
    }
    LandPreviews& p = *it;
    // The generation and each layer's id have to match; one differing id is enough to rebuild the
    // whole entry.
    bool same = p.generation == land.GetTextureGeneration();
    for (int l = 0; l < kLandLayerCount; ++l)
        same = same && p.textureIds[l] == land.GetSlot(l).textureId;
    if (!same) {
        // The land's textures changed: the old pictures go first.
        DropPreviews(p);
        // The textures just dropped are on the spare list, so this loop takes them back before it
        // creates new ones. Ids are noted for empty layers too, so that the compare above can
        // succeed in the next frame.
        for (int l = 0; l < kLandLayerCount; ++l) {
            const LandTextureSlot& slot = land.GetSlot(l);
            p.textureIds[l] = slot.textureId;
            // A slot may be marked present and still hold no pixels. Such a layer takes no
            // texture, and the call returns null for it.
            p.present[l] = slot.present && slot.picture.HasPixels();
            if (!p.present[l])
                continue;
            p.textures[l] = TakePreviewTexture();
            CIMGUITexture::SetPicture(p.textures[l], slot.picture, 64, 64);
        }
        p.generation = land.GetTextureGeneration();
    }
    return p.present[layer] ? p.textures[layer] : nullptr;
}

// The textures go to the spare list for the next land. The erase invalidates the iterator, so the
// loop returns at once; there is nothing further to find, since an entry is added only when its
// land has none.
void ForgetLandPreviews(const CLand& land)
{
    auto& cache = PreviewCache();
    for (auto it = cache.begin(); it != cache.end(); ++it)
        if (it->land == &land) {
            DropPreviews(*it);
            cache.erase(it);
            return;
        }
}

// [SECTION] Land texture panel

void OpenLandTexturePanel()
{
    // Only the request is noted: ImGui builds a popup's id from the window that is current, so
    // OpenPopup has to run in the same place as BeginPopupModal.
    GetLandPanelState().texturePanelRequest = true;
}

void DrawLandTexturePanel(CLand& land)
{
    LandPanelState& state = GetLandPanelState();
    // The title serves as the popup's id as well, so OpenPopup and BeginPopupModal must be given
    // the same string.
    const char* title = Text(885, "地形テクスチャー管理");
    if (state.texturePanelRequest) {
        state.texturePanelRequest = false;
        ImGui::OpenPopup(title);
        EnableToolWindows(false);
    }
    // Null for the open flag leaves the title bar without a close cross, so closing goes through
    // the button at the bottom, which also enables the main windows again.
    if (!ImGui::BeginPopupModal(title, nullptr, ImGuiWindowFlags_AlwaysAutoResize))
        return;

    ImGui::TextUnformatted(Text(886, "テクスチャー分割数"));
    static const struct {
        const char* label;
        int division;
    } kDivisions[] = {{"1x1", 1}, {"2x2", 2}, {"4x4", 4}, {"8x8", 8}};
    for (std::size_t i = 0; i < std::size(kDivisions); ++i) {
        if (i > 0)
            ImGui::SameLine();
        const int division = kDivisions[i].division;
        // A click on the division already set returns true too. The second compare keeps it from
        // reaching SetDivision and marking the document.
        if (ImGui::RadioButton(kDivisions[i].label, land.GetDivision() == division) && land.GetDivision() != division) {
            land.SetDivision(division);
            MarkModified(land);
        }
    }
    ImGui::TextUnformatted(Text(887, "注意：分割数を変更するとマッピングは更新されます。"));
    ImGui::Separator();

    for (int layer = 0; layer < kLandLayerCount; ++layer) {
        // The column id is the same text in each round; the layer number on the id stack keeps the
        // rows apart.
        ImGui::PushID(layer);
        ImGui::Text(Text(888, "レイヤー[%d]テクスチャー"), layer);
        ImGui::Columns(2, "layerclm", false);
        CIMGUITexture* preview = LandLayerPreview(land, layer);
        if (preview) {
            CIMGUITexture::DrawImage(preview);
            ImGui::NextColumn();
            CKZRDocument* document = land.GetDocument();
            // A resource stored under kLandRawPictureId plus the layer makes the label TEX_IMAGE.
            // Without one, or without a document, the layer reads TEX_FILE.
            const bool image = document && document->SystemResources().FindById(kLandRawPictureId + layer);
            ImGui::TextUnformatted(image ? "TEX_IMAGE" : "TEX_FILE");
            // The size comes from the slot's own picture, since the preview is scaled to 64 x 64
            // whatever the source measures.
            const CGPicture& picture = land.GetSlot(layer).picture;
            ImGui::Text(Text(889, "サイズ : %d x %d"), picture.GetWidth(), picture.GetHeight());
        } else {
            ImGui::TextUnformatted(Text(890, "テクスチャー未設定"));
            // The other branch has moved to the second column as well, so the load button below
            // sits on the right either way.
            ImGui::NextColumn();
        }
        char label[160];
        std::snprintf(label, sizeof label, Text(891, "テクスチャーの読み込み###LandTexdlg_LD%d"), layer);
        std::u16string path;
        // Evaluated left to right: the dialog opens only on a click, the load runs only with a
        // chosen file, and the document is marked only when the load returns S_OK.
        if (HueButton(label, 0.5f) && ChooseTextureFile(path) && land.LoadLayerTextureFile(layer, path) == S_OK)
            MarkModified(land);
        ImGui::Columns(1);
        ImGui::PopID();
    }

    ImGui::Separator();
    if (HueButton(Text(892, "テクスチャーを初期状態に戻す###LandTexdlg_INITEX"), 0.5f)) {
        land.ResetTextures();
        MarkModified(land);
    }
    ImGui::Separator();
    ImGui::TextUnformatted(Text(893, "特殊テクスチャーモード"));
    bool uv = land.GetUVAdjust();
    if (ImGui::Checkbox(Text(894, "UV座標を調整###LandTexdlg_uv"), &uv)) {
        land.SetUVAdjust(uv);
        MarkModified(land);
    }
    bool compat = land.GetK5Mode();
    if (ImGui::Checkbox(Text(895, "KZR5互換モード###LandTexdlg_k5"), &compat)) {
        // Entering the mode has a call of its own, EnterK5Mode; leaving it is SetK5Mode(false).
        // Keep the two apart when changing this.
        if (compat)
            land.EnterK5Mode();
        else
            land.SetK5Mode(false);
        MarkModified(land);
    }
    ImGui::TextUnformatted(Text(896, "注意：チェックでMAP/TEXを更新します。"));
    ImGui::TextUnformatted(Text(897, "互換モードはレイヤー[0]のみ編集可能。"));
    ImGui::TextUnformatted(Text(898, "レイヤー[1][2][3]はエミュレーターで使用。"));
    if (HueButton(Text(899, "テクスチャー管理を閉じる###LandTexdlg_close"), 0.0f)) {
        // Takes back the disabling done at opening; without it the main windows would stay
        // disabled once the popup is gone.
        EnableToolWindows(true);
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}

// [SECTION] Texture replace panel

void OpenTextureReplacePanel()
{
    // The selections hold tile numbers of whichever layer and division was shown last, and those
    // may not exist in the atlas shown next, so each opening starts empty and on layer 0.
    LandPanelState& state = GetLandPanelState();
    state.replacePanelRequest = true;
    state.search.Clear();
    state.replacement.Clear();
    state.targetLayer = 0;
}

bool DrawPatternGrid(int baseId, PatternSelection& selection, int division, CIMGUITexture* preview)
{
    // Without a picture there is no grid and the selection stays as it is. The division test also
    // protects the modulo below and the reciprocal in TileButton.
    if (!HasTexture(preview) || division <= 0)
        return false;
    bool changed = false;
    const ImGuiIO& io = ImGui::GetIO();
    const int count = division * division;
    for (int i = 0; i < count; ++i) {
        char id[48];
        // The base number keeps two grids in one popup apart: at division 8 the search grid uses
        // 100 to 163 and the replacement grid 200 to 263.
        std::snprintf(id, sizeof id, "###texrep_pat_sel%d", baseId + i);
        // Read once before the button, because the click may change the selection and the pop has
        // to match the push.
        const bool selected = selection.Contains(i);
        if (selected)
            PushSelectedColours();
        if (TileButton(id, preview, i, division, 16.0f)) {
            selection.Click(i, io.KeyShift, io.KeyCtrl);
            changed = true;
        }
        if (selected)
            ImGui::PopStyleColor(3);
        // Every tile but the last of its row keeps the line open: at division 4, tiles 3, 7, 11
        // and 15 end a row.
        if (i % division != division - 1)
            ImGui::SameLine();
    }
    return changed;
}

void DrawTextureReplacePanel(CLand& land)
{
    LandPanelState& state = GetLandPanelState();
    const char* title = Text(872, "テクスチャー置換");
    if (state.replacePanelRequest) {
        state.replacePanelRequest = false;
        ImGui::OpenPopup(title);
        EnableToolWindows(false);
    }
    if (!ImGui::BeginPopupModal(title, nullptr, ImGuiWindowFlags_AlwaysAutoResize))
        return;
    ImGui::TextUnformatted(Text(873, "テクスチャーパターンを置き換えます。"));
    if (!land.GetK5Mode()) {
        ImGui::TextUnformatted(Text(874, "対象レイヤー"));
        for (int layer = 3; layer >= 0; --layer) {
            DrawLayerIcon(land, layer);
            ImGui::SameLine();
            char label[48];
            std::snprintf(label, sizeof label, "[LAYER-%d]###RT_LAYER%d", layer, layer);
            ImGui::RadioButton(label, &state.targetLayer, layer);
        }
        ImGui::Separator();
    }
    // The layer comes from a public field of shared state, so it is brought into range before it
    // is used. A layer without a texture gives a null preview, and both grids then stay undrawn.
    const int layer = std::clamp(state.targetLayer, 0, kLandLayerCount - 1);
    const int division = land.GetDivision();
    CIMGUITexture* preview = LandLayerPreview(land, layer);

    ImGui::TextUnformatted(Text(875, "検索"));
    DrawPatternGrid(100, state.search, division, preview);
    ImGui::NewLine();
    ImGui::TextUnformatted(Text(876, "対象パターン番号を選択してください。"));
    ImGui::TextUnformatted(Text(877, "+[CTRL]キー：追加選択　+[SHIFT]：複数選択"));
    ImGui::Separator();

    ImGui::TextUnformatted(Text(878, "置換"));
    DrawPatternGrid(200, state.replacement, division, preview);
    ImGui::NewLine();
    ImGui::TextUnformatted(Text(879, "置換パターン番号を選択してください。"));
    ImGui::TextUnformatted(Text(880, "+[CTRL]キー：追加選択　+[SHIFT]：複数選択"));
    ImGui::TextUnformatted(Text(881, "複数選択時は、ランダム置換になります。"));
    ImGui::Separator();

    if (ImGui::Button(Text(882, "選択をすべて解除する###dlgtexrep_clear"))) {
        // Both grids have been drawn by now, so the red marks disappear in the next frame.
        state.search.Clear();
        state.replacement.Clear();
    }
    // The button stands first in the condition so that it is drawn even while a selection is
    // empty; the click counts only when both hold a pattern. AsList passes the patterns on in the
    // order they were picked.
    if (HueButton(Text(883, "テクスチャーを置換する###dlgtexrep_cmd"), 0.0f) && !state.search.patterns.empty() &&
        !state.replacement.patterns.empty())
        land.ReplacePatterns(layer, state.search.AsList(), state.replacement.AsList());
    ImGui::Separator();
    ImGui::NewLine();
    if (HueButton(Text(884, "テクスチャー置換を閉じる###dlgtexrep_close"), 0.0f)) {
        EnableToolWindows(true);
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}

// [SECTION] Land tool pieces

void DrawPatternPicker(CLand& land, int layer)
{
    ImGui::NewLine();
    ImGui::TextUnformatted(Text(866, "テクスチャーパターン番号指定"));
    CIMGUITexture* preview = LandLayerPreview(land, layer);
    // A division below 1 is treated as 1 here, which keeps the clamp and the modulo below valid.
    const int division = std::max(1, int(land.GetDivision()));
    if (HasTexture(preview)) {
        // Coarse atlases get larger buttons: 24 for 1x1 and 2x2, 20 for 4x4 and 16 for finer ones,
        // where a row is longer.
        const float size = division <= 2 ? 24.0f : division == 4 ? 20.0f : 16.0f;
        const int count = division * division;
        // Only the mark is clamped, the land's own value isn't: if the land holds pattern 40 at
        // division 4, tile 15 is shown red until a tile is clicked. Read before the loop, so a
        // click can't unbalance push and pop.
        const int current = std::clamp(int(land.GetCurrentPattern()), 0, count - 1);
        for (int i = 0; i < count; ++i) {
            char id[40];
            std::snprintf(id, sizeof id, "###brstex_pat_sel%d", i);
            if (i == current)
                PushSelectedColours();
            if (TileButton(id, preview, i, division, size))
                land.SetCurrentPattern(i);
            if (i == current)
                ImGui::PopStyleColor(3);
            if (i % division != division - 1)
                ImGui::SameLine();
        }
    }
    ImGui::NewLine();
    ImGui::Separator();
}

void DrawLayerIcon(CLand& land, int layer)
{
    CIMGUITexture* preview = LandLayerPreview(land, layer);
    if (!HasTexture(preview))
        return;
    // Shows only the atlas's first tile: at division 4 that is uv 0 to 0.25 each way, drawn 16 x
    // 16 with a half transparent white border.
    const float tile = 1.0f / float(std::max(1, int(land.GetDivision())));
    ImGui::Image(CIMGUITexture::GetTextureId(preview), ImVec2(16, 16), ImVec2(0, 0), ImVec2(tile, tile),
                 ImVec4(1, 1, 1, 1), ImVec4(1, 1, 1, 128.0f / 255.0f));
}

void DrawLandCursorInfo(const CLand& land, double x, double z)
{
    ImGui::Text(Text(868, "座標 : %8.2lfmm, %8.2lfmm"), x, z);
    ImGui::Text(Text(869, "高度 : %8.2fmm"), double(land.GetHeight(x, z)));
    for (int layer = 3; layer >= 0; --layer) {
        const float weight = land.GetLayerWeight(layer, x, z);
        const std::uint8_t byte = land.GetLayerPattern(layer, x, z);
        // A flagged byte is printed twice, first its lower seven bits and then the whole byte as a
        // signed number: 0x85, when flagged, reads tex=5(-123). The flag is named drill on layer 0
        // and hard edge on the layers above.
        if (byte & kLandFlagBit)
            ImGui::Text("L%d : a=%f tex=%d(%d) %s", layer, double(weight), byte & 0x7F, int(std::int8_t(byte)),
                        layer == 0 ? Text(870, "ドリル") : Text(871, "ハードエッジ"));
        else
            ImGui::Text("L%d : a=%f tex=%d", layer, double(weight), int(byte));
    }
}
