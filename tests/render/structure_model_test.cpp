// Structure models: the model records of part data read into model slots,
// lists and texture pages (whole fixtures, every record kind, damaged
// streams), the texture page cache, and the reshaping and merging of
// models.
#include "render/structure_model.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "render/model_texture_cache.h"
#include "render/structure_model_stream.h"
#include "render/texture.h"
#include "support/part_fixtures/part_fixtures.h"

using namespace kzr_fixture;

namespace {

// Returns the four bytes of one pixel in memory order. Rows are stepped by the picture's stride,
// which need not equal width * 4. The red value that SharedPageDrawsEachTileOnce passes as the
// first colour argument of its tile comes back as the third byte, so expected colours here read in
// the reverse order of the fixture arguments.
std::vector<int> PixelAt(const CGPicture& p, int x, int y)
{
    const std::uint8_t* d = p.GetPixels() + y * p.GetStride() + x * 4;
    return {d[0], d[1], d[2], d[3]};
}

// Compares positions, normals and texture coordinates with a small float tolerance, the indices
// exactly. A failed ASSERT leaves only this helper, so the calling test runs on after it.
void ExpectVerticesEqual(const CPRMStructure& model, const ModelMesh& mesh)
{
    // The counts must agree before the loop, which indexes the model's vertices by the mesh's
    // count.
    ASSERT_EQ(model.GetVertexCount(), mesh.vertices.size());
    // Eight floats of four bytes each: position, normal, and the u, v pair.
    ASSERT_EQ(model.GetStride(), 32u);
    for (std::size_t i = 0; i < mesh.vertices.size(); ++i) {
        const StructureVertex& v = model.Vertices()[i];
        const ModelVertex& w = mesh.vertices[i];
        const float got[8] = {v.x, v.y, v.z, v.nx, v.ny, v.nz, v.u, v.v};
        const float want[8] = {w.x, w.y, w.z, w.nx, w.ny, w.nz, w.u, w.v};
        for (int k = 0; k < 8; ++k)
            EXPECT_FLOAT_EQ(got[k], want[k]) << "vertex " << i << " field " << k;
    }
    EXPECT_EQ(model.IndexData(), mesh.indices);
}

// Walks a record stream: the offset of each record and of the end record.
std::vector<std::size_t> RecordOffsets(const std::vector<std::uint8_t>& data)
{
    // A record is a four-byte tag, a four-byte payload size and the payload, so one with 12 bytes
    // of payload moves pos on by 20. Give it a whole stream that closes with tag 1, because only
    // the tag is checked against the end of the data.
    std::vector<std::size_t> offsets;
    std::size_t pos = 0;
    while (pos + 4 <= data.size()) {
        offsets.push_back(pos);
        std::uint32_t tag, size;
        // Copied rather than read through a cast pointer, since a record can start at an offset
        // that is not aligned for a 32-bit read.
        std::memcpy(&tag, &data[pos], 4);
        // The end record is listed but its size is not read; it may consist of the tag alone.
        if (tag == 1)
            break;
        std::memcpy(&size, &data[pos + 4], 4);
        pos += 8 + size;
    }
    return offsets;
}

// The sizes 200 and 100 given to the fixture come back as a box centred on the origin, x from -100
// to 100 and z from -50 to 50. The part id 77 doubles as the id of the texture page.
TEST(StructureModelStream, FixtureStructureUnpackedFieldForField)
{
    CModelTextureCache pages;
    StructureStreamOptions options;
    options.textures = &pages;
    CStructureModelSet models;
    const auto blob = Structure(77, 200.0f, 100.0f);
    ASSERT_EQ(ReadStructureModelStream(nullptr, blob.data(), blob.size(), options, models), S_OK);

    ASSERT_TRUE(models.GetSlot(0x1400));
    ExpectVerticesEqual(*models.GetSlot(0x1400), ModelMesh().Box(-100, 0, -50, 100, 40, 50));
    // The fixture carries one slot model, so a record stored under the wrong tag shows up here as
    // a slot that should be empty.
    for (std::uint32_t tag : kStructureSlotTags) {
        if (tag != 0x1400) {
            EXPECT_EQ(models.GetSlot(tag), nullptr) << std::hex << tag;
        }
    }

    // The page of the part id, 64 x 64: the section at (0, 0) in its colour,
    // the tile at (32, 0), the rest the grey a new page starts with.
    ModelTextureEntry* page = pages.Find(77);
    ASSERT_TRUE(page);
    ASSERT_TRUE(page->levels[0]);
    const CGPicture& level0 = page->levels[0]->GetPicture();
    EXPECT_EQ(level0.GetWidth(), 64);
    EXPECT_EQ(level0.GetHeight(), 64);
    EXPECT_EQ(PixelAt(level0, 5, 5), (std::vector<int>{40, 60, 200, 255}));
    EXPECT_EQ(PixelAt(level0, 40, 5), (std::vector<int>{200, 60, 40, 255}));
    EXPECT_EQ(PixelAt(level0, 5, 40), (std::vector<int>{16, 16, 16, 255}));
    EXPECT_TRUE(page->tiles[0].Find(ModelTileKey(32, 0)));
    EXPECT_EQ(page->tiles[0].GetCount(), 1u);
}

// All five rails are read into the same model set, so each check of slot 0x1400 also shows that a
// new read replaces the model of the rail before it.
TEST(StructureModelStream, FixtureRailsCarryTheirModels)
{
    // Half the length of the straight rail: the fixture gets 124 and its mesh runs from -62 to 62
    // about the origin. The flexible rail instead starts at 0 and runs to its full length.
    const float h = 62.0f;
    CStructureModelSet models;
    StructureStreamOptions options;
    // Room for the turntable's one sub-model. The reader does not grow this list by itself: a
    // sub-model beyond the given number of entries is dropped.
    options.subModelEntries = 1;
    auto read = [&](const std::vector<std::uint8_t>& blob) {
        return ReadStructureModelStream(nullptr, blob.data(), blob.size(), options, models);
    };
    ASSERT_EQ(read(StraightRail(1, 2 * h)), S_OK);
    ExpectVerticesEqual(*models.GetSlot(0x1400), RailMesh(-h, h));
    ASSERT_EQ(read(FlexibleRail(2, 248.0f)), S_OK);
    ExpectVerticesEqual(*models.GetSlot(0x1400), RailMesh(0, 248.0f, 16));
    ASSERT_EQ(read(PointRail(3)), S_OK);
    EXPECT_TRUE(models.GetSlot(0x1400) && models.GetSlot(0x1401));
    ASSERT_EQ(read(TurntableRail(4)), S_OK);
    ExpectVerticesEqual(*models.GetSlot(0x1401), RailMesh(-125, 125));
    ASSERT_TRUE(models.GetSubModel(0));
    ExpectVerticesEqual(*models.GetSubModel(0), ModelMesh().Box(-2, 0, -140, 2, 10, 140));
    ASSERT_EQ(read(CurvedRail(5)), S_OK);
    EXPECT_GT(models.GetSlot(0x1400)->GetVertexCount(), 0u);
}

// Builds one stream with records of many kinds and checks where each model ends up: fixed slots,
// the numbered list, the pier array, the sub-models and the node lists. The lists are sized
// through the options before the read, and a model past the end of its list is dropped without
// failing the part.
TEST(StructureModelStream, EveryRecordKindLandsInItsPlace)
{
    const auto a = BoxModel(0, 0, 0, 1, 1, 1);
    const auto b = BoxModel(0, 0, 0, 2, 2, 2);
    PartBlob blob;
    blob.Header().Id(9);
    for (std::uint32_t tag : kStructureSlotTags)
        blob.ModelSlot(tag, a);
    // Repeating this tag fills the numbered list as well as the slot. The first model gets number
    // 0, the second number 1, and the newer one stands at the front.
    blob.ModelSlot(0x140A, a).ModelSlot(0x140A, b);
    // A level without a model still takes its place in the array, so the third level stays at
    // index 2 and is not moved up into the gap.
    blob.PierLevelModel(1, 2, b).PierLevelNoModel(3, 4).PierLevelModel(5, 6, a);
    // Two sub-model entries: the third model has no entry.
    blob.ModelSlot(0x1430, a).EndStyleModel(u"x", b).ModelSlot(0x1432, a);
    // Crossing elements 1 (0x1450), 2 (0x1452) and 3 (past the list of 2).
    blob.ModelSlot(0x1450, a);
    // The filler stands for the fields ahead of the model block, and its length depends on the
    // tag: 20 bytes here, 8 for 0x1451 and 24 for 0x1460. With another length the reader would
    // look for the block at the wrong offset.
    blob.RecordOf(0x1452, Payload().Bytes(20).Block(b));
    blob.ModelSlot(0x1450, a);
    blob.RecordOf(0x1451, Payload().Bytes(8).Block(b));
    blob.RecordOf(0x1460, Payload().Bytes(24).Block(a));
    blob.RecordOf(0x1460, Payload().Bytes(24).Block(b));
    blob.Wave(42, {'R', 'I', 'F', 'F'});
    blob.RecordOf(0x7777, Payload().Bytes(13, 0xEE)); // unknown: stepped over
    blob.End();

    std::vector<std::pair<std::int32_t, std::size_t>> waves;
    StructureStreamOptions options;
    // The hook gets the key and the size of the wave data alone, 4 bytes here. Its return value is
    // what the model set keeps as sound, while the key goes into soundKey.
    options.addWave = [&](std::int32_t key, const std::uint8_t*, std::size_t size) {
        waves.push_back({key, size});
        return std::int32_t(500);
    };
    // 0x1450 and 0x1452 count through the same list, so the three crossing records ask for
    // elements 1, 2 and 3 where two are allowed. The parts of 0x1451 and the aspects of 0x1460 are
    // counted in lists of their own.
    options.nodeListSizes[kNodeListCrossingElements] = 2;
    options.nodeListSizes[kNodeListCrossingParts] = 1;
    options.nodeListSizes[kNodeListSignalAspects] = 2;
    options.subModelEntries = 2;
    CStructureModelSet models;
    ASSERT_EQ(ReadStructureModelStream(nullptr, blob.Bytes().data(), blob.Bytes().size(), options, models), S_OK);

    for (std::uint32_t tag : kStructureSlotTags) {
        // A box has 24 vertices, four for each of its six faces. An empty slot counts as 0, so it
        // fails the comparison instead of being dereferenced.
        EXPECT_EQ(models.GetSlot(tag) ? models.GetSlot(tag)->GetVertexCount() : 0u, 24u) << std::hex << tag;
    }
    ASSERT_EQ(models.numbered.size(), 2u); // newest first
    EXPECT_EQ(models.numbered[0].number, 1);
    EXPECT_EQ(models.numbered[1].number, 0);
    ASSERT_EQ(models.array.size(), 3u);
    // The middle level was written without a model and must be a null entry.
    EXPECT_TRUE(models.array[0] && !models.array[1] && models.array[2]);
    EXPECT_EQ(models.subModels.size(), 2u);
    // The position counts the sub-model records met, not those stored: three came by, though the
    // list holds two.
    EXPECT_EQ(models.subModelPosition, 3u);
    EXPECT_TRUE(models.GetSubModel(0) && models.GetSubModel(1));
    // Node models are asked for by a number that starts at 1, not by a vector index.
    EXPECT_TRUE(models.GetNodeModel(kNodeListCrossingElements, 1));
    EXPECT_TRUE(models.GetNodeModel(kNodeListCrossingElements, 2));
    EXPECT_FALSE(models.GetNodeModel(kNodeListCrossingElements, 3));
    EXPECT_EQ(models.nodeModels[kNodeListCrossingElements].size(), 2u);
    EXPECT_TRUE(models.GetNodeModel(kNodeListCrossingParts, 1));
    EXPECT_TRUE(models.GetNodeModel(kNodeListSignalAspects, 2));
    EXPECT_EQ(waves, (std::vector<std::pair<std::int32_t, std::size_t>>{{42, 4}}));
    EXPECT_EQ(models.soundKey, 42);
    EXPECT_EQ(models.sound, 500);

    // Releasing also takes the sub-model position back to the start; otherwise the next part's
    // sub-models would be counted on from 3 and miss the entries.
    models.ReleaseBuffers();
    EXPECT_EQ(models.subModelPosition, 0u);
}

TEST(StructureModelStream, StreamThatBeginsWithTheEndBuildsNothing)
{
    // Tag 1 in little-endian order with no size after it, the shortest stream that is accepted.
    const std::uint8_t end[4] = {1, 0, 0, 0};
    CStructureModelSet models;
    EXPECT_EQ(ReadStructureModelStream(nullptr, end, sizeof end, {}, models), S_OK);
    EXPECT_EQ(models.GetSlot(0x1400), nullptr);
    EXPECT_TRUE(models.numbered.empty() && models.array.empty());
}

// Cuts the stream at several places in each record and expects the whole part to be refused, with
// no model left behind, even when the cut comes after the model's own record.
TEST(StructureModelStream, EachRecordCutInTurnIsRefused)
{
    const auto blob = Structure(5);
    const std::vector<std::size_t> offsets = RecordOffsets(blob);
    // Without this check a walk that found few or no records would let the loop below pass having
    // tested next to nothing.
    ASSERT_GT(offsets.size(), 10u);
    CModelTextureCache pages;
    StructureStreamOptions options;
    options.textures = &pages;
    // Cut inside each record's head and inside its payload: the data then
    // ends without its end record, or the record runs past the end. The end
    // record counts once its tag is there (its size is never read).
    for (std::size_t i = 0; i < offsets.size(); ++i) {
        const bool last = i + 1 == offsets.size();
        // The end record is taken as its four tag bytes, so the cuts stay short of a complete tag.
        const std::size_t next = last ? offsets[i] + 4 : offsets[i + 1];
        // Two cuts fall in the head, one about the middle and one a byte short. A record from 100
        // to 120 is cut at 102, 106, 110 and 119. For an end record at 100, which stops at 104,
        // the cut at 106 is skipped and 102 and 103 remain.
        for (std::size_t cut : {offsets[i] + 2, offsets[i] + 6, (offsets[i] + next + 1) / 2, next - 1}) {
            if (cut >= next || cut <= offsets[i])
                continue;
            // A fresh set for each cut, so a model found in the slot could come from this read
            // alone.
            CStructureModelSet models;
            EXPECT_EQ(ReadStructureModelStream(nullptr, blob.data(), cut, options, models), E_FAIL)
                << "record " << i << " cut at " << cut;
            EXPECT_EQ(models.GetSlot(0x1400), nullptr);
        }
    }
}

// Each case is a stream with one wrong length, count, index or size, or with its end missing. The
// reader has to return E_FAIL and leave neither a model nor a texture page.
TEST(StructureModelStream, LyingCountsAreRefused)
{
    const auto box = BoxModel(0, 0, 0, 1, 1, 1);
    // The packed model keeps its vertex count at byte 8. The lambda patches a copy, so the box
    // stays intact for the other cases.
    auto withVertexCount = [&](std::uint32_t count) {
        auto m = box;
        std::memcpy(&m[8], &count, 4);
        return m;
    };
    // The last four bytes of the packed model are its last index. The box has vertices 0 to 23,
    // which makes 24 the smallest index out of range.
    auto withIndex = [&](std::uint32_t value) {
        auto m = box;
        std::memcpy(&m[m.size() - 4], &value, 4);
        return m;
    };
    struct Case {
        const char* name;
        std::vector<std::uint8_t> data;
    };
    // Some numbers are picked for how they wrap. Size bytes F0 FF FF FF are -16 as a signed value,
    // which would step the reader 8 bytes backwards after the 8-byte head. A count of 1 << 30
    // vertices at 32 bytes is 2^35, which is 0 in 32 bits and would pass a check done at that
    // width. The tile claims an image of 99 bytes with none behind it, and the wave claims 50 with
    // 10 present.
    const std::vector<Case> cases = {
        {"record size past the end", RecordStream().Raw({0x00, 0x14, 0, 0, 0xFF, 0xFF, 0, 0}).End().Take()},
        {"negative record size", RecordStream().Raw({0x00, 0x14, 0, 0, 0xF0, 0xFF, 0xFF, 0xFF}).End().Take()},
        {"model length past its record",
         RecordStream().Record(0x1400, Payload().U32(1000).Append(box).data).End().Take()},
        {"model length of all ones", RecordStream().Record(0x1400, Payload().U32(0xFFFFFFFF).data).End().Take()},
        {"vertex count past the blob",
         RecordStream().Record(0x1400, Payload().Block(withVertexCount(1u << 30)).data).End().Take()},
        {"index past the vertices", RecordStream().Record(0x1400, Payload().Block(withIndex(24)).data).End().Take()},
        {"pier level without its heights", RecordStream().Record(0x1410, Payload().U32(0).data).End().Take()},
        {"end style shorter than its name", RecordStream().Record(0x2022, Payload().Bytes(60).data).End().Take()},
        {"page of a huge size",
         RecordStream().Record(0x1010, Payload().U32(1).U32(1u << 20).U32(1u << 20).data).End().Take()},
        {"page of a negative size", RecordStream().Record(0x1010, Payload().U32(1).I32(-64).U32(64).data).End().Take()},
        {"tile image past its record", RecordStream().Record(0x2001, Payload().Bytes(16).U32(99).data).End().Take()},
        {"wave past its record", RecordStream().Record(0x1303, Payload().U32(1).U32(50).Bytes(10).data).End().Take()},
        {"no end record", RecordStream().Record(0x1400, Payload().Block(box).data).Take()},
    };
    CModelTextureCache pages;
    StructureStreamOptions options;
    options.textures = &pages;
    for (const Case& c : cases) {
        CStructureModelSet models;
        EXPECT_EQ(ReadStructureModelStream(nullptr, c.data.data(), c.data.size(), options, models), E_FAIL) << c.name;
        EXPECT_EQ(models.GetSlot(0x1400), nullptr) << c.name;
    }
    // One cache serves all the cases, so this single check covers them together, including the two
    // with bad page sizes.
    EXPECT_EQ(pages.GetCount(), 0);
}

// Two parts name the same page and put a tile at the same position on the same level. The tile is
// remembered by its position, so the second is not drawn: the pixel keeps 200 and does not become
// 100.
TEST(StructureModelStream, SharedPageDrawsEachTileOnce)
{
    CModelTextureCache pages;
    StructureStreamOptions options;
    options.textures = &pages;
    auto part = [](std::uint8_t red) {
        PartBlob blob;
        blob.Model(300, 256, 256).Tile(0x2001, 64, 128, ColourBmp(8, 8, red, 0, 0)).End();
        return blob.Take();
    };
    CStructureModelSet models;
    const auto first = part(200), second = part(100);
    ASSERT_EQ(ReadStructureModelStream(nullptr, first.data(), first.size(), options, models), S_OK);
    ASSERT_EQ(ReadStructureModelStream(nullptr, second.data(), second.size(), options, models), S_OK);
    ModelTextureEntry* page = pages.Find(300);
    ASSERT_TRUE(page);
    // Pixel (66, 130) lies two in from the corner of the 8 x 8 tile placed at (64, 128).
    EXPECT_EQ(PixelAt(page->levels[0]->GetPicture(), 66, 130), (std::vector<int>{0, 0, 200, 255}));
    EXPECT_EQ(page->tiles[0].GetCount(), 1u);
    EXPECT_EQ(pages.GetCount(), 1);
}

// Image records draw on the page named by a model record before them. With none yet, or with one
// of size 0, they are passed over and the part still reads; a negative size, in contrast, refuses
// the part.
TEST(StructureModelStream, SectionsAndTilesWaitForAPage)
{
    CModelTextureCache pages;
    StructureStreamOptions options;
    options.textures = &pages;
    PartBlob blob;
    blob.ImageSection(0x1501, ColourSection(0, 0, 4, 4, 1, 2, 3)).Tile(0x2001, 0, 0, ColourBmp(4, 4, 1, 2, 3));
    blob.Model(8, 0, 0).ImageSection(0x1521, ColourSection(0, 0, 4, 4, 1, 2, 3)).End();
    CStructureModelSet models;
    ASSERT_EQ(ReadStructureModelStream(nullptr, blob.Bytes().data(), blob.Bytes().size(), options, models), S_OK);
    EXPECT_EQ(pages.GetCount(), 0); // a page of size 0 is no page
}

// Pages past the byte budget: whichever record would make the level that
// passes it, the part is refused, nothing past the budget is held, and the
// pages of parts read before keep their pixels.
TEST(StructureModelStream, PagesPastTheByteBudgetAreRefused)
{
    // What one new page costs: the bytes of its level plus the cache entry that holds it. The
    // budget and the expected totals below are built from this figure.
    const std::uint64_t page = CModelTextureCache::LevelBytes(512, 512) + sizeof(ModelTextureEntry);
    const auto box = BoxModel(0, 0, 0, 1, 1, 1);
    auto manyPages = [&](int count) {
        PartBlob blob;
        // The model comes first in the stream, so it has already been met when a later page is
        // refused, and the test can check that it does not stay in its slot.
        blob.ModelSlot(0x1400, box);
        for (int i = 0; i < count; ++i)
            blob.Model(1000 + std::uint32_t(i), 512, 512);
        return blob.End().Take();
    };
    // Makes three pages that fit, then one image record for the second level of the last page.
    // That level is the allocation that passes the budget.
    auto secondLevel = [&](std::uint32_t tag) {
        PartBlob blob;
        blob.ModelSlot(0x1400, box).Model(2000, 512, 512).Model(2001, 512, 512).Model(2002, 512, 512);
        if (tag == 0x1521)
            blob.ImageSection(tag, ColourSection(0, 0, 4, 4, 1, 2, 3));
        else
            blob.Tile(tag, 0, 0, ColourBmp(4, 4, 1, 2, 3));
        return blob.End().Take();
    };
    struct Case {
        const char* name;
        std::vector<std::uint8_t> data;
        int pagesMade; // by this part before the refusal
    };
    const Case cases[] = {
        {"a page per new id", manyPages(64), 3},
        {"a second level by section", secondLevel(0x1521), 3},
        {"a second level by tile", secondLevel(0x2002), 3},
    };
    for (const Case& c : cases) {
        CModelTextureCache pages;
        // Room for three and a half large pages. The half leaves space for the 64 x 64 page of the
        // part read first, but not for a fourth of 512 x 512.
        pages.SetByteBudget(3 * page + page / 2);
        StructureStreamOptions options;
        options.textures = &pages;
        CStructureModelSet models;
        // Read into the same model set as the refused part, so the empty slot checked below also
        // means that the earlier part's model is gone.
        const auto before = Structure(77);
        ASSERT_EQ(ReadStructureModelStream(nullptr, before.data(), before.size(), options, models), S_OK) << c.name;
        const std::uint64_t held = pages.GetBytesHeld();

        EXPECT_EQ(ReadStructureModelStream(nullptr, c.data.data(), c.data.size(), options, models), E_FAIL) << c.name;
        EXPECT_EQ(models.GetSlot(0x1400), nullptr) << c.name;
        EXPECT_LE(pages.GetBytesHeld(), pages.GetByteBudget()) << c.name;
        // Pages made before the refusal are kept and still counted. Of the 64 pages asked for in
        // the first case, three are made and the fourth is refused.
        EXPECT_EQ(pages.GetBytesHeld(), held + std::uint64_t(c.pagesMade) * page) << c.name;
        EXPECT_EQ(pages.GetCount(), 1 + c.pagesMade) << c.name;
        ModelTextureEntry* kept = pages.Find(77);
        ASSERT_TRUE(kept && kept->levels[0]) << c.name;
        EXPECT_EQ(PixelAt(kept->levels[0]->GetPicture(), 5, 5), (std::vector<int>{40, 60, 200, 255})) << c.name;

        // A part that asks only for pages already made still reads.
        ASSERT_EQ(ReadStructureModelStream(nullptr, before.data(), before.size(), options, models), S_OK) << c.name;
        EXPECT_TRUE(models.GetSlot(0x1400)) << c.name;
    }
}

// [SECTION] texture pages

TEST(ModelTextureCache, LevelsAboveThreeShareSlotThreeAndOnlyANewPageIsGrey)
{
    CModelTextureCache pages;
    ModelTextureEntry* entry = pages.GetTexture(4, 7, 16, 8);
    ASSERT_TRUE(entry && entry->levels[3]);
    EXPECT_EQ(entry->levels[3]->GetId(), 4);
    // The last pixel of the 16 x 8 level, which shows that the fill reaches the far corner.
    EXPECT_EQ(PixelAt(entry->levels[3]->GetPicture(), 15, 7), (std::vector<int>{16, 16, 16, 255}));
    EXPECT_EQ(pages.GetTexture(4, 3, 32, 32), entry); // slot 3 exists: kept as it is
    EXPECT_EQ(entry->levels[3]->GetWidth(), 16);
    ASSERT_EQ(pages.GetTexture(4, 1, 16, 8), entry);
    EXPECT_EQ(PixelAt(entry->levels[1]->GetPicture(), 3, 3), (std::vector<int>{0, 0, 0, 0}));
    // A side of zero, or one above the limit, yields null and not a smaller page.
    EXPECT_EQ(pages.GetTexture(5, 0, 0, 8), nullptr);
    EXPECT_EQ(pages.GetTexture(5, 0, CModelTextureCache::kMaxPageSide + 1, 8), nullptr);
}

// A new id costs a level and an entry, a further level of a known id costs the level alone. The
// budget is checked before something is made, and handing out what already exists costs nothing.
TEST(ModelTextureCache, ByteBudgetCountsEveryLevelAndClearGivesItBack)
{
    CModelTextureCache pages;
    EXPECT_EQ(pages.GetByteBudget(), CModelTextureCache::kDefaultByteBudget);
    const std::uint64_t level = CModelTextureCache::LevelBytes(256, 256);
    // Room for three levels and three entries. The calls below use three levels and two entries,
    // so exactly one entry's size is left over. That is too little even for the 1 x 1 page asked
    // for later, which needs an entry and its pixels.
    pages.SetByteBudget(3 * (level + sizeof(ModelTextureEntry)));
    ModelTextureEntry* first = pages.GetTexture(1, 0, 256, 256);
    ASSERT_TRUE(first);
    EXPECT_EQ(pages.GetBytesHeld(), level + sizeof(ModelTextureEntry));
    EXPECT_TRUE(pages.GetTexture(2, 0, 256, 256));
    EXPECT_TRUE(pages.GetTexture(1, 1, 256, 256)); // a second level counts too
    // Nothing more fits: neither a new id nor a new level; what exists is
    // still handed out, whatever size is asked.
    EXPECT_EQ(pages.GetTexture(3, 0, 256, 256), nullptr);
    EXPECT_EQ(pages.GetTexture(2, 1, 256, 256), nullptr);
    // A refused id must not leave an empty entry behind, or a later Find would return a page
    // without pixels.
    EXPECT_EQ(pages.Find(3), nullptr);
    EXPECT_EQ(pages.GetCount(), 2);
    // The size counts only when a level is made; here the existing 256 x 256 level comes back and
    // the bytes held do not change.
    EXPECT_EQ(pages.GetTexture(1, 0, 8192, 8192), first);
    EXPECT_EQ(pages.GetTexture(3, 0, 1, 1), nullptr);
    EXPECT_LE(pages.GetBytesHeld(), pages.GetByteBudget());
    pages.Clear();
    EXPECT_EQ(pages.GetBytesHeld(), 0u);
    EXPECT_TRUE(pages.GetTexture(3, 0, 256, 256));
}

// New pages go to the front of the list, so ids 10, 20 and 30 are indexed as 30, 20, 10.
// BuildIndex is called after the last page is added, because it numbers the list as it stands.
TEST(ModelTextureCache, IndexFollowsListOrderAndClearEmpties)
{
    CModelTextureCache pages;
    pages.GetTexture(10, 0, 4, 4);
    pages.GetTexture(20, 0, 4, 4);
    pages.GetTexture(30, 0, 4, 4);
    pages.BuildIndex();
    ASSERT_EQ(pages.GetCount(), 3);
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(pages.GetByIndex(i));
        EXPECT_EQ(pages.GetByIndex(i)->index, i);
        EXPECT_EQ(pages.GetByIndex(i)->textureId, 30 - 10 * i); // newest first
    }
    EXPECT_EQ(pages.GetByIndex(3), nullptr);
    pages.Clear();
    EXPECT_EQ(pages.GetCount(), 0);
    EXPECT_EQ(pages.Find(10), nullptr);
    // Clear empties the index along with the list, so a lookup by number finds nothing either.
    EXPECT_EQ(pages.GetByIndex(0), nullptr);
}

