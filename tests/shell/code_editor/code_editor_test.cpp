// The script text editor widget: text model, edits and undo, keys and
// clicks through a headless ImGui frame, scrolling, and text safety.
#include "shell/code_editor/code_editor.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/imgui_harness/imgui_harness.h"

namespace {

// Letter keys need no constant here: their virtual key codes equal the upper-case ASCII letters,
// so the tests pass 'A' or 'Z' straight to Press.
constexpr int kVkShift = 0x10, kVkCtrl = 0x11, kVkInsert = 0x2D, kVkDelete = 0x2E, kVkHome = 0x24, kVkLeft = 0x25,
              kVkRight = 0x27;

std::string Text(const CodeEditor& editor)
{
    return editor.GetText();
}

// A frame with the editor filling a window that has keyboard focus.
struct EditorFrame {
    // Declared before the editor, so the harness and its ImGui context are built first and
    // destroyed last.
    ImGuiHarness ui{800, 600};
    CodeEditor editor;
    // Captures `this`, so a copied or moved EditorFrame would go on drawing the old object's
    // editor. Keep instances where they were built.
    ImGuiHarness::Draw draw = [this] {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(800, 600));
        ImGui::Begin("host", nullptr, ImGuiWindowFlags_NoTitleBar);
        editor.Render("##pyedit");
        ImGui::End();
    };
    EditorFrame()
    {
        editor.SetLanguageDefinition(PythonLanguage());
        // The window has to have been drawn before a click can land on it.
        ui.Frames(2, draw);
        // Focus the widget with a click in its empty area.
        ui.Click(ImVec2(400, 500), draw);
        ui.Frames(2, draw);
    }
    // Sets the modifiers first and clears them after the key, so a later Press, Type or Click
    // starts with none held.
    void Press(int key, bool ctrl = false, bool shift = false, bool alt = false)
    {
        ui.SetModifiers(ctrl, shift, alt);
        ui.PressKey(key, draw);
        ui.SetModifiers(false, false, false);
    }
    void Type(const char* utf8)
    {
        // Goes through ImGui's text input and needs a frame in which the widget reads it, unlike
        // EnterCharacter, which the other tests call on the editor directly.
        ui.AddText(utf8);
        ui.Frame(draw);
    }
    // The screen point of a text coordinate (line, glyph column).
    ImVec2 PointAt(int line, int column) const
    {
        return ImVec2(8.0f + editor.GetTextStart() + 7.0f * float(column) + 2.0f,
                      8.0f + editor.GetLineHeight() * (float(line) + 0.5f));
    }
};

} // namespace

TEST(CodeEditorText, CarriageReturnsAreDroppedAndEachLineEndsWithOneFeed)
{
    CodeEditor editor;
    editor.SetText("a\r\nb");
    ASSERT_EQ(editor.GetTotalLines(), 2);
    EXPECT_EQ(editor.Lines()[0].size(), 1u);
    EXPECT_EQ(editor.Lines()[1].size(), 1u);
    // The full text gets a feed after the last line too, though the input had none. The range
    // below stops at its exclusive end {1, 1} and adds none.
    EXPECT_EQ(editor.GetText(), "a\nb\n");
    EXPECT_EQ(editor.GetText({0, 0}, {1, 1}), "a\nb");
}

TEST(CodeEditorEdits, BackspaceAtStartAndDeleteAtEndAddNoRecord)
{
    CodeEditor editor;
    editor.SetText("ab\ncd");
    editor.SetCursorPosition({0, 0});
    editor.Backspace();
    // Column 2 is behind "cd", the end of the text. The feed that GetText adds there is not
    // something Delete can remove.
    editor.SetCursorPosition({1, 2});
    editor.Delete();
    EXPECT_EQ(Text(editor), "ab\ncd\n");
    EXPECT_EQ(editor.UndoRecords().size(), 0u);
}

