// The language definitions, palettes and token matchers of the code editor
// (code_language.h).
#include "shell/code_editor/code_language.h"

#include <iterator>
#include <limits>

// [SECTION] Palette

const CodePalette& DarkPalette()
{
    // The position of an entry is its CodePaletteIndex, so the order must follow that enumeration
    // in all three palettes. The table is built on the first call and lives until the program
    // ends, so the returned reference stays valid.
    static const CodePalette palette = {
        0xff7f7f7f, 0xffd69c56, 0xff00ff00, 0xff7070e0, 0xff70a0e0, 0xffffffff, 0xff408080,
        0xffaaaaaa, 0xff9bc64d, 0xffc040a0, 0xff206020, 0xff406020, 0xff101010, 0xffe0e0e0,
        0x80a06020, 0x800020ff, 0x40f08000, 0xff707000, 0x40000000, 0x40808080, 0x40a0a0a0,
    };
    return palette;
}

const CodePalette& LightPalette()
{
    // Same order of entries as in DarkPalette; only the colours differ.
    static const CodePalette palette = {
        0xff7f7f7f, 0xffff0c06, 0xff008000, 0xff2020a0, 0xff304070, 0xff000000, 0xff406060,
        0xff404040, 0xff606010, 0xffc040a0, 0xff205020, 0xff405020, 0xffffffff, 0xff000000,
        0x80600000, 0xa00010ff, 0x80f08000, 0xff505000, 0x40000000, 0x40808080, 0x40000000,
    };
    return palette;
}

const CodePalette& RetroBluePalette()
{
    // An entry added to CodePaletteIndex needs a value at the same place here too.
    static const CodePalette palette = {
        0xff00ffff, 0xffffff00, 0xff00ff00, 0xff808000, 0xff808000, 0xffffffff, 0xff008000,
        0xff00ffff, 0xffffffff, 0xffff00ff, 0xff808080, 0xff404040, 0xff800000, 0xff0080ff,
        0x80ffff00, 0xa00000ff, 0x80ff8000, 0xff808000, 0x40000000, 0x40808080, 0x40000000,
    };
    return palette;
}

// [SECTION] Language definition

