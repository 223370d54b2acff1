// The structure part model builder: every fixture part builds its models
// from its own product data, the node lists and end styles get theirs, a
// part is built once, and damaged data leaves the part without models.
#include "shell/part_models.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/base/app_log.h"
#include "layout/objects/base/object/layout_object.h"
#include "layout/parts/part_records.h"
#include "layout/parts/train_parts.h"
#include "render/model_texture_cache.h"
#include "render/texture.h"
#include "support/file_bytes.h"
#include "support/part_fixtures/part_fixtures.h"

using namespace kzr_fixture;

namespace {

// The builder and the texture cache are set for the whole process, so each test installs them and
// takes them out again. Tests that build models for structure parts rely on both.
class PartModelsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        InstallPartModelBuilder();
        SetPartModelTextureCache(&pages);
    }
    void TearDown() override
    {
        // The cache is a member of this fixture, so the global pointer to it must be cleared
        // before the fixture is destroyed.
        SetPartModelTextureCache(nullptr);
        SetPartModelBuilder(nullptr);
    }

    // Reads the product data only. No model exists until BuildModel is called, and that call is
    // given the same bytes a second time.
    std::unique_ptr<CKZRParts> Read(const std::vector<std::uint8_t>& blob)
    {
        auto part = std::make_unique<CKZRParts>();
        PartReadOptions options;
        EXPECT_EQ(part->ReadProduct(nullptr, blob.data(), blob.size(), options), S_OK);
        return part;
    }

    CModelTextureCache pages;
};

// Rail parts and the turntable go through the same builder as the structure, so GetStructureModels
// must return a model set for each of them.
TEST_F(PartModelsTest, EveryFixturePartBuildsItsMainModel)
{
    const std::vector<std::pair<const char*, std::vector<std::uint8_t>>> parts = {
        {"straight", StraightRail(1)}, {"curve", CurvedRail(2)},        {"flexible", FlexibleRail(3)},
        {"point", PointRail(4)},       {"turntable", TurntableRail(5)}, {"structure", Structure(6)},
    };
    for (const auto& [name, blob] : parts) {
        auto part = Read(blob);
        ASSERT_EQ(part->BuildModel(nullptr, blob.data(), blob.size()), S_OK) << name;
        EXPECT_TRUE(part->IsModelBuilt()) << name;
        StructurePartModels* models = GetStructureModels(*part);
        ASSERT_TRUE(models) << name;
        ASSERT_TRUE(models->set.GetSlot(0x1400)) << name;
        // A slot that is merely filled would not prove much, so the main model must also hold
        // vertices.
        EXPECT_GT(models->set.GetSlot(0x1400)->GetVertexCount(), 0u) << name;
    }
    // The cache files its pages under the part's id, here the 6 given to the structure.
    EXPECT_TRUE(pages.Find(6));
}

TEST_F(PartModelsTest, NodeListsAndEndStylesGetTheirModels)
{
    const auto model = BoxModel(0, 0, 0, 1, 1, 1);
    PartBlob blob;
    blob.Header().Id(40).Kind(0x2000, 1, u"x").Name(u"踏切");
    blob.ModelSlot(0x1450, model).RecordOf(0x1452, Payload().U32(1).U32(0).U32(0).I32(0).U32(0).Block(model));
    blob.RecordOf(0x1451, Payload().U32(2).U32(0).Block(model));
    // The record is valid without a model. Its node is still listed, its model stays null, and the
    // build as a whole succeeds.
    blob.RecordOf(0x1460, Payload().U32(1).F32(0).F32(0).F32(0).U32(0).U32(0).U32(0)); // no model
    blob.EndStyleModel(u"柵", model).End();
    auto part = Read(blob.Bytes());
    // Reading the product already creates the nodes; the build below hangs the models on them.
    ASSERT_EQ(part->crossingElements.size(), 2u);
    ASSERT_EQ(part->BuildModel(nullptr, blob.Bytes().data(), blob.Bytes().size()), S_OK);
    for (const PartCrossingElement& element : part->crossingElements) {
        EXPECT_TRUE(element.model) << element.recordNumber;
    }
    ASSERT_EQ(part->crossingParts.size(), 1u);
    EXPECT_TRUE(part->crossingParts[0].model);
    ASSERT_EQ(part->signalAspects.size(), 1u);
    EXPECT_FALSE(part->signalAspects[0]->model);
    EXPECT_TRUE(part->endStyles[0].model);

    // This removes the models but not the nodes, so the lists can still be indexed afterwards.
    part->DeleteModels();
    EXPECT_FALSE(part->crossingElements[0].model);
    EXPECT_FALSE(part->endStyles[0].model);
    EXPECT_EQ(part->GetModels(), nullptr);
}

