// CodeEditor (code_editor.h): one frame of the widget, and the keyboard and
// mouse read in it.
#include "shell/code_editor/code_editor.h"

#include <algorithm>
#include <cmath>

#include <imgui.h>

#include "shell/code_editor/code_glyphs.h"

using namespace code_glyphs;

// [SECTION] Frame: keyboard and mouse

int CodeEditor::PageLines() const
{
    const float height = ImGui::GetWindowHeight() - 20.0f;
    return m_charAdvanceY > 0.0f ? int(std::floor(height / m_charAdvanceY)) : 0;
}

// Turns the keys of this frame into at most one editor command, since the tests form one else-if
// chain, and then passes typed characters to EnterCharacter. The movement tests leave Shift out
// and hand it on as the select argument, so a move with Shift extends the selection.
void CodeEditor::HandleKeyboardInputs()
{
    ImGuiIO& io = ImGui::GetIO();
    const bool shift = io.KeyShift, ctrl = io.KeyCtrl, alt = io.KeyAlt;
    if (!ImGui::IsWindowFocused())
        return;
    if (ImGui::IsWindowHovered())
        ImGui::SetMouseCursor(ImGuiMouseCursor_TextInput);
    io.WantCaptureKeyboard = true;
    io.WantTextInput = true;
    // IsKeyPressed also reports key repeats, so a held arrow or Backspace keeps acting.
    const auto pressed = [](ImGuiKey key) { return ImGui::IsKeyPressed(ImGui::GetKeyIndex(key)); };
    const bool ro = m_readOnly;
    // With 25 lines to a page, PageUp and PageDown below move 21 lines. In a window of fewer than
    // four lines the amount is negative, which MoveUp and MoveDown treat as zero.
    if (!ro && ctrl && !shift && !alt && pressed(ImGuiKey_Z))
        Undo();
    else if (!ro && !ctrl && !shift && alt && pressed(ImGuiKey_Backspace))
        Undo();
    else if (!ro && ctrl && !shift && !alt && pressed(ImGuiKey_Y))
        Redo();
    else if (!ctrl && !alt && pressed(ImGuiKey_UpArrow))
        MoveUp(1, shift);
    else if (!ctrl && !alt && pressed(ImGuiKey_DownArrow))
        MoveDown(1, shift);
    else if (!alt && pressed(ImGuiKey_LeftArrow))
        MoveLeft(1, shift, ctrl);
    else if (!alt && pressed(ImGuiKey_RightArrow))
        MoveRight(1, shift, ctrl);
    else if (!alt && pressed(ImGuiKey_PageUp))
        MoveUp(PageLines() - 4, shift);
    else if (!alt && pressed(ImGuiKey_PageDown))
        MoveDown(PageLines() - 4, shift);
    else if (!alt && ctrl && pressed(ImGuiKey_Home))
        MoveTop(shift);
    else if (ctrl && !alt && pressed(ImGuiKey_End))
        MoveBottom(shift);
    else if (!ctrl && !alt && pressed(ImGuiKey_Home))
        MoveHome(shift);
    else if (!ctrl && !alt && pressed(ImGuiKey_End))
        MoveEnd(shift);
    else if (!ro && !ctrl && !shift && !alt && pressed(ImGuiKey_Delete))
        Delete();
    else if (!ro && !ctrl && !shift && !alt && pressed(ImGuiKey_Backspace))
        Backspace();
    else if (!ctrl && !shift && !alt && pressed(ImGuiKey_Insert))
        m_overwrite = !m_overwrite;
    else if (ctrl && !shift && !alt && (pressed(ImGuiKey_Insert) || pressed(ImGuiKey_C)))
        Copy();
    else if (!ro && !ctrl && shift && !alt && pressed(ImGuiKey_Insert))
        Paste();
    else if (!ro && ctrl && !shift && !alt && pressed(ImGuiKey_V))
        Paste();
    else if (ctrl && !shift && !alt && pressed(ImGuiKey_X))
        Cut();
    else if (!ctrl && shift && !alt && pressed(ImGuiKey_Delete))
        Cut();
    else if (ctrl && !shift && !alt && pressed(ImGuiKey_A))
        SelectAll();
    else if (!ro && !ctrl && !shift && !alt && pressed(ImGuiKey_Enter))
        EnterCharacter(u'\n', false);
    else if (!ro && !ctrl && !alt && pressed(ImGuiKey_Tab))
        EnterCharacter(u'\t', shift);

    // Tab (9) and carriage return (13) are dropped here; Enter and Tab reach the text through the
    // key tests above.
    if (!ro)
        for (ImWchar c : io.InputQueueCharacters)
            if (c != 0 && (c == '\n' || c >= 32))
                EnterCharacter(char16_t(c), shift);
    // The queue is emptied in read-only mode too, so the characters are not left for code that
    // runs later in the frame.
    io.InputQueueCharacters.resize(0);
}

