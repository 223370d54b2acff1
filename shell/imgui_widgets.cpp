/*
 * Draws the Dear ImGui widgets of the panels and ties them to the object being edited. An
 * owner-bound widget passes through OwnedWidget, which claims the label for the owner, draws,
 * refuses an edit begun for another owner and tracks the gesture. Fields that hand over on leaving
 * go through TakeOnLeave, which keeps the typed bytes between frames. Owners, gesture and typed
 * bytes are unlocked file-level state, emptied together by ClearWidgetOwners. The rest loads the
 * fonts, maps the keys and gives the layout objects access to these widgets and the main window.
 */
#include "shell/imgui_widgets.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <imgui_freetype.h>
#include <imgui_internal.h>

#include "core/app/app_base.h"
#include "core/app/app_settings.h"
#include "core/base/app_log.h"
#include "core/base/text.h"
#include "core/io/file_paths.h"
#include "layout/document/core/document.h"
#include "layout/objects/base/models/layout_resources.h"
#include "layout/objects/base/services/object_panel_services.h"
#include "layout/objects/trains/train.h"
#include "shell/dlg_train.h"
#include "shell/dlg_trqj_check.h"
#include "shell/document_view.h"
#include "shell/document_window.h"
#include "shell/main_win.h"

namespace {

// [SECTION] State

struct WidgetOwner {
    const void* owner = nullptr;
};

// The key is the bare label, not the ImGui id, so widgets with the same label in different windows
// share one entry. OwnedWidget keeps an entry past the draw only while the item is active and has
// reported no change.
std::map<std::string, WidgetOwner>& OwnerMap()
{
    static std::map<std::string, WidgetOwner> map;
    return map;
}

// The gesture of the active item: which item, the last frame it was seen
// active, whether it has reported a change yet; and whether the last change
// reported was the first of its gesture.
struct GestureState {
    // An activeId of 0 means no item. The starting lastFrame of -2 lies before the previous frame
    // even at frame 0, so the first active item starts a new gesture.
    ImGuiID activeId = 0;
    int lastFrame = -2;
    bool changed = false;
    bool lastWasFirst = true;
};
GestureState g_gesture;

// The number of fonts added so far, which is also the atlas index the next one gets. The two
// indexes below point into io.Fonts->Fonts.
int g_fontCount = 0;
int g_proportionalIndex = 0;
int g_monospacedIndex = 0;
float g_guiScale = 1.0f;
int g_testFontSize = 0;

// A test size is used as it is, without the clamp. The setting is held to 12 to 48, so 8 becomes
// 12 and 60 becomes 48; without an application object the size is 16.
int GuiFontSize()
{
    if (g_testFontSize > 0)
        return g_testFontSize;
    const CAppBase* app = CAppBase::Get();
    const int size = app ? app->Settings().guiFontSize : 16;
    return std::clamp(size, 12, 48);
}

// [SECTION] Fields taken on leaving

// A field being typed in: the bytes of the value it will hand back (a
// number, or the whole text buffer) and the last frame it was drawn active.
struct PendingField {
    ImGuiID id = 0;
    int lastFrame = 0;
    // The text box typed in (one of a vector's boxes).
    ImGuiID box = 0;
    std::vector<char> bytes;
};
std::vector<PendingField> g_pendingFields;

// The record of the field; records of fields not drawn on the last frame
// (their window was closed while typing) are dropped.
PendingField* FindPendingField(ImGuiID id)
{
    // A record last drawn on frame 10 is still found on frame 11 and dropped on frame 12. The
    // returned pointer leads into the vector, so it holds only until a record is added or erased.
    const int frame = ImGui::GetFrameCount();
    std::erase_if(g_pendingFields, [frame](const PendingField& f) { return f.lastFrame < frame - 1; });
    for (PendingField& field : g_pendingFields)
        if (field.id == id)
            return &field;
    return nullptr;
}

void DropPendingField(ImGuiID id)
{
    std::erase_if(g_pendingFields, [id](const PendingField& f) { return f.id == id; });
}

// The label's id as the field's text box takes it. ImGui::GetID would mark
// the id alive, and a field with step buttons would then no longer see its
// own text box as the active item of its group.
ImGuiID FieldId(const char* label)
{
    return ImGui::GetCurrentWindow()->GetIDNoKeepAlive(label);
}

// Draws the field over a copy of `size` bytes at `value`, or over what is
// being typed, and copies the result back once the field is left. `group`:
// the field is made of several text boxes (a vector); otherwise the text
// box has the label's own id, with or without step buttons beside it.
template <typename Draw>
bool TakeOnLeave(const char* label, void* value, std::size_t size, bool text, bool group, Draw&& draw)
{
    const ImGuiID id = FieldId(label);
    PendingField* pending = FindPendingField(id);
    const char* bytes = static_cast<const char*>(value);
    // The widget works on a copy, so the caller's value stays unchanged while typing goes on. From
    // the second frame the copy starts from the typed bytes, not from the value, or each frame
    // would undo the typing.
    std::vector<char> work = pending ? pending->bytes : std::vector<char>(bytes, bytes + size);
    const bool changed = draw(work.data());
    // Comparing with the field's own id leaves out the step buttons: a held button is not typing,
    // so its change goes straight to the value below. The boxes of a vector have ids of their own,
    // so there the whole group is asked.
    const bool typing = group ? ImGui::IsItemActive() : ImGui::GetActiveID() == id;
    // Text is compared only up to its terminator, as the bytes behind it may differ without
    // meaning. Numbers are compared byte by byte.
    const auto same = [&] {
        return text ? std::strncmp(work.data(), bytes, size) == 0 : std::memcmp(work.data(), bytes, size) == 0;
    };
    if (typing) {
        // Tab from one box of a vector to the next leaves the first.
        const bool nextBox = pending && pending->box != ImGui::GetActiveID();
        // The first active frame only opens the record. nextBox was worked out before this, so it
        // is false here and nothing is handed over yet.
        if (!pending) {
            g_pendingFields.push_back(PendingField{id, 0, 0, {}});
            pending = &g_pendingFields.back();
        }
        // The box is noted after the comparison above, ready for the next frame to see a move to
        // another box.
        pending->box = ImGui::GetActiveID();
        pending->lastFrame = ImGui::GetFrameCount();
        pending->bytes = work;
        // With (1, 2, 3), typing 5 in the first box and pressing Tab hands over (5, 2, 3) while
        // the second box is active. The record stays open for the rest of the typing.
        if (!nextBox || same())
            return false;
        std::memcpy(value, work.data(), size);
        return true;
    }
    // A record without typing means the field was left since the last frame. It is dropped before
    // the Escape check, so the discarded bytes do not come back on the next draw.
    if (pending) {
        DropPendingField(id);
        // Esc left the field: what was typed is taken back.
        if (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false))
            return false;
    } else if (!changed) {
        return false;
    }
    // Leaving a field with the value it had before is not reported as a change.
    if (same())
        return false;
    std::memcpy(value, work.data(), size);
    return true;
}

