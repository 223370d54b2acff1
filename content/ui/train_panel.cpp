// The train editor panel (Dear ImGui): the formation as a list of car
// pictures with the selected car's sections, the train's basic, speed and
// automatic start settings, its acceleration curve, resources and formation
// files. Every edit goes through an undo-grouped command of the train or the
// car; the user texture id and a click on the curve are plain settings.
//
// Index
//   [SECTION] Shared panel state
//   [SECTION] Car list
//   [SECTION] Car sections
//   [SECTION] Train sections
//   [SECTION] Acceleration curve
//   [SECTION] Registration
#include "content/ui/train_panel.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <typeinfo>

#include <imgui.h>

#include "content/cars/car.h"
#include "content/cars/container.h"
#include "content/ui/dlg_container_editor.h"
#include "core/app/app_base.h"
#include "core/app/app_services.h"
#include "core/base/text.h"
#include "core/image/picture.h"
#include "layout/document/core/document.h"
#include "layout/objects/base/panel/object_panel_drawers.h"
#include "layout/objects/base/services/object_panel_services.h"
#include "layout/objects/trains/train.h"
#include "layout/parts/train_parts.h"
#include "platform/paint/bitmap.h"
#include "shell/imgui_texture.h"
#include "shell/imgui_widgets.h"

