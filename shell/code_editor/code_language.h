#pragma once
// What the code editor colours and how: the language definitions
// (Python for event scripts, HLSL as the widget's first language), the
// three palettes, and the token matcher.
//
// The token expressions of a definition are regular expressions kept as
// text. The editor does not run a general regular-expression engine over
// the text: a backtracking engine recurses once per character, and a line
// holding a long string literal exhausts the stack. Each known expression
// is matched instead by a matcher of its own that reads the line once and
// gives the same match as an ECMAScript engine anchored at the position.
//
// Index
//   [SECTION] Palette
//   [SECTION] Language definition
//   [SECTION] Token matching
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

// [SECTION] Palette

enum class CodePaletteIndex : std::uint8_t {
    Default,
    Keyword,
    Number,
    String,
    CharLiteral,
    Punctuation,
    Preprocessor,
    Identifier,
    KnownIdentifier,
    PreprocIdentifier,
    Comment,
    MultiLineComment,
    Background,
    Cursor,
    Selection,
    ErrorMarker,
    Breakpoint,
    LineNumber,
    CurrentLineFill,
    CurrentLineFillInactive,
    CurrentLineEdge,
    Max
};

constexpr std::size_t kCodePaletteSize = static_cast<std::size_t>(CodePaletteIndex::Max);

// Colours packed as ImGui packs them: alpha in the top byte, red lowest.
using CodePalette = std::array<std::uint32_t, kCodePaletteSize>;

const CodePalette& DarkPalette();
const CodePalette& LightPalette();
const CodePalette& RetroBluePalette();

// [SECTION] Language definition

struct CodeCoordinates {
    std::int32_t line = 0;
    std::int32_t column = 0;

    friend bool operator==(const CodeCoordinates&, const CodeCoordinates&) = default;
    friend auto operator<=>(const CodeCoordinates&, const CodeCoordinates&) = default;
};

struct CodeIdentifier {
    CodeCoordinates location;
    std::string declaration;
};

struct CodeLanguage {
    std::string name;
    // Looked up for every word the colouring pass meets.
    std::unordered_set<std::string> keywords;
    std::unordered_map<std::string, CodeIdentifier> identifiers;
    std::unordered_map<std::string, CodeIdentifier> preprocIdentifiers;
    std::string commentStart, commentEnd, singleLineComment;
    char preprocChar = '#';
    bool autoIndentation = true;
    std::vector<std::pair<std::string, CodePaletteIndex>> tokenRegexStrings;
    bool caseSensitive = true;
};

// Built on first use, shared afterwards.
const CodeLanguage& PythonLanguage();
const CodeLanguage& HlslLanguage();

// [SECTION] Token matching

// One compiled token expression.
enum class CodeTokenKind : std::uint8_t {
    Preprocessor, // [ \t]*#[ \t]*[a-zA-Z_]+
    String,       // L?"(\\.|[^"])*"
    CharLiteral,  // '\\?[^']'
    Float,        // [+-]?([0-9]+([.][0-9]*)?|[.][0-9]+)([eE][+-]?[0-9]+)?[fF]?
    Integer,      // [+-]?[0-9]+[Uu]?[lL]?[lL]?
    Octal,        // 0[0-7]+[Uu]?[lL]?[lL]?
    Hexadecimal,  // 0[xX][0-9a-fA-F]+[uU]?[lL]?[lL]?
    Identifier,   // [a-zA-Z_][a-zA-Z0-9_]*
    Punctuation   // one of []{}!%^&*()-+=~|<>?/;,.
};

// The matcher for a token expression as the definitions write it; false
// for an expression this editor has no matcher for.
bool FindTokenKind(std::string_view expression, CodeTokenKind& kind);

// Matches token expressions at positions of one line. The string
// expression's ends are worked out once per line (from the line's end
// backwards), so a line of many strings is still read a bounded number of
// times.
class CodeTokenMatcher {
public:
    explicit CodeTokenMatcher(std::string_view line) : m_line(line) {}
    // The length of the match anchored at `position`; 0 when none.
    std::size_t Match(CodeTokenKind kind, std::size_t position);

private:
    std::size_t MatchString(std::size_t position);

    std::string_view m_line;
    // For each position inside a string: where the string ends (one past
    // its closing quote), or 0 when no closing quote can be reached.
    std::vector<std::uint32_t> m_stringEnd;
    bool m_stringEndsReady = false;
};