// [SECTION] reshaping and merging

CPRMStructure ModelOf(const ModelMesh& mesh)
{
    CPRMStructure model;
    const auto blob = mesh.Packed();
    // EXPECT and not ASSERT, because a fatal assertion needs a function that returns void.
    EXPECT_EQ(model.Build(nullptr, blob.data(), blob.size()), S_OK);
    return model;
}

// Bends a straight rail onto a cubic curve. A vertex's x says how far along the curve it goes, and
// its z becomes the sideways distance from it. The check measures that distance against a
// separately sampled curve, without regard to the side.
TEST(StructureModel, BentRailLiesOnTheCurve)
{
    const float length = 300.0f;
    CPRMStructure model = ModelOf(RailMesh(0, length, 60));
    // Bend moves the vertices in place, so the straight ones are copied first to compare with.
    const std::vector<StructureVertex> before(model.Vertices(), model.Vertices() + model.GetVertexCount());
    const Vec3f ends[2] = {{0, 0, 0}, {200, 0, 150}};
    const Vec3f controls[2] = {{100, 0, 0}, {200, 0, 50}};
    ASSERT_EQ(model.Bend(ends, controls, 128, length), S_OK);

    // The curve, densely sampled; every vertex lies at its own lateral
    // offset from it, and its height and texture coordinates stay.
    std::vector<Vec3f> curve;
    for (int i = 0; i <= 4000; ++i) {
        const float t = float(i) / 4000.0f;
        // The arguments are start, first control, second control and end, taken per axis from ends
        // and controls above; changing the points there means changing them here.
        curve.push_back({CubicBezierf(0, 100, 200, 200, t), 0, CubicBezierf(0, 0, 50, 150, t)});
    }
    double worst = 0;
    for (std::uint32_t i = 0; i < model.GetVertexCount(); ++i) {
        const StructureVertex& v = model.Vertices()[i];
        double nearest = 1e9;
        for (const Vec3f& c : curve)
            nearest = std::min(nearest, std::hypot(double(v.x - c.x), double(v.z - c.z)));
        // The original z is the offset that should remain; the largest deviation over all vertices
        // is kept.
        worst = std::max(worst, std::abs(nearest - std::abs(double(before[i].z))));
        EXPECT_EQ(v.y, before[i].y);
        EXPECT_EQ(v.u, before[i].u);
    }
    EXPECT_LT(worst, 0.01);
}