namespace {

// [SECTION] Shared panel state
// The buffers and values every train's panel shares, as one panel is drawn
// at a time.
struct TrainPanelState {
    // Text fields edit these fixed buffers. The drawing functions refill them from the train or
    // car on each frame before the widget runs, so text from a previously shown train does not
    // stay behind.
    char number[520] = {};
    char memo[1040] = {};
    char customName[260] = {};
    double soundRadius = 0.0;
    int userTexture = 0;
    float clickedSpeed = 0.0f;
    float clickedValue = 0.0f;
    // False until the curve has been drawn once; DrawAccelCurve uses it to seed the readout with
    // the curve's first entry.
    bool clickedSet = false;
    // Whether the maximum speed field had the focus on the previous drawn frame. DrawSpeedSettings
    // compares it with the current frame to notice that the field was just left.
    bool speedFieldActive = false;
};

// One instance is created on the first call and lives until the program ends. It belongs to no
// train, so anything kept here from frame to frame carries over when another train is selected.
TrainPanelState& State()
{
    static TrainPanelState state;
    return state;
}

// Number fields with this flag report a change on Enter rather than on each typed digit, so typing
// 120 commits 120 once instead of 1, 12 and 120.
constexpr ImGuiInputTextFlags kEnter = ImGuiInputTextFlags_EnterReturnsTrue;
// The plot size is in plain pixels, without the GUI scale. DrawAccelCurve uses the same constants
// to draw the plot and to turn a click back into a curve entry, so both uses must stay in step.
constexpr float kPlotWidth = 940.0f;
constexpr float kPlotHeight = 200.0f;
// Top of the plot's vertical axis: the bottom edge stands for 0 and the top edge for 5, both when
// drawing and when reading a click.
constexpr float kPlotScale = 5.0f;

float Scale()
{
    return ObjectPanelServices().GetGuiScale();
}

platform::HWND MainWindowHandle()
{
    return static_cast<platform::HWND>(CAppBase::MainWindowHandle());
}

std::string ToUtf8(const std::u16string& text)
{
    std::string out;
    WStringToUtf8(out, text);
    return out;
}

std::u16string ToWide(const char* utf8)
{
    std::u16string out;
    Utf8ToWString(out, utf8);
    return out;
}

// For settings that are written straight into the car without an undo record. The modified mark is
// set first and the document is told afterwards; a train whose document is null or of another
// class is left alone.
void MarkModified(CKZRSYSTrain& train)
{
    if (auto* document = dynamic_cast<CKZRDocument*>(train.document)) {
        document->Undo().MarkModified();
        document->OnUndoStateChanged();
    }
}

// The picture of a part, a GPU texture made on first use and let go with
// the part; null while the part has no such picture.
ImTextureID ThumbnailOf(CKZRTrainParts& part, bool reversed)
{
    // The part keeps one texture for each direction, so a car and its reversed neighbour of the
    // same part can be drawn in the same frame without replacing each other's picture.
    const int slot = reversed ? 1 : 0;
    platform::Bitmap* bitmap = reversed ? part.GetReversedThumbnail() : part.GetThumbnail();
    if (!bitmap || bitmap->IsNull())
        return nullptr;
    // Runs once for each slot. The slot is filled even when the bitmap could not be converted, so
    // a failed conversion is not tried again on every frame.
    if (!part.thumbnailTextures[slot]) {
        CIMGUITexture* texture = CIMGUITexture::Create();
        CGPicture picture;
        if (picture.FromBitmap(*bitmap) == S_OK)
            CIMGUITexture::SetPicture(texture, picture, 0, 0);
        // The part stores the texture as shared_ptr<void> and needs no knowledge of the texture
        // class. The deleter restores the type and calls Release when the last owner goes, so
        // nobody else may release this reference.
        part.thumbnailTextures[slot] = std::shared_ptr<void>(
            texture, [](void* p) { static_cast<CIMGUITexture*>(p)->Release(); });
    }
    return CIMGUITexture::GetTextureId(static_cast<CIMGUITexture*>(part.thumbnailTextures[slot].get()));
}

// What the part brings, for the car sections.
struct PartFeatures {
    // Flags and counts that decide which rows and switches the car sections show. Everything
    // starts at false or zero, so an empty list in the part simply hides its rows.
    bool headlight = false, taillight = false, shunting = false, doorLight = false, eg = false;
    int pantographs = 0, options = 0, passengerDoors = 0, serviceDoors = 0;
    bool headmarks = false, containers = false, doors = false, smoke = false, texture = false;
};

// Walks the part's lists afresh on each call and stores nothing in the part, so the result follows
// any change of the part by the next frame.
PartFeatures FeaturesOf(CKZRTrainParts& part)
{
    PartFeatures f;
    for (CTrainSrcModel* s = CKZRTrainParts::First(part.lightList); s; s = s->NextNode()) {
        // Several lights with the same value set the same flag again, so this records presence and
        // not a count. Values 10 and 11 share the door light flag; values without a case add
        // nothing.
        switch (s->value) {
        case 0:
            f.headlight = true;
            break;
        case 1:
            f.taillight = true;
            break;
        case 2:
            f.shunting = true;
            break;
        case 10:
        case 11:
            f.doorLight = true;
            break;
        case 20:
            f.eg = true;
            break;
        default:
            break;
        }
    }
    for (CTrainSrcModel* s = CKZRTrainParts::First(part.pantoList); s; s = s->NextNode())
        ++f.pantographs;
    for (CLinkTree* s = part.optionSets; s; s = s->GetNext())
        ++f.options;
    for (CTrainSrcModel* s = CKZRTrainParts::First(part.doorList); s; s = s->NextNode()) {
        // Set by any door, while the counters split the doors by kind: six passenger doors and two
        // others give doors = true, 6 and 2.
        f.doors = true;
        if (static_cast<CTrainSrcDoor*>(s)->passenger)
            ++f.passengerDoors;
        else
            ++f.serviceDoors;
    }
    f.headmarks = part.headmarkList != nullptr;
    f.containers = part.containerList != nullptr;
    f.smoke = part.emitterList != nullptr;
    f.texture = part.image1500 && !part.image1500->IsNull();
    return f;
}

// With the custom name "A" and the part name "B" the label is "A [B]"; without a custom name it is
// "B". A car without a part and without a custom name gets an empty label.
std::string CarLabel(CTrainCar& car)
{
    std::string partName = car.part ? car.part->name.GetUtf8() : std::string();
    const std::string custom = car.GetCustomName();
    return custom.empty() ? partName : custom + " [" + partName + "]";
}

// [SECTION] Car list

void DrawCarList(CKZRSYSTrain& train)
{
    ImGui::PushStyleVar(ImGuiStyleVar_ChildRounding, 5.0f);
    ImGui::SetNextWindowContentSize(ImVec2(220.0f, 0.0f));
    ImGui::BeginChild("###trnlist_child", ImVec2(0.0f, 180.0f), true, ImGuiWindowFlags_HorizontalScrollbar);
    for (int i = 0; i < train.GetCarCount(); ++i) {
        CTrainCar& car = *train.GetCar(i);
        // Taken before the button is drawn, because a click changes selectedCar in the middle of
        // this pass. The colour push and pop both test this copy and so stay balanced; the new
        // highlight appears on the next frame.
        const bool selected = i == train.selectedCar;
        ImTextureID picture = nullptr;
        if (car.part) {
            // A reversed car uses the reversed picture only if its part has one; otherwise it
            // falls back to the normal picture rather than to an empty button.
            const bool reversed = car.IsReversed() && car.part->GetReversedThumbnail();
            picture = ThumbnailOf(*car.part, reversed);
        }
        if (selected) {
            ImGui::PushStyleColor(ImGuiCol_Button, static_cast<ImVec4>(ImColor::HSV(0.0f, 0.6f, 0.6f)));
            ImGui::PushStyleColor(ImGuiCol_ButtonHovered, static_cast<ImVec4>(ImColor::HSV(0.0f, 0.7f, 0.7f)));
            ImGui::PushStyleColor(ImGuiCol_ButtonActive, static_cast<ImVec4>(ImColor::HSV(0.0f, 0.8f, 0.8f)));
        }
        // The car index makes the ImGui id unique. Cars of the same part show the same picture, so
        // without it their buttons could not be told apart.
        char id[32];
        std::snprintf(id, sizeof id, "##trncar%d", i);
        if (ImageButtonWithId(id, picture, ImVec2(100.0f, 29.0f), ImVec2(0, 0), ImVec2(1, 1), 2, ImVec4(0, 0, 0, 1),
                              ImVec4(1, 1, 1, 1)))
            train.selectedCar = i;
        if (selected)
            ImGui::PopStyleColor(3);
        ImGui::SameLine();
        const ImVec4 colour = selected ? ImVec4(1, 1, 1, 1) : ImVec4(0.8f, 0.8f, 0.8f, 1);
        // Indices start at 0 and the shown car numbers at 1, so index 0 reads "1号車". The label is
        // passed as an argument and not as the format, so a percent sign in a name is printed as
        // it is.
        ImGui::TextColored(colour, "%d号車 %s", i + 1, CarLabel(car).c_str());
    }
    ImGui::EndChild();
    ImGui::PopStyleVar();
}

// [SECTION] Car sections

void DrawCarInfo(CKZRCar& car, const PartFeatures& f)
{
    TrainPanelState& state = State();
    // Dereferenced without a test: DrawSelectedCar leaves before drawing any section when the car
    // has no part.
    CKZRTrainParts& part = *car.part;
    CopyUtf8Cut(state.customName, sizeof state.customName, car.nameUtf8);
    if (OwnedInputText(&car, "カスタム形式名", state.customName, sizeof state.customName))
        car.EditCustomName(state.customName);
    ImGui::Separator();
    ImGui::Text("車両ID[%d]", car.id);
    ImGui::Text("[%s]", part.name.GetUtf8().c_str());
    ImGui::Text("[%s]", part.typeName.GetUtf8().c_str());
    ImGui::Text("[%s]", part.names[0].GetUtf8().c_str());
    ImGui::Text("最高速度 %4.1f km/h", static_cast<double>(part.maxSpeed));
    // The distance is the difference of two positions along the car: a front coupler at -100 and a
    // rear one at 100 give 200.0 mm.
    ImGui::Text("連結器間距離 %4.1f mm", static_cast<double>(part.rearCoupler - part.frontCoupler));
    if (f.headlight)
        ImGui::TextUnformatted("ヘッドライト対応");
    if (f.taillight)
        ImGui::TextUnformatted("テールライト対応");
    if (f.shunting)
        ImGui::TextUnformatted("入換表示灯対応");
    if (f.doorLight)
        ImGui::TextUnformatted("ドア灯対応");
    if (f.eg)
        ImGui::TextUnformatted("EG灯対応");
    if (f.pantographs)
        ImGui::Text("パンタグラフ [%d] 搭載", f.pantographs);
    if (f.options)
        ImGui::Text("オプション [%d] 搭載", f.options);
    if (f.headmarks)
        ImGui::TextUnformatted("ヘッドマーク対応");
    if (f.containers)
        ImGui::TextUnformatted("コンテナ積載対応");
    if (f.doors)
        ImGui::Text("ドア開閉対応 乗客ドア[%d] 業務ドア[%d]", f.passengerDoors, f.serviceDoors);
}

void DrawCarLights(CKZRCar& car, const PartFeatures& f)
{
    // One row of the checkbox table: whether the part supports it, the current value and the car's
    // edit method. A new switch needs only a new row here, as the loop below treats all rows
    // alike.
    struct Switch {
        const char* label;
        bool shown;
        std::uint8_t value;
        void (CKZRCar::*edit)(bool);
    };
    // Rebuilt on each frame, since the values are copies of the car's current state; a static
    // table would keep showing those of the first car drawn. Rows marked true do not depend on the
    // part's features.
    const Switch switches[] = {
        {"ヘッドライトを点灯する###CARLT_HON", f.headlight, car.GetInitHeadlight(), &CKZRCar::EditHeadlight},
        {"テールライトを点灯する###CARLT_TON", f.taillight, car.GetInitTaillight(), &CKZRCar::EditTaillight},
        {"室内灯を点灯する###CARLT_RON", true, car.GetInitRoomlight(), &CKZRCar::EditRoomLight},
        {"入換表示灯を点灯する###CARLT_SON", f.shunting, car.GetInitSCIndicator(), &CKZRCar::EditShuntingLight},
        {"EG灯を点灯する###CARLT_EGON", f.eg, car.GetInitEGIndicator(), &CKZRCar::EditEGLight},
        {"方向幕/トレインマークを点灯する###CARLT_SGNON", true, car.GetInitRollsignLight(),
         &CKZRCar::EditRollsignLight},
        {"LEDサインを点灯する###CARLT_LEDON", true, car.GetInitLEDLight(), &CKZRCar::EditLEDSign},
        {"運転台室内灯を点灯する###CARLT_UNON", true, car.GetInitCabLight(), &CKZRCar::EditCabLight},
        {"煙を表示する###CARLT_KMON", f.smoke, car.GetInitSmoke(), &CKZRCar::EditSmoke},
    };
    for (const Switch& s : switches) {
        if (!s.shown)
            continue;
        // The checkbox works on a copy, and the edit method is called only when it reports a
        // click. Merely drawing the panel therefore records no undo step.
        bool on = s.value != 0;
        if (ImGui::Checkbox(s.label, &on))
            (car.*s.edit)(on);
    }
    // Limited by both the part's beam lights and the car's fixed number of light parameters, so
    // the index stays inside both. A part without beam lights gets neither the sliders nor the
    // reset button.
    const int entries = static_cast<int>(std::min<std::size_t>(car.part->beamLights.size(), CKZRCar::kLightParams));
    if (entries == 0)
        return;
    ImGui::Separator();
    for (int i = 0; i < entries; ++i) {
        char label[64];
        // The colour widget changes this copy. The new colour reaches the car through
        // EditLightColor, which is what lets the change be recorded before it is made.
        float rgb[3] = {car.lightParams[i].colour[0], car.lightParams[i].colour[1], car.lightParams[i].colour[2]};
        std::snprintf(label, sizeof label, "[%d] 光源の色###carlt_para_col%d", i, i);
        // A drag is one undo step: only its first change records the light.
        if (OwnedColorEdit3(&car, label, rgb))
            car.EditLightColor(i, rgb, IsFirstChangeOfGesture());
        float intensity = car.lightParams[i].intensity;
        std::snprintf(label, sizeof label, "[%d] 光源の強さ###carlt_para_inte%d", i, i);
        if (OwnedSliderFloat(&car, label, &intensity, 0.0f, 1.0f, "%.3f"))
            car.EditLightIntensity(i, intensity, IsFirstChangeOfGesture());
    }
    if (HueButton("光源設定をリセット###carltpara_reset", 0.0f))
        car.EditResetLightParams();
}

void DrawCarPantographs(CKZRCar& car)
{
    for (auto* panto = static_cast<CKZRCarPanto*>(car.GetList(CKZRCar::kPantos)); panto;
         panto = static_cast<CKZRCarPanto*>(panto->GetNext())) {
        char label[64];
        // The node id appears in the visible text and in the ImGui id after "###", and it is also
        // the key given to EditPantograph, so the row does not depend on the list order.
        std::snprintf(label, sizeof label, "パンタグラフ-%dを上昇###CAR_PT_UP%d", panto->nodeId, panto->nodeId);
        bool raised = panto->raised != 0;
        if (ImGui::Checkbox(label, &raised))
            car.EditPantograph(panto->nodeId, raised);
    }
}

void DrawCarOptions(CKZRCar& car)
{
    for (auto* set = static_cast<CTrainSrcOptionSet*>(car.part->optionSets); set;
         set = static_cast<CTrainSrcOptionSet*>(set->GetNext())) {
        char label[160];
        // There is no "###" here, so ImGui derives the widget's id from the whole text. The option
        // id in it keeps two sets with the same name apart.
        std::snprintf(label, sizeof label, "オプション[%d:%s]表示", set->id, set->name.GetUtf8().c_str());
        bool shown = car.GetInitOptionDisp(set->id) != 0;
        if (ImGui::Checkbox(label, &shown))
            car.EditOption(set->id, shown);
    }
}

void DrawCarTexture(CKZRSYSTrain& train, CKZRCar& car, const PartFeatures& f)
{
    TrainPanelState& state = State();
    // Position in the head mark list, counted from 0. The display flag is read and written by this
    // position, while the label shows the node's own number; the two may differ and must not be
    // swapped.
    int j = 0;
    for (CTrainSrcModel* s = CKZRTrainParts::First(car.part->headmarkList); s; s = s->NextNode(), ++j) {
        char label[160];
        // A head mark's text is the name its part gives it.
        CLocalText& text = s->kind == kTrainNodeHeadmark ? static_cast<CTrainSrcHeadmark*>(s)->secondName : s->name;
        std::snprintf(label, sizeof label, "ヘッドマーク[%d](%s)", s->number, text.GetUtf8().c_str());
        bool shown = car.GetInitHeadmarkDisp(j) != 0;
        if (ImGui::Checkbox(label, &shown))
            car.EditHeadmark(j, shown);
    }
    // Head marks are drawn before this exit, so they stay available for a part without a texture;
    // only the texture controls below are skipped.
    if (!f.texture)
        return;
    // The user texture is a plain setting of the car: no undo record holds
    // it, so changing it only marks the layout modified.
    // The popup starts from the shown car's own texture every frame.
    std::int32_t picked = car.textureId;
    // The popup writes to the copy, and choosing the texture the car already has does not mark the
    // layout modified.
    if (SelectResourcePopup(train.resources, picked, 1) && car.textureId != picked) {
        car.textureId = picked;
        MarkModified(train);
    }
    // Filled after the popup has run, so a texture picked there is shown in the number field on
    // the same frame. An Enter on the unchanged number is ignored below.
    state.userTexture = car.textureId;
    if (OwnedInputInt(&car, "ユーザー車両テクスチャー###carres", &state.userTexture, 1, 100, kEnter) &&
        car.textureId != state.userTexture) {
        car.textureId = state.userTexture;
        MarkModified(train);
    }
    // Clears both the id and the stored name, filling the whole name array with zeros so that no
    // tail of the old name remains.
    if (ImGui::Button("ユーザー車両テクスチャーをリセット")) {
        car.textureId = 0;
        std::fill(std::begin(car.textureName), std::end(car.textureName), u'\0');
        MarkModified(train);
    }
    if (ImGui::Button("組込車両テクスチャーのセーブ"))
        car.ExportTexture(MainWindowHandle());
    bool colourKey = car.textureColourKey != 0;
    if (ImGui::Checkbox("RGB=0を透明化", &colourKey))
        car.EditColorKey(colourKey);
}

void DrawCarContainers(CKZRSYSTrain& train, CKZRCar& car, const PartFeatures& f)
{
    // The order of the tests matters: the button is only drawn when the part carries containers,
    // because the right side is not evaluated otherwise.
    if (!f.containers || !ImGui::Button("コンテナエディター###CARCT_EDT"))
        return;
    CAppBase* app = CAppBase::Get();
    // No application object, or a container list of another class, ends the command here before
    // the dialog is built.
    auto* models = app ? dynamic_cast<CContainerList*>(&app->Containers()) : nullptr;
    if (!models)
        return;
    CDlgEditcont dialog(platform::GetModuleHandleW(nullptr), *models);
    dialog.Run(MainWindowHandle(), &car, dynamic_cast<CKZRDocument*>(train.document));
}

void DrawCarLinks(CKZRSYSTrain& train, CKZRCar& car)
{
    for (int k = 0; k < CKZRCar::kObjectLinks; ++k) {
        // A copy of the whole link. EditObjectLink takes a complete link, so each field below
        // changes its own member and passes the others on unchanged.
        CarObjectLink link = car.objectLinks[k];
        char label[64];
        int objectId = link.objectId;
        std::snprintf(label, sizeof label, "部品ID[%d]###CAROL_obj%d", k, k);
        if (OwnedInputInt(&car, label, &objectId, 1, 100, kEnter)) {
            link.objectId = objectId;
            car.EditObjectLink(k, link);
        }
        // ImGui edits floats, so the offsets are converted for display. They are converted back
        // only when Enter commits the field; just showing a link does not alter its stored
        // coordinates.
        float offset[3] = {static_cast<float>(link.offset[0]), static_cast<float>(link.offset[1]),
                           static_cast<float>(link.offset[2])};
        std::snprintf(label, sizeof label, "オフセット座標###CAROL_offpos%d", k);
        if (OwnedInputFloat3(&car, label, offset, "%.3f", kEnter)) {
            for (int c = 0; c < 3; ++c)
                link.offset[c] = offset[c];
            car.EditObjectLink(k, link);
        }
        float angle = link.angle;
        std::snprintf(label, sizeof label, "Y軸回転###CAROL_rot%d", k);
        if (OwnedInputFloat(&car, label, &angle, 0.0f, 0.0f, "%.3f", kEnter)) {
            link.angle = angle;
            car.EditObjectLink(k, link);
        }
        ImGui::Separator();
    }
}

// One tree node at an item width of `width` x the GUI scale.
template <typename Body>
void Section(const char* label, float width, Body&& body)
{
    // TreePop may only follow a TreeNode call that returned true, so a closed node leaves at once.
    // Its body does not run, which also spares the work of closed sections.
    if (!ImGui::TreeNode(label))
        return;
    // A width of 180 at a GUI scale of 1.5 gives 270 pixels. An early return inside `body` only
    // leaves the body, so the two pops below still restore ImGui's stacks.
    ImGui::PushItemWidth(width * Scale());
    body();
    ImGui::PopItemWidth();
    ImGui::TreePop();
}

void DrawSelectedCar(CKZRSYSTrain& train)
{
    // A missing car, or one that is not a CKZRCar, gives null and the sections are left out. The
    // draw functions below rely on this test and on the one for the part.
    auto* car = dynamic_cast<CKZRCar*>(train.GetCar(train.selectedCar));
    if (!car || !car->part)
        return;
    // Computed once and shared by the sections. The lambdas capture it by reference, which works
    // because Section runs them before it returns and keeps none of them.
    const PartFeatures f = FeaturesOf(*car->part);
    Section("車輌情報###CARINF_ND", 180.0f, [&] { DrawCarInfo(*car, f); });
    Section("ライト/煙###CARLT_ND", 200.0f, [&] { DrawCarLights(*car, f); });
    Section("パンタグラフ###CARPT_ND", 200.0f, [&] { DrawCarPantographs(*car); });
    Section("オプション###CAROP_ND", 180.0f, [&] { DrawCarOptions(*car); });
    Section("車両TEX/ヘッドマーク###CARHM_ND", 180.0f, [&] { DrawCarTexture(train, *car, f); });
    Section("コンテナ編集###CARCT_ND", 180.0f, [&] { DrawCarContainers(train, *car, f); });
    Section("スクリプト###scrcar", 200.0f, [&] {
        // The script is requested only after a click, so looking at this section does not create
        // scripts for cars that have none.
        if (ImGui::Button("車両スクリプトエディター###CARSCR_EDT"))
            if (CObjectScript* script = car->GetOrCreateScript())
                ObjectPanelServices().OpenScriptEditor(script);
    });
    Section("部品リンク###carptlink", 180.0f, [&] { DrawCarLinks(train, *car); });
}

// [SECTION] Train sections

void DrawBasicSettings(CKZRSYSTrain& train)
{
    TrainPanelState& state = State();
    CopyUtf8Cut(state.number, sizeof state.number, ToUtf8(train.GetTrainNumber()));
    if (OwnedInputText(&train, "列車番号###TRNBS_RN", state.number, sizeof state.number))
        train.EditSetTrainNumber(ToWide(state.number));
    static const char* const kCodes[] = {"列車種別0", "列車種別1", "列車種別2", "列車種別3",
                                         "列車種別4", "列車種別5", "列車種別6", "列車種別7"};
    // The combo needs an index inside its eight names. A stored class of 9 is shown as entry 7,
    // but the train keeps 9 until the user picks an entry.
    int code = std::clamp(train.trainClass, 0, 7);
    if (ImGui::Combo("列車種別コード###TRNBS_TC", &code, kCodes, 8))
        train.EditSetTrainCode(code);
    struct Flag {
        const char* label;
        bool value;
        void (CKZRSYSTrain::*edit)(bool);
    };
    // Same scheme as the car's light switches: current values are copied in on each frame, and the
    // matching edit method runs only for the box that was clicked.
    const Flag flags[] = {
        {"編成展開を逆にする###TRNBS_REV", train.reverseLayout != 0, &CKZRSYSTrain::EditSetReverseFormation},
        {"進行方向を逆にする###TRNBS_RVGO", train.reverseDirection != 0, &CKZRSYSTrain::EditSetReverseDirection},
        {"方向転換キーを無効###TRNBS_HOME", train.IsDirectionKeyDisabled(), &CKZRSYSTrain::EditSetNoTurnKey},
        {"連結を禁止###TRNBS_NOLNK", train.IsCouplingForbidden(), &CKZRSYSTrain::EditSetNoCoupling},
        {"ダミー編成###TRNBS_DMMY", train.dummy != 0, &CKZRSYSTrain::EditSetDummy},
        {"地下ライトを無効にする", train.undergroundLightOff != 0, &CKZRSYSTrain::EditSetUndergroundLightOff},
    };
    for (const Flag& flag : flags) {
        bool on = flag.value;
        if (ImGui::Checkbox(flag.label, &on))
            (train.*flag.edit)(on);
    }
    static const char* const kSound[] = {"効果音：停止", "効果音：走行のみ", "効果音：通常"};
    // Clamped for display like the class code above, so the combo cannot index outside its three
    // names.
    int sound = std::clamp(train.soundMode, 0, 2);
    if (ImGui::Combo("効果音の再生モード###TRNBS_SOUND", &sound, kSound, 3))
        train.EditSetSoundMode(static_cast<std::uint32_t>(sound));
    static const char* const kGauge[] = {"9mm ゲージ", "7mm ゲージ"};
    int gauge = std::clamp(train.wheelGauge, 0, 1);
    if (ImGui::Combo("車輪のゲージ設定###TRNBS_GAGE", &gauge, kGauge, 2))
        train.EditSetGauge(static_cast<std::uint32_t>(gauge));
    CopyUtf8Cut(state.memo, sizeof state.memo, ToUtf8(std::u16string(train.memo)));
    if (OwnedInputTextMultiline(&train, "##TRNBS_MEMO", state.memo, sizeof state.memo, 8, false))
        train.EditSetMemo(ToWide(state.memo));
    ImGui::Separator();
    state.soundRadius = train.soundRadius;
    if (OwnedInputDouble(&train, "サウンド半径(mm)###TRAIN_RAD", &state.soundRadius, 0.1, 1.0, "%.6f", kEnter))
        train.EditSetSoundRadius(state.soundRadius);
}

void DrawSpeedSettings(CKZRSYSTrain& train)
{
    // Until the user sets one, the formation's own maximum speed is shown.
    float maxSpeed = train.maxSpeedOverride != 0.0f ? train.maxSpeedOverride : train.maxSpeed;
    TrainPanelState& state = State();
    const bool changed = OwnedInputFloat(&train, "最高速度(km/h)###TRNSPD_max", &maxSpeed, 0.1f, 1.0f, "%.3f", kEnter);
    // Enter on the formation's own speed, unchanged, makes it the user's
    // value: the field reports no change for it.
    const bool active = ImGui::IsItemActive();
    // True on the frame where the field loses the focus while Enter is pressed. Leaving it by a
    // click elsewhere does not count, so the formation's speed is not taken over by accident.
    const bool entered = state.speedFieldActive && !active &&
                         (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Enter)) ||
                          ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_KeyPadEnter)));
    // Must come after the comparison above, which needs the state of the previous frame.
    state.speedFieldActive = active;
    // Once an override exists, an unchanged Enter has nothing to add and records no step.
    if (changed || (entered && train.maxSpeedOverride == 0.0f))
        train.EditSetMaxSpeed(maxSpeed);
    float accel = train.accelerationFactor;
    if (OwnedInputFloat(&train, "加速倍率[標準=1.0]###TRNSPD_acc", &accel, 0.1f, 1.0f, "%.3f", kEnter))
        train.EditSetAccelFactor(accel);
    float decel = train.decelerationFactor;
    if (OwnedInputFloat(&train, "減速倍率[標準=1.0]###TRNSPD_alw", &decel, 0.1f, 1.0f, "%.3f", kEnter))
        train.EditSetDecelFactor(decel);
    bool voltage = train.voltageControl != 0;
    if (ImGui::Checkbox("電圧制御に倍率を適用###TRNSPD_vlt", &voltage))
        train.EditSetFactorOnVoltage(voltage);
}

