// CodeEditor (code_editor.h).
//
// Index
//   [SECTION] Construction and text
//   [SECTION] Columns and words
//   [SECTION] Selection and moves
//   [SECTION] Edits
//   [SECTION] Undo
//   [SECTION] Frame: keyboard and mouse
//   [SECTION] Colouring
//   [SECTION] Drawing
#include "scripting/code_editor.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <limits>

#include <imgui.h>

namespace {

// A steady clock is read because the cursor blink in Draw subtracts two readings: a change of the
// system's wall clock then cannot make the difference jump or turn negative. The absolute value
// has no meaning; m_clock holds this function by default.
std::int64_t SteadyMilliseconds()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

bool IsSpace(char c)
{
    // The cast matters: std::isspace takes an int that must be an unsigned char value or EOF, and
    // a UTF-8 byte such as 0xC3 is negative where char is signed. IsAlnum casts for the same
    // reason.
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}
bool IsAlnum(char c)
{
    return std::isalnum(static_cast<unsigned char>(c)) != 0;
}
bool IsContinuation(char c)
{
    // UTF-8 continuation bytes have the bit pattern 10xxxxxx, that is 0x80 to 0xBF, so the top two
    // bits alone tell them from ASCII and from lead bytes.
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// The code point of the character at `index` (its bytes already checked);
// what ImGui draws for a broken byte, U+FFFD, otherwise.
unsigned DecodeCharacter(const CodeLine& line, int index, int length)
{
    // Reads bytes as unsigned, so the shifts and masks below work on 0 to 255 and not on
    // sign-extended values.
    const auto byte = [&](int k) { return static_cast<unsigned char>(line[std::size_t(index + k)].character); };
    unsigned c = byte(0);
    // CharacterLength gives 1 both for ASCII and for a byte that starts no complete sequence; a
    // value of 0x80 or more tells the second case.
    if (length == 1)
        return c < 0x80 ? c : 0xFFFD;
    // The lead byte's length bits are masked off and each continuation byte adds six bits. For C3
    // A9: (0x03 << 6) | 0x29 = 0xE9.
    if (length == 2)
        c = ((c & 0x1F) << 6) | (byte(1) & 0x3F);
    else if (length == 3)
        c = ((c & 0x0F) << 12) | ((byte(1) & 0x3F) << 6) | (byte(2) & 0x3F);
    else
        return 0xFFFD; // beyond the 16-bit characters ImGui draws
    return c;
}

// One 16-bit input unit as UTF-8. A high surrogate stands for a character
// outside the 16-bit range, which the editor does not hold: it becomes
// U+FFFD; the low surrogate that follows it is dropped.
std::string EncodeCharacter(char16_t unit)
{
    unsigned c = unit;
    // The empty result is the signal EnterCharacter tests for before it deletes a selection, so a
    // low surrogate changes nothing in the text.
    if (c >= 0xDC00 && c <= 0xDFFF)
        return {};
    if (c >= 0xD800 && c <= 0xDBFF)
        c = 0xFFFD;
    std::string out;
    // One, two or three bytes, by the size of the value. U+20AC takes the last branch: 0xE0 | 2,
    // 0x80 | 0x02 and 0x80 | 0x2C give E2 82 AC. A 16-bit unit needs no four-byte form.
    if (c < 0x80) {
        out.push_back(char(c));
    } else if (c < 0x800) {
        out.push_back(char(0xC0 | (c >> 6)));
        out.push_back(char(0x80 | (c & 0x3F)));
    } else {
        out.push_back(char(0xE0 | (c >> 12)));
        out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(char(0x80 | (c & 0x3F)));
    }
    return out;
}

// Glyphs of colour 0 for a run of bytes, line feeds and carriage returns
// left out.
void AppendGlyphs(CodeLine& line, std::string_view bytes)
{
    // One reservation for the whole run; it may be slightly too large, as carriage returns and
    // line feeds are counted here but skipped below.
    line.reserve(line.size() + bytes.size());
    for (char c : bytes)
        if (c != '\r' && c != '\n')
            line.emplace_back(c);
}

} // namespace

// [SECTION] Construction and text

CodeEditor::CodeEditor() : m_paletteBase(DarkPalette()), m_palette(DarkPalette()), m_clock(&SteadyMilliseconds)
{
    // The text has at least one line from here on, even when empty; SanitizeCoordinates and the
    // moves index the last line without checking for none. m_lineEntry runs parallel to m_lines,
    // one entry a line, and both must exist before SetLanguageDefinition, which calls Colorize.
    m_lines.emplace_back();
    m_lineEntry.emplace_back();
    SetLanguageDefinition(HlslLanguage());
    m_startTime = m_clock();
}

void CodeEditor::SetText(std::string_view text)
{
    // The text is split at line feeds into a line more than there are feeds: "a\nb\n" gives "a",
    // "b" and an empty last line, and an empty text gives one empty line. AppendGlyphs drops
    // carriage returns, so CRLF text gives the same lines. Breakpoints and error markers keep
    // their numbers.
    m_lines.clear();
    m_lines.emplace_back();
    std::size_t start = 0;
    while (true) {
        const std::size_t feed = text.find('\n', start);
        AppendGlyphs(m_lines.back(), text.substr(start, feed == std::string_view::npos ? feed : feed - start));
        if (feed == std::string_view::npos)
            break;
        m_lines.emplace_back();
        start = feed + 1;
    }
    m_lineEntry.assign(m_lines.size(), LineEntryState{});
    m_textChanged = true;
    m_scrollToTop = true;
    // Undo records name places by line and column in the old text, so none of them may survive a
    // replacement of the text. Index and byte count are reset with the buffer, since AddUndo
    // relies on the three agreeing.
    m_undoBuffer.clear();
    m_undoIndex = 0;
    m_undoBytes = 0;
    // Clamped only now, when the new lines are in place: the old cursor or selection may lie
    // beyond the end of a shorter text.
    m_state.cursorPosition = SanitizeCoordinates(m_state.cursorPosition);
    m_state.selectionStart = SanitizeCoordinates(m_state.selectionStart);
    m_state.selectionEnd = SanitizeCoordinates(m_state.selectionEnd);
    Colorize();
}

std::string CodeEditor::GetText() const
{
    // A line feed follows each line, the last one included, hence the + 1 in the size: a text set
    // as "a" is returned as "a\n".
    std::size_t size = 0;
    for (const CodeLine& line : m_lines)
        size += line.size() + 1;
    std::string text;
    text.reserve(size);
    for (const CodeLine& line : m_lines) {
        for (const CodeGlyph& glyph : line)
            text.push_back(glyph.character);
        text.push_back('\n');
    }
    return text;
}

std::string CodeEditor::GetText(const CodeCoordinates& start, const CodeCoordinates& end) const
{
    // Collects the glyphs from start up to, but not including, end, with a line feed between
    // lines. Columns are turned into byte indices first, since one column can be several bytes and
    // a tab several columns. With lines "ab" and "cd", (0,1) to (1,1) gives "b\nc".
    std::string result;
    int lstart = start.line, lend = end.line;
    if (lstart < 0 || lstart >= GetTotalLines())
        return result;
    int istart = CharacterIndex(start);
    const int iend = CharacterIndex(end);
    // Before the last line the walk goes on whatever the index is; on the last line the index
    // decides. An end line past the text has index -1, so the walk then stops at the last existing
    // line, and no line feed is added for a line that does not exist.
    while (istart < iend || lstart < lend) {
        if (lstart >= GetTotalLines())
            break;
        const CodeLine& line = m_lines[std::size_t(lstart)];
        if (istart < int(line.size())) {
            result.push_back(line[std::size_t(istart)].character);
            ++istart;
        } else {
            istart = 0;
            ++lstart;
            if (lstart <= lend && lstart < GetTotalLines())
                result.push_back('\n');
        }
    }
    return result;
}

void CodeEditor::InsertText(std::string_view text)
{
    // Inserts at the cursor, puts the cursor behind the text and empties the selection there. It
    // writes no undo record and does not test m_readOnly; Paste does both around this call.
    if (text.empty())
        return;
    CodeCoordinates pos = GetActualCursorCoordinates();
    // The span to recolour begins at the earlier of cursor and selection start. The lines between
    // them and those InsertTextAt adds make up the count; the line before and one more are taken
    // in as a margin.
    const CodeCoordinates start = std::min(pos, m_state.selectionStart);
    int totalLines = pos.line - start.line;
    totalLines += InsertTextAt(pos, text);
    SetSelection(pos, pos);
    SetCursorPosition(pos);
    Colorize(start.line - 1, totalLines + 2);
}

void CodeEditor::SetLanguageDefinition(const CodeLanguage& language)
{
    m_language = language;
    m_tokenMatchers.clear();
    // The order of the expressions is kept, because ColorizeRange takes the first matcher that
    // fits at a position. Whatever must win over a more general token has to stand earlier in the
    // language's list.
    for (const auto& [expression, index] : m_language.tokenRegexStrings) {
        CodeTokenKind kind;
        // An expression without a matcher colours nothing.
        if (FindTokenKind(expression, kind))
            m_tokenMatchers.emplace_back(kind, index);
    }
    Colorize();
}

// Negative sizes become 0 and sizes above 32 become 32. Coordinates count tabs expanded, so after
// a change the same stored column can name a different glyph on a line with tabs.
void CodeEditor::SetTabSize(int size)
{
    // 0 is kept as the setting; a tab then takes one column.
    m_tabSize = size < 1 ? 0 : std::min(size, 32);
}

// [SECTION] Columns and words

int CodeEditor::CharacterLength(const CodeLine& line, int index) const
{
    // `index` must be inside the line. The lead byte announces the length, which is then checked:
    // a sequence cut off by the line end or broken by a non-continuation byte counts as 1, as does
    // a stray continuation byte. C3 followed by 41 thus gives 1. The result is at least 1, so the
    // loops that advance by it come to an end.
    const auto c = static_cast<unsigned char>(line[std::size_t(index)].character);
    int length = 1;
    if ((c & 0xE0) == 0xC0)
        length = 2;
    else if ((c & 0xF0) == 0xE0)
        length = 3;
    else if ((c & 0xF8) == 0xF0)
        length = 4;
    if (index + length > int(line.size()))
        return 1;
    for (int k = 1; k < length; ++k)
        if (!IsContinuation(line[std::size_t(index + k)].character))
            return 1;
    return length;
}

int CodeEditor::PreviousCharacterStart(const CodeLine& line, int index) const
{
    if (index <= 0)
        return 0;
    // Steps back over up to three continuation bytes to a possible lead byte, then accepts it only
    // if its character ends exactly at `index`. For E2 82 AC and index 3, k goes from 2 to 0, the
    // length there is 3, and 0 is returned. In broken text the check fails and the step is a
    // single byte, as in CharacterLength.
    int k = index - 1;
    while (k > 0 && k > index - 4 && IsContinuation(line[std::size_t(k)].character))
        --k;
    return CharacterLength(line, k) == index - k ? k : index - 1;
}

int CodeEditor::NextTabStop(int column) const
{
    // The result is greater than `column`, even when that is already a stop: with size 4, columns
    // 0 and 3 go to 4, and 4 goes to 8. A setting of 0 counts as 1, which also avoids a division
    // by zero.
    const int size = m_tabSize > 0 ? m_tabSize : 1;
    return (column / size) * size + size;
}

int CodeEditor::CharacterIndex(const CodeCoordinates& at) const
{
    // Turns a column into a byte index; -1 means there is no such line. The result can equal the
    // line's size, so it must be checked before a glyph is read.
    if (at.line < 0 || at.line >= GetTotalLines())
        return -1;
    const CodeLine& line = m_lines[std::size_t(at.line)];
    int column = 0, i = 0;
    // Stops at the first character that begins at or after the column. A column in the middle of a
    // tab therefore gives the index behind the tab: with tab size 4 and the line "\tx", column 2
    // gives index 1.
    while (i < int(line.size()) && column < at.column) {
        const char c = line[std::size_t(i)].character;
        column = c == '\t' ? NextTabStop(column) : column + 1;
        i += static_cast<unsigned char>(c) < 0x80 ? 1 : CharacterLength(line, i);
    }
    return i;
}

int CodeEditor::CharacterColumn(int lineIndex, int index) const
{
    if (lineIndex < 0 || lineIndex >= GetTotalLines())
        return 0;
    const CodeLine& line = m_lines[std::size_t(lineIndex)];
    // The reverse of CharacterIndex, with the index cut to the line's size. An index inside a
    // multi-byte character gives the column behind it: for C3 A9, index 1 gives column 1.
    const int end = std::min(index, int(line.size()));
    int column = 0, i = 0;
    while (i < end) {
        const char c = line[std::size_t(i)].character;
        column = c == '\t' ? NextTabStop(column) : column + 1;
        i += static_cast<unsigned char>(c) < 0x80 ? 1 : CharacterLength(line, i);
    }
    return column;
}

int CodeEditor::LineMaxColumn(int line) const
{
    // The largest int as index is cut to the line's size, which gives the column at the line's
    // end, or 0 for a line that does not exist. The whole line is walked, so this is not a
    // constant-time call.
    return CharacterColumn(line, std::numeric_limits<int>::max());
}

CodeCoordinates CodeEditor::SanitizeCoordinates(const CodeCoordinates& value) const
{
    const int last = GetTotalLines() - 1;
    if (value.line > last)
        return {last, LineMaxColumn(last)};
    const int line = std::max(0, value.line);
    return {line, std::clamp(value.column, 0, LineMaxColumn(line))};
}

bool CodeEditor::IsOnWordBoundary(const CodeCoordinates& at) const
{
    // The start and the end of a line count as boundaries, which also ensures that both glyphs
    // compared below exist.
    if (at.line < 0 || at.line >= GetTotalLines() || at.column == 0)
        return true;
    const CodeLine& line = m_lines[std::size_t(at.line)];
    const int index = CharacterIndex(at);
    if (index <= 0 || index >= int(line.size()))
        return true;
    // With colouring on, a token is a run of one colour index, so words follow the language's
    // tokens as far as they have been coloured. With it off, only the change between space and
    // non-space counts.
    if (m_colorizerEnabled)
        return line[std::size_t(index)].colorIndex != line[std::size_t(index - 1)].colorIndex;
    return IsSpace(line[std::size_t(index)].character) != IsSpace(line[std::size_t(index - 1)].character);
}

CodeCoordinates CodeEditor::FindWordStart(const CodeCoordinates& from) const
{
    if (from.line < 0 || from.line >= GetTotalLines())
        return from;
    const CodeLine& line = m_lines[std::size_t(from.line)];
    int index = CharacterIndex(from);
    if (index >= int(line.size()))
        return from;
    // From a space the search first goes back to the word before it. The colour found there is the
    // one the word must keep.
    while (index > 0 && IsSpace(line[std::size_t(index)].character))
        --index;
    const std::int32_t colour = line[std::size_t(index)].colorIndex;
    while (index > 0) {
        const char c = line[std::size_t(index)].character;
        // A continuation byte is passed over without a test, so the loop breaks only at the start
        // of a character. In "ab cd" of one colour, index 4 moves back to 3 and to the space at 2,
        // which is stepped forward again to 3. A colour change ends the word even without a space.
        if (!IsContinuation(c)) {
            if (static_cast<unsigned char>(c) <= 32 && IsSpace(c)) {
                ++index;
                break;
            }
            if (colour != line[std::size_t(index - 1)].colorIndex)
                break;
        }
        --index;
    }
    return {from.line, CharacterColumn(from.line, index)};
}

CodeCoordinates CodeEditor::FindWordEnd(const CodeCoordinates& from) const
{
    if (from.line < 0 || from.line >= GetTotalLines())
        return from;
    const CodeLine& line = m_lines[std::size_t(from.line)];
    int index = CharacterIndex(from);
    if (index >= int(line.size()))
        return from;
    const bool startSpace = IsSpace(line[std::size_t(index)].character);
    const std::int32_t colour = line[std::size_t(index)].colorIndex;
    while (index < int(line.size())) {
        const CodeGlyph& glyph = line[std::size_t(index)];
        if (colour != glyph.colorIndex)
            break;
        if (startSpace != IsSpace(glyph.character)) {
            // When a word meets spaces of its own colour, they are taken along: in "ab  cd", all
            // one colour, the end for index 0 is 4, not 2. A start on a space ends at the first
            // non-space instead.
            if (IsSpace(glyph.character))
                while (index < int(line.size()) && IsSpace(line[std::size_t(index)].character))
                    ++index;
            break;
        }
        index += CharacterLength(line, index);
    }
    return {from.line, CharacterColumn(from.line, index)};
}

CodeCoordinates CodeEditor::FindNextWord(const CodeCoordinates& from) const
{
    CodeCoordinates at = from;
    if (at.line < 0 || at.line >= GetTotalLines())
        return at;
    int index = CharacterIndex(from);
    // `skip` is true while the walk is still in the word it started in. In "ab, cd" from index 0
    // the letters a and b are passed, the comma clears `skip`, and c at index 4 is returned. Words
    // here are runs of letters and digits whatever their colour, so an underscore separates them.
    bool isWord = false, skip = false;
    if (index < int(m_lines[std::size_t(at.line)].size())) {
        isWord = IsAlnum(m_lines[std::size_t(at.line)][std::size_t(index)].character);
        skip = isWord;
    }
    while (!isWord || skip) {
        // No further word: the end of the text is the answer, so MoveRight still moves on behind
        // the last word.
        if (at.line >= GetTotalLines()) {
            const int last = GetTotalLines() - 1;
            return {last, LineMaxColumn(last)};
        }
        const CodeLine& line = m_lines[std::size_t(at.line)];
        if (index < int(line.size())) {
            isWord = IsAlnum(line[std::size_t(index)].character);
            if (isWord && !skip)
                return {at.line, CharacterColumn(at.line, index)};
            if (!isWord)
                skip = false;
            index += CharacterLength(line, index);
        } else {
            // A line end separates words, so `skip` is cleared and a word at the very start of the
            // next line is found.
            index = 0;
            ++at.line;
            skip = false;
            isWord = false;
        }
    }
    return at;
}

std::string CodeEditor::GetWordAt(const CodeCoordinates& at) const
{
    // Both searches return their argument unchanged behind the last glyph, so start and end meet
    // there and the word is empty. Draw uses this to show no tooltip beside the text.
    const CodeCoordinates start = FindWordStart(at);
    const CodeCoordinates end = FindWordEnd(at);
    std::string word;
    if (start.line < 0 || start.line >= GetTotalLines())
        return word;
    const CodeLine& line = m_lines[std::size_t(start.line)];
    const int istart = CharacterIndex(start), iend = CharacterIndex(end);
    for (int i = istart; i < iend && i < int(line.size()); ++i)
        word.push_back(line[std::size_t(i)].character);
    return word;
}

// [SECTION] Selection and moves

void CodeEditor::SetCursorPosition(const CodeCoordinates& position)
{
    // The position is stored as given, without clamping. An equal position leaves the changed flag
    // and the scroll request untouched.
    if (m_state.cursorPosition != position) {
        m_state.cursorPosition = position;
        m_cursorPositionChanged = true;
        EnsureCursorVisible();
    }
}

void CodeEditor::SetSelectionStart(const CodeCoordinates& position)
{
    m_state.selectionStart = SanitizeCoordinates(position);
    // Start and end are kept in order by a swap: a new start behind the current end becomes the
    // end, and the old end the start. Deleting and copying rely on start not being behind end.
    if (m_state.selectionStart > m_state.selectionEnd)
        std::swap(m_state.selectionStart, m_state.selectionEnd);
}

void CodeEditor::SetSelectionEnd(const CodeCoordinates& position)
{
    m_state.selectionEnd = SanitizeCoordinates(position);
    if (m_state.selectionStart > m_state.selectionEnd)
        std::swap(m_state.selectionStart, m_state.selectionEnd);
}

void CodeEditor::SetSelection(const CodeCoordinates& start, const CodeCoordinates& end, CodeSelectionMode mode)
{
    const CodeCoordinates oldStart = m_state.selectionStart, oldEnd = m_state.selectionEnd;
    // Clamped and ordered before the mode is applied, so callers may pass the interactive ends in
    // either order and lines outside the text.
    CodeCoordinates s = SanitizeCoordinates(start), e = SanitizeCoordinates(end);
    if (s > e)
        std::swap(s, e);
    switch (mode) {
    case CodeSelectionMode::Normal:
        break;
    case CodeSelectionMode::Word:
        // Both ends grow to whole words. An end already on a boundary stays, as it would otherwise
        // take in the next word as well.
        s = FindWordStart(s);
        if (!IsOnWordBoundary(e))
            e = FindWordEnd(FindWordStart(e));
        break;
    case CodeSelectionMode::Line:
        // The selection ends at the line's last column, so the line feed is not part of it and
        // deleting it leaves an empty line.
        s.column = 0;
        e = {e.line, LineMaxColumn(e.line)};
        break;
    }
    m_state.selectionStart = s;
    m_state.selectionEnd = e;
    if (s != oldStart || e != oldEnd)
        m_cursorPositionChanged = true;
}

void CodeEditor::SelectAll()
{
    // The end lies one line past the text on purpose: SanitizeCoordinates turns it into the end of
    // the last line. The cursor is not moved.
    SetSelection({0, 0}, {GetTotalLines(), 0});
}

void CodeEditor::AfterMove(const CodeCoordinates& oldPosition, bool select, CodeSelectionMode mode)
{
    // The interactive ends are an anchor and a moving end, in no fixed order. The one equal to the
    // old cursor follows it and the other stays. From an empty selection at (0,2), a selecting
    // step right makes the first end (0,3) and leaves the second; the next step finds the first
    // again at (0,3). If neither end was at the cursor, a new selection spans the step.
    const CodeCoordinates now = m_state.cursorPosition;
    if (select) {
        if (oldPosition == m_interactiveStart)
            m_interactiveStart = now;
        else if (oldPosition == m_interactiveEnd)
            m_interactiveEnd = now;
        else {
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
    // The column is not clamped to the new line, so passing over a short line and on to a longer
    // one brings the cursor back to its old column. A negative amount counts as 0, which matters
    // for PageLines() - 4 in a very low window.
    m_state.cursorPosition.line = std::max(0, m_state.cursorPosition.line - std::max(0, amount));
    if (old != m_state.cursorPosition)
        AfterMove(old, select, CodeSelectionMode::Normal);
}

void CodeEditor::MoveDown(int amount, bool select)
{
    const CodeCoordinates old = m_state.cursorPosition;
    // Added in a wider type, so a very large amount is clamped to the last line instead of
    // overflowing an int.
    const long long line = (long long)m_state.cursorPosition.line + std::max(0, amount);
    m_state.cursorPosition.line = int(std::clamp<long long>(line, 0, GetTotalLines() - 1));
    if (old != m_state.cursorPosition)
        AfterMove(old, select, CodeSelectionMode::Normal);
}

void CodeEditor::MoveLeft(int amount, bool select, bool wordMode)
{
    const CodeCoordinates old = m_state.cursorPosition;
    // The stored column can lie behind the line's end after MoveUp or MoveDown, so the step starts
    // from the position GetActualCursorCoordinates returns, while `old` keeps the stored one for
    // AfterMove.
    m_state.cursorPosition = GetActualCursorCoordinates();
    int line = m_state.cursorPosition.line;
    int index = CharacterIndex(m_state.cursorPosition);
    while (amount-- > 0) {
        // Going from the start of a line to the end of the one before is a step of its own. In
        // word mode FindWordStart returns a line end unchanged, so the cursor stops there before
        // entering the last word.
        if (index == 0) {
            if (line == 0)
                break;
            --line;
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
    // Called even if the cursor could not move: at the start of the text a plain step left still
    // drops the selection.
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
        // Behind the last glyph the step goes to column 0 of the next line, without looking for a
        // word there; on the last line the loop ends.
        if (index >= int(glyphs.size())) {
            if (line + 1 >= GetTotalLines())
                break;
            m_state.cursorPosition = {line + 1, 0};
        } else {
            // One character first, then on to the next word in word mode. In "ab cd" from column 0
            // the step gives 1, and FindNextWord passes the rest of "ab" and returns 3.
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
    // Already at the top: an existing selection is left as it is.
    if (m_state.cursorPosition == old)
        return;
    if (select) {
        // The selection then spans from the top to where the cursor was, not to the far end of an
        // earlier selection.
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
    // The target is column 0 of the last line. Unlike MoveTop, this also sets the selection when
    // the cursor is there already, so a plain move drops it.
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
    // Column 0, whatever the indentation. AfterMove is left out when nothing moved, so a selection
    // then stays.
    SetCursorPosition({old.line, 0});
    if (m_state.cursorPosition != old)
        AfterMove(old, select, CodeSelectionMode::Normal);
}

void CodeEditor::MoveEnd(bool select)
{
    const CodeCoordinates old = m_state.cursorPosition;
    // Clamped before LineMaxColumn is asked, which would return 0 for a line outside the text.
    const int line = std::clamp(old.line, 0, GetTotalLines() - 1);
    SetCursorPosition({line, LineMaxColumn(line)});
    if (m_state.cursorPosition != old)
        AfterMove(old, select, CodeSelectionMode::Normal);
}

// [SECTION] Edits

void CodeEditor::ShiftMarkers(int fromNumber, int delta)
{
    // Numbers from fromNumber on move by `delta`. With a negative delta the first -delta of them
    // are dropped, as their lines are going: for fromNumber 3 and delta -2, 3 and 4 vanish and 5
    // becomes 3. A new set is built because the elements of a set cannot be changed in place.
    std::set<int> breakpoints;
    for (int line : m_breakpoints) {
        if (line < fromNumber)
            breakpoints.insert(line);
        else if (delta > 0 || line >= fromNumber - delta)
            breakpoints.insert(line + delta);
    }
    m_breakpoints = std::move(breakpoints);
    // The same rule for the markers' line numbers; the texts are moved, not copied, as the old map
    // is replaced just below.
    std::map<int, std::string> markers;
    for (auto& [line, text] : m_errorMarkers) {
        if (line < fromNumber)
            markers.emplace(line, std::move(text));
        else if (delta > 0 || line >= fromNumber - delta)
            markers.emplace(line + delta, std::move(text));
    }
    m_errorMarkers = std::move(markers);
}

void CodeEditor::RemoveLines(int start, int end)
{
    // `end` is exclusive and both are counted from 0. The callers keep the line above `start`, so
    // the text does not run out of lines. They also recolour: the pending ranges are not adjusted
    // here, but cut to the text when used.
    if (start >= end)
        return;
    // Markers are numbered from 1: lines start..end-1 are numbers
    // start+1..end, which go; the ones behind move up.
    ShiftMarkers(start + 1, -(end - start));
    // Both vectors must lose the same lines. A difference in length would make ColorizeComments
    // throw all entry states away.
    m_lines.erase(m_lines.begin() + start, m_lines.begin() + end);
    m_lineEntry.erase(m_lineEntry.begin() + start, m_lineEntry.begin() + end);
    m_textChanged = true;
}

void CodeEditor::ShiftPendingRanges(int index, int count)
{
    // Lines marked for colouring behind the new ones move with them.
    if (m_commentDirtyMax > index)
        m_commentDirtyMax += count;
    // Only the upper ends move. A range that begins behind the new lines then covers a few lines
    // too many, but misses none: 20..30 with 3 lines put in at 10 becomes 20..33, where the marked
    // lines are now 23..33.
    if (m_colorRangeMin < m_colorRangeMax && m_colorRangeMax > index)
        m_colorRangeMax += count;
}

void CodeEditor::InsertLine(int index)
{
    // `index` counts from 0 and may equal the number of lines, which appends. The new entry state
    // is a blank one, so the caller has to mark the line with Colorize.
    ShiftPendingRanges(index, 1);
    ShiftMarkers(index + 1, 1);
    m_lines.insert(m_lines.begin() + index, CodeLine{});
    m_lineEntry.insert(m_lineEntry.begin() + index, LineEntryState{});
}

void CodeEditor::DeleteRange(const CodeCoordinates& start, const CodeCoordinates& end)
{
    // An empty or reversed range, or a start outside the text, changes nothing. Cursor, selection
    // and colouring are left to the callers.
    if (end <= start || start.line < 0 || start.line >= GetTotalLines())
        return;
    const int s = CharacterIndex(start);
    if (start.line == end.line) {
        CodeLine& line = m_lines[std::size_t(start.line)];
        const int e = std::min(CharacterIndex(end), int(line.size()));
        if (s < e)
            line.erase(line.begin() + s, line.begin() + e);
    } else {
        // The part of the first line before `start` is joined with the part of the last line
        // behind `end`. For "abc" and "def", (0,1) to (1,2) leaves "af". An end line past the text
        // is cut to the last one.
        const int lastLine = std::min(end.line, GetTotalLines() - 1);
        const int e = CharacterIndex({lastLine, end.column});
        CodeLine& first = m_lines[std::size_t(start.line)];
        CodeLine& last = m_lines[std::size_t(lastLine)];
        first.erase(first.begin() + s, first.end());
        first.insert(first.end(), last.begin() + e, last.end());
        // Comes last: the rest of the last line has been copied by now, and RemoveLines destroys
        // that line.
        RemoveLines(start.line + 1, lastLine + 1);
    }
    m_textChanged = true;
}

int CodeEditor::InsertTextAt(CodeCoordinates& where, std::string_view text)
{
    where = SanitizeCoordinates(where);
    // Here `where` is already clamped, so the index lies in 0 to the line's size. On return
    // `where` is behind the inserted text, and the result is the number of lines added.
    const int index = CharacterIndex(where);
    const std::size_t feed = text.find('\n');
    CodeLine& line = m_lines[std::size_t(where.line)];
    if (feed == std::string_view::npos) {
        // Carriage returns are not stored, so they are left out of the count. The room is made by
        // one insertion and then filled, so the rest of the line moves once and not for each
        // character.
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
    line.erase(line.begin() + index, line.end());
    AppendGlyphs(line, text.substr(0, feed));
    std::vector<CodeLine> added;
    std::size_t start = feed + 1;
    while (true) {
        const std::size_t next = text.find('\n', start);
        added.emplace_back();
        AppendGlyphs(added.back(), text.substr(start, next == std::string_view::npos ? next : next - start));
        if (next == std::string_view::npos)
            break;
        start = next + 1;
    }
    // Taken before the tail is appended: this is where the inserted text ends, and so where
    // `where` must point.
    const int lastLength = int(added.back().size());
    added.back().insert(added.back().end(), tail.begin(), tail.end());
    const int count = int(added.size());
    // New lines start at index where.line + 1, which as a marker number is where.line + 2.
    // Inserting "a\nb\nc" into line index 4 adds two lines at 5 and 6, and markers from number 6
    // on move by 2.
    ShiftPendingRanges(where.line + 1, count);
    ShiftMarkers(where.line + 2, count);
    // The insertion can move all lines in memory, so `line` must not be used after it.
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
    // Copied first, since the start stays valid after the deletion while the end may name a line
    // that no longer exists.
    const CodeCoordinates start = m_state.selectionStart;
    DeleteRange(start, m_state.selectionEnd);
    SetSelection(start, start);
    SetCursorPosition(start);
    // The joined line is enough: if the deletion changed how the following lines start, the
    // comment pass runs on by itself until the states agree.
    Colorize(start.line, 1);
}

void CodeEditor::DeleteSelectionInto(CodeUndoRecord& record)
{
    // Text and ends have to be read before DeleteSelection, which removes the one and collapses
    // the other. `before` and `after` are filled in by the caller, so the deletion can share a
    // record with what is typed or pasted in its place.
    record.removed = GetSelectedText();
    record.removedStart = m_state.selectionStart;
    record.removedEnd = m_state.selectionEnd;
    DeleteSelection();
}

void CodeEditor::EnterCharacter(char16_t character, bool shift)
{
    if (m_readOnly)
        return;
    CodeUndoRecord u;
    // Taken before any change, so that undo brings back the selection as well as the cursor.
    u.before = m_state;
    if (HasSelection()) {
        // A tab over several lines indents them, or unindents them with shift. IndentBlock writes
        // its own record, and the one begun here is dropped. A selection within one line is
        // replaced by the tab.
        if (character == u'\t' && m_state.selectionStart.line != m_state.selectionEnd.line) {
            IndentBlock(shift);
            return;
        }
    }
    const std::string bytes = character == u'\n' ? std::string("\n") : EncodeCharacter(character);
    if (bytes.empty())
        return;
    // Remembered here because the deletion empties the selection, and the overwrite test below
    // still needs to know.
    const bool replacedSelection = HasSelection();
    if (replacedSelection) {
        DeleteSelectionInto(u);
    }
    // Read after the deletion, which moves the cursor to the start of the removed text.
    const CodeCoordinates coord = GetActualCursorCoordinates();
    u.addedStart = coord;
    if (character == u'\n') {
        // The line is inserted before the two references are taken, as the insertion can move all
        // lines in memory.
        InsertLine(coord.line + 1);
        CodeLine& line = m_lines[std::size_t(coord.line)];
        CodeLine& newLine = m_lines[std::size_t(coord.line + 1)];
        if (m_language.autoIndentation)
            for (std::size_t i = 0; i < line.size() && (line[i].character == ' ' || line[i].character == '\t'); ++i)
                newLine.emplace_back(line[i].character);
        // The new line holds just the copied indentation at this point, so its size is where the
        // cursor goes. Enter at column 3 of "  ab" leaves "  a", makes "  b", puts the cursor at
        // column 2 and records "\n  " as added.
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
            // In overwrite mode the character under the cursor goes, with all its bytes, and is
            // recorded as removed so that undo restores it. At the end of a line there is none,
            // and the new one is just inserted.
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
        // The column is worked out after the insertion, from the bytes written: a tab moves the
        // cursor to the next stop, and a three-byte character moves it by one column.
        SetCursorPosition({coord.line, CharacterColumn(coord.line, index + int(bytes.size()))});
    }
    m_textChanged = true;
    // Both are taken after the cursor has moved. Undo deletes from addedStart to addedEnd, so they
    // must enclose exactly the text in `added`.
    u.addedEnd = GetActualCursorCoordinates();
    u.after = m_state;
    AddUndo(std::move(u));
    // Three lines: the one before, the edited one and the one behind it, which Enter has just
    // made.
    Colorize(coord.line - 1, 3);
    EnsureCursorVisible();
}

void CodeEditor::IndentBlock(bool shift)
{
    CodeUndoRecord u;
    u.before = m_state;
    CodeCoordinates start = m_state.selectionStart, end = m_state.selectionEnd;
    const CodeCoordinates originalEnd = end;
    // Whole lines are recorded and replaced, from column 0 of the first to the end of the last,
    // wherever in them the selection begins and ends.
    start.column = 0;
    if (end.column == 0 && end.line > 0)
        --end.line;
    end.line = std::min(end.line, GetTotalLines() - 1);
    end.column = LineMaxColumn(end.line);
    u.removedStart = start;
    u.removedEnd = end;
    u.removed = GetText(start, end);
    bool modified = false;
    for (int i = start.line; i <= end.line; ++i) {
        CodeLine& line = m_lines[std::size_t(i)];
        if (shift) {
            if (line.empty())
                continue;
            // Unindenting takes one tab, or else up to m_tabSize leading spaces; a line with two
            // of them and a tab size of 4 loses two. A line with neither is left alone.
            if (line.front().character == '\t') {
                line.erase(line.begin());
                modified = true;
            } else {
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
    // Nothing could be unindented, so no record is written and the next undo goes to the edit
    // before.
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
        // At column 0 the line is joined to the one before. What is removed is a line feed,
        // recorded from the end of the previous line to column 0 of this one.
        if (pos.column == 0) {
            if (pos.line == 0)
                return;
            const int previous = pos.line - 1;
            u.removed = "\n";
            u.removedStart = {previous, LineMaxColumn(previous)};
            u.removedEnd = {pos.line, 0};
            CodeLine& prevLine = m_lines[std::size_t(previous)];
            // Measured before the append, since it marks the join, where the cursor goes.
            // RemoveLines follows the copy because it destroys the lower line.
            const int prevSize = int(prevLine.size());
            CodeLine& line = m_lines[std::size_t(pos.line)];
            prevLine.insert(prevLine.end(), line.begin(), line.end());
            RemoveLines(pos.line, pos.line + 1);
            SetCursorPosition({previous, CharacterColumn(previous, prevSize)});
        } else {
            CodeLine& line = m_lines[std::size_t(pos.line)];
            const int end = CharacterIndex(pos);
            // A whole character is removed, not a byte. The record's columns and bytes are taken
            // before the erase, while the indices still fit the line.
            const int start = PreviousCharacterStart(line, end);
            u.removedStart = {pos.line, CharacterColumn(pos.line, start)};
            u.removedEnd = {pos.line, CharacterColumn(pos.line, end)};
            for (int k = start; k < end; ++k)
                u.removed.push_back(line[std::size_t(k)].character);
            line.erase(line.begin() + start, line.begin() + end);
            SetCursorPosition(u.removedStart);
        }
        m_textChanged = true;
        EnsureCursorVisible();
        Colorize(m_state.cursorPosition.line, 1);
    }
    // `added` stays empty here, which tells undo and redo that there is no such part. At the start
    // of the text the method has already returned, so no empty record is written.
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
        CodeLine& line = m_lines[std::size_t(pos.line)];
        // At the line's end the next line is drawn up, recorded as a removed line feed; on the
        // last line there is nothing to delete and no record is written. In both cases below the
        // cursor stays where it is.
        if (pos.column >= LineMaxColumn(pos.line)) {
            if (pos.line + 1 >= GetTotalLines())
                return;
            u.removed = "\n";
            u.removedStart = {pos.line, LineMaxColumn(pos.line)};
            u.removedEnd = {pos.line + 1, 0};
            CodeLine& next = m_lines[std::size_t(pos.line + 1)];
            line.insert(line.end(), next.begin(), next.end());
            RemoveLines(pos.line + 1, pos.line + 2);
        } else {
            const int index = CharacterIndex(pos);
            const int length = CharacterLength(line, index);
            u.removedStart = {pos.line, CharacterColumn(pos.line, index)};
            u.removedEnd = {pos.line, CharacterColumn(pos.line, index + length)};
            for (int k = 0; k < length; ++k)
                u.removed.push_back(line[std::size_t(index + k)].character);
            line.erase(line.begin() + index, line.begin() + index + length);
        }
        m_textChanged = true;
        Colorize(pos.line, 1);
    }
    u.after = m_state;
    AddUndo(std::move(u));
}

std::string CodeEditor::CurrentLineText() const
{
    const CodeCoordinates pos = GetActualCursorCoordinates();
    // GetText adds line feeds between lines only, so the result has none at its end.
    return GetText({pos.line, 0}, {pos.line, LineMaxColumn(pos.line)});
}

void CodeEditor::Copy()
{
    // The ImGui clipboard calls need a current context. Without one, Copy and Paste do nothing, so
    // the editor can be used outside a user interface.
    if (!ImGui::GetCurrentContext())
        return;
    // Without a selection the cursor's line is copied. The temporary strings live until the end of
    // the statement, so the pointers are valid throughout the call.
    ImGui::SetClipboardText(HasSelection() ? GetSelectedText().c_str() : CurrentLineText().c_str());
}

void CodeEditor::Cut()
{
    // In a read-only text cutting only copies, and then the cursor's line serves when nothing is
    // selected. In an editable text, no selection means nothing to cut.
    if (m_readOnly) {
        Copy();
        return;
    }
    if (!HasSelection())
        return;
    CodeUndoRecord u;
    u.before = m_state;
    // Copied first, while the selection still holds the text.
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
        // The removal goes into the same record as the insertion, so a single undo takes back the
        // whole paste.
        DeleteSelectionInto(u);
    }
    // The text is copied out of ImGui's buffer at once. The record keeps carriage returns, which
    // InsertTextAt drops on a redo just as it does here; the end is therefore read from the cursor
    // afterwards and not worked out from the text.
    u.added = clip;
    u.addedStart = GetActualCursorCoordinates();
    InsertText(u.added);
    u.addedEnd = GetActualCursorCoordinates();
    u.after = m_state;
    AddUndo(std::move(u));
}

// [SECTION] Undo

void CodeEditor::AddUndo(CodeUndoRecord record)
{
    // A new edit makes the undone records behind m_undoIndex useless, as their coordinates belong
    // to a text that no longer follows. Their bytes are taken off before they are dropped, to keep
    // m_undoBytes the sum over the buffer.
    for (std::size_t i = m_undoIndex; i < m_undoBuffer.size(); ++i)
        m_undoBytes -= m_undoBuffer[i].Bytes();
    m_undoBuffer.resize(m_undoIndex);
    m_undoBytes += record.Bytes();
    m_undoBuffer.push_back(std::move(record));
    ++m_undoIndex;
    // Over the budget the oldest records go; the newest always stays.
    std::size_t drop = 0;
    // Records are counted first and erased in one go. With a budget of 100 and records of 60, 30
    // and 40 bytes the sum is 130, so the first goes and 70 remains; m_undoIndex falls from 3 to 2
    // and still points behind the newest.
    while (m_undoBytes > m_undoBudget && m_undoBuffer.size() - drop > 1) {
        m_undoBytes -= m_undoBuffer[drop].Bytes();
        ++drop;
    }
    if (drop > 0) {
        m_undoBuffer.erase(m_undoBuffer.begin(), m_undoBuffer.begin() + std::ptrdiff_t(drop));
        m_undoIndex -= drop;
    }
}

void CodeEditor::RemoveRecordedText(const std::string& text, const CodeCoordinates& start, const CodeCoordinates& end)
{
    // An empty text means the edit had no such part, and its coordinates then carry no meaning.
    if (text.empty())
        return;
    DeleteRange(start, end);
    Colorize(start.line - 1, end.line - start.line + 2);
}

void CodeEditor::InsertRecordedText(const std::string& text, const CodeCoordinates& start, const CodeCoordinates& end)
{
    if (text.empty())
        return;
    // InsertTextAt moves its position to the end of the text, so it gets a copy and the record
    // stays as it was.
    CodeCoordinates at = start;
    InsertTextAt(at, text);
    Colorize(start.line - 1, end.line - start.line + 2);
}

void CodeEditor::UndoRecord(const CodeUndoRecord& record)
{
    // An edit removes first and adds second, so undo goes backwards: the added text comes out
    // before the removed text goes in. The other way round, the coordinates of the added text
    // would meet a text they were not taken from. The saved state is put back last, over whatever
    // position the steps left.
    RemoveRecordedText(record.added, record.addedStart, record.addedEnd);
    InsertRecordedText(record.removed, record.removedStart, record.removedEnd);
    m_state = record.before;
    EnsureCursorVisible();
}

void CodeEditor::RedoRecord(const CodeUndoRecord& record)
{
    // The same order as the original edit, with each range read in the text as it was at that
    // step.
    RemoveRecordedText(record.removed, record.removedStart, record.removedEnd);
    InsertRecordedText(record.added, record.addedStart, record.addedEnd);
    m_state = record.after;
    EnsureCursorVisible();
}

void CodeEditor::Undo(int steps)
{
    // Records below m_undoIndex can be undone, those from it on redone. Undo lowers the index
    // before using a record, Redo raises it after. Surplus steps are ignored, and m_readOnly is
    // tested by the keyboard handler, not here.
    while (steps-- > 0 && CanUndo())
        UndoRecord(m_undoBuffer[--m_undoIndex]);
}

void CodeEditor::Redo(int steps)
{
    while (steps-- > 0 && CanRedo())
        RedoRecord(m_undoBuffer[m_undoIndex++]);
}

// [SECTION] Frame: keyboard and mouse

int CodeEditor::PageLines() const
{
    // Lines that fit the window, less 20 pixels of its height. It gives 0 while no line height is
    // known; the callers subtract 4 more and rely on the moves to treat a negative amount as 0.
    const float height = ImGui::GetWindowHeight() - 20.0f;
    return m_charAdvanceY > 0.0f ? int(std::floor(height / m_charAdvanceY)) : 0;
}

void CodeEditor::HandleKeyboardInputs()
{
    ImGuiIO& io = ImGui::GetIO();
    const bool shift = io.KeyShift, ctrl = io.KeyCtrl, alt = io.KeyAlt;
    // Without focus neither keys nor the queue of typed characters are touched, so they stay
    // available to other widgets.
    if (!ImGui::IsWindowFocused())
        return;
    if (ImGui::IsWindowHovered())
        ImGui::SetMouseCursor(ImGuiMouseCursor_TextInput);
    // Tells the application, through ImGui, that the keyboard is in use by the editor, so that it
    // can leave the keys alone.
    io.WantCaptureKeyboard = true;
    io.WantTextInput = true;
    const auto pressed = [](ImGuiKey key) { return ImGui::IsKeyPressed(ImGui::GetKeyIndex(key)); };
    const bool ro = m_readOnly;
    // One chain, so at most one command runs in a frame and the first match wins. The modifiers
    // are tested for being up as well as down, which keeps apart the different uses of Insert,
    // Delete, Home and End. Commands that change the text also ask for !ro; Cut with shift does
    // not, as it handles that case itself.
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

    // Control characters other than a line feed are left out: Tab and Enter arrive as keys above,
    // and a tab or carriage return in the queue would otherwise be entered a second time.
    if (!ro)
        for (ImWchar c : io.InputQueueCharacters)
            if (c != 0 && (c == '\n' || c >= 32))
                EnterCharacter(char16_t(c), shift);
    // Emptied even when the text is read-only, so that a widget later in the frame does not
    // receive the same characters.
    io.InputQueueCharacters.resize(0);
}

void CodeEditor::HandleMouseInputs()
{
    ImGuiIO& io = ImGui::GetIO();
    const bool shift = io.KeyShift, ctrl = io.KeyCtrl, alt = io.KeyAlt;
    if (!ImGui::IsWindowHovered() || shift || alt)
        return;
    const bool click = ImGui::IsMouseClicked(0);
    const bool doubleClick = ImGui::IsMouseDoubleClicked(0);
    const float t = float(ImGui::GetTime());
    // ImGui reports the third click as a plain one, so it is told by its time since the last. -1
    // means there is no click to count from.
    const bool tripleClick = click && !doubleClick && m_lastClick != -1.0f &&
                             (t - m_lastClick) < io.MouseDoubleClickTime;
    if (tripleClick) {
        if (!ctrl) {
            m_state.cursorPosition = m_interactiveStart = m_interactiveEnd = ScreenPosToCoordinates(
                ImGui::GetMousePos().x, ImGui::GetMousePos().y);
            m_selectionMode = CodeSelectionMode::Line;
            SetSelection(m_interactiveStart, m_interactiveEnd, m_selectionMode);
        }
        // Reset so that a fourth click starts a new series instead of selecting the line again.
        m_lastClick = -1.0f;
    } else if (doubleClick) {
        if (!ctrl) {
            m_state.cursorPosition = m_interactiveStart = m_interactiveEnd = ScreenPosToCoordinates(
                ImGui::GetMousePos().x, ImGui::GetMousePos().y);
            // A double click after a line selection goes back to Normal, otherwise it selects the
            // word. The mode is kept for a drag that follows, which then extends by whole words.
            m_selectionMode = m_selectionMode == CodeSelectionMode::Line ? CodeSelectionMode::Normal
                                                                         : CodeSelectionMode::Word;
            SetSelection(m_interactiveStart, m_interactiveEnd, m_selectionMode);
        }
        m_lastClick = t;
    } else if (click) {
        m_state.cursorPosition = m_interactiveStart = m_interactiveEnd = ScreenPosToCoordinates(ImGui::GetMousePos().x,
                                                                                                ImGui::GetMousePos().y);
        // All three positions are set to the click, which gives the next drag or selecting key its
        // anchor. With ctrl the word under the mouse is selected.
        m_selectionMode = ctrl ? CodeSelectionMode::Word : CodeSelectionMode::Normal;
        SetSelection(m_interactiveStart, m_interactiveEnd, m_selectionMode);
        m_lastClick = t;
    } else if (ImGui::IsMouseDragging(0) && ImGui::IsMouseDown(0)) {
        io.WantCaptureMouse = true;
        // Only the moving end follows the mouse; m_interactiveStart stays where the button went
        // down. SetSelection puts them in order when the drag goes backwards.
        m_state.cursorPosition = m_interactiveEnd = ScreenPosToCoordinates(ImGui::GetMousePos().x,
                                                                           ImGui::GetMousePos().y);
        SetSelection(m_interactiveStart, m_interactiveEnd, m_selectionMode);
    }
}

void CodeEditor::Render(const char* title, float width, float height, bool border)
{
    // While this is set, EnsureCursorVisible may scroll at once, as the editor's window is
    // current. Outside, it can only leave a request for the next frame.
    m_withinRender = true;
    // Both flags are cleared at the start, so after the call they tell what the input of this
    // frame changed. Edits made between two frames add to them until the next call.
    m_textChanged = false;
    m_cursorPositionChanged = false;
    // Held for the length of the call, so that CharacterWidth need not ask ImGui for each
    // character. It is null outside, and CharacterWidth then takes its slower way.
    m_font = ImGui::GetFont();
    m_fontScale = ImGui::GetFontSize() / m_font->FontSize;
    // The palette of this frame, faded with the style's alpha.
    for (std::size_t i = 0; i < kCodePaletteSize; ++i) {
        // Computed each frame from m_paletteBase, not from the last result: fading m_palette in
        // place would make it fainter with every frame.
        ImVec4 colour = ImGui::ColorConvertU32ToFloat4(m_paletteBase[i]);
        colour.w *= ImGui::GetStyle().Alpha;
        m_palette[i] = ImGui::ColorConvertFloat4ToU32(colour);
    }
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
    // Colouring comes after the input, so a change made in this frame is seen by it, and before
    // Draw, which reads its flags and colour indices.
    ColorizeInternal();
    Draw();
    if (m_handleKeyboard)
        ImGui::PopAllowKeyboardFocus();
    // EndChild belongs to each BeginChild, whatever that returned. The pushes above are undone in
    // reverse order.
    if (!m_ignoreChildWindow)
        ImGui::EndChild();
    ImGui::PopStyleVar();
    ImGui::PopStyleColor();
    m_withinRender = false;
    m_font = nullptr;
}

// [SECTION] Colouring

void CodeEditor::Colorize(int fromLine, int count)
{
    // Only marks lines; the work is done by ColorizeInternal during Render. A count of -1 means to
    // the end of the text. Two ranges are kept, one for token colours and one for the comment
    // pass.
    const int total = GetTotalLines();
    const int to = count == -1 ? total : std::min(total, fromLine + count);
    m_colorRangeMin = std::max(0, std::min(m_colorRangeMin, fromLine));
    m_colorRangeMax = std::max({m_colorRangeMax, to, m_colorRangeMin});
    m_commentDirtyMin = std::max(0, std::min(m_commentDirtyMin, fromLine));
    m_commentDirtyMax = std::max(m_commentDirtyMax, count == -1 ? total : fromLine + count);
    m_checkComments = true;
}

std::uint32_t CodeEditor::GetGlyphColor(const CodeGlyph& glyph) const
{
    // Comments win over token colours, since ColorizeRange colours words inside comments as well.
    // The single-line flag is tested before the multi-line one.
    if (!m_colorizerEnabled)
        return m_palette[std::size_t(CodePaletteIndex::Default)];
    if (glyph.comment)
        return m_palette[std::size_t(CodePaletteIndex::Comment)];
    if (glyph.multiLineComment)
        return m_palette[std::size_t(CodePaletteIndex::MultiLineComment)];
    const std::size_t index = glyph.colorIndex >= 0 && std::size_t(glyph.colorIndex) < kCodePaletteSize
                                  ? std::size_t(glyph.colorIndex)
                                  : 0;
    const std::uint32_t colour = m_palette[index];
    if (!glyph.preprocessor)
        return colour;
    // Text in a preprocessor line gets the mean of its own colour and the preprocessor colour,
    // byte by byte, alpha included: 0xFF and 0x01 give 0x80. Each byte is shifted down first, so a
    // sum cannot carry into its neighbour.
    const std::uint32_t pre = m_palette[std::size_t(CodePaletteIndex::Preprocessor)];
    std::uint32_t mixed = 0;
    for (int shift = 0; shift < 32; shift += 8)
        mixed |= ((((pre >> shift) & 0xFF) + ((colour >> shift) & 0xFF)) / 2) << shift;
    return mixed;
}

// One line of the comment and preprocessor pass. `state` holds what the
// previous line left; on return, what this line leaves.
void CodeEditor::MarkCommentsInLine(int lineIndex, LineEntryState& state)
{
    CodeLine& line = m_lines[std::size_t(lineIndex)];
    // After a line that ended in a backslash, a single-line comment or preprocessor line goes on;
    // otherwise both end with the line. An open string or multi-line comment is carried over in
    // either case.
    const bool continues = state.continuesLine;
    if (!continues) {
        state.inSingleLineComment = false;
        state.inPreprocessor = false;
    }
    // True while nothing but spaces has been seen, so that the preprocessor character counts at
    // the front of a line only. It carries over a continued line that was blank up to its
    // backslash only as far as firstCharPending says.
    bool firstChar = !continues || state.firstCharPending;
    const std::string& startText = m_language.commentStart;
    const std::string& endText = m_language.commentEnd;
    const std::string& singleText = m_language.singleLineComment;
    const int size = int(line.size());
    // Where the open multi-line comment began on this line: -1 when it was
    // open before the line, `size` when none is open.
    int openAt = state.commentOpen ? -1 : size;
    // The first glyph after the opening delimiter: the closing delimiter is
    // looked for only from there.
    int closeFrom = 0;
    // Compares byte by byte at `at`. An empty delimiter never matches, so a language that leaves
    // one out has no such comments, and positions before or beyond the line are refused.
    const auto spells = [&](const std::string& text, int at) {
        if (text.empty() || at < 0 || at + int(text.size()) > size)
            return false;
        for (std::size_t k = 0; k < text.size(); ++k)
            if (line[std::size_t(at) + k].character != text[k])
                return false;
        return true;
    };
    int i = 0;
    while (i < size) {
        const int length = CharacterLength(line, i);
        const char c = line[std::size_t(i)].character;
        if (c != m_language.preprocChar && !IsSpace(c))
            firstChar = false;
        // openAt is the line's size when no comment is open, and i stays below that, so one
        // comparison covers the three cases: open before the line, opened at or before i, and not
        // open.
        bool inComment = openAt <= i;
        bool closesHere = false;
        int taken = length;
        if (state.inString) {
            // Two quotes in a row inside a string are taken as one step and do not end it. A
            // backslash takes the whole next character along, so an escaped quote does not end it
            // either.
            if (c == '"') {
                if (i + length < size && line[std::size_t(i + length)].character == '"')
                    taken += 1;
                else
                    state.inString = false;
            } else if (c == '\\' && i + length < size) {
                taken += CharacterLength(line, i + length);
            }
        } else {
            if (firstChar && c == m_language.preprocChar)
                state.inPreprocessor = true;
            // Quotes inside a comment are text of the comment.
            if (c == '"' && !state.inSingleLineComment && !inComment) {
                state.inString = true;
            } else {
                if (spells(singleText, i)) {
                    state.inSingleLineComment = true;
                } else if (!state.inSingleLineComment && openAt >= size && spells(startText, i)) {
                    // A comment opens only outside a single-line comment and when none is open, so
                    // comments do not nest.
                    openAt = i;
                    closeFrom = i + int(startText.size());
                }
                // Asked again, because the comment may have opened at this very character, and the
                // opening delimiter belongs to it.
                inComment = openAt <= i;
                const int endStart = i + length - int(endText.size());
                if (openAt < size && endStart >= closeFrom && spells(endText, endStart))
                    closesHere = true;
            }
        }
        // All bytes taken in this step get the same flags, so a multi-byte character or an escaped
        // pair is not split. Old flags are overwritten, so a line can be marked again at any time.
        for (int k = i; k < std::min(size, i + taken); ++k) {
            line[std::size_t(k)].multiLineComment = inComment;
            line[std::size_t(k)].comment = state.inSingleLineComment;
            line[std::size_t(k)].preprocessor = state.inPreprocessor;
        }
        if (closesHere) {
            // The closing delimiter itself is still inside the comment.
            openAt = size;
            closeFrom = 0;
        }
        i += taken;
    }
    // Also right for an empty line, whose size is 0: an open comment has openAt -1 and stays open,
    // otherwise openAt is 0 and there is none.
    state.commentOpen = openAt < size;
    state.firstCharPending = firstChar;
    // A line ending with a backslash goes on in the next one.
    state.continuesLine = !line.empty() && line.back().character == '\\';
}

void CodeEditor::ColorizeComments()
{
    const int total = GetTotalLines();
    if (m_lineEntry.size() != m_lines.size())
        m_lineEntry.assign(m_lines.size(), LineEntryState{});
    int line = std::clamp(m_commentDirtyMin, 0, total);
    const int dirtyEnd = std::clamp(m_commentDirtyMax, 0, total);
    LineEntryState state = line == 0 ? LineEntryState{} : m_lineEntry[std::size_t(line)];
    if (line == 0)
        m_lineEntry[0] = state;
    for (; line < total; ++line) {
        MarkCommentsInLine(line, state);
        if (line + 1 < total) {
            // Past the changed lines, a line that starts as it did before
            // ends as it did before: the rest is unchanged.
            if (line + 1 >= dirtyEnd && m_lineEntry[std::size_t(line + 1)] == state)
                break;
            m_lineEntry[std::size_t(line + 1)] = state;
        }
    }
    m_commentDirtyMin = std::numeric_limits<int>::max();
    m_commentDirtyMax = 0;
}

void CodeEditor::ColorizeInternal()
{
    if (m_lines.empty() || !m_colorizerEnabled)
        return;
    // The comment pass is finished in one go and comes first, because ColorizeRange reads the
    // preprocessor flags it sets. With colouring off the marks stay pending.
    if (m_checkComments) {
        ColorizeComments();
        m_checkComments = false;
    }
    if (m_colorRangeMin < m_colorRangeMax) {
        // Token colours are the costly part, so at most ten lines are done in a frame: 25 marked
        // lines take three frames. Lines still waiting are drawn with the colour indices they
        // have.
        const int increment = 10;
        const int to = std::min(m_colorRangeMin + increment, m_colorRangeMax);
        ColorizeRange(m_colorRangeMin, to);
        m_colorRangeMin = to;
        if (m_colorRangeMax == m_colorRangeMin) {
            // Back to the empty range that Colorize expects. A minimum left at its old value would
            // drag later calls back to lines already done.
            m_colorRangeMin = std::numeric_limits<int>::max();
            m_colorRangeMax = 0;
        }
    }
}

void CodeEditor::ColorizeRange(int fromLine, int toLine)
{
    const int end = std::clamp(toLine, 0, GetTotalLines());
    std::string buffer, word;
    for (int i = std::max(0, fromLine); i < end; ++i) {
        CodeLine& line = m_lines[std::size_t(i)];
        if (line.empty())
            continue;
        buffer.resize(line.size());
        // The matcher needs the bytes in one string, and all glyphs go back to the default colour
        // first, so what no matcher takes is not left with an old one.
        for (std::size_t j = 0; j < line.size(); ++j) {
            buffer[j] = line[j].character;
            line[j].colorIndex = std::int32_t(CodePaletteIndex::Default);
        }
        // Made anew for each line, so a token cannot reach across a line end; what spans lines is
        // left to the flags of the comment pass.
        CodeTokenMatcher matcher(buffer);
        std::size_t position = 0;
        while (position < buffer.size()) {
            std::size_t length = 0;
            CodePaletteIndex colour = CodePaletteIndex::Default;
            // The first kind that matches wins, even if a later one would take more characters.
            for (const auto& [kind, index] : m_tokenMatchers) {
                length = matcher.Match(kind, position);
                if (length > 0) {
                    colour = index;
                    break;
                }
            }
            // Nothing matches here: the byte keeps the default colour and the search goes on at
            // the next, which also keeps the loop moving.
            if (length == 0) {
                ++position;
                continue;
            }
            if (colour == CodePaletteIndex::Identifier) {
                word.assign(buffer, position, length);
                // For a language without case the word is put in upper case before the lookup, so
                // the entries of its word tables must be in upper case to be found.
                if (!m_language.caseSensitive)
                    for (char& c : word)
                        c = char(std::toupper(static_cast<unsigned char>(c)));
                // Keywords come before known identifiers, and these before preprocessor names. In
                // a preprocessor line only the last are looked up, and other words keep the
                // identifier colour.
                if (!line[position].preprocessor) {
                    if (m_language.keywords.count(word))
                        colour = CodePaletteIndex::Keyword;
                    else if (m_language.identifiers.count(word))
                        colour = CodePaletteIndex::KnownIdentifier;
                    else if (m_language.preprocIdentifiers.count(word))
                        colour = CodePaletteIndex::PreprocIdentifier;
                } else if (m_language.preprocIdentifiers.count(word)) {
                    colour = CodePaletteIndex::PreprocIdentifier;
                }
            }
            for (std::size_t j = 0; j < length; ++j)
                line[position + j].colorIndex = std::int32_t(colour);
            position += length;
        }
    }
}

// [SECTION] Drawing

float CodeEditor::CharacterWidth(const CodeLine& line, int index, int length) const
{
    // Outside Render there is no held font, and the scale is worked out from ImGui's current one;
    // the width follows the same formula as below.
    if (!m_font) {
        ImFont* font = ImGui::GetFont();
        return font->GetCharAdvance(ImWchar(DecodeCharacter(line, index, length))) * ImGui::GetFontSize() /
               font->FontSize;
    }
    const auto c = static_cast<unsigned char>(line[std::size_t(index)].character);
    // ASCII widths are read straight from the font's table, without decoding. The size is checked
    // because the table may be shorter than 128 entries.
    if (length == 1 && c < 0x80 && int(c) < m_font->IndexAdvanceX.Size)
        return m_font->IndexAdvanceX[c] * m_fontScale;
    return m_font->GetCharAdvance(ImWchar(DecodeCharacter(line, index, length))) * m_fontScale;
}

float CodeEditor::TabStopX(float x) const
{
    // The pixel counterpart of NextTabStop. With a tab of 40 pixels, x = 0 goes to 40 and x = 40
    // to 80. The added 1 sends a position less than a pixel before a stop, such as 39.5, to 80, so
    // that a tab is not drawn almost without width. While the space width is 0, x is returned and
    // nothing is divided by it.
    const float tab = float(m_tabSize > 0 ? m_tabSize : 1) * m_spaceWidth;
    return tab > 0.0f ? (1.0f + std::floor((1.0f + x) / tab)) * tab : x;
}

float CodeEditor::TextDistanceToLineStart(const CodeCoordinates& to) const
{
    if (to.line < 0 || to.line >= GetTotalLines())
        return 0.0f;
    const CodeLine& line = m_lines[std::size_t(to.line)];
    // The pixel counterpart of CharacterColumn, measured from where the text begins and not from
    // the window's edge. Tabs depend on the distance so far, so the sum has to start at the line's
    // first glyph.
    const int end = std::min(CharacterIndex(to), int(line.size()));
    float distance = 0.0f;
    for (int i = 0; i < end;) {
        if (line[std::size_t(i)].character == '\t') {
            distance = TabStopX(distance);
            ++i;
        } else {
            const int length = CharacterLength(line, i);
            distance += CharacterWidth(line, i, length);
            i += length;
        }
    }
    return distance;
}

CodeCoordinates CodeEditor::ScreenPosToCoordinates(float x, float y) const
{
    // Relies on ImGui's layout cursor still being at the start of the content, where it follows
    // the scrolling by itself. Both users call this before Draw places its Dummy, which moves it.
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    const float localX = x - origin.x, localY = y - origin.y;
    const int lineNo = m_charAdvanceY > 0.0f ? std::max(0, int(std::floor(localY / m_charAdvanceY))) : 0;
    int column = 0;
    if (lineNo < GetTotalLines()) {
        const CodeLine& line = m_lines[std::size_t(lineNo)];
        float columnX = 0.0f;
        for (int i = 0; i < int(line.size());) {
            if (line[std::size_t(i)].character == '\t') {
                const float next = TabStopX(columnX);
                if (m_textStart + columnX + (next - columnX) * 0.5f > localX)
                    break;
                columnX = next;
                column = NextTabStop(column);
                ++i;
            } else {
                const int length = CharacterLength(line, i);
                const float width = CharacterWidth(line, i, length);
                // The nearer edge of a character is chosen, by its middle. With the text at 40 and
                // a width of 8, localX 43 gives column 0 and 45 gives column 1. Tabs are split the
                // same way above.
                if (m_textStart + columnX + width * 0.5f > localX)
                    break;
                columnX += width;
                ++column;
                i += length;
            }
        }
    }
    // A click below the last line thus means the end of the text.
    return SanitizeCoordinates({lineNo, column});
}

void CodeEditor::EnsureCursorVisible()
{
    // The scroll calls act on the current window, which is the editor's only during Render. Draw
    // honours the request once its content is laid out.
    if (!m_withinRender) {
        m_scrollToCursor = true;
        return;
    }
    if (m_charAdvanceY <= 0.0f)
        return;
    const float scrollX = ImGui::GetScrollX(), scrollY = ImGui::GetScrollY();
    const float height = ImGui::GetWindowHeight(), width = ImGui::GetWindowWidth();
    const int top = 1 + int(std::ceil(scrollY / m_charAdvanceY));
    const int bottom = int(std::ceil((scrollY + height) / m_charAdvanceY));
    const CodeCoordinates pos = GetActualCursorCoordinates();
    const float x = m_textStart + TextDistanceToLineStart(pos);
    // Above the view, the text is scrolled so that one more line shows over the cursor.
    if (pos.line < top)
        ImGui::SetScrollY(std::max(0.0f, float(pos.line - 1) * m_charAdvanceY));
    if (pos.line > bottom - 4)
        ImGui::SetScrollY(std::max(0.0f, float(pos.line + 4) * m_charAdvanceY - height));
    if (x < scrollX + 4.0f)
        ImGui::SetScrollX(std::max(0.0f, x - 4.0f));
    if (x > scrollX + width - 4.0f)
        ImGui::SetScrollX(std::max(0.0f, x + 4.0f - width));
}

// The dots of the spaces: each a four-segment circle of radius 1.5, which
// is a diamond; written in one reservation, too small to need smoothing.
void CodeEditor::DrawSpaceDots(ImDrawList* drawList, std::vector<ImVec2>& dots)
{
    if (dots.empty())
        return;
    const ImVec2 uv = ImGui::GetFontTexUvWhitePixel();
    const ImU32 colour = 0x80808080;
    // Six indices and four vertices for each dot, which must be exactly what the loop writes.
    drawList->PrimReserve(int(dots.size()) * 6, int(dots.size()) * 4);
    for (const ImVec2& p : dots) {
        // Read before the vertices are written, because PrimWriteVtx advances it. The indices form
        // the triangles 0-1-2 and 0-2-3.
        const auto index = static_cast<ImDrawIdx>(drawList->_VtxCurrentIdx);
        drawList->PrimWriteIdx(index);
        drawList->PrimWriteIdx(ImDrawIdx(index + 1));
        drawList->PrimWriteIdx(ImDrawIdx(index + 2));
        drawList->PrimWriteIdx(index);
        drawList->PrimWriteIdx(ImDrawIdx(index + 2));
        drawList->PrimWriteIdx(ImDrawIdx(index + 3));
        drawList->PrimWriteVtx(ImVec2(p.x + 1.5f, p.y), uv, colour);
        drawList->PrimWriteVtx(ImVec2(p.x, p.y + 1.5f), uv, colour);
        drawList->PrimWriteVtx(ImVec2(p.x - 1.5f, p.y), uv, colour);
        drawList->PrimWriteVtx(ImVec2(p.x, p.y - 1.5f), uv, colour);
    }
    // Emptied for the next line; Draw uses one vector for the whole frame.
    dots.clear();
}

// Writes one glyph's quad into room already reserved in the draw list, at
// the pen position (x, y) and the widget's font scale. A fully transparent
// colour writes nothing; returns whether a quad was written.
inline bool CodeEditor::WriteGlyphQuad(ImDrawList* drawList, const ImFontGlyph& shape, float x, float y,
                                       std::uint32_t colour) const
{
    // The caller has already reserved room for this quad, so it must count the false results and
    // hand that room back.
    if ((colour & IM_COL32_A_MASK) == 0)
        return false;
    // The glyph's box is relative to the pen position and in the font's own size, so each offset
    // is scaled before it is added.
    const float x1 = x + shape.X0 * m_fontScale, x2 = x + shape.X1 * m_fontScale;
    const float y1 = y + shape.Y0 * m_fontScale, y2 = y + shape.Y1 * m_fontScale;
    const auto index = static_cast<ImDrawIdx>(drawList->_VtxCurrentIdx);
    drawList->PrimWriteIdx(index);
    drawList->PrimWriteIdx(ImDrawIdx(index + 1));
    drawList->PrimWriteIdx(ImDrawIdx(index + 2));
    drawList->PrimWriteIdx(index);
    drawList->PrimWriteIdx(ImDrawIdx(index + 2));
    drawList->PrimWriteIdx(ImDrawIdx(index + 3));
    drawList->PrimWriteVtx(ImVec2(x1, y1), ImVec2(shape.U0, shape.V0), colour);
    drawList->PrimWriteVtx(ImVec2(x2, y1), ImVec2(shape.U1, shape.V0), colour);
    drawList->PrimWriteVtx(ImVec2(x2, y2), ImVec2(shape.U1, shape.V1), colour);
    drawList->PrimWriteVtx(ImVec2(x1, y2), ImVec2(shape.U0, shape.V1), colour);
    return true;
}

void CodeEditor::Draw()
{
    ImFont* font = ImGui::GetFont();
    const float fontSize = ImGui::GetFontSize();
    // The ASCII glyphs, looked up once a frame.
    std::array<const ImFontGlyph*, 128> ascii;
    for (std::size_t c = 0; c < ascii.size(); ++c)
        ascii[c] = font->FindGlyph(ImWchar(c));
    const auto findGlyph = [&](unsigned c) { return c < ascii.size() ? ascii[c] : font->FindGlyph(ImWchar(c)); };
    // These measures are members because input needs them too. Mouse and keyboard are handled
    // before Draw, so they work with the values of the frame before.
    m_spaceWidth = font->CalcTextSizeA(fontSize, FLT_MAX, -1.0f, " ").x;
    m_charAdvanceX = font->CalcTextSizeA(fontSize, FLT_MAX, -1.0f, "#").x;
    m_charAdvanceY = ImGui::GetTextLineHeightWithSpacing() * m_lineSpacing;

    const ImVec2 contentSize = ImGui::GetWindowContentRegionMax();
    ImDrawList* drawList = ImGui::GetWindowDrawList();
    float longest = m_textStart;
    if (m_scrollToTop) {
        m_scrollToTop = false;
        ImGui::SetScrollY(0.0f);
    }
    const ImVec2 cursorScreenPos = ImGui::GetCursorScreenPos();
    const float scrollX = ImGui::GetScrollX(), scrollY = ImGui::GetScrollY();
    m_lastScrollX = scrollX;
    m_lastScrollY = scrollY;
    const float clipRight = ImGui::GetWindowPos().x + ImGui::GetWindowSize().x;
    int lineNo = int(std::floor(scrollY / m_charAdvanceY));
    const int globalLineMax = GetTotalLines();
    const int lineMax = std::max(
        0, std::min(globalLineMax - 1, lineNo + int(std::floor((scrollY + contentSize.y) / m_charAdvanceY))));
    char buffer[32];
    // The text begins behind the widest number, which is the number of lines, set between two
    // blanks: from 99 to 100 lines the text moves right by a digit.
    std::snprintf(buffer, sizeof buffer, " %d ", globalLineMax);
    m_textStart = font->CalcTextSizeA(fontSize, FLT_MAX, -1.0f, buffer).x + float(m_leftMargin);
    const auto colour = [&](CodePaletteIndex index) { return m_palette[std::size_t(index)]; };
    const CodeCoordinates cursor = GetActualCursorCoordinates();
    std::vector<ImVec2> dots;
    for (; lineNo <= lineMax; ++lineNo) {
        const ImVec2 lineStart(cursorScreenPos.x, cursorScreenPos.y + float(lineNo) * m_charAdvanceY);
        const ImVec2 textPos(lineStart.x + m_textStart, lineStart.y);
        const CodeLine& line = m_lines[std::size_t(lineNo)];
        const bool selection = HasSelection();
        // The line's last column is walked for only when it is needed.
        const CodeCoordinates lineStartCoord{lineNo, 0};
        CodeCoordinates lineEndCoord{lineNo, selection ? LineMaxColumn(lineNo) : 0};

        // Selection
        float selStart = -1.0f, selEnd = -1.0f;
        // -1 marks a line without selection start or end. A start on an earlier line becomes 0
        // here, and an end on a later one is cut to this line's end.
        if (selection && m_state.selectionStart <= lineEndCoord)
            selStart = m_state.selectionStart > lineStartCoord ? TextDistanceToLineStart(m_state.selectionStart) : 0.0f;
        if (selection && m_state.selectionEnd > lineStartCoord)
            selEnd = TextDistanceToLineStart(m_state.selectionEnd < lineEndCoord ? m_state.selectionEnd : lineEndCoord);
        // A selected line end is shown as one more character's width, so that empty lines inside a
        // selection are visible too.
        if (m_state.selectionEnd.line > lineNo)
            selEnd += m_charAdvanceX;
        if (selStart != -1.0f && selEnd != -1.0f && selStart < selEnd)
            drawList->AddRectFilled(ImVec2(textPos.x + selStart, lineStart.y),
                                    ImVec2(textPos.x + selEnd, lineStart.y + m_charAdvanceY),
                                    colour(CodePaletteIndex::Selection));

        // Breakpoints and error markers
        const ImVec2 start(lineStart.x + scrollX, lineStart.y);
        // Lines count from 0 here but from 1 in m_breakpoints and m_errorMarkers, hence the + 1.
        // The scroll offset in `start` keeps the bar at the window's visible left edge.
        if (m_breakpoints.count(lineNo + 1))
            drawList->AddRectFilled(start, ImVec2(start.x + contentSize.x + 2.0f * scrollX, start.y + m_charAdvanceY),
                                    colour(CodePaletteIndex::Breakpoint));
        const auto marker = m_errorMarkers.find(lineNo + 1);
        if (marker != m_errorMarkers.end()) {
            const ImVec2 end(lineStart.x + contentSize.x + 2.0f * scrollX, lineStart.y + m_charAdvanceY);
            drawList->AddRectFilled(start, end, colour(CodePaletteIndex::ErrorMarker));
            if (ImGui::IsMouseHoveringRect(lineStart, end)) {
                ImGui::BeginTooltip();
                ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(1.0f, 0.2f, 0.2f, 1.0f));
                ImGui::Text("Error at line %d:", marker->first);
                ImGui::PopStyleColor();
                ImGui::Separator();
                ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(1.0f, 1.0f, 0.2f, 1.0f));
                ImGui::Text("%s", marker->second.c_str());
                ImGui::PopStyleColor();
                ImGui::EndTooltip();
            }
        }

        // Line number, right-aligned against the text; the digits and the
        // two blanks after them are all in the font's ASCII table.
        char* numberEnd = std::to_chars(buffer, buffer + sizeof buffer - 2, lineNo + 1).ptr;
        *numberEnd++ = ' ';
        *numberEnd++ = ' ';
        float numberWidth = 0.0f;
        for (const char* c = buffer; c != numberEnd; ++c)
            numberWidth += font->GetCharAdvance(ImWchar(*c)) * m_fontScale;
        {
            const int digits = int(numberEnd - buffer);
            drawList->PrimReserve(digits * 6, digits * 4);
            float x = std::floor(lineStart.x + m_textStart - numberWidth);
            const float y = std::floor(lineStart.y);
            int drawn = 0;
            for (const char* c = buffer; c != numberEnd; ++c) {
                const ImFontGlyph* shape = findGlyph(static_cast<unsigned char>(*c));
                if (!shape)
                    continue;
                if (shape->Visible && WriteGlyphQuad(drawList, *shape, x, y, colour(CodePaletteIndex::LineNumber)))
                    ++drawn;
                x += shape->AdvanceX * m_fontScale;
            }
            // Room for glyphs not drawn is returned, as the draw list would otherwise keep indices
            // nobody wrote. If the two blanks behind "7" have no visible shape, 18 indices and 12
            // vertices are reserved and 12 and 8 go back.
            drawList->PrimUnreserve((digits - drawn) * 6, (digits - drawn) * 4);
        }

        // Current line and cursor
        if (cursor.line == lineNo) {
            const bool focused = ImGui::IsWindowFocused();
            if (!HasSelection()) {
                const ImVec2 end(start.x + contentSize.x + scrollX, start.y + m_charAdvanceY);
                drawList->AddRectFilled(
                    start, end,
                    colour(focused ? CodePaletteIndex::CurrentLineFill : CodePaletteIndex::CurrentLineFillInactive));
                drawList->AddRect(start, end, colour(CodePaletteIndex::CurrentLineEdge), 1.0f);
            }
            if (focused) {
                const std::int64_t now = m_clock();
                const std::int64_t elapsed = now - m_startTime;
                // The cursor is hidden for the first 400 ms of a cycle and drawn after that, until
                // the first frame past 800 ms starts a new one.
                if (elapsed > 400) {
                    float width = 1.0f;
                    const int index = CharacterIndex(cursor);
                    const float cx = TextDistanceToLineStart(cursor);
                    // In overwrite mode the cursor covers the character it would replace, a tab up
                    // to its stop. At the end of the line it is one pixel wide, as in insert mode.
                    if (m_overwrite && index < int(line.size())) {
                        if (line[std::size_t(index)].character == '\t')
                            width = TabStopX(cx) - cx;
                        else
                            width = CharacterWidth(line, index, CharacterLength(line, index));
                    }
                    drawList->AddRectFilled(ImVec2(textPos.x + cx, lineStart.y),
                                            ImVec2(textPos.x + cx + width, lineStart.y + m_charAdvanceY),
                                            colour(CodePaletteIndex::Cursor));
                    if (elapsed > 800)
                        m_startTime = now;
                }
            }
        }

        // Glyphs, each with its own colour, written straight into the draw
        // list: one reservation a line instead of a text call per colour run.
        float offsetX = 0.0f;
        bool clipped = false;
        const float baseX = std::floor(textPos.x), baseY = std::floor(textPos.y);
        // One quad for each byte is the upper limit, since a multi-byte character draws one. What
        // is left over is returned behind the loop.
        const int reserved = int(line.size());
        drawList->PrimReserve(reserved * 6, reserved * 4);
        int written = 0;
        for (int i = 0; i < int(line.size());) {
            // Nothing right of the window is seen.
            if (textPos.x + offsetX > clipRight) {
                clipped = true;
                break;
            }
            const CodeGlyph& glyph = line[std::size_t(i)];
            if (glyph.character == ' ') {
                // A space draws nothing; its dot is drawn with the line's others.
                if (m_showWhitespaces)
                    dots.push_back(ImVec2(textPos.x + offsetX + m_spaceWidth * 0.5f, textPos.y + fontSize * 0.5f));
                offsetX += m_spaceWidth;
                ++i;
                continue;
            }
            if (glyph.character == '\t') {
                const float oldX = offsetX;
                offsetX = TabStopX(offsetX);
                ++i;
                if (m_showWhitespaces) {
                    const float x1 = textPos.x + oldX + 1.0f, x2 = textPos.x + offsetX - 1.0f;
                    const float y = textPos.y + fontSize * 0.5f;
                    const ImVec2 p1(x1, y), p2(x2, y), p3(x2 - fontSize * 0.2f, y - fontSize * 0.2f),
                        p4(x2 - fontSize * 0.2f, y + fontSize * 0.2f);
                    // Lines go through their own reservation after ours.
                    drawList->PrimUnreserve((reserved - written) * 6, (reserved - written) * 4);
                    drawList->AddLine(p1, p2, 0x90909090);
                    drawList->AddLine(p2, p3, 0x90909090);
                    drawList->AddLine(p2, p4, 0x90909090);
                    // The same remainder is reserved again, so that `reserved - written` still
                    // fits at the end of the line.
                    drawList->PrimReserve((reserved - written) * 6, (reserved - written) * 4);
                }
                continue;
            }
            const int length = static_cast<unsigned char>(glyph.character) < 0x80 ? 1 : CharacterLength(line, i);
            const auto lead = static_cast<unsigned char>(glyph.character);
            const ImFontGlyph* shape = findGlyph(lead < 0x80 ? lead : DecodeCharacter(line, i, length));
            const std::uint32_t glyphColour = GetGlyphColor(glyph);
            i += length;
            // Without a shape nothing is drawn and the pen does not move.
            if (!shape)
                continue;
            const float x = baseX + offsetX;
            // The pen moves before the visibility test, so an invisible glyph still takes up its
            // width.
            offsetX += shape->AdvanceX * m_fontScale;
            if (!shape->Visible)
                continue;
            if (WriteGlyphQuad(drawList, *shape, x, baseY, glyphColour))
                ++written;
        }
        drawList->PrimUnreserve((reserved - written) * 6, (reserved - written) * 4);
        // Called after the room is returned, because it makes a reservation of its own.
        DrawSpaceDots(drawList, dots);
        // The drawn width is the line's width unless the window cut it.
        if (clipped && !selection)
            lineEndCoord.column = LineMaxColumn(lineNo);
        // If the loop was cut at the window's edge, offsetX is too short and the full width has to
        // be measured, or the horizontal scroll range would end at what is already seen.
        const float lineWidth = clipped ? TextDistanceToLineStart(lineEndCoord) : offsetX;
        longest = std::max(m_textStart + lineWidth, longest);
    }

    // The declaration of a known word under the mouse.
    if (ImGui::IsMousePosValid() && ImGui::IsWindowHovered()) {
        const std::string word = GetWordAt(ScreenPosToCoordinates(ImGui::GetMousePos().x, ImGui::GetMousePos().y));
        if (!word.empty()) {
            const CodeIdentifier* found = nullptr;
            // Known identifiers go before preprocessor names, the same order in which
            // ColorizeRange picks a colour.
            if (auto it = m_language.identifiers.find(word); it != m_language.identifiers.end())
                found = &it->second;
            else if (auto pre = m_language.preprocIdentifiers.find(word); pre != m_language.preprocIdentifiers.end())
                found = &pre->second;
            if (found) {
                ImGui::BeginTooltip();
                ImGui::TextUnformatted(found->declaration.c_str());
                ImGui::EndTooltip();
            }
        }
    }

    // The draw calls above do not tell ImGui how large the content is; this empty item does, and
    // so sets the scroll range. Its width comes from the lines drawn in this frame, its height
    // from all lines.
    ImGui::Dummy(ImVec2(longest + 2.0f, float(m_lines.size()) * m_charAdvanceY));
    // Comes after the measures and the content size are set. Render is still active, so the call
    // scrolls at once and does not raise the request again. A pending request also brings the
    // focus to the editor.
    if (m_scrollToCursor) {
        EnsureCursorVisible();
        if (!ImGui::IsWindowFocused())
            ImGui::SetWindowFocus();
        m_scrollToCursor = false;
    }
}