// Masks out the Enter flag. With it ImGui would report the text, and convert a number, only on
// Enter, so a value left by mouse or Tab would not reach the copy that TakeOnLeave keeps.
constexpr ImGuiInputTextFlags kTypedFlags = ~ImGuiInputTextFlags_EnterReturnsTrue;

bool InputDoubleTaken(const char* label, double* value, double step, double fastStep, const char* format,
                      ImGuiInputTextFlags flags)
{
    return TakeOnLeave(label, value, sizeof *value, false, false, [&](char* data) {
        return ImGui::InputDouble(label, reinterpret_cast<double*>(data), step, fastStep, format, flags & kTypedFlags);
    });
}

bool InputFloatTaken(const char* label, float* value, float step, float fastStep, const char* format,
                     ImGuiInputTextFlags flags)
{
    return TakeOnLeave(label, value, sizeof *value, false, false, [&](char* data) {
        return ImGui::InputFloat(label, reinterpret_cast<float*>(data), step, fastStep, format, flags & kTypedFlags);
    });
}

bool InputIntTaken(const char* label, int* value, int step, int fastStep, ImGuiInputTextFlags flags)
{
    return TakeOnLeave(label, value, sizeof *value, false, false, [&](char* data) {
        return ImGui::InputInt(label, reinterpret_cast<int*>(data), step, fastStep, flags & kTypedFlags);
    });
}

bool InputFloat3Taken(const char* label, float value[3], const char* format, ImGuiInputTextFlags flags)
{
    // The size covers all three floats, so they are copied and compared as one value; the group
    // flag is set because each has its own text box.
    return TakeOnLeave(label, value, 3 * sizeof *value, false, true, [&](char* data) {
        return ImGui::InputFloat3(label, reinterpret_cast<float*>(data), format, flags & kTypedFlags);
    });
}

