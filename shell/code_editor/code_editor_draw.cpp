// CodeEditor (code_editor.h): drawing the visible lines, and the text's
// positions on the screen.
#include "shell/code_editor/code_editor.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>

#include <imgui.h>

#include "shell/code_editor/code_glyphs.h"

using namespace code_glyphs;

// [SECTION] Drawing

float CodeEditor::CharacterWidth(const CodeLine& line, int index, int length) const
{
    // Without an own font set, the width comes from ImGui's current font, whose advances are at
    // the size it was built for and are scaled here to the current size.
    if (!m_font) {
        ImFont* font = ImGui::GetFont();
        return font->GetCharAdvance(ImWchar(DecodeCharacter(line, index, length))) * ImGui::GetFontSize() /
               font->FontSize;
    }
    // Fast path for one-byte ASCII, read straight from the font's advance table. The table can be
    // shorter than the character code, so its size is checked first; anything else goes through
    // decoding and GetCharAdvance.
    const auto c = static_cast<unsigned char>(line[std::size_t(index)].character);
    if (length == 1 && c < 0x80 && int(c) < m_font->IndexAdvanceX.Size)
        return m_font->IndexAdvanceX[c] * m_fontScale;
    return m_font->GetCharAdvance(ImWchar(DecodeCharacter(line, index, length))) * m_fontScale;
}

// Returns the first tab stop to the right of x, measured from the start of the text. The added
// pixel makes a position less than one pixel short of a stop count as having reached it, so
// rounding can't produce a sliver of a tab. With stops every 28 pixels, x = 0 gives 28 and x = 27
// gives 56.
float CodeEditor::TabStopX(float x) const
{
    // A tab size of zero or less counts as one space.
    const float tab = float(m_tabSize > 0 ? m_tabSize : 1) * m_spaceWidth;
    // Before the space width is measured there are no stops, and x comes back unchanged instead of
    // being divided by zero.
    return tab > 0.0f ? (1.0f + std::floor((1.0f + x) / tab)) * tab : x;
}

// Gives the pixel distance from the start of the text to a coordinate by walking the line from its
// beginning. The walk can't be shortened to a multiplication, since characters differ in width and
// a tab's width depends on where it starts. A line outside the text gives 0.
float CodeEditor::TextDistanceToLineStart(const CodeCoordinates& to) const
{
    if (to.line < 0 || to.line >= GetTotalLines())
        return 0.0f;
    const CodeLine& line = m_lines[std::size_t(to.line)];
    const int end = std::min(CharacterIndex(to), int(line.size()));
    float distance = 0.0f;
    // Steps over whole characters, not bytes, so a multi-byte character is measured once.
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

// Turns a screen position into a text position with the same widths and tab stops as
// TextDistanceToLineStart, so a click lands where the cursor is later drawn.
CodeCoordinates CodeEditor::ScreenPosToCoordinates(float x, float y) const
{
    // The layout cursor moves with the scrolled content, so no scroll offset is added. It must
    // still stand where the text begins, which is why this has to run before Draw reserves the
    // text's area.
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
                // A position left of the middle of a character stays before it, otherwise the walk
                // goes past. With the text at 40 and a character 8 wide at 16, the middle is 60: x
                // = 59 stops before it, x = 61 goes behind it.
                if (m_textStart + columnX + (next - columnX) * 0.5f > localX)
                    break;
                columnX = next;
                // Columns and bytes part here: a tab jumps to the next stop in columns but is one
                // byte, while a multi-byte character is one column and several bytes.
                column = NextTabStop(column);
                ++i;
            } else {
                const int length = CharacterLength(line, i);
                const float width = CharacterWidth(line, i, length);
                if (m_textStart + columnX + width * 0.5f > localX)
                    break;
                columnX += width;
                ++column;
                i += length;
            }
        }
    }
    // Below the last line the column is still 0 and the line number too large; SanitizeCoordinates
    // gets that pair as it is.
    return SanitizeCoordinates({lineNo, column});
}