// Fewer than two samples or a length of 0 is refused before a vertex is touched, as the comparison
// with the unbent mesh shows. With two samples only the end points are used, so the control points
// have no effect.
TEST(StructureModel, BendNeedsTwoSamplesAndTwoFollowTheChord)
{
    const ModelMesh mesh = RailMesh(0, 100, 4);
    CPRMStructure model = ModelOf(mesh);
    const Vec3f ends[2] = {{0, 0, 0}, {60, 0, 80}};
    const Vec3f controls[2] = {{50, 0, 0}, {60, 0, 30}};
    EXPECT_EQ(model.Bend(ends, controls, 1, 100), E_FAIL);
    EXPECT_EQ(model.Bend(ends, controls, 0, 100), E_FAIL);
    EXPECT_EQ(model.Bend(ends, controls, 8, 0), E_FAIL);
    ExpectVerticesEqual(model, mesh);

    ASSERT_EQ(model.Bend(ends, controls, 2, 100), S_OK);
    // Only vertices on the centre line are compared, because those beside it are also shifted
    // across the chord. The ends are 60 and 80 apart, a chord of 100, so a vertex at x = 25
    // belongs at (15, 80 * 0.25 = 20).
    for (std::uint32_t i = 0; i < model.GetVertexCount(); ++i) {
        if (mesh.vertices[i].z != 0.0f)
            continue;
        const StructureVertex& v = model.Vertices()[i];
        const float t = mesh.vertices[i].x / 100.0f;
        EXPECT_NEAR(v.x, 60 * t, 1e-3);
        EXPECT_NEAR(v.z, 80 * t, 1e-3);
    }
}