TEST(CodeEditorEdits, BackspaceAndDeleteRemoveACharacterOrALineBreakAsOneUndoableRecord)
{
    struct Case {
        bool backspace;
        CodeCoordinates cursor;
        const char* after;
        const char* removed;
        CodeCoordinates removedStart, removedEnd, cursorAfter;
    };
    // Columns are visual, not bytes. In "aé<tab>", "a" is column 0, the two-byte "é" is column 1,
    // and the tab starts at 2 and runs to the stop at 4, so the line ends at {0, 4}. The first two
    // rows remove the same line break from either side and must leave the same record.
    const Case cases[] = {
        {true, {1, 0}, "a\xC3\xA9\tcd\n", "\n", {0, 4}, {1, 0}, {0, 4}},
        {false, {0, 4}, "a\xC3\xA9\tcd\n", "\n", {0, 4}, {1, 0}, {0, 4}},
        {true, {1, 2}, "a\xC3\xA9\t\nc\n", "d", {1, 1}, {1, 2}, {1, 1}},
        {false, {0, 1}, "a\t\ncd\n", "\xC3\xA9", {0, 1}, {0, 2}, {0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.after);
        CodeEditor editor;
        // A fresh editor for each row keeps the record count below at exactly one.
        editor.SetText("a\xC3\xA9\t\ncd");
        editor.SetCursorPosition(c.cursor);
        c.backspace ? editor.Backspace() : editor.Delete();
        EXPECT_EQ(Text(editor), c.after);
        EXPECT_EQ(editor.GetCursorPosition(), c.cursorAfter);
        ASSERT_EQ(editor.UndoRecords().size(), 1u);
        const CodeUndoRecord& record = editor.UndoRecords()[0];
        EXPECT_EQ(record.removed, c.removed);
        EXPECT_EQ(record.removedStart, c.removedStart);
        EXPECT_EQ(record.removedEnd, c.removedEnd);
        editor.Undo(1);
        EXPECT_EQ(Text(editor), "a\xC3\xA9\t\ncd\n");
        // Undo puts the cursor back where it stood before the edit: at removedEnd for Backspace,
        // at removedStart for Delete.
        EXPECT_EQ(editor.GetCursorPosition(), c.cursor);
    }
}

TEST(CodeEditorEdits, TypingOverASelectionIsOneRecordAndOneUndoRestoresIt)
{
    CodeEditor editor;
    editor.SetText("abcdef");
    editor.SetCursorPosition({0, 4});
    // The end is exclusive: columns 1 to 4 select "bcd". The state is saved after this call, so
    // that undo can be checked against the selection as well as the text.
    editor.SetSelection({0, 1}, {0, 4});
    const CodeEditorState before = editor.GetState();
    editor.EnterCharacter(u'x', false);
    EXPECT_EQ(Text(editor), "axef\n");
    ASSERT_EQ(editor.UndoRecords().size(), 1u);
    // Removal and insertion share one record. With two, a single Undo would stop at "aef".
    EXPECT_EQ(editor.UndoRecords()[0].removed, "bcd");
    EXPECT_EQ(editor.UndoRecords()[0].added, "x");
    editor.Undo(1);
    EXPECT_EQ(Text(editor), "abcdef\n");
    EXPECT_EQ(editor.GetState().selectionStart, before.selectionStart);
    EXPECT_EQ(editor.GetState().selectionEnd, before.selectionEnd);
    editor.Redo(1);
    EXPECT_EQ(Text(editor), "axef\n");
}

TEST(CodeEditorEdits, OverwriteReplacesTheCharacterUnderTheCursorAndUndoesWhole)
{
    EditorFrame host;
    host.editor.SetText("abc");
    host.editor.SetCursorPosition({0, 1});
    // Insert without modifiers toggles overwrite; with Shift the same key pastes.
    host.Press(kVkInsert);
    ASSERT_TRUE(host.editor.IsOverwrite());
    host.Type("Z");
    EXPECT_EQ(host.editor.GetText(), "aZc\n");
    // The lost "b" and the typed "Z" must come back in one step.
    host.editor.Undo(1);
    EXPECT_EQ(host.editor.GetText(), "abc\n");
}

TEST(CodeEditorEdits, TabOnABlockIndentsTheLinesItCoversAndShiftTabTakesOneTabStopOfSpaces)
{
    CodeEditor editor;
    editor.SetText("l0\nl1\nl2\nl3\nl4\nl5\nl6");
    editor.SetSelection({2, 3}, {5, 0});
    editor.EnterCharacter(u'\t', false);
    EXPECT_EQ(Text(editor), "l0\nl1\n\tl2\n\tl3\n\tl4\nl5\nl6\n");
    ASSERT_EQ(editor.UndoRecords().size(), 1u);
    editor.Undo(1);
    EXPECT_EQ(Text(editor), "l0\nl1\nl2\nl3\nl4\nl5\nl6\n");

    editor.SetText("      a\n      b");
    editor.SetSelection({0, 0}, {1, 7});
    // The second argument stands for Shift. Each line has six spaces and loses four, one tab stop,
    // which leaves two.
    editor.EnterCharacter(u'\t', true);
    EXPECT_EQ(Text(editor), "  a\n  b\n");
}

TEST(CodeEditorEdits, EnterCopiesTheIndentationOfTheLine)
{
    CodeEditor editor;
    editor.SetLanguageDefinition(PythonLanguage());
    editor.SetText("\t  if x:");
    // Column 11 is the line's end: 4 for the tab, 2 spaces, 5 characters of "if x:". The copied
    // indentation alone puts the cursor at 4 + 2 = 6.
    editor.SetCursorPosition({0, 11});
    editor.EnterCharacter(u'\n', false);
    EXPECT_EQ(Text(editor), "\t  if x:\n\t  \n");
    EXPECT_EQ(editor.GetCursorPosition(), (CodeCoordinates{1, 6}));
    // Undo and redo take and give back the indentation with the line break.
    editor.Undo(1);
    EXPECT_EQ(Text(editor), "\t  if x:\n");
    editor.Redo(1);
    EXPECT_EQ(Text(editor), "\t  if x:\n\t  \n");
    EXPECT_EQ(editor.GetCursorPosition(), (CodeCoordinates{1, 6}));
}

TEST(CodeEditorEdits, BackspaceAndMovesTakeWholeCharactersAndBrokenBytesOneByOne)
{
    CodeEditor editor;
    // "a", "é" (2 bytes), "漢" (3 bytes), a stray continuation byte, a
    // lead byte without its continuation.
    editor.SetText("a\xC3\xA9\xE6\xBC\xA2\x80\xE6z");
    EXPECT_EQ(editor.GetCursorPosition(), (CodeCoordinates{0, 0}));
    editor.MoveEnd();
    // Six columns: "a", "é", "漢", one for each of the two broken bytes, and "z". The lead byte
    // must not swallow the "z" behind it.
    EXPECT_EQ(editor.GetCursorPosition().column, 6);
    const char* expected[] = {"a\xC3\xA9\xE6\xBC\xA2\x80\xE6\n",
                              "a\xC3\xA9\xE6\xBC\xA2\x80\n",
                              "a\xC3\xA9\xE6\xBC\xA2\n",
                              "a\xC3\xA9\n",
                              "a\n",
                              "\n"};
    for (const char* text : expected) {
        editor.Backspace();
        EXPECT_EQ(Text(editor), text);
    }
    editor.SetText("\xE6\xBC\xA2x");
    editor.SetCursorPosition({0, 0});
    editor.MoveRight(1);
    EXPECT_EQ(editor.GetCursorPosition().column, 1);
    editor.Delete();
    EXPECT_EQ(Text(editor), "\xE6\xBC\xA2\n");
    // The cursor is already at the end of the last line, so a move of five stays there.
    editor.MoveRight(5);
    EXPECT_EQ(editor.GetCursorPosition().column, 1);
}

TEST(CodeEditorEdits, SurrogatesAreNeverEncoded)
{
    CodeEditor editor;
    // The two halves of U+1F600 arrive as separate calls. Together they leave one U+FFFD (EF BF
    // BD) and one record, not an encoded surrogate.
    editor.EnterCharacter(char16_t(0xD83D), false);
    editor.EnterCharacter(char16_t(0xDE00), false);
    EXPECT_EQ(Text(editor), "\xEF\xBF\xBD\n");
    EXPECT_EQ(editor.UndoRecords().size(), 1u);
}

TEST(CodeEditorEdits, UndoHistoryStaysWithinItsByteBudget)
{
    CodeEditor editor;
    constexpr std::size_t kBudget = 1 << 20;
    editor.SetUndoByteBudget(kBudget);
    // Each paste is 262,144 bytes, a quarter of the budget. Three records are expected to stay,
    // although four such texts alone would just add up to the budget.
    const std::string block(kBudget / 4, 'x');
    ImGuiHarness ui; // the clipboard lives in the ImGui context
    ImGui::SetClipboardText(block.c_str());
    for (int i = 0; i < 6; ++i)
        editor.Paste();
    EXPECT_LE(editor.UndoBytes(), kBudget);
    EXPECT_EQ(editor.UndoRecords().size(), 3u);
    // Asking for more steps than there are records undoes those that remain. Three blocks and the
    // final feed are left, 786,433 bytes.
    editor.Undo(10);
    // The three oldest pastes are no longer undoable.
    EXPECT_EQ(editor.GetText().size(), block.size() * 3 + 1);
}

TEST(CodeEditorEdits, ALongOneLinePasteGoesInWholeAndUndoesWhole)
{
    // Its time is measured in bench/code_editor_frame.cpp.
    ImGuiHarness ui;
    CodeEditor editor;
    editor.SetText("ab");
    editor.SetCursorPosition({0, 1});
    const std::string text(10'000'000, 'q');
    ImGui::SetClipboardText(text.c_str());
    editor.Paste();
    ASSERT_EQ(editor.GetTotalLines(), 1);
    EXPECT_EQ(editor.Lines()[0].size(), text.size() + 2);
    // The paste starts at column 1, so the cursor ends at 10,000,001, with the old "b" still
    // behind it.
    EXPECT_EQ(editor.GetCursorPosition().column, int(text.size()) + 1);
    EXPECT_EQ(editor.Lines()[0].back().character, 'b');
    editor.Undo(1);
    EXPECT_EQ(editor.GetText(), "ab\n");
}

TEST(CodeEditorEdits, MarkersFollowInsertedAndRemovedLines)
{
    CodeEditor editor;
    editor.SetText("a\nb\nc\nd");
    editor.SetBreakpoints({2, 4});
    editor.SetErrorMarkers({{3, "bad"}});
    editor.SetCursorPosition({0, 1});
    editor.EnterCharacter(u'\n', false);
    EXPECT_EQ(editor.GetBreakpoints(), (std::set<int>{3, 5}));
    EXPECT_EQ(editor.GetErrorMarkers().count(4), 1u);
    // Lines 2 to 4 go ("c" joins line 1): their markers go, the ones
    // behind move up.
    editor.SetSelection({0, 1}, {3, 0});
    editor.Backspace();
    EXPECT_EQ(Text(editor), "ac\nd\n");
    EXPECT_EQ(editor.GetBreakpoints(), (std::set<int>{2}));
    EXPECT_TRUE(editor.GetErrorMarkers().empty());
}

TEST(CodeEditorKeys, ReadOnlyCutOnlyCopiesAndTypingIsIgnored)
{
    EditorFrame host;
    host.editor.SetText("hello world");
    host.editor.SetReadOnly(true);
    host.editor.SetSelection({0, 0}, {0, 5});
    host.Press('X', true);
    EXPECT_STREQ(ImGui::GetClipboardText(), "hello");
    host.Type("abc");
    host.Press(ImGuiHarness::kKeyBack);
    // The clipboard holds "hello" from the cut above, so a paste that got through would show in
    // the text.
    host.Press('V', true);
    EXPECT_EQ(host.editor.GetText(), "hello world\n");
    EXPECT_FALSE(host.editor.CanUndo());
}

TEST(CodeEditorKeys, KeyRowsActWithTheirExactModifiers)
{
    EditorFrame host;
    host.editor.SetText("abc def\nxyz");
    host.editor.SetCursorPosition({0, 0});
    // The steps below build on each other's cursor, selection, clipboard and undo history, so
    // their order matters.
    host.Press(kVkRight, true); // word move
    EXPECT_EQ(host.editor.GetCursorPosition(), (CodeCoordinates{0, 4}));
    host.Press(kVkLeft, false, true); // extends
    EXPECT_EQ(host.editor.GetSelectedText(), " ");
    host.Press(kVkHome, true); // top
    EXPECT_EQ(host.editor.GetCursorPosition(), (CodeCoordinates{0, 0}));
    host.Press('A', true);
    EXPECT_EQ(host.editor.GetSelectedText(), "abc def\nxyz");
    host.Press('C', true);
    EXPECT_STREQ(ImGui::GetClipboardText(), "abc def\nxyz");
    host.Press(kVkDelete, false, true); // Shift+Delete cuts
    EXPECT_EQ(host.editor.GetText(), "\n");
    host.Press(kVkInsert, false, true); // Shift+Insert pastes
    EXPECT_EQ(host.editor.GetText(), "abc def\nxyz\n");
    host.Press('Z', true);
    EXPECT_EQ(host.editor.GetText(), "\n");
    // Taken as undo it would bring back the cut text, taken as redo the pasted one. Either would
    // show, so an unchanged "\n" proves that neither ran.
    host.Press('Z', true, true); // Ctrl+Shift+Z is no row
    EXPECT_EQ(host.editor.GetText(), "\n");
    host.Press('Y', true);
    EXPECT_EQ(host.editor.GetText(), "abc def\nxyz\n");
    host.Press(ImGuiHarness::kKeyBack, false, false, true); // Alt+Backspace undoes
    EXPECT_EQ(host.editor.GetText(), "\n");
    host.Type("q");
    host.Press(ImGuiHarness::kKeyEnter);
    host.Press(ImGuiHarness::kKeyTab);
    EXPECT_EQ(host.editor.GetText(), "q\n\t\n");
}

TEST(CodeEditorMouse, ClicksPlaceTheCursorAndSelectWordsAndLines)
{
    EditorFrame host;
    host.editor.SetText("alpha beta gamma\nsecond line");
    // FindText looks for text that has been drawn, so the new content needs frames first.
    host.ui.Frames(3, host.draw);
    const auto beta = host.ui.FindText("beta");
    ASSERT_TRUE(beta.has_value());
    // A click soon after another counts as a third click.
    host.ui.Frames(30, host.draw);
    host.ui.SetModifiers(true, false, false);
    host.ui.Click(beta->Center(), host.draw);
    host.ui.SetModifiers(false, false, false);
    EXPECT_EQ(host.editor.GetSelectedText(), "beta");

    host.ui.Frames(30, host.draw); // past the double-click time
    host.ui.Click(beta->Center(), host.draw);
    EXPECT_FALSE(host.editor.HasSelection());
    EXPECT_EQ(host.editor.GetCursorPosition().line, 0);
    host.ui.Click(beta->Center(), host.draw);
    // Third quick click on the spot: the whole line is selected, without its line break.
    host.ui.Click(beta->Center(), host.draw);
    EXPECT_EQ(host.editor.GetSelectedText(), "alpha beta gamma");
}

TEST(CodeEditorScroll, KeepingTheCursorVisibleLeavesItFourPixelsInside)
{
    EditorFrame host;
    // Far wider than the 800-pixel window, so a cursor at the end forces a horizontal scroll.
    host.editor.SetText(std::string(300, 'w'));
    host.editor.SetCursorPosition({0, 300});
    host.ui.Frames(3, host.draw);
    ASSERT_GT(host.editor.GetLastScrollX(), 0.0f);
    // Column 40 now lies left of the visible part, and the view has to scroll back to it.
    host.editor.SetCursorPosition({0, 40});
    host.ui.Frames(3, host.draw);
    // The cursor's x from the text's start, measured as the widget does.
    const float advance = ImGui::GetFont()->CalcTextSizeA(ImGui::GetFontSize(), FLT_MAX, -1.0f, "w").x;
    // With an advance of 7, for example, the scroll would be the text start + 280 - 4.
    EXPECT_NEAR(host.editor.GetLastScrollX(), host.editor.GetTextStart() + 40.0f * advance - 4.0f, 0.5f);
}
