// Container models in layout files: a layout embeds exactly the models its
// cars carry, byte for byte as the store holds them, and brings them back
// into a store that lost them; a layout without containers embeds nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "content/cars/car.h"
#include "content/cars/container.h"
#include "core/app/app_base.h"
#include "core/io/chunk_record.h"
#include "core/math/byte_sum.h"
#include "core/math/md5.h"
#include "layout/document/core/document.h"
#include "layout/document/file/layout_file.h"
#include "layout/objects/base/object/object_list.h"
#include "layout/objects/trains/train.h"
#include "layout/parts/parts.h"
#include "layout/parts/parts_catalog.h"
#include "layout/parts/parts_library.h"
#include "layout/parts/train_parts.h"
#include "platform/encoding/byte_order.h"
#include "support/file_bytes.h"
#include "support/part_fixtures/part_fixtures.h"
#include "support/test_home.h"
#include "support/track_layout.h"

namespace {

// One record as a file holds it: tag, length, byte sum, payload.
std::string RecordBytes(CChunkRecord& record)
{
    // Three little-endian 32-bit values make up the 12-byte head, at offsets 0, 4 and 8. They are
    // stored before the append, since append may move the buffer that head points into.
    std::string out(12, '\0');
    auto* head = reinterpret_cast<std::uint8_t*>(out.data());
    StoreLE32(head, record.GetTag());
    StoreLE32(head + 4, static_cast<std::uint32_t>(record.GetWriteSize()));
    StoreLE32(head + 8, ByteSum(record.GetWriteData(), record.GetWriteSize()));
    out.append(reinterpret_cast<const char*>(record.GetWriteData()), record.GetWriteSize());
    return out;
}

// With no payload the result is just the 12-byte head with length 0. The tests use such records as
// the marks that open and close a block.
std::string EmptyRecord(std::uint32_t tag)
{
    CChunkRecord record;
    record.Begin(tag);
    return RecordBytes(record);
}

// The embedded model record, built from its field list.
std::string ModelRecord(const std::u16string& key, std::int64_t version, const std::vector<std::uint8_t>& data)
{
    // The key field is 96 bytes, room for 48 UTF-16 units, and starts zeroed so that a shorter key
    // is padded: "meA" fills bytes 0 to 5. The loop has no length check, so a key must not exceed
    // 48 units.
    std::uint8_t keyBytes[96] = {};
    for (std::size_t i = 0; i < key.size(); ++i)
        StoreLE16(keyBytes + 2 * i, key[i]);
    // The digest covers the model data alone, not the key or the version.
    const MD5 md5(data.data(), data.size());
    CChunkRecord record;
    record.Begin(0x10211);
    // The order of the puts is the order in the file: key 96, version 8, digest 16 and length 4
    // bytes, so the data starts 124 bytes into the payload.
    record.PutBytes(keyBytes, 96);
    record.PutInt64(version);
    record.PutBytes(md5.raw_digest().data(), 16);
    record.PutInt(static_cast<std::int32_t>(data.size()));
    record.PutBytes(data.data(), static_cast<std::int32_t>(data.size()));
    return RecordBytes(record);
}

// The search resumes one byte after each match, so overlapping matches are counted as well.
std::size_t Count(const std::string& haystack, const std::string& needle)
{
    std::size_t n = 0;
    for (std::size_t at = haystack.find(needle); at != std::string::npos; at = haystack.find(needle, at + 1))
        ++n;
    return n;
}

// Gives the application a container list holding three models, which the save and load code under
// test reaches through CAppBase rather than through the fixture. Because that list is shared, a
// model deleted through it is gone for each document a test opens.
class ContainerLayoutTest : public ::testing::Test {
protected:
    ContainerLayoutTest()
    {
        InstallCarServices();
        std::filesystem::create_directories(kzr_test::TestHome() / ".local/share/oteran/kzrqj");
        auto owned = std::make_unique<CContainerList>();
        // The raw pointer is taken before the move below, after which owned is empty.
        list = owned.get();
        list->SetFolder(u"/oteran/kzrqj");
        CAppBase::Get()->SetContainers(std::move(owned));
        trainPart = kzr_test::ReadFixturePart(kzr_fixture::SystemPart(101, 0xF132));
        CPartsLibrary& trains = PartsCatalog().GetTrainPartsLibrary();
        const std::vector<std::uint8_t> blob = kzr_fixture::FormationCar(0);
        // The probe is read just to learn the key of the car data. The catalog may already hold
        // this car from another test, so it is looked up first and added when missing.
        CKZRTrainParts probe;
        EXPECT_EQ(probe.ReadTrainData(blob.data(), blob.size(), nullptr), S_OK);
        carPart = trains.FindTrainKey(probe.key);
        if (!carPart)
            carPart = trains.AddTrainParts(blob.data(), blob.size());
        // blobs[0], blobs[1] and blobs[2] are the models with keys "meA", "meB" and "meC", each of
        // version 3. The tests compare file contents with these bytes.
        for (const char16_t* name : {u"A", u"B", u"C"}) {
            blobs.push_back(kzr_fixture::ContainerModelBlob(kzr_fixture::PictureContainer(u"me", name, 3)));
            EXPECT_EQ(list->Import(blobs.back().data(), blobs.back().size()), S_OK);
        }
    }
    // Takes the list away from the application, so the next test does not start with these models.
    // The list pointer must not be used after this.
    ~ContainerLayoutTest() override { CAppBase::Get()->SetContainers(nullptr); }

