// CKZRSYSATS's property panel and its command editor (Dear ImGui). Every
// edit goes through an undoable setter of the sensor, one undo group each.
#include <algorithm>
#include <cfloat>
#include <cstdio>
#include <iterator>
#include <string>
#include <vector>

#include <imgui.h>

#include "core/base/text.h"
#include "layout/objects/base/object/object_list.h"
#include "layout/objects/base/panel/panel_text.h"
#include "layout/objects/base/services/object_panel_services.h"
#include "layout/objects/system/ats_commands.h"
#include "layout/objects/system/sys_ats.h"
#include "layout/objects/trains/train.h"

namespace {

// Draws the settings of an automatic sensor and the modal window that edits its command list.
// DrawPanelWidgets covers detection, filters and, for the old engine, the status operations; its
// button only requests the editor, which DrawCommandWindow opens and fills by calling
// DrawCommandRow for each command. Widgets work on copies, and changes go back through the
// sensor's setters. The rows merely note which of their buttons was pressed, and the window acts
// on that after the whole list is drawn. Labels mostly pass through PanelText, while the part
// after "###" keeps a widget's ID the same in every language.
constexpr int kOnEnter = ImGuiInputTextFlags_EnterReturnsTrue;
constexpr std::size_t kEditBytes = 520;
// Counts the fixed entries too: with 11 of them, at most 3989 trains are listed.
constexpr std::size_t kMaxTrainFilterEntries = 4000;
constexpr std::size_t kMaxObjectEntries = 4096;

// Pairs a stored code with its text. Rules keep the code and not the position, so rows can be
// reordered freely, but a changed code would no longer match saved rules.
struct CodeText {
    std::int32_t code;
    const char* text;
};

// Listed in display order, which is why 0x900D stands beside its opposite 0x9001. Codes missing
// here show as an empty combo.
constexpr CodeText kConditions[] = {
    {0x9001, "値と等しい"},
    {0x900D, "値と等しくない"},
    {0x9002, "値より小さい"},
    {0x9003, "値より大きい"},
    {0x9004, "値以下"},
    {0x9005, "値以上"},
    {0x9006, "値が0のとき"},
    {0x9007, "値が0以外"},
    {0x9008, "AND演算の結果が0以外"},
    {0x9009, "検出方向と一致したとき"},
    {0x900A, "種別と一致したとき"},
    {0x900B, "編成IDと一致したとき"},
    {0x900C, "自動センサーIDと一致したとき"},
    {0x9010, "(廃止予定)statusと等しい"},
    {0x9011, "(廃止予定)statusと等しくない"},
    {0x9012, "(廃止予定)statusより小さい"},
    {0x9013, "(廃止予定)statusより大きい"},
    {0x9020, "(廃止予定)編成statusと等しい"},
    {0x9021, "(廃止予定)編成statusと等しくない"},
    {0x9022, "(廃止予定)編成statusより小さい"},
    {0x9023, "(廃止予定)編成statusより大きい"},
};

// The reverse form of an operation is its forward code plus 0x80: 0x9105 adds in the forward
// direction, 0x9185 in reverse. 0x9113, which stores the detected direction, has no reverse
// partner.
constexpr CodeText kOperations[] = {
    {0x9101, "status = param (順方向)"},
    {0x9102, "status = 0 (順方向)"},
    {0x9103, "status++ (順方向)"},
    {0x9104, "status-- (順方向)"},
    {0x9105, "status = status + param (順方向)"},
    {0x9106, "status = status - param (順方向)"},
    {0x9107, "status = status * param (順方向)"},
    {0x9108, "status = status / param (順方向)"},
    {0x9109, "status = status & param (順方向)"},
    {0x9110, "status = status | param (順方向)"},
    {0x9111, "status = status ^ param (順方向)"},
    {0x9112, "status = status mod param (順方向)"},
    {0x9113, "status = 検出方向"},
    {0x9114, "status = 種別 (順方向)"},
    {0x9115, "status = 編成ID (順方向)"},
    {0x9116, "status = 指定した共通status (順方向)"},
    {0x9117, "status = 検出編成の指定編成status (順方向)"},
    {0x9118, "status = 自動センサーID (順方向)"},
    {0x9181, "status = param (逆方向)"},
    {0x9182, "status = 0 (逆方向)"},
    {0x9183, "status++ (逆方向)"},
    {0x9184, "status-- (逆方向)"},
    {0x9185, "status = status + param (逆方向)"},
    {0x9186, "status = status - param (逆方向)"},
    {0x9187, "status = status * param (逆方向)"},
    {0x9188, "status = status / param (逆方向)"},
    {0x9189, "status = status & param (逆方向)"},
    {0x9190, "status = status | param (逆方向)"},
    {0x9191, "status = status ^ param (逆方向)"},
    {0x9192, "status = status mod param (逆方向)"},
    {0x9194, "status = 種別 (逆方向)"},
    {0x9195, "status = 編成ID (逆方向)"},
    {0x9196, "status = 指定した共通status (逆方向)"},
    {0x9197, "status = 検出編成の指定編成status (逆方向)"},
    {0x9198, "status = 自動センサーID (逆方向)"},
};

// The speed conditions keep their fixed texts in every language.
constexpr CodeText kSpeedConditions[] = {
    {0x9002, "値より小さい"},
    {0x9003, "値より大きい"},
    {0x9004, "値以下"},
    {0x9005, "値以上"},
};

// These codes share the trainFilter field with train ids, so one number names either a fixed group
// or a single train. The class entries are offsets from a base: 種別3 is kATSFilterTrainClass + 3.
constexpr CodeText kTrainFilters[] = {
    {static_cast<std::int32_t>(kATSFilterAll), "すべての編成"},
    {static_cast<std::int32_t>(kATSFilterActive), "ACTIVE編成"},
    {static_cast<std::int32_t>(kATSFilterInactive), "INACTIVE編成"},
    {static_cast<std::int32_t>(kATSFilterTrainClass + 0), "種別0"},
    {static_cast<std::int32_t>(kATSFilterTrainClass + 1), "種別1"},
    {static_cast<std::int32_t>(kATSFilterTrainClass + 2), "種別2"},
    {static_cast<std::int32_t>(kATSFilterTrainClass + 3), "種別3"},
    {static_cast<std::int32_t>(kATSFilterTrainClass + 4), "種別4"},
    {static_cast<std::int32_t>(kATSFilterTrainClass + 5), "種別5"},
    {static_cast<std::int32_t>(kATSFilterTrainClass + 6), "種別6"},
    {static_cast<std::int32_t>(kATSFilterTrainClass + 7), "種別7"},
};

// The position is the value of snsMode, so the order must stay.
constexpr const char* kDetectModes[] = {"先頭台車を検出", "最後尾台車を検出", "先頭と最後尾台車を検出"};

// A combo over code/text pairs; the current entry is the one whose code
// equals `code` (none when no entry does). True with the chosen code.
template <std::size_t N>
bool CodeCombo(const char* label, std::int32_t code, const CodeText (&entries)[N], bool translate, std::int32_t& chosen)
{
    // Stays null for a code outside the table. The combo then shows an empty preview and marks no
    // entry, and the stored code is kept until the user picks another.
    const CodeText* current = nullptr;
    for (const CodeText& e : entries)
        if (e.code == code)
            current = &e;
    auto text = [&](const CodeText& e) { return translate ? PanelText(e.text) : e.text; };
    bool changed = false;
    if (ImGui::BeginCombo(label, current ? text(*current) : "")) {
        for (const CodeText& e : entries) {
            // The entry's address serves as ID, so two entries whose translated texts happen to be
            // equal remain separate items.
            ImGui::PushID(&e);
            if (ImGui::Selectable(text(e), &e == current)) {
                // Written only on a pick; otherwise the caller's variable keeps its value. Picking
                // the current entry again also counts as a pick.
                chosen = e.code;
                changed = true;
            }
            ImGui::PopID();
        }
        ImGui::EndCombo();
    }
    return changed;
}

// A text field of a fixed UTF-16 field: committed on Enter, the new text
// cut to the field. True with the new text in `out`.
bool FixedTextInput(const void* owner, const char* label, const char16_t* field, std::u16string& out)
{
    // Filled from the stored field on each call, so an undo or a change made elsewhere shows up
    // without extra work.
    char buffer[kEditBytes];
    EncodeUtf8(buffer, static_cast<int>(sizeof buffer), field);
    if (!ObjectPanelServices().OwnedInputText(owner, label, buffer, sizeof buffer))
        return false;
    Utf8ToWString(out, std::string(buffer));
    return true;
}

// A tree node whose items are `width` x the interface scale wide.
class Section {
public:
    // The width is pushed only if the node is open, matching the destructor. Used as `if (Section
    // s{...}; s)`, the object lives until the end of the if statement, so the node is closed after
    // its contents are drawn.
    Section(const char* label, float width) : m_open(ImGui::TreeNode(PanelText(label)))
    {
        if (m_open)
            ImGui::PushItemWidth(width * ObjectPanelServices().GetGuiScale());
    }
    // ImGui requires TreePop exactly when TreeNode returned true. A closed node therefore pops
    // nothing, and an open one undoes the width first and the node second.
    ~Section()
    {
        if (!m_open)
            return;
        ImGui::PopItemWidth();
        ImGui::TreePop();
    }
    // A copy would pop the same width and node a second time.
    Section(const Section&) = delete;
    Section& operator=(const Section&) = delete;
    explicit operator bool() const { return m_open; }

private:
    bool m_open;
};

// The three labels of a rule, untranslated. DrawRule passes them through PanelText.
struct RuleTexts {
    const char* name;
    const char* code;
    const char* param;
};

// Name, code and parameter of one status rule.
void DrawRule(CKZRSYSATS& ats, ATSRuleSlot slot, const RuleTexts& texts, bool operation)
{
    // Name and code share one setter, so an edit of either sends the other along unchanged; the
    // parameter has its own.
    ATSStatusRule& rule = ats.GetRule(slot);
    std::u16string text;
    if (FixedTextInput(&ats, PanelText(texts.name), rule.name, text))
        ats.SetRuleNameCode(slot, text.c_str(), rule.code);
    std::int32_t code = 0;
    const bool chosen = operation ? CodeCombo(PanelText(texts.code), rule.code, kOperations, true, code)
                                  : CodeCombo(PanelText(texts.code), rule.code, kConditions, true, code);
    if (chosen) {
        // Taken as a copy so that the setter is not handed a pointer into the very rule it is
        // changing.
        const std::u16string name(rule.name);
        ats.SetRuleNameCode(slot, name.c_str(), code);
    }
    if (FixedTextInput(&ats, PanelText(texts.param), rule.param, text))
        ats.SetRuleParam(slot, text.c_str());
}

// "text###id%d" with the row number, the visible part translated.
std::string RowLabel(const char* text, const char* id, int row)
{
    // ImGui builds the ID from "###" onwards, so row 3 with "ATS_b" is "###ATS_b3" whatever the
    // visible text. The label is cut at 255 bytes and the ID stands at its end, so the text must
    // be short enough to leave room for it.
    char label[256];
    std::snprintf(label, sizeof label, "%s###%s%d", PanelText(text), id, row);
    return label;
}

std::string Utf8Of(const std::u16string& text)
{
    std::string out;
    WStringToUtf8(out, text);
    return out;
}

} // namespace

