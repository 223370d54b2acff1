#pragma once
// CViewSpriteGroups: the billboards of a running layout (trees, signboards)
// drawn as upright pictures that all turn to face the camera's viewing
// direction. One group per picture holds two sprite batches, one for
// billboards above ground and one for those underground; a grid of
// 500-unit cells says which billboards stand where, so each frame fills
// only the cells around the camera's target and along the line back to the
// eye, and draws each group with at most two draw calls.
//
// Calling order over a run: Init (layout size), AddGroup for every picture,
// AddBillboard for every billboard, Commit once, then Draw every frame, and
// Release at the end. Nothing is allocated after Commit.
#include <cstdint>
#include <memory>
#include <vector>

#include "core/math/geometry.h"
#include "render/sprite3d.h"
#include "render/structure_scene.h"

class CKZRData;
class CKZRDocument;
class CModelTextureCache;
class CXDevice;
class CXTexture;

struct BillboardSprite {
    CKZRData* object = nullptr; // not owned
    float width = 0.0f, height = 0.0f;
    Sprite3DUv uv0, uv1;
    std::uint8_t underground = 0;
    std::int32_t group = 0;
};

struct SpriteCell {
    std::int32_t column = 0, row = 0;
    std::vector<BillboardSprite> billboards;
    std::uint8_t visible = 0;
};

struct SpriteGroup {
    std::int32_t index = 0;
    std::int32_t textureId = 0;
    std::unique_ptr<CXSprite3D> normal;
    std::unique_ptr<CXSprite3D> underground;
    CXTexture* texture = nullptr; // not owned
    float textureWidth = 0.0f, textureHeight = 0.0f;
    std::int32_t normalCount = 0, undergroundCount = 0;
};

// What a frame's drawing takes from the scene: the sprite shader, set up
// for the pass with its camera relative to `origin`; the scene's light
// and the underground light.
struct SpriteGroupsPass {
    CXSprite3DShader* shader = nullptr;
    SceneLightSet normal;
    SceneLightSet underground{{0.0f, 1.0f, 0.0f}, {0.2f, 0.2f, 0.2f, 1.0f}, {0.0f, 0.0f, 0.0f, 1.0f}, {}};
    Vec3d origin;
};

class CViewSpriteGroups {
public:
    static constexpr int kCellSize = 500;
    static constexpr int kSquares = 6;
    // How far around the camera's target billboards are drawn.
    static constexpr double kReach = 3400.0;

    CViewSpriteGroups() = default;
    CViewSpriteGroups(const CViewSpriteGroups&) = delete;
    CViewSpriteGroups& operator=(const CViewSpriteGroups&) = delete;

    // Drops every group and sizes the grid for the layout.
    void Init(std::int32_t width, std::int32_t depth);
    // False when a group of the id exists.
    bool AddGroup(std::int32_t textureId, CXTexture* texture);
    // Puts the billboard into the cell it stands in, in the group of its
    // part's picture (group 0 when that has none). False, nothing added,
    // for a billboard outside the layout or when there is no group at all.
    bool AddBillboard(CKZRData& billboard);
    // Sorts the cells by group, counts the billboards and makes the
    // groups' batches on the device.
    void Commit(CXDevice* device);
    // Fills the batches for a frame: the facing axis from eye to target,
    // the cells of six squares from the target back towards the eye within
    // `reach`, and every billboard in them at its current position
    // relative to `origin`.
    void Fill(const Vec3d& eye, const Vec3d& target, double reach, const Vec3d& origin);
    // Fills, then draws every group with its picture: the normal batch in
    // the scene's light, the underground batch in the underground light
    // with ambient 0.7. Returns the sprites drawn.
    int Draw(const SpriteGroupsPass& pass, const Vec3d& eye, const Vec3d& target, double reach);
    // Releases the groups and empties the cells; the grid stays.
    void Release();

    const std::vector<SpriteGroup>& Groups() const { return m_groups; }
    const std::vector<SpriteCell>& Cells() const { return m_cells; }
    std::int32_t GetColumns() const { return m_columns; }
    std::int32_t GetRows() const { return m_rows; }
    const Vec3f& GetAxis() const { return m_axis; }
    // Billboards left out because no group existed.
    int GetSkippedCount() const { return m_skipped; }

private:
    std::vector<SpriteGroup> m_groups;
    std::vector<SpriteCell> m_cells;
    std::int32_t m_width = 0, m_depth = 0;
    std::int32_t m_columns = 0, m_rows = 0;
    Vec3f m_axis;
    int m_skipped = 0;
};

// The run's billboards into the groups: one group per distinct picture of
// their parts that the model texture pages hold, every billboard added,
// then committed.
void BuildBillboardSprites(CKZRDocument& document, const CModelTextureCache* textures, CViewSpriteGroups& groups,
                           CXDevice* device);