void CodeEditor::EnsureCursorVisible()
{
    // Scroll values belong to the window being drawn, so a call from outside the drawing leaves a
    // request that Draw carries out at its end.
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
    if (pos.line < top)
        ImGui::SetScrollY(std::max(0.0f, float(pos.line - 1) * m_charAdvanceY));
    // In a very low window both tests can hold; this later call then decides the scroll.
    if (pos.line > bottom - 4)
        ImGui::SetScrollY(std::max(0.0f, float(pos.line + 4) * m_charAdvanceY - height));
    // Sideways the cursor keeps a margin of four pixels to either edge.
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
    // The white pixel of the font's texture gives a plain colour without changing texture, so the
    // dots can share a draw command with the glyphs.
    const ImVec2 uv = ImGui::GetFontTexUvWhitePixel();
    const ImU32 colour = 0x80808080;
    // Two triangles a dot: six indices and four vertices. The loop has to write exactly this many.
    drawList->PrimReserve(int(dots.size()) * 6, int(dots.size()) * 4);
    for (const ImVec2& p : dots) {
        // PrimWriteVtx advances _VtxCurrentIdx, so the first vertex's index is taken before the
        // four vertices are written.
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
    // Emptied for the next line, which uses the same vector.
    dots.clear();
}

// Writes one glyph's quad into room already reserved in the draw list, at
// the pen position (x, y) and the widget's font scale. A fully transparent
// colour writes nothing; returns whether a quad was written.
inline bool CodeEditor::WriteGlyphQuad(ImDrawList* drawList, const ImFontGlyph& shape, float x, float y,
                                       std::uint32_t colour) const
{
    // Callers count the true results to know how much of their reservation to give back, so a
    // skipped quad must report false.
    if ((colour & IM_COL32_A_MASK) == 0)
        return false;
    // The glyph's box is relative to the pen position and in the font's built size, hence the
    // scale on every edge.
    const float x1 = x + shape.X0 * m_fontScale, x2 = x + shape.X1 * m_fontScale;
    const float y1 = y + shape.Y0 * m_fontScale, y2 = y + shape.Y1 * m_fontScale;
    // Read before the vertices are written, because each of them advances it. The corners run
    // clockwise from the top left, and the triangles 0-1-2 and 0-2-3 share the diagonal.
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

// What one frame's drawing measures once and every line uses.
struct CodeEditor::DrawContext {
    ImFont* font = nullptr;
    float fontSize = 0.0f;
    // The ASCII glyphs, looked up once a frame.
    std::array<const ImFontGlyph*, 128> ascii{};
    ImDrawList* drawList = nullptr;
    // The lower right end of the content region, relative to the window and not to the screen.
    ImVec2 contentSize;
    ImVec2 cursorScreenPos;
    float scrollX = 0.0f;
    // The window's right edge on the screen; DrawLineGlyphs stops a line there.
    float clipRight = 0.0f;
    bool selection = false;
    CodeCoordinates cursor;
    // The dots of the spaces of the line being drawn.
    std::vector<ImVec2> dots;

    // Can be null for a font without a fallback glyph, so callers check the result.
    const ImFontGlyph* FindGlyph(unsigned c) const { return c < ascii.size() ? ascii[c] : font->FindGlyph(ImWchar(c)); }
    // The top left corner of a line, and of its text.
    ImVec2 LineStart(int lineNo, float lineHeight) const
    {
        // This is the left end of the number margin; the text itself starts m_textStart further
        // right.
        return ImVec2(cursorScreenPos.x, cursorScreenPos.y + float(lineNo) * lineHeight);
    }
};

// Measures the font, draws the lines from the scroll position down, then reserves the whole text's
// area so that the window can scroll over it. It needs a current ImGui window. The measurements
// come first, since every position below is built from them.
void CodeEditor::Draw()
{
    DrawContext frame;
    frame.font = ImGui::GetFont();
    frame.fontSize = ImGui::GetFontSize();
    for (std::size_t c = 0; c < frame.ascii.size(); ++c)
        frame.ascii[c] = frame.font->FindGlyph(ImWchar(c));
    m_spaceWidth = frame.font->CalcTextSizeA(frame.fontSize, FLT_MAX, -1.0f, " ").x;
    m_charAdvanceX = frame.font->CalcTextSizeA(frame.fontSize, FLT_MAX, -1.0f, "#").x;
    // The height of one line; all vertical positions, here and in the hit test, are multiples of
    // it.
    m_charAdvanceY = ImGui::GetTextLineHeightWithSpacing() * m_lineSpacing;

    frame.contentSize = ImGui::GetWindowContentRegionMax();
    frame.drawList = ImGui::GetWindowDrawList();
    float longest = m_textStart;
    // A request made earlier, carried out once. ImGui applies the new scroll with the next frame,
    // so this frame is still drawn at the old one.
    if (m_scrollToTop) {
        m_scrollToTop = false;
        ImGui::SetScrollY(0.0f);
    }
    frame.cursorScreenPos = ImGui::GetCursorScreenPos();
    frame.scrollX = ImGui::GetScrollX();
    const float scrollY = ImGui::GetScrollY();
    m_lastScrollX = frame.scrollX;
    m_lastScrollY = scrollY;
    frame.clipRight = ImGui::GetWindowPos().x + ImGui::GetWindowSize().x;
    int lineNo = int(std::floor(scrollY / m_charAdvanceY));
    const int globalLineMax = GetTotalLines();
    const int lineMax = std::max(
        0, std::min(globalLineMax - 1, lineNo + int(std::floor((scrollY + frame.contentSize.y) / m_charAdvanceY))));
    char buffer[32];
    // The margin is sized for the largest line number, not for the visible ones, so the text
    // doesn't shift sideways while scrolling. It must be known before the first line is drawn,
    // since it sets where the text begins.
    std::snprintf(buffer, sizeof buffer, " %d ", globalLineMax);
    m_textStart = frame.font->CalcTextSizeA(frame.fontSize, FLT_MAX, -1.0f, buffer).x + float(m_leftMargin);
    frame.cursor = GetActualCursorCoordinates();
    frame.selection = HasSelection();
    for (; lineNo <= lineMax; ++lineNo) {
        // The line's last column is walked for only when it is needed.
        CodeCoordinates lineEndCoord{lineNo, frame.selection ? LineMaxColumn(lineNo) : 0};
        // The order is the stacking order: selection and markers lie at the back, then the number
        // and the cursor's line, and the glyphs come last so that no fill covers them.
        DrawLineSelection(frame, lineNo, lineEndCoord);
        DrawLineMarkers(frame, lineNo);
        DrawLineNumber(frame, lineNo);
        if (frame.cursor.line == lineNo)
            DrawCurrentLine(frame, lineNo);
        bool clipped = false;
        const float drawnWidth = DrawLineGlyphs(frame, lineNo, clipped);
        // The drawn width is the line's width unless the window cut it.
        if (clipped && !frame.selection)
            lineEndCoord.column = LineMaxColumn(lineNo);
        const float lineWidth = clipped ? TextDistanceToLineStart(lineEndCoord) : drawnWidth;
        longest = std::max(m_textStart + lineWidth, longest);
    }

    // Must come before Dummy: the hit test takes the layout cursor as the text's origin, and Dummy
    // moves it.
    DrawDeclarationTooltip();
    // The lines were painted straight into the draw list, which ImGui's layout doesn't notice.
    // This item gives the window its content size and with it the scroll range.
    ImGui::Dummy(ImVec2(longest + 2.0f, float(m_lines.size()) * m_charAdvanceY));
    // Carried out last, when the line height and the text's start are those of this frame.
    if (m_scrollToCursor) {
        EnsureCursorVisible();
        if (!ImGui::IsWindowFocused())
            ImGui::SetWindowFocus();
        m_scrollToCursor = false;
    }
}

void CodeEditor::DrawLineSelection(const DrawContext& frame, int lineNo, const CodeCoordinates& lineEndCoord)
{
    const ImVec2 lineStart = frame.LineStart(lineNo, m_charAdvanceY);
    const float textX = lineStart.x + m_textStart;
    const CodeCoordinates lineStartCoord{lineNo, 0};
    // -1 means that the selection has no start or no end on this line; real distances are never
    // negative.
    float selStart = -1.0f, selEnd = -1.0f;
    // A selection that began on an earlier line starts at the line's left edge.
    if (frame.selection && m_state.selectionStart <= lineEndCoord)
        selStart = m_state.selectionStart > lineStartCoord ? TextDistanceToLineStart(m_state.selectionStart) : 0.0f;
    if (frame.selection && m_state.selectionEnd > lineStartCoord)
        selEnd = TextDistanceToLineStart(m_state.selectionEnd < lineEndCoord ? m_state.selectionEnd : lineEndCoord);
    // When the selection goes on below, one more character width stands for the line break. A line
    // of ten characters 7 wide, selected from the third on and beyond, is filled from 21 to 77 if
    // three characters precede the selection. It also makes a selected empty line visible.
    if (m_state.selectionEnd.line > lineNo)
        selEnd += m_charAdvanceX;
    // The test of selStart also drops the lines above the selection, for which an end was computed
    // but no start.
    if (selStart != -1.0f && selEnd != -1.0f && selStart < selEnd)
        frame.drawList->AddRectFilled(ImVec2(textX + selStart, lineStart.y),
                                      ImVec2(textX + selEnd, lineStart.y + m_charAdvanceY),
                                      m_palette[std::size_t(CodePaletteIndex::Selection)]);
}

// The line's breakpoint and error marker, with the error's text over it
// while the mouse is there.
void CodeEditor::DrawLineMarkers(const DrawContext& frame, int lineNo)
{
    const ImVec2 lineStart = frame.LineStart(lineNo, m_charAdvanceY);
    // The line's start moves left as the window scrolls; adding the scroll puts the fill back at
    // the visible left edge.
    const ImVec2 start(lineStart.x + frame.scrollX, lineStart.y);
    const float width = frame.contentSize.x + 2.0f * frame.scrollX;
    // Breakpoints and error markers are numbered from 1, lines here from 0.
    if (m_breakpoints.count(lineNo + 1))
        frame.drawList->AddRectFilled(start, ImVec2(start.x + width, start.y + m_charAdvanceY),
                                      m_palette[std::size_t(CodePaletteIndex::Breakpoint)]);
    const auto marker = m_errorMarkers.find(lineNo + 1);
    if (marker == m_errorMarkers.end())
        return;
    const ImVec2 end(lineStart.x + width, lineStart.y + m_charAdvanceY);
    frame.drawList->AddRectFilled(start, end, m_palette[std::size_t(CodePaletteIndex::ErrorMarker)]);
    if (ImGui::IsMouseHoveringRect(lineStart, end)) {
        ImGui::BeginTooltip();
        ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(1.0f, 0.2f, 0.2f, 1.0f));
        ImGui::Text("Error at line %d:", marker->first);
        ImGui::PopStyleColor();
        ImGui::Separator();
        ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(1.0f, 1.0f, 0.2f, 1.0f));
        // The message goes in as an argument, so a percent sign in it isn't read as a format.
        ImGui::Text("%s", marker->second.c_str());
        ImGui::PopStyleColor();
        ImGui::EndTooltip();
    }
}