// [SECTION] Property panel

void CKZRSYSATS::DrawPanelWidgets()
{
    CObjectPanelServices& ui = ObjectPanelServices();

    if (Section s{"ATS基本設定###ATSBAS", 180.0f}; s) {
        // Kept in a variable so that PushDisabled and PopDisabled get the same answer even if an
        // edit in between changes the sensor.
        const bool greyed = newEngine != 0;
        ui.PushDisabled(greyed);
        float length = sensorLength;
        if (ui.OwnedInputFloat(this, PanelText("検出ベクトルの長さ mm###ATSSNSRAD"), &length, 0.1f, 1.0f, "%.3f",
                               kOnEnter))
            SetSensorSettings(length, snsMode, newEngine, bothDirections);
        ui.PopDisabled(greyed);
        bool engine = newEngine != 0;
        if (ImGui::Checkbox(PanelText("新ATSを有効にする###ATSSNSNEWVER"), &engine))
            SetSensorSettings(sensorLength, snsMode, engine ? 1 : 0, bothDirections);
        // A fixed text, the same in every language.
        ImGui::TextUnformatted("新しいATSは、新実行エンジン、高速検出、制御コマンドが有効化されます。");
        // Read again after the checkbox above, so this option follows the engine's current state.
        if (newEngine != 0) {
            bool both = bothDirections != 0;
            if (ImGui::Checkbox(PanelText("両方向でコマンドを実行する###ATSSNSDOBLE"), &both))
                SetSensorSettings(sensorLength, snsMode, newEngine, both ? 1 : 0);
        }
        const char* modes[3];
        for (int i = 0; i < 3; ++i)
            modes[i] = PanelText(kDetectModes[i]);
        // A stored mode outside 0 to 2 is shown as the nearest one, 5 as 2 for example, and is
        // written only when the user picks a mode.
        int mode = std::clamp(snsMode, 0, 2);
        if (ImGui::Combo(PanelText("台車検出条件###ATSSNSDAI"), &mode, modes, 3))
            SetSensorSettings(sensorLength, mode, newEngine, bothDirections);
    }

    if (Section s{"ATSフィルター設定###ATSFILNODE", 180.0f}; s) {
        // The fixed entries, then the document's trains by their list label.
        std::string preview;
        for (const CodeText& e : kTrainFilters)
            if (static_cast<std::uint32_t>(e.code) == trainFilter)
                preview = PanelText(e.text);
        // Gathered even while the combo is closed, because the preview needs the label of the
        // selected train.
        std::vector<const CKZRSYSTrain*> trains;
        if (CKZRDataList* list = document ? document->GetObjectList() : nullptr) {
            for (CKZRData* o = list->GetFirst(); o && trains.size() + std::size(kTrainFilters) < kMaxTrainFilterEntries;
                 o = static_cast<CKZRData*>(o->GetNext())) {
                if (o->typeCode != kTypeSysTrain)
                    continue;
                if (const auto* train = dynamic_cast<const CKZRSYSTrain*>(o)) {
                    trains.push_back(train);
                    // A fixed entry that already supplied the preview wins over a train with the
                    // same number. If neither matches, as when the train is gone, the preview
                    // stays empty.
                    if (train->id == trainFilter && preview.empty())
                        preview = train->listLabel;
                }
            }
        }
        if (ImGui::BeginCombo(PanelText("列車フィルター###ATSFILTRN"), preview.c_str(),
                              ImGuiComboFlags_HeightLargest)) {
            std::uint32_t chosen = trainFilter;
            bool changed = false;
            for (const CodeText& e : kTrainFilters) {
                ImGui::PushID(&e);
                if (ImGui::Selectable(PanelText(e.text), static_cast<std::uint32_t>(e.code) == trainFilter)) {
                    chosen = static_cast<std::uint32_t>(e.code);
                    changed = true;
                }
                ImGui::PopID();
            }
            for (const CKZRSYSTrain* train : trains) {
                // Trains may carry the same list label, so the object's address tells their
                // entries apart.
                ImGui::PushID(train);
                if (ImGui::Selectable(train->listLabel, train->id == trainFilter)) {
                    chosen = train->id;
                    changed = true;
                }
                ImGui::PopID();
            }
            ImGui::EndCombo();
            // Applied once the combo is finished, so the marked entry does not change while the
            // list is being drawn.
            if (changed)
                SetTrainFilter(chosen);
        }

        ImGui::Separator();
        ImGui::TextUnformatted(PanelText("共通ステータスフィルター"));
        DrawRule(*this, ATSRuleSlot::CommonFilter,
                 {"共通ステータス###ATSCOMFL", "条件###ATCOMIF", "パラメータ###ATCOMPRM"}, false);
        ImGui::Separator();
        ImGui::TextUnformatted(PanelText("検出編成部品ステータスフィルター"));
        DrawRule(*this, ATSRuleSlot::PartFilter,
                 {"部品ステータス###ATSTRFL", "条件###ATSTRIF", "パラメータ###ATSTRPRM"}, false);

        ImGui::Separator();
        ImGui::TextUnformatted(PanelText("速度フィルター"));
        // The three widgets edit copies and end in a single setter call, which makes one step of
        // whatever changed in this frame.
        bool on = speedFilterOn;
        std::int32_t condition = speedFilterCondition;
        float speed = speedFilterSpeed;
        bool changed = ImGui::Checkbox("速度フィルターを有効にする", &on);
        // `|=` always evaluates its right side. With `||` the widgets after a changed one would be
        // skipped and vanish for that frame.
        changed |= CodeCombo("速度フィルター：条件", speedFilterCondition, kSpeedConditions, false, condition);
        changed |= ui.OwnedInputFloat(this, "速度フィルター：速度", &speed, 1.0f, 10.0f, "%.3f", kOnEnter);
        if (changed)
            SetSpeedFilter(on, speed, condition);
    }

    if (Section s{"ATS動作###ATSCMDND", 180.0f}; s) {
        if (ImGui::Button(PanelText("ATS動作エディター###ATSCMDEDT")))
            RequestCommandEditor(true);
    }

    // These two rules are offered only for the old engine. Their sections disappear as soon as the
    // new one is switched on.
    if (newEngine == 0) {
        if (Section s{"ATS共通ステータス演算###ATSCMNCAL_ND", 180.0f}; s)
            DrawRule(*this, ATSRuleSlot::CommonOperation,
                     {"共通ステータス###ATSCMNNUM", "演算###ATSCMNEXE", "パラメータ###ATSCMNPRM"}, true);
        if (Section s{"部品ステータス演算###ATSDATCAL_ND", 180.0f}; s)
            DrawRule(*this, ATSRuleSlot::PartOperation,
                     {"部品ステータス###ATSTRNEXE", "演算###ATSTRNEN", "パラメータ###ATSTRNENPR"}, true);
    }
}

