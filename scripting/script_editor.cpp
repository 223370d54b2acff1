// The script editor window (script_editor.h).
#include "scripting/script_editor.h"

#include <cfloat>
#include <cstdio>
#include <string_view>

#include <imgui.h>

#include "content/cars/car.h"
#include "core/app/app_base.h"
#include "core/io/file_paths.h"
#include "core/text/ui_text.h"
#include "layout/document/core/document.h"
#include "layout/document/tree/tree_controller.h"
#include "layout/objects/base/object/layout_object.h"
#include "layout/objects/base/services/object_panel_services.h"
#include "layout/objects/trains/train.h"
#include "layout/parts/parts.h"
#include "layout/parts/train_parts.h"
#include "scripting/script.h"
#include "shell/imgui_widgets.h"

namespace {

// The page the build makes from the kzrapi binding table, in the program
// folder.
constexpr char16_t kReferencePage[] = u"kzrapi_reference.html";

// A text of the language dictionary, or the built-in one.
std::string Text(int number, const char* builtIn)
{
    if (number >= 0 && std::size_t(number) < UiTextUtf8.size() && !UiTextUtf8[std::size_t(number)].empty())
        return UiTextUtf8[std::size_t(number)];
    return builtIn;
}

// Fills the "%d" and "%s" of a dictionary text with the values in order.
// The text may come from a translation file, so it is never used as a
// printf format.
std::string FillText(std::string_view format, const std::vector<std::string>& values)
{
    std::string out;
    std::size_t next = 0;
    for (std::size_t i = 0; i < format.size(); ++i) {
        if (format[i] == '%' && i + 1 < format.size()) {
            const char spec = format[i + 1];
            if (spec == '%') {
                out.push_back('%');
                ++i;
                continue;
            }
            if (spec == 'd' || spec == 's') {
                // A placeholder with no value left is dropped from the output; surplus values are
                // ignored.
                if (next < values.size())
                    out += values[next++];
                ++i;
                continue;
            }
        }
        // Also reached by a percent sign before any other letter or at the very end, which is then
        // kept as written.
        out.push_back(format[i]);
    }
    return out;
}

// Trains are not in this set: BuildScriptList handles their type apart, because their cars are
// listed after them.
bool IsScriptableObject(std::int32_t type)
{
    switch (type) {
    case 0x1002:
    case 0x1003:
    case 0x1004:
    case 0x2002:
    case 0x2003:
    case 0x3001:
    case 0x3003:
    case 0x3004:
    case 0x3005:
    case 0x3007:
        return true;
    default:
        return false;
    }
}

constexpr std::int32_t kTrainType = 0x3009;

// Hidden in the layer tree: its own node or a node above it.
bool IsHiddenInTree(const CKZRData& object)
{
    for (CTreeContent* node = AsTreeContent(object.GetTreeNode()); node; node = node->Parent())
        if (node->IsHidden())
            return true;
    return false;
}

// An object without a part shows an empty name.
std::string PartName(CKZRParts* part)
{
    return part ? part->name.GetUtf8() : std::string();
}

std::string CarPartName(CKZRCar* car)
{
    return car && car->part ? car->part->name.GetUtf8() : std::string();
}

// Null for any other index, so a stored setting out of range leaves the editor's palette
// unchanged. The VIEW menu dereferences the result for 0 to 2, so these three cases must stay.
const CodePalette* PaletteOf(int index)
{
    switch (index) {
    case 0:
        return &DarkPalette();
    case 1:
        return &LightPalette();
    case 2:
        return &RetroBluePalette();
    default:
        return nullptr;
    }
}

} // namespace

// Only notes the target and a request. The popup itself is opened by the next DrawScriptEditor,
// since ImGui needs that done inside a frame and at the popup's own place in the id stack.
void CScriptEditorWindow::OpenScriptEditor(CObjectScript* role, CObjectDocument* document)
{
    CScript* script = AsScript(role);
    if (!script)
        return;
    m_target = script;
    // A null `document` means the script's own. If neither is a layout document, the target is
    // dropped again and nothing opens.
    m_document = dynamic_cast<CKZRDocument*>(document ? document : script->document);
    m_openRequest = m_document != nullptr;
    if (!m_document)
        m_target = nullptr;
}