TEST(StructureModel, SpiralSlopeAndFlip)
{
    ModelMesh mesh;
    mesh.Quad({100, 0, 0, 0, 1, 0, 0.25f, 0.5f}, {0, 0, -100, 0, 1, 0, 0, 0}, {-100, 0, 0, 0, 1, 0, 0, 0},
              {0, 0, 100, 0, 1, 0, 0, 0});
    CPRMStructure model = ModelOf(mesh);
    model.Spiral(0, 0, 0, 50); // no angle: unchanged, no division by zero
    EXPECT_EQ(model.Vertices()[1].y, 0.0f);
    // The rise is shared out by angle: a quarter turn gives 90 / 360 * 72 = 18 and half a turn
    // gives 36.
    model.Spiral(0, 0, 360, 72);
    // d = (x, -z): at (0, -100) straight ahead (angle 0); at (100, 0) a
    // quarter turn; at (-100, 0) also a quarter (arccos is unsigned); at
    // (0, 100) half a turn.
    EXPECT_NEAR(model.Vertices()[0].y, 18.0f, 1e-4);
    EXPECT_NEAR(model.Vertices()[1].y, 0.0f, 1e-4);
    EXPECT_NEAR(model.Vertices()[3].y, 36.0f, 1e-4);

    CPRMStructure slope = ModelOf(mesh);
    // Start, length and rise: at x = 100 the vertex is (100 + 100) / 200 along and rises the full
    // 10, while x = -100 is the start and stays at 0.
    slope.Slope(-100, 200, 10);
    EXPECT_NEAR(slope.Vertices()[0].y, 10.0f, 1e-5);
    EXPECT_NEAR(slope.Vertices()[2].y, 0.0f, 1e-5);
    // Here the rise comes before the length. It is added to the height already there, so the
    // vertex at x = 100 goes from 10 to 14.
    slope.SlopeFromZero(4, 100);
    EXPECT_NEAR(slope.Vertices()[0].y, 14.0f, 1e-5);
    slope.Slope(0, 0, 10); // no length: unchanged
    EXPECT_NEAR(slope.Vertices()[0].y, 14.0f, 1e-5);

    // u is mirrored as 1 - u, so 0.25 becomes 0.75.
    model.FlipTexCoords();
    EXPECT_FLOAT_EQ(model.Vertices()[0].u, 0.75f);
    EXPECT_FLOAT_EQ(model.Vertices()[0].v, 0.5f);
}