// After an owner-bound widget was drawn: a gesture starts when its item
// becomes active and lasts while it stays active from frame to frame.
void TrackGesture(bool active, bool changed)
{
    const ImGuiContext& g = *GImGui;
    if (active) {
        // The same item counts as a new gesture when it was released and taken again, which the
        // just-activated flag shows, or when it was not seen active on the frame before.
        const bool continues = g.ActiveId == g_gesture.activeId && !g.ActiveIdIsJustActivated &&
                               g_gesture.lastFrame >= g.FrameCount - 1;
        if (!continues) {
            g_gesture.activeId = g.ActiveId;
            g_gesture.changed = false;
        }
        g_gesture.lastFrame = g.FrameCount;
    }
    if (!changed)
        return;
    if (!active) {
        // Enter released the field with its change: a gesture of its own.
        g_gesture = GestureState{};
        g_gesture.lastWasFirst = true;
        return;
    }
    // A slider that changes on three frames of one drag reports first, then twice not first. The
    // old flag has to be read before the next line sets it.
    g_gesture.lastWasFirst = !g_gesture.changed;
    g_gesture.changed = true;
}

// The steps every owner-bound widget takes around its ImGui widget.
template <typename Draw>
bool OwnedWidget(const void* owner, const char* label, Draw&& draw)
{
    // The label is claimed before the draw and given up after it unless the item stays active, so
    // an entry that lasts marks an edit in progress. A null owner leaves the entry without an
    // owner, and the next caller may claim it.
    std::map<std::string, WidgetOwner>& map = OwnerMap();
    auto it = map.find(label);
    const void* current = it == map.end() ? nullptr : it->second.owner;
    const bool foreign = current && current != owner;
    if (!current)
        map[label].owner = owner;

    // A widget with a foreign claim is drawn too, since only the draw shows whether the active
    // edit sits in this widget or in another with the same label.
    const bool changed = draw();
    const bool active = ImGui::IsItemActive();
    if (foreign) {
        // The widget carries an edit begun for another object: drop it, so
        // the value never lands on this one. An edit of the other object in
        // a widget of its own (another window) stays untouched.
        if (active || changed) {
            // Say the field "x" is being typed in for object A when the panel switches to B. B's
            // widget has the same id and turns out active, so the edit ends here, its typed bytes
            // go and the claim is erased; B can claim the label on the next frame.
            ImGui::ClearActiveID();
            DropPendingField(FieldId(label));
            map.erase(label);
        }
        return false;
    }
    TrackGesture(active, changed);
    // A reported change gives up the claim even while the item is still active; the next draw
    // claims the label again.
    if (changed) {
        map.erase(label);
        return true;
    }
    if (!active)
        map.erase(label);
    return false;
}

std::u16string Utf16(const std::string& text)
{
    std::u16string wide;
    Utf8ToWString(wide, text);
    return wide;
}

} // namespace

// [SECTION] Buttons and scopes

bool HueButton(const char* label, float hue)
{
    return HueToggleButton(label, hue, true);
}

bool HueToggleButton(const char* label, float hue, bool on)
{
    // The extra id level keeps a hue button apart from a plain button with the same label. It is
    // the same for all hue buttons, so two of them in one id scope need different labels.
    ImGui::PushID(1);
    // On and off differ only in saturation: the off state is nearly grey at the same brightness.
    // The three values serve the normal, hovered and pressed colours.
    const float s0 = on ? 0.6f : 0.1f, s1 = on ? 0.7f : 0.2f, s2 = on ? 0.8f : 0.2f;
    ImGui::PushStyleColor(ImGuiCol_Button, static_cast<ImVec4>(ImColor::HSV(hue, s0, 0.6f)));
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, static_cast<ImVec4>(ImColor::HSV(hue, s1, 0.7f)));
    ImGui::PushStyleColor(ImGuiCol_ButtonActive, static_cast<ImVec4>(ImColor::HSV(hue, s2, 0.8f)));
    const bool pressed = ImGui::Button(label);
    // The count has to match the three pushes above, or the colours leak into later widgets.
    ImGui::PopStyleColor(3);
    ImGui::PopID();
    return pressed;
}

