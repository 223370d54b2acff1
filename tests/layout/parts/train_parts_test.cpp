// Train parts read from their train data: the fixture train read back field
// for field, damaged streams refused with a log line, the record cases that
// name missing nodes, and the source node lookups.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/base/app_log.h"
#include "layout/parts/part_records.h"
#include "layout/parts/train_parts.h"
#include "support/file_bytes.h"
#include "support/part_fixtures/part_fixtures.h"
#include "support/test_home.h"

namespace {

using kzr_fixture::Payload;
using kzr_fixture::TrainBlob;

// The parts object comes back whether or not the read succeeded, so a caller that cares about
// failure must pass `result`. Tests preset that variable to the opposite of the outcome they
// expect, which proves that the value came from the read.
std::unique_ptr<CKZRTrainParts> Read(const std::vector<std::uint8_t>& blob, HRESULT* result = nullptr)
{
    auto parts = std::make_unique<CKZRTrainParts>();
    const HRESULT r = parts->ReadTrainData(blob.data(), blob.size(), nullptr);
    if (result)
        *result = r;
    return parts;
}

// Follows the sibling chain only; children are listed by a second call on GetFirstChild(). A null
// head gives an empty vector, so callers assert the size before they index. The casts are
// unchecked and rely on the list holding nothing but CTrainSrcModel nodes.
std::vector<CTrainSrcModel*> Nodes(CLinkTree* head)
{
    std::vector<CTrainSrcModel*> nodes;
    for (auto* node = static_cast<CTrainSrcModel*>(head); node; node = node->NextNode())
        nodes.push_back(node);
    return nodes;
}

// A train stream with its records given by the test.
TrainBlob Minimal()
{
    // Train id 3 and type 2 give the key 0x20003. The stream is left open so that a test can
    // append its own records, and the test must then call End() before Take().
    TrainBlob blob;
    blob.Header().TrainId(3).Type(2, u"t");
    return blob;
}

// Records the textures the maker is asked for: id, width and height of the
// picture; the "texture" is a stand-in freed through the maker.
struct TextureLog {
    // Each row holds four numbers, with the bits per pixel after the height. Both counters are
    // static because the maker is a pair of plain functions without a context, so a test has to
    // reset them before it counts.
    static inline std::vector<std::vector<int>> made;
    static inline int freed = 0;
    static RenderTextureHandle Create(RenderDeviceHandle, int id, const CGPicture& picture)
    {
        made.push_back({id, picture.GetWidth(), picture.GetHeight(), picture.GetBitsPerPixel()});
        // Every call yields a distinct non-null handle. Release has to cast it back to char* so
        // that the delete matches this new.
        return new char;
    }
    static void Release(RenderTextureHandle texture)
    {
        ++freed;
        delete static_cast<char*>(texture);
    }
};

// Follows the image records 0x1500 and 0x1601 from bytes to texture handles, and checks that as
// many textures are released as were made.
TEST(TrainParts, BodyImagesBecomeTexturesOfTheirMakerFreedWithThePart)
{
    // The two pictures differ in width, 4 against 6, so the rows in the log tell which one the
    // maker was asked for.
    const Payload image = Payload().Block(kzr_fixture::ColourBmp(4, 2, 10, 20, 30));
    const Payload otherImage = Payload().Block(kzr_fixture::ColourBmp(6, 2, 10, 20, 30));
    // The records are written in exactly the order given, which matters because a later record can
    // undo an earlier one.
    auto withImages = [&](std::vector<std::pair<std::uint32_t, Payload>> records) {
        TrainBlob blob = Minimal();
        for (const auto& [type, payload] : records)
            blob.RecordOf(type, payload);
        blob.End();
        return blob.Take();
    };
    // Without a maker the images stay images.
    auto bare = Read(withImages({{0x1601, image}}));
    ASSERT_NE(bare->image1601, nullptr);
    EXPECT_EQ(bare->texture1601, nullptr);

    SetTrainTextureServices({&TextureLog::Create, &TextureLog::Release});
    TextureLog::made.clear();
    TextureLog::freed = 0;
    {
        // The inner scope destroys these parts while the maker is still installed. If they lived
        // past the reset of the services below, their releases could not be counted.
        auto both = Read(withImages({{0x1500, otherImage}, {0x1601, image}}));
        EXPECT_NE(both->texture1500, nullptr);
        EXPECT_NE(both->texture1601, nullptr);
        // 0x1500 after 0x1601 clears it: one texture.
        auto cleared = Read(withImages({{0x1601, image}, {0x1500, otherImage}}));
        EXPECT_NE(cleared->texture1500, nullptr);
        EXPECT_EQ(cleared->texture1601, nullptr);
        // An image that does not decode makes no texture.
        auto undecodable = Read(withImages({{0x1601, Payload().Block({1, 2, 3, 4})}}));
        EXPECT_EQ(undecodable->texture1601, nullptr);
    }
    SetTrainTextureServices({});
    // The first train makes the 6 and then the 4 wide texture, the second only the 6 wide one, and
    // the undecodable image none. The cleared 0x1601 image has no row at all, so its texture was
    // never made, rather than made and then dropped.
    EXPECT_EQ(TextureLog::made, (std::vector<std::vector<int>>{{100, 6, 2, 32}, {100, 4, 2, 32}, {100, 6, 2, 32}}));
    EXPECT_EQ(TextureLog::freed, 3);
}

// Values that vary by car are compared with the car's spec, and the literals are what all three
// cars share. A failed ASSERT leaves the whole test, so the cars after it go unchecked; the trace
// names the car by its index.
TEST(TrainParts, FixtureTrainReadsBackFieldForField)
{
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const kzr_fixture::FormationCarSpec& spec = kzr_fixture::kFormationCars[i];
        HRESULT result = E_FAIL;
        auto car = Read(kzr_fixture::FormationCar(i), &result);
        ASSERT_EQ(result, S_OK);
        // The type id fills the high 16 bits and the train id the low 16.
        EXPECT_EQ(car->key, spec.typeId * 0x10000u + spec.trainId);
        EXPECT_EQ(car->carType, spec.carType);
        EXPECT_EQ(car->name.GetSource(), spec.name);
        EXPECT_EQ(car->typeName.GetSource(), spec.typeName);
        EXPECT_EQ(car->names[0].GetSource(), u"セカンド");
        EXPECT_EQ(car->names[1].GetSource(), u"名前3");
        EXPECT_EQ(car->names[2].GetSource(), u"名前4");
        EXPECT_EQ(car->frontCoupler, spec.frontCoupler);
        EXPECT_EQ(car->rearCoupler, spec.rearCoupler);
        EXPECT_EQ(car->maxSpeed, static_cast<float>(spec.maxSpeed));
        EXPECT_EQ(car->value1018, 0.5f);
        EXPECT_EQ(car->value1022, 1.25f);
        EXPECT_EQ(car->flag1022, 1u);
        EXPECT_EQ(car->flags1025, 3u);

        // Body 1 with the two trucks of 0x1013 under it, two tires each.
        const std::vector<CTrainSrcModel*> tree = Nodes(car->nodeTree);
        ASSERT_EQ(tree.size(), 1u);
        CTrainSrcModel* body = tree[0];
        EXPECT_EQ(body->kind, kTrainNodeBody);
        EXPECT_EQ(body->number, 1);
        EXPECT_EQ(body->value, 10u);
        ASSERT_NE(body->polygon, nullptr);
        EXPECT_EQ(body->polygon->code, 0x1001u);
        const std::vector<CTrainSrcModel*> trucks = Nodes(body->GetFirstChild());
        ASSERT_EQ(trucks.size(), 2u);
        // A truck's two tires sit half an axle length either side of its centre.
        const float half = spec.axle / 2;
        for (int t = 0; t < 2; ++t) {
            SCOPED_TRACE(t);
            // Truck 0 is the one at negative x, which is the front end in these checks.
            const float x = t == 0 ? -spec.truckX : spec.truckX;
            EXPECT_EQ(trucks[t]->kind, kTrainNodeTruck);
            EXPECT_EQ(trucks[t]->number, 0x3100 + t);
            EXPECT_EQ(trucks[t]->value, 5u + t);
            EXPECT_EQ(trucks[t]->depth, 1);
            EXPECT_EQ(trucks[t]->absolute[0], x);
            ASSERT_NE(trucks[t]->polygon, nullptr);
            EXPECT_EQ(trucks[t]->polygon->code, 0x3001u);
            const std::vector<CTrainSrcModel*> tires = Nodes(trucks[t]->GetFirstChild());
            ASSERT_EQ(tires.size(), 2u);
            for (int w = 0; w < 2; ++w) {
                EXPECT_EQ(tires[w]->kind, kTrainNodeTire);
                // Tires draw on a running number shared with bodies and signs: 3 and 4 go to the
                // first truck, 5 and 6 to the second. Trucks stay out of it, with fixed numbers
                // from 0x3100.
                EXPECT_EQ(tires[w]->number, 3 + 2 * t + w); // body 1 and sign 2 came first
                EXPECT_EQ(tires[w]->GetValueFloat(), spec.tireRadius);
                EXPECT_EQ(tires[w]->depth, 2);
                // The absolute position already includes the parent truck's, so a tire's x is the
                // truck's x plus its own offset.
                EXPECT_EQ(tires[w]->absolute[0], x + (w == 0 ? -half : half));
                // A tire's centre lies one radius up, which puts its lowest point at height 0.
                EXPECT_EQ(tires[w]->absolute[1], spec.tireRadius);
            }
        }
        EXPECT_EQ(car->firstTruck, trucks[0]);
        EXPECT_EQ(car->lastTruck, trucks[1]);
        // An overhang is the signed distance from the outermost tire to the coupler at that end.
        // With truckX 70, axle 20 and a front coupler at -100, the front tire is at -80 and the
        // overhang is -20. The comparison allows for rounding, since the reader may add the terms
        // in another order.
        EXPECT_FLOAT_EQ(car->frontOverhang, spec.frontCoupler - (-spec.truckX - half));
        EXPECT_FLOAT_EQ(car->rearOverhang, spec.rearCoupler - (spec.truckX + half));

        // The truck lists of 0x1603, tires numbered after the body's.
        for (int k = 0; k < 2; ++k) {
            // These trucks hang in lists of their own outside the node tree, yet their tires
            // continue the same running number: 7 and 8 in the first list, 9 and 10 in the second.
            const std::vector<CTrainSrcModel*> list = Nodes(car->truckLists[k]);
            ASSERT_EQ(list.size(), 1u);
            EXPECT_EQ(list[0]->number, 0x3100 + k);
            EXPECT_EQ(list[0]->absolute[0], k == 0 ? -spec.truckX : spec.truckX);
            const std::vector<CTrainSrcModel*> tires = Nodes(list[0]->GetFirstChild());
            ASSERT_EQ(tires.size(), 2u);
            EXPECT_EQ(tires[0]->number, 7 + 2 * k);
            EXPECT_EQ(tires[1]->absolute[0], list[0]->absolute[0] + half);
        }

        const std::vector<CTrainSrcModel*> lights = Nodes(car->lightList);
        ASSERT_EQ(lights.size(), 3u);
        EXPECT_EQ(lights[0]->value, 0u);
        EXPECT_EQ(static_cast<CTrainSrcLight*>(lights[0])->secondValue, 0xFFFFFFFFu);
        EXPECT_EQ(lights[1]->value, 1u);
        EXPECT_EQ(lights[2]->value, 11u);
        EXPECT_EQ(lights[2]->polygon->code, 0x2003u);
        EXPECT_EQ(car->headlightCount, 1);
        EXPECT_EQ(car->taillightCount, 1);
        EXPECT_EQ(car->doorLightCount, 1);

        EXPECT_EQ(car->pantoCount, spec.panto ? 2 : 0);
        if (spec.panto) {
            // Panto lookups count from 1, while the 0x1331 records that raise or lower them count
            // from 0.
            EXPECT_TRUE(car->FindPantoNode(1)->IsRaised());
            EXPECT_FALSE(car->FindPantoNode(2)->IsRaised());
            EXPECT_EQ(car->FindPantoNode(2)->secondPolygon->code, 0x5102u);
        }

        // Doors: 0x1606 door (number 4) at the head, then door 1.
        const std::vector<CTrainSrcModel*> doors = Nodes(car->doorList);
        ASSERT_EQ(doors.size(), 2u);
        auto* recordDoor = static_cast<CTrainSrcDoor*>(doors[0]);
        EXPECT_EQ(recordDoor->number, 4);
        EXPECT_EQ(recordDoor->doorIndex, 3);
        EXPECT_EQ(recordDoor->recordType, 0x1606u);
        EXPECT_EQ(recordDoor->valueA, 9);
        EXPECT_EQ(recordDoor->floatA, 4.0f);
        EXPECT_EQ(recordDoor->z, 6.0f);
        EXPECT_EQ(recordDoor->direction, 1);
        EXPECT_EQ(recordDoor->floatB, 1.5f);
        EXPECT_FLOAT_EQ(recordDoor->time1, 0.8f);
        auto* door = static_cast<CTrainSrcDoor*>(doors[1]);
        EXPECT_EQ(door->number, 1);
        EXPECT_EQ(door->passenger, 1);
        EXPECT_EQ(door->direction, 1);
        EXPECT_EQ(door->mode, 0);
        EXPECT_EQ(door->floatA, 10.0f);
        EXPECT_FLOAT_EQ(door->time1, 1.5f);
        EXPECT_FLOAT_EQ(door->time2, 2.5f);
        // The total covers both kinds: door 1 has its passenger value set and is the one passenger
        // door, which leaves the 0x1606 door as the service door.
        EXPECT_EQ(car->doorCount, 2);
        EXPECT_EQ(car->passengerDoorCount, 1);
        EXPECT_EQ(car->serviceDoorCount, 1);

        // Camera with z stored negated, and its beam light.
        const std::vector<CTrainSrcModel*> cameras = Nodes(car->cameraList);
        ASSERT_EQ(cameras.size(), 1u);
        EXPECT_EQ(cameras[0]->local[2], -3.0f);
        ASSERT_EQ(car->beamLights.size(), 1u);
        EXPECT_EQ(car->beamLights[0].position[0], -60.0f);
        EXPECT_EQ(car->beamLights[0].position[1], 20.0f);
        // The beam points almost straight along negative x, out past the front end of the car.
        EXPECT_LT(car->beamLights[0].direction[0], -0.99f);

        const std::vector<CTrainSrcModel*> emitters = Nodes(car->emitterList);
        ASSERT_EQ(emitters.size(), 1u);
        EXPECT_EQ(emitters[0]->value, 2u);
        EXPECT_EQ(emitters[0]->local[2], 1.0f);
        ASSERT_NE(car->FindContainerNode(0), nullptr);
        EXPECT_EQ(car->FindContainerNode(0)->value, 40u);

        CTrainSrcOption* option = car->FindOptionNode(1, 11);
        ASSERT_NE(option, nullptr);
        // An option's polygon code is 0x6000 plus 32 times the set plus the variant. Set 1 with
        // variant 11 gives 0x602B, and a variant has to stay below 32 to keep clear of the next
        // set's codes.
        EXPECT_EQ(option->polygon->code, 0x6000u + 32 + 11);
        ASSERT_EQ(car->optionSetCount, 1);
        EXPECT_EQ(car->FindOptionSet(1)->name.GetSource(), u"幌");

        auto* headmark = static_cast<CTrainSrcHeadmark*>(car->FindHeadmarkNode(1));
        ASSERT_NE(headmark, nullptr);
        EXPECT_EQ(headmark->value, 21u);
        EXPECT_EQ(headmark->secondName.GetSource(), u"快速");
        ASSERT_NE(car->FindSignNode(2), nullptr);
        EXPECT_EQ(car->FindSignNode(2)->value, 20u);
        EXPECT_EQ(car->lodCount, 1);
        EXPECT_EQ(Nodes(car->lodList)[0]->polygon->code, 0xA001u);
        ASSERT_EQ(car->bodyConstantCount, 1);
        EXPECT_EQ(car->bodyConstants[0].modelNumber, 1);
        EXPECT_EQ(car->bodyConstants[0].constantIndex, 5);
        EXPECT_EQ(car->bodyConstants[0].value[2], 0.3f);
        EXPECT_EQ(car->bodyConstants[0].value[3], 1.0f);
    }
}