TEST_F(PartModelsTest, BuiltOnceAndDamagedDataLeavesNoModels)
{
    const auto blob = Structure(7);
    auto part = Read(blob);
    ASSERT_EQ(part->BuildModel(nullptr, blob.data(), blob.size()), S_OK);
    CPartModels* first = part->GetModels();
    // The second build reports success but does no work: the model set is the same object as
    // before, so pointers to it stay valid.
    EXPECT_EQ(part->BuildModel(nullptr, blob.data(), blob.size()), S_OK);
    EXPECT_EQ(part->GetModels(), first);
    part->ReleaseModelBuffers();
    part->InitModels();
    // Releasing the buffers and initialising the models takes the part back to the state before
    // the build, with neither models nor the built mark.
    EXPECT_FALSE(part->IsModelBuilt());
    EXPECT_EQ(part->GetModels(), nullptr);

    auto damaged = Read(blob);
    // The part was read from whole data and is built from data that is 12 bytes short. The build
    // must fail as a whole and must not leave the models it had made by then.
    EXPECT_EQ(damaged->BuildModel(nullptr, blob.data(), blob.size() - 12), E_FAIL);
    // A failed build still counts as built. Code that needs models therefore has to look at
    // GetModels and not at this flag.
    EXPECT_TRUE(damaged->IsModelBuilt());
    EXPECT_EQ(damaged->GetModels(), nullptr);
}

// A document whose layer tree hides every node.
class HiddenTreeDocument : public CObjectDocument {
public:
    ObjectTreeState GetTreeState(CObjectTreeNode*) override
    {
        ObjectTreeState state;
        state.hidden = true;
        return state;
    }
};

// Counts the runs of OwnCopy's deleter, which captures nothing and so needs a global. A test that
// uses the count sets it to zero first.
int g_ownCopiesFreed = 0;

// Makes a separate object from the part's model, so a comparison of pointers tells the copy from
// the original. The deleter gets an untyped handle and must cast it back to CPRMStructure for the
// right destructor to run.
ObjectModelPtr OwnCopy(const CPRMStructure* of)
{
    return ObjectModelPtr(new CPRMStructure(*of), [](PartModelHandle model) {
        ++g_ownCopiesFreed;
        delete static_cast<CPRMStructure*>(model);
    });
}