    std::unique_ptr<CKZRDocument> NewDocument()
    {
        auto document = std::make_unique<CKZRDocument>();
        // The resolver captures the fixture, so a document must not outlive it; the tests keep
        // theirs as locals. Part ids other than 101 resolve to null.
        document->GetObjectList()->SetPartResolver(
            [this](std::uint32_t partId) -> CKZRParts* { return partId == 101 ? trainPart.get() : nullptr; });
        document->NewLayout();
        return document;
    }

    // A train of two cars in the document.
    CKZRSYSTrain* MakeTrain(CKZRDocument& document)
    {
        CKZRDataList* objects = document.GetObjectList();
        // The undo group stays open until the function returns, so the train and both cars are
        // created inside it.
        CUndoGroupScope scope(&document.Undo(), 10);
        auto* train = dynamic_cast<CKZRSYSTrain*>(
            objects->CreateObjectInTree(0, objects->GetFirst()->id, trainPart.get(), 0));
        EXPECT_NE(train, nullptr);
        // A failed EXPECT does not stop the function, so the pointer is checked again before cars
        // are added. Callers assert on the returned train.
        if (train) {
            for (int i = 0; i < 2; ++i)
                EXPECT_NE(train->CreateCar(i, carPart), nullptr);
        }
        return train;
    }

