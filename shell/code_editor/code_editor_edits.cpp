// CodeEditor (code_editor.h): changes of the text (typing, deleting,
// indenting, the clipboard), each recorded for undo.
#include "shell/code_editor/code_editor.h"

#include <algorithm>
#include <string>

#include <imgui.h>

#include "shell/code_editor/code_glyphs.h"

using namespace code_glyphs;

// [SECTION] Edits

void CodeEditor::ShiftMarkers(int fromNumber, int delta)
{
    // Moves the markers numbered fromNumber and up by delta. With a negative delta, those on the
    // removed lines vanish: fromNumber 4 and delta -2 drop 4 and 5, turn 6 into 4 and leave 3
    // alone. The sets are rebuilt because their keys can't be changed in place.
    std::set<int> breakpoints;
    for (int line : m_breakpoints) {
        if (line < fromNumber)
            breakpoints.insert(line);
        else if (delta > 0 || line >= fromNumber - delta)
            breakpoints.insert(line + delta);
    }
    m_breakpoints = std::move(breakpoints);
    std::map<int, std::string> markers;
    for (auto& [line, text] : m_errorMarkers) {
        if (line < fromNumber)
            markers.emplace(line, std::move(text));
        else if (delta > 0 || line >= fromNumber - delta)
            markers.emplace(line + delta, std::move(text));
    }
    m_errorMarkers = std::move(markers);
}

// Removes the lines from start up to, but not including, end, counted from 0. The caller must keep
// the range inside the text, as it isn't checked here.
void CodeEditor::RemoveLines(int start, int end)
{
    if (start >= end)
        return;
    // Markers are numbered from 1: lines start..end-1 are numbers
    // start+1..end, which go; the ones behind move up.
    ShiftMarkers(start + 1, -(end - start));
    m_lines.erase(m_lines.begin() + start, m_lines.begin() + end);
    // m_lineEntry has one entry per line, so every insertion or removal in m_lines is repeated
    // here at the same index.
    m_lineEntry.erase(m_lineEntry.begin() + start, m_lineEntry.begin() + end);
    m_textChanged = true;
}

void CodeEditor::ShiftPendingRanges(int index, int count)
{
    // Lines marked for colouring behind the new ones move with them.
    if (m_commentDirtyMax > index)
        m_commentDirtyMax += count;
    // An empty colour range has nothing to move.
    if (m_colorRangeMin < m_colorRangeMax && m_colorRangeMax > index)
        m_colorRangeMax += count;
}

// Puts an empty line before the one at index, or at the end when index equals the line count. The
// insertion can move all lines in memory, so references to lines must be taken after it. Marking
// the text as changed is left to the caller.
void CodeEditor::InsertLine(int index)
{
    ShiftPendingRanges(index, 1);
    ShiftMarkers(index + 1, 1);
    m_lines.insert(m_lines.begin() + index, CodeLine{});
    m_lineEntry.insert(m_lineEntry.begin() + index, LineEntryState{});
}

// Removes the text from start up to, but not including, end; an empty or reversed range does
// nothing. It neither records undo nor recolours, which callers do around it.
void CodeEditor::DeleteRange(const CodeCoordinates& start, const CodeCoordinates& end)
{
    if (end <= start || start.line < 0 || start.line >= GetTotalLines())
        return;
    const int s = CharacterIndex(start);
    if (start.line == end.line) {
        CodeLine& line = m_lines[std::size_t(start.line)];
        const int e = std::min(CharacterIndex(end), int(line.size()));
        if (s < e)
            line.erase(line.begin() + s, line.begin() + e);
    } else {
        // An end beyond the text is pulled back to the last line.
        const int lastLine = std::min(end.line, GetTotalLines() - 1);
        const int e = CharacterIndex({lastLine, end.column});
        CodeLine& first = m_lines[std::size_t(start.line)];
        CodeLine& last = m_lines[std::size_t(lastLine)];
        // Joins what is left of both ends in the first line, then drops the lines after it. From
        // {0, 1} to {2, 2}, the lines "abc", "def" and "ghi" become "ai". The last line's rest has
        // to be copied before RemoveLines takes that line away.
        first.erase(first.begin() + s, first.end());
        first.insert(first.end(), last.begin() + e, last.end());
        RemoveLines(start.line + 1, lastLine + 1);
    }
    m_textChanged = true;
}

