// Billboards and road vehicles: the factory makes them for their parts; the
// vehicle's light settings and link are saved and loaded field for field and
// kept by copies; the link follows the linked object by id, is cleared when
// that object is removed and comes back with it on undo; the panel offers the
// lights only on parts that have them; the viewer puts a driven vehicle back.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "layout/objects/base/services/object_services.h"
#include "layout/objects/object_class_test.h"
#include "layout/objects/structures/structure_billboard.h"
#include "layout/objects/structures/structure_car.h"
#include "support/chunk_bytes.h"

namespace {

using kzr_test::ChunkBytes;
using kzr_test::Le32;
using object_class_test::LoadBytes;
using object_class_test::PanelUnderTest;
using object_class_test::PayloadOf;
using object_class_test::RecordsOf;
using object_class_test::SaveBytes;

class RoadsideTest : public object_class_test::ObjectClassTest<> {
protected:
    RoadsideTest()
    {
        // Gives part ids 67 and 68, clear of the ids 70 to 72 used below.
        for (std::int16_t kind : {7, 8}) {
            auto part = MakeSquarePart(60 + static_cast<std::uint32_t>(kind), 30.0f);
            part->structureKind = kind;
            billboards.push_back(AddPart(std::move(part)));
        }
        auto car = MakeSquarePart(70, 10.0f);
        car->steeringLimit = 35.0f;
        // This flag is the one difference in setup between the vehicle and the prerendered part
        // apart from the id, and the panel test relies on it to tell which part offers lights.
        car->flag1404 = 1;
        vehicle = AddPart(std::move(car));
        auto older = MakeSquarePart(71, 10.0f);
        // The steering limit alone is enough for the factory to make a vehicle of this part; the
        // plain part has none set and is used for ordinary objects.
        older->steeringLimit = 35.0f;
        prerendered = AddPart(std::move(older));
        plain = AddPart(MakeSquarePart(72, 5.0f));
    }
    // The services are set through a free function and not held by the fixture, so they are reset
    // here to keep them from reaching into the next test.
    ~RoadsideTest() override { SetObjectScriptServices(nullptr); }

    std::vector<CKZRParts*> billboards;
    CKZRParts* vehicle = nullptr;
    CKZRParts* prerendered = nullptr;
    CKZRParts* plain = nullptr;
};

// [SECTION] Billboards

TEST_F(RoadsideTest, BillboardsAreTheirOwnClassWithNoScriptAndNoRecordsOfTheirOwn)
{
    for (CKZRParts* part : billboards) {
        auto* board = Make<CKZRStructureBillboard>(part);
        ASSERT_NE(board, nullptr) << part->structureKind;
        EXPECT_EQ(board->typeCode, kTypeStructureBillboard);
        EXPECT_STREQ(board->className, "CKZRStructureBillboard");
        // The number is built as one character, '0' plus the id, so the check holds for ids up to
        // 9. That is enough for the few objects a test creates here.
        EXPECT_EQ(board->name, u"STRBB_" + std::u16string(1, u'0' + static_cast<char16_t>(board->id)));
        EXPECT_EQ(board->scriptable, 0);

        // Everything it writes is the base's: a plain structure takes it all.
        const std::string bytes = SaveBytes(*board, "billboard_save.bin");
        // A base object made from the plain part reads the billboard's bytes. LoadBytes must
        // return an empty result, which it would not if a record were left over.
        auto* base = Make<CKZRData>(plain);
        EXPECT_TRUE(LoadBytes(*base, bytes, "billboard_load.bin").empty());
        for (const auto& record : RecordsOf(bytes))
            EXPECT_LT(record.tag, 0x20150u) << std::hex << record.tag;
    }
}

// [SECTION] Road vehicles

TEST_F(RoadsideTest, NewVehicleHasItsDefaults)
{
    auto* car = Make<CKZRStructureCar>(vehicle);
    ASSERT_NE(car, nullptr);
    EXPECT_EQ(car->typeCode, kTypeStructureCar);
    EXPECT_STREQ(car->className, "CKZRStructureCar");
    EXPECT_EQ(car->name, u"STRCAR_" + std::u16string(1, u'0' + static_cast<char16_t>(car->id)));
    EXPECT_EQ(car->scriptable, 1);
    // By default the lights are on and stay on by day. Later tests set both to the opposite, so a
    // value that was not carried over shows up as a default.
    EXPECT_EQ(car->lightsOn, 1);
    EXPECT_EQ(car->lightsOffByDay, 0);
    EXPECT_EQ(car->GetLinkedObject(), nullptr);
}

TEST_F(RoadsideTest, VehicleSavesAndLoadsLightsAndLinkFieldForField)
{
    CKZRData* target = Make<CKZRData>(plain);
    auto* car = Make<CKZRStructureCar>(vehicle);
    car->SetLinkedObject(target);
    car->lightsOn = 0;
    car->lightsOffByDay = 1;
    const std::string bytes = SaveBytes(*car, "car_save.bin");
    // The link is stored as the 4-byte id of the target, not as any data of the target itself.
    EXPECT_EQ(PayloadOf(bytes, CKZRStructureCar::kChunkLink), Le32(target->id));
    // The day setting comes first.
    EXPECT_EQ(PayloadOf(bytes, CKZRStructureCar::kChunkLights), Le32(1) + Le32(0));

    auto* loaded = Make<CKZRStructureCar>(vehicle);
    EXPECT_TRUE(LoadBytes(*loaded, bytes, "car_load.bin").empty());
    // Called after the records are read and before the link is checked, since the stored id still
    // has to be matched with an object of the document.
    loaded->AfterLoad();
    EXPECT_EQ(loaded->lightsOn, 0);
    EXPECT_EQ(loaded->lightsOffByDay, 1);
    EXPECT_EQ(loaded->GetLinkedObject(), target);

    struct Case {
        const char* what;
        std::string records;
        std::uint32_t linkAfterLoad;
        bool stopped;
    };
    // An id that names no object ends as 0, just like no link. Records cut short (2 of 4 link
    // bytes, one of the two light values) stop the chunk loading, and lightsOn keeps its default
    // of 1 rather than taking a partial value.
    const Case cases[] = {
        {"no link", ChunkBytes(CKZRStructureCar::kChunkLink, Le32(0)), 0, false},
        {"id of no object", ChunkBytes(CKZRStructureCar::kChunkLink, Le32(999)), 0, false},
        {"short link record", ChunkBytes(CKZRStructureCar::kChunkLink, "ab"), 0, true},
        {"short lights record", ChunkBytes(CKZRStructureCar::kChunkLights, Le32(1)), 0, true},
    };
    for (const Case& c : cases) {
        auto* other = Make<CKZRStructureCar>(vehicle);
        // LoadBytes gives an empty result even for the short records; the failure shows in
        // IsChunkLoadStopped instead.
        EXPECT_TRUE(LoadBytes(*other, c.records, "car_case.bin").empty()) << c.what;
        other->AfterLoad();
        EXPECT_EQ(other->GetLinkedObjectId(), c.linkAfterLoad) << c.what;
        EXPECT_EQ(other->GetLinkedObject(), nullptr) << c.what;
        EXPECT_EQ(other->IsChunkLoadStopped(), c.stopped) << c.what;
        EXPECT_EQ(other->lightsOn, 1) << c.what;
    }
}

TEST_F(RoadsideTest, CopyKeepsLightsAndLink)
{
    CKZRData* target = Make<CKZRData>(plain);
    auto* car = Make<CKZRStructureCar>(vehicle);
    car->SetLinkedObject(target);
    car->lightsOn = 0;
    car->lightsOffByDay = 1;
    auto* copy = dynamic_cast<CKZRStructureCar*>(doc.list.CreateCopy(*car, 0));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->lightsOn, 0);
    EXPECT_EQ(copy->lightsOffByDay, 1);
    // Within one layout the copy points at the same target object, not at a copy of it.
    EXPECT_EQ(copy->GetLinkedObject(), target);