    CContainerList* list = nullptr;
    std::unique_ptr<CKZRParts> trainPart;
    CKZRTrainParts* carPart = nullptr;
    std::vector<std::vector<std::uint8_t>> blobs;
};

// Saves a train whose cars carry C, A, C and an unknown model, compares the block byte for byte,
// then deletes A and C and opens the file twice: once to import them, once to find them present.
TEST_F(ContainerLayoutTest, ALayoutEmbedsTheModelsItsCarsCarryOnceEachAndBringsThemBack)
{
    auto document = NewDocument();
    CKZRSYSTrain* train = MakeTrain(*document);
    ASSERT_NE(train, nullptr);
    auto* first = static_cast<CKZRCar*>(train->GetCar(0));
    auto* second = static_cast<CKZRCar*>(train->GetCar(1));
    first->AddContainerSlot(0, u"meC");
    first->AddContainerSlot(1, u"meA");
    // The second use of C, which must not lead to a second copy in the file.
    second->AddContainerSlot(0, u"meC");
    // A slot whose model is not installed is saved with the car but embeds
    // nothing.
    second->AddContainerSlot(1, u"someone else");
    const auto path = kzr_test::TestFile("containers.kzr");
    ASSERT_EQ(SaveLayoutFile(*document, kzr_test::ToU16(path)), S_OK);

    // List order: A before C.
    const std::string expected = EmptyRecord(0x10210) + ModelRecord(u"meA", 3, blobs[0]) +
                                 ModelRecord(u"meC", 3, blobs[2]) + EmptyRecord(0x1021F);
    const std::string bytes = kzr_test::ReadFileBytes(path);
    // The expected block is matched as one unbroken run, so a repeated C, a record for the unknown
    // slot or another order would make the count 0. The next check rules out a second block
    // elsewhere.
    EXPECT_EQ(Count(bytes, expected), 1u);
    EXPECT_EQ(Count(bytes, EmptyRecord(0x10210)), 1u);
    document.reset();

    // The models are gone from this program; the layout brings them back.
    ASSERT_EQ(list->Delete(u"meA"), S_OK);
    ASSERT_EQ(list->Delete(u"meC"), S_OK);
    // Without this the checks after opening could pass on a model that had stayed in the list.
    ASSERT_EQ(list->Find(u"meA"), nullptr);
    auto opened = NewDocument();
    ASSERT_EQ(OpenLayoutFile(*opened, kzr_test::ToU16(path)), kLayoutOpenOk);
    ASSERT_NE(list->Find(u"meA"), nullptr);
    ASSERT_NE(list->Find(u"meC"), nullptr);
    EXPECT_NE(list->Find(u"meC")->preview, nullptr);
    EXPECT_TRUE(list->IsStored(u"meC", 3));
    // B was not deleted, so B plus the imported A and C make 3.
    EXPECT_EQ(list->GetCount(), 3);
    EXPECT_EQ(opened->FileState().older.importedModels, 2);

    // Read again while the store holds them: nothing is imported.
    auto again = NewDocument();
    ASSERT_EQ(OpenLayoutFile(*again, kzr_test::ToU16(path)), kLayoutOpenOk);
    EXPECT_EQ(again->FileState().older.importedModels, 0);
    EXPECT_EQ(list->GetCount(), 3);
}

TEST_F(ContainerLayoutTest, ALayoutWithoutContainersWritesNoModelBlock)
{
    auto document = NewDocument();
    ASSERT_NE(MakeTrain(*document), nullptr);
    const auto path = kzr_test::TestFile("plain.kzr");
    ASSERT_EQ(SaveLayoutFile(*document, kzr_test::ToU16(path)), S_OK);
    const std::string bytes = kzr_test::ReadFileBytes(path);
    // Both marks are searched for, so an opened and closed block without models would fail too.
    EXPECT_EQ(Count(bytes, EmptyRecord(0x10210)), 0u);
    EXPECT_EQ(Count(bytes, EmptyRecord(0x1021F)), 0u);
}

// Here the models travel with a single train: the slot is on the second car, and the file is
// loaded into a train of another document.
TEST_F(ContainerLayoutTest, AFormationFileCarriesItsTrainsModelsAndALoadImportsThem)
{
    auto document = NewDocument();
    CKZRSYSTrain* train = MakeTrain(*document);
    ASSERT_NE(train, nullptr);
    static_cast<CKZRCar*>(train->GetCar(1))->AddContainerSlot(0, u"meB");
    const auto path = kzr_test::TestFile("boxes.qjtrn");
    ASSERT_EQ(train->SaveFormationFile(kzr_test::ToU16(path)), S_OK);
    const std::string bytes = kzr_test::ReadFileBytes(path);
    // The model block sits directly between the records 0x208e9 and 0x208ea, with nothing before,
    // between or after its own records.
    EXPECT_EQ(Count(bytes, EmptyRecord(0x208e9) + EmptyRecord(0x10210) + ModelRecord(u"meB", 3, blobs[1]) +
                               EmptyRecord(0x1021F) + EmptyRecord(0x208ea)),
              1u);

    ASSERT_EQ(list->Delete(u"meB"), S_OK);
    auto other = NewDocument();
    CKZRSYSTrain* into = MakeTrain(*other);
    ASSERT_NE(into, nullptr);
    ASSERT_EQ(into->LoadFormationFile(kzr_test::ToU16(path), false), S_OK);
    EXPECT_NE(list->Find(u"meB"), nullptr);
    EXPECT_TRUE(list->IsStored(u"meB", 3));
}

} // namespace