namespace {

// The token expressions both definitions use, in the order they are tried.
void AddCommonTokenExpressions(CodeLanguage& language)
{
    // FindTokenKind recognises these expressions by their exact text. A change to one of them,
    // even one that matches the same tokens, must be repeated in its table, and a change of
    // meaning in CodeTokenMatcher as well.
    language.tokenRegexStrings = {
        {"[ \\t]*#[ \\t]*[a-zA-Z_]+", CodePaletteIndex::Preprocessor},
        {"L?\\\"(\\\\.|[^\\\"])*\\\"", CodePaletteIndex::String},
        {"\\'\\\\?[^\\']\\'", CodePaletteIndex::CharLiteral},
        {"[+-]?([0-9]+([.][0-9]*)?|[.][0-9]+)([eE][+-]?[0-9]+)?[fF]?", CodePaletteIndex::Number},
        {"[+-]?[0-9]+[Uu]?[lL]?[lL]?", CodePaletteIndex::Number},
        {"0[0-7]+[Uu]?[lL]?[lL]?", CodePaletteIndex::Number},
        {"0[xX][0-9a-fA-F]+[uU]?[lL]?[lL]?", CodePaletteIndex::Number},
        {"[a-zA-Z_][a-zA-Z0-9_]*", CodePaletteIndex::Identifier},
        {"[\\[\\]\\{\\}\\!\\%\\^\\&\\*\\(\\)\\-\\+\\=\\~\\|\\<\\>\\?\\/\\;\\,\\.]", CodePaletteIndex::Punctuation},
    };
}

// A template because the name arrays have different lengths: taking the array by reference keeps
// its size, which the range loop needs.
template <typename Names>
void AddBuiltins(CodeLanguage& language, const Names& names)
{
    // Assigning through the index operator means a name listed twice simply replaces its first
    // entry.
    for (const char* name : names)
        language.identifiers[name] = CodeIdentifier{{}, "Built-in function"};
}

// The Python definition's reserved words and built-in functions.
constexpr const char* kPythonKeywords[] = {
    "False", "class", "finally",  "is",     "return", "None",   "continue", "for",   "lambda", "try", "True",
    "def",   "from",  "nonlocal", "while",  "and",    "del",    "global",   "not",   "with",   "as",  "elif",
    "if",    "or",    "yield",    "assert", "else",   "import", "pass",     "break", "except", "in",  "raise"};
constexpr const char* kPythonBuiltins[] = {
    "abs",   "all",         "any",     "ascii",   "bin",       "bool",         "bytearray",  "bytes",      "callable",
    "chr",   "classmethod", "compile", "complex", "delattr",   "dict",         "dir",        "divmod",     "enumerate",
    "eval",  "exec",        "filter",  "float",   "format",    "frozenset",    "getattr",    "globals",    "hasattr",
    "hash",  "help",        "hex",     "id",      "input",     "int",          "isinstance", "issubclass", "iter",
    "len",   "list",        "locals",  "map",     "max",       "memoryview",   "min",        "next",       "object",
    "oct",   "open",        "ord",     "pow",     "print",     "property",     "range",      "repr",       "reversed",
    "round", "set",         "setattr", "slice",   "sorted",    "staticmethod", "str",        "sum",        "super",
    "tuple", "type",        "vars",    "zip",     "__import__"};

// Builds the definition by value; PythonLanguage keeps the single lasting copy.
CodeLanguage MakePython()
{
    CodeLanguage language;
    language.name = "Python";
    // The whole array is inserted, so a new reserved word only has to be added to the array.
    language.keywords.insert(std::begin(kPythonKeywords), std::end(kPythonKeywords));
    AddBuiltins(language, kPythonBuiltins);
    // The same three quotes open and close a block, so the text alone does not tell which one is
    // meant; that depends on whether a block is already open.
    language.commentStart = "'''";
    language.commentEnd = "'''";
    language.singleLineComment = "#";
    AddCommonTokenExpressions(language);
    return language;
}

// The HLSL definition's words: reserved words, then the object types, then
// the numeric types.
constexpr const char* kHlslKeywords[] = {
    "AppendStructuredBuffer",
    "asm",
    "asm_fragment",
    "BlendState",
    "bool",
    "break",
    "Buffer",
    "ByteAddressBuffer",
    "case",
    "cbuffer",
    "centroid",
    "class",
    "column_major",
    "compile",
    "compile_fragment",
    "CompileShader",
    "const",
    "continue",
    "ComputeShader",
    "ConsumeStructuredBuffer",
    "default",
    "DepthStencilState",
    "DepthStencilView",
    "discard",
    "do",
    "double",
    "DomainShader",
    "dword",
    "else",
    "export",
    "extern",
    "false",
    "float",
    "for",
    "fxgroup",
    "GeometryShader",
    "groupshared",
    "half",
    "Hullshader",
    "if",
    "in",
    "inline",
    "inout",
    "InputPatch",
    "int",
    "interface",
    "line",
    "lineadj",
    "linear",
    "LineStream",
    "matrix",
    "min16float",
    "min10float",
    "min16int",
    "min12int",
    "min16uint",
    "namespace",
    "nointerpolation",
    "noperspective",
    "NULL",
    "out",
    "OutputPatch",
    "packoffset",
    "pass",
    "pixelfragment",
    "PixelShader",
    "point",
    "PointStream",
    "precise",
    "RasterizerState",
    "RenderTargetView",
    "return",
    "register",
    "row_major",
    "RWBuffer",
    "RWByteAddressBuffer",
    "RWStructuredBuffer",
    "RWTexture1D",
    "RWTexture1DArray",
    "RWTexture2D",
    "RWTexture2DArray",
    "RWTexture3D",
    "sample",
    "sampler",
    "SamplerState",
    "SamplerComparisonState",
    "shared",
    "snorm",
    "stateblock",
    "stateblock_state",
    "static",
    "string",
    "struct",
    "switch",
    "StructuredBuffer",
    "tbuffer",
    "technique",
    "technique10",
    "technique11",
    "texture",
    "Texture1D",
    "Texture1DArray",
    "Texture2D",
    "Texture2DArray",
    "Texture2DMS",
    "Texture2DMSArray",
    "Texture3D",
    "TextureCube",
    "TextureCubeArray",
    "true",
    "typedef",
    "triangle",
    "triangleadj",
    "TriangleStream",
    "uint",
    "uniform",
    "unorm",
    "unsigned",
    "vector",
    "vertexfragment",
    "VertexShader",
    "void",
    "volatile",
    "while",
    "bool1",
    "bool2",
    "bool3",
    "bool4",
    "double1",
    "double2",
    "double3",
    "double4",
    "float1",
    "float2",
    "float3",
    "float4",
    "int1",
    "int2",
    "int3",
    "int4",
    "uint1",
    "uint2",
    "uint3",
    "uint4",
    "dword1",
    "dword2",
    "dword3",
    "dword4",
    "half1",
    "half2",
    "half3",
    "half4",
    "float1x1",
    "float2x1",
    "float3x1",
    "float4x1",
    "float1x2",
    "float2x2",
    "float3x2",
    "float4x2",
    "float1x3",
    "float2x3",
    "float3x3",
    "float4x3",
    "float1x4",
    "float2x4",
    "float3x4",
    "float4x4",
    "half1x1",
    "half2x1",
    "half3x1",
    "half4x1",
    "half1x2",
    "half2x2",
    "half3x2",
    "half4x2",
    "half1x3",
    "half2x3",
    "half3x3",
    "half4x3",
    "half1x4",
    "half2x4",
    "half3x4",
    "half4x4",
};

// The HLSL definition's intrinsic functions.
constexpr const char* kHlslBuiltins[] = {
    "abort",
    "abs",
    "acos",
    "all",
    "AllMemoryBarrier",
    "AllMemoryBarrierWithGroupSync",
    "any",
    "asdouble",
    "asfloat",
    "asin",
    "asint",
    "asuint",
    "atan",
    "atan2",
    "ceil",
    "CheckAccessFullyMapped",
    "clamp",
    "clip",
    "cos",
    "cosh",
    "countbits",
    "cross",
    "D3DCOLORtoUBYTE4",
    "ddx",
    "ddx_coarse",
    "ddx_fine",
    "ddy",
    "ddy_coarse",
    "ddy_fine",
    "degrees",
    "determinant",
    "DeviceMemoryBarrier",
    "DeviceMemoryBarrierWithGroupSync",
    "distance",
    "dot",
    "dst",
    "errorf",
    "EvaluateAttributeAtCentroid",
    "EvaluateAttributeAtSample",
    "EvaluateAttributeSnapped",
    "exp",
    "exp2",
    "f16tof32",
    "f32tof16",
    "faceforward",
    "firstbithigh",
    "firstbitlow",
    "floor",
    "fma",
    "fmod",
    "frac",
    "frexp",
    "fwidth",
    "GetRenderTargetSampleCount",
    "GetRenderTargetSamplePosition",
    "GroupMemoryBarrier",
    "GroupMemoryBarrierWithGroupSync",
    "InterlockedAdd",
    "InterlockedAnd",
    "InterlockedCompareExchange",
    "InterlockedCompareStore",
    "InterlockedExchange",
    "InterlockedMax",
    "InterlockedMin",
    "InterlockedOr",
    "InterlockedXor",
    "isfinite",
    "isinf",
    "isnan",
    "ldexp",
    "length",
    "lerp",
    "lit",
    "log",
    "log10",
    "log2",
    "mad",
    "max",
    "min",
    "modf",
    "msad4",
    "mul",
    "noise",
    "normalize",
    "pow",
    "printf",
    "Process2DQuadTessFactorsAvg",
    "Process2DQuadTessFactorsMax",
    "Process2DQuadTessFactorsMin",
    "ProcessIsolineTessFactors",
    "ProcessQuadTessFactorsAvg",
    "ProcessQuadTessFactorsMax",
    "ProcessQuadTessFactorsMin",
    "ProcessTriTessFactorsAvg",
    "ProcessTriTessFactorsMax",
    "ProcessTriTessFactorsMin",
    "radians",
    "rcp",
    "reflect",
    "refract",
    "reversebits",
    "round",
    "rsqrt",
    "saturate",
    "sign",
    "sin",
    "sincos",
    "sinh",
    "smoothstep",
    "sqrt",
    "step",
    "tan",
    "tanh",
    "tex1D",
    "tex1Dbias",
    "tex1Dgrad",
    "tex1Dlod",
    "tex1Dproj",
    "tex2D",
    "tex2Dbias",
    "tex2Dgrad",
    "tex2Dlod",
    "tex2Dproj",
    "tex3D",
    "tex3Dbias",
    "tex3Dgrad",
    "tex3Dlod",
    "tex3Dproj",
    "texCUBE",
    "texCUBEbias",
    "texCUBEgrad",
    "texCUBElod",
    "texCUBEproj",
    "transpose",
    "trunc",
};

// Built in the same way as the Python definition and with the same token expressions. The
// differences are the word lists and the comment markers, which here have distinct opening and
// closing forms.
CodeLanguage MakeHlsl()
{
    CodeLanguage language;
    language.name = "HLSL";
    language.keywords.insert(std::begin(kHlslKeywords), std::end(kHlslKeywords));
    AddBuiltins(language, kHlslBuiltins);
    language.commentStart = "/*";
    language.commentEnd = "*/";
    language.singleLineComment = "//";
    AddCommonTokenExpressions(language);
    return language;
}

} // namespace

