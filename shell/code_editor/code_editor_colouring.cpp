// CodeEditor (code_editor.h): colouring, a comment and preprocessor pass
// over the whole text and a token pass over a few lines a frame.
#include "shell/code_editor/code_editor.h"

#include <algorithm>
#include <limits>

#include "shell/code_editor/code_glyphs.h"

using namespace code_glyphs;

// [SECTION] Colouring

void CodeEditor::Colorize(int fromLine, int count)
{
    // Colours nothing itself: it widens the pending ranges, which ColorizeInternal works off
    // later. One range is kept for each pass, so a gap between two requests is coloured too: with
    // 2 to 5 pending, Colorize(8, 3) makes it 2 to 11 if the text is that long. A count of -1
    // reaches to the end of the text.
    const int total = GetTotalLines();
    const int to = count == -1 ? total : std::min(total, fromLine + count);
    m_colorRangeMin = std::max(0, std::min(m_colorRangeMin, fromLine));
    m_colorRangeMax = std::max({m_colorRangeMax, to, m_colorRangeMin});
    m_commentDirtyMin = std::max(0, std::min(m_commentDirtyMin, fromLine));
    // This end may lie past the text, as ColorizeComments clamps it to the line count when it
    // runs.
    m_commentDirtyMax = std::max(m_commentDirtyMax, count == -1 ? total : fromLine + count);
    m_checkComments = true;
}

// The comment flags win over the token colour, so the token pass can colour words inside comments
// without harm. With colouring off, flags and indices left from earlier passes are ignored.
std::uint32_t CodeEditor::GetGlyphColor(const CodeGlyph& glyph) const
{
    if (!m_colorizerEnabled)
        return m_palette[std::size_t(CodePaletteIndex::Default)];
    if (glyph.comment)
        return m_palette[std::size_t(CodePaletteIndex::Comment)];
    if (glyph.multiLineComment)
        return m_palette[std::size_t(CodePaletteIndex::MultiLineComment)];
    // An index outside the palette falls back to entry 0 instead of reading past the array.
    const std::size_t index = glyph.colorIndex >= 0 && std::size_t(glyph.colorIndex) < kCodePaletteSize
                                  ? std::size_t(glyph.colorIndex)
                                  : 0;
    const std::uint32_t colour = m_palette[index];
    if (!glyph.preprocessor)
        return colour;
    const std::uint32_t pre = m_palette[std::size_t(CodePaletteIndex::Preprocessor)];
    std::uint32_t mixed = 0;
    // Averages the token and preprocessor colours one byte at a time, so no channel carries into
    // the next. Channel values 255 and 128 give 191.
    for (int shift = 0; shift < 32; shift += 8)
        mixed |= ((((pre >> shift) & 0xFF) + ((colour >> shift) & 0xFF)) / 2) << shift;
    return mixed;
}

// One line of the comment and preprocessor pass. `state` holds what the
// previous line left; on return, what this line leaves.
void CodeEditor::MarkCommentsInLine(int lineIndex, LineEntryState& state)
{
    CodeLine& line = m_lines[std::size_t(lineIndex)];
    const bool continues = state.continuesLine;
    // A single-line comment and a preprocessor line end with their line unless it ended in a
    // backslash. An open string or multi-line comment is carried over either way.
    if (!continues) {
        state.inSingleLineComment = false;
        state.inPreprocessor = false;
    }
    // Stays true while only spaces or the preprocessor character have been seen, which is what
    // lets that character start a directive. A continued line inherits the answer from the line
    // before.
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
    // An empty delimiter matches nowhere, so a language can go without one kind of comment. The
    // bounds test comes before the glyphs are read.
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
        bool inComment = openAt <= i;
        bool closesHere = false;
        int taken = length;
        if (state.inString) {
            // Two quotes in a row are taken together and leave the string open; a lone one closes
            // it. A backslash takes the character after it along, so an escaped quote doesn't end
            // the string.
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
                    openAt = i;
                    closeFrom = i + int(startText.size());
                }
                inComment = openAt <= i;
                const int endStart = i + length - int(endText.size());
                if (openAt < size && endStart >= closeFrom && spells(endText, endStart))
                    closesHere = true;
            }
        }
        // The flags are written once the delimiters have been looked at, so the opening one is
        // marked as comment too. A taken pair gets the same flags on its bytes.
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
    state.commentOpen = openAt < size;
    state.firstCharPending = firstChar;
    // A line ending with a backslash goes on in the next one.
    state.continuesLine = !line.empty() && line.back().character == '\\';
}

// Runs the comment pass from the first changed line and needs at least one line in the text, which
// ColorizeInternal checks first. If the entry states no longer match the lines in number, they are
// reset to the default.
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
    // An empty range has the largest int as its start, so the minimum taken in the next Colorize
    // call yields that call's own first line.
    m_commentDirtyMin = std::numeric_limits<int>::max();
    m_commentDirtyMax = 0;
}

void CodeEditor::ColorizeInternal()
{
    // With colouring off, the pending ranges are left as they are and worked off once it is turned
    // on again.
    if (m_lines.empty() || !m_colorizerEnabled)
        return;
    // The comment pass has to come first, because the token pass reads the preprocessor flags it
    // sets.
    if (m_checkComments) {
        ColorizeComments();
        m_checkComments = false;
    }
    if (m_colorRangeMin < m_colorRangeMax) {
        const int increment = 10;
        // The token work is spread over calls: 25 pending lines take three, of 10, 10 and 5. As
        // the step is cut to the end of the range, the equality test below is sure to see it
        // finished.
        const int to = std::min(m_colorRangeMin + increment, m_colorRangeMax);
        ColorizeRange(m_colorRangeMin, to);
        m_colorRangeMin = to;
        if (m_colorRangeMax == m_colorRangeMin) {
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
        // The buffer has one byte per glyph, so a position in it is also an index into the line.
        // Colours are reset first, as glyphs that match no token are not written again.
        buffer.resize(line.size());
        for (std::size_t j = 0; j < line.size(); ++j) {
            buffer[j] = line[j].character;
            line[j].colorIndex = std::int32_t(CodePaletteIndex::Default);
        }
        CodeTokenMatcher matcher(buffer);
        std::size_t position = 0;
        while (position < buffer.size()) {
            std::size_t length = 0;
            CodePaletteIndex colour = CodePaletteIndex::Default;
            // The first matcher that fits wins, even if a later one would match more glyphs.
            for (const auto& [kind, index] : m_tokenMatchers) {
                length = matcher.Match(kind, position);
                if (length > 0) {
                    colour = index;
                    break;
                }
            }
            if (length == 0) {
                ++position;
                continue;
            }
            // An identifier is looked up in the language's tables, keywords first, so a name found
            // in two of them gets the earlier colour. On a preprocessor line only the preprocessor
            // names are tried. A name found in none keeps the identifier colour.
            if (colour == CodePaletteIndex::Identifier) {
                word.assign(buffer, position, length);
                // For a language that ignores case, the word is looked up in upper case, so its
                // tables must hold upper-case names to match.
                if (!m_language.caseSensitive)
                    for (char& c : word)
                        c = char(std::toupper(static_cast<unsigned char>(c)));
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
            // The search goes on after the whole token, so tokens don't overlap and none begins
            // inside another.
            position += length;
        }
    }
}
