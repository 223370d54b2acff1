// A train with its cars in a real document: saved in a layout file and read
// back with every setting, its cars and its place on the rail; a deleted
// train and a created car undone; damaged car records bounded.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "content/cars/car.h"
#include "core/io/chunk_record.h"
#include "core/io/disk_file.h"
#include "layout/document/core/document.h"
#include "layout/document/file/layout_file.h"
#include "layout/objects/base/object/object_list.h"
#include "layout/objects/base/services/object_services.h"
#include "layout/objects/trains/train.h"
#include "layout/parts/parts_catalog.h"
#include "layout/parts/parts_library.h"
#include "layout/parts/train_parts.h"
#include "support/file_bytes.h"
#include "support/part_fixtures/part_fixtures.h"
#include "support/track_layout.h"

namespace {

// Lays six straight rails and a three-car train in a real document, then saves, reopens, deletes
// and undoes them and compares what comes back. The fixture owns the rail and train parts and
// lends them to its documents, while the cars' parts stay in the shared train parts library. Each
// test makes its train through the same helper, and two helpers compare train settings and cars
// field by field. Script tests swap in recording services, which have to be installed before a car
// makes a script and outlive the cars that hold one. Damaged car records are written to a file,
// read back and given straight to a car.
CKZRCar* CarAt(const CKZRSYSTrain& train, int i)
{
    // The cast is unchecked: the index must name an existing car, and that car must really be a
    // CKZRCar.
    return static_cast<CKZRCar*>(train.GetCar(i));
}

// Holds the parts that the documents point to. Documents are locals of the tests, so they are
// destroyed before these members, and the pointers they got from the resolver stay valid for as
// long as they need them.
class TrainRecordsTest : public ::testing::Test {
protected:
    // Setup problems are reported with EXPECT, because ASSERT returns from the function and cannot
    // be used in a constructor. A test therefore still runs after a failed setup.
    TrainRecordsTest()
    {
        InstallCarServices();
        straight = kzr_test::ReadFixturePart(kzr_fixture::StraightRail(100));
        // The numbers 100 and 101 are the part ids that the resolver in NewDocument answers to;
        // change them in both places.
        trainPart = kzr_test::ReadFixturePart(kzr_fixture::SystemPart(101, 0xF132));
        // The cars' parts come from the train parts library, as in the
        // program.
        CPartsLibrary& trains = PartsCatalog().GetTrainPartsLibrary();
        // Nothing here takes these parts out of the library again, so a part may already be there
        // from an earlier test. Each one is looked up by its key first and added only when the
        // lookup finds nothing.
        for (int i = 0; i < 3; ++i) {
            const std::vector<std::uint8_t> blob = kzr_fixture::FormationCar(i);
            // The probe is read only to learn the key of the blob; the car's part itself comes
            // from the library.
            CKZRTrainParts probe;
            EXPECT_EQ(probe.ReadTrainData(blob.data(), blob.size(), nullptr), S_OK);
            carParts[i] = trains.FindTrainKey(probe.key);
            if (!carParts[i])
                carParts[i] = trains.AddTrainParts(blob.data(), blob.size());
            EXPECT_NE(carParts[i], nullptr);
        }
    }

    // Gives an empty layout that can resolve the fixture's parts. The resolver has to be set
    // before a train is made or a file is opened, and it captures this, so the document must not
    // outlive the fixture.
    std::unique_ptr<CKZRDocument> NewDocument()
    {
        auto document = std::make_unique<CKZRDocument>();
        document->GetObjectList()->SetPartResolver([this](std::uint32_t partId) -> CKZRParts* {
            return partId == 100 ? straight.get() : partId == 101 ? trainPart.get() : nullptr;
        });
        // MakeTrain uses the first object of the list without a null check, so the list has to be
        // filled here.
        document->NewLayout();
        return document;
    }

    // Six straight rails in a row and a three-car train on the second.
    CKZRSYSTrain* MakeTrain(CKZRDocument& document)
    {
        CKZRDataList* list = document.GetObjectList();
        // The rails and the train are created under the first object of the list.
        const std::uint32_t layer = list->GetFirst()->id;
        CKZRSYSTrain* train = nullptr;
        {
            // Creating the rails, the train and its cars shares one undo group that closes at the
            // end of this block. A later Undo() in a test then takes back the test's own step and
            // not the setup.
            CUndoGroupScope scope(&document.Undo(), 10);
            kzr_test::JointPlace at{Vec3d{1000, 0, 1000}, 180.0f};
            for (int i = 0; i < 6; ++i) {
                CKZRData* rail = list->CreateObjectInTree(0, layer, straight.get(), 0);
                // Joint 0 of each rail goes where joint 1 of the rail before it ended, so the six
                // form one unbroken row starting at {1000, 0, 1000}.
                kzr_test::PlaceAtJoint(*rail, 0, at);
                at = kzr_test::JointAt(*rail, 1);
                rails.push_back(rail->id);
            }
            // Joints are connected in a second pass, when the neighbours on both sides of a rail
            // exist and are in place.
            for (std::uint32_t id : rails)
                list->FindById(id)->ConnectJoints(false);
            // The cast gives null when the part produced some other kind of object. The helper
            // then returns null, which is why the tests check its result with ASSERT before using
            // it.
            train = dynamic_cast<CKZRSYSTrain*>(list->CreateObjectInTree(0, layer, trainPart.get(), 0));
            EXPECT_NE(train, nullptr);
            if (!train)
                return nullptr;
            // Car i is built from carParts[i] and inserted at index i, so position and part number
            // agree until a test moves a car.
            for (int i = 0; i < 3; ++i)
                EXPECT_NE(train->CreateCar(i, carParts[i]), nullptr);
        }
        train->position = list->FindById(rails[1])->position;
        // The second rail leaves one rail on one side of it and four on the other.
        EXPECT_TRUE(train->PutOnRail(list->FindById(rails[1]), 0));
        return train;
    }

