/*
 * Turns a layout's object list into merged vertex batches once per run, then picks and draws the
 * ones near the camera each frame. BuildFrom files each object that has a part into a ground
 * block, the outside block or the road vehicle block, where a list per texture page bakes its
 * meshes into batches. BuildTextureLists must follow, since Cull gathers lists into the slots it
 * allocates. In each frame CollectCars comes first, then Cull, then Draw and DrawCars once per
 * pass. Lists and cars hold plain pointers to objects owned elsewhere, so Release has to run
 * before those objects go away.
 */
#include "viewer/view_area_map.h"

#include <algorithm>
#include <cmath>

#include "content/cars/car.h"
#include "layout/document/core/document.h"
#include "layout/document/scene/view_camera.h"
#include "layout/objects/base/object/layout_object.h"
#include "layout/objects/base/object/object_list.h"
#include "layout/objects/structures/structure_pier.h"
#include "layout/objects/track/rail_flexible.h"
#include "layout/objects/trains/train.h"
#include "layout/parts/parts.h"
#include "render/model_texture_cache.h"
#include "render/structure_shader.h"
#include "render/texture.h"
#include "shell/part_models.h"
#include "sim/object_run_record.h"
#include "sim/run_states.h"

// [SECTION] Batches and the merge table

namespace {

// Not one of the object's own model slots: MeshOf handles this tag separately and takes the mesh
// from the part's model array by the pier's level.
constexpr std::uint32_t kPierMesh = 0x1410;
// Layout sizes come from files: a damaged size must not ask for millions of
// blocks. 2048 blocks a side is a layout over 800 km across.
constexpr double kMaxBlocksPerSide = 2048.0;

using T = AreaTransform;

// Batch numbers here are a contract with DrawList, which fixes the pass and the light of each one.
// Moving a tag to another batch therefore changes when and how it is lit.
const std::vector<AreaMergeStep> kNormal = {{0x1400, 0, T::Full},  {0x1403, 3, T::Full},  {0x1407, 1, T::Full},
                                            {0x1406, 2, T::Full},  {0x1401, 6, T::Plain}, {0x1402, 6, T::Plain},
                                            {0x1405, 6, T::Plain}, {0x140B, 7, T::Plain}, {0x140C, 8, T::Plain},
                                            {0x1404, 4, T::Full},  {0x2008, 4, T::Full},  {0x2009, 5, T::Full}};
// Copies kNormal, so it must be defined after it in this file. It also relies on 0x1400 being the
// first entry, because only steps[0] is redirected.
const std::vector<AreaMergeStep> kNormal1012 = [] {
    std::vector<AreaMergeStep> steps = kNormal;
    steps[0].batch = 4;
    return steps;
}();
// 0x1400 and 0x1403 share batch 10 here, so underground meshes of 0x1403 do not get the material
// that DrawList sets for batch 3.
const std::vector<AreaMergeStep> kUnderground = {
    {0x1400, 10, T::Full},  {0x1403, 10, T::Full},  {0x1406, 11, T::Full},
    {0x2008, 11, T::Full},  {0x2009, 12, T::Full},  {0x1401, 13, T::Plain},
    {0x1402, 13, T::Plain}, {0x1405, 13, T::Plain}, {0x140C, 14, T::Plain}};
const std::vector<AreaMergeStep> kFlexible = {{0x1400, 0, T::Placed}, {0x1403, 3, T::Placed}, {0x1407, 1, T::Placed},
                                              {0x1406, 2, T::Placed}, {0x2009, 5, T::Placed}, {0x1401, 6, T::Placed},
                                              {0x1402, 6, T::Placed}, {0x1405, 6, T::Placed}, {0x140B, 7, T::Placed},
                                              {0x1404, 9, T::Placed}};
const std::vector<AreaMergeStep> kFlexibleUnderground = {
    {0x1400, 10, T::Placed}, {0x1403, 10, T::Placed}, {0x1406, 10, T::Placed}, {0x2009, 12, T::Placed},
    {0x1401, 13, T::Placed}, {0x1402, 13, T::Placed}, {0x1405, 13, T::Placed}};
// Only two meshes of these types are baked. The objects are also kept as singles, so the scene's
// drawer can handle them each frame.
const std::vector<AreaMergeStep> kFixed = {{0x1400, 0, T::Fixed}, {0x1405, 6, T::FixedRolled}};
const std::vector<AreaMergeStep> kFixedUnderground = {{0x1400, 10, T::Fixed}, {0x1405, 13, T::FixedRolled}};
const std::vector<AreaMergeStep> kPier = {{kPierMesh, 0, T::Placed}};
const std::vector<AreaMergeStep> kPierUnderground = {{kPierMesh, 10, T::Placed}};
const std::vector<AreaMergeStep> kNone;

// Types listed here are filed twice by AddObject: their fixed meshes are merged, and the object
// itself goes into the singles.
bool HasMovingParts(std::int32_t type)
{
    return type == kTypeRailPoint || type == kTypeRailSignal || type == kTypeRailTurntable ||
           type == kTypeStructureCrossing;
}

// An object without a run record counts as above ground. The answer is read while merging, so a
// later change of the record does not move meshes between batches.
bool IsUnderground(const CKZRData& object)
{
    const ObjectRunState* run = FindObjectRecordOf(object);
    return run && run->underground == 1;
}

// Folds an empty mesh into null, so callers need a single test before appending.
CPRMStructure* CountedMesh(CPRMStructure* mesh)
{
    return mesh && mesh->GetVertexCount() > 0 ? mesh : nullptr;
}

CPRMStructure* MeshOf(const CKZRData& object, std::uint32_t tag)
{
    // Visibility is tested at merge time only. An object hidden during the build contributes no
    // mesh until the map is built again.
    if (!object.IsModelShown())
        return nullptr;
    if (object.typeCode == kTypeRailFlexible) {
        // The bent copies follow the slot order 0x1400 to 0x1407 first.
        const auto* rail = dynamic_cast<const CKZRRailFlexible*>(&object);
        // Tag 0x1405 becomes index 5. The range test keeps the index within 0 to 7, and a tag
        // outside it merges nothing.
        if (!rail || tag < 0x1400 || tag > 0x1407)
            return nullptr;
        return CountedMesh(AsStructureModel(rail->GetBentModel(int(tag - 0x1400))));
    }
    if (tag == kPierMesh) {
        const auto* pier = dynamic_cast<const CKZRStructurePier*>(&object);
        const StructurePartModels* models = object.part ? GetStructureModels(*object.part) : nullptr;
        // The sign is tested before the cast to size_t, since a negative level would turn into a
        // huge index.
        if (!pier || !models || pier->levelIndex < 0 || std::size_t(pier->levelIndex) >= models->set.array.size())
            return nullptr;
        return CountedMesh(models->set.array[std::size_t(pier->levelIndex)].get());
    }
    switch (tag) {
    case 0x1400:
        return CountedMesh(AsStructureModel(object.GetModel1400()));
    case 0x1401:
        return CountedMesh(AsStructureModel(object.GetModel1401()));
    case 0x1402:
        return CountedMesh(AsStructureModel(object.GetModel1402()));
    case 0x1403:
        return CountedMesh(AsStructureModel(object.GetModel1403()));
    case 0x1404:
        return CountedMesh(AsStructureModel(object.GetModel1404()));
    case 0x1405:
        return CountedMesh(AsStructureModel(object.GetModel1405()));
    case 0x1406:
        return CountedMesh(AsStructureModel(object.GetModel1406()));
    case 0x1407:
        return CountedMesh(AsStructureModel(object.GetModel1407()));
    case 0x140B:
        return CountedMesh(AsStructureModel(object.GetModel140B()));
    case 0x140C:
        return CountedMesh(AsStructureModel(object.GetModel140C()));
    case 0x2008:
        return CountedMesh(AsStructureModel(object.GetModel2008()));
    case 0x2009:
        return CountedMesh(AsStructureModel(object.GetModel2009()));
    default:
        return nullptr;
    }
}

// Sets the transform that the following AppendMesh works with, so it must run before every append.
// The batch is shared by many objects, and the resets at the top keep one object's roll, scale or
// shear from reaching the next.
void Place(CPRMStructureEX& batch, const CKZRData& object, AreaTransform transform)
{
    batch.ResetTransform();
    batch.SetStretchShear(0.0f, 0.0f, 0.0f);
    batch.SetPosition(object.position);
    batch.SetRotationY(-object.rotation * kDegreesToRadians);
    switch (transform) {
    case T::Full:
        batch.SetRotationZ(object.rotationZ * kDegreesToRadians);
        batch.SetScale({object.lengthScale, 1.0f, 1.0f});
        batch.SetStretchShear(object.fitLength, object.fitOffsetX, object.fitOffsetZ);
        break;
    case T::Plain:
        batch.SetRotationZ(object.rotationZ * kDegreesToRadians);
        break;
    case T::Placed:
        break;
    case T::Fixed:
        batch.SetStretchShear(object.fitLength, object.fitOffsetX, object.fitOffsetZ);
        break;
    case T::FixedRolled:
        batch.SetRotationZ(object.rotationZ * kDegreesToRadians);
        batch.SetStretchShear(object.fitLength, object.fitOffsetX, object.fitOffsetZ);
        break;
    }
}

// The integer part of a ground coordinate divided by the block size, both
// truncating toward zero; stored coordinates are kept in range first.
std::int32_t BlockOf(double coordinate)
{
    // NaN and infinity give -1, which BuildFrom files as outside the map and SquareRange treats as
    // an empty side.
    if (!std::isfinite(coordinate))
        return -1;
    // The clamp keeps both integer casts defined. Truncation makes the strip just below zero part
    // of block 0: -399.9 becomes -399 and then 0, while -400 gives -1.
    const double whole = std::trunc(std::clamp(coordinate, -2.0e9, 2.0e9));
    return std::int32_t(std::int64_t(whole) / kAreaBlockSize);
}

void LoadSet(CPRMStructShader& shader, const SceneLightSet& set)
{
    shader.SetLight(set.direction, set.colour, set.secondColour);
    shader.SetAmbient(set.ambient);
}

} // namespace

