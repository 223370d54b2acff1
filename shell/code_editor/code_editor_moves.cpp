// CodeEditor (code_editor.h): the selection and the cursor's moves.
#include "shell/code_editor/code_editor.h"

#include <algorithm>

#include "shell/code_editor/code_glyphs.h"

using namespace code_glyphs;

// [SECTION] Selection and moves

void CodeEditor::SetCursorPosition(const CodeCoordinates& position)
{
    // Setting the same position again neither raises the flag nor scrolls. The position is stored
    // as given, without SanitizeCoordinates, so callers pass one that lies in the text.
    if (m_state.cursorPosition != position) {
        m_state.cursorPosition = position;
        m_cursorPositionChanged = true;
        EnsureCursorVisible();
    }
}

void CodeEditor::SetSelectionStart(const CodeCoordinates& position)
{
    m_state.selectionStart = SanitizeCoordinates(position);
    if (m_state.selectionStart > m_state.selectionEnd)
        std::swap(m_state.selectionStart, m_state.selectionEnd);
}

void CodeEditor::SetSelectionEnd(const CodeCoordinates& position)
{
    m_state.selectionEnd = SanitizeCoordinates(position);
    if (m_state.selectionStart > m_state.selectionEnd)
        std::swap(m_state.selectionStart, m_state.selectionEnd);
}

// Sanitises and orders the two ends, widens them as the mode asks and stores them. The cursor and
// the interactive ends are not touched; callers keep those themselves.
void CodeEditor::SetSelection(const CodeCoordinates& start, const CodeCoordinates& end, CodeSelectionMode mode)
{
    const CodeCoordinates oldStart = m_state.selectionStart, oldEnd = m_state.selectionEnd;
    CodeCoordinates s = SanitizeCoordinates(start), e = SanitizeCoordinates(end);
    if (s > e)
        std::swap(s, e);
    switch (mode) {
    case CodeSelectionMode::Normal:
        break;
    case CodeSelectionMode::Word:
        s = FindWordStart(s);
        // An end already on a word boundary stays, so the selection does not swallow the next
        // word.
        if (!IsOnWordBoundary(e))
            e = FindWordEnd(FindWordStart(e));
        break;
    case CodeSelectionMode::Line:
        s.column = 0;
        // The last line is taken up to its final column, without the line break after it.
        e = {e.line, LineMaxColumn(e.line)};
        break;
    }
    m_state.selectionStart = s;
    m_state.selectionEnd = e;
    // The flag reports a changed selection too, even when the cursor stands still.
    if (s != oldStart || e != oldEnd)
        m_cursorPositionChanged = true;
}

void CodeEditor::SelectAll()
{
    // The end is one past the last line index and relies on SetSelection to sanitise it.
    SetSelection({0, 0}, {GetTotalLines(), 0});
}

// Finishes a move whose new cursor is already in m_state. When selecting, the interactive end that
// sat at the old position follows the cursor and the other stays as the anchor. From (1,4) with
// both ends there, a step right gives start (1,5) and end (1,4); SetSelection puts them in order.
void CodeEditor::AfterMove(const CodeCoordinates& oldPosition, bool select, CodeSelectionMode mode)
{
    const CodeCoordinates now = m_state.cursorPosition;
    if (select) {
        if (oldPosition == m_interactiveStart)
            m_interactiveStart = now;
        else if (oldPosition == m_interactiveEnd)
            m_interactiveEnd = now;
        else {
            // The old position was neither end, so a new selection is begun between it and the
            // cursor.
            m_interactiveStart = std::min(now, oldPosition);
            m_interactiveEnd = std::max(now, oldPosition);
        }
    } else {
        m_interactiveStart = m_interactiveEnd = now;
    }
    SetSelection(m_interactiveStart, m_interactiveEnd, mode);
    EnsureCursorVisible();
}

void CodeEditor::MoveUp(int amount, bool select)
{
    const CodeCoordinates old = m_state.cursorPosition;
    // Only the line changes; the column is kept even if the new line is shorter, so it survives a
    // pass over short lines.
    m_state.cursorPosition.line = std::max(0, m_state.cursorPosition.line - std::max(0, amount));
    if (old != m_state.cursorPosition)
        AfterMove(old, select, CodeSelectionMode::Normal);
}

