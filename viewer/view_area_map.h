#pragma once
// CViewAreaMap: the static geometry of a running layout, drawn in a few
// merged batches. At the start of a run the layout objects are sorted into
// square ground blocks of 400 units, and inside each block into one list
// per model texture page; each list merges the meshes of its objects into
// fifteen batches (CPRMStructureEX) that differ by pass and lighting.
// Objects with moving parts are kept as singles of the same list and drawn
// one by one. Every frame the blocks and train cars in five squares along
// the view are marked, the visible lists gathered per texture page into
// preallocated slots, and each page drawn with its texture bound once.
//
// Index
//   [SECTION] Batches and the merge table
//   [SECTION] Lists, blocks and texture lists
//   [SECTION] Lighting
//   [SECTION] The map
#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

#include "core/math/geometry.h"
#include "render/structure_model.h"
#include "render/structure_scene.h"

class CKZRCar;
class CRunStates;
struct CarRunState;
class CKZRData;
class CKZRDocument;
class CKZRSYSTrain;
class CModelTextureCache;
class CPRMStructShader;
class CViewCamera;
struct ModelTextureEntry;
struct TrackPosition;

// [SECTION] Batches and the merge table

constexpr int kAreaBlockSize = 400;
constexpr int kAreaBatchCount = 15;

// How a mesh is placed into its batch: the object's whole transform with
// scale and stretch-and-shear (Full), position with both rotations
// (Plain), position and yaw only (flexible rails, whose meshes are bent in
// place: Placed), position, yaw and stretch-and-shear (the fixed meshes of
// points and signals: Fixed, FixedRolled also with the roll).
enum class AreaTransform : std::uint8_t { Full, Plain, Placed, Fixed, FixedRolled };

struct AreaMergeStep {
    std::uint32_t tag;
    std::int8_t batch;
    AreaTransform transform;
};

// The steps for one object, in append order; empty for types that merge
// nothing. `value1012` moves a normal object's 0x1400 to B4.
const std::vector<AreaMergeStep>& AreaMergeSteps(std::int32_t typeCode, bool underground, bool value1012);

// [SECTION] Lists, blocks and texture lists

class CView_BlockOBJLIST : public CLinkTree {
public:
    CView_BlockOBJLIST();
    ~CView_BlockOBJLIST() override;

    void Init(std::int32_t id, const Vec3d& blockOrigin);
    // Merges the object's static meshes by the table; objects with moving
    // parts (and every type the table does not merge) become singles.
    void AddObject(CKZRData& object);
    void ReleaseBatches();

    CView_BlockOBJLIST* Next() { return static_cast<CView_BlockOBJLIST*>(GetNext()); }

    std::int32_t textureId = 0;
    std::int32_t textureIndex = 0;
    // Objects filed in the list (merged, single, or both).
    std::int32_t objectCount = 0;
    std::vector<CKZRData*> singles;
    Vec3d origin;
    CPRMStructureEX batches[kAreaBatchCount];
};

class CView_AreaBlock {
public:
    CView_AreaBlock() = default;
    virtual ~CView_AreaBlock();
    CView_AreaBlock(const CView_AreaBlock&) = delete;
    CView_AreaBlock& operator=(const CView_AreaBlock&) = delete;

    // Files the object under its part's texture page; false (not added) for
    // page 0 or a page the cache does not hold.
    bool AddObject(const CModelTextureCache* textures, CKZRData& object);
    void ReleaseLists();
    CView_BlockOBJLIST* GetFirstList() const { return static_cast<CView_BlockOBJLIST*>(lists); }
    int GetListCount() const { return CLinkTree::CountChain(lists); }

    CLinkTree* lists = nullptr;
    std::int32_t bx = 0, bz = 0;
    Vec3d centre;
    std::int32_t visible = 0;
};

struct CView_AreaTextureList {
    std::int32_t textureId = 0;
    ModelTextureEntry* entry = nullptr;
    std::size_t capacity = 0;
    std::size_t count = 0;
    std::unique_ptr<CView_BlockOBJLIST*[]> slots;
};

struct AreaMapCarEntry {
    CKZRCar* car = nullptr;
    // The car's record in the run, beside it (the scene lights it there).
    CarRunState* record = nullptr;
    std::int32_t visible = 0;
};

// [SECTION] Lighting

// The scene's light sets for one frame: the normal set from the sky, the
// fixed underground set, the lamp colour and the daylight flag.
struct AreaLighting {
    SceneLightSet normal;
    SceneLightSet underground{
        {0.0f, 1.0f, 0.0f}, {0.2f, 0.2f, 0.2f, 1.0f}, {0.0f, 0.0f, 0.0f, 1.0f}, {0.1f, 0.1f, 0.1f, 1.0f}};
    float lamp[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    bool daylight = true;
};

// What one frame's Draw works with.
struct AreaDrawContext {
    CPRMStructShader* shader = nullptr;
    AreaLighting lighting;
    // The point the camera draws relative to (the camera's target, or the
    // world origin for a scene drawn in world positions).
    Vec3d renderOrigin;
};

// [SECTION] The map

class CViewAreaMap {
public:
    // Singles are drawn by the scene: object, pass (0 main, 1 second, 2
    // blend) and whether the page is night-lit.
    using SingleDrawer = std::function<void(CKZRData& object, int pass, bool night)>;
    using CarDrawer = std::function<void(CKZRCar& car, CarRunState& record, int pass)>;
    // The underground-light factor (0..1) of the track under a point.
    using UndergroundFactor = std::function<float(const TrackPosition& position)>;