// Every accessor is tried in every situation. The answer depends on the part, its per-object flag,
// the object's own copies and whether the object is hidden, and the tables below spell out each
// combination.
TEST_F(PartModelsTest, ObjectModelAccessorsPickThePartsModelOrTheObjectsOwnCopy)
{
    using Accessor = PartModelHandle (CKZRData::*)() const;
    struct Slot {
        std::uint32_t tag;
        Accessor get;
        bool ownCopy; // the object may hold its own copy of it
    };
    // An object can hold its own copy for 0x1400, 0x1401, 0x1403 and 0x2009. The remaining tags
    // can come from the part alone.
    const Slot slots[] = {
        {0x1400, &CKZRData::GetModel1400, true},  {0x1401, &CKZRData::GetModel1401, true},
        {0x1402, &CKZRData::GetModel1402, false}, {0x1403, &CKZRData::GetModel1403, true},
        {0x1404, &CKZRData::GetModel1404, false}, {0x1405, &CKZRData::GetModel1405, false},
        {0x1406, &CKZRData::GetModel1406, false}, {0x1407, &CKZRData::GetModel1407, false},
        {0x140B, &CKZRData::GetModel140B, false}, {0x140C, &CKZRData::GetModel140C, false},
        {0x2008, &CKZRData::GetModel2008, false}, {0x2009, &CKZRData::GetModel2009, true},
    };
    PartBlob blob;
    blob.Header().Id(42).Kind(0x2000, 1, u"x").Name(u"駅舎");
    // Each box gets its own depth, the tag's low byte plus one: 0x1400 gives 1, 0x140C gives 13
    // and 0x2009 gives 10. No two slots hold the same shape.
    for (const Slot& slot : slots)
        blob.ModelSlot(slot.tag, BoxModel(0, 0, 0, 1, 1, float(slot.tag & 0xFF) + 1));
    blob.End();
    auto part = Read(blob.Bytes());
    ASSERT_EQ(part->BuildModel(nullptr, blob.Bytes().data(), blob.Bytes().size()), S_OK);
    StructurePartModels* models = GetStructureModels(*part);
    ASSERT_TRUE(models);

    // The model may be the part's shared one, the object's own copy, or none.
    enum Expect { kPart, kOwn, kNone };
    struct Case {
        const char* name;
        // The first two flags belong to the part and its use, the others to the object.
        bool hasPart, perObject, copies, hideModel, hiddenInTree;
        // copyTags is the answer for slots the object may copy, otherTags the one for the rest.
        Expect copyTags, otherTags;
    };
    // Own copies count only when the part asks for per-object models. With that flag set, a tag
    // that can be copied falls back on the part's model until a copy exists, while the other tags
    // give nothing. A hidden object gives nothing for any tag.
    const Case cases[] = {
        {"part without per-object models", true, false, false, false, false, kPart, kPart},
        {"part without per-object models, copies made", true, false, true, false, false, kPart, kPart},
        {"per-object models, no copy", true, true, false, false, false, kPart, kNone},
        {"per-object models with copies", true, true, true, false, false, kOwn, kNone},
        {"3D model hidden", true, true, true, true, false, kNone, kNone},
        {"hidden in the layer tree", true, false, false, false, true, kNone, kNone},
        {"no part", false, false, true, false, false, kNone, kNone},
    };
    HiddenTreeDocument hiddenTree;
    // Only a non-null address is needed here, because HiddenTreeDocument answers without looking
    // at the node.
    char treeNode = 0;
    for (const Case& c : cases) {
        // One part serves all the cases, so the flag is set anew each time and does not carry over
        // from the case before.
        part->perObjectModels = c.perObject ? 1 : 0;
        auto object = std::make_unique<CKZRData>();
        if (c.hasPart) {
            object->part = part.get();
            // The part is assigned straight to the field, so its use is counted by hand.
            ++part->useCount;
        }
        object->hideModel = c.hideModel ? 1 : 0;
        if (c.hiddenInTree) {
            object->document = &hiddenTree;
            object->treeNode = reinterpret_cast<CObjectTreeNode*>(&treeNode);
        }
        if (c.copies) {
            for (const Slot& slot : slots) {
                // The return value says whether the object took the copy. It depends on the tag
                // alone, so it must be the same in every case, even for an object without a part.
                EXPECT_EQ(object->SetOwnModel(slot.tag, OwnCopy(models->set.GetSlot(slot.tag))), slot.ownCopy)
                    << std::hex << slot.tag;
            }
        }
        for (const Slot& slot : slots) {
            const Expect expect = slot.ownCopy ? c.copyTags : c.otherTags;
            CPRMStructure* want = expect == kPart  ? models->set.GetSlot(slot.tag)
                                  : expect == kOwn ? AsStructureModel(object->GetOwnModel(slot.tag))
                                                   : nullptr;
            EXPECT_EQ((object.get()->*slot.get)(), want) << c.name << ", 0x" << std::hex << slot.tag;
            // Two null pointers would compare equal, so where a model is expected it must also
            // exist.
            if (expect != kNone) {
                EXPECT_TRUE(want) << c.name << ", 0x" << std::hex << slot.tag;
            }
        }
        // The node is not a real one, so both links are cleared before the object is destroyed and
        // might follow them.
        object->document = nullptr;
        object->treeNode = nullptr;
    }
    part->perObjectModels = 0;
}