const CodeLanguage& PythonLanguage()
{
    // Built once, on the first call, and shared by all callers, who get a read-only reference.
    static const CodeLanguage language = MakePython();
    return language;
}

const CodeLanguage& HlslLanguage()
{
    // Kept separately from the Python definition, so each one is built only when it is first asked
    // for.
    static const CodeLanguage language = MakeHlsl();
    return language;
}

// [SECTION] Token matching

bool FindTokenKind(std::string_view expression, CodeTokenKind& kind)
{
    // Maps the text of an expression to the hand-written matcher that does the same work. The
    // views point at string literals, so they stay valid as long as the table.
    static const std::pair<std::string_view, CodeTokenKind> known[] = {
        {"[ \\t]*#[ \\t]*[a-zA-Z_]+", CodeTokenKind::Preprocessor},
        {"L?\\\"(\\\\.|[^\\\"])*\\\"", CodeTokenKind::String},
        {"\\'\\\\?[^\\']\\'", CodeTokenKind::CharLiteral},
        {"[+-]?([0-9]+([.][0-9]*)?|[.][0-9]+)([eE][+-]?[0-9]+)?[fF]?", CodeTokenKind::Float},
        {"[+-]?[0-9]+[Uu]?[lL]?[lL]?", CodeTokenKind::Integer},
        {"0[0-7]+[Uu]?[lL]?[lL]?", CodeTokenKind::Octal},
        {"0[xX][0-9a-fA-F]+[uU]?[lL]?[lL]?", CodeTokenKind::Hexadecimal},
        {"[a-zA-Z_][a-zA-Z0-9_]*", CodeTokenKind::Identifier},
        {"[\\[\\]\\{\\}\\!\\%\\^\\&\\*\\(\\)\\-\\+\\=\\~\\|\\<\\>\\?\\/\\;\\,\\.]", CodeTokenKind::Punctuation},
    };
    for (const auto& [text, k] : known) {
        // The comparison is byte for byte. An expression written differently is not found, even if
        // it is equivalent.
        if (text == expression) {
            kind = k;
            return true;
        }
    }
    // On failure kind keeps the value the caller gave it, so the result has to be checked before
    // kind is used.
    return false;
}