bool ImageButtonWithId(const char* stringId, ImTextureID textureId, const ImVec2& size, const ImVec2& uv0,
                       const ImVec2& uv1, int framePadding, const ImVec4& background, const ImVec4& tint)
{
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    if (window->SkipItems)
        return false;
    const ImGuiStyle& style = ImGui::GetStyle();
    // The id comes from the string and not from the texture, so two buttons may show the same
    // picture, and a button keeps its id when its texture changes.
    const ImGuiID id = window->GetID(stringId);
    // A negative padding takes the style's, while 0 means none. A 32-pixel picture with padding 4
    // gives a frame 40 wide, with the picture inset by 4 on each side.
    const ImVec2 padding = framePadding >= 0
                               ? ImVec2(static_cast<float>(framePadding), static_cast<float>(framePadding))
                               : style.FramePadding;
    const ImRect frame(window->DC.CursorPos, ImVec2(window->DC.CursorPos.x + size.x + padding.x * 2,
                                                    window->DC.CursorPos.y + size.y + padding.y * 2));
    // The space is taken before the clipping test, so a button scrolled out of view still counts
    // in the layout.
    ImGui::ItemSize(frame);
    if (!ImGui::ItemAdd(frame, id))
        return false;
    bool hovered = false, held = false;
    const bool pressed = ImGui::ButtonBehavior(frame, id, &hovered, &held);
    const ImU32 colour = ImGui::GetColorU32(held && hovered ? ImGuiCol_ButtonActive
                                            : hovered       ? ImGuiCol_ButtonHovered
                                                            : ImGuiCol_Button);
    ImGui::RenderNavHighlight(frame, id);
    // The rounding stays within the padding: padding 2 with a style rounding of 4 rounds by 2, so
    // the square picture does not reach over the curved corners.
    const float rounding = std::clamp(std::min(padding.x, padding.y), 0.0f, style.FrameRounding);
    ImGui::RenderFrame(frame.Min, frame.Max, colour, true, rounding);
    const ImVec2 imageMin(frame.Min.x + padding.x, frame.Min.y + padding.y);
    const ImVec2 imageMax(frame.Max.x - padding.x, frame.Max.y - padding.y);
    if (background.w > 0.0f)
        window->DrawList->AddRectFilled(imageMin, imageMax, ImGui::GetColorU32(background));
    window->DrawList->AddImage(textureId, imageMin, imageMax, uv0, uv1, ImGui::GetColorU32(tint));
    return pressed;
}

// PopDisabled has to be called with the same flag, because a false flag pushes nothing. The alpha
// is multiplied, so two nested calls draw at a quarter of the opacity.
void PushDisabled(bool flag)
{
    if (!flag)
        return;
    ImGui::PushItemFlag(ImGuiItemFlags_Disabled, true);
    ImGui::PushStyleVar(ImGuiStyleVar_Alpha, ImGui::GetStyle().Alpha * 0.5f);
}

void PopDisabled(bool flag)
{
    if (!flag)
        return;
    ImGui::PopItemFlag();
    ImGui::PopStyleVar();
}

// [SECTION] Text fields

bool InputIntOnLeave(const char* label, int* value, int step, int fastStep)
{
    return InputIntTaken(label, value, step, fastStep, 0);
}

bool InputFloatOnLeave(const char* label, float* value, float step, float fastStep, const char* format)
{
    return InputFloatTaken(label, value, step, fastStep, format, 0);
}

bool InputDoubleOnLeave(const char* label, double* value, double step, double fastStep, const char* format)
{
    return InputDoubleTaken(label, value, step, fastStep, format, 0);
}

bool InputFloat3OnLeave(const char* label, float value[3], const char* format)
{
    return InputFloat3Taken(label, value, format, 0);
}

bool InputTextOnLeave(const char* label, char* buffer, std::size_t size)
{
    // A size of 0 leaves no room even for the terminator.
    if (!buffer || size == 0)
        return false;
    return TakeOnLeave(label, buffer, size, true, false,
                       [&](char* data) { return ImGui::InputText(label, data, size, ImGuiInputTextFlags_NoUndoRedo); });
}