// The line number, right-aligned against the text; the digits and the two
// blanks after them are all in the font's ASCII table.
void CodeEditor::DrawLineNumber(const DrawContext& frame, int lineNo)
{
    const ImVec2 lineStart = frame.LineStart(lineNo, m_charAdvanceY);
    char buffer[32];
    // Two bytes are held back for the blanks. The text isn't zero-terminated; numberEnd bounds the
    // loops below.
    char* numberEnd = std::to_chars(buffer, buffer + sizeof buffer - 2, lineNo + 1).ptr;
    *numberEnd++ = ' ';
    *numberEnd++ = ' ';
    float numberWidth = 0.0f;
    for (const char* c = buffer; c != numberEnd; ++c)
        numberWidth += frame.font->GetCharAdvance(ImWchar(*c)) * m_fontScale;
    const int digits = int(numberEnd - buffer);
    ImDrawList* drawList = frame.drawList;
    // Room for a quad per character, blanks included; what they don't use is given back at the
    // end.
    drawList->PrimReserve(digits * 6, digits * 4);
    // Whole pixels keep the digits sharp.
    float x = std::floor(lineStart.x + m_textStart - numberWidth);
    const float y = std::floor(lineStart.y);
    const std::uint32_t colour = m_palette[std::size_t(CodePaletteIndex::LineNumber)];
    int drawn = 0;
    for (const char* c = buffer; c != numberEnd; ++c) {
        const ImFontGlyph* shape = frame.FindGlyph(static_cast<unsigned char>(*c));
        if (!shape)
            continue;
        if (shape->Visible && WriteGlyphQuad(drawList, *shape, x, y, colour))
            ++drawn;
        x += shape->AdvanceX * m_fontScale;
    }
    drawList->PrimUnreserve((digits - drawn) * 6, (digits - drawn) * 4);
}