namespace {

// These character tests cover ASCII only and ignore the locale. Bytes of a multi-byte UTF-8
// character fail all of them, which is how the bracketed ranges in the expressions behave.
bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}
bool IsOctalDigit(char c)
{
    return c >= '0' && c <= '7';
}
bool IsHexDigit(char c)
{
    return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
// The underscore counts as a letter, but digits do not; the Identifier case adds them after the
// first character.
bool IsLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}
// Line breaks are left out, just as in the [ \t] of the preprocessor expression.
bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

// Integer suffix [uU]?[lL]?[lL]? from `i`; returns the position after it.
std::size_t SkipIntegerSuffix(std::string_view s, std::size_t i)
{
    // Each part is optional and the order is fixed: after the digit of "1ULL" all three letters
    // are taken, while "1LUL" stops after the first L. With no suffix, i comes back unchanged.
    if (i < s.size() && (s[i] == 'u' || s[i] == 'U'))
        ++i;
    for (int k = 0; k < 2 && i < s.size() && (s[i] == 'l' || s[i] == 'L'); ++k)
        ++i;
    return i;
}

// Returns the length of the number at p, or 0 if none starts there. "1.5e+3f" gives 7. A plain
// "12" also matches, with length 2, because the fraction and the exponent are both optional.
std::size_t MatchFloat(std::string_view s, std::size_t p)
{
    std::size_t i = p;
    if (i < s.size() && (s[i] == '+' || s[i] == '-'))
        ++i;
    if (i < s.size() && IsDigit(s[i])) {
        while (i < s.size() && IsDigit(s[i]))
            ++i;
        if (i < s.size() && s[i] == '.') {
            // Digits after the point are optional when there are some before it, so "5." gives 2.
            ++i;
            while (i < s.size() && IsDigit(s[i]))
                ++i;
        }
    } else if (i + 1 < s.size() && s[i] == '.' && IsDigit(s[i + 1])) {
        // Without leading digits the point needs a digit after it: ".5" gives 2, while a lone "."
        // gives 0 and is left to the punctuation matcher.
        i += 2;
        while (i < s.size() && IsDigit(s[i]))
            ++i;
    } else {
        return 0;
    }
    // The exponent is taken only whole.
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        // The exponent is read with a second index, so i does not move if it turns out to be
        // incomplete. "1e+" therefore gives 1, and the "e+" is left for later tokens.
        std::size_t j = i + 1;
        if (j < s.size() && (s[j] == '+' || s[j] == '-'))
            ++j;
        if (j < s.size() && IsDigit(s[j])) {
            while (j < s.size() && IsDigit(s[j]))
                ++j;
            // At least one exponent digit was found, so the whole exponent is accepted.
            i = j;
        }
    }
    if (i < s.size() && (s[i] == 'f' || s[i] == 'F'))
        ++i;
    return i - p;
}

} // namespace