bool InputTextMultilineLines(const char* label, char* buffer, std::size_t size, int lines, bool readOnly)
{
    ImGuiInputTextFlags flags = ImGuiInputTextFlags_AllowTabInput | ImGuiInputTextFlags_NoUndoRedo;
    if (readOnly)
        flags |= ImGuiInputTextFlags_ReadOnly;
    // A width of -FLT_MIN stretches the box to the right edge. Unlike the fields taken on leaving,
    // this one edits the caller's buffer directly while typing goes on.
    const ImVec2 size2(-FLT_MIN, ImGui::GetTextLineHeight() * static_cast<float>(lines));
    return ImGui::InputTextMultiline(label, buffer, size, size2, flags);
}

// [SECTION] Owner-bound widgets

bool OwnedColorEdit3(const void* owner, const char* label, float colour[3], ImGuiColorEditFlags flags)
{
    return OwnedWidget(owner, label, [&] { return ImGui::ColorEdit3(label, colour, flags); });
}

// A field takes "1e999" or "1e300*1e300": a value that is not finite is
// refused and the field keeps what it had.
template <typename T>
bool KeepFinite(T* value, const T* old, int count, bool changed)
{
    if (!changed)
        return false;
    for (int i = 0; i < count; ++i) {
        if (!std::isfinite(value[i])) {
            // All components go back, not just the bad one: 1e999 typed as y into (1, 2, 3)
            // restores (1, 2, 3), and the change is not reported.
            std::copy(old, old + count, value);
            return false;
        }
    }
    return true;
}

bool OwnedInputDouble(const void* owner, const char* label, double* value, double step, double fastStep,
                      const char* format, ImGuiInputTextFlags flags)
{
    // The old value is saved before the widget runs, since the draw writes through the pointer.
    // The widget runs while the arguments of KeepFinite are evaluated, so the check sees the new
    // value.
    const double old = *value;
    return KeepFinite(value, &old, 1, OwnedWidget(owner, label, [&] {
                          // The Enter flag selects the field that hands over on leaving; without
                          // it ImGui writes to the value as it is edited. The float, vector and
                          // integer versions choose in the same way.
                          if (flags & ImGuiInputTextFlags_EnterReturnsTrue)
                              return InputDoubleTaken(label, value, step, fastStep, format, flags);
                          return ImGui::InputDouble(label, value, step, fastStep, format, flags);
                      }));
}

bool OwnedInputFloat(const void* owner, const char* label, float* value, float step, float fastStep, const char* format,
                     ImGuiInputTextFlags flags)
{
    const float old = *value;
    return KeepFinite(value, &old, 1, OwnedWidget(owner, label, [&] {
                          if (flags & ImGuiInputTextFlags_EnterReturnsTrue)
                              return InputFloatTaken(label, value, step, fastStep, format, flags);
                          return ImGui::InputFloat(label, value, step, fastStep, format, flags);
                      }));
}

bool OwnedInputFloat3(const void* owner, const char* label, float value[3], const char* format,
                      ImGuiInputTextFlags flags)
{
    const float old[3] = {value[0], value[1], value[2]};
    return KeepFinite(value, old, 3, OwnedWidget(owner, label, [&] {
                          if (flags & ImGuiInputTextFlags_EnterReturnsTrue)
                              return InputFloat3Taken(label, value, format, flags);
                          return ImGui::InputFloat3(label, value, format, flags);
                      }));
}

bool OwnedInputInt(const void* owner, const char* label, int* value, int step, int fastStep, ImGuiInputTextFlags flags)
{
    // An integer has no infinity or NaN, so KeepFinite is not needed here.
    return OwnedWidget(owner, label, [&] {
        if (flags & ImGuiInputTextFlags_EnterReturnsTrue)
            return InputIntTaken(label, value, step, fastStep, flags);
        return ImGui::InputInt(label, value, step, fastStep, flags);
    });
}

bool OwnedInputText(const void* owner, const char* label, char* buffer, std::size_t size)
{
    // The size and null checks of InputTextOnLeave apply here too; a refused buffer draws nothing.
    return OwnedWidget(owner, label, [&] { return InputTextOnLeave(label, buffer, size); });
}

bool OwnedInputTextMultiline(const void* owner, const char* label, char* buffer, std::size_t size, int lines,
                             bool readOnly)
{
    return OwnedWidget(owner, label, [&] { return InputTextMultilineLines(label, buffer, size, lines, readOnly); });
}

