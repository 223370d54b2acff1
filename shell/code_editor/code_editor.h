#pragma once
// CodeEditor: a multi-line source editor, an immediate-mode Dear ImGui
// widget that knows nothing of scripts (the event scripts' editor uses it).
// Render draws one frame in a child window: keyboard and mouse, the
// colouring brought up to date (a comment pass over the whole text, a token
// pass of ten lines a frame), then the visible lines with numbers,
// selection, cursor and whitespace marks.
//
// Text is UTF-8, one glyph per byte. A broken byte sequence counts as one
// character per byte, so no move or deletion splits a character or reads
// past a line's end. Undo keeps one record per edit, up to a byte budget
// (the oldest records go first); paste and SetText insert whole runs of
// glyphs at once, so a long text goes in in one pass.
//
// The sources, by concern: code_editor.cpp (text model), _moves (selection
// and cursor), _edits, _undo, _input (the frame, keyboard and mouse),
// _colouring and _draw; code_language.* holds what is coloured and how.
//
// Index
//   [SECTION] Text model
//   [SECTION] Editor
#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "shell/code_editor/code_language.h"

struct ImDrawList;
struct ImFont;
struct ImFontGlyph;
struct ImVec2;

// [SECTION] Text model

struct CodeGlyph {
    std::int32_t colorIndex = 0;
    char character = 0;
    bool comment = false;
    bool multiLineComment = false;
    bool preprocessor = false;

    explicit CodeGlyph(char c, std::int32_t colour = 0) : colorIndex(colour), character(c) {}
};

using CodeLine = std::vector<CodeGlyph>;

struct CodeEditorState {
    CodeCoordinates selectionStart;
    CodeCoordinates selectionEnd;
    CodeCoordinates cursorPosition;
};

struct CodeUndoRecord {
    std::string added;
    CodeCoordinates addedStart, addedEnd;
    std::string removed;
    CodeCoordinates removedStart, removedEnd;
    CodeEditorState before, after;

    std::size_t Bytes() const { return sizeof(CodeUndoRecord) + added.size() + removed.size(); }
};

enum class CodeSelectionMode : std::uint8_t { Normal, Word, Line };

// [SECTION] Editor

class CodeEditor {
public:
    // The undo history is kept within this many bytes of text and records.
    static constexpr std::size_t kUndoByteBudget = std::size_t(64) << 20;

    CodeEditor();

    // Text
    void SetText(std::string_view text);
    std::string GetText() const;
    std::string GetText(const CodeCoordinates& start, const CodeCoordinates& end) const;
    void InsertText(std::string_view text);
    void SetLanguageDefinition(const CodeLanguage& language);
    const CodeLanguage& GetLanguageDefinition() const { return m_language; }
    void SetPalette(const CodePalette& palette) { m_paletteBase = palette; }
    const CodePalette& GetPalette() const { return m_paletteBase; }
    void SetTabSize(int size);
    int GetTabSize() const { return m_tabSize; }
    int GetTotalLines() const { return static_cast<int>(m_lines.size()); }
    const std::vector<CodeLine>& Lines() const { return m_lines; }

    void SetReadOnly(bool value) { m_readOnly = value; }
    bool IsReadOnly() const { return m_readOnly; }
    bool IsOverwrite() const { return m_overwrite; }
    void SetShowWhitespaces(bool value) { m_showWhitespaces = value; }
    void SetColorizerEnable(bool value) { m_colorizerEnabled = value; }
    void SetHandleKeyboardInputs(bool value) { m_handleKeyboard = value; }
    void SetHandleMouseInputs(bool value) { m_handleMouse = value; }
    void SetImGuiChildIgnored(bool value) { m_ignoreChildWindow = value; }
    bool IsTextChanged() const { return m_textChanged; }
    bool IsCursorPositionChanged() const { return m_cursorPositionChanged; }
    void SetBreakpoints(std::set<int> lines) { m_breakpoints = std::move(lines); }
    const std::set<int>& GetBreakpoints() const { return m_breakpoints; }
    void SetErrorMarkers(std::map<int, std::string> markers) { m_errorMarkers = std::move(markers); }
    const std::map<int, std::string>& GetErrorMarkers() const { return m_errorMarkers; }

