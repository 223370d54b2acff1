// Trains and their cars in layouts of the older format: every train record,
// the train's resource list, cars of installed, missing and user-made parts
// with their own records; saved in the current format they open the same;
// tables of the older records bounded.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "content/cars/car.h"
#include "core/app/app_base.h"
#include "layout/document/core/document.h"
#include "layout/document/file/layout_file.h"
#include "layout/document/file/older_layout.h"
#include "layout/objects/base/object/object_list.h"
#include "layout/objects/trains/train.h"
#include "layout/parts/parts_catalog.h"
#include "layout/parts/parts_library.h"
#include "layout/parts/train_parts.h"
#include "support/file_bytes.h"
#include "support/older_layout_bytes.h"
#include "support/part_fixtures/part_fixtures.h"
#include "support/track_layout.h"

namespace {

using kzr_test::Le32;
using kzr_test::LeFloat;
using kzr_test::OldHead;
using kzr_test::OldInt;
using kzr_test::OldObjectHead;
using kzr_test::OldRecordBytes;
using kzr_test::OldUnits;

// Key under which the test files list a user-made train. A 0x20512 record ties it to a text id,
// and car heads then refer to it by number. The bounds test adds 0 to 40 to it, giving 0xF0000001
// to 0xF0000029.
constexpr std::uint32_t kUserTrainKey = 0xF0000001;

// One user-made train installed on this machine under `key`.
class InstalledUserTrain : public UserTrainListService {
public:
    InstalledUserTrain(std::u16string idText, std::uint32_t key) : m_idText(std::move(idText)), m_key(key) {}
    // On a match the out parameter gets the key the train has now, which may differ from the key
    // stored in the layout. On any other id the function returns false and leaves currentKey as
    // the caller set it.
    bool FindUserTrain(const std::u16string& idText, std::uint32_t& currentKey) const override
    {
        if (idText != m_idText)
            return false;
        currentKey = m_key;
        return true;
    }

private:
    std::u16string m_idText;
    std::uint32_t m_key;
};

// Shared setup for the tests: one part for the train object itself and two car parts in the train
// parts library. The static helpers build record bytes, Open writes them to disk and loads them,
// and the tests then inspect the resulting document.
class OlderTrainTest : public ::testing::Test {
protected:
    OlderTrainTest()
    {
        InstallCarServices();
        InstallOlderLayoutReader();
        // This part is for the train object, not for its cars. The resolver set in NewDocument
        // hands it out under id 101, the part id that TrainFile writes for the train.
        trainPart = kzr_test::ReadFixturePart(kzr_fixture::SystemPart(101, 0xF132));
        CPartsLibrary& trains = PartsCatalog().GetTrainPartsLibrary();
        for (int i = 0; i < 2; ++i) {
            const std::vector<std::uint8_t> blob = kzr_fixture::FormationCar(i);
            // The probe is read only to learn the key inside the blob. The lookup by that key
            // comes before the add because gtest builds a new fixture for each test, and a part
            // already in the library is reused instead of being added again.
            CKZRTrainParts probe;
            EXPECT_EQ(probe.ReadTrainData(blob.data(), blob.size(), nullptr), S_OK);
            carParts[i] = trains.FindTrainKey(probe.key);
            if (!carParts[i])
                carParts[i] = trains.AddTrainParts(blob.data(), blob.size());
            // EXPECT is used because the ASSERT macros contain a return statement that a
            // constructor does not accept.
            EXPECT_NE(carParts[i], nullptr);
        }
    }
    // The reader and the user train service are set outside the fixture, so they are cleared here.
    // Otherwise the service installed by one test would still answer in the next, where
    // kUserTrainKey has to count as not installed.
    ~OlderTrainTest() override
    {
        SetOlderLayoutReader(nullptr);
        if (CAppBase* app = CAppBase::Get())
            app->SetUserTrains(nullptr);
    }

    std::unique_ptr<CKZRDocument> NewDocument()
    {
        auto document = std::make_unique<CKZRDocument>();
        // The resolver captures the fixture and returns a pointer that trainPart still owns, so a
        // document must not outlive the fixture. Any id other than 101 resolves to null.
        document->GetObjectList()->SetPartResolver(
            [this](std::uint32_t partId) -> CKZRParts* { return partId == 101 ? trainPart.get() : nullptr; });
        document->ResetForLoad();
        return document;
    }