int CodeEditor::InsertTextAt(CodeCoordinates& where, std::string_view text)
{
    where = SanitizeCoordinates(where);
    // Taken after the position was corrected, so the index fits the line. On return `where` stands
    // behind the inserted text, and the result is the number of lines added.
    const int index = CharacterIndex(where);
    const std::size_t feed = text.find('\n');
    CodeLine& line = m_lines[std::size_t(where.line)];
    if (feed == std::string_view::npos) {
        // Carriage returns are dropped, so room is made for the other bytes only; the line then
        // grows in one step instead of once per byte.
        const std::size_t count = text.size() - std::size_t(std::count(text.begin(), text.end(), '\r'));
        line.insert(line.begin() + index, count, CodeGlyph(0));
        std::size_t at = std::size_t(index);
        for (char c : text)
            if (c != '\r')
                line[at++].character = c;
        where.column = CharacterColumn(where.line, index + int(count));
        m_textChanged = true;
        return 0;
    }
    // Several lines: the first piece ends the cursor line, whole lines
    // follow in one insertion, the rest of the cursor line goes behind the
    // last piece.
    CodeLine tail(line.begin() + index, line.end());
    // The rest of the line was copied above, since this erases it.
    line.erase(line.begin() + index, line.end());
    AppendGlyphs(line, text.substr(0, feed));
    std::vector<CodeLine> added;
    std::size_t start = feed + 1;
    while (true) {
        // Text ending in a line feed still adds a last, empty piece: "x\ny\n" puts "x" on the
        // cursor line and adds "y" and an empty line, which receives the tail.
        const std::size_t next = text.find('\n', start);
        added.emplace_back();
        AppendGlyphs(added.back(), text.substr(start, next == std::string_view::npos ? next : next - start));
        if (next == std::string_view::npos)
            break;
        start = next + 1;
    }
    // Noted before the tail is appended, as this is where the inserted text ends and the cursor
    // belongs.
    const int lastLength = int(added.back().size());
    added.back().insert(added.back().end(), tail.begin(), tail.end());
    const int count = int(added.size());
    ShiftPendingRanges(where.line + 1, count);
    // The first new line has index where.line + 1 and so the marker number where.line + 2.
    ShiftMarkers(where.line + 2, count);
    // From here on `line` may refer to freed memory and must not be used.
    m_lines.insert(m_lines.begin() + where.line + 1, std::make_move_iterator(added.begin()),
                   std::make_move_iterator(added.end()));
    m_lineEntry.insert(m_lineEntry.begin() + where.line + 1, std::size_t(count), LineEntryState{});
    where.line += count;
    where.column = CharacterColumn(where.line, lastLength);
    m_textChanged = true;
    return count;
}

void CodeEditor::DeleteSelection()
{
    if (m_state.selectionEnd == m_state.selectionStart)
        return;
    // Copied, because the calls below change the selection it comes from.
    const CodeCoordinates start = m_state.selectionStart;
    DeleteRange(start, m_state.selectionEnd);
    SetSelection(start, start);
    SetCursorPosition(start);
    // The deletion leaves one joined line, so colouring that line is enough.
    Colorize(start.line, 1);
}

void CodeEditor::DeleteSelectionInto(CodeUndoRecord& record)
{
    // The text must be read before it is deleted. The record then holds what an undo has to put
    // back and where.
    record.removed = GetSelectedText();
    record.removedStart = m_state.selectionStart;
    record.removedEnd = m_state.selectionEnd;
    DeleteSelection();
}

void CodeEditor::RemoveRangeInto(CodeUndoRecord& record, const CodeCoordinates& start, const CodeCoordinates& end)
{
    // As for a selection, the text is saved first. The cursor isn't moved; callers do that where
    // it is needed.
    record.removed = GetText(start, end);
    record.removedStart = start;
    record.removedEnd = end;
    DeleteRange(start, end);
    Colorize(start.line, 1);
}

