// The land of a running layout: culling of its blocks, their drawing, and
// the run's ground textures.
#include "viewer/view_terrain.h"

#include <algorithm>
#include <cmath>

#include "core/app/app_base.h"
#include "layout/document/document.h"
#include "layout/document/land.h"
#include "layout/document/view_camera.h"
#include "platform/encoding/utf.h"
#include "viewer/view_host.h"
#include "viewer/view_res_texture.h"
#include "viewer/view_sky.h"

namespace {

// The first layout-own texture of each slot: the layer textures, or the
// compatibility set of single-texture land.
constexpr int kLayerSlot = 0;
constexpr int kCompatSlot = 4;

// A square's edge as a tile column or row (C truncation, as the counters
// were always indexed); far-off or broken coordinates stay far off.
int TileOf(double edge)
{
    // True only for NaN, which must not reach the conversion to int.
    if (!(edge == edge))
        return -1;
    // The clamp keeps the conversion within int's range. Truncation puts an edge less than one
    // tile below zero into column 0.
    return int(std::clamp(edge, -1e9, 1e9)) / int(CViewTerrain::kTileSide);
}

} // namespace

// Keeps plain pointers to the land and the texture list, so both must stay alive until Release.
// Draw compares the size noted here with the land's current one.
void CViewTerrain::Init(CLand& land, CViewResTextureList* textures)
{
    m_land = &land;
    m_textures = textures;
    m_columns = std::max(land.GetBlockColumns(), 0);
    m_rows = std::max(land.GetBlockRows(), 0);
    m_tileCount = std::size_t(m_columns) * std::size_t(m_rows);
    m_counters.assign(m_tileCount, 0);
    // Room for each tile once, so Cull can write by index without growing the list.
    m_visible.assign(m_tileCount, 0);
    m_visibleCount = 0;
    // A slot holds either the number of a layout-own texture with a null pointer, as here, or -1
    // with a texture set from outside.
    const int first = land.GetK5Mode() ? kCompatSlot : kLayerSlot;
    for (int i = 0; i < kLandTextureSlots; ++i)
        m_slots[i] = LandTileTexture{first + i, nullptr};
}

// Lays shrinking squares along the view line, counts for each tile how many cover it, and lists
// the covered ones. It is a coarse choice on the ground plan; height and view angle are not
// tested.
void CViewTerrain::Cull(const CViewCamera& camera, double renderScale)
{
    m_visibleCount = 0;
    std::fill(m_counters.begin(), m_counters.end(), 0);
    if (m_tileCount == 0)
        return;
    const double* e = camera.m_eye;
    const double* t = camera.m_target;
    // The length is taken in three dimensions, so a steep camera shortens dx and dz. Looking
    // straight down makes both zero, and the squares all lie around the eye.
    const double distance = std::sqrt((t[0] - e[0]) * (t[0] - e[0]) + (t[1] - e[1]) * (t[1] - e[1]) +
                                      (t[2] - e[2]) * (t[2] - e[2]));
    const double dx = distance > 0.0 ? (t[0] - e[0]) / distance : 0.0;
    const double dz = distance > 0.0 ? (t[2] - e[2]) / distance : 0.0;
    const double reach = double(camera.m_far) * renderScale;
    // One tile more than the reach, so tiles at the edge are not cut off.
    double half = reach + kTileSide;
    for (int k = 0; k < kSquares; ++k, half *= 0.7) {
        // Centres come nearer by a quarter of the reach while the half side shrinks to 0.7 of the
        // one before. For a reach of 1000 they lie 1000, 750 and 500 ahead of the eye.
        const double ahead = reach - 0.25 * reach * k;
        const double cx = e[0] + ahead * dx, cz = e[2] + ahead * dz;
        // Limited to the land; a square wholly outside leaves an empty range, and the loops skip
        // it.
        const int c0 = std::max(0, TileOf(cx - half)), c1 = std::min(m_columns - 1, TileOf(cx + half));
        const int r0 = std::max(0, TileOf(cz - half)), r1 = std::min(m_rows - 1, TileOf(cz + half));
        for (int r = r0; r <= r1; ++r) {
            std::int32_t* row = m_counters.data() + std::size_t(r) * std::size_t(m_columns);
            for (int c = c0; c <= c1; ++c)
                ++row[c];
        }
    }
    // Overlapping squares raise the count but list a tile once. Indices come out ascending, as row
    // times columns plus column.
    for (std::size_t i = 0; i < m_tileCount; ++i)
        if (m_counters[i] > 0)
            m_visible[m_visibleCount++] = std::int32_t(i);
}