// Returns a reference to a table that lives as long as the program. Underground takes precedence,
// so value1012 has no effect there.
const std::vector<AreaMergeStep>& AreaMergeSteps(std::int32_t typeCode, bool underground, bool value1012)
{
    switch (typeCode) {
    case kTypeData:
    case kTypeRail:
    case kTypeRailVariable:
        return underground ? kUnderground : (value1012 ? kNormal1012 : kNormal);
    case kTypeRailFlexible:
        return underground ? kFlexibleUnderground : kFlexible;
    case kTypeRailPoint:
    case kTypeRailSignal:
    case kTypeRailTurntable:
    case kTypeStructureCrossing:
        return underground ? kFixedUnderground : kFixed;
    case kTypeStructurePier:
        return underground ? kPierUnderground : kPier;
    default:
        return kNone;
    }
}

// [SECTION] Lists, blocks and texture lists

CView_BlockOBJLIST::CView_BlockOBJLIST()
{
    singles.reserve(128);
}

CView_BlockOBJLIST::~CView_BlockOBJLIST() = default;

// Must run before AddObject, because the batches are set up with the page and origin here. The
// texture index stays 0 until BuildTextureLists fills in the real one.
void CView_BlockOBJLIST::Init(std::int32_t id, const Vec3d& blockOrigin)
{
    textureId = id;
    textureIndex = 0;
    origin = blockOrigin;
    for (CPRMStructureEX& batch : batches)
        batch.Setup(id, origin);
}

