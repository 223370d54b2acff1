/*
 * Drives Dear ImGui without a window and finds out what was drawn from the vertices it produced.
 * Input methods only change the IO state; the next Frame lets ImGui act on it, and the gestures
 * string such changes and frames together. For the text queries, CollectGlyphs turns the last draw
 * data back into characters with positions, and FindAllText searches that sequence. The methods
 * that use ImGui make this harness's context current first, so several harnesses can be used in
 * turn.
 */
#include "support/imgui_harness/imgui_harness.h"

#include <cstring>
#include <map>
#include <utility>

#include <imgui_internal.h>

#include "layout/objects/base/services/object_panel_services.h"
#include "layout/panels/object_panels.h"
#include "shell/imgui_widgets.h"

namespace {

// Covers code points up to U+FFFF in one to three bytes. U+3042, for example, becomes E3 81 82.
void AppendUtf8(std::string& out, unsigned c)
{
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

std::vector<ImWchar> DecodeUtf8(const char* text)
{
    std::vector<ImWchar> out;
    const char* end = text + std::strlen(text);
    while (text < end) {
        unsigned c = 0;
        const int n = ImTextCharFromUtf8(&c, text, end);
        if (n <= 0)
            break;
        text += n;
        // Spaces leave no visible glyph in the draw data, so they have to be dropped from the
        // wanted text as well.
        if (c != ' ')
            out.push_back(static_cast<ImWchar>(c));
    }
    return out;
}

} // namespace

ImGuiHarness::ImGuiHarness(float width, float height)
{
    m_previous = ImGui::GetCurrentContext();
    m_context = ImGui::CreateContext();
    ImGui::SetCurrentContext(m_context);
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    io.DisplaySize = ImVec2(width, height);
    // A fixed step makes timing inside ImGui depend on the number of frames, not on the speed of
    // the machine.
    io.DeltaTime = 1.0f / 60.0f;
    MapImGuiKeysToVirtualKeys(io);
    // ImGui takes this position as "no mouse", so nothing is hovered before the test moves it.
    io.MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
    // The objects draw their panels through the drawers of the panels library.
    InstallObjectPanels();
}

bool ImGuiHarness::UseProgramWidgets(int fontPixels)
{
    // Set before anything can fail, so the destructor also resets the font size when no font
    // loads.
    m_programWidgets = true;
    SetGuiFontSizeForTesting(fontPixels);
    if (!LoadGuiFonts(false, 96.0f))
        return false;
    InstallObjectUiServices();
    return true;
}

ImGuiHarness::~ImGuiHarness()
{
    // The program's services and widget state are taken down while the context still exists. The
    // context that was current before comes back last, which lets harnesses nest if they are
    // destroyed in reverse order.
    if (m_programWidgets) {
        SetObjectPanelServices(nullptr);
        ClearWidgetOwners();
        SetGuiFontSizeForTesting(0);
    }
    ImGui::DestroyContext(m_context);
    ImGui::SetCurrentContext(m_previous);
}

ImGuiIO& ImGuiHarness::IO() const
{
    ImGui::SetCurrentContext(m_context);
    return ImGui::GetIO();
}

void ImGuiHarness::Frame(const Draw& draw)
{
    ImGui::SetCurrentContext(m_context);
    ImGuiIO& io = ImGui::GetIO();
    // Fonts must be added before the first frame, since the atlas is built here once. Asking for
    // the pixels is what builds it; the texture id is just a non-null mark, as nothing is ever
    // rendered with it.
    if (!io.Fonts->IsBuilt()) {
        if (io.Fonts->Fonts.empty())
            io.Fonts->AddFontDefault();
        unsigned char* pixels = nullptr;
        int w = 0, h = 0;
        io.Fonts->GetTexDataAsAlpha8(&pixels, &w, &h);
        io.Fonts->SetTexID(reinterpret_cast<ImTextureID>(static_cast<std::intptr_t>(1)));
    }
    ImGui::NewFrame();
    if (draw)
        draw();
    ImGui::Render();
    ++m_frames;
}

void ImGuiHarness::Frames(int count, const Draw& draw)
{
    for (int i = 0; i < count; ++i)
        Frame(draw);
}

void ImGuiHarness::MoveMouse(ImVec2 position)
{
    IO().MousePos = position;
}
void ImGuiHarness::MouseDown(int button)
{
    IO().MouseDown[button] = true;
}
void ImGuiHarness::MouseUp(int button)
{
    IO().MouseDown[button] = false;
}
void ImGuiHarness::KeyDown(int virtualKey)
{
    IO().KeysDown[virtualKey] = true;
}
void ImGuiHarness::KeyUp(int virtualKey)
{
    IO().KeysDown[virtualKey] = false;
}

// The modifiers stay as set for later frames until the next call changes them.
void ImGuiHarness::SetModifiers(bool ctrl, bool shift, bool alt)
{
    ImGuiIO& io = IO();
    io.KeyCtrl = ctrl;
    io.KeyShift = shift;
    io.KeyAlt = alt;
}

void ImGuiHarness::AddText(const char* utf8)
{
    IO().AddInputCharactersUTF8(utf8);
}

// Hovering, pressing and releasing each get a frame of their own. ImGui compares the button with
// the frame before, so a press and release within one frame would go unnoticed.
void ImGuiHarness::Click(ImVec2 position, const Draw& draw)
{
    MoveMouse(position);
    Frame(draw);
    MouseDown();
    Frame(draw);
    MouseUp();
    Frame(draw);
}

bool ImGuiHarness::ClickText(const char* utf8, const Draw& draw)
{
    const std::optional<Rect> at = FindText(utf8);
    if (!at)
        return false;
    Click(at->Center(), draw);
    return true;
}

// The second frame shows ImGui the released key, so that pressing the same key again counts as a
// new press.
void ImGuiHarness::PressKey(int virtualKey, const Draw& draw)
{
    KeyDown(virtualKey);
    Frame(draw);
    KeyUp(virtualKey);
    Frame(draw);
}

void ImGuiHarness::TypeInto(ImVec2 position, const char* utf8, const Draw& draw)
{
    Click(position, draw);
    // Ctrl+A selects the old content, so the typed text replaces it. Ctrl must be released before
    // the text is added, or ImGui would treat the characters as part of a shortcut.
    SetModifiers(true, false, false);
    PressKey('A', draw);
    SetModifiers(false, false, false);
    AddText(utf8);
    Frame(draw);
    PressKey(kKeyEnter, draw);
}

void ImGuiHarness::DragBy(ImVec2 from, ImVec2 delta, int frames, const Draw& draw)
{
    MoveMouse(from);
    Frame(draw);
    MouseDown();
    Frame(draw);
    for (int i = 1; i <= frames; ++i) {
        // Each position is computed from the start, so the last step lands on the full delta. With
        // a delta of 40 in 4 frames the offsets are 10, 20, 30 and 40. With 0 frames the loop is
        // skipped and only a press and a release remain.
        const float t = static_cast<float>(i) / static_cast<float>(frames);
        MoveMouse(ImVec2(from.x + delta.x * t, from.y + delta.y * t));
        Frame(draw);
    }
    MouseUp();
    Frame(draw);
}

ImDrawData* ImGuiHarness::DrawData() const
{
    ImGui::SetCurrentContext(m_context);
    return ImGui::GetDrawData();
}

std::vector<ImGuiHarness::Glyph> ImGuiHarness::CollectGlyphs() const
{
    std::vector<Glyph> glyphs;
    ImDrawData* data = DrawData();
    if (!data)
        return glyphs;
    // A glyph quad is the only one whose corners carry a glyph's texture
    // corners; map the top-left corner of every glyph of every font.
    std::map<std::pair<float, float>, const ImFontGlyph*> byCorner;
    for (ImFont* font : IO().Fonts->Fonts) {
        for (const ImFontGlyph& glyph : font->Glyphs) {
            if (glyph.Visible)
                byCorner[{glyph.U0, glyph.V0}] = &glyph;
        }
    }
    for (int l = 0; l < data->CmdListsCount; ++l) {
        const ImDrawList* list = data->CmdLists[l];
        const ImVector<ImDrawVert>& v = list->VtxBuffer;
        for (int i = 0; i + 3 < v.Size; ++i) {
            auto it = byCorner.find({v[i].uv.x, v[i].uv.y});
            if (it == byCorner.end())
                continue;
            const ImFontGlyph* g = it->second;
            // The corners of a quad run clockwise from the top left, so i + 2 is the bottom right.
            // Checking it too rules out vertices that merely share the first texture corner.
            if (v[i + 2].uv.x != g->U1 || v[i + 2].uv.y != g->V1)
                continue;
            glyphs.push_back({static_cast<ImWchar>(g->Codepoint), v[i].pos, v[i + 2].pos});
            // Together with the loop's own increment this skips the four vertices of the quad.
            // After a mismatch the search moves on by one vertex, because other shapes needn't
            // have four.
            i += 3;
        }
    }
    return glyphs;
}

std::optional<ImGuiHarness::Rect> ImGuiHarness::FindText(const char* utf8) const
{
    std::vector<Rect> all = FindAllText(utf8);
    if (all.empty())
        return std::nullopt;
    return all.front();
}

std::vector<ImGuiHarness::Rect> ImGuiHarness::FindAllText(const char* utf8) const
{
    const std::vector<ImWchar> wanted = DecodeUtf8(utf8);
    const std::vector<Glyph> glyphs = CollectGlyphs();
    std::vector<Rect> found;
    if (wanted.empty() || glyphs.size() < wanted.size())
        return found;
    // The glyphs form one flat sequence without line or window breaks, so a match may run across
    // two lines, and its rectangle then encloses both.
    for (std::size_t start = 0; start + wanted.size() <= glyphs.size(); ++start) {
        std::size_t k = 0;
        while (k < wanted.size() && glyphs[start + k].c == wanted[k])
            ++k;
        if (k != wanted.size())
            continue;
        Rect r{glyphs[start].min, glyphs[start].max};
        for (std::size_t j = start; j < start + k; ++j) {
            r.min = ImMin(r.min, glyphs[j].min);
            r.max = ImMax(r.max, glyphs[j].max);
        }
        found.push_back(r);
        // Matches don't overlap: "aa" is found twice in "aaaa", at 0 and 2.
        start += k - 1;
    }
    return found;
}

ImVec2 ImGuiHarness::LineStart(const char* utf8, float x) const
{
    const std::optional<Rect> text = FindText(utf8);
    // When the text wasn't drawn the result is (-1, -1), a point outside the display.
    return text ? ImVec2(x, text->Center().y) : ImVec2(-1.0f, -1.0f);
}

// The result has no spaces or line breaks, so compare it with text that has none either.
std::string ImGuiHarness::DrawnText() const
{
    std::string out;
    for (const Glyph& g : CollectGlyphs())
        AppendUtf8(out, g.c);
    return out;
}

bool ImGuiHarness::AtlasHasGlyph(ImWchar c) const
{
    for (ImFont* font : IO().Fonts->Fonts) {
        // The ordinary lookup would return the font's replacement glyph for a missing character
        // and make the answer true for nearly anything.
        const ImFontGlyph* glyph = font->FindGlyphNoFallback(c);
        if (glyph && glyph->Visible)
            return true;
    }
    return false;
}