    // Settings of every record, none at its default.
    static void SetEverything(CKZRSYSTrain& train)
    {
        train.SetTrainNumber(u"1234M");
        train.SetMemo(u"快速");
        train.trainClass = 5;
        train.wheelGauge = 1;
        train.soundRadius = 750.0f;
        train.soundMode = 1;
        train.optionFlags = 3;
        train.reservedSetting = 0x55;
        train.maxSpeed = 110.0f;
        train.maxSpeedOverride = 95.0f;
        // Two entries far apart are set, and the comparison covers the whole curve, so a record
        // that stored only its beginning would lose entry 100.
        train.accelerationCurve[3] = 4.5f;
        train.accelerationCurve[100] = 0.25f;
        train.reverseLayout = 1;
        train.reverseDirection = 1;
        train.accelerationFactor = 2.5f;
        train.decelerationFactor = 0.5f;
        train.voltageControl = 1;
        train.autoDeparture = 1;
        // Too big for 16 bits: cut to that size, 90000 would come back as 24464.
        train.departureTime = 90000;
        train.targetSpeed = 80;
        train.targetDistance = 2500;
        train.dummy = 1;
        train.undergroundLightOff = 1;
        // Only the middle car gets these settings. The cars beside it keep theirs, so settings
        // that land on the wrong car show up in the comparison.
        CKZRCar& car = *CarAt(train, 1);
        car.SetName(u"モハ211-5000");
        car.reversed = 1;
        car.reserved = 1;
        car.textureId = 7;
        // Three characters and the terminator at two bytes each make 8 bytes.
        std::memcpy(car.textureName, u"tex", 8);
        car.optionDisplay[15] = 1;
        car.initialSwitches[0] = 1;
        // A 0 between two entries set to 1 shows up a reader that would simply switch everything
        // on.
        car.initialSwitches[5] = 0;
        car.initialSwitches[8] = 1;
        car.headmarkDisplay[7] = 1;
        car.textureColourKey = 0;
        // Three different colour values reveal components that are stored in the wrong order.
        car.lightParams[2] = CarLightParam{{0.25f, 0.5f, 0.75f, 1.0f}, 3.0f};
        car.objectLinks[3] = CarObjectLink{42, {1.5, 2.5, -3.5}, 270.0f};
        // The count is 2 but only slot 1 is filled in, so the slot has to come back under its own
        // index and not as the first used one.
        car.containerSlotCount = 2;
        // Four characters and the terminator, 10 bytes in all.
        std::memcpy(car.containerSlots[1].name, u"20ft", 10);
        car.containerSlots[1].nodeNumber = 3;
        auto* panto = static_cast<CKZRCarPanto*>(car.GetList(CKZRCar::kPantos));
        // EXPECT does not leave the function, so the pointer is tested once more before it is
        // used.
        EXPECT_NE(panto, nullptr);
        if (panto)
            panto->raised = 0;
    }

    // Compares the train's own settings only; the cars have their own helper. EXPECT is used
    // throughout, so one run lists every setting that differs.
    static void ExpectSameSettings(const CKZRSYSTrain& a, const CKZRSYSTrain& b)
    {
        EXPECT_EQ(a.GetTrainNumber(), b.GetTrainNumber());
        EXPECT_EQ(std::u16string(a.memo), std::u16string(b.memo));
        EXPECT_STREQ(a.listLabel, b.listLabel);
        EXPECT_EQ(a.trainClass, b.trainClass);
        EXPECT_EQ(a.wheelGauge, b.wheelGauge);
        // Floats are compared for exact equality here: a stored setting has to come back without
        // rounding.
        EXPECT_EQ(a.soundRadius, b.soundRadius);
        EXPECT_EQ(a.soundMode, b.soundMode);
        EXPECT_EQ(a.optionFlags, b.optionFlags);
        EXPECT_EQ(a.reservedSetting, b.reservedSetting);
        EXPECT_EQ(a.maxSpeed, b.maxSpeed);
        EXPECT_EQ(a.maxSpeedOverride, b.maxSpeedOverride);
        // All bytes of the curve count, so the entries nobody set have to match too.
        EXPECT_EQ(0, std::memcmp(a.accelerationCurve, b.accelerationCurve, sizeof a.accelerationCurve));
        EXPECT_EQ(a.reverseLayout, b.reverseLayout);
        EXPECT_EQ(a.reverseDirection, b.reverseDirection);
        EXPECT_EQ(a.accelerationFactor, b.accelerationFactor);
        EXPECT_EQ(a.decelerationFactor, b.decelerationFactor);
        EXPECT_EQ(a.voltageControl, b.voltageControl);
        EXPECT_EQ(a.autoDeparture, b.autoDeparture);
        EXPECT_EQ(a.departureTime, b.departureTime);
        EXPECT_EQ(a.targetSpeed, b.targetSpeed);
        EXPECT_EQ(a.targetDistance, b.targetDistance);
        EXPECT_EQ(a.dummy, b.dummy);
        EXPECT_EQ(a.undergroundLightOff, b.undergroundLightOff);
    }