// Returns the length in bytes of a token of this kind that starts exactly at p, or 0 for no match.
// It does not search ahead. The String case fills a table in the matcher on first use.
std::size_t CodeTokenMatcher::Match(CodeTokenKind kind, std::size_t p)
{
    const std::string_view s = m_line;
    const std::size_t n = s.size();
    // The cases below read s[p] without a test of their own and depend on this one.
    if (p >= n)
        return 0;
    switch (kind) {
    // Blanks before and after the # are part of the token: "  # include" gives 2 + 1 + 1 + 7 = 11.
    case CodeTokenKind::Preprocessor: {
        std::size_t i = p;
        while (i < n && IsBlank(s[i]))
            ++i;
        if (i >= n || s[i] != '#')
            return 0;
        ++i;
        while (i < n && IsBlank(s[i]))
            ++i;
        const std::size_t word = i;
        while (i < n && IsLetter(s[i]))
            ++i;
        // A # without a word after it is not a match. Digits end the word, so "#if1" gives 3.
        return i > word ? i - p : 0;
    }
    case CodeTokenKind::String:
        return MatchString(p);
    case CodeTokenKind::CharLiteral:
        if (s[p] != '\'')
            return 0;
        // With the optional backslash first, then without it.
        if (p + 3 < n && s[p + 1] == '\\' && s[p + 2] != '\'' && s[p + 3] == '\'')
            return 4;
        // Here a backslash may itself be the character. For quote, backslash, quote, the four-byte
        // form fails because a quote follows the backslash, and this test gives 3.
        if (p + 2 < n && s[p + 1] != '\'' && s[p + 2] == '\'')
            return 3;
        return 0;
    case CodeTokenKind::Float:
        return MatchFloat(s, p);
    // "-42u" gives 4. A sign without digits gives 0, because i has not moved past the start of the
    // digits.
    case CodeTokenKind::Integer: {
        std::size_t i = p;
        if (s[i] == '+' || s[i] == '-')
            ++i;
        const std::size_t digits = i;
        while (i < n && IsDigit(s[i]))
            ++i;
        return i > digits ? SkipIntegerSuffix(s, i) - p : 0;
    }
    // At least one octal digit must follow the zero. "0" and "089" give 0, "017L" gives 4, and
    // "0178" gives 3 because the 8 ends the run.
    case CodeTokenKind::Octal: {
        if (s[p] != '0')
            return 0;
        std::size_t i = p + 1;
        while (i < n && IsOctalDigit(s[i]))
            ++i;
        return i > p + 1 ? SkipIntegerSuffix(s, i) - p : 0;
    }
    // "0x1Fu" gives 5, while "0x" without a digit gives 0. No sign is accepted here or in the
    // octal case.
    case CodeTokenKind::Hexadecimal: {
        if (p + 1 >= n || s[p] != '0' || (s[p + 1] != 'x' && s[p + 1] != 'X'))
            return 0;
        std::size_t i = p + 2;
        while (i < n && IsHexDigit(s[i]))
            ++i;
        return i > p + 2 ? SkipIntegerSuffix(s, i) - p : 0;
    }
    // The first character may not be a digit: "x1" gives 2 and "1x" gives 0.
    case CodeTokenKind::Identifier: {
        if (!IsLetter(s[p]))
            return 0;
        std::size_t i = p + 1;
        while (i < n && (IsLetter(s[i]) || IsDigit(s[i])))
            ++i;
        return i - p;
    }
    // One character at a time, so "+=" takes two matches. The list must hold the same characters
    // as the punctuation expression.
    case CodeTokenKind::Punctuation:
        return std::string_view("[]{}!%^&*()-+=~|<>?/;,.").find(s[p]) != std::string_view::npos ? 1 : 0;
    }
    // Reached only if kind holds a value that none of the cases names.
    return 0;
}

