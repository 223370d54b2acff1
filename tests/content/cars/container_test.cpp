// Container models: their data read record by record (the texture and mesh
// handed to the car makers the render layer installs), ".cnt" files, and the
// list over the store with its version rule, stored-check, delete, load and
// the used-model walk, including a store that cannot be written.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "content/cars/container.h"
#include "core/image/picture.h"
#include "core/store/data_store.h"
#include "layout/parts/train_parts.h"
#include "layout/parts/train_source.h"
#include "platform/paint/bitmap.h"
#include "support/file_bytes.h"
#include "support/part_fixtures/part_fixtures.h"
#include "support/test_home.h"

namespace {

using kzr_fixture::ContainerFile;
using kzr_fixture::ContainerModelBlob;
using kzr_fixture::ContainerModelSpec;
using kzr_fixture::PictureContainer;

// Relative to .local/share in the test home, as the directory created in the fixture's constructor
// shows.
constexpr const char16_t* kFolder = u"/oteran/kzrqj";

// A model with the given author, name, version and type, and the spec's defaults for the rest. Its
// key is the author followed directly by the name, so "A" and "M" give "AM". Equal arguments must
// give equal bytes, since the used-walk test compares stored data with a second call.
std::vector<std::uint8_t> Blob(const std::u16string& author, const std::u16string& name, std::int64_t version,
                               std::int32_t type = 9)
{
    ContainerModelSpec spec;
    spec.author = author;
    spec.name = name;
    spec.version = version;
    spec.type = type;
    return ContainerModelBlob(spec);
}

// Works on a list of its own, not the application's, over a store in the test home. Import changes
// both list and store, so tests check the list through its methods and the store through Stored.
class ContainerListTest : public ::testing::Test {
protected:
    ContainerListTest()
    {
        std::filesystem::create_directories(kzr_test::TestHome() / ".local/share/oteran/kzrqj");
        list.SetFolder(kFolder);
    }

    HRESULT Import(const std::vector<std::uint8_t>& blob) { return list.Import(blob.data(), blob.size()); }

    // The store as another run of the program would see it.
    struct StoreView {
        int entries = 0;
        std::int64_t version = -1; // of the looked-up key; -1 when not stored
    };
    // Opens a second CDataStore with the same name, key and folder, so the answer comes from what
    // was written and not from the list. If the store does not open, the defaults come back: 0
    // entries and version -1.
    StoreView Stored(const std::u16string& key)
    {
        CDataStore store;
        store.Setup(CContainerList::kStoreName, kContainerStoreKey, kFolder);
        StoreView view;
        if (store.Open() != S_OK)
            return view;
        // Entries whose name is empty are not counted, so this number can be lower than GetCount.
        // It covers the whole store, whatever key was asked for.
        for (int i = 0; i < store.GetCount(); ++i)
            view.entries += store.GetEntry(i).name[0] ? 1 : 0;
        if (const int n = store.Find(key.c_str()); n >= 0)
            view.version = store.GetEntry(n).version;
        store.Close();
        return view;
    }

    CContainerList list;
};

// [SECTION] Model data

// Stands in for the render layer's car model and texture makers: notes what
// a model's records handed them. A mesh of `refusedLength` bytes is refused.
class CarMakersForContainers : public ::testing::Test {
protected:
    struct Made {
        std::vector<std::size_t> meshLengths;
        std::vector<RenderDeviceHandle> devices;
        int textureId = 0, textureWidth = 0, textureHeight = 0, textures = 0, released = 0;
        std::uint8_t firstAlpha = 0xFF;
        // With the default of 0, a mesh that has any bytes is accepted.
        std::size_t refusedLength = 0;
    };
    // The notes are static so that the makers, lambdas without captures, can reach them. They
    // outlive a test, so the constructor resets them.
    static Made& made()
    {
        static Made m;
        return m;
    }
    // The least that can stand for a mesh: the tests check whether the pointer is null and do not
    // draw.
    class NoteModel : public CTrainModel {
    public:
        void Draw() override {}
        void ReleaseBuffers() override {}
    };

