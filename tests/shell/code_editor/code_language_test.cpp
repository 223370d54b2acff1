// Colouring of the script text editor: the token matchers against a
// regular-expression engine, the comment pass, the token pass's pace, and
// the palettes.
#include "shell/code_editor/code_language.h"

#include <gtest/gtest.h>

#include <random>
#include <regex>
#include <string>

#include "shell/code_editor/code_editor.h"
#include "tests/support/imgui_harness/imgui_harness.h"

namespace {

// What an ECMAScript engine anchored at the position matches.
std::size_t RegexMatchLength(const std::regex& expression, const std::string& line, std::size_t position)
{
    std::smatch match;
    // The range starts at the position, so the engine sees nothing of the text before it, and
    // match_continuous keeps it from finding a token further right. No match and an empty match
    // both come out as 0.
    if (std::regex_search(line.cbegin() + std::ptrdiff_t(position), line.cend(), match, expression,
                          std::regex_constants::match_continuous))
        return std::size_t(match.length());
    return 0;
}

void ExpectSameAsRegex(const std::string& line)
{
    // One matcher serves the whole line and is asked for one kind after another, each time from
    // position 0 again, so its answers must not depend on the order of the questions.
    CodeTokenMatcher matcher(line);
    for (const auto& [text, index] : PythonLanguage().tokenRegexStrings) {
        CodeTokenKind kind;
        // An expression of the language for which FindTokenKind knows no kind fails here. ASSERT
        // leaves just this function, so the calling test still goes on to its next line.
        ASSERT_TRUE(FindTokenKind(text, kind)) << text;
        const std::regex expression(text, std::regex_constants::ECMAScript | std::regex_constants::optimize);
        for (std::size_t p = 0; p < line.size(); ++p)
            ASSERT_EQ(matcher.Match(kind, p), RegexMatchLength(expression, line, p))
                << "expression " << text << " line [" << line << "] at " << p;
    }
}

// Renders the editor in a window `frames` times.
struct ColourHost {
    ImGuiHarness ui{800, 600};
    CodeEditor editor;
    // The lambda keeps this, so a copied host would go on drawing the editor of the host it was
    // copied from.
    ImGuiHarness::Draw draw = [this] {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(800, 600));
        ImGui::Begin("host", nullptr, ImGuiWindowFlags_NoTitleBar);
        editor.Render("##pyedit");
        ImGui::End();
    };
    ColourHost() { editor.SetLanguageDefinition(PythonLanguage()); }
    // The bare colour index of a glyph; the comment flags are separate and have to be read through
    // Glyph(). Both numbers count from 0 and must exist in the text.
    std::int32_t ColourAt(int line, int index) const
    {
        return editor.Lines()[std::size_t(line)][std::size_t(index)].colorIndex;
    }
    const CodeGlyph& Glyph(int line, int index) const { return editor.Lines()[std::size_t(line)][std::size_t(index)]; }
};

} // namespace

TEST(CodeTokenMatcher, EqualsTheRegularExpressionsOnATableOfTokens)
{
    // No expected lengths stand here because the expressions supply them, so a new case is just
    // one more line. Many cases stop halfway through a token: an exponent without digits (1e+), a
    // hex prefix without digits (0xg), a closing quote that is escaped.
    const char* lines[] = {
        "#include <x>",
        "  #  define X",
        "#",
        "# 1",
        "L\"wide\"",
        "L'x'",
        "\"a\\\"b\"",
        "\"a\\\"",
        "\"\\\\\"",
        "\"\"\"\"",
        "\"unclosed",
        "'a' '\\n' '' '''",
        "'\\''",
        "1.5e-3f",
        "+.5",
        "-7.",
        "1e",
        "1e+",
        "12UL",
        "0777LL",
        "0x1Fu",
        "0X",
        "0xg",
        "_id9 x",
        "a+b-c*d/e",
        "[]{}!%^&*()-+=~|<>?/;,.",
        "@$`",
        "\t\"tab\\\there\" # c",
    };
    for (const char* line : lines)
        ExpectSameAsRegex(line);
}