void CodeEditor::MoveDown(int amount, bool select)
{
    const CodeCoordinates old = m_state.cursorPosition;
    // The sum is taken in 64 bits because a large amount could overflow int. The clamp needs at
    // least one line in the text.
    const long long line = (long long)m_state.cursorPosition.line + std::max(0, amount);
    m_state.cursorPosition.line = int(std::clamp<long long>(line, 0, GetTotalLines() - 1));
    if (old != m_state.cursorPosition)
        AfterMove(old, select, CodeSelectionMode::Normal);
}

void CodeEditor::MoveLeft(int amount, bool select, bool wordMode)
{
    const CodeCoordinates old = m_state.cursorPosition;
    // After a vertical move the column may lie beyond the line's end, so the real position is
    // taken before stepping.
    m_state.cursorPosition = GetActualCursorCoordinates();
    int line = m_state.cursorPosition.line;
    int index = CharacterIndex(m_state.cursorPosition);
    while (amount-- > 0) {
        if (index == 0) {
            if (line == 0)
                break;
            --line;
            // A step from the start of a line lands at the end of the line above and counts as
            // one.
            index = int(m_lines[std::size_t(line)].size());
        } else {
            index = PreviousCharacterStart(m_lines[std::size_t(line)], index);
        }
        m_state.cursorPosition = {line, CharacterColumn(line, index)};
        if (wordMode) {
            m_state.cursorPosition = FindWordStart(m_state.cursorPosition);
            index = CharacterIndex(m_state.cursorPosition);
        }
    }
    // This runs even if the cursor could not move, so a plain Left at the top of the text still
    // clears the selection.
    AfterMove(old, select, select && wordMode ? CodeSelectionMode::Word : CodeSelectionMode::Normal);
}

void CodeEditor::MoveRight(int amount, bool select, bool wordMode)
{
    const CodeCoordinates old = m_state.cursorPosition;
    m_state.cursorPosition = GetActualCursorCoordinates();
    while (amount-- > 0) {
        const int line = m_state.cursorPosition.line;
        const CodeLine& glyphs = m_lines[std::size_t(line)];
        const int index = CharacterIndex(m_state.cursorPosition);
        // Crossing to the next line uses up one step and lands at column 0, with no word search
        // even in word mode.
        if (index >= int(glyphs.size())) {
            if (line + 1 >= GetTotalLines())
                break;
            m_state.cursorPosition = {line + 1, 0};
        } else {
            // The step covers a whole character, which may be several glyphs, since a line holds
            // one glyph per byte.
            m_state.cursorPosition = {line, CharacterColumn(line, index + CharacterLength(glyphs, index))};
            if (wordMode)
                m_state.cursorPosition = FindNextWord(m_state.cursorPosition);
        }
    }
    AfterMove(old, select, select && wordMode ? CodeSelectionMode::Word : CodeSelectionMode::Normal);
}

void CodeEditor::MoveTop(bool select)
{
    const CodeCoordinates old = m_state.cursorPosition;
    SetCursorPosition({0, 0});
    // When the cursor is already at the top, an existing selection is left alone.
    if (m_state.cursorPosition == old)
        return;
    if (select) {
        m_interactiveEnd = old;
        m_interactiveStart = m_state.cursorPosition;
    } else {
        m_interactiveStart = m_interactiveEnd = m_state.cursorPosition;
    }
    SetSelection(m_interactiveStart, m_interactiveEnd);
}

void CodeEditor::MoveBottom(bool select)
{
    const CodeCoordinates old = GetCursorPosition();
    // The target is column 0 of the last line, not the end of its text.
    const CodeCoordinates now{GetTotalLines() - 1, 0};
    SetCursorPosition(now);
    if (select) {
        m_interactiveStart = old;
        m_interactiveEnd = now;
    } else {
        m_interactiveStart = m_interactiveEnd = now;
    }
    SetSelection(m_interactiveStart, m_interactiveEnd);
}

void CodeEditor::MoveHome(bool select)
{
    const CodeCoordinates old = m_state.cursorPosition;
    SetCursorPosition({old.line, 0});
    if (m_state.cursorPosition != old)
        AfterMove(old, select, CodeSelectionMode::Normal);
}

void CodeEditor::MoveEnd(bool select)
{
    const CodeCoordinates old = m_state.cursorPosition;
    // The clamp keeps LineMaxColumn from being asked for a line outside the text.
    const int line = std::clamp(old.line, 0, GetTotalLines() - 1);
    SetCursorPosition({line, LineMaxColumn(line)});
    if (m_state.cursorPosition != old)
        AfterMove(old, select, CodeSelectionMode::Normal);
}
