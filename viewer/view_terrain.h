#pragma once
// CViewTerrain: the land of a running layout. Every pass culls the land's
// 200-unit blocks with five squares along the camera's view direction and
// draws the blocks left, with the scene's sun and the sky's fog, through the
// land's own shader set. It holds the four ground textures the run draws
// with: the layout's own when the run starts, replaced and put back during
// the run by scripts and layout commands, and never written into the land,
// so a run changes nothing that is saved.
//
// Calling order over a run: Init at the viewer start, Draw for the G-buffer
// pass and each shadow map of every frame, the texture setters whenever a
// script or command asks, Release at the viewer release.
#include <cstdint>
#include <string>
#include <vector>

#include "core/math/geometry.h"
#include "render/structure_scene.h"
#include "shell/land_render.h"

class CLand;
class CViewCamera;
class CViewResTextureList;
struct ViewRenderContext;

// What one pass draws the terrain with besides the camera: the scene's sun
// and ambient, and the point positions are drawn relative to (the camera's
// target unless the scene draws in another frame).
struct TerrainScene {
    SceneLightSet light;
    bool relativeToTarget = true;
    Vec3d renderOrigin;
};

class CViewTerrain {
public:
    static constexpr double kTileSide = 200.0;
    static constexpr int kSquares = 5;

    CViewTerrain() = default;
    CViewTerrain(const CViewTerrain&) = delete;
    CViewTerrain& operator=(const CViewTerrain&) = delete;

    // The run's arrays for the land's blocks and the layout's own textures
    // (the compatibility set for land in the single-texture format).
    // `textures` serves the replacements (none: every replacement fails).
    void Init(CLand& land, CViewResTextureList* textures);
    // Marks the blocks inside the five squares from the eye towards the
    // target; `renderScale` shortens the view's reach (0.45, 0.35, 0.25).
    void Cull(const CViewCamera& camera, double renderScale);
    // Culls, then draws the visible blocks into the context's deferred
    // renderer (`deferred`) or forward, into the current shadow cascade
    // when `shadow` is set. False when nothing was drawn (no land, no
    // device, no view area, or the land's shader or base texture missing).
    bool Draw(const ViewRenderContext& context, bool deferred, bool shadow, const TerrainScene& scene);

    // Ground layer 0-3 (only 0 for single-texture land, which shows it in
    // slots 0 and 1) from a layout resource; false, nothing changed, for a
    // layer out of range or a resource with no picture.
    bool SetTexture(int layer, std::int32_t resourceId);
    bool SetTextureByName(int layer, const char* nameUtf8);
    // The layout's own texture back in the layer; other layers are ignored.
    void ResetTexture(int layer);
    // The shared steps of the setters: false for id 0, an empty name, or a
    // resource the texture list cannot make a texture of.
    bool SetSlotById(int slot, std::int32_t resourceId);
    bool SetSlotByName(int slot, const std::u16string& name);
    // Frees the arrays and empties the slots.
    void Release();

    const LandTileTexture& GetSlot(int slot) const { return m_slots[slot & 3]; }
    std::size_t GetTileCount() const { return m_tileCount; }
    std::size_t GetVisibleCount() const { return m_visibleCount; }
    const std::int32_t* GetVisibleTiles() const { return m_visible.data(); }

private:
    CLand* m_land = nullptr;
    CViewResTextureList* m_textures = nullptr;
    LandTileTexture m_slots[kLandTextureSlots];
    std::vector<std::int32_t> m_counters;
    std::vector<std::int32_t> m_visible;
    std::int32_t m_columns = 0;
    std::int32_t m_rows = 0;
    std::size_t m_tileCount = 0;
    std::size_t m_visibleCount = 0;
};