    CViewAreaMap();
    ~CViewAreaMap();
    CViewAreaMap(const CViewAreaMap&) = delete;
    CViewAreaMap& operator=(const CViewAreaMap&) = delete;

    void Build(CKZRDocument& document, const CModelTextureCache* textures);
    // The same from the head of an object list and the layout's size.
    void BuildFrom(CKZRData* first, double width, double depth, const CModelTextureCache* textures);
    void BuildTextureLists();
    // The cars of the trains, train by train. Splitting and coupling make
    // and free cars: collect them again from the live train list every
    // frame before Cull. The array keeps its room, so a frame allocates
    // only when there are more cars than ever before. Each car's record in
    // the run is found once here and kept beside it.
    void CollectCars(const std::vector<CKZRSYSTrain*>& trains);
    // A car's record in the run of its layout (`states`); a car of a layout
    // that is not running gets a default record of the map's own, which the
    // scene still lights, until Release.
    CarRunState& CarRecord(CRunStates* states, const CKZRCar& car);
    // Marks the blocks and cars in view and gathers the visible lists; the
    // render-size scale is the application's (0.45, 0.35 or 0.25).
    void Cull(const CViewCamera& camera, double renderScale, const AreaLighting& lighting);
    void Draw(const AreaDrawContext& context, int pass);
    // The cars the last Cull marked, through the car drawer.
    void DrawCars(int pass);
    // Frees the blocks and lists and forgets the cars (whose trains may
    // end with the run).
    void Release();

    void SetSingleDrawer(SingleDrawer drawer) { m_drawSingle = std::move(drawer); }
    void SetCarDrawer(CarDrawer drawer) { m_drawCar = std::move(drawer); }
    void SetUndergroundFactor(UndergroundFactor factor) { m_undergroundFactor = std::move(factor); }

    std::int32_t GetColumns() const { return m_columns; }
    std::int32_t GetRows() const { return m_rows; }
    int GetBlockCount() const { return int(m_blocks.size()); }
    CView_AreaBlock& GetBlock(int bx, int bz) { return *m_blocks[std::size_t(bx + bz * m_columns)]; }
    CView_AreaBlock& RoadVehicleBlock() { return m_roadVehicles; }
    CView_AreaBlock& OutsideBlock() { return m_outside; }
    const std::vector<CView_AreaTextureList>& TextureLists() const { return m_textureLists; }
    const std::vector<AreaMapCarEntry>& Cars() const { return m_cars; }
    void GetVisibleRange(int& minColumn, int& minRow, int& maxColumn, int& maxRow) const;
    // Draw calls of merged batches the last Draw issued.
    int GetBatchDraws() const { return m_batchDraws; }
    // Pages the last Draw bound at their night level.
    int GetNightLitPages() const { return m_nightPages; }
    // Objects in the lists the last Cull gathered.
    int GetGatheredObjectCount() const { return m_gatheredObjects; }
    // Whether the last Build filed the object in a list (its part has a
    // texture page the cache holds); the scene draws the others itself.
    bool Holds(const CKZRData& object) const;
    bool IsBuilt() const { return m_textures != nullptr; }

private:
    void CullCars(const Vec3d centres[5], double reach, const AreaLighting& lighting);
    void CullBlocks(const Vec3d centres[5], double reach);
    void GatherLists(CView_AreaBlock& block);
    void DrawList(const AreaDrawContext& context, CView_BlockOBJLIST& list, int pass, bool night);

    CKZRDocument* m_document = nullptr;
    std::int32_t m_columns = 0, m_rows = 0;
    std::int32_t m_visible[4] = {0, 0, 0, 0}; // min column, min row, max column, max row
    std::vector<std::unique_ptr<CView_AreaBlock>> m_blocks;
    CView_AreaBlock m_roadVehicles;
    CView_AreaBlock m_outside;
    std::vector<CView_AreaTextureList> m_textureLists;
    const CModelTextureCache* m_textures = nullptr;
    std::vector<AreaMapCarEntry> m_cars;
    std::unordered_map<const CKZRCar*, std::unique_ptr<CarRunState>> m_idleRecords;
    SingleDrawer m_drawSingle;
    CarDrawer m_drawCar;
    UndergroundFactor m_undergroundFactor;
    int m_batchDraws = 0;
    int m_gatheredObjects = 0;
    int m_nightPages = 0;
};