// The record stream of the fixture car, as (offset, size) of each record.
struct RecordSpan {
    std::uint32_t type;
    // Start of the record's 8 byte header, not of its payload. The size field is at offset + 4,
    // the payload begins at offset + 8 and the record ends at offset + 8 + size.
    std::size_t offset;
    std::uint32_t size;
};
// Uses the same record walk as the library, so the spans are only as complete as that walk; the
// caller checks their count before relying on them.
std::vector<RecordSpan> Records(const std::vector<std::uint8_t>& blob)
{
    std::vector<RecordSpan> spans;
    PartRecordWalk walk(blob.data(), blob.size());
    PartRecord record;
    while (walk.Next(record))
        spans.push_back({record.type, record.offset, record.size});
    return spans;
}

// Records whose payload is model data or has no layout: any size is valid.
bool FreeFormPayload(std::uint32_t type)
{
    // A type listed here is left out of the one byte shorter check only. Cutting the stream inside
    // such a record must still be refused.
    switch (type) {
    case 1:
    case 0x100F:
    case 0x1300:
    case 0x1305:
    case 0x1308:
    case 0x1330:
    case 0x1400: // picture A and its image sections: only the car's
    case 0x1401: // model builder reads them
        return true;
    default:
        return false;
    }
}

// Sends the boot log to a file for the length of one test, so that the test can search the lines a
// refused read writes. The log is reached through the global BootLog(), hence the destructor
// reopens it with a null path instead of leaving this file in place for later tests.
class TrainPartsLog : public ::testing::Test {
protected:
    TrainPartsLog()
    {
        logPath = kzr_test::TestFile("train_parts.log");
        BootLog().Open(kzr_test::ToU16(logPath).c_str(), true, 0, false);
    }
    ~TrainPartsLog() override { BootLog().Open(nullptr, false, 0, false); }
    // Returns the whole log so far. To look at the lines of a single read, take the size before it
    // and search from there.
    std::string Log() const { return kzr_test::ReadFileBytes(logPath); }
    std::filesystem::path logPath;
};