    // Pairs the cars by index and expects equal ids, so it suits a train and its reloaded self,
    // not two trains built separately.
    static void ExpectSameCars(const CKZRSYSTrain& a, const CKZRSYSTrain& b)
    {
        // Stops here when the counts differ, because the loop uses the index on both trains.
        // ASSERT leaves only this helper; the calling test goes on.
        ASSERT_EQ(a.GetCarCount(), b.GetCarCount());
        for (int i = 0; i < a.GetCarCount(); ++i) {
            SCOPED_TRACE(i);
            const CKZRCar& x = *CarAt(a, i);
            const CKZRCar& y = *CarAt(b, i);
            EXPECT_EQ(x.id, y.id);
            // Compares pointers: both documents must have found the same part object in the shared
            // library.
            EXPECT_EQ(x.part, y.part);
            EXPECT_EQ(x.name, y.name);
            EXPECT_EQ(x.nameUtf8, y.nameUtf8);
            EXPECT_EQ(x.reserved, y.reserved);
            EXPECT_EQ(x.reversed, y.reversed);
            EXPECT_EQ(0, std::memcmp(x.optionDisplay, y.optionDisplay, sizeof x.optionDisplay));
            EXPECT_EQ(0, std::memcmp(x.initialSwitches, y.initialSwitches, sizeof x.initialSwitches));
            EXPECT_EQ(0, std::memcmp(x.headmarkDisplay, y.headmarkDisplay, sizeof x.headmarkDisplay));
            EXPECT_EQ(x.textureColourKey, y.textureColourKey);
            for (int k = 0; k < CKZRCar::kLightParams; ++k) {
                EXPECT_EQ(x.lightParams[k].intensity, y.lightParams[k].intensity);
                // The fourth component is left out of the comparison. The reader does not take it
                // from the record, as the negative light parameter case below shows.
                for (int c = 0; c < 3; ++c)
                    EXPECT_EQ(x.lightParams[k].colour[c], y.lightParams[k].colour[c]);
            }
            for (int k = 0; k < CKZRCar::kObjectLinks; ++k) {
                EXPECT_EQ(x.objectLinks[k].objectId, y.objectLinks[k].objectId);
                EXPECT_EQ(x.objectLinks[k].angle, y.objectLinks[k].angle);
                // The offset is three doubles, 24 bytes.
                EXPECT_EQ(0, std::memcmp(x.objectLinks[k].offset, y.objectLinks[k].offset, 24));
            }
            auto* p = static_cast<CKZRCarPanto*>(x.GetList(CKZRCar::kPantos));
            auto* q = static_cast<CKZRCarPanto*>(y.GetList(CKZRCar::kPantos));
            // Walks both lists in step and stops at the end of the shorter one.
            for (; p && q; p = static_cast<CKZRCarPanto*>(p->GetNext()), q = static_cast<CKZRCarPanto*>(q->GetNext()))
                EXPECT_EQ(p->raised, q->raised);
            // Both walks must end together. With two pantographs against three, p is null while q
            // is not, and the check fails.
            EXPECT_EQ(p == nullptr, q == nullptr);
        }
    }