// Makes the layout's script on first use. It is set in the document before the editor shows it, so
// it remains there even if the user cancels.
void CScriptEditorWindow::OpenLayoutScript(CObjectDocument* document)
{
    auto* layout = dynamic_cast<CKZRDocument*>(document);
    if (!layout)
        return;
    if (!layout->GetLayoutScript()) {
        auto* script = new CScript;
        script->Init(layout->TakeNextScriptId(), layout);
        script->MakeTemplate();
        layout->SetLayoutScript(script);
    }
    OpenScriptEditor(layout->GetLayoutScript(), layout);
}

// Sets `m_textCopy`, the state StoreEditorText compares with, and drops the previous script's
// error and markers. Call it whenever the target changes, or the old baseline would be compared
// with the new script.
void CScriptEditorWindow::LoadScriptIntoEditor(const std::string& text)
{
    m_editor.SetLanguageDefinition(PythonLanguage());
    m_editor.SetTabSize(4);
    m_textCopy = text;
    // One final line feed is removed here and again when the text is read back, so "a\n" and "a"
    // count as the same text.
    if (!m_textCopy.empty() && m_textCopy.back() == '\n')
        m_textCopy.pop_back();
    m_editor.SetText(m_textCopy);
    m_editor.SetErrorMarkers({});
    m_syntaxError.reset();
    m_failedText.clear();
    if (CAppBase* app = CAppBase::Get())
        if (const CodePalette* palette = PaletteOf(app->Settings().scEditColor))
            m_editor.SetPalette(*palette);
}

// Fills two lists in step: `m_names[0]` is the layout, and `m_names[i + 1]` belongs to
// `m_entries[i]`. The selection is reset to -1, so callers set it again with TargetIndex
// afterwards.
void CScriptEditorWindow::BuildScriptList()
{
    m_selection = -1;
    m_entries.clear();
    m_names.clear();
    if (!m_document)
        return;
    for (CKZRData* object = m_document->GetObjectList()->GetFirst(); object;
         object = static_cast<CKZRData*>(object->GetNext())) {
        // Skipping a hidden train skips its cars too, as they are added only through it.
        if (IsHiddenInTree(*object))
            continue;
        if (IsScriptableObject(object->typeCode)) {
            m_entries.push_back({nullptr, object, AsScript(object->GetScript())});
        } else if (object->typeCode == kTrainType) {
            // The script may be null here. It is not created until the entry is chosen, and the
            // "-" in the name shows that.
            m_entries.push_back({nullptr, object, AsScript(object->GetScript())});
            if (auto* train = dynamic_cast<CKZRSYSTrain*>(object))
                for (int i = 0; i < train->GetCarCount(); ++i)
                    if (auto* car = dynamic_cast<CKZRCar*>(train->GetCar(i)))
                        m_entries.push_back({car, nullptr, AsScript(car->GetScript())});
        }
    }
    m_names.push_back(std::string(m_document->GetLayoutScript() ? "+" : "-") + " LAYOUT SCRIPT");
    for (const Entry& entry : m_entries) {
        std::string name = entry.script ? "+" : "-";
        if (entry.object)
            name += " [" + std::to_string(entry.object->id) + "] " + entry.object->nameUtf8 + " " +
                    PartName(entry.object->part);
        else
            name += " [CAR-" + std::to_string(entry.car->id) + "] " + CarPartName(entry.car);
        m_names.push_back(std::move(name));
    }
}

// The target's place in the combo: 0 for the layout, otherwise its entry index plus one. The
// result is -1 when there is no target or its owner is not listed, for example because it is
// hidden in the tree.
int CScriptEditorWindow::TargetIndex() const
{
    if (!m_target)
        return -1;
    if (!m_target->object && !m_target->car)
        return 0;
    for (std::size_t i = 0; i < m_entries.size(); ++i) {
        const Entry& entry = m_entries[i];
        // The car is cast to the base type the script holds, so both sides are compared as the
        // same kind of pointer.
        if (m_target->object ? entry.object == m_target->object && !entry.car
                             : entry.car && static_cast<CTrainCar*>(entry.car) == m_target->car)
            return int(i) + 1;
    }
    return -1;
}

