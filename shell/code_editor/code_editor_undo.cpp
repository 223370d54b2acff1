// CodeEditor (code_editor.h): the undo history, kept within a byte budget.
#include "shell/code_editor/code_editor.h"

#include <algorithm>

// [SECTION] Undo

void CodeEditor::AddUndo(CodeUndoRecord record)
{
    // Records from m_undoIndex on have been undone and could only be redone. A new edit makes them
    // invalid, so their bytes are subtracted before the resize discards them.
    for (std::size_t i = m_undoIndex; i < m_undoBuffer.size(); ++i)
        m_undoBytes -= m_undoBuffer[i].Bytes();
    m_undoBuffer.resize(m_undoIndex);
    m_undoBytes += record.Bytes();
    m_undoBuffer.push_back(std::move(record));
    ++m_undoIndex;
    // Over the budget the oldest records go; the newest always stays.
    std::size_t drop = 0;
    while (m_undoBytes > m_undoBudget && m_undoBuffer.size() - drop > 1) {
        m_undoBytes -= m_undoBuffer[drop].Bytes();
        ++drop;
    }
    if (drop > 0) {
        // The records are erased in one call, and the index moves down with them. With a budget of
        // 100 and records of 40, 50 and a new 30, the first goes, leaving 80 bytes and an index of
        // 2.
        m_undoBuffer.erase(m_undoBuffer.begin(), m_undoBuffer.begin() + std::ptrdiff_t(drop));
        m_undoIndex -= drop;
    }
}

void CodeEditor::RemoveRecordedText(const std::string& text, const CodeCoordinates& start, const CodeCoordinates& end)
{
    if (text.empty())
        return;
    DeleteRange(start, end);
    Colorize(start.line - 1, end.line - start.line + 2);
}

void CodeEditor::InsertRecordedText(const std::string& text, const CodeCoordinates& start, const CodeCoordinates& end)
{
    if (text.empty())
        return;
    CodeCoordinates at = start;
    InsertTextAt(at, text);
    Colorize(start.line - 1, end.line - start.line + 2);
}

// The added text must go before the removed text returns, because that reverses the order of the
// edit and keeps the recorded positions valid. RedoRecord runs the other way.
void CodeEditor::UndoRecord(const CodeUndoRecord& record)
{
    RemoveRecordedText(record.added, record.addedStart, record.addedEnd);
    InsertRecordedText(record.removed, record.removedStart, record.removedEnd);
    m_state = record.before;
    EnsureCursorVisible();
}

void CodeEditor::RedoRecord(const CodeUndoRecord& record)
{
    RemoveRecordedText(record.removed, record.removedStart, record.removedEnd);
    InsertRecordedText(record.added, record.addedStart, record.addedEnd);
    m_state = record.after;
    EnsureCursorVisible();
}

void CodeEditor::Undo(int steps)
{
    // m_undoIndex counts the applied records, so undo steps back before reading and Redo reads
    // before stepping forward.
    while (steps-- > 0 && CanUndo())
        UndoRecord(m_undoBuffer[--m_undoIndex]);
}

void CodeEditor::Redo(int steps)
{
    while (steps-- > 0 && CanRedo())
        RedoRecord(m_undoBuffer[m_undoIndex++]);
}