// The cursor's line: its fill and edge when nothing is selected, and the
// blinking cursor while the window has the focus.
void CodeEditor::DrawCurrentLine(const DrawContext& frame, int lineNo)
{
    const auto colour = [&](CodePaletteIndex index) { return m_palette[std::size_t(index)]; };
    const ImVec2 lineStart = frame.LineStart(lineNo, m_charAdvanceY);
    const ImVec2 start(lineStart.x + frame.scrollX, lineStart.y);
    const bool focused = ImGui::IsWindowFocused();
    if (!HasSelection()) {
        const ImVec2 end(start.x + frame.contentSize.x + frame.scrollX, start.y + m_charAdvanceY);
        frame.drawList->AddRectFilled(
            start, end,
            colour(focused ? CodePaletteIndex::CurrentLineFill : CodePaletteIndex::CurrentLineFillInactive));
        frame.drawList->AddRect(start, end, colour(CodePaletteIndex::CurrentLineEdge), 1.0f);
    }
    if (!focused)
        return;
    const std::int64_t now = m_clock();
    // The blink runs on the clock's own units: hidden up to 400, shown after that, and beyond 800
    // drawn once more while the phase restarts.
    const std::int64_t elapsed = now - m_startTime;
    if (elapsed <= 400)
        return;
    const CodeLine& line = m_lines[std::size_t(lineNo)];
    const float textX = lineStart.x + m_textStart;
    float width = 1.0f;
    const int index = CharacterIndex(frame.cursor);
    const float cx = TextDistanceToLineStart(frame.cursor);
    // In overwrite mode the cursor covers the character that typing would replace. At the end of
    // the line there is none, and it stays a bar one pixel wide.
    if (m_overwrite && index < int(line.size())) {
        // A tab's width depends on its position, so it is the distance from the cursor to the next
        // stop.
        if (line[std::size_t(index)].character == '\t')
            width = TabStopX(cx) - cx;
        else
            width = CharacterWidth(line, index, CharacterLength(line, index));
    }
    frame.drawList->AddRectFilled(ImVec2(textX + cx, lineStart.y),
                                  ImVec2(textX + cx + width, lineStart.y + m_charAdvanceY),
                                  colour(CodePaletteIndex::Cursor));
    if (elapsed > 800)
        m_startTime = now;
}