// Damages one record at a time in two ways, by ending the data inside it and by shrinking it by
// one byte, and expects E_FAIL and a log line for each.
TEST_F(TrainPartsLog, EachRecordTruncatedInTurnIsRefusedWithALogLine)
{
    const std::vector<std::uint8_t> good = kzr_fixture::FormationCar(1);
    const std::vector<RecordSpan> spans = Records(good);
    // Guards against an empty pass: if the walk found few or no records, the loop below would
    // succeed without testing much.
    ASSERT_GT(spans.size(), 40u);
    for (const RecordSpan& span : spans) {
        SCOPED_TRACE(testing::Message() << "record 0x" << std::hex << span.type << " at " << std::dec << span.offset);
        // The data ends inside the record.
        for (std::size_t cut : {span.offset + 4, span.offset + 8 + span.size / 2}) {
            if (cut >= span.offset + 8 + span.size)
                continue;
            const std::size_t before = Log().size();
            std::vector<std::uint8_t> damaged(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(cut));
            HRESULT result = S_OK;
            Read(damaged, &result);
            EXPECT_EQ(result, E_FAIL);
            EXPECT_NE(Log().find("train data refused", before), std::string::npos);
        }
        // The record says it is one byte shorter than its layout.
        if (FreeFormPayload(span.type) || span.size == 0)
            continue;
        std::vector<std::uint8_t> shorter = good;
        // Taking out the last payload byte and lowering the size field together keeps the
        // following records in step, so this record's layout is the only thing wrong. The size
        // field lies ahead of the erased byte and does not move.
        shorter.erase(shorter.begin() + static_cast<std::ptrdiff_t>(span.offset + 8 + span.size - 1));
        const std::uint32_t size = span.size - 1;
        // Copied bytewise because a record can start at an unaligned offset.
        std::memcpy(shorter.data() + span.offset + 4, &size, 4);
        const std::size_t before = Log().size();
        HRESULT result = S_OK;
        Read(shorter, &result);
        EXPECT_EQ(result, E_FAIL);
        const std::string log = Log().substr(before);
        EXPECT_TRUE(log.find("shorter than its layout") != std::string::npos ||
                    log.find("ERROR : TRAIN DATA SECTION") != std::string::npos)
            << log;
    }
}