void CodeEditor::EnterCharacter(char16_t character, bool shift)
{
    if (m_readOnly)
        return;
    CodeUndoRecord u;
    // The state before any change; the matching one after is stored just before AddUndo.
    u.before = m_state;
    if (HasSelection()) {
        // A tab over several lines indents them instead of replacing them. IndentBlock makes its
        // own record, so this one is dropped.
        if (character == u'\t' && m_state.selectionStart.line != m_state.selectionEnd.line) {
            IndentBlock(shift);
            return;
        }
    }
    const std::string bytes = character == u'\n' ? std::string("\n") : EncodeCharacter(character);
    // Tested before the selection is deleted, so a character that can't be encoded leaves the text
    // alone.
    if (bytes.empty())
        return;
    // Remembered now, because the selection is gone by the time overwrite mode asks.
    const bool replacedSelection = HasSelection();
    if (replacedSelection) {
        DeleteSelectionInto(u);
    }
    const CodeCoordinates coord = GetActualCursorCoordinates();
    u.addedStart = coord;
    if (character == u'\n') {
        // Done before the two references below are taken, since inserting a line can move the
        // others.
        InsertLine(coord.line + 1);
        CodeLine& line = m_lines[std::size_t(coord.line)];
        CodeLine& newLine = m_lines[std::size_t(coord.line + 1)];
        if (m_language.autoIndentation)
            for (std::size_t i = 0; i < line.size() && (line[i].character == ' ' || line[i].character == '\t'); ++i)
                newLine.emplace_back(line[i].character);
        // The number of copied indentation bytes; the rest of the old line goes behind them and
        // the cursor between the two.
        const int indent = int(newLine.size());
        const int index = CharacterIndex(coord);
        newLine.insert(newLine.end(), line.begin() + index, line.end());
        line.erase(line.begin() + index, line.end());
        SetCursorPosition({coord.line + 1, CharacterColumn(coord.line + 1, indent)});
        // The copied indentation is part of what was added, so a redo brings
        // it back too.
        u.added = "\n";
        for (int i = 0; i < indent; ++i)
            u.added.push_back(static_cast<char>(newLine[std::size_t(i)].character));
    } else {
        CodeLine& line = m_lines[std::size_t(coord.line)];
        const int index = CharacterIndex(coord);
        // Typing over a selection replaces the selection only.
        if (m_overwrite && !replacedSelection && index < int(line.size())) {
            // Overwriting takes out the whole character, which may be several bytes, and records
            // it as removed. The end column has to be computed while the character is still in the
            // line.
            const int length = CharacterLength(line, index);
            u.removedStart = coord;
            u.removedEnd = {coord.line, CharacterColumn(coord.line, index + length)};
            for (int k = 0; k < length; ++k)
                u.removed.push_back(line[std::size_t(index + k)].character);
            line.erase(line.begin() + index, line.begin() + index + length);
        }
        CodeLine glyphs;
        AppendGlyphs(glyphs, bytes);
        line.insert(line.begin() + index, glyphs.begin(), glyphs.end());
        u.added = bytes;
        // The column is computed after the insertion, from the bytes now in the line.
        SetCursorPosition({coord.line, CharacterColumn(coord.line, index + int(bytes.size()))});
    }
    m_textChanged = true;
    u.addedEnd = GetActualCursorCoordinates();
    u.after = m_state;
    AddUndo(std::move(u));
    // The line before, the cursor's line and the one after it, which following a line break is the
    // new line.
    Colorize(coord.line - 1, 3);
    EnsureCursorVisible();
}

void CodeEditor::IndentBlock(bool shift)
{
    CodeUndoRecord u;
    u.before = m_state;
    CodeCoordinates start = m_state.selectionStart, end = m_state.selectionEnd;
    const CodeCoordinates originalEnd = end;
    start.column = 0;
    // A selection ending at column 0 doesn't reach into that line, so the line isn't indented.
    if (end.column == 0 && end.line > 0)
        --end.line;
    end.line = std::min(end.line, GetTotalLines() - 1);
    end.column = LineMaxColumn(end.line);
    // Whole lines are recorded as removed and added again, so undo needs no knowledge of single
    // tabs.
    u.removedStart = start;
    u.removedEnd = end;
    u.removed = GetText(start, end);
    bool modified = false;
    for (int i = start.line; i <= end.line; ++i) {
        CodeLine& line = m_lines[std::size_t(i)];
        if (shift) {
            if (line.empty())
                continue;
            if (line.front().character == '\t') {
                line.erase(line.begin());
                modified = true;
            } else {
                // Takes away up to one tab's worth of spaces: with a tab size of 4, a line
                // indented by two loses just those two.
                for (int j = 0; j < m_tabSize && !line.empty() && line.front().character == ' '; ++j) {
                    line.erase(line.begin());
                    modified = true;
                }
            }
        } else {
            line.insert(line.begin(), CodeGlyph('\t'));
            modified = true;
        }
    }
    // Unindenting lines without indentation changes nothing and leaves no undo record.
    if (!modified)
        return;
    CodeCoordinates rangeEnd;
    if (originalEnd.column != 0) {
        end = {end.line, LineMaxColumn(end.line)};
        rangeEnd = end;
    } else {
        end = {originalEnd.line, 0};
        rangeEnd = {end.line - 1, LineMaxColumn(end.line - 1)};
    }
    u.added = GetText(start, rangeEnd);
    u.addedStart = start;
    u.addedEnd = rangeEnd;
    m_state.selectionStart = start;
    m_state.selectionEnd = end;
    u.after = m_state;
    AddUndo(std::move(u));
    m_textChanged = true;
    Colorize(start.line - 1, rangeEnd.line - start.line + 2);
    EnsureCursorVisible();
}

