#pragma once
// A headless Dear ImGui context for panel tests: a display of a fixed size,
// frames driven by the test, mouse, key and character input injected
// between frames, and the draw data of the last frame inspected (the text
// drawn and where). No window, no device: the font atlas is built on the
// CPU and never uploaded.
//
//   ImGuiHarness ui(800, 600);
//   auto panel = [&] { ImGui::Begin("panel"); object.DrawCommonPanel(); ImGui::End(); };
//   ui.Frames(2, panel);                                 // lay the panel out
//   ui.TypeInto(ui.LineStart("データ名"), "新しい名前", panel);
//   ui.DragBy(ui.FindText("R:")->Center(), {40, 0}, 30, panel);
//
// Keys are Windows virtual-key numbers (io.KeysDown[] is indexed by them).
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <imgui.h>

class ImGuiHarness {
public:
    using Draw = std::function<void()>;

    static constexpr int kKeyBack = 0x08;
    static constexpr int kKeyTab = 0x09;
    static constexpr int kKeyEnter = 0x0D;
    static constexpr int kKeyEscape = 0x1B;

    struct Rect {
        ImVec2 min, max;
        ImVec2 Min() const { return min; }
        ImVec2 Center() const { return ImVec2((min.x + max.x) * 0.5f, (min.y + max.y) * 0.5f); }
    };

    // A new context, current while the harness lives, with a display of the
    // given size, no settings file and the keys mapped to virtual keys.
    ImGuiHarness(float width = 800.0f, float height = 600.0f);
    ~ImGuiHarness();
    ImGuiHarness(const ImGuiHarness&) = delete;
    ImGuiHarness& operator=(const ImGuiHarness&) = delete;

    ImGuiContext* Context() const { return m_context; }

    // The program's own GUI fonts at a fixed pixel size, and its widget
    // helpers installed as the layout objects' UI services, as in the running
    // program; undone when the harness goes. False when no GUI font loads.
    bool UseProgramWidgets(int fontPixels = 16);
    ImGuiIO& IO() const;

    // One frame: the pending input, NewFrame, the draw callback, Render. The
    // font atlas is built before the first frame (ImGui's own font when the
    // test added none). A window that is new shows from its second frame:
    // lay a panel out with Frames(2, draw) before looking for its text.
    void Frame(const Draw& draw);
    void Frames(int count, const Draw& draw);
    int FrameCount() const { return m_frames; }

    // Input for the next frame.
    void MoveMouse(ImVec2 position);
    void MouseDown(int button = 0);
    void MouseUp(int button = 0);
    void KeyDown(int virtualKey);
    void KeyUp(int virtualKey);
    void SetModifiers(bool ctrl, bool shift, bool alt);
    void AddText(const char* utf8);

    // Gestures, each over as many frames as ImGui needs to see it.
    void Click(ImVec2 position, const Draw& draw);
    // Click the first place the last frame drew the text; false (and no
    // click) when it drew no such text.
    bool ClickText(const char* utf8, const Draw& draw);
    void PressKey(int virtualKey, const Draw& draw);
    // Click the field, select all, type the text and press Enter.
    void TypeInto(ImVec2 position, const char* utf8, const Draw& draw);
    // Press at `from`, move by `delta` in `frames` equal steps (one frame
    // each), release.
    void DragBy(ImVec2 from, ImVec2 delta, int frames, const Draw& draw);

    // The last frame's draw data.
    ImDrawData* DrawData() const;
    // Where the last frame drew the text (its visible glyphs in order,
    // spaces ignored); the first occurrence.
    std::optional<Rect> FindText(const char* utf8) const;
    // Every place the text was drawn, in drawing order.
    std::vector<Rect> FindAllText(const char* utf8) const;
    // A point at x on the line where the text was drawn: panels put their
    // fields at the start of the line and the label after them, so
    // LineStart(label) clicks the field of a window placed at x = 0.
    ImVec2 LineStart(const char* utf8, float x = 24.0f) const;
    // Every visible glyph of the last frame in drawing order, as UTF-8.
    std::string DrawnText() const;
    // The font atlas holds a glyph for the character.
    bool AtlasHasGlyph(ImWchar c) const;

private:
    struct Glyph {
        ImWchar c;
        ImVec2 min, max;
    };
    std::vector<Glyph> CollectGlyphs() const;

    ImGuiContext* m_context = nullptr;
    ImGuiContext* m_previous = nullptr;
    int m_frames = 0;
    bool m_programWidgets = false;
};