TEST_F(TrainPartsLog, InnerLengthPastTheRecordIsRefused)
{
    TrainBlob blob = Minimal();
    // The record is complete and its outer size is right; only the length of 1000 inside it
    // reaches past the 8 bytes that follow. The refusal must therefore come from the check on the
    // inner length.
    blob.RecordOf(0x1340, Payload().U32(0).U32(1000).Bytes(8)).End();
    HRESULT result = S_OK;
    Read(blob.Take(), &result);
    EXPECT_EQ(result, E_FAIL);
    EXPECT_NE(Log().find("record 0x1340"), std::string::npos);
}

// Both header magics are accepted and lead to the same key; 0x4852, one above the second of them,
// is refused.
TEST(TrainParts, SectionMagicsAndKey)
{
    for (std::uint16_t magic : {0x4843, 0x4851}) {
        TrainBlob blob;
        blob.Header(magic).TrainId(3).Type(2, u"t").End();
        HRESULT result = E_FAIL;
        auto parts = Read(blob.Take(), &result);
        EXPECT_EQ(result, S_OK);
        EXPECT_EQ(parts->key, 0x20003u);
    }
    TrainBlob wrong;
    wrong.Header(0x4852).TrainId(3).Type(2, u"t").End();
    HRESULT result = S_OK;
    Read(wrong.Take(), &result);
    EXPECT_EQ(result, E_FAIL);
}