void DrawAutoStart(CKZRSYSTrain& train)
{
    bool on = train.autoDeparture != 0;
    if (ImGui::Checkbox("自動的に出発する###TRNSTRT_AUTO", &on))
        train.EditSetAutoStart(on);
    // Negative numbers are out of every range: they change nothing.
    int time = train.departureTime;
    // The sign is tested before the cast, since -1 would become 4294967295 as an unsigned number.
    // A refused entry is dropped, and the next frame starts again from the stored time.
    if (OwnedInputInt(&train, "出発時間(起動時からの時間)[ms]###TRNSTRT_TM", &time, 1, 100, kEnter) && time >= 0)
        train.EditSetStartTime(static_cast<std::uint32_t>(time));
    int speed = train.targetSpeed;
    if (OwnedInputInt(&train, "目標速度(km/h)###TRNSTRT_SPD", &speed, 1, 100, kEnter) && speed >= 0)
        train.EditSetTargetSpeed(static_cast<std::uint32_t>(speed));
    int distance = train.targetDistance;
    if (OwnedInputInt(&train, "目標速度までの移動距離[mm]###TRNSTRT_DST", &distance, 1, 100, kEnter) && distance >= 0)
        train.EditSetTargetDistance(static_cast<std::uint32_t>(distance));
}