void CodeEditor::Backspace()
{
    if (m_readOnly)
        return;
    CodeUndoRecord u;
    u.before = m_state;
    if (HasSelection()) {
        DeleteSelectionInto(u);
    } else {
        const CodeCoordinates pos = GetActualCursorCoordinates();
        SetCursorPosition(pos);
        // At the start of a line the line break before it goes, which joins the line to the
        // previous one. At the very start of the text nothing is recorded.
        if (pos.column == 0) {
            if (pos.line == 0)
                return;
            RemoveRangeInto(u, {pos.line - 1, LineMaxColumn(pos.line - 1)}, pos);
        } else {
            const CodeLine& line = m_lines[std::size_t(pos.line)];
            const int end = CharacterIndex(pos);
            // Steps back over a whole character, so one of several bytes isn't cut in the middle.
            const int start = PreviousCharacterStart(line, end);
            RemoveRangeInto(u, {pos.line, CharacterColumn(pos.line, start)},
                            {pos.line, CharacterColumn(pos.line, end)});
        }
        // Everything behind the removed part moved left, so the cursor goes to where that part
        // began.
        SetCursorPosition(u.removedStart);
        EnsureCursorVisible();
    }
    u.after = m_state;
    AddUndo(std::move(u));
}

void CodeEditor::Delete()
{
    if (m_readOnly)
        return;
    CodeUndoRecord u;
    u.before = m_state;
    if (HasSelection()) {
        DeleteSelectionInto(u);
    } else {
        const CodeCoordinates pos = GetActualCursorCoordinates();
        SetCursorPosition(pos);
        // At the end of a line the line break goes and the next line is pulled up; on the last
        // line nothing is left to delete. The cursor itself needs no move, as the text goes behind
        // it.
        if (pos.column >= LineMaxColumn(pos.line)) {
            if (pos.line + 1 >= GetTotalLines())
                return;
            RemoveRangeInto(u, {pos.line, LineMaxColumn(pos.line)}, {pos.line + 1, 0});
        } else {
            const int index = CharacterIndex(pos);
            const int length = CharacterLength(m_lines[std::size_t(pos.line)], index);
            RemoveRangeInto(u, {pos.line, CharacterColumn(pos.line, index)},
                            {pos.line, CharacterColumn(pos.line, index + length)});
        }
    }
    u.after = m_state;
    AddUndo(std::move(u));
}

std::string CodeEditor::CurrentLineText() const
{
    const CodeCoordinates pos = GetActualCursorCoordinates();
    return GetText({pos.line, 0}, {pos.line, LineMaxColumn(pos.line)});
}

void CodeEditor::Copy()
{
    // The clipboard is reached through ImGui and needs its context.
    if (!ImGui::GetCurrentContext())
        return;
    // Without a selection the cursor's line is copied. The temporary string lives until the end of
    // this statement, so its pointer holds during the call.
    ImGui::SetClipboardText(HasSelection() ? GetSelectedText().c_str() : CurrentLineText().c_str());
}

void CodeEditor::Cut()
{
    // In a read-only text cutting amounts to copying.
    if (m_readOnly) {
        Copy();
        return;
    }
    // Unlike Copy, this doesn't fall back to the current line.
    if (!HasSelection())
        return;
    CodeUndoRecord u;
    u.before = m_state;
    // Copies while the selection still exists; the next call deletes it.
    Copy();
    DeleteSelectionInto(u);
    u.after = m_state;
    AddUndo(std::move(u));
}

void CodeEditor::Paste()
{
    if (m_readOnly || !ImGui::GetCurrentContext())
        return;
    const char* clip = ImGui::GetClipboardText();
    if (!clip || !*clip)
        return;
    CodeUndoRecord u;
    u.before = m_state;
    if (HasSelection()) {
        // The replaced selection and the pasted text share one record, so a single undo reverts
        // both.
        DeleteSelectionInto(u);
    }
    u.added = clip;
    // Read after the deletion, which may have moved the cursor, and before InsertText moves it
    // again.
    u.addedStart = GetActualCursorCoordinates();
    InsertText(u.added);
    u.addedEnd = GetActualCursorCoordinates();
    u.after = m_state;
    AddUndo(std::move(u));
}
