// CodeEditor (code_editor.h): construction, the text in and out, and the
// columns, characters and words of the text model. The editor's other
// concerns have files of their own: code_editor_moves.cpp (selection and
// cursor moves), code_editor_edits.cpp, code_editor_undo.cpp,
// code_editor_input.cpp (keyboard, mouse and the frame),
// code_editor_colouring.cpp and code_editor_draw.cpp.
//
// Index
//   [SECTION] Construction and text
//   [SECTION] Columns and words
#include "shell/code_editor/code_editor.h"

#include <algorithm>
#include <chrono>
#include <limits>
#include <string>

#include "shell/code_editor/code_glyphs.h"

using namespace code_glyphs;

namespace {

// Reads a steady clock, so the difference between two readings stays a true elapsed time even when
// the system time is set. A single reading has no calendar meaning.
std::int64_t SteadyMilliseconds()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

} // namespace

// [SECTION] Construction and text

CodeEditor::CodeEditor() : m_paletteBase(DarkPalette()), m_palette(DarkPalette()), m_clock(&SteadyMilliseconds)
{
    // The text model needs at least one line, even for empty text: SanitizeCoordinates clamps to
    // the last line, and the comment pass writes entry 0. The line and its entry state come before
    // SetLanguageDefinition, whose Colorize call counts the lines.
    m_lines.emplace_back();
    m_lineEntry.emplace_back();
    SetLanguageDefinition(HlslLanguage());
    m_startTime = m_clock();
}

// Replaces the whole text, splitting it at line feeds. An empty text gives one empty line, and a
// final feed opens a further one: "a\n" becomes "a" and "". The cursor and selection are kept
// where the new text allows it.
void CodeEditor::SetText(std::string_view text)
{
    m_lines.clear();
    m_lines.emplace_back();
    std::size_t start = 0;
    while (true) {
        const std::size_t feed = text.find('\n', start);
        // Without another feed, npos is passed on as the length, so substr takes the rest of the
        // text. The subtraction is made only when a feed was found.
        AppendGlyphs(m_lines.back(), text.substr(start, feed == std::string_view::npos ? feed : feed - start));
        if (feed == std::string_view::npos)
            break;
        m_lines.emplace_back();
        start = feed + 1;
    }
    m_lineEntry.assign(m_lines.size(), LineEntryState{});
    m_textChanged = true;
    m_scrollToTop = true;
    // Undo records hold coordinates in the text they were made for, so they can't be replayed on
    // the new one. Buffer, index and byte count are reset together to stay in agreement.
    m_undoBuffer.clear();
    m_undoIndex = 0;
    m_undoBytes = 0;
    m_state.cursorPosition = SanitizeCoordinates(m_state.cursorPosition);
    m_state.selectionStart = SanitizeCoordinates(m_state.selectionStart);
    m_state.selectionEnd = SanitizeCoordinates(m_state.selectionEnd);
    Colorize();
}