    CarMakersForContainers()
    {
        made() = Made{};
        SetTrainModelMaker([](RenderDeviceHandle device, const std::uint8_t*, std::size_t length) {
            // Device and length are noted before the decision, so a refused mesh still shows up in
            // meshLengths.
            made().devices.push_back(device);
            made().meshLengths.push_back(length);
            // A null model is how the maker refuses a mesh.
            return length == made().refusedLength ? std::unique_ptr<CTrainModel>() : std::make_unique<NoteModel>();
        });
        SetTrainTextureServices(
            {[](RenderDeviceHandle device, int id, const CGPicture& picture) -> RenderTextureHandle {
                 made().devices.push_back(device);
                 made().textureId = id;
                 made().textureWidth = picture.GetWidth();
                 made().textureHeight = picture.GetHeight();
                 // Byte 3 of the first pixel is its alpha. The notes start with 0xFF, so a 0 here
                 // was really read from the picture.
                 made().firstAlpha = picture.GetPixels()[3];
                 ++made().textures;
                 // A heap int serves as the texture handle: it is not null, and the release
                 // function below casts it back to int before deleting it.
                 return new int(0);
             },
             [](RenderTextureHandle texture) {
                 delete static_cast<int*>(texture);
                 ++made().released;
             }});
    }
    ~CarMakersForContainers() override
    {
        // The makers are installed globally, so they are taken out again for the tests that
        // follow.
        SetTrainModelMaker(nullptr);
        SetTrainTextureServices({});
    }
};

TEST_F(CarMakersForContainers, EveryRecordFillsItsFieldAndTheTextureAndMeshAreMadeByTheCarMakers)
{
    // The version needs more than 32 bits: if its upper half were lost, 0x100000002 would read
    // back as 2.
    const ContainerModelSpec spec = PictureContainer(u"作者", u"UM12A", 0x100000002LL, 10);
    const std::vector<std::uint8_t> blob = ContainerModelBlob(spec);
    // Just its address is used, as a device handle that can be recognised in the notes.
    int device = 0;
    {
        // The model lives in an inner block so that it is destroyed before the released count is
        // checked.
        CContainer model;
        ASSERT_EQ(model.ParseModel(blob.data(), blob.size(), &device), S_OK);
        EXPECT_EQ(std::u16string(model.name), u"UM12A");
        EXPECT_EQ(std::u16string(model.author), u"作者");
        EXPECT_EQ(std::u16string(model.comment), u"comment of UM12A");
        EXPECT_EQ(model.GetKey(), u"作者UM12A");
        EXPECT_EQ(model.version, 0x100000002LL);
        EXPECT_EQ(model.type, 10);
        EXPECT_EQ(model.valueA, 7);
        EXPECT_EQ(model.valueB, 1.5f);
        EXPECT_EQ(model.textureWidth, 4);
        EXPECT_EQ(model.textureHeight, 4);
        EXPECT_EQ(model.previewValues[0], 1u);
        EXPECT_EQ(model.previewValues[1], 2u);
        ASSERT_NE(model.preview, nullptr);
        EXPECT_EQ(model.preview->Width(), 98);
        EXPECT_EQ(model.preview->Height(), 40);
        ASSERT_NE(model.mesh, nullptr);
        ASSERT_NE(model.texture, nullptr);
        // The mesh record's block, the texture's picture with its black
        // texels see-through, both for the device the model is read for.
        EXPECT_EQ(made().meshLengths, std::vector<std::size_t>{spec.mesh.size()});
        EXPECT_EQ(made().textureId, CContainer::kTextureId);
        EXPECT_EQ(made().textureWidth, 4);
        EXPECT_EQ(made().textureHeight, 4);
        EXPECT_EQ(made().firstAlpha, 0);
        // One entry comes from the mesh and one from the texture.
        EXPECT_EQ(made().devices, (std::vector<RenderDeviceHandle>{&device, &device}));
    }
    // Destroying the model gives its texture back through the installed release function, exactly
    // once.
    EXPECT_EQ(made().released, 1);
}

TEST_F(CarMakersForContainers, ATextureThatDoesNotDecodeAMeshRefusedOrNoMakersLeaveTheModelWithoutThem)
{
    ContainerModelSpec spec = PictureContainer(u"a", u"b", 1);
    spec.texture = {'n', 'o', 't', ' ', 'a', ' ', 'p', 'i', 'c', 't', 'u', 'r', 'e'};
    // Set to the length of this model's mesh, so the maker refuses it.
    made().refusedLength = spec.mesh.size();
    const std::vector<std::uint8_t> broken = ContainerModelBlob(spec);
    CContainer model;
    ASSERT_EQ(model.ParseModel(broken.data(), broken.size(), nullptr), S_OK);
    EXPECT_EQ(model.mesh, nullptr);
    EXPECT_EQ(model.texture, nullptr);
    // The two failures differ: the bad texture fails while decoding, so the texture maker is not
    // called, whereas the mesh maker is asked once and returns null. Neither makes ParseModel
    // fail.
    EXPECT_EQ(made().textures, 0);
    EXPECT_EQ(made().meshLengths.size(), 1u);

    // Without the render layer's makers the model keeps its data only.
    SetTrainModelMaker(nullptr);
    SetTrainTextureServices({});
    // This model has an intact texture and mesh, so their absence below comes from the missing
    // makers. The preview does not depend on them.
    const std::vector<std::uint8_t> whole = ContainerModelBlob(PictureContainer(u"a", u"b", 1));
    CContainer plain;
    ASSERT_EQ(plain.ParseModel(whole.data(), whole.size(), nullptr), S_OK);
    EXPECT_EQ(plain.GetKey(), u"ab");
    EXPECT_NE(plain.preview, nullptr);
    EXPECT_EQ(plain.mesh, nullptr);
    EXPECT_EQ(plain.texture, nullptr);
}

TEST(ContainerModelTest, UnknownRecordsAreSkippedByTheirSizeAndTheEndTagStopsTheRead)
{
    kzr_fixture::RecordStream blob;
    blob.Record(0x801006, kzr_fixture::Payload().Text(u"A", 16).data);
    // An unknown tag with a 37-byte payload. Unless exactly that many bytes are passed over, the
    // head of the next record is misread and type and name are lost.
    blob.Record(0x700000, std::vector<std::uint8_t>(37, 0xEE));
    // A known record larger than its tag reads: the rest of it is passed over.
    blob.Record(0x801007, kzr_fixture::Payload().I32(11).U32(0xFFFFFFFF).data);
    blob.Record(0x801001, kzr_fixture::Payload().Text(u"N", 32).data);
    blob.Record(0x801FFF, {});
    // Placed after the end tag 0x801FFF. If it were read, the version would become 9 instead of
    // staying 0.
    blob.Record(0x801004, kzr_fixture::Payload().U32(9).U32(0).data);
    CContainer model;
    ASSERT_EQ(model.ParseModel(blob.Bytes().data(), blob.Bytes().size(), nullptr), S_OK);
    EXPECT_EQ(model.GetKey(), u"AN");
    EXPECT_EQ(model.type, 11);
    EXPECT_EQ(model.version, 0);
}

// Each case breaks one length rule, and each must give E_FAIL rather than a partly read model
// reported as good.
TEST(ContainerModelTest, RecordsThatRunPastTheDataOrTheirOwnSizeAreRefused)
{
    const std::vector<std::uint8_t> whole = ContainerModelBlob(PictureContainer(u"a", u"b", 1));
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
    };
    std::vector<Case> cases;
    cases.push_back({"cut inside the mesh", std::vector<std::uint8_t>(whole.begin(), whole.end() - 40)});
    // Ten bytes, where the name field takes 32 UTF-16 units, or 64 bytes.
    cases.push_back({"name shorter than its field",
                     kzr_fixture::RecordStream().Record(0x801001, std::vector<std::uint8_t>(10, 0x41)).Take()});
    // The record claims 500 preview bytes but carries 20, so the count has to be checked against
    // the record and not just the whole data.
    cases.push_back({"preview counts more than its record",
                     kzr_fixture::RecordStream()
                         .Record(0x801020, kzr_fixture::Payload().U32(0).U32(0).I32(500).Bytes(20).data)
                         .Take()});
    // The length is signed. Taken as unsigned, -4 would become 4294967292.
    cases.push_back({"negative mesh length",
                     kzr_fixture::RecordStream().Record(0x801102, kzr_fixture::Payload().I32(-4).data).Take()});
    cases.push_back(
        {"size field beyond the data",
         kzr_fixture::RecordStream().Raw(kzr_fixture::Payload().U32(0x801007).U32(0x7FFFFFF0).I32(9).data).Take()});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh model for each case, so nothing read earlier can affect the result.
        CContainer model;
        EXPECT_EQ(model.ParseModel(c.bytes.data(), c.bytes.size(), nullptr), E_FAIL);
    }
}