void CView_BlockOBJLIST::AddObject(CKZRData& object)
{
    // Counts the object even if it is hidden or has no mesh, so the total is of filed objects and
    // not of drawn ones.
    ++objectCount;
    const std::int32_t type = object.typeCode;
    const std::vector<AreaMergeStep>& steps = AreaMergeSteps(type, IsUnderground(object),
                                                             object.part && object.part->value1012 != 0);
    // The search keeps an object from being drawn twice if it is added again. A type with moving
    // parts continues to the loop below, while a type with no steps ends as a single only.
    if (steps.empty() || HasMovingParts(type)) {
        if (std::find(singles.begin(), singles.end(), &object) == singles.end())
            singles.push_back(&object);
    }
    for (const AreaMergeStep& step : steps) {
        CPRMStructure* mesh = MeshOf(object, step.tag);
        if (!mesh)
            continue;
        CPRMStructureEX& batch = batches[step.batch];
        Place(batch, object, step.transform);
        batch.AppendMesh(*mesh);
    }
}

// Singles are only forgotten, not deleted, since the list does not own the objects.
void CView_BlockOBJLIST::ReleaseBatches()
{
    for (CPRMStructureEX& batch : batches)
        batch.Release();
    singles.clear();
}

CView_AreaBlock::~CView_AreaBlock()
{
    ReleaseLists();
}