// A record that refers to an absent node is skipped and the read still returns S_OK. Valid records
// stand beside the stray ones, to show that those keep their effect.
TEST(TrainParts, RecordsNamingMissingNodesChangeNothing)
{
    TrainBlob blob = Minimal();
    blob.ModelData(0x1330).ModelData(0x1330);
    blob.RecordOf(0x1331, Payload().U32(0).U32(0)); // panto 1 lowered
    blob.RecordOf(0x1331, Payload().U32(5).U32(0)); // no panto 6
    blob.RecordOf(0x1338, Payload().U32(2).U32(0).U32(0));
    blob.RecordOf(0x133A, Payload().U32(7).F32(1).F32(2).I32(3).I32(4)); // no door 7
    // The truck is read before any body exists, because the only body is the last record. It has
    // to be kept aside until that body arrives.
    blob.TireModel(1, 2.0f).BodyTruck(0, 10.0f);
    blob.Tire(0, 9, 1.0f, 1.0f);                                         // no tire polygon 9
    blob.Tire(4, 1, 1.0f, 1.0f);                                         // no truck 4
    blob.TruckListEntry(0, 1, 0.0f, {{1, -3, 1}, {9, 3, 1}, {1, 5, 1}}); // middle tire missing
    blob.TruckListEntry(5, 1, 0.0f, {});                                 // no truck list 5
    blob.RecordOf(0x130C, Payload().U32(2).U32(1).U32(0));
    blob.RecordOf(0x130C, Payload().U32(2).U32(31).U32(0));
    // Ten constants are sent, but the count checked below stops at 8.
    for (int i = 0; i < 10; ++i)
        blob.RecordOf(0x1360, Payload().U32(i).I32(0).F32(0).F32(0).F32(0));
    blob.ModelData(0x1300).End();
    HRESULT result = E_FAIL;
    auto parts = Read(blob.Take(), &result);
    ASSERT_EQ(result, S_OK);
    EXPECT_FALSE(parts->FindPantoNode(1)->IsRaised());
    EXPECT_TRUE(parts->FindPantoNode(2)->IsRaised());
    CTrainSrcDoor* door = parts->FindDoorNode(2);
    ASSERT_NE(door, nullptr);
    // Still 0 because the times sent for door 7 must not land on the only door there is.
    EXPECT_EQ(door->time1, 0.0f);
    EXPECT_EQ(parts->doorCount, 1);
    // The aside truck went under the body without tires.
    CTrainSrcModel* truck = parts->FindNodeByKind(kTrainNodeTruck, 0x3100);
    ASSERT_NE(truck, nullptr);
    EXPECT_EQ(truck->ParentNode(), parts->GetNodeTree());
    EXPECT_EQ(truck->FirstChildNode(), nullptr);
    // Two of three tires, numbered on without a gap.
    const std::vector<CTrainSrcModel*> tires = Nodes(parts->GetTruckList(0)->GetFirstChild());
    ASSERT_EQ(tires.size(), 2u);
    EXPECT_EQ(tires[0]->number, 1);
    EXPECT_EQ(tires[1]->number, 2);
    // An offset of 5 identifies the third entry of the list, so the skipped entry was the middle
    // one.
    EXPECT_EQ(tires[1]->local[0], 5.0f);
    EXPECT_EQ(parts->GetTruckList(1), nullptr);
    // The two list tires took 1 and 2 before the body was read, so the body is number 3.
    EXPECT_EQ(parts->GetNodeTree()->number, 3);
    // Variant 1 becomes 10; variant 31 faces backwards.
    ASSERT_NE(parts->FindOptionNode(2, 10), nullptr);
    EXPECT_EQ(parts->FindOptionNode(2, 10)->polygon->code, 0x6000u + 64 + 10);
    EXPECT_EQ(parts->FindOptionNode(2, 31)->direction, -1.0f);
    // None of the records here gives set 2 a name, so it carries the reader's default one.
    EXPECT_EQ(parts->FindOptionSet(2)->name.GetSource(), u"Option(Ver5)");
    EXPECT_EQ(parts->bodyConstantCount, 8);
}