// Ownership is followed by counting: an object owns its copies, replacing or refusing one frees
// it, and copying the object's data leaves them behind.
TEST_F(PartModelsTest, ObjectsOwnModelCopiesGoWithTheObjectAndAreNotCopied)
{
    const auto blob = Structure(43);
    auto part = Read(blob);
    ASSERT_EQ(part->BuildModel(nullptr, blob.data(), blob.size()), S_OK);
    // Without this flag the accessors would keep returning the part's model and the copies would
    // not show.
    part->perObjectModels = 1;
    const CPRMStructure* main = GetStructureModels(*part)->set.GetSlot(0x1400);
    ASSERT_TRUE(main);
    // The accessor test frees copies too, so the count starts again from zero here.
    g_ownCopiesFreed = 0;
    {
        CKZRData source, copy;
        source.part = part.get();
        ++part->useCount;
        ASSERT_TRUE(source.SetOwnModel(0x1400, OwnCopy(main)));
        ASSERT_TRUE(source.SetOwnModel(0x1400, OwnCopy(main))); // the first copy is freed
        EXPECT_EQ(g_ownCopiesFreed, 1);
        ASSERT_TRUE(source.SetOwnModel(0x2009, OwnCopy(main)));
        EXPECT_FALSE(source.SetOwnModel(0x1402, OwnCopy(main))); // no copy of that tag: freed at once
        EXPECT_EQ(g_ownCopiesFreed, 2);
        // The copy shares the part but receives none of the source's own models. Otherwise two
        // objects would own the same model.
        copy.CopyData(source);
        EXPECT_EQ(copy.part, part.get());
        EXPECT_EQ(copy.GetOwnModel(0x1400), nullptr);
        EXPECT_EQ(copy.GetModel1400(), main); // the part's model until the copy gets its own
        EXPECT_NE(source.GetModel1400(), main);
        EXPECT_EQ(source.GetModel1400(), source.GetOwnModel(0x1400));
    }
    // Four copies were made and two were freed above. The other two, for 0x1400 and 0x2009, go
    // with the source at the end of the block, and the second object adds none.
    EXPECT_EQ(g_ownCopiesFreed, 4);
}

TEST(PartModels, WithoutABuilderNothingIsBuiltButThePartCountsAsBuilt)
{
    SetPartModelBuilder(nullptr);
    const auto blob = Structure(8);
    CKZRParts part;
    PartReadOptions options;
    ASSERT_EQ(part.ReadProduct(nullptr, blob.data(), blob.size(), options), S_OK);
    // Having no builder is not an error: the call succeeds and leaves the part marked as built,
    // with a null model set.
    EXPECT_EQ(part.BuildModel(nullptr, blob.data(), blob.size()), S_OK);
    EXPECT_TRUE(part.IsModelBuilt());
    EXPECT_EQ(part.GetModels(), nullptr);
}

// [SECTION] car parts

class CarModelsTest : public ::testing::Test {
protected:
    void SetUp() override { InstallTrainModelMaker(); }
    void TearDown() override { SetTrainModelMaker(nullptr); }

    // Gives 0 for a null model and for one that is not a RenderTrainModel, so a missing model
    // shows up as a wrong count and not as a crash.
    static std::size_t VerticesOf(const CTrainModel* model)
    {
        const auto* made = dynamic_cast<const RenderTrainModel*>(model);
        return made ? made->model.GetVertexCount() : 0;
    }
    // Goes through the polygon to its model and gives 0 when the node had no polygon.
    static std::size_t VerticesOf(const CTrainSrcPolygon* polygon)
    {
        return polygon ? VerticesOf(polygon->model.get()) : 0;
    }
};

