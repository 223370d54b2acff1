// The run's billboards: groups per picture, the cell grid, the frame's fill
// and drawing.
#include "viewer/view_sprite_groups.h"

#include <algorithm>
#include <cmath>

#include "core/base/app_log.h"
#include "layout/document/core/document.h"
#include "layout/objects/base/object/layout_object.h"
#include "layout/objects/base/object/object_list.h"
#include "layout/objects/base/run/object_run.h"
#include "layout/parts/parts.h"
#include "render/model_texture_cache.h"
#include "render/structure_model.h"
#include "render/texture.h"
#include "sim/object_run_record.h"

namespace {

// The layout file's sizes are unsigned; a grid of this side still fits
// comfortably (401 x 401 cells).
constexpr std::int32_t kMaxSide = 200000;
// Draw takes this for every underground batch, in place of the ambient held in the pass's
// underground light.
constexpr float kUndergroundAmbient[4] = {0.7f, 0.7f, 0.7f, 1.0f};

// The billboard's picture on its part's model quad: vertex 0 and the
// corner across from it. All zero without a model of four vertices.
void QuadOf(const CKZRData& object, BillboardSprite& sprite)
{
    // Vertices are read as StructureVertex up to index 3, so the stride, the count and the actual
    // byte size must all agree first. On failure the sprite keeps its zero size.
    const CPRMStructure* model = AsStructureModel(object.GetModel1400());
    if (!model || model->GetStride() != sizeof(StructureVertex) || model->GetVertexCount() < 4 ||
        model->VertexBytes().size() < 4 * sizeof(StructureVertex))
        return;
    const StructureVertex* v = model->Vertices();
    // Vertex order differs between models: with vertex 0 at (-5, 0), a vertex 2 at (5, 10) is the
    // far corner, but one at (-5, 10) is only above it, and vertex 3 is taken.
    const StructureVertex& opposite = v[0].x < v[2].x && v[2].y > v[0].y ? v[2] : v[3];
    sprite.width = opposite.x - v[0].x;
    sprite.height = opposite.y - v[0].y;
    // Taken from the same two vertices as the size, so the picture keeps its place on the quad.
    sprite.uv0 = {v[0].u, v[0].v};
    sprite.uv1 = {opposite.u, opposite.v};
}

// A square's centre as a cell column or row (C truncation, as the grid was
// always indexed); far-off or broken coordinates stay far off.
int CellOf(double at)
{
    // Only NaN differs from itself.
    if (!(at == at))
        return -1;
    // Clamped first, because converting a double beyond int's range is undefined. Truncation goes
    // towards zero: 749 gives 1, -300 gives 0 and -700 gives -1.
    return int(std::clamp(at, -1e9, 1e9)) / CViewSpriteGroups::kCellSize;
}

} // namespace

void CViewSpriteGroups::Init(std::int32_t width, std::int32_t depth)
{
    m_groups.clear();
    m_width = std::clamp(width, 0, kMaxSide);
    m_depth = std::clamp(depth, 0, kMaxSide);
    // The extra cell takes the remainder: width 1200 gives columns 0 to 2. It also means that a
    // layout of size zero still has one cell.
    m_columns = m_width / kCellSize + 1;
    m_rows = m_depth / kCellSize + 1;
    // On a second Init, resize keeps the cells already there, so the loop below has to reset each
    // one.
    m_cells.resize(std::size_t(m_columns) * std::size_t(m_rows));
    for (std::int32_t r = 0; r < m_rows; ++r)
        for (std::int32_t c = 0; c < m_columns; ++c) {
            SpriteCell& cell = m_cells[std::size_t(r) * std::size_t(m_columns) + std::size_t(c)];
            cell.column = c;
            cell.row = r;
            cell.billboards.clear();
            cell.visible = 0;
        }
    m_axis = {};
    m_skipped = 0;
}

// Texture ids stay unique among the groups, as AddBillboard takes the first match. The texture is
// only borrowed and must outlive the drawing.
bool CViewSpriteGroups::AddGroup(std::int32_t textureId, CXTexture* texture)
{
    for (const SpriteGroup& group : m_groups)
        if (group.textureId == textureId)
            return false;
    SpriteGroup group;
    // Taken before the push, so it equals the group's position in m_groups. Sprites store this
    // number, so groups must not be reordered or removed one by one.
    group.index = std::int32_t(m_groups.size());
    group.textureId = textureId;
    group.normal = std::make_unique<CXSprite3D>();
    group.underground = std::make_unique<CXSprite3D>();
    group.texture = texture;
    group.textureWidth = texture ? float(texture->GetWidth()) : 0.0f;
    group.textureHeight = texture ? float(texture->GetHeight()) : 0.0f;
    m_groups.push_back(std::move(group));
    return true;
}