    // Selection and cursor
    CodeCoordinates GetCursorPosition() const { return GetActualCursorCoordinates(); }
    void SetCursorPosition(const CodeCoordinates& position);
    void SetSelectionStart(const CodeCoordinates& position);
    void SetSelectionEnd(const CodeCoordinates& position);
    void SetSelection(const CodeCoordinates& start, const CodeCoordinates& end,
                      CodeSelectionMode mode = CodeSelectionMode::Normal);
    const CodeEditorState& GetState() const { return m_state; }
    bool HasSelection() const { return m_state.selectionEnd > m_state.selectionStart; }
    std::string GetSelectedText() const { return GetText(m_state.selectionStart, m_state.selectionEnd); }
    void SelectAll();

    void MoveUp(int amount = 1, bool select = false);
    void MoveDown(int amount = 1, bool select = false);
    void MoveLeft(int amount = 1, bool select = false, bool wordMode = false);
    void MoveRight(int amount = 1, bool select = false, bool wordMode = false);
    void MoveTop(bool select = false);
    void MoveBottom(bool select = false);
    void MoveHome(bool select = false);
    void MoveEnd(bool select = false);

    // Edits
    void EnterCharacter(char16_t character, bool shift);
    void Backspace();
    void Delete();
    void Copy();
    void Cut();
    void Paste();
    void Undo(int steps = 1);
    void Redo(int steps = 1);
    bool CanUndo() const { return !m_readOnly && m_undoIndex > 0; }
    bool CanRedo() const { return !m_readOnly && m_undoIndex < m_undoBuffer.size(); }
    const std::vector<CodeUndoRecord>& UndoRecords() const { return m_undoBuffer; }
    std::size_t UndoIndex() const { return m_undoIndex; }
    std::size_t UndoBytes() const { return m_undoBytes; }
    void SetUndoByteBudget(std::size_t bytes) { m_undoBudget = bytes; }

    // Drawing
    void Render(const char* title, float width = 0.0f, float height = 0.0f, bool border = false);
    // The child window's scroll position as the last frame drew it.
    float GetLastScrollX() const { return m_lastScrollX; }
    float GetLastScrollY() const { return m_lastScrollY; }
    float GetTextStart() const { return m_textStart; }
    float GetLineHeight() const { return m_charAdvanceY; }

    // Colouring
    void Colorize(int fromLine = 0, int count = -1);
    std::uint32_t GetGlyphColor(const CodeGlyph& glyph) const;

private:
    // Columns and glyph indices
    int CharacterLength(const CodeLine& line, int index) const;
    int PreviousCharacterStart(const CodeLine& line, int index) const;
    int CharacterIndex(const CodeCoordinates& at) const;
    int CharacterColumn(int line, int index) const;
    int LineMaxColumn(int line) const;
    int NextTabStop(int column) const;
    CodeCoordinates SanitizeCoordinates(const CodeCoordinates& value) const;
    CodeCoordinates GetActualCursorCoordinates() const { return SanitizeCoordinates(m_state.cursorPosition); }
    bool IsOnWordBoundary(const CodeCoordinates& at) const;
    CodeCoordinates FindWordStart(const CodeCoordinates& from) const;
    CodeCoordinates FindWordEnd(const CodeCoordinates& from) const;
    CodeCoordinates FindNextWord(const CodeCoordinates& from) const;
    std::string GetWordAt(const CodeCoordinates& at) const;
    std::string CurrentLineText() const;

    // Changes of the text
    void DeleteRange(const CodeCoordinates& start, const CodeCoordinates& end);
    int InsertTextAt(CodeCoordinates& where, std::string_view text);
    void RemoveLines(int start, int end);
    void InsertLine(int index);
    void ShiftMarkers(int fromLine, int delta);
    void DeleteSelection();
    // DeleteSelection, with what it removes kept in the record for undo.
    void DeleteSelectionInto(CodeUndoRecord& record);
    // Removes [start, end), with what it removes kept in the record for undo.
    void RemoveRangeInto(CodeUndoRecord& record, const CodeCoordinates& start, const CodeCoordinates& end);
    void AddUndo(CodeUndoRecord record);
    void UndoRecord(const CodeUndoRecord& record);
    void RedoRecord(const CodeUndoRecord& record);
    // One half of replaying a record: a recorded text taken out of or put
    // back into start..end, with the lines around it coloured again.
    void RemoveRecordedText(const std::string& text, const CodeCoordinates& start, const CodeCoordinates& end);
    void InsertRecordedText(const std::string& text, const CodeCoordinates& start, const CodeCoordinates& end);
    void IndentBlock(bool shift);
    void AfterMove(const CodeCoordinates& oldPosition, bool select, CodeSelectionMode mode);