TEST(StructureModel, CopyHasItsOwnArraysAndNoBuffers)
{
    CPRMStructure model = ModelOf(ModelMesh().Box(0, 0, 0, 1, 1, 1));
    // The cast selects the constructor that takes the base class; without it the ordinary copy
    // constructor would be called.
    CPRMStructure copy(static_cast<const CXPrimitive&>(model));
    // Reshapes the copy alone. The original's height of 1 shows that the two do not share a vertex
    // array.
    copy.Slope(0, 1, 5);
    EXPECT_EQ(model.Vertices()[0].y, 1.0f);
    EXPECT_EQ(copy.GetVertexCount(), model.GetVertexCount());
    EXPECT_FALSE(copy.HasVertexBuffer());
}

// Merges the same quad twice into one block, first as it is, then turned and moved. Positions are
// given in world coordinates but stored relative to the origin passed to Setup, so 1100 becomes an
// offset of 100.
TEST(StructureModelEX, MergeTransformsTheSourceAndOffsetsItsIndices)
{
    ModelMesh mesh;
    mesh.Quad({10, 0, 0, 1, 0, 0, 0, 0}, {10, 5, 0, 1, 0, 0, 0, 1}, {20, 5, 0, 1, 0, 0, 1, 1},
              {20, 0, 0, 1, 0, 0, 1, 0});
    CPRMStructure source = ModelOf(mesh);
    CPRMStructureEX block;
    block.Setup(1, {1000, 0, 2000});
    ASSERT_EQ(block.Merge(source), S_OK); // identity
    block.SetRotationY(float(M_PI / 2));
    block.SetPosition({1100, 0, 2000});
    ASSERT_EQ(block.Merge(source), S_OK);
    ASSERT_EQ(block.GetVertexCount(), 8u);
    EXPECT_EQ(block.m_dirty, 0);
    const StructureVertex& first = block.Vertices()[0];
    EXPECT_FLOAT_EQ(first.x, 10.0f);
    // Rotation about y by a quarter: (x, z) -> (x cos - ... ) as row vectors,
    // then moved by (100, 0, 0) relative to the origin.
    const Vec4f expect = TransformPointf(
        {10, 0, 0}, MatrixMultiplyf(MatrixRotationYf(float(M_PI / 2)), MatrixTranslationf(100, 0, 0)));
    EXPECT_NEAR(block.Vertices()[4].x, expect.x, 1e-4);
    EXPECT_NEAR(block.Vertices()[4].z, expect.z, 1e-4);
    // Normals are turned but not moved, hence the rotation matrix alone.
    const Vec4f normal = TransformPointf({1, 0, 0}, MatrixRotationYf(float(M_PI / 2)));
    EXPECT_NEAR(block.Vertices()[4].nx, normal.x, 1e-5);
    EXPECT_NEAR(block.Vertices()[4].nz, normal.z, 1e-5);
    // The first six indices belong to the first quad. Those of the second are raised by the four
    // vertices already present, so 0, 1, 2 become 4, 5, 6.
    EXPECT_EQ(std::vector<std::uint32_t>(block.IndexData().begin() + 6, block.IndexData().end()),
              (std::vector<std::uint32_t>{4, 5, 6, 4, 6, 7}));
}