bool CView_AreaBlock::AddObject(const CModelTextureCache* textures, CKZRData& object)
{
    const std::int32_t id = object.part ? std::int32_t(object.part->modelKey) : 0;
    if (id == 0)
        return false;
    // A page has at most one list per block. BuildTextureLists depends on this when it sizes its
    // slots.
    for (CView_BlockOBJLIST* list = GetFirstList(); list; list = list->Next()) {
        if (list->textureId == id) {
            list->AddObject(object);
            return true;
        }
    }
    // The cache is asked before a list is created, so a refused object leaves no empty list
    // behind.
    if (!textures || !textures->Find(id))
        return false;
    auto* list = new CView_BlockOBJLIST();
    list->InsertHead(&lists);
    // The block's centre becomes the origin of the batches, so it has to be set before the first
    // object is filed.
    list->Init(id, centre);
    list->AddObject(object);
    return true;
}

// Deletes the lists, which the block owns. Clearing the head lets a second call, such as the
// destructor's after the map's Release, find an empty block.
void CView_AreaBlock::ReleaseLists()
{
    CLinkTree::DeleteChain(lists);
    lists = nullptr;
}

// [SECTION] The map

CViewAreaMap::CViewAreaMap() = default;

CViewAreaMap::~CViewAreaMap()
{
    Release();
}

void CViewAreaMap::Build(CKZRDocument& document, const CModelTextureCache* textures)
{
    m_document = &document;
    CKZRDataList* list = document.GetObjectList();
    BuildFrom(list ? list->GetFirst() : nullptr, document.GetWidth(), document.GetDepth(), textures);
}

void CViewAreaMap::BuildFrom(CKZRData* first, double width, double depth, const CModelTextureCache* textures)
{
    // Must come before the assignment below, as Release sets m_textures to null. It also drops the
    // previous run's blocks, so building twice does not mix two layouts.
    Release();
    m_textures = textures;
    auto side = [](double size) {
        // A size of 1000 gives 2.5, truncated to 2, plus one: 3 blocks. A size of 800 also gives
        // 3, so that a coordinate of exactly 800 still has a block. Zero, negative or non-finite
        // sizes give 1, and the largest result is 2048.
        const double whole = std::isfinite(size) && size > 0.0 ? std::floor(size) : 0.0;
        return std::int32_t(std::min(whole / kAreaBlockSize, kMaxBlocksPerSide - 1.0)) + 1;
    };
    m_columns = side(width);
    m_rows = side(depth);
    m_blocks.reserve(std::size_t(m_columns) * std::size_t(m_rows));
    // Rows outside and columns inside give the index bx + bz * m_columns that GetBlock computes.
    // Swapping the loops would return wrong blocks on any layout that is not square.
    for (std::int32_t bz = 0; bz < m_rows; ++bz) {
        for (std::int32_t bx = 0; bx < m_columns; ++bx) {
            auto block = std::make_unique<CView_AreaBlock>();
            block->bx = bx;
            block->bz = bz;
            // Column 2 spans 800 to 1200 and is centred on 1000. The literals 400 and 200 are the
            // block size and its half, so they must change together with kAreaBlockSize.
            block->centre = {400.0 * bx + 200.0, 0.0, 400.0 * bz + 200.0};
            m_blocks.push_back(std::move(block));
        }
    }
    for (CKZRData* o = first; o; o = static_cast<CKZRData*>(o->GetNext())) {
        if (!o->part)
            continue;
        // Tested before the position, so road vehicles never enter a ground block. Cull gathers
        // their block every frame without a distance test.
        if (o->typeCode == kTypeStructureCar) {
            m_roadVehicles.AddObject(textures, *o);
            continue;
        }
        // Parts with this flag skip the blocks wherever they stand, and so stay gathered even when
        // the ground below them is out of view.
        if (o->part->largeFlag) {
            m_outside.AddObject(textures, *o);
            continue;
        }
        const std::int32_t bx = BlockOf(o->position.x), bz = BlockOf(o->position.z);
        // Keeps GetBlock, which does no range check, from being called with an index off the map.
        if (bx < 0 || bz < 0 || bx >= m_columns || bz >= m_rows)
            m_outside.AddObject(textures, *o);
        else
            GetBlock(bx, bz).AddObject(textures, *o);
    }
}