    // Owned here; documents receive plain pointers to these two parts through the resolver.
    std::unique_ptr<CKZRParts> straight;
    std::unique_ptr<CKZRParts> trainPart;
    // Borrowed from the train parts library and not deleted here.
    CKZRTrainParts* carParts[3] = {};
    // Rail ids in the order the rails were laid; rails[1] is the one the train stands on.
    std::vector<std::uint32_t> rails;
};

// Makes two trips through a file, from the first document to the second and on to the third. Both
// results are compared with the original train, so a small change on each trip cannot hide behind
// the one before.
TEST_F(TrainRecordsTest, LayoutFileKeepsTheTrainItsCarsAndItsPlaceOnTheRail)
{
    auto document = NewDocument();
    CKZRSYSTrain* train = MakeTrain(*document);
    ASSERT_NE(train, nullptr);
    SetEverything(*train);
    CarAt(*train, 0)->textureId = 9; // a second car with its own settings
    // Without a placed train the rail and position checks below would have nothing to prove.
    ASSERT_TRUE(train->placed);
    const std::u16string path = kzr_test::ToU16(kzr_test::TestFile("train.kzr").string());
    ASSERT_EQ(SaveLayoutFile(*document, path), S_OK);

    auto opened = NewDocument();
    ASSERT_EQ(OpenLayoutFile(*opened, path), kLayoutOpenOk);
    // Objects keep their ids in the file, so the train is found by the id it had in the first
    // document.
    auto* read = dynamic_cast<CKZRSYSTrain*>(opened->GetObjectList()->FindById(train->id));
    ASSERT_NE(read, nullptr);
    ExpectSameSettings(*train, *read);
    ExpectSameCars(*train, *read);
    // ExpectSameCars does not look at texture ids, texture names or container slots, so they are
    // checked here.
    EXPECT_EQ(CarAt(*read, 0)->textureId, 9);
    // The field is a character array; making a string of it compares the text up to the terminator
    // instead of two addresses.
    EXPECT_EQ(std::u16string(CarAt(*read, 1)->textureName), u"tex");
    EXPECT_EQ(CarAt(*read, 1)->containerSlotCount, 2);
    EXPECT_EQ(std::u16string(CarAt(*read, 1)->containerSlots[1].name), u"20ft");
    // Back on its rail, both ends of the link, with the cars where they were.
    CKZRData* rail = opened->GetObjectList()->FindById(rails[1]);
    // The rail must be the opened document's own object, linked to the train in both directions.
    EXPECT_EQ(read->rail, rail);
    EXPECT_EQ(rail->railTrain, read);
    EXPECT_EQ(read->railPath, train->railPath);
    EXPECT_TRUE(read->placed);
    for (int i = 0; i < 3; ++i) {
        const CKZRCarNode* a = CarAt(*train, i)->GetList(CKZRCar::kBodyTree);
        const CKZRCarNode* b = CarAt(*read, i)->GetList(CKZRCar::kBodyTree);
        ASSERT_TRUE(a && b);
        // Positions may differ by up to 1e-6, unlike the settings, which have to be equal.
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(a->position[k], b->position[k], 1e-6) << "car " << i;
    }
    // The next car gets an id no read car has.
    CTrainCar* added = nullptr;
    {
        CUndoGroupScope scope(&opened->Undo(), 10);
        // Index 3 is the end of a train whose cars are 0 to 2.
        added = read->CreateCar(3, carParts[0]);
    }
    ASSERT_NE(added, nullptr);
    for (int i = 0; i < 3; ++i)
        EXPECT_NE(added->id, read->GetCar(i)->id);

    // Saved again, the file reads back the same.
    const std::u16string again = kzr_test::ToU16(kzr_test::TestFile("train2.kzr").string());
    // Removal goes by id, so it relies on the unique id checked above. The added car has to go
    // before the save, or the third document would have four cars against the original's three.
    read->RemoveCarById(added->id);
    ASSERT_EQ(SaveLayoutFile(*opened, again), S_OK);
    auto third = NewDocument();
    ASSERT_EQ(OpenLayoutFile(*third, again), kLayoutOpenOk);
    auto* thirdTrain = dynamic_cast<CKZRSYSTrain*>(third->GetObjectList()->FindById(train->id));
    ASSERT_NE(thirdTrain, nullptr);
    ExpectSameSettings(*train, *thirdTrain);
    ExpectSameCars(*train, *thirdTrain);
}

// Covers two things a reader could easily drop: a train without a rail, and a car whose part is
// missing. Such a car is not counted among the train's cars, yet its records must survive another
// save so that it can return later.
TEST_F(TrainRecordsTest, ATrainOnNoRailAndACarWithoutItsPartComeBackAsTheyWere)
{
    auto document = NewDocument();
    CKZRSYSTrain* train = MakeTrain(*document);
    ASSERT_NE(train, nullptr);
    train->DetachFromRail();
    // A car of a train part no longer installed: kept as read.
    CPartsLibrary& trains = PartsCatalog().GetTrainPartsLibrary();
    // Has to differ from the fixture's three parts, since it is removed from the library below
    // while they stay.
    const std::vector<std::uint8_t> blob = kzr_fixture::FormationCar(2, 9, 9);
    CKZRTrainParts* gone = trains.AddTrainParts(blob.data(), blob.size());
    ASSERT_NE(gone, nullptr);
    {
        CUndoGroupScope scope(&document->Undo(), 10);
        ASSERT_NE(train->CreateCar(3, gone), nullptr);
    }
    CarAt(*train, 3)->SetName(u"残す");
    const std::u16string path = kzr_test::ToU16(kzr_test::TestFile("offrail.kzr").string());
    ASSERT_EQ(SaveLayoutFile(*document, path), S_OK);
    // The ids are copied out now because the train goes away with its document.
    const std::int32_t goneId = train->GetCar(3)->id;
    const std::uint32_t trainId = train->id;
    // The document goes first: its fourth car still points at the part that is about to be
    // removed.
    document.reset();
    ASSERT_TRUE(trains.Remove(gone));

    auto opened = NewDocument();
    ASSERT_EQ(OpenLayoutFile(*opened, path), kLayoutOpenOk);
    auto* read = dynamic_cast<CKZRSYSTrain*>(opened->GetObjectList()->FindById(trainId));
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->rail, nullptr);
    EXPECT_FALSE(read->placed);
    // The file holds four cars, but the one without a part is left out of the count.
    EXPECT_EQ(read->GetCarCount(), 3);