// [SECTION] Container files

TEST_F(ContainerListTest, AContainerFileIsUnscrambledAndImported)
{
    const auto path = kzr_test::TestFile("box.cnt");
    kzr_test::WriteFileBytes(path, ContainerFile(ContainerModelBlob(PictureContainer(u"me", u"box", 3)), 987654));
    ASSERT_EQ(ImportContainerFile(list, kzr_test::ToU16(path).c_str()), S_OK);
    const CContainer* model = list.Find(u"mebox");
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(model->version, 3);
    EXPECT_NE(model->preview, nullptr);
    EXPECT_EQ(Stored(u"mebox").version, 3);
}

TEST_F(ContainerListTest, FilesThatAreNotContainerFilesAddNothing)
{
    // A complete file that the damaged cases are made from, so each differs from a good one in a
    // single respect.
    std::vector<std::uint8_t> good = ContainerFile(Blob(u"me", u"box", 1), 5);
    std::vector<std::uint8_t> badMagic = good;
    badMagic[2] = '?';
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
    } cases[] = {
        {"wrong magic", badMagic},
        {"shorter than the header", std::vector<std::uint8_t>(good.begin(), good.begin() + 15)},
        {"empty", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto path = kzr_test::TestFile("bad.cnt");
        kzr_test::WriteFileBytes(path, c.bytes);
        EXPECT_EQ(ImportContainerFile(list, kzr_test::ToU16(path).c_str()), E_FAIL);
    }
    EXPECT_EQ(ImportContainerFile(list, kzr_test::ToU16(kzr_test::TestFile("missing.cnt")).c_str()), E_FAIL);
    // Checked after all the attempts, so none of them may have left a model behind in the list or,
    // below, in the store.
    EXPECT_EQ(list.GetCount(), 0);
    EXPECT_EQ(Stored(u"mebox").entries, 0);
}