// Call after BuildFrom and before the first Cull. Lists are looked up by textureIndex in an array
// filled in the cache's chain order, so an entry's index has to equal its place in that chain.
void CViewAreaMap::BuildTextureLists()
{
    m_textureLists.clear();
    if (!m_textures)
        return;
    auto index = [&](CView_AreaBlock& block) {
        for (CView_BlockOBJLIST* list = block.GetFirstList(); list; list = list->Next()) {
            const ModelTextureEntry* entry = m_textures->Find(list->textureId);
            list->textureIndex = entry ? entry->index : 0;
        }
    };
    for (auto& block : m_blocks)
        index(*block);
    index(m_outside);
    index(m_roadVehicles);
    // The upper bound for one page: one list from each ground block, plus every list of the two
    // extra blocks. Gathering therefore needs no allocation during a frame.
    const std::size_t capacity = m_blocks.size() + std::size_t(m_outside.GetListCount()) +
                                 std::size_t(m_roadVehicles.GetListCount());
    for (ModelTextureEntry* entry = m_textures->First(); entry; entry = entry->next) {
        CView_AreaTextureList list;
        list.textureId = entry->textureId;
        list.entry = entry;
        list.capacity = capacity;
        if (capacity)
            list.slots = std::make_unique<CView_BlockOBJLIST*[]>(capacity);
        m_textureLists.push_back(std::move(list));
    }
}

// Earlier visible marks are lost here, so DrawCars draws nothing until Cull has run again.
void CViewAreaMap::CollectCars(const std::vector<CKZRSYSTrain*>& trains)
{
    m_cars.clear();
    std::size_t total = 0;
    for (const CKZRSYSTrain* train : trains)
        total += train->cars.size();
    m_cars.reserve(total);
    for (CKZRSYSTrain* train : trains) {
        CRunStates* states = RunStatesOf(*train);
        for (const auto& car : train->cars)
            if (auto* made = dynamic_cast<CKZRCar*>(car.get()))
                m_cars.push_back({made, &CarRecord(states, *made), 0});
    }
}

CarRunState& CViewAreaMap::CarRecord(CRunStates* states, const CKZRCar& car)
{
    if (states)
        return states->Record(car);
    // Records are held through unique_ptr, so their addresses stay put when the map grows. The car
    // entries keep pointers to them.
    std::unique_ptr<CarRunState>& idle = m_idleRecords[&car];
    if (!idle)
        idle = std::make_unique<CarRunState>();
    return *idle;
}

// If no square touched the map, the minimum is 99999999 and the maximum -99999999, so a loop from
// one to the other runs zero times.
void CViewAreaMap::GetVisibleRange(int& minColumn, int& minRow, int& maxColumn, int& maxRow) const
{
    minColumn = m_visible[0];
    minRow = m_visible[1];
    maxColumn = m_visible[2];
    maxRow = m_visible[3];
}

