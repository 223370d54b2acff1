#pragma once
// The object labels of a running layout: a small tag over every visible
// train, point and turntable with its name, state and, for trains, speed; a
// click on a tag switches the point, turns the turntable one stop or makes
// the train the operated one.
//
// The run says which objects carry a label and what a click does
// (sim/run_labels.h); the labels place them on the screen and draw through
// a CViewOverlayCanvas (view_overlay_canvas.h): the label sprite batch and
// a font (CSpriteFontCanvas), or ImGui's draw list (CImGuiOverlayCanvas).
//
// Index
//   [SECTION] Canvas
//   [SECTION] Labels
#include <cstdint>
#include <string>
#include <vector>

#include "core/math/geometry.h"
#include "sim/run_labels.h"
#include "viewer/view_overlay_canvas.h"

class CFT_Font;
class CKZRData;
class CViewCamera;
class CRunWorld;
class CXSprite2D;

// [SECTION] Canvas

// Cells into a sprite batch (its atlas set), texts into a font; either may
// be null (nothing drawn of it).
class CSpriteFontCanvas final : public CViewOverlayCanvas {
public:
    CSpriteFontCanvas(CXSprite2D* sprites, CFT_Font* font) : m_sprites(sprites), m_font(font) {}
    void DrawCell(const std::string& name, float x, float y) override;
    void DrawText(const char16_t* text, float x, float y, float size, float alpha) override;

private:
    CXSprite2D* m_sprites;
    CFT_Font* m_font;
};

// [SECTION] Labels

class CViewObjectLabels {
public:
    static constexpr int kMaxEntries = 256;
    static constexpr double kMaxDistanceSquared = 4000000.0; // 2000 units
    static constexpr float kTextSize = 12.0f;
    static constexpr float kRaise = 56.0f; // the tag stands above its anchor
    static constexpr float kHitWidth = 180.0f;
    static constexpr float kHitHeight = 14.0f;

    struct Entry {
        CKZRData* object = nullptr;
        float x = 0.0f, y = 0.0f, depth = 0.0f;
    };

    void BeginFrame(const CViewCamera& camera, float width, float height);
    bool IsVisible(const Vec3d& point) const;
    // With the frame camera's view and projection.
    void Add(CKZRData* object, const Vec3d& point);
    void Add(CKZRData* object, const Vec3d& point, const Matrix4f& view, const Matrix4f& projection);
    // The running trains (cars on the track, head in view), then the
    // visible points and turntables in view, of the running world.
    void AddRunningObjects(CRunWorld& world);
    // Only while shown and allowed. The operated object gets the active
    // base cell.
    void Draw(CViewOverlayCanvas& canvas, const CKZRData* operated) const;
    // Only while shown and allowed; true when a label took the click (the
    // run acts on its object).
    bool HitTest(float x, float y) const;

    int GetCount() const { return m_count; }
    const Entry& GetEntry(int i) const { return m_entries[i]; }

    bool shown = false;
    bool allowed = true;

private:
    Entry m_entries[kMaxEntries];
    int m_count = 0;
    Vec3d m_eye, m_target, m_view, m_unitView;
    Matrix4f m_viewMatrix, m_projection;
    float m_width = 0.0f, m_height = 0.0f;
    std::vector<RunLabelAnchor> m_anchors; // kept between frames
};