bool OwnedSliderFloat(const void* owner, const char* label, float* value, float minimum, float maximum,
                      const char* format, float power)
{
    // ImGui 1.86 takes slider flags instead of a power; a power other than 1
    // asks for the logarithmic response.
    const ImGuiSliderFlags flags = power != 1.0f ? ImGuiSliderFlags_Logarithmic : 0;
    return OwnedWidget(owner, label, [&] { return ImGui::SliderFloat(label, value, minimum, maximum, format, flags); });
}

bool IsFirstChangeOfGesture()
{
    // This speaks of the last change any owner-bound widget reported, so it has to be asked before
    // another one is drawn. It is true before the first change.
    return g_gesture.lastWasFirst;
}

const void* GetWidgetOwner(const char* label)
{
    auto it = OwnerMap().find(label);
    return it == OwnerMap().end() ? nullptr : it->second.owner;
}

void ClearWidgetOwners()
{
    // The three are emptied together, because each is matched to later widgets by label or id
    // alone and a leftover could be taken for an edit of a new object.
    OwnerMap().clear();
    g_gesture = GestureState{};
    g_pendingFields.clear();
}

// [SECTION] Fonts

std::string FindGuiFontFile(bool monospaced)
{
    std::string appFolder;
    if (const char16_t* app = GetAppPath(); app && *app)
        WStringToUtf8(appFolder, std::u16string(app));
    // The first file that exists wins, with the program's own font folder ahead of the system's.
    // The folder is joined without a separator, so it has to end in one. The Noto collection
    // serves both kinds of font.
    std::string candidates[] = {
        appFolder.empty() ? std::string()
                          : appFolder + (monospaced ? "font/mplus-1m-medium.ttf" : "font/mplus-1c-medium.ttf"),
        monospaced ? "/usr/share/fonts/opentype/mplus/Mplus1Code-Medium.otf"
                   : "/usr/share/fonts/opentype/mplus/Mplus1-Medium.otf",
        "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc",
        monospaced ? "/usr/share/fonts/opentype/ipafont-gothic/ipag.ttf"
                   : "/usr/share/fonts/opentype/ipafont-gothic/ipagp.ttf",
    };
    for (const std::string& path : candidates) {
        // The first candidate is empty when the program folder is not known.
        if (!path.empty() && FileExists(Utf16(path).c_str()))
            return path;
    }
    return {};
}

bool LoadGuiFont(bool monospaced, float dpi)
{
    const std::string path = FindGuiFontFile(monospaced);
    const int size = GuiFontSize();
    // The scale is relative to 16: size 16 gives 1.0 and size 24 gives 1.5. It is set before the
    // file check, so the layout scale holds even when no font is found.
    g_guiScale = static_cast<float>(size) * 0.0625f;
    if (path.empty()) {
        BootLog().Print("gui font: no %s font file found", monospaced ? "monospaced" : "proportional");
        return false;
    }
    ImGuiIO& io = ImGui::GetIO();
    io.Fonts->FontBuilderIO = ImGuiFreeType::GetBuilderForFreeType();
    ImFontConfig config;
    config.OversampleH = 1;
    config.OversampleV = 1;
    // Size 16 at 144 dpi is rasterised at 24 pixels. The gui scale above does not include the dpi.
    const float pixels = dpi / 96.0f * static_cast<float>(size);
    if (!io.Fonts->AddFontFromFileTTF(path.c_str(), pixels, &config, GetJapaneseGlyphRanges()))
        return false;
    (monospaced ? g_monospacedIndex : g_proportionalIndex) = g_fontCount;
    // Counted only after the font was added, so a missing or unreadable file leaves no gap between
    // these indexes and the atlas.
    ++g_fontCount;
    return true;
}

bool LoadGuiFonts(bool monospacedDefault, float dpi)
{
    // Counting starts at 0, so the atlas has to be empty at this point or the stored indexes would
    // name the wrong fonts.
    g_fontCount = 0;
    g_proportionalIndex = 0;
    g_monospacedIndex = 0;
    const bool proportional = LoadGuiFont(false, dpi);
    const bool monospaced = LoadGuiFont(true, dpi);
    ImGuiIO& io = ImGui::GetIO();
    // The index of a font that did not load stays 0, which is then the font that did. With neither
    // loaded the size check fails and the default is left alone.
    const int index = monospacedDefault ? g_monospacedIndex : g_proportionalIndex;
    if (index < io.Fonts->Fonts.Size)
        io.FontDefault = io.Fonts->Fonts[index];
    return proportional || monospaced;
}