// [SECTION] Command editor

void CKZRSYSATS::DrawCommandRow(int row, std::int32_t& upId, std::int32_t& downId, std::int32_t& insertId,
                                std::int32_t& deleteId)
{
    // A row saves its field edits at once but leaves moving, inserting and deleting to
    // DrawCommandWindow: those buttons only put the command's id into the matching reference,
    // which stays 0 otherwise.
    CObjectPanelServices& ui = ObjectPanelServices();
    const ATSCommandRecord& command = commands[static_cast<std::size_t>(row)];
    // Id and block are copied out of the list, so the rest of the row does not depend on the
    // record staying where it is once a setter has run.
    const std::int32_t commandId = command.id;
    const ATSCommandBlock block = command.block;
    // The command is found by its id and not by its row. Callers change a copy of `block`, so the
    // fields they do not touch are written back as they were.
    auto commit = [&](const ATSCommandBlock& changed) { SetCommandBlock(commandId, changed); };

    ImGui::BeginGroup();
    int time = block.time;
    ImGui::SetNextItemWidth(120.0f);
    if (ui.OwnedInputInt(this, RowLabel("時間(ms)", "ATS_b", row).c_str(), &time, 1, 100, kOnEnter)) {
        ATSCommandBlock changed = block;
        changed.time = time;
        commit(changed);
    }
    ImGui::SameLine();
    if (ImGui::Button(RowLabel("↑", "ATS_d", row).c_str()))
        upId = commandId;
    ImGui::SameLine();
    if (ImGui::Button(RowLabel("↓", "ATS_e", row).c_str()))
        downId = commandId;
    ImGui::SameLine();
    if (ImGui::Button(RowLabel("+", "ATS_ec", row).c_str()))
        insertId = commandId;
    ImGui::SameLine();
    ImGui::PushStyleColor(ImGuiCol_Button, ImVec4(0.8f, 0.1f, 0.1f, 1.0f));
    if (ImGui::Button(RowLabel("X", "ATS_f", row).c_str()))
        deleteId = commandId;
    ImGui::PopStyleColor();

    // Target kind.
    const ATSTargetKind* kind = nullptr;
    for (const ATSTargetKind& k : ATSTargetKinds())
        if (k.kind == block.targetKind)
            kind = &k;
    ImGui::SetNextItemWidth(160.0f);
    if (ImGui::BeginCombo(RowLabel("種類", "ATS_OBJTYPE", row).c_str(), kind ? PanelText(kind->name) : "",
                          ImGuiComboFlags_HeightLarge)) {
        for (const ATSTargetKind& k : ATSTargetKinds()) {
            ImGui::PushID(&k);
            if (ImGui::Selectable(PanelText(k.name), &k == kind)) {
                ATSCommandBlock changed = block;
                // Only the kind changes; the old target id and command code remain. The preview
                // below checks the object's type, so a target of the former kind shows as empty
                // until a new one is picked.
                changed.targetKind = k.kind;
                commit(changed);
            }
            ImGui::PopID();
        }
        ImGui::EndCombo();
    }

    // Target object: the objects of that kind by name; the detected train and
    // the system need none.
    ImGui::SameLine();
    // 0xFEFF is the last kind that looks for an object; from 0xFF00 on the combo offers just "--",
    // stored as target 0.
    const bool needsNoObject = block.targetKind > 0xFEFF;
    CKZRDataList* list = document ? document->GetObjectList() : nullptr;
    std::string preview;
    if (needsNoObject) {
        if (block.targetId == 0)
            preview = "--";
    } else if (CKZRData* target = list ? list->FindById(static_cast<std::uint32_t>(block.targetId)) : nullptr;
               target && target->typeCode == block.targetKind) {
        preview = Utf8Of(target->name);
    }
    ImGui::SetNextItemWidth(160.0f);
    if (ImGui::BeginCombo(RowLabel("部品", "ATS_OBJID", row).c_str(), preview.c_str(), ImGuiComboFlags_HeightLarge)) {
        // Draws one choice and saves it when picked. The key gives it an ID of its own, since
        // objects may share a name.
        auto entry = [&](const void* key, const char* text, std::int32_t targetId) {
            ImGui::PushID(key);
            if (ImGui::Selectable(text, targetId == block.targetId)) {
                ATSCommandBlock changed = block;
                changed.targetId = targetId;
                commit(changed);
            }
            ImGui::PopID();
        };
        if (needsNoObject) {
            entry(this, "--", 0);
        } else if (list) {
            std::size_t shown = 0;
            // The limit counts entries shown, not objects visited, so objects of other kinds do
            // not use it up.
            for (CKZRData* o = list->GetFirst(); o && shown < kMaxObjectEntries;
                 o = static_cast<CKZRData*>(o->GetNext())) {
                // Kind 0 lists nothing, even if an object has type code 0.
                if (o->typeCode != block.targetKind || block.targetKind == 0)
                    continue;
                entry(o, Utf8Of(o->name).c_str(), o->GetObjectId());
                ++shown;
            }
        }
        ImGui::EndCombo();
    }

    // Command: the catalogue rows the kind may use.
    const ATSCommandDef* def = FindATSCommandDefForKind(block.targetKind, block.code);
    ImGui::SetNextItemWidth(280.0f);
    if (ImGui::BeginCombo(RowLabel("CMD", "ATS_a", row).c_str(), def ? PanelText(def->name) : "",
                          ImGuiComboFlags_HeightLargest)) {
        for (const ATSCommandDef& r : ATSCommandCatalogue()) {
            if (!ATSCommandAllowed(block.targetKind, r))
                continue;
            ImGui::PushID(&r);
            if (ImGui::Selectable(PanelText(r.name), &r == def)) {
                // Picking a command also resets its direction flag and replaces the parameter with
                // the command's default, so a parameter typed earlier is lost. Time and target are
                // kept.
                ATSCommandBlock changed = block;
                changed.code = r.code;
                changed.directionFlag = r.directionFlag;
                std::u16string param;
                Utf8ToWString(param, std::string(PanelText(r.defaultParam)));
                SetATSFixedText(changed.param, ATSCommandBlock::kParamUnits, param);
                commit(changed);
            }
            ImGui::PopID();
        }
        ImGui::EndCombo();
    }
    ImGui::SameLine();
    ImGui::SetNextItemWidth(160.0f);
    std::u16string param;
    if (FixedTextInput(this, RowLabel("Param", "ATS_c", row).c_str(), block.param, param)) {
        ATSCommandBlock changed = block;
        // The typed text can be longer than the record's field; it is stored within kParamUnits.
        SetATSFixedText(changed.param, ATSCommandBlock::kParamUnits, param);
        commit(changed);
    }
    ImGui::SameLine();
    // The placeholder is replaced by hand and the result printed unformatted, so a percent sign in
    // a guide is not taken as a format. Without a known command the line reads パラメータガイド[--]; a
    // translation lacking "%s" is shown as it is.
    std::string guide = PanelText("パラメータガイド[%s]");
    if (const std::size_t at = guide.find("%s"); at != std::string::npos)
        guide.replace(at, 2, def ? PanelText(def->guide) : "--");
    ImGui::TextUnformatted(guide.c_str());
    ImGui::EndGroup();
    ImGui::Separator();
}

