#pragma once
// The script editor window of the editor: a modal ImGui window around the
// one CodeEditor of the program, opened on the script of an object, a car
// or the layout. Its drop-down lists every scriptable owner of the layout
// (objects hidden in the layer tree left out) and switches to another
// owner's script, making it on the way. "編集完了" stores the text; a
// stored change is one undo group of the layout (the script's undo
// record), so the document's undo brings the old text back. "キャンセル"
// drops what was typed since the last switch.
//
// "編集完了" compiles the text first. A text Python cannot compile is
// stored all the same, and the window stays open: the error's line is
// marked and the error shown under the text. The author mends it, or
// presses "編集完了" again on the same text to close with it as it is.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "layout/objects/base/services/script_editor_service.h"
#include "scripting/script_source.h"
#include "shell/code_editor/code_editor.h"

class CKZRCar;
class CKZRData;
class CKZRDocument;
class CScript;

class CScriptEditorWindow : public CScriptEditorService {
public:
    // Undo group of a stored script text.
    static constexpr std::int32_t kUndoGroupScriptText = 0x7010;

    void OpenScriptEditor(CObjectScript* script, CObjectDocument* document) override;
    void OpenLayoutScript(CObjectDocument* document) override;
    void DrawScriptEditor() override;

    // Python, tab size 4, the text without one trailing line feed, and the
    // palette of the application's script editor colour.
    void LoadScriptIntoEditor(const std::string& text);
    void BuildScriptList();
    // Makes the owner at the selection the target (its script made when it
    // has none).
    void SelectEditorScript();
    // The user chose another owner in the list: the current text is stored
    // first, then the chosen owner becomes the target.
    void SwitchOwner(int index);

    CodeEditor& Editor() { return m_editor; }
    CScript* Target() const { return m_target; }
    const std::vector<std::string>& Names() const { return m_names; }
    int Selection() const { return m_selection; }
    void SetSelection(int index) { m_selection = index; }
    bool IsOpenRequested() const { return m_openRequest; }
    // What the last "編集完了" found wrong with the text (none: it compiled).
    const std::optional<ScriptSyntaxError>& SyntaxError() const { return m_syntaxError; }
    // "編集完了": true when the window may close with the text.
    bool CheckBeforeClose();

private:
    struct Entry {
        CKZRCar* car = nullptr;
        CKZRData* object = nullptr;
        CScript* script = nullptr;
    };

    // The index of the target in the names (layout 0, entries from 1); -1
    // when it is not listed.
    int TargetIndex() const;
    // The widget's text without its last line feed into the script; one
    // undo group when it changed.
    void StoreEditorText(CScript& script);
    void Close(bool store);
    std::string Caption() const;

    CScript* m_target = nullptr;
    CKZRDocument* m_document = nullptr;
    bool m_openRequest = false;
    int m_selection = -1;
    std::vector<Entry> m_entries;
    std::vector<std::string> m_names;
    std::string m_textCopy;
    CodeEditor m_editor;
    std::optional<ScriptSyntaxError> m_syntaxError;
    // The text stored with that error: "編集完了" on it again closes.
    std::string m_failedText;
};

// The program's one window.
CScriptEditorWindow& ScriptEditorWindow();
// Installs the window as the script editor service.
void InstallScriptEditor();