void CViewAreaMap::Cull(const CViewCamera& camera, double renderScale, const AreaLighting& lighting)
{
    const Vec3d eye{camera.m_eye[0], camera.m_eye[1], camera.m_eye[2]};
    const Vec3d target{camera.m_target[0], camera.m_target[1], camera.m_target[2]};
    const Vec3d d3 = target - eye;
    const double distance = std::sqrt(d3.x * d3.x + d3.y * d3.y + d3.z * d3.z);
    // Height is dropped after dividing by the full distance, so a steep view pulls the squares
    // towards the eye. Looking straight down puts all five on it.
    const Vec3d d = distance > 0.0 ? Vec3d{d3.x / distance, 0.0, d3.z / distance} : Vec3d{};
    const double m = double(camera.m_far) * renderScale;
    Vec3d centres[5];
    // For a level view with m = 1000 the centres lie 1000, 750, 500, 250 and 0 ahead. The half
    // sizes for cars are 1000, 700, 490, 343 and about 240, so the area narrows towards the eye.
    for (int k = 0; k < 5; ++k)
        centres[k] = eye + d * (m - 0.25 * m * k);
    CullCars(centres, m, lighting);
    // Blocks reach half a block further than cars.
    CullBlocks(centres, m + 200.0);
    // Only the counts are reset, and the slots are reused. Without this, lists from earlier frames
    // would be drawn again and fill the slots.
    for (CView_AreaTextureList& list : m_textureLists)
        list.count = 0;
    m_gatheredObjects = 0;
    // The range is a box around all the squares, so it can include blocks that lie in none of
    // them. The visible count sorts those out.
    for (std::int32_t bz = m_visible[1]; bz <= m_visible[3]; ++bz)
        for (std::int32_t bx = m_visible[0]; bx <= m_visible[2]; ++bx)
            if (GetBlock(bx, bz).visible > 0)
                GatherLists(GetBlock(bx, bz));
    GatherLists(m_outside);
    GatherLists(m_roadVehicles);
}

namespace {

struct BlockRange {
    std::int32_t minColumn, minRow, maxColumn, maxRow;
};

// Clips the square to the map. With a centre of 1000, a half size of 300 and 3 columns, blocks 1
// to 3 become 1 to 2. A square that misses the map yields a minimum above the maximum.
BlockRange SquareRange(const Vec3d& centre, double half, std::int32_t columns, std::int32_t rows)
{
    return {std::max(0, BlockOf(centre.x - half)), std::max(0, BlockOf(centre.z - half)),
            std::min(columns - 1, BlockOf(centre.x + half)), std::min(rows - 1, BlockOf(centre.z + half))};
}

void Blend(const float a[4], const float b[4], float f, float out[4])
{
    for (int i = 0; i < 4; ++i)
        out[i] = a[i] * (1.0f - f) + b[i] * f; // exact at both ends
}

} // namespace

void CViewAreaMap::CullBlocks(const Vec3d centres[5], double reach)
{
    for (auto& block : m_blocks)
        block->visible = 0;
    m_visible[0] = m_visible[1] = 99999999;
    m_visible[2] = m_visible[3] = -99999999;
    double half = reach;
    for (int k = 0; k < 5; ++k, half *= 0.7) {
        const BlockRange r = SquareRange(centres[k], half, m_columns, m_rows);
        for (std::int32_t bz = r.minRow; bz <= r.maxRow; ++bz)
            for (std::int32_t bx = r.minColumn; bx <= r.maxColumn; ++bx)
                ++GetBlock(bx, bz).visible;
        // A square off the map must not widen the box: minimum 5 with maximum 2 would otherwise be
        // merged into it as if it were covered.
        if (r.minColumn > r.maxColumn || r.minRow > r.maxRow)
            continue;
        m_visible[0] = std::min(m_visible[0], r.minColumn);
        m_visible[1] = std::min(m_visible[1], r.minRow);
        m_visible[2] = std::max(m_visible[2], r.maxColumn);
        m_visible[3] = std::max(m_visible[3], r.maxRow);
    }
}