    // The kept car comes back once its part is installed again.
    const std::u16string again = kzr_test::ToU16(kzr_test::TestFile("offrail2.kzr").string());
    // This document no longer has a real fourth car, so whatever the new file says about it comes
    // from the records kept while reading.
    ASSERT_EQ(SaveLayoutFile(*opened, again), S_OK);
    CKZRTrainParts* back = trains.AddTrainParts(blob.data(), blob.size());
    ASSERT_NE(back, nullptr);
    auto third = NewDocument();
    ASSERT_EQ(OpenLayoutFile(*third, again), kLayoutOpenOk);
    auto* thirdTrain = dynamic_cast<CKZRSYSTrain*>(third->GetObjectList()->FindById(trainId));
    ASSERT_NE(thirdTrain, nullptr);
    ASSERT_EQ(thirdTrain->GetCarCount(), 4);
    EXPECT_EQ(CarAt(*thirdTrain, 3)->id, goneId);
    EXPECT_EQ(CarAt(*thirdTrain, 3)->name, u"残す");
    // Adding the blob again gives a part of its own, so the car is compared with back; gone was
    // removed and must not be used.
    EXPECT_EQ(CarAt(*thirdTrain, 3)->part, back);
    // Again the document with a car of this part goes before the part. The part is then taken out,
    // so that later tests do not find it in the library.
    third.reset();
    trains.Remove(back);
}

// The deleted train cannot serve for comparison, so a second document gets a train built, dressed
// and reordered in the same way. The restored train is looked up by id, since undo may bring back
// a different object.
TEST_F(TrainRecordsTest, UndoingATrainDeleteBringsBackItsCarsAndSettings)
{
    auto document = NewDocument();
    CKZRSYSTrain* train = MakeTrain(*document);
    ASSERT_NE(train, nullptr);
    SetEverything(*train);
    // A snapshot to compare with: a copy holds the same settings and cars.
    auto before = NewDocument();
    CKZRSYSTrain* copy = MakeTrain(*before);
    ASSERT_NE(copy, nullptr);
    SetEverything(*copy);
    std::vector<std::int32_t> ids;
    for (int i = 0; i < 3; ++i)
        ids.push_back(train->GetCar(i)->id);
    // The middle car moved to the end first, so the order is not the
    // creation order.
    train->MoveCar(1, 3);
    // The copy is moved the same way, so that index i means the same car in both trains.
    copy->MoveCar(1, 3);
    const std::uint32_t trainId = train->id;

    // Clears the selection first, so that the deletion takes the train with its group and nothing
    // selected earlier.
    document->Tree().DeselectAll();
    train->SelectWithGroup(true);
    document->DeleteSelection();
    ASSERT_EQ(document->GetObjectList()->FindById(trainId), nullptr);
    document->Undo().Undo();

    auto* back = dynamic_cast<CKZRSYSTrain*>(document->GetObjectList()->FindById(trainId));
    ASSERT_NE(back, nullptr);
    ExpectSameSettings(*copy, *back);
    ASSERT_EQ(back->GetCarCount(), 3);
    EXPECT_EQ(back->GetCar(0)->id, ids[0]);
    EXPECT_EQ(back->GetCar(1)->id, ids[2]);
    EXPECT_EQ(back->GetCar(2)->id, ids[1]);
    for (int i = 0; i < 3; ++i) {
        // Cars of the copy carry other ids: compare the settings only.
        CKZRCar& x = *CarAt(*copy, i);
        CKZRCar& y = *CarAt(*back, i);
        EXPECT_EQ(x.part, y.part);
        EXPECT_EQ(x.name, y.name);
        EXPECT_EQ(x.reversed, y.reversed);
        EXPECT_EQ(0, std::memcmp(x.initialSwitches, y.initialSwitches, sizeof x.initialSwitches));
        EXPECT_EQ(0, std::memcmp(x.headmarkDisplay, y.headmarkDisplay, sizeof x.headmarkDisplay));
        EXPECT_EQ(0, std::memcmp(x.optionDisplay, y.optionDisplay, sizeof x.optionDisplay));
        EXPECT_EQ(x.textureColourKey, y.textureColourKey);
        EXPECT_EQ(x.lightParams[2].intensity, y.lightParams[2].intensity);
        EXPECT_EQ(x.objectLinks[3].objectId, y.objectLinks[3].objectId);
    }
    // The car with the lowered pantograph was moved, so it is now at index 2 and no longer at 1.
    auto* panto = static_cast<CKZRCarPanto*>(CarAt(*back, 2)->GetList(CKZRCar::kPantos));
    ASSERT_NE(panto, nullptr);
    EXPECT_EQ(panto->raised, 0);
    // Each car part counts exactly the cars built from it.
    EXPECT_EQ(carParts[1]->inUseCount, 2); // the copy's car and the restored car
}