void PushMonoFont()
{
    ImGuiIO& io = ImGui::GetIO();
    // Without a loaded font a null is pushed, which ImGui takes as its default font, so
    // PopMonoFont always has something to pop.
    ImFont* font = g_monospacedIndex < io.Fonts->Fonts.Size ? io.Fonts->Fonts[g_monospacedIndex] : nullptr;
    ImGui::PushFont(font);
}

void PopMonoFont()
{
    ImGui::PopFont();
}

float GetGuiScale()
{
    return g_guiScale;
}

void SetGuiFontSizeForTesting(int pixels)
{
    g_testFontSize = pixels;
}

// [SECTION] Keys

void MapImGuiKeysToVirtualKeys(ImGuiIO& io)
{
    // KeyMap tells ImGui which slot of io.KeysDown to read for each of its keys. The slots are
    // virtual-key codes, the same numbering CImGuiKeyQueue uses when it fills the array.
    io.KeyMap[ImGuiKey_Tab] = 0x09;
    io.KeyMap[ImGuiKey_LeftArrow] = 0x25;
    io.KeyMap[ImGuiKey_RightArrow] = 0x27;
    io.KeyMap[ImGuiKey_UpArrow] = 0x26;
    io.KeyMap[ImGuiKey_DownArrow] = 0x28;
    io.KeyMap[ImGuiKey_PageUp] = 0x21;
    io.KeyMap[ImGuiKey_PageDown] = 0x22;
    io.KeyMap[ImGuiKey_Home] = 0x24;
    io.KeyMap[ImGuiKey_End] = 0x23;
    io.KeyMap[ImGuiKey_Insert] = 0x2D;
    io.KeyMap[ImGuiKey_Delete] = 0x2E;
    io.KeyMap[ImGuiKey_Backspace] = 0x08;
    io.KeyMap[ImGuiKey_Space] = 0x20;
    io.KeyMap[ImGuiKey_Enter] = 0x0D;
    io.KeyMap[ImGuiKey_Escape] = 0x1B;
    // The numeric pad's Enter shares VK_RETURN; the extended-key bit moves
    // it past the 256 virtual keys.
    io.KeyMap[ImGuiKey_KeyPadEnter] = 0x10D;
    // Letters have the code of their capital; these six are the ones ImGui's text fields use for
    // select all, copy, paste, cut, redo and undo.
    io.KeyMap[ImGuiKey_A] = 'A';
    io.KeyMap[ImGuiKey_C] = 'C';
    io.KeyMap[ImGuiKey_V] = 'V';
    io.KeyMap[ImGuiKey_X] = 'X';
    io.KeyMap[ImGuiKey_Y] = 'Y';
    io.KeyMap[ImGuiKey_Z] = 'Z';
}

// [SECTION] Services of the layout objects

namespace {

// Gives the layout objects the widgets above and some commands of the document and main window
// through an interface, so they need not include the shell's headers. It holds no state: the
// document comes as an argument, and windows are looked up on each call.
class CShellObjectPanelServices : public CObjectPanelServices {
public:
    bool OwnedInputText(const void* owner, const char* label, char* buffer, std::size_t size) override
    {
        // The leading :: is needed here and in the other forwarders. The member hides the free
        // function of the same name, and without it the call would recurse without end.
        return ::OwnedInputText(owner, label, buffer, size);
    }
    bool OwnedInputDouble(const void* owner, const char* label, double* value, double step, double fastStep,
                          const char* format, int flags) override
    {
        return ::OwnedInputDouble(owner, label, value, step, fastStep, format, flags);
    }
    bool OwnedInputFloat(const void* owner, const char* label, float* value, float step, float fastStep,
                         const char* format, int flags) override
    {
        return ::OwnedInputFloat(owner, label, value, step, fastStep, format, flags);
    }
    bool OwnedColorEdit3(const void* owner, const char* label, float colour[3], int flags) override
    {
        return ::OwnedColorEdit3(owner, label, colour, flags);
    }
    bool OwnedInputInt(const void* owner, const char* label, int* value, int step, int fastStep, int flags) override
    {
        return ::OwnedInputInt(owner, label, value, step, fastStep, flags);
    }
    bool OwnedInputFloat3(const void* owner, const char* label, float value[3], const char* format, int flags) override
    {
        return ::OwnedInputFloat3(owner, label, value, format, flags);
    }
    bool SelectLayoutResource(CObjectDocument* document, std::int32_t& id, std::int32_t resourceClass) override
    {
        // A null document or one of another kind fails the cast, and the method then returns false
        // with no popup drawn.
        auto* layout = dynamic_cast<CKZRDocument*>(document);
        return layout && SelectResourcePopup(layout->LayoutResources(), id, resourceClass);
    }
    bool IsFirstChangeOfGesture() override { return ::IsFirstChangeOfGesture(); }
    void PushDisabled(bool flag) override { ::PushDisabled(flag); }
    void PopDisabled(bool flag) override { ::PopDisabled(flag); }
    float GetGuiScale() override { return ::GetGuiScale(); }