// Marks the cars and writes the light of the marked ones into their run records, where the car
// drawer can read it. Unmarked cars keep the light they had.
void CViewAreaMap::CullCars(const Vec3d centres[5], double reach, const AreaLighting& lighting)
{
    for (AreaMapCarEntry& entry : m_cars)
        entry.visible = 0;
    double half = reach;
    for (int k = 0; k < 5; ++k, half *= 0.7) {
        const BlockRange r = SquareRange(centres[k], half, m_columns, m_rows);
        for (AreaMapCarEntry& entry : m_cars) {
            const Vec3d at = entry.car->GetCarPosition();
            const std::int32_t column = BlockOf(at.x), row = BlockOf(at.z);
            // The range is already clipped, so a car whose block is off the map matches no square
            // and is not drawn.
            if (column >= r.minColumn && column <= r.maxColumn && row >= r.minRow && row <= r.maxRow)
                ++entry.visible;
        }
    }
    for (AreaMapCarEntry& entry : m_cars) {
        if (entry.visible <= 0)
            continue;
        CKZRCar& car = *entry.car;
        // Stays 0, meaning the normal light, without a train, with its flag set or without a
        // callback. Otherwise the two ends are averaged: factors 0 and 1 give 0.5, so a car
        // entering a tunnel changes gradually.
        float f = 0.0f;
        if (car.train && !car.train->undergroundLightOff && m_undergroundFactor)
            f = 0.5f * (m_undergroundFactor(car.couplerPositions[0]) + m_undergroundFactor(car.couplerPositions[1]));
        const SceneLightSet& n = lighting.normal;
        const SceneLightSet& u = lighting.underground;
        CarRunState& run = *entry.record;
        run.shadingDirection = {n.direction.x * (1.0f - f) + u.direction.x * f,
                                n.direction.y * (1.0f - f) + u.direction.y * f,
                                n.direction.z * (1.0f - f) + u.direction.z * f};
        Blend(n.colour, u.colour, f, run.shadingColour);
        Blend(n.secondColour, u.secondColour, f, run.shadingSecond);
        Blend(n.ambient, u.ambient, f, run.shadingAmbient);
    }
}

void CViewAreaMap::GatherLists(CView_AreaBlock& block)
{
    for (CView_BlockOBJLIST* list = block.GetFirstList(); list; list = list->Next()) {
        // If BuildTextureLists has not run, the array is empty and every list is skipped here.
        if (list->textureIndex < 0 || std::size_t(list->textureIndex) >= m_textureLists.size())
            continue;
        CView_AreaTextureList& gathered = m_textureLists[std::size_t(list->textureIndex)];
        if (gathered.count < gathered.capacity) {
            gathered.slots[gathered.count++] = list;
            m_gatheredObjects += list->objectCount;
        }
    }
}

void CViewAreaMap::Draw(const AreaDrawContext& context, int pass)
{
    // Both counters restart with each call, so they describe one pass and not the whole frame.
    m_batchDraws = 0;
    m_nightPages = 0;
    if (!context.shader)
        return;
    for (CView_AreaTextureList& gathered : m_textureLists) {
        if (gathered.count == 0 || !gathered.entry)
            continue;
        CXTexture* night = gathered.entry->levels[1].get();
        // The night level is used only when it holds pixels. A page without one keeps its day
        // texture, and its batch 0 stays under the normal light.
        const bool nightLit = !context.lighting.daylight && night && night->GetPicture().HasPixels();
        CXTexture* texture = nightLit ? night : gathered.entry->levels[0].get();
        if (texture)
            texture->Set(0);
        m_nightPages += nightLit;
        for (std::size_t i = 0; i < gathered.count; ++i)
            DrawList(context, *gathered.slots[i], pass, nightLit);
    }
}