// Sets the cursor, the two interactive ends and the selection mode from the left button. The
// branches go from triple to double to single click because ImGui also reports a plain click in
// the frame of a double click, and the last branch would otherwise take it.
void CodeEditor::HandleMouseInputs()
{
    ImGuiIO& io = ImGui::GetIO();
    const bool shift = io.KeyShift, ctrl = io.KeyCtrl, alt = io.KeyAlt;
    if (!ImGui::IsWindowHovered() || shift || alt)
        return;
    const bool click = ImGui::IsMouseClicked(0);
    const bool doubleClick = ImGui::IsMouseDoubleClicked(0);
    const float t = float(ImGui::GetTime());
    // A value of -1 means there is no earlier click to count from. With a limit of 0.3 s, a double
    // click at 10.2 followed by a click at 10.4 is a triple click.
    const bool tripleClick = click && !doubleClick && m_lastClick != -1.0f &&
                             (t - m_lastClick) < io.MouseDoubleClickTime;
    if (tripleClick) {
        if (!ctrl) {
            m_state.cursorPosition = m_interactiveStart = m_interactiveEnd = ScreenPosToCoordinates(
                ImGui::GetMousePos().x, ImGui::GetMousePos().y);
            m_selectionMode = CodeSelectionMode::Line;
            SetSelection(m_interactiveStart, m_interactiveEnd, m_selectionMode);
        }
        // Forgetting the time keeps the next click from counting as another triple click.
        m_lastClick = -1.0f;
    } else if (doubleClick) {
        if (!ctrl) {
            m_state.cursorPosition = m_interactiveStart = m_interactiveEnd = ScreenPosToCoordinates(
                ImGui::GetMousePos().x, ImGui::GetMousePos().y);
            // A double click that follows a line selection returns to Normal; otherwise it selects
            // by word.
            m_selectionMode = m_selectionMode == CodeSelectionMode::Line ? CodeSelectionMode::Normal
                                                                         : CodeSelectionMode::Word;
            SetSelection(m_interactiveStart, m_interactiveEnd, m_selectionMode);
        }
        m_lastClick = t;
    } else if (click) {
        m_state.cursorPosition = m_interactiveStart = m_interactiveEnd = ScreenPosToCoordinates(ImGui::GetMousePos().x,
                                                                                                ImGui::GetMousePos().y);
        m_selectionMode = ctrl ? CodeSelectionMode::Word : CodeSelectionMode::Normal;
        SetSelection(m_interactiveStart, m_interactiveEnd, m_selectionMode);
        m_lastClick = t;
    } else if (ImGui::IsMouseDragging(0) && ImGui::IsMouseDown(0)) {
        io.WantCaptureMouse = true;
        // Only the end follows the mouse; the start and the mode stay from the click, so a drag
        // begun by a double click grows by words. SetSelection orders its own copies, so dragging
        // back before the start works.
        m_state.cursorPosition = m_interactiveEnd = ScreenPosToCoordinates(ImGui::GetMousePos().x,
                                                                           ImGui::GetMousePos().y);
        SetSelection(m_interactiveStart, m_interactiveEnd, m_selectionMode);
    }
}

// Runs one frame. The two changed flags are cleared first, so afterwards they tell what this frame
// did, and input is handled before ColorizeInternal and Draw so that an edit shows in the same
// frame.
void CodeEditor::Render(const char* title, float width, float height, bool border)
{
    m_withinRender = true;
    m_textChanged = false;
    m_cursorPositionChanged = false;
    m_font = ImGui::GetFont();
    m_fontScale = ImGui::GetFontSize() / m_font->FontSize;
    // The palette of this frame, faded with the style's alpha.
    for (std::size_t i = 0; i < kCodePaletteSize; ++i) {
        // Only the alpha is scaled: an opaque entry under a style alpha of 0.5 ends up about half
        // transparent. The base palette is untouched, so the fade does not build up from frame to
        // frame.
        ImVec4 colour = ImGui::ColorConvertU32ToFloat4(m_paletteBase[i]);
        colour.w *= ImGui::GetStyle().Alpha;
        m_palette[i] = ImGui::ColorConvertFloat4ToU32(colour);
    }
    // The colour must be pushed before BeginChild, which paints the child's background with it.
    // Both pushes are popped after EndChild.
    ImGui::PushStyleColor(ImGuiCol_ChildBg,
                          ImGui::ColorConvertU32ToFloat4(m_palette[std::size_t(CodePaletteIndex::Background)]));
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0.0f, 0.0f));
    if (!m_ignoreChildWindow)
        ImGui::BeginChild(title, ImVec2(width, height), border,
                          ImGuiWindowFlags_NoMove | ImGuiWindowFlags_HorizontalScrollbar |
                              ImGuiWindowFlags_AlwaysHorizontalScrollbar);
    if (m_handleKeyboard) {
        HandleKeyboardInputs();
        ImGui::PushAllowKeyboardFocus(true);
    }
    if (m_handleMouse)
        HandleMouseInputs();
    ColorizeInternal();
    Draw();
    if (m_handleKeyboard)
        ImGui::PopAllowKeyboardFocus();
    // EndChild needs the same test as BeginChild, or ImGui's window stack loses its balance.
    if (!m_ignoreChildWindow)
        ImGui::EndChild();
    ImGui::PopStyleVar();
    ImGui::PopStyleColor();
    m_withinRender = false;
    m_font = nullptr;
}