// Puts a line feed after each line, the last included, so a single empty line yields "\n". The
// first loop adds up exactly that size and spares the string from growing while it is filled.
std::string CodeEditor::GetText() const
{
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

// Copies the half-open range from start to end, given in columns but walked in glyph indices. With
// lines "ab" and "cd", (0,1) to (1,1) gives 'b', a line feed and 'c'. A start line outside the
// text gives an empty string.
std::string CodeEditor::GetText(const CodeCoordinates& start, const CodeCoordinates& end) const
{
    std::string result;
    int lstart = start.line, lend = end.line;
    if (lstart < 0 || lstart >= GetTotalLines())
        return result;
    int istart = CharacterIndex(start);
    const int iend = CharacterIndex(end);
    // Before the last line, the line test keeps the loop going whatever the index; on the last
    // line only the index test is left. An end line past the text has iend -1, and the check
    // inside the loop stops the walk.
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
    if (text.empty())
        return;
    CodeCoordinates pos = GetActualCursorCoordinates();
    // The earlier of cursor and selection start is taken before InsertTextAt, which receives pos
    // by reference and may move it. Recolouring has to begin from this earlier place.
    const CodeCoordinates start = std::min(pos, m_state.selectionStart);
    int totalLines = pos.line - start.line;
    totalLines += InsertTextAt(pos, text);
    SetSelection(pos, pos);
    SetCursorPosition(pos);
    Colorize(start.line - 1, totalLines + 2);
}

// Keeps a copy of the language and turns its expressions into token kinds. Their order matters:
// ColorizeRange takes the first matcher that fits at a position, so reordering them can change the
// colours.
void CodeEditor::SetLanguageDefinition(const CodeLanguage& language)
{
    m_language = language;
    m_tokenMatchers.clear();
    for (const auto& [expression, index] : m_language.tokenRegexStrings) {
        CodeTokenKind kind;
        // An expression without a matcher colours nothing.
        if (FindTokenKind(expression, kind))
            m_tokenMatchers.emplace_back(kind, index);
    }
    Colorize();
}

void CodeEditor::SetTabSize(int size)
{
    // 0 is kept as the setting; a tab then takes one column.
    m_tabSize = size < 1 ? 0 : std::min(size, 32);
}

// [SECTION] Columns and words

int CodeEditor::CharacterLength(const CodeLine& line, int index) const
{
    // The high bits of the first byte announce a length of 2, 3 or 4. That length counts only if
    // the line holds enough bytes and the others are continuation bytes: E2 82 AC gives 3, but E2
    // 82 at the line's end gives 1. The result is at least 1, so loops that step by it move
    // forward.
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
    // Steps back over continuation bytes, looking at no more than four bytes, then checks that the
    // character found ends exactly at index. For a three-byte character ending at index 3 it
    // reaches 0, and the length 3 confirms it. If the lengths disagree, the bytes are broken and
    // it goes back just one.
    int k = index - 1;
    while (k > 0 && k > index - 4 && IsContinuation(line[std::size_t(k)].character))
        --k;
    return CharacterLength(line, k) == index - k ? k : index - 1;
}

int CodeEditor::NextTabStop(int column) const
{
    const int size = m_tabSize > 0 ? m_tabSize : 1;
    // Gives the next stop strictly after the column: with size 4, column 5 goes to 8 and column 8
    // to 12.
    return (column / size) * size + size;
}

// Turns a column into a glyph index by walking from the line's start, since tabs and multi-byte
// characters make the two differ. A column inside a tab gives the index after it: for a tab and
// "x" with size 4, column 2 gives 1. Past the line's end it gives the line's size; a line outside
// the text gives -1, which callers must not use as an index.
int CodeEditor::CharacterIndex(const CodeCoordinates& at) const
{
    if (at.line < 0 || at.line >= GetTotalLines())
        return -1;
    const CodeLine& line = m_lines[std::size_t(at.line)];
    int column = 0, i = 0;
    while (i < int(line.size()) && column < at.column) {
        const char c = line[std::size_t(i)].character;
        column = c == '\t' ? NextTabStop(column) : column + 1;
        i += static_cast<unsigned char>(c) < 0x80 ? 1 : CharacterLength(line, i);
    }
    return i;
}

// The reverse of CharacterIndex: adds up columns until index is reached. An index in the middle of
// a character counts that whole character, and one past the end is cut to the line's size, which
// LineMaxColumn relies on.
int CodeEditor::CharacterColumn(int lineIndex, int index) const
{
    if (lineIndex < 0 || lineIndex >= GetTotalLines())
        return 0;
    const CodeLine& line = m_lines[std::size_t(lineIndex)];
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
    if (at.line < 0 || at.line >= GetTotalLines() || at.column == 0)
        return true;
    const CodeLine& line = m_lines[std::size_t(at.line)];
    const int index = CharacterIndex(at);
    if (index <= 0 || index >= int(line.size()))
        return true;
    // With colouring on, a word ends where the token colour changes, so the answer depends on the
    // token pass having reached this line. With it off, only a change between space and non-space
    // counts.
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
    // From a space, the search first goes back to the word before it, so in "foo  " index 4 leads
    // to the start of "foo".
    while (index > 0 && IsSpace(line[std::size_t(index)].character))
        --index;
    const std::int32_t colour = line[std::size_t(index)].colorIndex;
    while (index > 0) {
        const char c = line[std::size_t(index)].character;
        // Continuation bytes are stepped over untested, so the search doesn't stop inside a
        // character. Elsewhere it stops just after a space or where the colour changes.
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
        // A word followed by spaces of the same colour takes them along: in "foo bar" with one
        // colour throughout, index 0 leads to 4, the 'b'. Starting on a space, the end is the
        // first non-space.
        if (startSpace != IsSpace(glyph.character)) {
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
    // skip is set while the search is still inside the word it started in. From index 1 of
    // "foo(bar)", "oo" is passed over, the bracket clears skip and 'b' at 4 is returned.
    bool isWord = false, skip = false;
    if (index < int(m_lines[std::size_t(at.line)].size())) {
        isWord = IsAlnum(m_lines[std::size_t(at.line)][std::size_t(index)].character);
        skip = isWord;
    }
    while (!isWord || skip) {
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
            // A line end also ends the starting word, so a word at the very start of the next line
            // is found. With no word left, the result is the end of the text.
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
    // Both searches return a position at or past the line's end unchanged, so the word is then
    // empty.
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