    // Writes the bytes to a fixed file name, so each call replaces the file of the call before.
    // The document comes back even when the open was refused or gave an unexpected result; a
    // mismatch is recorded as a failure but does not stop the test.
    std::unique_ptr<CKZRDocument> Open(const std::string& bytes, int expected = kLayoutOpenOk)
    {
        const auto path = kzr_test::TestFile("older_train.kzrqj");
        kzr_test::WriteFileBytes(path, bytes);
        auto document = NewDocument();
        EXPECT_EQ(OpenLayoutFile(*document, kzr_test::ToU16(path)), expected);
        return document;
    }

    // A file whose only object besides the layer is train 10 with `records`
    // in its class block.
    static std::string TrainFile(const std::string& records)
    {
        kzr_test::OlderLayoutBytes file;
        file.body = OldHead(kOlderObjects) + OldObjectHead(1, 0, 0, kOlderFolderPart) + OldHead(0x20101) +
                    OldObjectHead(10, 0, 1, 101) + OldHead(0x20501) + records + OldHead(0x20502) +
                    OldHead(kOlderObjectsEnd);
        return file.Build();
    }

    // A car head, the car's records and its end record.
    static std::string Car(std::uint32_t key, const std::string& records)
    {
        // The length of the head record covers just its own eight bytes: the key and a zero. The
        // car's records follow as separate records up to 0x20602, unlike the layout that the
        // enclosing lambda builds further down.
        return OldRecordBytes(0x20601, Le32(key) + Le32(0)) + records + OldHead(0x20602);
    }

    // The count is written as given, but the table after it has 16 entries whatever the count.
    // Entry i carries the number i + 1, and only entry 1 has a name, so a reader that is off by
    // one entry shows up in the checks on containerSlots[1].
    static std::string Slots(std::int32_t count)
    {
        std::string slots = Le32(static_cast<std::uint32_t>(count));
        for (int i = 0; i < 16; ++i)
            slots += Le32(static_cast<std::uint32_t>(i + 1)) + OldUnits(i == 1 ? u"20ft" : u"", 48) + Le32(0);
        return OldRecordBytes(0x20611, slots);
    }

    // Builds the train records first, then four cars. Only the first and last have installed
    // parts, so two cars are expected after loading. The texture ids 9, 77 and 78 differ so that a
    // record ending up in the wrong car can be told apart.
    std::string EveryRecord() const
    {
        // Fifty values in steps of 0.01 from 0.5, so the last is 0.5 + 0.01 * 49 = 0.99.
        // ExpectTrain checks that last one, which shows the curve was read to its end.
        std::string curve;
        for (int i = 0; i < 50; ++i)
            curve += LeFloat(0.5f + 0.01f * static_cast<float>(i));
        const std::string firstCar = OldRecordBytes(0x20603, std::string(16, '\0') + Le32(1) + Le32(1) + Le32(0)) +
                                     OldInt(0x20606, 21) + Slots(2) +
                                     OldRecordBytes(0x20620, std::string(16, '\0') + Le32(1) + Le32(3)) +
                                     OldRecordBytes(0x20621, Le32(1) + Le32(0) + Le32(1) + Le32(0) + Le32(0) + Le32(0) +
                                                                 Le32(0) + Le32(1)) +
                                     OldInt(0x20622, 9) +
                                     OldRecordBytes(0x20623, Le32(1) + Le32(0) + Le32(0) + Le32(0));
        // The resource list is nested: 0x20509 opens it, 0x60101 to 0x60102 enclose one item, and
        // 0x60002 closes it. The item's data record states a length of 3 before the bytes abc. The
        // 0x20512 record stands before the cars that use its key.
        return OldRecordBytes(0x20503, OldUnits(u"急行", 48)) + OldRecordBytes(0x20504, OldUnits(u"1234M", 24)) +
               OldRecordBytes(0x20505, OldUnits(u"メモ", 256)) + OldRecordBytes(0x20506, LeFloat(95.0f) + curve) +
               OldInt(0x20507, 1) + OldInt(0x20508, 7) + OldHead(0x20509) + OldInt(0x60003, 4) +
               OldRecordBytes(0x60101, Le32(3) + Le32(0)) + OldRecordBytes(0x60103, OldUnits(u"tex", 48)) +
               OldRecordBytes(0x60104, Le32(0) + Le32(3) + "abc") + OldHead(0x60102) + OldHead(0x60002) +
               OldInt(0x2050A, 1) + OldInt(0x2050C, 5) +
               OldRecordBytes(0x2050D, Le32(1) + Le32(90000) + Le32(80) + Le32(2500)) + OldInt(0x2050E, 1) +
               OldRecordBytes(0x2050F, LeFloat(2.5f) + LeFloat(0.5f)) + OldRecordBytes(0x20510, Le32(1) + Le32(0)) +
               OldRecordBytes(0x20511, Le32(3) + Le32(0x55)) +
               OldRecordBytes(0x20512, Le32(kUserTrainKey) + OldUnits(u"user-train-1", 256)) +
               Car(carParts[0]->key, firstCar) +
               // A user-made train that is not installed: its records pass one by one.
               Car(kUserTrainKey, OldInt(0x20622, 77)) +
               // A built-in part that is not installed: skipped through its end.
               Car(0x7FFF0001, OldInt(0x20622, 78)) + Car(carParts[1]->key, "");
    }