// The z shift is worked out from the x that has already been stretched. The first vertex goes from
// 10 to 10 + 10 / 10 * 5 = 15, then z is 15 / 10 * 2 = 3; with the old x it would be 2.
TEST(StructureModelEX, StretchAppliesWheneverItsLengthIsSet)
{
    ModelMesh mesh;
    mesh.Quad({10, 0, 0, 0, 1, 0, 0, 0}, {10, 0, 4, 0, 1, 0, 0, 0}, {20, 0, 4, 0, 1, 0, 0, 0},
              {20, 0, 0, 0, 1, 0, 0, 0});
    CPRMStructure source = ModelOf(mesh);
    CPRMStructureEX block;
    block.SetStretch(10, 5, 2);
    block.ResetTransform(); // clears the flags, not the stretch
    ASSERT_EQ(block.Merge(source), S_OK);
    // x' = x + x/g * 5; z' = z + x'/g * 2.
    EXPECT_FLOAT_EQ(block.Vertices()[0].x, 15.0f);
    EXPECT_FLOAT_EQ(block.Vertices()[0].z, 3.0f);
    EXPECT_FLOAT_EQ(block.Vertices()[2].x, 30.0f);
    EXPECT_FLOAT_EQ(block.Vertices()[2].z, 10.0f);

    CPRMStructureEX plain; // g = 0: the shape goes through M unchanged
    plain.SetScale({2, 1, 1});
    ASSERT_EQ(plain.Merge(source), S_OK);
    EXPECT_FLOAT_EQ(plain.Vertices()[2].x, 40.0f);
    EXPECT_FLOAT_EQ(plain.Vertices()[2].z, 4.0f);
}