bool CViewTerrain::Draw(const ViewRenderContext& context, bool deferred, bool shadow, const TerrainScene& scene)
{
    LandRenderService* service = GetLandRenderService();
    if (!m_land || !context.camera || !service || !context.device)
        return false;
    // The land's blocks may have been made again since Init (a new size).
    if (m_land->GetBlockColumns() != m_columns || m_land->GetBlockRows() != m_rows)
        return false;
    const CViewCamera& camera = *context.camera;
    const CAppBase* app = CAppBase::Get();
    // 0.45 stands in for the setting when there is no application.
    Cull(camera, app ? app->Settings().renderScale : 0.45);
    service->SetDevice(context.device);

    const double* target = camera.m_target;
    // Eye and target are passed on relative to this point, subtracted in double before narrowing
    // to float, so large layouts keep their precision.
    const Vec3d origin = scene.relativeToTarget ? Vec3d{target[0], target[1], target[2]} : scene.renderOrigin;
    LandScenePass pass;
    Land3DView& view = pass.view;
    view.targetX = origin.x;
    view.targetY = origin.y;
    view.targetZ = origin.z;
    for (int i = 0; i < 3; ++i) {
        const double o = i == 0 ? origin.x : i == 1 ? origin.y : origin.z;
        view.eye[i] = float(camera.m_eye[i] - o);
        // Comes out as zero on each axis when the origin is the target itself. The up vector is a
        // direction and is not shifted.
        view.look[i] = float(target[i] - o);
        view.up[i] = float(camera.m_up[i]);
    }
    view.fieldOfView = camera.m_fieldOfView > 0.0f ? camera.m_fieldOfView : 45.0f;
    view.nearZ = camera.m_near;
    view.farZ = camera.m_far;
    view.pixelWidth = int(context.width);
    view.pixelHeight = int(context.height);
    pass.deferred = deferred;
    pass.shadowPass = shadow;
    pass.renderer = context.deferred;
    pass.setLight = true;
    pass.lightDirection = scene.light.direction;
    std::copy(scene.light.colour, scene.light.colour + 4, pass.lightColour);
    std::copy(scene.light.ambient, scene.light.ambient + 4, pass.ambient);
    const CViewSky& sky = GetViewSky();
    // Fog is handed over only while the sky runs; otherwise the pass keeps its own defaults.
    if (sky.IsRunning()) {
        SkyColour colour;
        sky.GetFogRange(pass.fogStart, pass.fogEnd, colour);
        const float rgba[4] = {colour.r, colour.g, colour.b, colour.a};
        std::copy(rgba, rgba + 4, pass.fogColour);
        pass.setFog = true;
    }
    // Older layouts may ask for their land 1 unit lower than the track.
    CKZRDocument* document = m_land->GetDocument();
    const float lift = document && document->StartSettings().lowerLand ? -1.0f : 0.0f;
    // Only the first m_visibleCount entries are valid; those behind them are left from earlier
    // frames.
    return service->DrawTiles(*m_land, pass, m_slots, m_visible.data(), m_visibleCount, lift);
}

// A refused id or slot leaves the slot's former texture in place.
bool CViewTerrain::SetSlotById(int slot, std::int32_t resourceId)
{
    if (resourceId == 0 || !m_textures || slot < 0 || slot >= kLandTextureSlots)
        return false;
    CXTexture* texture = m_textures->FindTexture(resourceId);
    if (!texture)
        return false;
    m_slots[slot] = LandTileTexture{-1, texture};
    return true;
}

bool CViewTerrain::SetSlotByName(int slot, const std::u16string& name)
{
    if (name.empty() || !m_textures || slot < 0 || slot >= kLandTextureSlots)
        return false;
    CXTexture* texture = m_textures->FindTextureByName(name);
    if (!texture)
        return false;
    m_slots[slot] = LandTileTexture{-1, texture};
    return true;
}

// Layered land has one slot per layer. In K5 mode only layer 0 can be set, and its texture goes
// into slots 0 and 1 alike, so the two never differ after a change.
bool CViewTerrain::SetTexture(int layer, std::int32_t resourceId)
{
    if (!m_land)
        return false;
    if (!m_land->GetK5Mode())
        return layer >= 0 && layer < kLandTextureSlots && SetSlotById(layer, resourceId);
    if (layer != 0 || !SetSlotById(0, resourceId))
        return false;
    m_slots[1] = m_slots[0];
    return true;
}

bool CViewTerrain::SetTextureByName(int layer, const char* nameUtf8)
{
    if (!m_land || !nameUtf8)
        return false;
    // The texture list is searched by UTF-16 names. A null name is refused before this point, an
    // empty one in SetSlotByName.
    const std::u16string name = platform::Utf8ToUtf16(nameUtf8);
    if (!m_land->GetK5Mode())
        return layer >= 0 && layer < kLandTextureSlots && SetSlotByName(layer, name);
    if (layer != 0 || !SetSlotByName(0, name))
        return false;
    m_slots[1] = m_slots[0];
    return true;
}

// Gives the slot back its layout-own number: layer 2 returns to 2, while in K5 mode layer 0
// returns slots 0 and 1 to 4 and 5. Other layers are ignored.
void CViewTerrain::ResetTexture(int layer)
{
    if (!m_land)
        return;
    if (!m_land->GetK5Mode()) {
        if (layer >= 0 && layer < kLandTextureSlots)
            m_slots[layer] = LandTileTexture{kLayerSlot + layer, nullptr};
        return;
    }
    if (layer == 0) {
        m_slots[0] = LandTileTexture{kCompatSlot, nullptr};
        m_slots[1] = LandTileTexture{kCompatSlot + 1, nullptr};
    }
}

// Afterwards Draw and the texture setters return false because the land is null, until Init is
// called again.
void CViewTerrain::Release()
{
    m_counters = {};
    m_visible = {};
    m_tileCount = m_visibleCount = 0;
    m_columns = m_rows = 0;
    for (LandTileTexture& slot : m_slots)
        slot = LandTileTexture{};
    m_land = nullptr;
    m_textures = nullptr;
}