TEST_F(TrainRecordsTest, UndoingACarCreationRemovesOnlyThatCar)
{
    auto document = NewDocument();
    CKZRSYSTrain* train = MakeTrain(*document);
    ASSERT_NE(train, nullptr);
    CTrainCar* made = nullptr;
    {
        // The insertion has an undo group of its own, so the single Undo() below cannot touch the
        // three cars made before.
        CUndoGroupScope scope(&document->Undo(), 2052);
        made = train->CreateCar(1, carParts[2]);
    }
    ASSERT_NE(made, nullptr);
    // The id is kept because the car pointer must not be used after the undo.
    const std::int32_t madeId = made->id;
    ASSERT_EQ(train->GetCarCount(), 4);
    document->Undo().Undo();
    EXPECT_EQ(train->GetCarCount(), 3);
    // -1 is the answer for an id that no car of the train has.
    EXPECT_EQ(train->FindCarIndex(madeId), -1);
}

// Records of a car's block as a file would hold them.
void ReadBack(CChunkRecord& in, std::uint32_t tag, const std::function<void(CChunkRecord&)>& fill)
{
    // The record takes the way through a real file, so that in is filled by Read just as it is
    // when a layout is loaded.
    CChunkRecord out;
    out.Begin(tag);
    fill(out);
    const std::string path = kzr_test::TestFile("car_record.bin").string();
    {
        // The block ends the writing file's life before the same path is opened for reading.
        CDiskFile file;
        EXPECT_EQ(file.Create(kzr_test::ToU16(path), CDiskFile::kModeBinary), S_OK);
        out.Write(file);
    }
    CDiskFile file;
    EXPECT_EQ(file.Open(kzr_test::ToU16(path), CDiskFile::kModeBinary), S_OK);
    // Read returns the tag of the record it found.
    EXPECT_EQ(in.Read(file), tag);
}

// Car scripts as stand-ins: each script records its id and the car it is
// bound to.
class CarScriptServices : public CObjectScriptServices {
public:
    struct Script {
        std::int32_t id = 0;
        CTrainCar* car = nullptr;
        bool copied = false;
    };
    // Frees scripts that no car deleted, through the same char type they were allocated with.
    // These do not add to deleted.
    ~CarScriptServices() override
    {
        for (auto& [script, state] : scripts)
            delete reinterpret_cast<char*>(script);
    }
    // Allocates a single char just to have a unique address, and keeps the script's state in the
    // map under that address.
    CObjectScript* Make(std::int32_t id, CTrainCar& car, bool copied)
    {
        auto* script = reinterpret_cast<CObjectScript*>(new char);
        scripts[script] = {id, &car, copied};
        return script;
    }
    CObjectScript* CreateCarScript(CObjectDocument*, std::int32_t id, CTrainCar& car) override
    {
        return Make(id, car, false);
    }
    CObjectScript* CopyCarScript(const CObjectScript&, std::int32_t id, CTrainCar& car) override
    {
        return Make(id, car, true);
    }
    void DeleteScript(CObjectScript* script) override
    {
        // Only a script still in the map is freed and counted, so a null or an already deleted
        // pointer does nothing.
        if (scripts.erase(script) == 1) {
            delete reinterpret_cast<char*>(script);
            ++deleted;
        }
    }
    std::int32_t GetScriptId(const CObjectScript& script) override
    {
        // at() throws for a script that is not alive, so use after deletion fails the test. The
        // cast is needed because the map's keys are pointers to non-const.
        return scripts.at(const_cast<CObjectScript*>(&script)).id;
    }
    void SetCar(CObjectScript& script, CTrainCar& car) override { scripts.at(&script).car = &car; }
    CObjectScript* FindLoadedScript(CObjectDocument*, std::int32_t id) override
    {
        const auto found = loaded.find(id);
        return found == loaded.end() ? nullptr : found->second;
    }
    HRESULT SaveCarScript(CObjectScript& script, CDiskFile&, std::int32_t trainId, std::int32_t carId) override
    {
        // Notes the ids and writes nothing to the file; S_OK lets the layout save carry on.
        saved.push_back({scripts.at(&script).id, trainId, carId});
        return S_OK;
    }
    std::map<CObjectScript*, Script> scripts;
    // Scripts the test offers as already read from the layout. They are entered in scripts as
    // well, which is where they are freed.
    std::map<std::int32_t, CObjectScript*> loaded;
    std::vector<std::vector<std::int32_t>> saved; // script id, train id, car id
    int deleted = 0;
};
// Installs the services for one test and puts the default back.
struct ScopedScriptServices {
    // Declare this after the services object: locals are destroyed in reverse order, so the
    // default is back before the services go away.
    explicit ScopedScriptServices(CObjectScriptServices* services) { SetObjectScriptServices(services); }
    ~ScopedScriptServices() { SetObjectScriptServices(nullptr); }
};