    // Frames
    void HandleKeyboardInputs();
    void HandleMouseInputs();
    void ColorizeInternal();
    void ColorizeRange(int fromLine, int toLine);
    // What the comment pass carries from the end of one line to the next.
    struct LineEntryState {
        bool inString = false;
        bool inSingleLineComment = false;
        bool inPreprocessor = false;
        bool commentOpen = false;
        bool firstCharPending = true;
        bool continuesLine = false; // the previous line ended with a backslash
        friend bool operator==(const LineEntryState&, const LineEntryState&) = default;
    };
    void ColorizeComments();
    void MarkCommentsInLine(int line, LineEntryState& state);
    void ShiftPendingRanges(int index, int count);
    float CharacterWidth(const CodeLine& line, int index, int length) const;
    float TabStopX(float x) const;
    void Draw();
    // The steps of drawing one visible line, and what is drawn over them.
    struct DrawContext;
    void DrawLineSelection(const DrawContext& frame, int lineNo, const CodeCoordinates& lineEndCoord);
    void DrawLineMarkers(const DrawContext& frame, int lineNo);
    void DrawLineNumber(const DrawContext& frame, int lineNo);
    void DrawCurrentLine(const DrawContext& frame, int lineNo);
    float DrawLineGlyphs(DrawContext& frame, int lineNo, bool& clipped);
    void DrawDeclarationTooltip();
    void DrawSpaceDots(ImDrawList* drawList, std::vector<ImVec2>& dots);
    bool WriteGlyphQuad(ImDrawList* drawList, const ImFontGlyph& shape, float x, float y, std::uint32_t colour) const;
    void EnsureCursorVisible();
    float TextDistanceToLineStart(const CodeCoordinates& to) const;
    CodeCoordinates ScreenPosToCoordinates(float x, float y) const;
    int PageLines() const;

    float m_lineSpacing = 1.0f;
    std::vector<CodeLine> m_lines;
    // The comment pass's state at the start of each line (kept beside the
    // lines), so a change is followed only as far as it reaches.
    std::vector<LineEntryState> m_lineEntry;
    int m_commentDirtyMin = 0;
    int m_commentDirtyMax = 0;
    CodeEditorState m_state;
    std::vector<CodeUndoRecord> m_undoBuffer;
    std::size_t m_undoIndex = 0;
    std::size_t m_undoBytes = 0;
    std::size_t m_undoBudget = kUndoByteBudget;
    int m_tabSize = 4;
    bool m_overwrite = false;
    bool m_readOnly = false;
    bool m_withinRender = false;
    bool m_scrollToCursor = false;
    bool m_scrollToTop = false;
    bool m_textChanged = false;
    bool m_colorizerEnabled = true;
    float m_textStart = 20.0f;
    int m_leftMargin = 10;
    bool m_cursorPositionChanged = false;
    int m_colorRangeMin = 0;
    int m_colorRangeMax = 0;
    CodeSelectionMode m_selectionMode = CodeSelectionMode::Normal;
    bool m_handleKeyboard = true;
    bool m_handleMouse = true;
    bool m_ignoreChildWindow = false;
    bool m_showWhitespaces = true;
    CodePalette m_paletteBase;
    CodePalette m_palette;
    CodeLanguage m_language;
    std::vector<std::pair<CodeTokenKind, CodePaletteIndex>> m_tokenMatchers;
    bool m_checkComments = true;
    std::set<int> m_breakpoints;
    std::map<int, std::string> m_errorMarkers;
    float m_charAdvanceX = 0.0f, m_charAdvanceY = 0.0f;
    float m_spaceWidth = 0.0f;
    // The font of the frame being rendered and its scale (null outside).
    ImFont* m_font = nullptr;
    float m_fontScale = 1.0f;
    float m_lastScrollX = 0.0f, m_lastScrollY = 0.0f;
    CodeCoordinates m_interactiveStart, m_interactiveEnd;
    std::int64_t (*m_clock)();
    std::int64_t m_startTime = 0;
    float m_lastClick = -1.0f;
};