TEST(StructureModelEX, AppendMeshShearsFirstThenScalesTurnsAndMoves)
{
    ModelMesh mesh;
    mesh.Quad({10, 1, 0, 0, 1, 0, 0, 0}, {10, 1, 4, 0, 1, 0, 0, 1}, {20, 3, 4, 0, 1, 0, 1, 1},
              {20, 3, 0, 0, 1, 0, 1, 0});
    const CPRMStructure source = ModelOf(mesh);
    CPRMStructureEX batch;
    batch.Setup(7, {400, 0, 800});
    ASSERT_EQ(batch.AppendMesh(source), S_OK); // untransformed
    const float yaw = 0.7f, roll = 0.2f;
    // Done before the setters, since it clears the flags of the transform used so far.
    batch.ResetTransform();
    // Relative to the origin of (400, 0, 800) this is (50.5, 2, -10), the translation used in the
    // expected matrix.
    batch.SetPosition({450.5, 2, 790});
    batch.SetRotationY(yaw);
    batch.SetRotationZ(roll);
    batch.SetScale({1.5f, 1, 1});
    batch.SetStretchShear(20, 4, 3);
    ASSERT_EQ(batch.AppendMesh(source), S_OK);
    ASSERT_EQ(batch.GetVertexCount(), 8u);
    EXPECT_FALSE(batch.HasVertexBuffer()); // made at the next Bind

    // Points are row vectors, so the leftmost matrix acts first: scale, roll, yaw, then the move.
    // Another order would give different positions as soon as the scale is uneven.
    const Matrix4f m = MatrixMultiplyf(
        MatrixMultiplyf(MatrixMultiplyf(MatrixScalingf({1.5f, 1, 1}), MatrixRotationZf(roll)), MatrixRotationYf(yaw)),
        MatrixTranslationf(50.5f, 2, -10));
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const StructureVertex& in = source.Vertices()[i];
        // The shear is applied before the matrix. For the third vertex, x = 20 gives 20 + 20 / 20
        // * 4 = 24, and z = 4 gives 4 + 24 / 20 * 3 = 7.6.
        const float x = in.x + in.x / 20 * 4;
        const float z = in.z + x / 20 * 3;
        const Vec4f expect = TransformPointf({x, in.y, z}, m);
        const StructureVertex& out = batch.Vertices()[4 + i];
        EXPECT_NEAR(out.x, expect.x, 1e-4);
        EXPECT_NEAR(out.y, expect.y, 1e-4);
        EXPECT_NEAR(out.z, expect.z, 1e-4);
        EXPECT_EQ(out.u, in.u);
        EXPECT_EQ(out.v, in.v);
        // The vertices of the first append must not be moved by the transform set for the second.
        EXPECT_EQ(batch.Vertices()[i].x, in.x);
    }
    // The source's last index is 3, raised by the 4 vertices before it. Two quads of six indices
    // make the 12 to draw.
    EXPECT_EQ(batch.IndexData().back(), 7u);
    EXPECT_EQ(batch.GetIndicesToDraw(), 12u);
}

} // namespace