TEST_F(TrainRecordsTest, CarScriptsAreMadeOnDemandCopiedWithNewIdsAndDeletedWithTheCar)
{
    CarScriptServices scripts;
    ScopedScriptServices installed(&scripts);
    {
        // The inner block destroys the document and the copied cars, so that the counts after it
        // cover every script.
        auto document = NewDocument();
        CKZRSYSTrain* train = MakeTrain(*document);
        ASSERT_NE(train, nullptr);
        CKZRCar& car = *CarAt(*train, 1);
        // GetScript only reports and does not create; the first GetOrCreateScript makes the script
        // and the second returns the same one.
        EXPECT_EQ(car.GetScript(), nullptr);
        CObjectScript* script = car.GetOrCreateScript();
        ASSERT_NE(script, nullptr);
        EXPECT_EQ(car.GetOrCreateScript(), script);
        EXPECT_EQ(scripts.scripts[script].car, &car);
        const std::int32_t firstId = scripts.scripts[script].id;

        // A copy has its own script with the next id, bound to the copy.
        CKZRCar copy;
        copy.CopyFrom(car, train, 99);
        ASSERT_NE(copy.GetScript(), nullptr);
        EXPECT_NE(copy.GetScript(), script);
        // No other script was made in between, so the copy must get exactly the next id.
        EXPECT_EQ(scripts.scripts[copy.GetScript()].id, firstId + 1);
        EXPECT_EQ(scripts.scripts[copy.GetScript()].car, &copy);
        EXPECT_TRUE(scripts.scripts[copy.GetScript()].copied);
        // A car copied without a script gets none.
        CKZRCar plain;
        plain.CopyFrom(*CarAt(*train, 0), train, 98);
        EXPECT_EQ(plain.GetScript(), nullptr);

        // A car of no train gets no script.
        CKZRCar loose;
        EXPECT_EQ(loose.GetOrCreateScript(), nullptr);
    }
    // Every script went with its car.
    EXPECT_TRUE(scripts.scripts.empty());
    // Two scripts existed, the car's and its copy's; the plain and the loose car never had one.
    EXPECT_EQ(scripts.deleted, 2);
}

// The file keeps only the link by id. While opening, the car asks the services for a loaded script
// with that id and takes it over, so the test has to register one before it opens the file.
TEST_F(TrainRecordsTest, ACarScriptIdIsSavedAndTheLoadedScriptBoundAfterReading)
{
    CarScriptServices scripts;
    ScopedScriptServices installed(&scripts);
    const std::u16string path = kzr_test::ToU16(kzr_test::TestFile("car-script.kzr").string());
    std::uint32_t trainId = 0;
    std::int32_t scriptId = 0, carId = 0;
    {
        auto document = NewDocument();
        CKZRSYSTrain* train = MakeTrain(*document);
        ASSERT_NE(train, nullptr);
        trainId = train->id;
        carId = CarAt(*train, 2)->id;
        CObjectScript* script = CarAt(*train, 2)->GetOrCreateScript();
        ASSERT_NE(script, nullptr);
        scriptId = scripts.scripts[script].id;
        ASSERT_EQ(SaveLayoutFile(*document, path), S_OK);
    }
    // Exactly one entry: the two cars without a script must not ask for one to be saved.
    EXPECT_EQ(scripts.saved,
              (std::vector<std::vector<std::int32_t>>{{scriptId, static_cast<std::int32_t>(trainId), carId}}));

    // The layout reader's script with that id is bound to the car.
    auto opened = NewDocument();
    // Make needs some car to start with. Opening the file must replace it, which the check on the
    // script's car below proves.
    CKZRCar placeholder;
    CObjectScript* loaded = scripts.Make(scriptId, placeholder, false);
    scripts.loaded[scriptId] = loaded;
    ASSERT_EQ(OpenLayoutFile(*opened, path), kLayoutOpenOk);
    auto* read = dynamic_cast<CKZRSYSTrain*>(opened->GetObjectList()->FindById(trainId));
    ASSERT_NE(read, nullptr);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(CarAt(*read, i)->GetScript(), nullptr) << i;
        EXPECT_EQ(CarAt(*read, i)->scriptBound, 0) << i;
    }
    CKZRCar& car = *CarAt(*read, 2);
    EXPECT_EQ(car.loadedScriptId, scriptId);
    EXPECT_EQ(car.GetScript(), loaded);
    EXPECT_EQ(car.scriptBound, 1);
    EXPECT_EQ(scripts.scripts[loaded].car, &car);
    // The document hands out ids above the one read.
    CKZRCar& other = *CarAt(*read, 0);
    CObjectScript* fresh = other.GetOrCreateScript();
    ASSERT_NE(fresh, nullptr);
    // If reading did not move the document's counter past the id it read, this new script could
    // get an id already in use.
    EXPECT_GT(scripts.scripts[fresh].id, scriptId);

    // A script id the reader has no script for leaves the car without one.
    scripts.loaded.clear();
    auto again = NewDocument();
    ASSERT_EQ(OpenLayoutFile(*again, path), kLayoutOpenOk);
    auto* readAgain = dynamic_cast<CKZRSYSTrain*>(again->GetObjectList()->FindById(trainId));
    ASSERT_NE(readAgain, nullptr);
    EXPECT_EQ(CarAt(*readAgain, 2)->GetScript(), nullptr);
    EXPECT_EQ(CarAt(*readAgain, 2)->scriptBound, 0);
}

