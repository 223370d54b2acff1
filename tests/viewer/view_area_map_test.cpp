// Area blocks of a run's static objects: which block and list each object
// lands in, the batches its meshes merge into and how they are placed, the
// blocks and cars the view squares mark, and the light a car is given.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "content/cars/car.h"
#include "layout/objects/base/run/object_run.h"
#include "render/model_texture_cache.h"
#include "render/structure_shader.h"
#include "shell/part_models.h"
#include "sim/object_run_record.h"
#include "sim/run_fixture.h"
#include "sim/run_states.h"
#include "support/part_fixtures/part_fixtures.h"
#include "viewer/view_area_map.h"
#include "viewer_test_document.h"

namespace {

// Fixture for the area map tests. A test makes parts with WithPage, places objects of them in the
// document, and hands the document's object list to the map, whose BuildFrom sorts the objects
// into blocks and merges their meshes. It then reads the blocks back through Lists, or runs Cull
// and checks what was marked and gathered. The map and the texture pages are shared by the steps
// of one test, and the map's lists refer to objects the document owns, so the map must not outlive
// the document in use.
class AreaMapTest : public kzr_test::ViewerDocumentTest {
protected:
    // Members of this class are destroyed after this body, and those of the base class later
    // still. The order is therefore forced by hand: the map lets go first, because its lists hold
    // plain pointers to the document's objects, and the document goes while `pages` still exists.
    ~AreaMapTest() override
    {
        map.Release();
        document.reset();
    }

    // A part whose models are made with their texture page in `pages`.
    CKZRParts* WithPage(const std::vector<std::uint8_t>& blob)
    {
        // The cache and the builder are installed globally and BuildModel takes neither as an
        // argument, so both must be in place before it is called.
        SetPartModelTextureCache(&pages);
        InstallPartModelBuilder();
        ownedParts.push_back(kzr_test::ReadFixturePart(blob));
        // The raw pointer stays good when `ownedParts` grows, since it points at the part and not
        // at the vector's slot.
        CKZRParts* part = ownedParts.back().get();
        // EXPECT and not ASSERT: gtest's ASSERT macros return without a value, which a function
        // returning a pointer can't do. It also lets a failed build run on to the two resets
        // below.
        EXPECT_EQ(part->BuildModel(nullptr, blob.data(), blob.size()), S_OK);
        // Both globals are cleared again because `pages` belongs to this fixture; a pointer left
        // behind would dangle once the test is over.
        SetPartModelBuilder(nullptr);
        SetPartModelTextureCache(nullptr);
        extraParts.push_back(part);
        return part;
    }

    // Follows the block's linked lists from the head into a vector, so index 0 is the list added
    // last. A block without lists gives an empty vector.
    std::vector<CView_BlockOBJLIST*> Lists(const CView_AreaBlock& block)
    {
        std::vector<CView_BlockOBJLIST*> lists;
        for (CView_BlockOBJLIST* l = block.GetFirstList(); l; l = l->Next())
            lists.push_back(l);
        return lists;
    }