TEST(TrainParts, LookupsSearchChildrenFirstAndRenameOptionSets)
{
    TrainBlob blob = Minimal();
    blob.ModelData(0x1300).ModelData(0x1300);    // bodies 1, 2
    blob.TireModel(1, 2.0f).BodyTruck(0, -5.0f); // truck 0x3100 under body 1
    blob.Tire(0, 1, 0.0f, 0.0f);                 // tire 3
    blob.RecordOf(0x1017, Payload().F32(0).F32(0).F32(0).F32(0));
    blob.End();
    auto parts = Read(blob.Take());
    CTrainSrcModel* body1 = parts->GetNodeTree();
    // The tire has number 3; make the second body share it to see which wins.
    body1->NextNode()->number = 3;
    // The search goes depth first: body 1, its truck, then the tire, and only afterwards the
    // sibling body 2. A search by level would have met body 2 first.
    EXPECT_EQ(parts->FindNode(3)->kind, kTrainNodeTire);
    EXPECT_EQ(parts->FindNodeByKind(kTrainNodeTruck, 0x3100)->ParentNode(), body1);
    // A camera facing 0 has its beam straight down.
    ASSERT_EQ(parts->beamLights.size(), 1u);
    EXPECT_EQ(parts->beamLights[0].direction[0], 0.0f);
    EXPECT_EQ(parts->beamLights[0].direction[1], -1.0f);

    parts->SetOptionSetName(4, u"a");
    parts->SetOptionSetName(4, u"b");
    // Naming a set that already exists replaces its name and adds no second entry.
    EXPECT_EQ(parts->optionSetCount, 1);
    EXPECT_EQ(parts->FindOptionSet(4)->name.GetSource(), u"b");
}

// Stands in for a real model and counts its draws through a pointer it does not own, so the
// counter must outlive the model.
class CountingModel : public CTrainModel {
public:
    explicit CountingModel(int* counter) : m_counter(counter) {}
    void Draw() override { ++*m_counter; }
    void ReleaseBuffers() override {}

private:
    int* m_counter;
};

TEST(TrainParts, ModelSlotDrawsTheAlternateOnlyWhenItHasOne)
{
    CTrainSrcPolygon empty;
    empty.Draw(true); // nothing to draw, no crash
    // Declared ahead of the slot so that the counters are destroyed after the models that point to
    // them.
    int main = 0, alternate = 0;
    CTrainSrcPolygon slot;
    slot.model = std::make_unique<CountingModel>(&main);
    // The alternate is asked for but absent, so the main model is drawn in its place.
    slot.Draw(true);
    EXPECT_EQ(main, 1);
    slot.altModel = std::make_unique<CountingModel>(&alternate);
    slot.Draw(true);
    slot.Draw(false);
    // The main model was drawn once as the fallback and once for Draw(false); the alternate took
    // the Draw(true) in between.
    EXPECT_EQ(main, 2);
    EXPECT_EQ(alternate, 1);
}

} // namespace