    // Commands on the selection, as the layout document runs them.
    void TurnSelection(CObjectDocument* document, float degrees) override
    {
        // Only the angle is passed on; the displacement is an empty vector.
        if (auto* layout = dynamic_cast<CKZRDocument*>(document))
            layout->MoveSelection(Vec3d{}, degrees, nullptr);
    }
    void SetUndergroundLightOnSelection(CObjectDocument* document, bool on) override
    {
        auto* layout = dynamic_cast<CKZRDocument*>(document);
        if (layout && on)
            layout->EnableUndergroundLight();
        else if (layout)
            layout->DisableUndergroundLight();
    }
    void SetManualHeightOnSelection(CObjectDocument* document, bool on) override
    {
        if (auto* layout = dynamic_cast<CKZRDocument*>(document))
            layout->SetSelectionHeightFlag(on);
    }

    // Windows of the main window and of its document view.
    void RequestNumericMove() override
    {
        // A current view can only be found through the application object, so Get() is not null
        // inside this branch. Only the setting is changed here; no window is opened.
        if (CurrentView())
            CAppBase::Get()->MutableSettings().dispMoveWin = true;
    }
    // Page 0 sends 221 and any other number 222; without a view nothing happens.
    void OpenConstructionWindow(int page) override
    {
        // The view's own commands for the property (221) and geometry (222)
        // pages.
        if (CDocumentViewBase* view = CurrentView())
            view->OnCommand(page == 0 ? 221 : 222);
    }
    void OpenTrainFormation(CKZRData* object) override
    {
        auto* train = dynamic_cast<CKZRSYSTrain*>(object);
        if (!train)
            return;
        CDlgTrain dialog(platform::GetModuleHandleW(nullptr));
        dialog.Run(train);
        // The cars are placed anew once Run returns, whatever its result, so they follow the
        // formation as the dialog left it.
        train->PlaceCars();
    }
    bool ConfirmFormationFile(platform::HWND owner, const std::u16string& path, const FormationPreview& preview,
                              bool& takeName) override
    {
        CMainWin* main = MainWin();
        CDlgTrqjCheck dialog(platform::GetModuleHandleW(nullptr));
        // The caller's window comes first as owner, then the main window; without either the
        // dialog gets a null owner.
        return dialog.Run(owner ? owner : (main ? main->GetHandle() : nullptr), path, preview, takeName);
    }
    void ShowStatusText(const char16_t* text, float seconds) override
    {
        if (CMainWin* main = MainWin())
            main->SetStatusText(text, seconds);
    }
    void AutoShowPalettes(bool show) override
    {
        if (CMainWin* main = MainWin())
            main->AutoShowPalettes(show);
    }
    void EnableMainWin(bool enable) override
    {
        if (CMainWin* main = MainWin())
            main->EnableToolWindows(enable);
    }

private:
    // Looked up on each call rather than kept, so no pointer outlives the main window. It may be
    // null, which the callers check.
    static CMainWin* MainWin()
    {
        CAppBase* app = CAppBase::Get();
        return app ? GetMainWin(*app) : nullptr;
    }
    static CDocumentViewBase* CurrentView()
    {
        // Application, main window, document window and view may each be absent, and a gap at any
        // step gives null.
        CMainWin* main = MainWin();
        CKZRWindowDoc* window = main ? main->GetDocWindow() : nullptr;
        return window ? window->GetView() : nullptr;
    }
};

} // namespace

void InstallObjectUiServices()
{
    // The registration passes a plain pointer, so the object is static and outlasts this call.
    // Installing again hands over the same object.
    static CShellObjectPanelServices services;
    SetObjectPanelServices(&services);
}