TEST_F(TrainRecordsTest, ACarWhoseRecordsCannotBeWrittenFailsItsSave)
{
    auto document = NewDocument();
    CKZRSYSTrain* train = MakeTrain(*document);
    ASSERT_NE(train, nullptr);
    CKZRCar& car = *CarAt(*train, 1);
    const std::u16string path = kzr_test::ToU16(kzr_test::TestFile("car.bin").string());
    {
        // The same car is first saved to a writable file. This shows that the later failure comes
        // from the file and not from the car, and it leaves a file for Open to find.
        CDiskFile written;
        ASSERT_EQ(written.Create(path, CDiskFile::kModeBinary), S_OK);
        EXPECT_EQ(car.SaveChunks(written), S_OK);
        EXPECT_EQ(written.Close(), S_OK);
    }
    // A file that takes no writes: every record is refused.
    CDiskFile refusing;
    ASSERT_EQ(refusing.Open(path, CDiskFile::kModeBinary), S_OK);
    EXPECT_EQ(car.SaveChunks(refusing), E_FAIL);
}

TEST_F(TrainRecordsTest, DamagedOrOutOfRangeCarRecordsChangeNothingTheyShouldNot)
{
    auto document = NewDocument();
    CKZRSYSTrain* train = MakeTrain(*document);
    ASSERT_NE(train, nullptr);
    CKZRCar& car = *CarAt(*train, 0);
    const std::uint8_t sixteen[16] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
    struct Case {
        const char* what;
        std::uint32_t tag;
        std::function<void(CChunkRecord&)> fill;
        std::function<void(const CKZRCar&)> check;
    };
    // All cases load into the same car one after another, so their order matters: the count of 8
    // must be seen to change nothing before the count of 16 sets the options, and the same goes
    // for the dropped light parameter before the accepted one.
    const Case cases[] = {
        {"option count 8 with a 16-byte block", 0x21040,
         [&](CChunkRecord& r) {
             // The count and the block size disagree, so the whole record is ignored and no first
             // half is taken over.
             r.PutInt(8);
             r.PutBytes(sixteen, 16);
         },
         [](const CKZRCar& c) { EXPECT_EQ(c.optionDisplay[0], 0); }},
        {"option count 16 with a 16-byte block", 0x21040,
         [&](CChunkRecord& r) {
             r.PutInt(16);
             r.PutBytes(sixteen, 16);
         },
         [](const CKZRCar& c) { EXPECT_EQ(c.optionDisplay[15], 1); }},
        {"light parameter 8 is dropped", 0x21013,
         [](CChunkRecord& r) {
             r.PutInt(8);
             for (int i = 0; i < 8; ++i)
                 r.PutFloat(9.0f);
         },
         [](const CKZRCar& c) {
             for (const CarLightParam& p : c.lightParams)
                 EXPECT_NE(p.intensity, 9.0f);
         }},
        {"a negative light parameter is the first", 0x21013,
         [](CChunkRecord& r) {
             // An index below zero is raised to 0, so the values land in the first entry.
             r.PutInt(-4);
             for (int i = 0; i < 8; ++i)
                 r.PutFloat(0.5f);
         },
         [](const CKZRCar& c) {
             EXPECT_EQ(c.lightParams[0].intensity, 0.5f);
             // All floats in the record are 0.5, yet the fourth colour component stays 1: it is
             // not read from the file.
             EXPECT_EQ(c.lightParams[0].colour[3], 1.0f);
         }},
        {"a container slot outside the sixteen", 0x21006,
         [](CChunkRecord& r) {
             // Slots run from 0 to 15, so 16 is the first index outside and must not change the
             // slot count either.
             r.PutInt(16);
             r.PutBytes(u"x", 4);
             r.PutInt(0);
             r.PutInt(5);
         },
         [](const CKZRCar& c) { EXPECT_EQ(c.containerSlotCount, 0); }},
        {"a name cut short", 0x21070, [](CChunkRecord& r) { r.PutInt(40); },
         [](const CKZRCar& c) { EXPECT_EQ(c.name, u""); }},
        {"object links cut short", 0x21005,
         [](CChunkRecord& r) {
             // Announces four links but holds only one number. The 77 must not reach the first
             // link, so nothing is stored until the data is complete.
             r.PutInt(4);
             r.PutInt(77);
         },
         [](const CKZRCar& c) { EXPECT_EQ(c.objectLinks[0].objectId, 0); }},
        {"a texture name longer than its field", 0x21008,
         [](CChunkRecord& r) {
             r.PutInt(3);
             std::vector<std::uint8_t> longName(200, 'a');
             r.PutBytes(longName.data(), 200);
         },
         [](const CKZRCar& c) {
             // The id in front of the overlong name is still taken; only the name is refused.
             EXPECT_EQ(c.textureId, 3);
             EXPECT_EQ(c.textureName[0], u'\0');
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CChunkRecord record;
        ReadBack(record, c.tag, c.fill);
        // True even for damaged content: the result says that the tag is one of the car's, not
        // that the values were used.
        EXPECT_TRUE(car.LoadChunk(record));
        c.check(car);
    }
}

} // namespace