void CViewAreaMap::DrawList(const AreaDrawContext& context, CView_BlockOBJLIST& list, int pass, bool night)
{
    CPRMStructShader& shader = *context.shader;
    const AreaLighting& light = context.lighting;
    // The difference is taken in double before narrowing to float, which keeps fine detail for
    // blocks far from the world origin.
    const Vec3d at = list.origin - context.renderOrigin;
    shader.ResetTransform();
    shader.SetPosition({float(at.x), float(at.y), float(at.z)});
    auto filled = [&](int b) { return list.batches[b].GetIndicesToDraw() > 0; };
    auto draw = [&](int b) {
        if (!filled(b))
            return;
        // Sends the constants right before the draw, so light, ambient and material must be set
        // before draw() is called.
        shader.UpdateConstants();
        list.batches[b].Bind();
        list.batches[b].Draw();
        ++m_batchDraws;
    };
    static constexpr float kLampAmbient[4] = {0.4f, 0.4f, 0.4f, 1.0f};
    static constexpr float kNightAmbient[4] = {0.8f, 0.8f, 0.8f, 1.0f};
    static constexpr float kTunnelAmbient[4] = {0.7f, 0.7f, 0.7f, 1.0f};
    // Changes only the main colour and the ambient, and keeps the direction and second colour of
    // the normal set.
    auto lamp = [&](const float ambient[4]) {
        shader.SetLight(light.normal.direction, light.lamp, light.normal.secondColour);
        shader.SetAmbient(ambient);
    };
    // Passes 0 and 2 expect the normal set to be loaded on entry. Each branch that changes the
    // light puts it back, or the following batches and lists would inherit it.
    if (pass == 0) {
        if (filled(10)) {
            LoadSet(shader, light.underground);
            draw(10);
            LoadSet(shader, light.normal);
        }
        if (filled(11)) {
            lamp(kLampAmbient);
            draw(11);
            LoadSet(shader, light.normal);
        }
        if (filled(0)) {
            if (night)
                lamp(kNightAmbient);
            draw(0);
            if (night)
                LoadSet(shader, light.normal);
        }
        if (filled(3)) {
            static constexpr float kReflection[3] = {0.6f, 0.05f, 0.6f};
            std::copy(kReflection, kReflection + 3, shader.m_material);
            draw(3);
            // The material lives in the shared shader, so it is cleared again before other batches
            // are drawn.
            std::fill(shader.m_material, shader.m_material + 3, 0.0f);
        }
        // Batch 1 appears by day and batch 2 by night, never both. In kNormal this switches
        // between meshes 0x1407 and 0x1406, while batch 4 is drawn at either time.
        const int first = light.daylight ? 1 : 2;
        if (filled(first) || filled(4)) {
            if (!light.daylight)
                lamp(kLampAmbient);
            draw(first);
            draw(4);
            if (!light.daylight)
                LoadSet(shader, light.normal);
        }
    } else if (pass == 1) {
        shader.SetLight(light.underground.direction, light.underground.colour, light.underground.secondColour);
        // Replaces the ambient of the underground set for batches 13 and 14 only. The normal set
        // is loaded before the above-ground batches follow.
        shader.SetAmbient(kTunnelAmbient);
        draw(13);
        draw(14);
        LoadSet(shader, light.normal);
        draw(6);
        draw(light.daylight ? 7 : 8);
    } else if (pass == 2) {
        draw(9);
        draw(12);
        draw(5);
    }
    if (!m_drawSingle)
        return;
    for (CKZRData* object : list.singles) {
        const std::int32_t type = object->typeCode;
        // The rail test is a numeric range, so it depends on the order of the type codes. Singles
        // of other types are passed over here.
        if (type == kTypeData || (type >= kTypeRail && type <= kTypeRailVariable) || type == kTypeStructureCar ||
            type == kTypeStructureCrossing || type == kTypeStructurePier)
            m_drawSingle(*object, pass, night);
    }
}

// Has to match the conditions in CView_AreaBlock::AddObject. If they drift apart, an object could
// be drawn both by the map and by the scene, or by neither.
bool CViewAreaMap::Holds(const CKZRData& object) const
{
    return m_textures && object.part && object.part->modelKey != 0 &&
           m_textures->Find(std::int32_t(object.part->modelKey));
}

void CViewAreaMap::DrawCars(int pass)
{
    if (!m_drawCar)
        return;
    for (AreaMapCarEntry& entry : m_cars)
        if (entry.visible > 0)
            m_drawCar(*entry.car, *entry.record, pass);
}

// Lists, slots and car entries refer to one another by plain pointers, so they are dropped
// together. The drawer callbacks stay set for the next build, and the empty visible range keeps
// loops from touching the removed blocks.
void CViewAreaMap::Release()
{
    for (auto& block : m_blocks)
        block->ReleaseLists();
    m_blocks.clear();
    m_outside.ReleaseLists();
    m_roadVehicles.ReleaseLists();
    m_textureLists.clear();
    m_cars.clear();
    m_idleRecords.clear();
    m_textures = nullptr;
    m_gatheredObjects = 0;
    m_columns = m_rows = 0;
    m_visible[0] = m_visible[1] = 99999999;
    m_visible[2] = m_visible[3] = -99999999;
}