TEST_F(CarModelsTest, FixtureCarModelsLandOnTheirNodes)
{
    const auto blob = FormationCar(1); // the car with a pantograph
    CKZRTrainParts car;
    ASSERT_EQ(car.ReadTrainData(blob.data(), blob.size(), nullptr), S_OK);
    ASSERT_EQ(car.BuildModel(nullptr, blob.data(), blob.size()), S_OK);
    EXPECT_TRUE(car.modelBuilt);
    struct Case {
        const char* name;
        const CTrainSrcPolygon* polygon;
    };
    // Each lookup is tested before it is followed, so a missing node is reported under its name
    // and the other rows are still checked.
    const Case cases[] = {
        {"body 1", car.FindNode(1) ? car.FindNode(1)->polygon : nullptr},
        {"sign 2", car.FindSignNode(2) ? car.FindSignNode(2)->polygon : nullptr},
        {"truck 0x3001", car.FindPolygon(0x3001)},
        {"tire 0x4001", car.FindPolygon(0x4001)},
        {"headlight 1", car.FindLightNode(1) ? car.FindLightNode(1)->polygon : nullptr},
        {"door light 3", car.FindLightNode(3) ? car.FindLightNode(3)->polygon : nullptr},
        {"pantograph 1", car.FindPantoNode(1) ? car.FindPantoNode(1)->polygon : nullptr},
        {"pantograph 1 second", car.FindPantoNode(1) ? car.FindPantoNode(1)->secondPolygon : nullptr},
        {"option 1", car.FindOptionNode(1, 11) ? car.FindOptionNode(1, 11)->polygon : nullptr},
        {"headmark 1", car.FindHeadmarkNode(1) ? car.FindHeadmarkNode(1)->polygon : nullptr},
        {"level of detail 0xA001", car.FindPolygon(0xA001)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(VerticesOf(c.polygon), 24u) << c.name;
    }
    // Door nodes keep their models in an array of their own and not in a polygon, so they are
    // checked apart from the table.
    ASSERT_TRUE(car.FindDoorNode(1));
    EXPECT_EQ(VerticesOf(car.FindDoorNode(1)->models[0].get()), 24u);
    ASSERT_TRUE(car.textureA);
    EXPECT_EQ(car.textureA->GetWidth(), 64);
    EXPECT_EQ(car.textureA->GetHeight(), 64);
    // The section's colour lies in the texture.
    const CGPicture& texture = *car.textureA;
    ASSERT_EQ(texture.GetBitsPerPixel(), 32);
    // The pixel at column 20 of row 20: 20 rows of the stride, then 20 pixels of 4 bytes. The
    // stride is used because a row may be longer than its pixels.
    const std::uint8_t* pixel = texture.GetPixels() + 20 * texture.GetStride() + 20 * 4;
    // Red is byte 0 in one channel order and byte 2 in the other, green is byte 1 in both, and
    // blue is whichever end is left, 2 - red.
    const int red = texture.GetRGBOrder() == 1 ? 0 : 2;
    EXPECT_EQ(pixel[red], 90);
    EXPECT_EQ(pixel[1], 140);
    EXPECT_EQ(pixel[2 - red], 60);
    EXPECT_FALSE(car.textureB); // nothing was drawn into picture B
    EXPECT_TRUE(car.pictureB);
}

// The tags whose payload the car model reader lays out (the others are
// stepped over by their size).
bool CarStreamTag(std::uint32_t tag)
{
    // Shortening a record that is stepped over by its size would go unnoticed, so the test below
    // uses this list to pick the records whose inner layout is read.
    static const std::uint32_t kTags[] = {
        0x12F0, 0x1300, 0x1302, 0x1303, 0x1304, 0x1305, 0x1306, 0x1307, 0x1308, 0x1309, 0x130A, 0x130C, 0x130D,
        0x1310, 0x1311, 0x1320, 0x1330, 0x1338, 0x133C, 0x1340, 0x1341, 0x1342, 0x1400, 0x1401, 0x1404, 0x1405,
        0x1410, 0x1412, 0x1413, 0x1420, 0x1604, 0x1605, 0x1610, 0x1611, 0x1620, 0x1621, 0x1622, 0x1623};
    return (tag >= 0x1201 && tag <= 0x120B) || (tag >= 0x1210 && tag <= 0x1211) || (tag >= 0x1220 && tag <= 0x1223) ||
           std::find(std::begin(kTags), std::end(kTags), tag) != std::end(kTags);
}

// Sends the boot log to a file of its own, so that a test can check both the result of a build and
// what was logged about it.
class CarModelsLogTest : public CarModelsTest {
protected:
    void SetUp() override
    {
        CarModelsTest::SetUp();
        logPath = kzr_test::TestFile("car_models.log");
        BootLog().Open(kzr_test::ToU16(logPath).c_str(), true, 0, false);
    }
    void TearDown() override
    {
        // Takes the log off this test's file again, so later tests do not write into it.
        BootLog().Open(nullptr, false, 0, false);
        CarModelsTest::TearDown();
    }
    // Builds the data into a fresh part; the result and the lines logged.
    HRESULT Build(const std::vector<std::uint8_t>& data, std::string& logged)
    {
        // The log keeps growing over the test, so its size before the build marks where the new
        // text starts.
        const std::size_t before = kzr_test::ReadFileBytes(logPath).size();
        // A local part, destroyed on return. Whatever a refused build had allocated must be gone
        // by the time the caller looks at shared counts.
        CKZRTrainParts part;
        const HRESULT result = part.BuildModel(nullptr, data.data(), data.size());
        logged = kzr_test::ReadFileBytes(logPath).substr(before);
        return result;
    }
    // Counts line ends, so a message counts once its line is complete.
    static int Lines(const std::string& text) { return static_cast<int>(std::count(text.begin(), text.end(), '\n')); }
    std::filesystem::path logPath;
};

TEST_F(CarModelsLogTest, EachRecordCutInTurnAndLyingLengthsAreRefusedWithOneLogLine)
{
    const auto good = FormationCar(1);
    std::vector<PartRecord> records;
    PartRecordWalk walk(good.data(), good.size());
    // The walk stops at the end record, which is therefore not in the list and is not shortened
    // itself.
    for (PartRecord record; walk.Next(record) && record.type != kPartRecordEnd;)
        records.push_back(record);
    // Makes sure that the loop below has real work: a walk that stopped early would otherwise pass
    // with hardly anything tested.
    ASSERT_GT(records.size(), 40u);
    std::string logged;
    for (const PartRecord& record : records) {
        SCOPED_TRACE(testing::Message() << "record 0x" << std::hex << record.type << " at " << std::dec
                                        << record.offset);
        // The data ends inside the record's header, inside its payload, or
        // right after it (no end record).
        for (std::size_t cut :
             {record.offset + 4, record.offset + 8 + record.size / 2, record.offset + 8 + record.size}) {
            // A record is a 4 byte type, a 4 byte size and the payload. For one at offset 100 with
            // 20 bytes of payload the data ends at 104, at 118 and at 128. For an empty record the
            // last two ends are the same.
            const std::vector<std::uint8_t> cutData(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(cut));
            EXPECT_EQ(Build(cutData, logged), E_FAIL) << cut;
            // Exactly one line per refusal: the reader must stop at the first problem and must not
            // report it again on the way out.
            EXPECT_EQ(Lines(logged), 1) << logged;
            EXPECT_NE(logged.find("car model data refused"), std::string::npos) << logged;
        }
        // The record says it is one byte shorter: its inner lengths now lie.
        if (!CarStreamTag(record.type) || record.size == 0)
            continue;
        std::vector<std::uint8_t> shorter = good;
        // The last payload byte is removed and the size field is lowered to match, say from 20 to
        // 19. The records after it still line up, so the one thing wrong is that the payload is
        // too short for its own layout.
        shorter.erase(shorter.begin() + static_cast<std::ptrdiff_t>(record.offset + 8 + record.size - 1));
        const std::uint32_t size = record.size - 1;
        std::memcpy(shorter.data() + record.offset + 4, &size, 4);
        EXPECT_EQ(Build(shorter, logged), E_FAIL);
        EXPECT_EQ(Lines(logged), 1) << logged;
        EXPECT_NE(logged.find("shorter than its layout"), std::string::npos) << logged;
    }

    // Hand-made data, each with one wrong length or size, and the text that the log must contain
    // for it.
    struct Case {
        const char* name;
        std::vector<std::uint8_t> data;
        const char* logs;
    };
    const auto box = BoxModel(0, 0, 0, 1, 1, 1);
    // Most rows put a false length inside an otherwise sound record. 0xFFFFFFFF is the largest
    // 32-bit length, where adding it to a position could wrap round and look small. The pictures
    // fail on their stated width alone, with no pixel data behind it.
    const Case cases[] = {
        {"body model longer than its record",
         TrainBlob().RecordOf(0x1300, Payload().U32(9999).Append(box)).End().Take(), "tag 0x1300"},
        {"second pantograph model past its record",
         TrainBlob().RecordOf(0x1330, Payload().Block(box).U32(500)).End().Take(), "tag 0x1330"},
        {"two-shape body's second length past its record",
         TrainBlob().RecordOf(0x1620, Payload().Block(box).U32(0xFFFFFFFFu)).End().Take(), "tag 0x1620"},
        {"wave past its record", TrainBlob().RecordOf(0x1201, Payload().U32(1).U32(64).Bytes(8)).End().Take(),
         "tag 0x1201"},
        {"huge picture", TrainBlob().RecordOf(0x1400, Payload().Bytes(10).I32(1 << 20).I32(4)).End().Take(),
         "picture size out of range"},
        {"negative picture", TrainBlob().RecordOf(0x1420, Payload().Bytes(6).I32(-4).I32(4)).End().Take(),
         "picture size out of range"},
        {"door model without its length", TrainBlob().RecordOf(0x1338, Payload().U32(1).U32(0)).End().Take(),
         "tag 0x1338"},
        {"record size past the data", Payload().U32(0x1300).U32(0x7FFFFFF0u).Bytes(8).data, "runs past"},
        {"no end record", TrainBlob().RecordOf(0x1300, Payload().Block(box)).Take(), "no end record"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Build(c.data, logged), E_FAIL) << c.name;
        EXPECT_EQ(Lines(logged), 1) << c.name << ": " << logged;
        // The message must name the right cause, so a build that fails for some other reason does
        // not pass.
        EXPECT_NE(logged.find(c.logs), std::string::npos) << c.name << ": " << logged;
    }
}

// All car parts' pictures share one budget: a picture that would pass it is
// refused whichever record asks for it, cars built before keep theirs, a
// picture made again in its slot does not count twice, and a part gives its
// share back when it goes.
TEST_F(CarModelsLogTest, PicturesPastTheBudgetAreRefusedAndPartsGiveTheirShareBack)
{
    constexpr std::uint64_t kMiB = 1 << 20;
    // Parts from elsewhere may still hold pictures, so all amounts below are measured from this
    // starting point.
    const std::uint64_t base = CKZRTrainParts::GetPictureBytesHeld();
    // The budget is shared by the whole process. The destructor puts it back even when a failed
    // ASSERT leaves the test early.
    struct Restore {
        std::uint64_t budget = CKZRTrainParts::GetPictureBudget();
        ~Restore() { CKZRTrainParts::SetPictureBudget(budget); }
    } restore;
    CKZRTrainParts::SetPictureBudget(base + 3 * kMiB);
    // Picture A of 512 x 512 (1 MiB) with a section drawn: A, B and texture A.
    auto pictureA = [](int times) {
        // Repeats the record for picture A as often as asked and then adds one section, which is
        // what makes texture A necessary.
        TrainBlob blob;
        for (int i = 0; i < times; ++i)
            blob.RecordOf(0x1400, Payload().Bytes(10).I32(512).I32(512));
        return blob.RecordOf(0x1401, Payload().Block(ColourSection(0, 0, 4, 4, 1, 2, 3))).End().Take();
    };
    // Picture A and texture A take 512 x 512 x 4 bytes each, 1 MiB, and picture B takes 128 x 128
    // x 4, 65,536. The sum is 2,162,688 of the 3,145,728 allowed, so 983,040 bytes are left for
    // the cases below.
    const std::uint64_t carBytes = 2 * kMiB + 128 * 128 * 4;
    CKZRTrainParts first;
    // Eight pictures of 1 MiB would pass the budget if each were counted, so this build succeeds
    // only if the earlier picture's share is given back.
    const auto firstData = pictureA(8); // made again in its slot: counted once
    ASSERT_EQ(first.BuildModel(nullptr, firstData.data(), firstData.size()), S_OK);
    ASSERT_TRUE(first.textureA);
    EXPECT_EQ(first.GetOwnPictureBytes(), carBytes);
    EXPECT_EQ(CKZRTrainParts::GetPictureBytesHeld(), base + carBytes);

    struct Case {
        const char* name;
        std::vector<std::uint8_t> data;
    };
    // Each row needs more than the 983,040 bytes left. Picture A takes 1 MiB, and the 1024 x 512
    // pictures take 2 MiB. In the last row picture B takes 819,200 and still fits, but texture B
    // of the same size does not.
    const Case cases[] = {
        {"picture A", pictureA(1)},
        {"picture B again", TrainBlob().RecordOf(0x1420, Payload().Bytes(6).I32(1024).I32(512)).End().Take()},
        {"decoded texture A",
         TrainBlob().RecordOf(0x1404, Payload().Bytes(8).Block(ColourBmp(1024, 512, 9, 9, 9))).End().Take()},
        {"texture B made at the end", TrainBlob()
                                          .RecordOf(0x1420, Payload().Bytes(6).I32(512).I32(400))
                                          .RecordOf(0x1410, Payload().Block(ColourSection(0, 0, 4, 4, 1, 2, 3)))
                                          .End()
                                          .Take()},
    };
    std::string logged;
    for (const Case& c : cases) {
        EXPECT_EQ(Build(c.data, logged), E_FAIL) << c.name;
        EXPECT_EQ(Lines(logged), 1) << c.name << ": " << logged;
        EXPECT_NE(logged.find("over their memory budget"), std::string::npos) << c.name << ": " << logged;
        // The refused part is already destroyed, so the total must be back to what the first car
        // holds, including anything the build had taken before it failed.
        EXPECT_EQ(CKZRTrainParts::GetPictureBytesHeld(), base + carBytes) << c.name;
    }
    // A refusal must not be met by taking pictures away from a car that was built earlier.
    ASSERT_TRUE(first.textureA);
    EXPECT_EQ(first.textureA->GetWidth(), 512);

    {
        CKZRTrainParts second;
        const auto small = TrainBlob().RecordOf(0x1400, Payload().Bytes(10).I32(64).I32(64)).End().Take();
        ASSERT_EQ(second.BuildModel(nullptr, small.data(), small.size()), S_OK);
        // The small car adds its 64 x 64 picture A and a 128 x 128 picture B. It has no section to
        // draw, so no texture is counted.
        EXPECT_EQ(CKZRTrainParts::GetPictureBytesHeld(), base + carBytes + 64 * 64 * 4 + 128 * 128 * 4);
    }
    // The second car has gone out of scope and its share with it.
    EXPECT_EQ(CKZRTrainParts::GetPictureBytesHeld(), base + carBytes);
    first.ClearModelState(); // textures go; pictures A and B stay with the part
    EXPECT_EQ(CKZRTrainParts::GetPictureBytesHeld(), base + kMiB + 128 * 128 * 4);
}

TEST_F(CarModelsTest, SectionsWithoutAPictureMakeNoTextureAndSoundsFillTheirSlots)
{
    // Static, so that the sink can reach it without a capture. It is cleared below because it
    // keeps its contents when the test is repeated in one process.
    static std::vector<std::pair<std::int32_t, std::size_t>> waves;
    waves.clear();
    SetTrainWaveSink([](std::int32_t key, const std::uint8_t*, std::size_t size) {
        waves.push_back({key, size});
        // The handle is the number of waves so far, 1 for the first and 2 for the second, so the
        // slots checked below show which wave they got.
        return std::int32_t(waves.size());
    });
    const auto data = TrainBlob()
                          .RecordOf(0x1401, Payload().Block(ColourSection(0, 0, 4, 4, 1, 2, 3)))
                          .RecordOf(0x1203, Payload().I32(30).Block({'R', 'I', 'F', 'F'}))
                          .RecordOf(0x1223, Payload().I32(31).Block({1, 2}))
                          .RecordOf(0x12F0, Payload().F32(1.5f).F32(2.0f))
                          .End()
                          .Take();
    CKZRTrainParts car;
    ASSERT_EQ(car.BuildModel(nullptr, data.data(), data.size()), S_OK);
    // Taken out before the first check, so no later test can send its waves here.
    SetTrainWaveSink(nullptr);
    // The section comes with no picture A record before it. It has nothing to be drawn into, so it
    // is passed over and the build still succeeds.
    EXPECT_FALSE(car.pictureA);
    EXPECT_FALSE(car.textureA);
    // The sink is given the key from the record and the length of the block alone: 4 and 2 bytes,
    // without the key or the length field.
    EXPECT_EQ(waves, (std::vector<std::pair<std::int32_t, std::size_t>>{{30, 4}, {31, 2}}));
    // Record 0x1203 fills slot 2 and record 0x1223 fills slot 15, each with the handle that the
    // sink returned.
    EXPECT_EQ(car.sounds[2], 1);
    EXPECT_EQ(car.soundKeys[2], 30);
    EXPECT_EQ(car.sounds[15], 2);
    // The first value is not kept as given: 1.5 in the record becomes 10, while the second value,
    // 2, is stored unchanged.
    EXPECT_FLOAT_EQ(car.value12F0[0], 10.0f);
    EXPECT_FLOAT_EQ(car.value12F0[1], 2.0f);
}

} // namespace