// [SECTION] Import and the version rule

TEST_F(ContainerListTest, ANewerVersionReplacesTheModelInListAndStoreAndAnOlderOneChangesNothing)
{
    ASSERT_EQ(Import(Blob(u"A", u"M", 1)), S_OK);
    ASSERT_EQ(Import(Blob(u"A", u"M", 2)), S_OK);
    ASSERT_EQ(list.GetCount(), 1);
    EXPECT_EQ(list.Find(u"AM")->version, 2);
    EXPECT_EQ(Stored(u"AM").version, 2);

    // An older and an equal version both return S_OK although nothing changes, so a caller cannot
    // tell from the result whether the model was taken.
    EXPECT_EQ(Import(Blob(u"A", u"M", 1)), S_OK);
    EXPECT_EQ(Import(Blob(u"A", u"M", 2)), S_OK);
    ASSERT_EQ(list.GetCount(), 1);
    EXPECT_EQ(list.Find(u"AM")->version, 2);
    EXPECT_EQ(Stored(u"AM").version, 2);

    // Same name, another author: a model of its own.
    ASSERT_EQ(Import(Blob(u"B", u"M", 1)), S_OK);
    EXPECT_EQ(list.GetCount(), 2);
    EXPECT_EQ(Stored(u"BM").version, 1);
    // The entry count covers the whole store: one entry for "AM" and one for "BM".
    EXPECT_EQ(Stored(u"AM").entries, 2);
}