    // Owned by the fixture, while the carParts pointers below refer to parts held by the train
    // parts library and are not freed here.
    std::unique_ptr<CKZRParts> trainPart;
    CKZRTrainParts* carParts[2] = {};
};

// The cast is unchecked and the index goes straight to GetCar, so it belongs after a check of
// GetCarCount.
CKZRCar* CarAt(const CKZRSYSTrain& train, int i)
{
    return static_cast<CKZRCar*>(train.GetCar(i));
}

// Runs on the train read from the older file and again on the one reread after saving, so both
// must meet the same values. A failed ASSERT in here leaves this function only, not the test that
// called it.
void ExpectTrain(CKZRSYSTrain& train, const CKZRTrainParts* const carParts[2])
{
    EXPECT_EQ(train.name, u"急行");
    EXPECT_EQ(train.GetTrainNumber(), u"1234M");
    EXPECT_EQ(std::u16string(train.memo), u"メモ");
    // Older layouts keep one speed: it is the user's setting as well.
    EXPECT_FLOAT_EQ(train.maxSpeed, 95.0f);
    EXPECT_FLOAT_EQ(train.maxSpeedOverride, 95.0f);
    EXPECT_FLOAT_EQ(train.accelerationCurve[49], 0.99f);
    EXPECT_EQ(train.reverseLayout, 1);
    EXPECT_EQ(train.soundMode, 1);
    EXPECT_EQ(train.trainClass, 5);
    EXPECT_EQ(train.autoDeparture, 1);
    EXPECT_EQ(train.departureTime, 90000);
    EXPECT_EQ(train.targetSpeed, 80);
    EXPECT_EQ(train.targetDistance, 2500);
    EXPECT_EQ(train.dummy, 1);
    EXPECT_FLOAT_EQ(train.accelerationFactor, 2.5f);
    EXPECT_FLOAT_EQ(train.decelerationFactor, 0.5f);
    EXPECT_EQ(train.voltageControl, 1);
    EXPECT_EQ(train.optionFlags, 3);
    EXPECT_EQ(train.reservedSetting, 0x55);
    ASSERT_NE(train.resources.GetFirst(), nullptr);
    EXPECT_EQ(train.resources.GetFirst()->name, u"tex");
    EXPECT_EQ(train.resources.GetFirst()->id, 3);
    EXPECT_EQ(train.resources.GetFirst()->data, std::vector<std::uint8_t>({'a', 'b', 'c'}));
    // Four cars were written; the one of the missing user-made train and the one of the missing
    // built-in part leave no car behind.
    ASSERT_EQ(train.GetCarCount(), 2);
    CKZRCar* first = CarAt(train, 0);
    // Compares pointers: the car must refer to the very part in the library, not to an equal copy.
    EXPECT_EQ(first->part, carParts[0]);
    EXPECT_EQ(first->reversed, 1);
    EXPECT_EQ(first->initialSwitches[0], 1);
    EXPECT_EQ(first->initialSwitches[1], 0);
    EXPECT_EQ(first->initialSwitches[2], 1);
    EXPECT_EQ(first->initialSwitches[3], 1);
    EXPECT_EQ(first->headmarkDisplay[2], 1);
    EXPECT_EQ(first->optionDisplay[0], 1);
    EXPECT_EQ(first->optionDisplay[1], 0);
    EXPECT_EQ(first->optionDisplay[7], 1);
    EXPECT_EQ(first->textureId, 9);
    EXPECT_EQ(first->containerSlotCount, 2);
    EXPECT_EQ(std::u16string(first->containerSlots[1].name), u"20ft");
    EXPECT_EQ(first->containerSlots[1].nodeNumber, 2);
    EXPECT_EQ(CarAt(train, 1)->part, carParts[1]);
    // The last car was written without records, right after the skipped car with texture id 78.
    // Seeing 78 here would mean that the skipped car's record was applied to its neighbour.
    EXPECT_NE(CarAt(train, 1)->textureId, 78);
}

TEST_F(OlderTrainTest, TrainAndItsCarsOpenFieldForFieldAndSaveInTheCurrentFormat)
{
    auto document = Open(TrainFile(EveryRecord()));
    auto* train = dynamic_cast<CKZRSYSTrain*>(document->GetObjectList()->FindById(10));
    ASSERT_NE(train, nullptr);
    const CKZRTrainParts* const parts[2] = {carParts[0], carParts[1]};
    ExpectTrain(*train, parts);
    // The script ids of the train and its car are taken: new ids come after.
    EXPECT_GT(document->NextScriptId(), 21);
    // Both cars' ids are compared, since either one may be the higher.
    EXPECT_GT(document->NextCarId(), std::max(CarAt(*train, 0)->id, CarAt(*train, 1)->id));

    const auto path = kzr_test::TestFile("older_train_saved.kzrqj");
    ASSERT_EQ(SaveLayoutFile(*document, kzr_test::ToU16(path)), S_OK);
    // A fresh document makes sure that what is checked comes from the saved file. The first one
    // stays alive because its resource list is compared below.
    auto again = NewDocument();
    ASSERT_EQ(OpenLayoutFile(*again, kzr_test::ToU16(path)), kLayoutOpenOk);
    auto* reread = dynamic_cast<CKZRSYSTrain*>(again->GetObjectList()->FindById(10));
    ASSERT_NE(reread, nullptr);
    ExpectTrain(*reread, parts);
    // The resource list comes back item for item.
    COptionResource* was = train->resources.GetFirst();
    COptionResource* is = reread->resources.GetFirst();
    // The loop stops at the end of the shorter list. The two null checks after it then prove that
    // both lists have the same length.
    for (; was && is; was = was->Next(), is = is->Next()) {
        EXPECT_EQ(is->id, was->id);
        EXPECT_EQ(is->name, was->name);
        EXPECT_EQ(is->kind, was->kind);
        EXPECT_EQ(is->data, was->data);
    }
    EXPECT_EQ(was, nullptr);
    EXPECT_EQ(is, nullptr);
}

TEST_F(OlderTrainTest, CarOfAnInstalledUserMadeTrainTakesItsCurrentPart)
{
    ASSERT_NE(CAppBase::Get(), nullptr);
    // The service must be in place before the file is opened. The car's key 0xF0000001 leads
    // through the 0x20512 record to the text user-train-1, the service turns that into the key of
    // carParts[1], and the car ends up with that part.
    CAppBase::Get()->SetUserTrains(std::make_unique<InstalledUserTrain>(u"user-train-1", carParts[1]->key));
    const std::string records = OldRecordBytes(0x20512, Le32(kUserTrainKey) + OldUnits(u"user-train-1", 256)) +
                                Car(kUserTrainKey, OldInt(0x20622, 31));
    auto document = Open(TrainFile(records));
    auto* train = dynamic_cast<CKZRSYSTrain*>(document->GetObjectList()->FindById(10));
    ASSERT_NE(train, nullptr);
    ASSERT_EQ(train->GetCarCount(), 1);
    EXPECT_EQ(CarAt(*train, 0)->part, carParts[1]);
    EXPECT_EQ(CarAt(*train, 0)->textureId, 31);
}

// Some older writers count a car's own records in the length of its car
// record: the records are read all the same, and so is the train after them.
TEST_F(OlderTrainTest, CarRecordWhoseLengthCoversItsRecordsOpensWithTheCar)
{
    // With withEnd the length of 0x20601 spans the key, the zero, the records and the 0x20602
    // head. Without it the length stops after the records, and the end head follows as a record of
    // its own.
    auto enclosing = [](std::uint32_t key, const std::string& records, bool withEnd) {
        const std::string inside = records + OldHead(0x20602);
        return OldRecordBytes(0x20601, Le32(key) + Le32(0) + (withEnd ? inside : records)) +
               (withEnd ? "" : OldHead(0x20602));
    };
    for (bool withEnd : {false, true}) {
        SCOPED_TRACE(withEnd ? "length covers the end record too" : "length covers the records");
        // The installed cars come first and last, with the two missing ones between them. The
        // 0x2050C record after the last car reaches trainClass only if the reader picks up at the
        // right place once that car ends.
        const std::string records = enclosing(carParts[0]->key, OldInt(0x20622, 9) + OldInt(0x20606, 0) + Slots(2),
                                              withEnd) +
                                    // Not installed: a user-made train's records pass one by one, a
                                    // built-in part's through its end.
                                    enclosing(kUserTrainKey, OldInt(0x20622, 77), withEnd) +
                                    enclosing(0x7FFF0001, OldInt(0x20622, 78), withEnd) +
                                    enclosing(carParts[1]->key, OldInt(0x20622, 12), withEnd) + OldInt(0x2050C, 5);
        auto document = Open(TrainFile(records));
        auto* train = dynamic_cast<CKZRSYSTrain*>(document->GetObjectList()->FindById(10));
        ASSERT_NE(train, nullptr);
        ASSERT_EQ(train->GetCarCount(), 2);
        EXPECT_EQ(CarAt(*train, 0)->part, carParts[0]);
        EXPECT_EQ(CarAt(*train, 0)->textureId, 9);
        EXPECT_EQ(CarAt(*train, 0)->containerSlotCount, 2);
        EXPECT_EQ(CarAt(*train, 1)->part, carParts[1]);
        EXPECT_EQ(CarAt(*train, 1)->textureId, 12);
        EXPECT_EQ(train->trainClass, 5);
    }
}

TEST_F(OlderTrainTest, TablesOfTheOlderRecordsAreBounded)
{
    // 41 user-made trains: the table keeps 40, the 41st is ignored.
    std::string records;
    // The 41 records share one text but have different keys, so the limit is tested on separate
    // keys and not on one key repeated.
    for (std::uint32_t i = 0; i < 41; ++i)
        records += OldRecordBytes(0x20512, Le32(kUserTrainKey + i) + OldUnits(u"user", 256));
    // 17 container slots: the car holds 16.
    records += Car(carParts[0]->key, Slots(17));
    // Only the count field says 17, as Slots still writes 16 entries. The loaded car must report
    // 16, its own capacity, and not the number from the file.
    auto document = Open(TrainFile(records));
    auto* train = dynamic_cast<CKZRSYSTrain*>(document->GetObjectList()->FindById(10));
    ASSERT_NE(train, nullptr);
    EXPECT_EQ(train->oldUserTrains.size(), CKZRSYSTrain::kMaxOldUserTrains);
    ASSERT_EQ(train->GetCarCount(), 1);
    EXPECT_EQ(CarAt(*train, 0)->containerSlotCount, CKZRCar::kContainerSlots);
}

TEST_F(OlderTrainTest, ShortOrCutTrainRecordsAreSkippedOrRefused)
{
    // A speed record shorter than its values is skipped whole.
    auto document = Open(TrainFile(OldRecordBytes(0x20506, LeFloat(50.0f)) + OldInt(0x2050C, 6)));
    auto* train = dynamic_cast<CKZRSYSTrain*>(document->GetObjectList()->FindById(10));
    ASSERT_NE(train, nullptr);
    EXPECT_FLOAT_EQ(train->maxSpeedOverride, 0.0f);
    EXPECT_EQ(train->trainClass, 6);

    // A car whose records run to the end of the file: the open is refused.
    kzr_test::OlderLayoutBytes cut;
    // With the end record off and no 0x20602, 0x20502 or kOlderObjectsEnd in the body, the data
    // stops right after the car's texture record. The reader meets the end of the file while it
    // still expects the car's end.
    cut.endRecord = false;
    cut.body = OldHead(kOlderObjects) + OldObjectHead(1, 0, 0, kOlderFolderPart) + OldHead(0x20101) +
               OldObjectHead(10, 0, 1, 101) + OldHead(0x20501) +
               OldRecordBytes(0x20601, Le32(carParts[0]->key) + Le32(0)) + OldInt(0x20622, 9);
    Open(cut.Build(), kLayoutOpenNotLayout);
}

} // namespace