bool CViewSpriteGroups::AddBillboard(CKZRData& billboard)
{
    const double px = billboard.position.x, pz = billboard.position.z;
    // Written as a negated range so that NaN is refused too. The upper edges are outside, which
    // keeps the cell index below within the grid.
    if (!(px >= 0.0 && px < double(m_width) && pz >= 0.0 && pz < double(m_depth)))
        return false;
    const int x = int(px), z = int(pz);
    // Group 0 stands in for a picture the run has no texture of; with no
    // group at all there is nothing to draw the billboard with.
    if (m_groups.empty()) {
        // Each such billboard is counted, but only the first is logged.
        if (m_skipped++ == 0)
            BootLog().Print("viewer: billboard %u not drawn, no billboard picture was loaded", billboard.id);
        return false;
    }
    BillboardSprite sprite;
    sprite.object = &billboard;
    const std::int32_t textureId = billboard.part ? std::int32_t(billboard.part->modelKey) : 0;
    for (const SpriteGroup& group : m_groups)
        if (group.textureId == textureId) {
            sprite.group = group.index;
            break;
        }
    // Size, picture corners and the underground flag are fixed from here on, while the position is
    // read through the object pointer in every Fill. The object must therefore live until Release.
    QuadOf(billboard, sprite);
    const ObjectRunState* run = FindObjectRecordOf(billboard);
    sprite.underground = run && run->underground == 1 ? 1 : 0;
    // Cells lie row by row: x 1240 and z 600 in a grid of 5 columns give row 1, column 2, so cell
    // 7.
    SpriteCell& cell = m_cells[std::size_t(z / kCellSize) * std::size_t(m_columns) + std::size_t(x / kCellSize)];
    cell.billboards.push_back(sprite);
    return true;
}

// Has to follow the last AddBillboard, because the counts taken here set the size of each batch.
void CViewSpriteGroups::Commit(CXDevice* device)
{
    for (SpriteGroup& group : m_groups)
        group.normalCount = group.undergroundCount = 0;
    for (SpriteCell& cell : m_cells) {
        // Stable, so billboards of one picture keep the order they were added in.
        std::stable_sort(cell.billboards.begin(), cell.billboards.end(),
                         [](const BillboardSprite& a, const BillboardSprite& b) { return a.group < b.group; });
        for (const BillboardSprite& sprite : cell.billboards) {
            SpriteGroup& group = m_groups[std::size_t(sprite.group)];
            ++(sprite.underground ? group.undergroundCount : group.normalCount);
        }
    }
    for (SpriteGroup& group : m_groups) {
        // A batch that no billboard uses is never created. Its count stays zero, so Draw passes it
        // by.
        if (group.normalCount != 0)
            group.normal->Create(device, group.normalCount);
        if (group.undergroundCount != 0)
            group.underground->Create(device, group.undergroundCount);
    }
}

void CViewSpriteGroups::Fill(const Vec3d& eye, const Vec3d& target, double reach, const Vec3d& origin)
{
    for (SpriteGroup& group : m_groups) {
        group.normal->Clear();
        group.underground->Clear();
    }
    // Only the ground direction counts, so the pictures stay upright however the camera tilts.
    // Looking straight down leaves no direction, and the axis becomes zero.
    double dx = target.x - eye.x, dz = target.z - eye.z;
    const double length = std::sqrt(dx * dx + dz * dz);
    if (length > 0.0) {
        dx /= length;
        dz /= length;
    } else {
        dx = dz = 0.0;
    }
    // The view direction turned a quarter in the ground plane: looking along +z gives (1, 0, 0).
    // All sprites share it.
    m_axis = {float(dz), 0.0f, float(-dx)};

    for (SpriteCell& cell : m_cells)
        cell.visible = 0;
    const double half = reach / 2.0;
    // Starts as an empty range, so the fill loop does nothing when no square touches the grid.
    int c0 = m_columns, r0 = m_rows, c1 = -1, r1 = -1;
    for (int k = 0; k < kSquares; ++k) {
        // Each step goes a sixth of the way to the eye and shrinks the square by a sixth. With a
        // reach of 3400 the half side is 1700 at the target, a radius of 4 cells; at k = 5 it is
        // about 283, a radius of 1.
        const double cx = target.x - k * (target.x - eye.x) / kSquares;
        const double cz = target.z - k * (target.z - eye.z) / kSquares;
        const int radius = int(half - k * half / kSquares) / kCellSize + 1;
        const int c = CellOf(cx), r = CellOf(cz);
        const int sc0 = std::max(0, c - radius), sc1 = std::min(m_columns - 1, c + radius);
        const int sr0 = std::max(0, r - radius), sr1 = std::min(m_rows - 1, r + radius);
        if (sc0 > sc1 || sr0 > sr1)
            continue;
        for (int y = sr0; y <= sr1; ++y) {
            SpriteCell* row = m_cells.data() + std::size_t(y) * std::size_t(m_columns);
            // A mark and not a count: squares overlap, and a cell must still be filled only once.
            for (int x = sc0; x <= sc1; ++x)
                row[x].visible = 1;
        }
        c0 = std::min(c0, sc0), c1 = std::max(c1, sc1);
        r0 = std::min(r0, sr0), r1 = std::max(r1, sr1);
    }

    for (int y = r0; y <= r1; ++y) {
        const SpriteCell* row = m_cells.data() + std::size_t(y) * std::size_t(m_columns);
        for (int x = c0; x <= c1; ++x) {
            // The bounds are a box around all the squares, so cells in its corners may be
            // unmarked.
            if (!row[x].visible)
                continue;
            for (const BillboardSprite& sprite : row[x].billboards) {
                const Vec3d& p = *sprite.object->GetPosition();
                // The origin is subtracted in double before narrowing, which keeps precision far
                // from zero. The centre is half the height above the object: y 10 and height 8
                // give 14.
                const Vec3f centre{float(p.x - origin.x), float(p.y - origin.y + sprite.height / 2.0f),
                                   float(p.z - origin.z)};
                SpriteGroup& group = m_groups[std::size_t(sprite.group)];
                (sprite.underground ? *group.underground : *group.normal)
                    .AddSprite(centre, m_axis, 1.0f, sprite.width, sprite.height, sprite.uv0, sprite.uv1);
            }
        }
    }
}