    // Into another layout the link does not travel: the id would name
    // another object there.
    TestTreeDocument other;
    // The second layout gets a part with the same id 70 and a steering limit, so that the copy
    // made there is a vehicle again.
    other.AddPart(MakeSquarePart(70, 10.0f))->steeringLimit = 35.0f;
    other.AddLayer(0);
    other.BeginUndoGroup(10);
    auto* moved = dynamic_cast<CKZRStructureCar*>(other.list.CreateCopy(*car, 0));
    other.EndUndoGroup();
    ASSERT_NE(moved, nullptr);
    EXPECT_EQ(moved->lightsOn, 0);
    EXPECT_EQ(moved->GetLinkedObjectId(), 0u);
}

TEST_F(RoadsideTest, RemovingTheLinkedObjectClearsTheLinkAndUndoBringsBothBack)
{
    CKZRData* target = Make<CKZRData>(plain);
    // Ids are kept because removed objects are looked up again by id after an undo; the old
    // pointers must not be used for that.
    const std::uint32_t targetId = target->id;
    auto* car = Make<CKZRStructureCar>(vehicle);
    const std::uint32_t carId = car->id;
    car->SetLinkedObject(target);

    Delete(target);
    EXPECT_EQ(car->GetLinkedObjectId(), 0u);
    EXPECT_EQ(car->GetLinkedObject(), nullptr);
    // The cleared link must also reach the file, as id 0, and not just the getter.
    EXPECT_EQ(PayloadOf(SaveBytes(*car, "car_unlinked.bin"), CKZRStructureCar::kChunkLink), Le32(0));

    // The vehicle itself was not removed, so its pointer stays valid here and undo has to restore
    // the link on the existing object.
    doc.Undo();
    CKZRData* back = doc.list.FindById(targetId);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(car->GetLinkedObject(), back);

    // The vehicle and its object removed together come back tied.
    doc.BeginUndoGroup(11);
    // Both go in one group with the vehicle first, so a single undo must restore the tie whichever
    // of the two comes back first.
    doc.list.DeleteObjects({car, back});
    doc.EndUndoGroup();
    doc.Undo();
    auto* carBack = dynamic_cast<CKZRStructureCar*>(doc.list.FindById(carId));
    ASSERT_NE(carBack, nullptr);
    ASSERT_NE(doc.list.FindById(targetId), nullptr);
    EXPECT_EQ(carBack->GetLinkedObject(), doc.list.FindById(targetId));

    // Without undo, a new object that takes the freed id is not tied to the
    // vehicle.
    auto* last = Make<CKZRData>(plain);
    carBack->SetLinkedObject(last);
    const std::uint32_t lastId = last->id;
    // With recording off the removal leaves no undo step, yet the link still has to be cleared.
    doc.recording = false;
    doc.list.DeleteObject(last);
    doc.recording = true;
    EXPECT_EQ(carBack->GetLinkedObjectId(), 0u);
    CKZRData* reuse = Make<CKZRData>(plain);
    // A precondition for the next check: if the new object did not get the freed id, an empty link
    // would prove nothing about reuse.
    ASSERT_EQ(reuse->id, lastId);
    EXPECT_EQ(carBack->GetLinkedObject(), nullptr);
}