void DrawFormationFiles(CKZRSYSTrain& train)
{
    if (ImGui::Button("編成ファイルのロード###TRNFILE_LOAD"))
        train.OpenFormationDialog(MainWindowHandle());
    // The button is tested first, so it is drawn for an empty train too; a click then does
    // nothing, and no dialog opens for a formation without cars.
    if (ImGui::Button("編成ファイルのセーブ###TRNFILE_SAVE") && train.GetCarCount() > 0)
        train.SaveFormationDialog(MainWindowHandle());
}

// [SECTION] Registration

void DrawTrainPanel(CKZRData& object)
{
    // The unchecked cast relies on InstallTrainPanel registering this function for CKZRSYSTrain
    // alone; registering it for another type would make the cast invalid.
    static_cast<CKZRSYSTrain&>(object).DrawPanelWidgets();
}

} // namespace

void CKZRSYSTrain::DrawPanelWidgets()
{
    if (ImGui::TreeNode("編成###TRNFMND")) {
        ImGui::PushItemWidth(180.0f * Scale());
        if (ImGui::Button("編成エディターで組み換える###TRN_EDIT")) {
            // The formation may have changed in the editor, so the cars are placed again before
            // the list and the selected car's sections below read them.
            ObjectPanelServices().OpenTrainFormation(this);
            PlaceCars();
        }
        DrawCarList(*this);
        DrawSelectedCar(*this);
        ImGui::PopItemWidth();
        ImGui::TreePop();
    }
    Section("基本設定###TRNBS_ND", 160.0f, [&] { DrawBasicSettings(*this); });
    Section("速度###TRNSPD", 160.0f, [&] { DrawSpeedSettings(*this); });
    if (ImGui::TreeNode("加速度曲線###TRNGRP")) {
        DrawAccelCurve();
        ImGui::PushItemWidth(200.0f * Scale());
        if (ImGui::Button("標準性能を設定###TRNACC_REST"))
            EditSetStandardCurve();
        ImGui::PopItemWidth();
        ImGui::TreePop();
    }
    Section("自動出発###TRNSTRT_ND", 160.0f, [&] { DrawAutoStart(*this); });
    Section("リソース###TRNRESED", 160.0f, [&] { resources.ResourceWindow(); });
    Section("編成ファイル###TRNFILES", 160.0f, [&] { DrawFormationFiles(*this); });
}