    // Declared before `map`, so it is destroyed after it.
    CModelTextureCache pages;
    CViewAreaMap map;
};

TEST_F(AreaMapTest, ObjectsLandInTheBlockOfTheirTruncatedPosition)
{
    CKZRParts* house = WithPage(kzr_fixture::Structure(3, 100.0f, 60.0f));
    CKZRParts* shed = WithPage(kzr_fixture::Structure(4, 100.0f, 60.0f));
    CKZRParts* hall = WithPage(kzr_fixture::Structure(5, 480.0f, 60.0f));
    // Made without WithPage, so texture 6 never enters `pages`. The object placed from this part
    // is the one the map is expected not to hold.
    ownedParts.push_back(kzr_test::ReadFixturePart(kzr_fixture::Structure(6, 100.0f, 60.0f)));
    CKZRParts* noPage = ownedParts.back().get(); // its page was never drawn
    extraParts.push_back(noPage);
    // The placement checks below rest on this difference: 480 units makes a part large, 100 does
    // not.
    ASSERT_TRUE(hall->largeFlag);
    ASSERT_FALSE(house->largeFlag);

    At(house, {1100, 0, 100});
    At(house, {1250, 0, 100});
    At(house, {-10, 0, 100});
    At(house, {-400, 0, 100});
    At(house, {1150, 0, 500});
    At(shed, {1120, 0, 130});
    At(hall, {200, 0, 200});
    CKZRData* lost = At(noPage, {200, 0, 200});
    CKZRData* van = At(house, {200, 0, 200});
    // Placed at the same spot as the hall, but the changed type alone sends it to the road vehicle
    // block, where it is kept as a single object.
    van->typeCode = kTypeStructureCar;
    pages.BuildIndex();
    map.BuildFrom(list->GetFirst(), 1000, 600, &pages);

    // Blocks are 400 units a side and the count is the truncated quotient plus one: 1000 / 400
    // gives 2, so 3 columns; 600 / 400 gives 1, so 2 rows.
    EXPECT_EQ(map.GetColumns(), 3);
    EXPECT_EQ(map.GetRows(), 2);
    EXPECT_EQ(map.GetBlockCount(), 6);
    // Objects are filed in document order, newest first. Column 2 of row 0
    // holds the shed and then the house at 1100, whose page makes a second
    // list at the head; row 1 the house at z = 500.
    const auto block20 = Lists(map.GetBlock(2, 0));
    ASSERT_EQ(block20.size(), 2u);
    EXPECT_EQ(block20[0]->textureId, 3);
    EXPECT_EQ(block20[0]->objectCount, 1);
    EXPECT_EQ(block20[1]->textureId, 4);
    EXPECT_EQ(block20[1]->objectCount, 1);
    // The origin is the middle of the block: column 2 spans 800 to 1200, so x is 1000, and row 0
    // spans 0 to 400, so z is 200.
    EXPECT_EQ(block20[0]->origin.x, 1000.0);
    EXPECT_EQ(block20[0]->origin.z, 200.0);
    ASSERT_EQ(Lists(map.GetBlock(2, 1)).size(), 1u);
    // -10 truncates to column 0; 1250 (column 3) and -400 are outside, and
    // so is the 480-unit hall wherever it stands.
    const auto block00 = Lists(map.GetBlock(0, 0));
    ASSERT_EQ(block00.size(), 1u);
    EXPECT_EQ(block00[0]->objectCount, 1);
    EXPECT_TRUE(Lists(map.GetBlock(1, 0)).empty());
    const auto outside = Lists(map.OutsideBlock());
    // The hall is newer than the houses at 1250 and -400, so its list is made first. The houses
    // then share one list for page 3, which goes in at the head.
    ASSERT_EQ(outside.size(), 2u);
    EXPECT_EQ(outside[0]->textureId, 3);
    EXPECT_EQ(outside[0]->objectCount, 2);
    EXPECT_EQ(outside[1]->textureId, 5);
    const auto road = Lists(map.RoadVehicleBlock());
    ASSERT_EQ(road.size(), 1u);
    EXPECT_EQ(road[0]->singles, std::vector<CKZRData*>{van});
    EXPECT_FALSE(map.Holds(*lost));
    EXPECT_TRUE(map.Holds(*van));

    // One texture list per page, each with a slot for every block and for
    // every list of the two embedded blocks.
    map.BuildTextureLists();
    ASSERT_EQ(map.TextureLists().size(), std::size_t(pages.GetCount()));
    // Six blocks, the two lists of the outside block and the one list of the road vehicle block: 9
    // slots.
    EXPECT_EQ(map.TextureLists()[0].capacity, 6u + 2u + 1u);
    EXPECT_EQ(block20[1]->textureIndex, pages.Find(4)->index);
    EXPECT_NE(pages.Find(4)->index, pages.Find(3)->index);
}

// Recomputes in the test what merging should give and compares vertex by vertex. Both houses use
// one part and fall in column 2, row 0, so they share one list and one batch.
TEST_F(AreaMapTest, MergedVerticesEqualEachObjectDrawnByItself)
{
    CKZRParts* house = WithPage(kzr_fixture::Structure(3, 100.0f, 60.0f));
    CKZRData* first = At(house, {1100, 12, 100});
    CKZRData* second = At(house, {1150, 0, 300});
    second->rotation = 30.0f;
    second->rotationZ = 5.0f;
    second->lengthScale = 1.5f;
    second->fitLength = 100.0f;
    second->fitOffsetX = 10.0f;
    second->fitOffsetZ = 20.0f;
    map.BuildFrom(list->GetFirst(), 2000, 2000, &pages);
    const auto lists = Lists(map.GetBlock(2, 0));
    ASSERT_EQ(lists.size(), 1u);
    const CPRMStructureEX& batch = lists[0]->batches[0];
    const CPRMStructure& mesh = *AsStructureModel(first->GetModel1400());
    const std::uint32_t n = mesh.GetVertexCount();
    ASSERT_GT(n, 0u);
    ASSERT_EQ(batch.GetVertexCount(), 2 * n);
    for (int b = 1; b < kAreaBatchCount; ++b)
        EXPECT_EQ(lists[0]->batches[b].GetVertexCount(), 0u) << b;
    ASSERT_EQ(batch.IndexData().size(), 2 * mesh.IndexData().size());
    // Merged vertices are appended, so the second mesh's indices must be raised by the n vertices
    // already there; otherwise its triangles would use the first object's vertices.
    EXPECT_EQ(batch.IndexData()[mesh.IndexData().size()], mesh.IndexData()[0] + n);

    // Each object as the structure shader places it by itself, the
    // stretch-and-shear applied to the mesh first.
    const Vec3d origin = lists[0]->origin;
    // Newest first in the document: the second object is merged first.
    const CKZRData* objects[2] = {second, first};
    for (int o = 0; o < 2; ++o) {
        const CKZRData& object = *objects[o];
        CPRMStructShader shader;
        shader.ResetTransform();
        // Batch vertices are relative to the block origin. The subtraction comes before the
        // narrowing to float, so the large layout coordinates don't cost precision: x = 1150
        // becomes 150.
        const Vec3d at = object.position - origin;
        shader.SetPosition({float(at.x), float(at.y), float(at.z)});
        shader.SetRotationY(-object.rotation * kDegreesToRadians);
        shader.m_angles[2] = object.rotationZ * kDegreesToRadians;
        shader.m_scale = {object.lengthScale, 1.0f, 1.0f};
        shader.m_flags |= CPRMStructShader::kRotationZ | CPRMStructShader::kScale;
        Matrix4f world, turn;
        shader.BuildWorld(world, turn);
        for (std::uint32_t i = 0; i < n; ++i) {
            SCOPED_TRACE(testing::Message() << "object " << o << " vertex " << i);
            StructureVertex v = mesh.Vertices()[i];
            // A length of 0 means no fitting and would otherwise divide by zero.
            if (object.fitLength != 0.0f) {
                // The order of these two lines matters, as z uses the x already stretched. With
                // length 100 and offsets 10 and 20, a vertex at x = 50 moves to 55, and its z then
                // grows by 55 / 100 * 20 = 11, not 10.
                v.x += v.x / object.fitLength * object.fitOffsetX;
                v.z += v.x / object.fitLength * object.fitOffsetZ;
            }
            const Vec4f p = TransformPointf({v.x, v.y, v.z}, world);
            // Normals go through `turn`, the second matrix BuildWorld fills, and not through
            // `world`, which also carries the position.
            const Vec4f normal = TransformPointf({v.nx, v.ny, v.nz}, turn);
            const StructureVertex& merged = batch.Vertices()[o * n + i];
            EXPECT_NEAR(merged.x, p.x, 1e-4);
            EXPECT_NEAR(merged.y, p.y, 1e-4);
            EXPECT_NEAR(merged.z, p.z, 1e-4);
            EXPECT_NEAR(merged.nx, normal.x, 1e-4);
            EXPECT_NEAR(merged.ny, normal.y, 1e-4);
            EXPECT_NEAR(merged.nz, normal.z, 1e-4);
            EXPECT_EQ(merged.u, v.u);
        }
    }
}

// Checks the exact order of the mesh tags as well as the batch range: batches below 10 are for the
// open, those from 10 up for underground. For the flexible rail, going underground drops 0x1407,
// 0x140B and 0x1404 from the steps.
TEST(AreaMergeSteps, UndergroundObjectsFillOnlyTheUndergroundBatches)
{
    struct Case {
        std::int32_t type;
        bool underground;
        std::vector<std::uint32_t> order;
    };
    const Case cases[] = {
        {kTypeRail,
         false,
         {0x1400, 0x1403, 0x1407, 0x1406, 0x1401, 0x1402, 0x1405, 0x140B, 0x140C, 0x1404, 0x2008, 0x2009}},
        {kTypeData, true, {0x1400, 0x1403, 0x1406, 0x2008, 0x2009, 0x1401, 0x1402, 0x1405, 0x140C}},
        {kTypeRailVariable, true, {0x1400, 0x1403, 0x1406, 0x2008, 0x2009, 0x1401, 0x1402, 0x1405, 0x140C}},
        {kTypeRailFlexible, false, {0x1400, 0x1403, 0x1407, 0x1406, 0x2009, 0x1401, 0x1402, 0x1405, 0x140B, 0x1404}},
        {kTypeRailFlexible, true, {0x1400, 0x1403, 0x1406, 0x2009, 0x1401, 0x1402, 0x1405}},
        {kTypeRailPoint, false, {0x1400, 0x1405}},
        {kTypeStructureCrossing, true, {0x1400, 0x1405}},
        {kTypeStructureCar, false, {}},
        {kTypeSysATS, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.type << (c.underground ? " underground" : ""));
        std::vector<std::uint32_t> order;
        for (const AreaMergeStep& step : AreaMergeSteps(c.type, c.underground, false)) {
            order.push_back(step.tag);
            if (c.underground)
                EXPECT_GE(step.batch, 10) << std::hex << step.tag;
            else
                EXPECT_LT(step.batch, 10) << std::hex << step.tag;
        }
        EXPECT_EQ(order, c.order);
    }
    // With the third argument set, the rail's first step goes to batch 4 in the open, but
    // underground it still goes to batch 10.
    EXPECT_EQ(AreaMergeSteps(kTypeRail, false, true)[0].batch, 4);
    EXPECT_EQ(AreaMergeSteps(kTypeRail, true, true)[0].batch, 10);
    EXPECT_EQ(AreaMergeSteps(kTypeRailFlexible, false, false)[9].batch, 9); // 0x1404
}

TEST_F(AreaMapTest, AnUndergroundRailMergesOnlyIntoTheUndergroundBatches)
{
    CKZRParts* rail = WithPage(kzr_fixture::StraightRail(7));
    CKZRData* deep = At(rail, {300, -20, 300});
    // The run found it under the land.
    CRunStates run{*document};
    // The flag has to be set before BuildFrom, since that is where the batch is chosen. It comes
    // from the run's record, not from the height of -20.
    kzr_test::Recorded(ObjectRecordOf(*deep)).underground = 1;
    CKZRData* open = At(rail, {300, 0, 700});
    map.BuildFrom(list->GetFirst(), 2000, 2000, &pages);
    const auto tunnel = Lists(map.GetBlock(0, 0));
    ASSERT_EQ(tunnel.size(), 1u);
    for (int b = 0; b < 10; ++b)
        EXPECT_EQ(tunnel[0]->batches[b].GetVertexCount(), 0u) << b;
    // Both rails come from one part, so the open rail's mesh also gives the vertex count expected
    // of the buried one.
    EXPECT_EQ(tunnel[0]->batches[10].GetVertexCount(), AsStructureModel(open->GetModel1400())->GetVertexCount());
    const auto daylight = Lists(map.GetBlock(0, 1));
    ASSERT_EQ(daylight.size(), 1u);
    EXPECT_EQ(daylight[0]->batches[0].GetVertexCount(), AsStructureModel(open->GetModel1400())->GetVertexCount());
    EXPECT_EQ(daylight[0]->batches[10].GetVertexCount(), 0u);
    EXPECT_TRUE(daylight[0]->singles.empty());
}

// A block's `visible` counts how many of the five nested squares touch it, so 5 means even the
// smallest does and 1 means just the largest.
TEST_F(AreaMapTest, FiveSquaresAlongTheViewMarkTheBlocks)
{
    CKZRParts* house = WithPage(kzr_fixture::Structure(3, 100.0f, 60.0f));
    CKZRParts* hall = WithPage(kzr_fixture::Structure(5, 480.0f, 60.0f));
    At(house, {3900, 0, 3900}); // far off
    At(hall, {3900, 0, 3900});  // outside: gathered whatever the view
    At(house, {2100, 0, 2100});
    pages.BuildIndex();
    map.BuildFrom(list->GetFirst(), 4000, 4000, &pages);
    map.BuildTextureLists();
    // 4000 / 400 + 1: the extra column takes an object standing exactly on the far edge.
    ASSERT_EQ(map.GetColumns(), 11);

    CViewCamera camera;
    camera.m_far = 3000.0f;
    struct Case {
        Vec3d eye, target;
        int range[4]; // min column, min row, max column, max row
        struct Mark {
            int bx, bz, visible;
        } marks[3];
    };
    // Worked through for the first view: the largest square spans 1050 to 2950, which is blocks 2
    // to 7, and the next starts at 1335 in block 3, so block 2 is marked once. In the second view
    // the largest square is centred on x = 200 + 750 = 950 and spans 0 to 1900, columns 0 to 4.
    const Case cases[] = {
        // Straight down: every square is centred on the eye, half sides
        // 950 × 0.7^k.
        {{2000, 500, 2000}, {2000, 0, 2000}, {2, 2, 7, 7}, {{4, 4, 5}, {2, 2, 1}, {1, 1, 0}}},
        // Along +x: the squares step back from 750 ahead of the eye.
        {{200, 100, 2000}, {1200, 100, 2000}, {0, 2, 4, 7}, {{0, 5, 5}, {4, 5, 1}, {5, 5, 0}}},
    };
    AreaLighting lighting;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.eye.x);
        camera.m_eye[0] = c.eye.x, camera.m_eye[1] = c.eye.y, camera.m_eye[2] = c.eye.z;
        camera.m_target[0] = c.target.x, camera.m_target[1] = c.target.y, camera.m_target[2] = c.target.z;
        map.Cull(camera, 0.25, lighting);
        int range[4];
        map.GetVisibleRange(range[0], range[1], range[2], range[3]);
        EXPECT_EQ(std::vector<int>(range, range + 4), std::vector<int>(c.range, c.range + 4));
        for (const auto& mark : c.marks)
            EXPECT_EQ(map.GetBlock(mark.bx, mark.bz).visible, mark.visible) << mark.bx << "," << mark.bz;
    }
    // The last view gathers the outside block's list only; the first also
    // the house at (2100, 2100).
    std::size_t gathered = 0;
    for (const CView_AreaTextureList& t : map.TextureLists())
        gathered += t.count;
    // The house at 2100 stands in column 5, just past the last visible column 4. Two views were
    // culled before this count, so a total of 1 also shows that Cull starts its lists afresh.
    EXPECT_EQ(gathered, 1u);
    camera.m_eye[0] = camera.m_target[0] = 2000;
    camera.m_eye[2] = camera.m_target[2] = 2000;
    camera.m_eye[1] = 500;
    camera.m_target[1] = 0;
    map.Cull(camera, 0.25, lighting);
    gathered = 0;
    for (const CView_AreaTextureList& t : map.TextureLists())
        gathered += t.count;
    // Looking down from (2000, 2000) brings back block (5, 5) with the near house; the far one, in
    // block (9, 9), stays beyond the range.
    EXPECT_EQ(gathered, 2u);
    EXPECT_EQ(map.GetGatheredObjectCount(), 2);
}