// Turns `m_selection` into a target, creating the script if that owner has none yet. The current
// text is not stored here; SwitchOwner does that first.
void CScriptEditorWindow::SelectEditorScript()
{
    // An index equal to the entry count is still valid, because the layout takes place 0: five
    // entries use 0 to 5.
    if (m_selection < 0 || !m_document || std::size_t(m_selection) > m_entries.size()) {
        m_target = nullptr;
        return;
    }
    CScript* script = nullptr;
    if (m_selection == 0) {
        if (!m_document->GetLayoutScript()) {
            auto* created = new CScript;
            created->Init(m_document->TakeNextScriptId(), m_document);
            created->MakeTemplate();
            m_document->SetLayoutScript(created);
        }
        script = AsScript(m_document->GetLayoutScript());
    } else {
        const Entry& entry = m_entries[std::size_t(m_selection - 1)];
        script = AsScript(entry.object ? entry.object->GetOrCreateScript() : entry.car->GetOrCreateScript());
    }
    m_target = script;
    if (script)
        LoadScriptIntoEditor(script->text);
    // Built again so that a script just created shows "+". This clears the selection, which the
    // next line finds again.
    BuildScriptList();
    m_selection = TargetIndex();
}

void CScriptEditorWindow::SwitchOwner(int index)
{
    if (!m_target || !m_document)
        return;
    // Must come before the selection changes, while `m_target` is still the script whose text the
    // editor holds.
    StoreEditorText(*m_target);
    m_selection = index;
    SelectEditorScript();
    m_document->Undo().MarkModified();
}

// Writes the editor's text into the script as one undo step.
void CScriptEditorWindow::StoreEditorText(CScript& script)
{
    std::string text = m_editor.GetText();
    if (!text.empty() && text.back() == '\n')
        text.pop_back();
    // Compared with the text as it was loaded (its last line feed taken off
    // too), so a script left as it was is not changed or recorded.
    if (text == m_textCopy)
        return;
    CObjectUndoScope group(m_document, kUndoGroupScriptText);
    // The undo record takes the script's present text and trust, so it has to be pushed before
    // either is overwritten.
    script.PushUndo();
    script.text = text;
    // What the user wrote here is the user's own, whoever wrote the text
    // before (undo brings the other text back with its state).
    script.trust = ScriptTrust::kOwn;
    // The stored text becomes the new baseline. When CheckBeforeClose has stored a text and Close
    // stores again, the second call finds no difference and adds no second undo record.
    m_textCopy = std::move(text);
}

// True means the window may close. A text with a syntax error is stored, but the first press keeps
// the window open to show the error; pressing again with the text unchanged closes it.
bool CScriptEditorWindow::CheckBeforeClose()
{
    if (!m_target)
        return true;
    std::string text = m_editor.GetText();
    if (!text.empty() && text.back() == '\n')
        text.pop_back();
    // An edit after the failure makes the texts differ, so the changed text is checked afresh.
    if (m_syntaxError && text == m_failedText)
        return true;
    std::optional<ScriptSyntaxError> error = CheckScriptSyntax(text, ScriptFileName(*m_target));
    // Without an interpreter to ask, the text is taken as it is.
    if (!error || error->noPython) {
        m_syntaxError.reset();
        m_editor.SetErrorMarkers({});
        return true;
    }
    StoreEditorText(*m_target);
    if (m_document)
        m_document->Undo().MarkModified();
    m_failedText = text;
    std::map<int, std::string> markers;
    if (error->line > 0) {
        markers.emplace(error->line, error->message);
        m_editor.SetCursorPosition({error->line - 1, 0});
    }
    m_editor.SetErrorMarkers(std::move(markers));
    m_syntaxError = std::move(error);
    return false;
}

// Must run between BeginPopupModal and EndPopup, because CloseCurrentPopup acts on the popup being
// drawn. With `store` false the editor's text is discarded, but whatever was stored earlier stays.
void CScriptEditorWindow::Close(bool store)
{
    m_editor.SetSelection({0, 0}, {0, 0});
    m_editor.SetErrorMarkers({});
    m_syntaxError.reset();
    m_failedText.clear();
    if (store && m_target)
        StoreEditorText(*m_target);
    // Undoes the EnableMainWin(false) made when the popup was opened; every way of closing has to
    // reach this line.
    ObjectPanelServices().EnableMainWin(true);
    ImGui::CloseCurrentPopup();
    if (store && m_document)
        m_document->Undo().MarkModified();
    // Cleared last, as storing needs it. It also makes Caption and SwitchOwner do nothing if they
    // are called later in the same frame.
    m_target = nullptr;
}