// The body (\\.|[^"])* tried as a backtracking engine tries it: an escape
// pair first, then one character that is not a quote, and only then the
// closing quote. Whether a body starting at i can end, and where, depends
// on i alone, so the ends are found once from the line's end backwards.
std::size_t CodeTokenMatcher::MatchString(std::size_t p)
{
    const std::string_view s = m_line;
    const std::size_t n = s.size();
    // The index of the opening quote: p itself, or p + 1 after the optional L. An L with anything
    // else behind it is no string.
    std::size_t quote = p;
    if (s[p] == 'L' && p + 1 < n && s[p + 1] == '"')
        quote = p + 1;
    else if (s[p] != '"')
        return 0;
    // The ends are kept as 32-bit numbers and can be as large as n, so a longer line is reported
    // as having no string instead of storing a cut-off position.
    if (n >= std::numeric_limits<std::uint32_t>::max())
        return 0;
    // The table depends only on the line, so the first string test fills it in one pass and later
    // ones just look up their end. It must not outlive a change of m_line.
    if (!m_stringEndsReady) {
        // Zero means that no end exists; a real end is at least 1. The extra entries keep the
        // reads at i + 1, i + 2 and quote + 1 inside the table even at the last byte.
        m_stringEnd.assign(n + 2, 0);
        // The loop must run backwards because each entry is worked out from the one or two entries
        // after it.
        for (std::size_t i = n; i-- > 0;) {
            std::uint32_t end = 0;
            // '.' takes any character but a line break.
            if (s[i] == '\\' && i + 1 < n && s[i + 1] != '\n' && s[i + 1] != '\r')
                end = m_stringEnd[i + 2];
            // Falls back to taking the backslash as a plain character. In the line "a\" the pair
            // runs off the end and gives 0, but the entry after the backslash gives 4, so the
            // string closes there.
            if (end == 0 && s[i] != '"')
                end = m_stringEnd[i + 1];
            // A quote cannot be part of the body, so it ends the string. In "a\"b" the quote at 3
            // has end 4, but the backslash at 2 skips it and takes the end 6 from the entry at 4.
            if (end == 0 && s[i] == '"')
                end = static_cast<std::uint32_t>(i + 1);
            m_stringEnd[i] = end;
        }
        m_stringEndsReady = true;
    }
    // The stored end is a position in the line, so subtracting p gives the length with the L
    // included: for L"ab" at 0 the end is 5 and so is the length.
    const std::uint32_t end = m_stringEnd[quote + 1];
    if (end != 0)
        return end - p;
    // "L" followed by a quote that opens no string: without the optional
    // "L" the expression needs a quote at p, which is the "L".
    return 0;
}