TEST(CodeTokenMatcher, EqualsTheRegularExpressionsOnRandomShortLines)
{
    // The last two bytes lie above 0x7F and are negative where char is signed, so a matcher that
    // used a char as a table index would show it here.
    const std::string alphabet = "aL_0179xXeEfFuUlL.+-\"'\\# \t[]()=;,/*\x80\xC3";
    // The fixed seed and the plain remainders give the same 500 lines on each platform; the
    // standard's distributions would not promise that.
    std::mt19937 random(76);
    for (int n = 0; n < 500; ++n) {
        std::string line;
        // Lengths run from 0 to 13. An empty line compares nothing, and short lines keep the cost
        // down, as the expressions are compiled anew for each line.
        const int length = int(random() % 14);
        for (int i = 0; i < length; ++i)
            line.push_back(alphabet[random() % alphabet.size()]);
        ExpectSameAsRegex(line);
    }
}

TEST(CodeColouring, PythonTokensTakeTheirColoursAndKnownNamesShowTheirDeclaration)
{
    ColourHost host;
    host.editor.SetText("def f(): print(1.5e3, 'c', \"s\") # note");
    host.ui.Frame(host.draw);
    EXPECT_EQ(host.ColourAt(0, 0), 1);  // def
    // f is a name the language does not know and takes the plain identifier colour 7; print is
    // found among its identifiers and takes 8.
    EXPECT_EQ(host.ColourAt(0, 4), 7);  // f
    EXPECT_EQ(host.ColourAt(0, 9), 8);  // print
    EXPECT_EQ(host.ColourAt(0, 15), 2); // 1.5e3
    EXPECT_EQ(host.ColourAt(0, 19), 2);
    EXPECT_EQ(host.ColourAt(0, 22), 4); // 'c'
    EXPECT_EQ(host.ColourAt(0, 27), 3); // "s"
    EXPECT_EQ(host.ColourAt(0, 30), 5); // )
    EXPECT_FALSE(host.Glyph(0, 30).comment);
    EXPECT_TRUE(host.Glyph(0, 32).comment); // #
    EXPECT_TRUE(host.Glyph(0, 37).comment);
    EXPECT_EQ(PythonLanguage().identifiers.at("print").declaration, "Built-in function");

    host.ui.Frames(2, host.draw);
    // The word's place is taken from the drawn text, so the hover does not depend on the font or
    // the margins. Frames must follow the move before the declaration can be drawn.
    const auto print = host.ui.FindText("print");
    ASSERT_TRUE(print.has_value());
    host.ui.MoveMouse(print->Center());
    host.ui.Frames(2, host.draw);
    // (the harness leaves spaces out of the drawn text)
    EXPECT_NE(host.ui.DrawnText().find("Built-infunction"), std::string::npos);
}

TEST(CodeColouring, CommentsFollowDoubleQuotesOnlyAndContinueOverABackslash)
{
    ColourHost host;
    host.editor.SetText("a = \"x#y\"\nb = 'x#y'\nc = 1 # note\nd = 2\ne = 3 # more \\\nstill comment\nf");
    host.ui.Frame(host.draw);
    // Index 6 is the # in both of the first two lines: double quotes hide it, single quotes do
    // not.
    EXPECT_FALSE(host.Glyph(0, 6).comment);
    EXPECT_TRUE(host.Glyph(1, 6).comment);
    EXPECT_FALSE(host.Glyph(2, 4).comment);
    EXPECT_TRUE(host.Glyph(2, 6).comment);
    EXPECT_TRUE(host.Glyph(2, 11).comment);
    EXPECT_FALSE(host.Glyph(3, 0).comment);
    EXPECT_TRUE(host.Glyph(5, 0).comment);
    EXPECT_FALSE(host.Glyph(6, 0).comment);
    // A quote inside a comment opens no string that hides the next line's
    // comment.
    host.editor.SetText("x = 1 # say \"hi\nz # real");
    host.ui.Frame(host.draw);
    EXPECT_TRUE(host.Glyph(0, 14).comment);
    EXPECT_TRUE(host.Glyph(1, 2).comment);
}