TEST_F(AreaMapTest, ACarIsLitBetweenTheNormalAndTheUndergroundSet)
{
    const std::vector<CKZRData*> track = Track(1000, 1000, 3);
    CKZRSYSTrain* train = Train(track[1], 2);
    ASSERT_EQ(train->GetCarCount(), 2);
    map.BuildFrom(list->GetFirst(), 4000, 4000, &pages);
    // The cars' records, as a run keeps them: the map finds each once and
    // lights it there.
    CRunStates runStates{*document};
    // Collected after the run states exist, so that the entries can point at the records;
    // `runStates` must stay alive while they are used.
    map.CollectCars({train});
    ASSERT_EQ(map.Cars().size(), 2u);
    for (const AreaMapCarEntry& entry : map.Cars())
        EXPECT_EQ(entry.record, runStates.Find(*entry.car));
    // A factor of 1 puts the car wholly in the underground set, unless its train has
    // `undergroundLightOff` set, which brings back the normal set at the same factor. The cases
    // below switch just that flag.
    map.SetUndergroundFactor([](const TrackPosition&) { return 1.0f; });

    AreaLighting lighting;
    lighting.normal.direction = {0.3f, 0.9f, 0.1f};
    lighting.normal.colour[0] = 0.9f;
    lighting.normal.ambient[2] = 0.6f;
    CViewCamera camera;
    camera.m_far = 3000.0f;
    camera.m_eye[0] = camera.m_target[0] = 1100;
    camera.m_eye[2] = camera.m_target[2] = 1000;
    camera.m_eye[1] = 300;
    camera.m_target[1] = 0;
    struct Case {
        std::uint8_t lightOff;
        const SceneLightSet* expected;
    };
    const Case cases[] = {{0, &lighting.underground}, {1, &lighting.normal}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.lightOff));
        train->undergroundLightOff = c.lightOff;
        map.Cull(camera, 0.45, lighting);
        for (const AreaMapCarEntry& entry : map.Cars()) {
            EXPECT_GT(entry.visible, 0);
            ASSERT_NE(entry.record, nullptr);
            const CarRunState& run = *entry.record;
            EXPECT_EQ(run.shadingDirection.x, c.expected->direction.x);
            EXPECT_EQ(run.shadingDirection.y, c.expected->direction.y);
            for (int i = 0; i < 4; ++i) {
                EXPECT_EQ(run.shadingColour[i], c.expected->colour[i]);
                EXPECT_EQ(run.shadingSecond[i], c.expected->secondColour[i]);
                EXPECT_EQ(run.shadingAmbient[i], c.expected->ambient[i]);
            }
        }
    }
    // A car out of every square keeps its light and is not drawn.
    camera.m_eye[0] = camera.m_target[0] = 3900;
    camera.m_eye[2] = camera.m_target[2] = 3900;
    map.Cull(camera, 0.25, lighting);
    int drawn = 0;
    // The drawer holds a reference to the local `drawn`, so the map must not draw cars once this
    // test body has returned.
    map.SetCarDrawer([&](CKZRCar&, CarRunState&, int) { ++drawn; });
    map.DrawCars(0);
    EXPECT_EQ(drawn, 0);
    EXPECT_EQ(map.Cars()[0].visible, 0);
}

} // namespace