TEST_F(ContainerListTest, AuthorAndNameAgreeingInTheirFirst47UnitsShareOneKey)
{
    // Author and name come to 16 + 32 = 48 units, and the key keeps 47. The unit cut off is the
    // final '1' or '2', the one place where the names differ.
    const std::u16string author(16, u'a');
    const std::u16string name1 = std::u16string(31, u'n') + u'1';
    const std::u16string name2 = std::u16string(31, u'n') + u'2';
    ASSERT_EQ(Import(Blob(author, name1, 1)), S_OK);
    ASSERT_EQ(Import(Blob(author, name2, 2)), S_OK);
    const std::u16string key = author + std::u16string(31, u'n');
    ASSERT_EQ(key.size(), 47u);
    // Different names: both listed, under one key; the store keeps one entry.
    EXPECT_EQ(list.GetCount(), 2);
    EXPECT_EQ(list.GetFirst()->GetKey(), key);
    EXPECT_EQ(list.GetFirst()->NextModel()->GetKey(), key);
    // Find returns the first listed model with the key, version 1, while the store, which goes by
    // key alone, now holds version 2. For such names the list and the store disagree.
    EXPECT_EQ(list.Find(key.c_str())->version, 1);
    EXPECT_EQ(Stored(key).entries, 1);
    EXPECT_EQ(Stored(key).version, 2);
}

TEST_F(ContainerListTest, IsStoredOnlyWhenTheStoreHoldsThatVersionOrANewerOne)
{
    ASSERT_EQ(Import(Blob(u"A", u"M", 5)), S_OK);
    // With version 5 stored, asking for 5 or 4 succeeds and asking for 6 does not.
    struct Case {
        std::int64_t asked;
        bool stored;
    } cases[] = {{5, true}, {4, true}, {6, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.asked);
        EXPECT_EQ(list.IsStored(u"AM", c.asked), c.stored);
    }
    // Even version 0 is refused for an unknown key, so a missing entry does not pass for a very
    // old one.
    EXPECT_FALSE(list.IsStored(u"XM", 0));
}

TEST_F(ContainerListTest, AStoreThatCannotBeWrittenLeavesTheListedModel)
{
    ASSERT_EQ(Import(Blob(u"A", u"M", 1)), S_OK);
    // The store's folder is a file: nothing can be written there.
    kzr_test::WriteFileBytes(kzr_test::TestHome() / ".local/share/blocked", std::string("x"));
    list.SetFolder(u"/blocked");
    // The store decides: when it cannot be written, a newer version does not replace the listed
    // model, and a new model is not added.
    EXPECT_NE(Import(Blob(u"A", u"M", 2)), S_OK);
    EXPECT_NE(Import(Blob(u"B", u"N", 1)), S_OK);
    ASSERT_EQ(list.GetCount(), 1);
    EXPECT_EQ(list.Find(u"AM")->version, 1);
    // Nor does that store say it holds the model.
    EXPECT_FALSE(list.IsStored(u"AM", 1));
}

// [SECTION] Load, delete and the used-model walk

TEST_F(ContainerListTest, LoadAllSkipsADamagedEntryAndLoadsTheRest)
{
    {
        // The entries are written straight to the store, so the damaged data gets there without
        // passing through Import.
        CDataStore store;
        store.Setup(CContainerList::kStoreName, kContainerStoreKey, kFolder);
        ASSERT_EQ(store.Open(), S_OK);
        const auto first = Blob(u"A", u"first", 1);
        std::vector<std::uint8_t> damaged = Blob(u"A", u"middle", 1);
        // The entry itself is stored properly; it is the model data inside that lacks its last 30
        // bytes, so reading the model fails and not reading the store.
        damaged.resize(damaged.size() - 30);
        const auto last = Blob(u"A", u"last", 1);
        ASSERT_EQ(store.Write(u"Afirst", 1, first.data(), first.size()), S_OK);
        ASSERT_EQ(store.Write(u"Amiddle", 1, damaged.data(), damaged.size()), S_OK);
        ASSERT_EQ(store.Write(u"Alast", 1, last.data(), last.size()), S_OK);
        // Closed before LoadAll, so that the list opens a finished store.
        ASSERT_EQ(store.Close(), S_OK);
    }
    list.LoadAll();
    ASSERT_EQ(list.GetCount(), 2);
    EXPECT_EQ(list.GetFirst()->GetKey(), u"Afirst");
    EXPECT_EQ(list.GetFirst()->NextModel()->GetKey(), u"Alast");
    // Loading again rebuilds rather than adds.
    list.LoadAll();
    EXPECT_EQ(list.GetCount(), 2);
}