// Empty without a target, which happens in the frame where a button has just closed the window.
std::string CScriptEditorWindow::Caption() const
{
    if (!m_target)
        return {};
    if (m_target->car) {
        auto* car = dynamic_cast<CKZRCar*>(m_target->car);
        return FillText(Text(916, "車両スクリプト : ID %d 部品 %s"),
                        {std::to_string(m_target->car->id), CarPartName(car)});
    }
    if (m_target->object)
        return FillText(
            Text(917, "部品スクリプト : ID %d %s 部品 %s"),
            {std::to_string(m_target->object->id), m_target->object->nameUtf8, PartName(m_target->object->part)});
    return Text(918, "レイアウトスクリプト");
}

void CScriptEditorWindow::DrawScriptEditor()
{
    // ImGui derives the popup's id from this text, so OpenPopup and BeginPopupModal must be given
    // the same string.
    const std::string title = Text(901, "スクリプト編集");
    if (m_openRequest) {
        m_openRequest = false;
        if (m_target) {
            ImGui::OpenPopup(title.c_str());
            // The text is loaded once per opening and not each frame, or the user's typing would
            // be overwritten.
            LoadScriptIntoEditor(m_target->text);
            ObjectPanelServices().EnableMainWin(false);
            BuildScriptList();
            m_selection = TargetIndex();
        }
    }
    ImGui::SetNextWindowSizeConstraints(ImVec2(800.0f, 540.0f), ImVec2(FLT_MAX, FLT_MAX));
    // When this returns false the popup is not shown, and EndPopup must not be called.
    if (!ImGui::BeginPopupModal(title.c_str()))
        return;

    // The combo writes to `chosen` alone. `m_selection` keeps naming the script in the editor
    // until SwitchOwner has stored its text.
    const int before = m_selection;
    int chosen = m_selection;
    ImGui::Combo(
        Text(902, "対象データリスト").c_str(), &chosen,
        [](void* data, int index, const char** out) {
            const auto& names = *static_cast<const std::vector<std::string>*>(data);
            // With a selection of -1 there is no name to show and the combo's preview stays blank.
            if (index < 0 || std::size_t(index) >= names.size())
                return false;
            *out = names[std::size_t(index)].c_str();
            return true;
        },
        &m_names, int(m_names.size()));
    const bool switched = chosen != before;

    if (ImGui::Button("EDIT.."))
        ImGui::OpenPopup("scredt_edit_popup");
    if (ImGui::BeginPopup("scredt_edit_popup")) {
        const bool ro = m_editor.IsReadOnly();
        // ImGui takes the id from the part after "###", so a translated label that keeps this
        // ending still names the same item.
        if (ImGui::MenuItem(Text(903, "戻す###SCRMN_Z").c_str(), "Ctrl-Z", false, !ro && m_editor.CanUndo()))
            m_editor.Undo();
        if (ImGui::MenuItem(Text(904, "やり直し###SCRMN_Y").c_str(), "Ctrl-Y", false, !ro && m_editor.CanRedo()))
            m_editor.Redo();
        ImGui::Separator();
        if (ImGui::MenuItem(Text(905, "コピー###SCRMN_C").c_str(), "Ctrl-C", false, m_editor.HasSelection()))
            m_editor.Copy();
        if (ImGui::MenuItem(Text(906, "カット###SCRMN_X").c_str(), "Ctrl-X", false, !ro && m_editor.HasSelection()))
            m_editor.Cut();
        if (ImGui::MenuItem(Text(907, "削除###SCRMN_D").c_str(), "Del", false, !ro && m_editor.HasSelection()))
            m_editor.Delete();
        // The clipboard text can be null, so the pointer is tested before its first character is.
        const char* clip = ImGui::GetClipboardText();
        if (ImGui::MenuItem(Text(908, "貼り付け###SCRMN_V").c_str(), "Ctrl-V", false, !ro && clip && *clip))
            m_editor.Paste();
        ImGui::Separator();
        if (ImGui::MenuItem(Text(909, "全選択###SCRMN_SELAL").c_str()))
            m_editor.SetSelection({0, 0}, {m_editor.GetTotalLines(), 0});
        ImGui::EndPopup();
    }
    ImGui::SameLine();
    if (ImGui::Button("VIEW.."))
        ImGui::OpenPopup("scredt_view_popup");
    if (ImGui::BeginPopup("scredt_view_popup")) {
        const char* items[] = {"ダークモード", "ライトモード", "レトロモード"};
        // The loop index serves as text number offset, palette index and stored setting at once:
        // item 1 uses text 911, palette 1 and setting 1. The order of the items therefore has to
        // match PaletteOf.
        for (int i = 0; i < 3; ++i) {
            if (ImGui::MenuItem(Text(910 + i, items[i]).c_str())) {
                m_editor.SetPalette(*PaletteOf(i));
                if (CAppBase* app = CAppBase::Get())
                    app->SetScEditColor(i);
            }
        }
        ImGui::EndPopup();
    }
    ImGui::SameLine();
    ImGui::Text("  %6d lines  | %s | %s | %s", m_editor.GetTotalLines(), m_editor.IsOverwrite() ? "OVR" : "INS",
                m_editor.CanUndo() ? "*" : " ", m_editor.GetLanguageDefinition().name.c_str());

    // The error of the last "編集完了" goes under the text, broken at the
    // window's width; the text makes room for as many lines as it takes.
    std::string error;
    if (m_syntaxError) {
        const std::string where = m_syntaxError->line > 0 ? std::to_string(m_syntaxError->line) + " 行目: "
                                                          : std::string();
        error = "構文エラー " + where + m_syntaxError->message +
                "  (保存しました。直すか、もう一度「編集完了」で閉じます)";
    }
    // Measured with the same width at which the text is wrapped below, so the room kept free
    // matches the lines drawn.
    const float errorHeight =
        error.empty() ? 0.0f
                      : ImGui::CalcTextSize(error.c_str(), nullptr, false, ImGui::GetContentRegionAvail().x).y +
                            ImGui::GetStyle().ItemSpacing.y;
    ImFontAtlas* fonts = ImGui::GetIO().Fonts;
    // Null if the atlas has no fonts yet. The push and the pop below both depend on it, which
    // keeps ImGui's font stack balanced.
    ImFont* font = fonts && !fonts->Fonts.empty() ? fonts->Fonts[0] : nullptr;
    if (font)
        ImGui::PushFont(font);
    ImGui::PushStyleVar(ImGuiStyleVar_ChildRounding, 5.0f);
    // Leaves 6.75 font heights for the rows above and below, plus the error. At font size 16 that
    // is 108 pixels, so a window 540 high without an error gives the editor 432.
    m_editor.Render("##pyedit", 0.0f, ImGui::GetWindowHeight() - ImGui::GetFontSize() * 6.75f - errorHeight);
    ImGui::PopStyleVar();
    if (font)
        ImGui::PopFont();
    if (!error.empty()) {
        ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(1.0f, 0.35f, 0.3f, 1.0f));
        ImGui::PushTextWrapPos(0.0f);
        ImGui::TextUnformatted(error.c_str());
        ImGui::PopTextWrapPos();
        ImGui::PopStyleColor();
    }

    // The cancel button is drawn only if this one was not pressed, so Close runs at most once in a
    // frame.
    if (HueButton(Text(913, "編集完了###SCREDIT_OK").c_str(), 0.0f)) {
        if (CheckBeforeClose())
            Close(true);
    } else {
        ImGui::SameLine();
        if (HueButton(Text(914, "キャンセル###SCREDIT_CAN").c_str(), 0.0f))
            Close(false);
    }
    ImGui::SameLine();
    if (ImGui::Button(Text(915, "スクリプトマニュアル").c_str()))
        OpenFileOrUrl(kReferencePage, nullptr);
    ImGui::SameLine();
    ImGui::TextUnformatted(Caption().c_str());

    // Done after everything else is drawn, because switching rebuilds the name list and clears the
    // error this frame has been using. If a button closed the window in this frame, the target is
    // null and SwitchOwner returns at once.
    if (switched)
        SwitchOwner(chosen);
    ImGui::EndPopup();
}

// The single window, constructed on the first call. Being static, it outlives each popup, so its
// address stays valid for the service registered below.
CScriptEditorWindow& ScriptEditorWindow()
{
    static CScriptEditorWindow window;
    return window;
}

void InstallScriptEditor()
{
    SetScriptEditorService(&ScriptEditorWindow());
}