namespace {

// An older record as formation files of the first format hold it.
std::string OldRecord(std::uint32_t tag, const std::string& payload)
{
    // This head is 8 bytes, tag and payload length, without a byte sum. The payload may itself be
    // a run of records, as in the 0x9200 block below.
    std::string out(8, '\0');
    auto* head = reinterpret_cast<std::uint8_t*>(out.data());
    StoreLE32(head, tag);
    StoreLE32(head + 4, static_cast<std::uint32_t>(payload.size()));
    return out + payload;
}

std::string OldModelPayload(const std::u16string& key, std::int64_t version, const std::vector<std::uint8_t>& data,
                            bool damaged = false)
{
    // The same fields as in ModelRecord, at fixed offsets: key 0, version 96, digest 104, data
    // length 120, data 124.
    std::string out(96 + 8 + 16 + 4, '\0');
    auto* p = reinterpret_cast<std::uint8_t*>(out.data());
    for (std::size_t i = 0; i < key.size(); ++i)
        StoreLE16(p + 2 * i, key[i]);
    StoreLE64(p + 96, static_cast<std::uint64_t>(version));
    const MD5 md5(data.data(), data.size());
    std::copy_n(md5.raw_digest().data(), 16, p + 104);
    // Flipping one digest byte guarantees a mismatch while length and data stay correct, so the
    // digest is the sole reason to refuse the model.
    if (damaged)
        p[104] ^= 0xFF;
    StoreLE32(p + 120, static_cast<std::uint32_t>(data.size()));
    return out + std::string(data.begin(), data.end());
}

} // namespace

TEST_F(ContainerLayoutTest, AnOlderFormationFileBringsBackItsModelsAndDropsADamagedOne)
{
    // All three are deleted first, so a model found stored afterwards must have come from the
    // file.
    ASSERT_EQ(list->Delete(u"meA"), S_OK);
    ASSERT_EQ(list->Delete(u"meB"), S_OK);
    ASSERT_EQ(list->Delete(u"meC"), S_OK);
    // A, then C with a digest that does not match (it ends the block), then
    // B, which is therefore not reached.
    const std::string models = OldRecord(0x9201, OldModelPayload(u"meA", 3, blobs[0])) +
                               OldRecord(0x9201, OldModelPayload(u"meC", 3, blobs[2], true)) +
                               OldRecord(0x9201, OldModelPayload(u"meB", 3, blobs[1])) + OldRecord(0x920F, "");
    std::string records = OldRecord(0x9200, models);
    records += std::string(4, '\0');
    const auto path = kzr_test::TestFile("boxes.trn");
    // The braces build the string from two characters; as a plain literal it would end at the
    // leading zero byte.
    kzr_test::WriteFileBytes(path, std::string{'\x00', '\x04'} + records);

    auto document = NewDocument();
    CKZRSYSTrain* train = MakeTrain(*document);
    ASSERT_NE(train, nullptr);
    ASSERT_EQ(train->EditLoadOldFormation(kzr_test::ToU16(path)), S_OK);
    // A was read before the damaged record and is kept. The load still reports S_OK, so its result
    // does not tell that models were dropped.
    EXPECT_TRUE(list->IsStored(u"meA", 3));
    EXPECT_FALSE(list->IsStored(u"meC", 3));
    EXPECT_FALSE(list->IsStored(u"meB", 3));

    // A block whose size runs past the file leaves the train as it was.
    kzr_test::WriteFileBytes(path, std::string{'\x00', '\x04'} + OldRecord(0x9200, models).substr(0, 40));
    // The 40 bytes kept are the 8-byte head, which still states the full block length, and the
    // first 32 bytes of the block.
    EXPECT_EQ(train->EditLoadOldFormation(kzr_test::ToU16(path)), E_FAIL);
}