TEST(CodeColouring, ATripleQuotedBlockIsColouredWhole)
{
    ColourHost host;
    host.editor.SetText("'''doc\nmore'''\nx = 1");
    host.ui.Frame(host.draw);
    for (int i = 0; i < 6; ++i)
        EXPECT_TRUE(host.Glyph(0, i).multiLineComment) << i;
    for (int i = 0; i < 7; ++i)
        EXPECT_TRUE(host.Glyph(1, i).multiLineComment) << i;
    EXPECT_FALSE(host.Glyph(2, 0).multiLineComment);
    // An edit that opens a block recolours the lines behind it.
    host.editor.SetCursorPosition({2, 0});
    // The quotes push the old text three places right, so glyph 4 is now the blank after x.
    // Nothing closes the block, and it runs to the end of the text.
    host.editor.InsertText("'''");
    host.ui.Frame(host.draw);
    EXPECT_TRUE(host.Glyph(2, 4).multiLineComment);
}

TEST(CodeColouring, TheTokenPassColoursTenLinesAFrame)
{
    ColourHost host;
    std::string text;
    for (int i = 0; i < 35; ++i)
        text += "def\n";
    // Without its last newline the text has exactly 35 lines, the last five of which are left for
    // a fourth frame.
    text.pop_back();
    host.editor.SetText(text);
    for (int frame = 1; frame <= 3; ++frame) {
        host.ui.Frame(host.draw);
        EXPECT_EQ(host.ColourAt(frame * 10 - 1, 0), 1) << frame;
        EXPECT_EQ(host.ColourAt(30, 0), 0) << frame;
    }
    host.ui.Frame(host.draw);
    for (int line = 30; line < 35; ++line)
        EXPECT_EQ(host.ColourAt(line, 0), 1) << line;
}

TEST(CodeColouring, AVeryLongStringLiteralIsColouredAsAString)
{
    ColourHost host;
    // The literal is 50,006 characters long: the opening quote is at 4 and the closing one at
    // 50,005. A matcher that recursed for each character could run out of stack on it.
    const std::string literal = "x = \"" + std::string(50'000, 'a') + "\"";
    host.editor.SetText(literal);
    host.ui.Frame(host.draw);
    EXPECT_EQ(host.ColourAt(0, 4), 3);
    EXPECT_EQ(host.ColourAt(0, 25'000), 3);
    EXPECT_EQ(host.ColourAt(0, int(literal.size()) - 1), 3);
}

TEST(CodeColouring, PalettesSetTheChildBackgroundAndMixPreprocessorLines)
{
    ColourHost host;
    // An empty text: the child's background is the only thing drawn in
    // white under the light palette.
    const auto drawsWhite = [&] {
        for (int i = 0; i < host.ui.DrawData()->CmdListsCount; ++i)
            for (const ImDrawVert& vertex : host.ui.DrawData()->CmdLists[i]->VtxBuffer)
                if (vertex.col == 0xffffffffu)
                    return true;
        return false;
    };
    host.ui.Frames(2, host.draw);
    EXPECT_FALSE(drawsWhite());
    host.editor.SetPalette(LightPalette());
    host.ui.Frame(host.draw);
    EXPECT_TRUE(drawsWhite());
    // Colours are packed with alpha in the high byte, then blue, green and red, so 0xff800000 is a
    // half-strength blue.
    EXPECT_EQ(LightPalette()[std::size_t(CodePaletteIndex::Cursor)], 0xff000000u);
    EXPECT_EQ(DarkPalette()[std::size_t(CodePaletteIndex::Background)], 0xff101010u);
    EXPECT_EQ(RetroBluePalette()[std::size_t(CodePaletteIndex::Background)], 0xff800000u);

    host.editor.SetPalette(DarkPalette());
    host.ui.Frame(host.draw);
    // Green shows the rounding of the mix: 0xff + 0x80 = 0x17f, halved and cut down to 0xbf.
    CodeGlyph glyph('x', int(CodePaletteIndex::Number));
    glyph.preprocessor = true;
    // (ff00ff00 + ff408080) / 2 per channel
    EXPECT_EQ(host.editor.GetGlyphColor(glyph), 0xff20bf40u);
}