// The line's glyphs, each with its own colour, written straight into the
// draw list: one reservation a line instead of a text call per colour run.
// Returns the width drawn; `clipped` tells whether the window cut the line.
float CodeEditor::DrawLineGlyphs(DrawContext& frame, int lineNo, bool& clipped)
{
    const ImVec2 lineStart = frame.LineStart(lineNo, m_charAdvanceY);
    const ImVec2 textPos(lineStart.x + m_textStart, lineStart.y);
    const CodeLine& line = m_lines[std::size_t(lineNo)];
    const float fontSize = frame.fontSize;
    ImDrawList* drawList = frame.drawList;
    float offsetX = 0.0f;
    // The line's origin is rounded once; the offsets stay fractional, so rounding doesn't add up
    // along the line.
    const float baseX = std::floor(textPos.x), baseY = std::floor(textPos.y);
    // One quad per byte is an upper bound, since a character of several bytes draws at most one.
    const int reserved = int(line.size());
    drawList->PrimReserve(reserved * 6, reserved * 4);
    int written = 0;
    for (int i = 0; i < int(line.size());) {
        // Nothing right of the window is seen.
        if (textPos.x + offsetX > frame.clipRight) {
            // Tells Draw that the returned width isn't the whole line's, so it measures the line
            // anew for the scroll range.
            clipped = true;
            break;
        }
        const CodeGlyph& glyph = line[std::size_t(i)];
        if (glyph.character == ' ') {
            // A space draws nothing; its dot is drawn with the line's others.
            if (m_showWhitespaces)
                frame.dots.push_back(ImVec2(textPos.x + offsetX + m_spaceWidth * 0.5f, textPos.y + fontSize * 0.5f));
            // Spaces and tabs advance here as they do in the distance walk, or the cursor would
            // drift from the glyphs.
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
                // Reserves again only what the rest of the line can still need; the quads already
                // written stay.
                drawList->PrimReserve((reserved - written) * 6, (reserved - written) * 4);
            }
            continue;
        }
        const int length = static_cast<unsigned char>(glyph.character) < 0x80 ? 1 : CharacterLength(line, i);
        const auto lead = static_cast<unsigned char>(glyph.character);
        const ImFontGlyph* shape = frame.FindGlyph(lead < 0x80 ? lead : DecodeCharacter(line, i, length));
        const std::uint32_t glyphColour = GetGlyphColor(glyph);
        // Moves on before the checks below, as a missing glyph would otherwise repeat the loop
        // forever.
        i += length;
        if (!shape)
            continue;
        const float x = baseX + offsetX;
        // Added before the visibility test, so a character without a shape still takes its space.
        offsetX += shape->AdvanceX * m_fontScale;
        if (!shape->Visible)
            continue;
        if (WriteGlyphQuad(drawList, *shape, x, baseY, glyphColour))
            ++written;
    }
    // Closes this reservation before the dots open their own. For "a b" three quads were reserved
    // and two written, so 6 indices and 4 vertices go back.
    drawList->PrimUnreserve((reserved - written) * 6, (reserved - written) * 4);
    DrawSpaceDots(drawList, frame.dots);
    return offsetX;
}

// The declaration of a known word under the mouse.
void CodeEditor::DrawDeclarationTooltip()
{
    if (!ImGui::IsMousePosValid() || !ImGui::IsWindowHovered())
        return;
    const std::string word = GetWordAt(ScreenPosToCoordinates(ImGui::GetMousePos().x, ImGui::GetMousePos().y));
    if (word.empty())
        return;
    const CodeIdentifier* found = nullptr;
    // A word in both tables shows the language's identifier, not the preprocessor's.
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