// [SECTION] Acceleration curve

void CKZRSYSTrain::DrawAccelCurve()
{
    TrainPanelState& state = State();
    // Before the first click the readout shows speed 0 with the curve's entry for standstill.
    if (!state.clickedSet) {
        state.clickedValue = accelerationCurve[0];
        state.clickedSet = true;
    }
    ImGui::PushStyleVar(ImGuiStyleVar_ChildRounding, 5.0f);
    ImGui::SetNextWindowContentSize(ImVec2(960.0f, 0.0f));
    ImGui::BeginChild("ACCELgp", ImVec2(0.0f, 240.0f), true, ImGuiWindowFlags_HorizontalScrollbar);
    // Read before the plot is drawn, because drawing moves the cursor below it. The position is in
    // screen coordinates and includes the horizontal scroll, so it can be subtracted directly from
    // the mouse position.
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    ImGui::PlotLines("###acc_speed_graph_plot", accelerationCurve, kCurveEntries, 0, "加速度曲線グラフ[速度:加速度]",
                     0.0f, kPlotScale, ImVec2(kPlotWidth, kPlotHeight));
    if (ImGui::IsMouseClicked(ImGuiMouseButton_Left)) {
        const ImVec2 mouse = ImGui::GetIO().MousePos;
        const float u = (mouse.x - origin.x) / kPlotWidth;
        const float v = (mouse.y - origin.y) / kPlotHeight;
        // IsMouseClicked reports a click anywhere in the program's window, so this range test is
        // what limits editing to the plot's rectangle.
        if (u >= 0.0f && u <= 1.0f && v >= 0.0f && v <= 1.0f) {
            // Each entry covers 10 km/h. A click 470 pixels from the left gives u = 0.5 and k =
            // 50, that is 500 km/h; the right edge gives k = 100. At 50 pixels from the top v is
            // 0.25, and the value is 0.75 * 5 = 3.75.
            const int k = static_cast<int>(u * 1000.0f) / 10;
            float value = (1.0f - v) * kPlotScale;
            // The train must be able to start: no value below 1 at standstill.
            if (k == 0 && value < 1.0f)
                value = 1.0f;
            // One click is one undoable step of the curve.
            CObjectUndoScope group(document, 2040);
            // The old curve has to be recorded before the entry is overwritten; the other way
            // round, undo would bring back the new value.
            PushUndoGraph();
            accelerationCurve[k] = value;
            state.clickedSpeed = static_cast<float>(k * 10);
            state.clickedValue = value;
        }
    }
    ImGui::EndChild();
    ImGui::PopStyleVar();
    // Shows the last clicked point, with its speed rounded down to the entry's multiple of 10 and
    // its value after the lower limit at standstill was applied.
    ImGui::Text("設定値 %f km/h = %f", static_cast<double>(state.clickedSpeed),
                static_cast<double>(state.clickedValue));
}

// Ties the drawer to the train's runtime type. It has to run before a train's panel is to be shown
// through the registered drawers.
void InstallTrainPanel()
{
    SetPropertyPanelDrawer(typeid(CKZRSYSTrain), &DrawTrainPanel);
}