TEST_F(RoadsideTest, VehiclePanelOffersLightsOnlyOnPartsThatHaveThem)
{
    auto* older = Make<CKZRStructureCar>(prerendered);
    {
        // The block ends the first panel's life before a second one is opened for the other
        // vehicle.
        PanelUnderTest panel(*older);
        ASSERT_TRUE(panel.Open());
        // (The reference mark has no glyph in the GUI font's ranges.)
        EXPECT_TRUE(panel.Shows("K5形式の自動車はプリレンダリングです。")) << panel.ui.DrawnText();
        EXPECT_FALSE(panel.Shows("ライトを点灯する"));
    }

    auto* car = Make<CKZRStructureCar>(vehicle);
    PanelUnderTest panel(*car);
    ASSERT_TRUE(panel.Open());
    EXPECT_FALSE(panel.Shows("K5形式の自動車はプリレンダリングです。"));
    const std::size_t groups = doc.groups.size();
    // The lights start on, so one click turns them off, and each click adds exactly one undo
    // group.
    panel.Click("ライトを点灯する");
    EXPECT_EQ(car->lightsOn, 0);
    EXPECT_EQ(doc.groups.size(), groups + 1);
    panel.Click("日中はライトを消灯する(地下は点灯)");
    EXPECT_EQ(car->lightsOffByDay, 1);
    EXPECT_EQ(doc.groups.size(), groups + 2);

    // Each undo brings back both settings as they were.
    car->lightsOn = 1;
    // lightsOn was just changed outside any undo group. Undoing the day setting must overwrite it
    // with 0, which shows that one record holds both values. The second undo then restores the
    // state before the first click, with the lights on.
    doc.Undo();
    EXPECT_EQ(car->lightsOn, 0);
    EXPECT_EQ(car->lightsOffByDay, 0);
    doc.Undo();
    EXPECT_EQ(car->lightsOn, 1);

    // Both record types the vehicle handles must refuse a payload of the wrong size; 7 bytes fits
    // neither.
    for (const UndoTypeKey key : {KZRDataUndoInfo_QJCAR_PARAM::kUndoType, KZRDataUndoInfo_QJCAR_LINK::kUndoType}) {
        UndoRecord wrong;
        wrong.kind = kUndoKindObject;
        wrong.typeKey = key;
        wrong.payload.resize(7);
        EXPECT_FALSE(car->ApplyUndo(wrong)) << std::hex << key;
    }
}

TEST_F(RoadsideTest, ViewerPutsADrivenVehicleBackAndRunsOnCopiesOfTheLights)
{
    auto* car = Make<CKZRStructureCar>(vehicle);
    // Position, rotation and rotationZ all get values that differ from those set during the run,
    // so each one is checked when the viewer ends.
    car->MoveTo(Vec3d{100.0, 4.0, 200.0}, 30.0f, true, false);
    car->rotationZ = 5.0f;
    car->lightsOffByDay = 1;

    // Leaving a viewer that never started moves nothing.
    car->ViewerRelease();
    EXPECT_DOUBLE_EQ(car->position.x, 100.0);

    car->ViewerInit();
    // The run works on its own pair of values, filled from the saved settings when the viewer
    // starts.
    EXPECT_EQ(car->runLightsOn, 1);
    EXPECT_EQ(car->runLightsOffByDay, 1);
    // Stands in for driving: it moves and turns the vehicle between ViewerInit and ViewerRelease,
    // which must undo all of it.
    car->MoveTo(Vec3d{900.0, 0.0, 50.0}, 270.0f, true, false);
    car->rotationZ = 0.0f;
    car->ViewerRelease();
    EXPECT_DOUBLE_EQ(car->position.x, 100.0);
    EXPECT_DOUBLE_EQ(car->position.y, 4.0);
    EXPECT_DOUBLE_EQ(car->position.z, 200.0);
    EXPECT_FLOAT_EQ(car->rotation, 30.0f);
    EXPECT_FLOAT_EQ(car->rotationZ, 5.0f);
    // It is hit at its place again.
    EXPECT_TRUE(car->HitTestPoint(Vec3d{100.0, 0.0, 200.0}));
}

} // namespace