TEST_F(ContainerListTest, DeleteRemovesAStoredModelAndKeepsOneThatIsOnlyListed)
{
    ASSERT_EQ(Import(Blob(u"A", u"M", 1)), S_OK);
    ASSERT_EQ(Import(Blob(u"B", u"M", 1)), S_OK);
    ASSERT_EQ(list.Delete(u"AM"), S_OK);
    EXPECT_EQ(list.Find(u"AM"), nullptr);
    // Version -1 means that the key is no longer in the store.
    EXPECT_EQ(Stored(u"AM").version, -1);
    EXPECT_EQ(Stored(u"BM").version, 1);

    // Removed from the store behind the list's back: it stays listed.
    {
        CDataStore store;
        store.Setup(CContainerList::kStoreName, kContainerStoreKey, kFolder);
        ASSERT_EQ(store.Open(), S_OK);
        store.Remove(store.Find(u"BM"));
        ASSERT_EQ(store.Close(), S_OK);
    }
    // Delete returns S_OK although the store had nothing to remove. A model leaves the list
    // together with its stored entry, so callers must not take S_OK as proof that it is gone.
    EXPECT_EQ(list.Delete(u"BM"), S_OK);
    EXPECT_NE(list.Find(u"BM"), nullptr);
}

TEST_F(ContainerListTest, TheUsedWalkGoesOverMarkedModelsInListOrder)
{
    for (const char16_t* name : {u"1", u"2", u"3", u"4"})
        ASSERT_EQ(Import(Blob(u"A", name, 1)), S_OK);
    list.ClearUsedMarks();
    EXPECT_EQ(list.CountUsed(), 0);
    EXPECT_EQ(list.FirstUsed(), nullptr);
    // Marked in the order A3, A2, so the walk below can give A2 first only by following the list.
    list.MarkUsed(u"A3");
    list.MarkUsed(u"A2");
    list.MarkUsed(u"A3");
    // A key that is not listed is ignored and adds nothing to the count.
    list.MarkUsed(u"nobody");
    EXPECT_EQ(list.CountUsed(), 2);
    std::u16string key;
    std::int64_t version = 0;
    std::vector<std::u16string> walked;
    // Both calls fill key and version and return false when no marked model is left, so the two
    // are used just while more is true.
    for (bool more = list.FirstUsedModel(key, version); more; more = list.NextUsedModel(key, version))
        walked.push_back(key);
    EXPECT_EQ(walked, (std::vector<std::u16string>{u"A2", u"A3"}));
    // used counts the marks, 2 for A3, whereas CountUsed counts marked models, which are also 2
    // here: A2 and A3.
    EXPECT_EQ(list.Find(u"A3")->used, 2);

    // The reads below take place between OpenStore and CloseStore.
    ASSERT_NE(list.OpenStore(), nullptr);
    std::vector<std::uint8_t> data;
    EXPECT_EQ(list.ReadStored(u"A2", data), S_OK);
    EXPECT_EQ(data, Blob(u"A", u"2", 1));
    // A missing key is no error: the result is S_OK, and the vector, which still held the data of
    // A2, comes back empty. Callers have to test the data, not the result.
    EXPECT_EQ(list.ReadStored(u"none", data), S_OK);
    EXPECT_TRUE(data.empty());
    EXPECT_EQ(list.CloseStore(), S_OK);
    list.ClearUsedMarks();
    EXPECT_EQ(list.CountUsed(), 0);
}

} // namespace