// Fill runs even without a shader, so the axis and the cell marks are up to date although 0 is
// returned.
int CViewSpriteGroups::Draw(const SpriteGroupsPass& pass, const Vec3d& eye, const Vec3d& target, double reach)
{
    Fill(eye, target, reach, pass.origin);
    if (!pass.shader)
        return 0;
    CXSprite3DShader& shader = *pass.shader;
    int drawn = 0;
    for (SpriteGroup& group : m_groups) {
        if (group.normal->GetCount() == 0 && group.underground->GetCount() == 0)
            continue;
        if (group.texture)
            group.texture->Set(0);
        if (group.normal->GetCount() != 0) {
            // Set again for each group, because the group before may have left the underground
            // light in the shader.
            shader.SetLight(pass.normal.direction, pass.normal.colour);
            shader.SetAmbient(pass.normal.ambient);
            shader.UpdateConstants();
            group.normal->Commit();
            group.normal->Draw();
            drawn += group.normal->GetCount();
        }
        if (group.underground->GetCount() != 0) {
            shader.SetLight(pass.underground.direction, pass.underground.colour);
            shader.SetAmbient(kUndergroundAmbient);
            shader.UpdateConstants();
            group.underground->Commit();
            group.underground->Draw();
            drawn += group.underground->GetCount();
        }
    }
    return drawn;
}

// Sprites refer to groups by index and hold object pointers, so the cells are emptied together
// with the groups.
void CViewSpriteGroups::Release()
{
    m_groups.clear();
    for (SpriteCell& cell : m_cells) {
        cell.billboards.clear();
        cell.visible = 0;
    }
}

// Expects the groups to have been through Init for this layout. Without textures no group is made,
// and each billboard inside the layout is counted as skipped.
void BuildBillboardSprites(CKZRDocument& document, const CModelTextureCache* textures, CViewSpriteGroups& groups,
                           CXDevice* device)
{
    CKZRDataList* list = document.GetObjectList();
    std::vector<std::int32_t> ids;
    ids.reserve(512);
    for (CKZRData* o = list ? list->GetFirst() : nullptr; o; o = static_cast<CKZRData*>(o->GetNext())) {
        if (o->typeCode != kTypeStructureBillboard || !o->part)
            continue;
        const std::int32_t id = std::int32_t(o->part->modelKey);
        if (std::find(ids.begin(), ids.end(), id) == ids.end())
            ids.push_back(id);
    }
    for (std::int32_t id : ids) {
        const ModelTextureEntry* entry = textures ? textures->Find(id) : nullptr;
        // A picture without its first level gets no group; its billboards go to group 0.
        if (entry && entry->levels[0])
            groups.AddGroup(id, entry->levels[0].get());
    }
    // This walk also takes billboards without a part, which the first one passed over.
    for (CKZRData* o = list ? list->GetFirst() : nullptr; o; o = static_cast<CKZRData*>(o->GetNext()))
        if (o->typeCode == kTypeStructureBillboard)
            groups.AddBillboard(*o);
    groups.Commit(device);
}
