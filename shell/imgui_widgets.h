#pragma once
// The program's own helpers around Dear ImGui that many panels share:
// coloured buttons, a disabled scope, text fields with fixed settings, the
// owner-bound edit widgets that keep an edit of one object from landing on
// another, and the GUI fonts with the Japanese glyph ranges. UI thread only,
// inside an ImGui frame (fonts: before the first frame of a context).
//
// Index
//   [SECTION] Buttons and scopes
//   [SECTION] Text fields
//   [SECTION] Owner-bound widgets
//   [SECTION] Fonts
//   [SECTION] Keys
#include <cstddef>
#include <string>

#include <imgui.h>

// [SECTION] Buttons and scopes
bool HueButton(const char* label, float hue);
bool HueToggleButton(const char* label, float hue, bool on);
// An image button whose identity comes from `stringId`, not the texture.
bool ImageButtonWithId(const char* stringId, ImTextureID textureId, const ImVec2& size,
                       const ImVec2& uv0 = ImVec2(0, 0), const ImVec2& uv1 = ImVec2(1, 1), int framePadding = -1,
                       const ImVec4& background = ImVec4(0, 0, 0, 0), const ImVec4& tint = ImVec4(1, 1, 1, 1));
// With the flag set the items in between are inert and drawn at half alpha.
void PushDisabled(bool flag);
void PopDisabled(bool flag);

// [SECTION] Text fields
// Fields whose typed value counts once the field is left: by Return, by
// Tab, by a click anywhere else (on the button that runs the window's
// command too) or by the field going inactive in any other way. Esc takes
// the typed value back. While typing, the value stays with the field; the
// step buttons count at once. True on the frame the value changes.
bool InputIntOnLeave(const char* label, int* value, int step = 1, int fastStep = 100);
bool InputFloatOnLeave(const char* label, float* value, float step = 0.0f, float fastStep = 0.0f,
                       const char* format = "%.3f");
bool InputDoubleOnLeave(const char* label, double* value, double step = 0.0, double fastStep = 0.0,
                        const char* format = "%.6f");
bool InputFloat3OnLeave(const char* label, float value[3], const char* format = "%.3f");
// Undo/redo off.
bool InputTextOnLeave(const char* label, char* buffer, std::size_t size);
// Full available width, `lines` text lines high, tab input, no undo/redo.
bool InputTextMultilineLines(const char* label, char* buffer, std::size_t size, int lines, bool readOnly);

// [SECTION] Owner-bound widgets
// Each returns true only for a change made for this owner: an edit begun
// for another owner on the same label is dropped, never applied here. With
// ImGuiInputTextFlags_EnterReturnsTrue a number field takes its typed value
// once it is left, as the fields above; the text field always does.
bool OwnedColorEdit3(const void* owner, const char* label, float colour[3], ImGuiColorEditFlags flags = 0);
bool OwnedInputDouble(const void* owner, const char* label, double* value, double step = 0.0, double fastStep = 0.0,
                      const char* format = "%.6f", ImGuiInputTextFlags flags = 0);
bool OwnedInputFloat(const void* owner, const char* label, float* value, float step = 0.0f, float fastStep = 0.0f,
                     const char* format = "%.3f", ImGuiInputTextFlags flags = 0);
bool OwnedInputFloat3(const void* owner, const char* label, float value[3], const char* format = "%.3f",
                      ImGuiInputTextFlags flags = 0);
bool OwnedInputInt(const void* owner, const char* label, int* value, int step = 1, int fastStep = 100,
                   ImGuiInputTextFlags flags = 0);
bool OwnedInputText(const void* owner, const char* label, char* buffer, std::size_t size);
bool OwnedInputTextMultiline(const void* owner, const char* label, char* buffer, std::size_t size, int lines,
                             bool readOnly);
bool OwnedSliderFloat(const void* owner, const char* label, float* value, float minimum, float maximum,
                      const char* format = "%.3f", float power = 1.0f);

// One user gesture on a widget (a press, a drag, a held step button, a
// typed value) runs from its activation to its release. A change reported
// by an owner-bound widget is the gesture's first when this returns true;
// callers open one undo group and push one snapshot for it, and apply the
// later changes of the same gesture without new snapshots, so a drag over
// many frames is undone in one step.
bool IsFirstChangeOfGesture();

// The owner registered for a label (null for none); for tests and panels
// that must know whether an edit is in progress.
const void* GetWidgetOwner(const char* label);
void ClearWidgetOwners();

// [SECTION] Fonts
// The Japanese glyph ranges: the Shift_JIS repertoire (JIS X 0208 with the
// standard mapping, ASCII and half-width katakana) without U+FF3C, with
// U+FFFF, as ImGui range pairs ending with 0.
const ImWchar* GetJapaneseGlyphRanges();
int GetJapaneseGlyphRangePairCount();

// Resets the font counter, adds the proportional and the monospaced font
// and makes one of them the default. The fonts are rasterised with FreeType
// (the CJK fonts are CFF/OpenType outlines). False when neither font file
// could be found; ImGui's own font is then used.
bool LoadGuiFonts(bool monospacedDefault, float dpi);
// Adds one GUI font at dpi / 96 x the GUI font size; false when no file was
// found.
bool LoadGuiFont(bool monospaced, float dpi);
// The file LoadGuiFont uses: the program folder's "font/mplus-1c-medium.ttf"
// ("mplus-1m-medium.ttf" monospaced), else the system's M+ 1 font, else a
// system Japanese font. Empty when none exists.
std::string FindGuiFontFile(bool monospaced);
void PushMonoFont();
void PopMonoFont();
// The GUI font size / 16 (1 before the fonts are loaded).
float GetGuiScale();
void SetGuiFontSizeForTesting(int pixels);

// [SECTION] Keys
// ImGui's key map fed with Windows virtual-key numbers, as io.KeysDown[] is
// indexed by them.
void MapImGuiKeysToVirtualKeys(ImGuiIO& io);

// Hands the layout objects the owner-bound input items, the disabled scope
// and the GUI scale (their panels are drawn with these helpers).
void InstallObjectUiServices();