void CKZRSYSATS::DrawCommandWindow()
{
    // OpenPopup and BeginPopupModal must get the same title, because ImGui derives the popup's ID
    // from it.
    const char* title = PanelText("自動センサー動作エディタ###ATSDLG_CMD");
    // ImGui also mixes the current ID stack into that ID. Opening here, next to BeginPopupModal,
    // makes the two agree, which a call from the button inside its tree node would not. Clearing
    // the flag makes one request open the window once.
    if (editorOpenRequest) {
        ImGui::OpenPopup(title);
        editorOpenRequest = false;
    }
    // Applies to the next window begun, so it must stand before BeginPopupModal. FLT_MAX leaves
    // the size without an upper limit.
    ImGui::SetNextWindowSizeConstraints(ImVec2(860.0f, 540.0f), ImVec2(FLT_MAX, FLT_MAX));
    // EndPopup may be called only if this returned true, hence the early return.
    if (!ImGui::BeginPopupModal(title))
        return;
    // Repeated on each frame the editor is open, and undone by the close button.
    ObjectPanelServices().EnableMainWin(false);
    ImGui::TextUnformatted(PanelText("自動センサー動作の追加/削除/編集を行います"));

    // Zero means that no such button was pressed. The requests are held back until the loop has
    // ended, because moving, adding or deleting a command alters the list the loop is walking
    // through.
    std::int32_t upId = 0, downId = 0, insertId = 0, deleteId = 0;
    ImGui::PushStyleVar(ImGuiStyleVar_ChildRounding, 5.0f);
    ImGui::BeginChild("ATSCOMMND", ImVec2(0.0f, 420.0f), true, ImGuiWindowFlags_HorizontalScrollbar);
    for (int row = 0; row < static_cast<int>(commands.size()); ++row)
        DrawCommandRow(row, upId, downId, insertId, deleteId);
    // Needed whatever BeginChild returned; ImGui wants the two in pairs.
    ImGui::EndChild();
    ImGui::PopStyleVar();

    // Passes 0 where a row's + button passes the id of its command.
    if (ImGui::Button(PanelText("動作コマンド追加###ATSDLG_ADD")))
        AddCommandUndoable(0);
    ImGui::TextUnformatted(PanelText("コマンドは「閉じる」で時間順になります。"));
    if (newEngine == 0)
        ImGui::TextUnformatted(PanelText("IF制御/終了など[V2]コマンドは新しいATSで機能します。"));

    // The noted row buttons, in this order.
    if (upId != 0)
        MoveCommandUp(upId);
    if (downId != 0)
        MoveCommandDown(downId);
    if (insertId != 0)
        AddCommandUndoable(insertId);
    if (deleteId != 0)
        DeleteCommandUndoable(deleteId);

    ImGui::PushStyleColor(ImGuiCol_Button, ImVec4(0.8f, 0.1f, 0.1f, 1.0f));
    // The popup is begun without an open flag, so its title bar has no close box. This button is
    // where the main window is enabled again.
    if (ImGui::Button(PanelText("自動センサー動作エディタを閉じる###ATSDLG_CLOSE"))) {
        // Sorting waits until the editor closes, so rows do not change places while times are
        // being typed.
        SortCommands();
        ObjectPanelServices().EnableMainWin(true);
        ImGui::CloseCurrentPopup();
        ObjectPanelServices().AutoShowPalettes(true);
    }
    ImGui::PopStyleColor();
    ImGui::EndPopup();
}
