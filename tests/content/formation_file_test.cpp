// Formation files: the bytes a train writes, loading them into a train of
// another layout (cars, order, settings, scripts, the stored name), undo of
// a load, damaged and foreign files, the header preview, older .trn files,
// and the car-list commands with their undo.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "content/car.h"
#include "core/base/popup_menu_item.h"
#include "core/io/chunk_record.h"
#include "core/io/disk_file.h"
#include "layout/document/document.h"
#include "layout/objects/base/object_list.h"
#include "layout/objects/base/object_panel_services.h"
#include "layout/objects/base/object_services.h"
#include "layout/objects/trains/formation_file.h"
#include "layout/objects/trains/train.h"
#include "layout/parts/parts_catalog.h"
#include "layout/parts/parts_library.h"
#include "layout/parts/train_parts.h"
#include "platform/bitmap.h"
#include "platform/file_dialog.h"
#include "platform/message_box.h"
#include "platform/paths.h"
#include "support/chunk_bytes.h"
#include "support/file_bytes.h"
#include "support/part_fixtures/part_fixtures.h"
#include "support/track_layout.h"
#include "layout/parts/parts.h"

namespace {

using kzr_test::ChunkBytes;
using kzr_test::Le32;

CKZRCar* CarAt(const CKZRSYSTrain& train, int i)
{
    // Unchecked, so the index has to be that of an existing CKZRCar.
    return static_cast<CKZRCar*>(train.GetCar(i));
}

// [SECTION] Payload pieces as the file format spells them

std::string Str(const std::string& text)
{
    // The length leaves out the terminator that follows: "ab" becomes 2, the two letters and a
    // zero byte, 7 bytes in all. An empty text still takes 5.
    return Le32(static_cast<std::uint32_t>(text.size())) + text + std::string(1, '\0');
}
std::string WStr(const std::u16string& text)
{
    // The length counts 16-bit units, not bytes. Each unit is written low byte first, and the
    // terminator is two zero bytes.
    std::string out = Le32(static_cast<std::uint32_t>(text.size()));
    for (char16_t c : text)
        out += std::string{static_cast<char>(c & 0xFF), static_cast<char>(c >> 8)};
    return out + std::string(2, '\0');
}
std::string Block(const std::string& bytes)
{
    // Raw data with its length in bytes in front and no terminator.
    return Le32(static_cast<std::uint32_t>(bytes.size())) + bytes;
}
std::string FixedWide(const std::u16string& text, std::size_t units)
{
    // The result is always units * 2 bytes, zero-filled behind the text. The text must not be
    // longer than units, as the loop does not check.
    std::string out(units * 2, '\0');
    for (std::size_t i = 0; i < text.size(); ++i) {
        out[2 * i] = static_cast<char>(text[i] & 0xFF);
        out[2 * i + 1] = static_cast<char>(text[i] >> 8);
    }
    return out;
}

bool WriteRaw(CDiskFile& file, const std::string& bytes)
{
    // A short write counts as a failure.
    return file.WriteBytes(bytes.data(), bytes.size()) == bytes.size();
}

// A 200 x 58 picture whose every byte says where it is.
std::unique_ptr<platform::Bitmap> PatternPicture(int seed)
{
    // Rows are addressed through Stride(), which may be more than the 800 bytes of pixels in a
    // row. Values wrap at 256: x 199, y 57, channel 3 and seed 0 add up to 748, stored as 236.
    auto picture = std::make_unique<platform::Bitmap>(200, 58);
    for (int y = 0; y < 58; ++y)
        for (int x = 0; x < 200; ++x)
            for (int c = 0; c < 4; ++c)
                picture->Bits()[y * picture->Stride() + x * 4 + c] =
                    static_cast<std::uint8_t>(x + 7 * y + 50 * c + seed);
    return picture;
}
std::string PatternBytes(int seed)
{
    // The same formula as PatternPicture without row padding: 200 * 58 * 4 = 46400 bytes, in the
    // order the file holds them. Change both together.
    std::string out;
    for (int y = 0; y < 58; ++y)
        for (int x = 0; x < 200; ++x)
            for (int c = 0; c < 4; ++c)
                out.push_back(static_cast<char>(static_cast<std::uint8_t>(x + 7 * y + 50 * c + seed)));
    return out;
}

// Scripts as stand-ins: each knows its id, its text and its owner, and
// writes and reads one text record.
class FormationScripts : public CObjectScriptServices {
public:
    struct Script {
        std::int32_t id = 0;
        std::string text;
        const void* owner = nullptr;
    };
    ~FormationScripts() override
    {
        // Frees what no owner deleted, as the char it was allocated as.
        for (auto& [script, state] : scripts)
            delete reinterpret_cast<char*>(script);
    }
    CScript* Make(std::int32_t id, const void* owner)
    {
        // One char gives the script a unique address to serve as its key; nothing may use it as a
        // real CScript.
        auto* script = reinterpret_cast<CScript*>(new char);
        scripts[script] = {id, "", owner};
        return script;
    }
    CScript* CreateScript(CObjectDocument*, std::int32_t id, CKZRData* owner) override { return Make(id, owner); }
    CScript* CreateCarScript(CObjectDocument*, std::int32_t id, CTrainCar& car) override { return Make(id, &car); }
    void DeleteScript(CScript* script) override
    {
        // Ignores a script that is not in the map, so a second deletion does no harm.
        if (scripts.erase(script) == 1)
            delete reinterpret_cast<char*>(script);
    }
    std::int32_t GetScriptId(const CScript& script) override { return scripts.at(const_cast<CScript*>(&script)).id; }
    void SetCar(CScript& script, CTrainCar& car) override { scripts.at(&script).owner = &car; }
    void SetOwner(CScript& script, CKZRData* owner) override { scripts.at(&script).owner = owner; }
    std::string GetFunctionName(const CScript& script) override
    {
        // The byte comparison builds the same name from the id, so the two have to stay alike.
        return "car_" + std::to_string(scripts.at(const_cast<CScript*>(&script)).id);
    }
    HRESULT SaveCarScript(CScript& script, CDiskFile& file, std::int32_t, std::int32_t) override
    {
        // Writes the text as one record, which LoadScriptChunk can read back, so a script's
        // content really travels through the file.
        return WriteRaw(file, TextRecord(scripts.at(&script).text)) ? S_OK : E_FAIL;
    }
    HRESULT SaveScript(CScript& script, CDiskFile& file, std::int32_t) override
    {
        return WriteRaw(file, TextRecord(scripts.at(&script).text)) ? S_OK : E_FAIL;
    }
    bool LoadScriptChunk(CScript& script, CChunkRecord& record) override
    {
        // False tells the caller that the record is not the script's, and leaves the text as it
        // was.
        if (record.GetTag() != 0x70103)
            return false;
        scripts.at(&script).text = record.GetCString();
        return true;
    }
    static std::string TextRecord(const std::string& text) { return ChunkBytes(0x70103, Str(text)); }
    std::map<CScript*, Script> scripts;
};

// Puts the services in place for the life of the object and restores the defaults after it.
struct ScopedServices {
    ScopedServices(CObjectScriptServices* scripts, CObjectPanelServices* panels)
    {
        SetObjectScriptServices(scripts);
        SetObjectPanelServices(panels);
    }
    ~ScopedServices()
    {
        SetObjectScriptServices(nullptr);
        SetObjectPanelServices(nullptr);
        // The constructor does not set these two, but a test may; clearing them here keeps such a
        // replacement from reaching the next test.
        platform::SetFileDialogFunction(nullptr);
        platform::SetMessageBoxFunction(nullptr);
    }
};

// Stands in for the confirmation and formation windows: it answers from fields a test can set
// beforehand, and records what it was asked to show.
class FormationPanels : public CObjectPanelServices {
public:
    bool ConfirmFormationFile(platform::HWND, const std::u16string& path, const FormationPreview& preview,
                              bool& takeName) override
    {
        shown.push_back(path);
        previewCars = preview.cars.size();
        // takeName is an output; the return value says whether the load should go on.
        takeName = answerTakeName;
        return answer;
    }
    void OpenTrainFormation(CKZRData* train) override { opened.push_back(train); }
    bool answer = true;
    bool answerTakeName = true;
    std::vector<std::u16string> shown;
    std::size_t previewCars = 0;
    std::vector<CKZRData*> opened;
};

} // namespace


class FormationFileTest : public ::testing::Test {
protected:
    // Passing these addresses works because scripts and panels are declared before services and so
    // already exist.
    FormationFileTest() : services(&scripts, &panels)
    {
        InstallCarServices();
        trainPart = kzr_test::ReadFixturePart(kzr_fixture::SystemPart(101, 0xF132));
        CPartsLibrary& trains = PartsCatalog().GetTrainPartsLibrary();
        for (int i = 0; i < 3; ++i) {
            const std::vector<std::uint8_t> blob = kzr_fixture::FormationCar(i);
            CKZRTrainParts probe;
            EXPECT_EQ(probe.ReadTrainData(blob.data(), blob.size(), nullptr), S_OK);
            // The library may still hold the part from an earlier test; it is added only if its
            // key is not found.
            carParts[i] = trains.FindTrainKey(probe.key);
            if (!carParts[i])
                carParts[i] = trains.AddTrainParts(blob.data(), blob.size());
            EXPECT_NE(carParts[i], nullptr);
        }
        // Part 0 has a picture, part 1 a picture and a reversed one, part 2
        // none.
        carParts[0]->image1412 = PatternPicture(0);
        carParts[1]->image1412 = PatternPicture(1);
        // Every picture has its own seed, so the bytes in the file tell whether the normal or the
        // reversed one was written.
        carParts[1]->reversedThumbnail = PatternPicture(2);
        // The part is shared through the library, so the missing picture is set explicitly and not
        // assumed.
        carParts[2]->image1412.reset();
    }
    // The parts stay in the library after the test, so the pictures put on them are removed again.
    ~FormationFileTest() override
    {
        for (CKZRTrainParts* part : carParts) {
            part->image1412.reset();
            part->reversedThumbnail.reset();
        }
    }

    std::unique_ptr<CKZRDocument> NewDocument()
    {
        auto document = std::make_unique<CKZRDocument>();
        // Only the train's part is resolved by id here. The cars' parts come from the library.
        document->GetObjectList()->SetPartResolver(
            [this](std::uint32_t partId) -> CKZRParts* { return partId == 101 ? trainPart.get() : nullptr; });
        document->NewLayout();
        return document;
    }

    // A train with a car of each part, in one group of its own.
    CKZRSYSTrain* MakeTrain(CKZRDocument& document, int carCount = 3)
    {
        CKZRDataList* list = document.GetObjectList();
        // Lasts until the function returns, so a test's own undo does not reach into the making of
        // the train.
        CUndoGroupScope scope(&document.Undo(), 10);
        auto* train =
            dynamic_cast<CKZRSYSTrain*>(list->CreateObjectInTree(0, list->GetFirst()->id, trainPart.get(), 0));
        EXPECT_NE(train, nullptr);
        if (!train)
            return nullptr;
        // Parts repeat after the third car. A count of 0 gives a train without cars, which the
        // failed save test needs.
        for (int i = 0; i < carCount; ++i)
            EXPECT_NE(train->CreateCar(i, carParts[i % 3]), nullptr);
        return train;
    }

    // The fixture formation: car 1 reversed with a custom name, car 2 with
    // a script, train settings off their defaults.
    void Dress(CKZRSYSTrain& train)
    {
        // Needs a train of at least three cars, since the cars at index 1 and 2 are used without a
        // check.
        train.SetName(u"急行 はまなす");
        train.SetTrainNumber(u"201D");
        train.SetMemo(u"冬の臨時");
        train.trainClass = 4;
        train.soundRadius = 900.0f;
        train.accelerationFactor = 1.5f;
        train.maxSpeedOverride = 95.0f;
        train.accelerationCurve[7] = 0.75f;
        // Reversed on the car whose part has a reversed picture, so that the saved file has to
        // choose that one.
        CarAt(train, 1)->reversed = 1;
        CarAt(train, 1)->SetName(u"オハフ50 5");
        CarAt(train, 1)->initialSwitches[0] = 1;
        CarAt(train, 2)->textureId = 12;
        CScript* script = CarAt(train, 2)->GetOrCreateScript();
        // ASSERT leaves only this helper; the test that called it goes on.
        ASSERT_NE(script, nullptr);
        scripts.scripts.at(script).text = "def on_start(): pass";
    }

    static std::u16string Path(const char* name) { return kzr_test::ToU16(kzr_test::TestFile(name)); }

    // What one writer of the object produces alone.
    template <typename Write>
    static std::string WrittenBy(Write write)
    {
        // Every call reuses this one file, which works because its bytes are returned as a string
        // before the next call.
        const std::filesystem::path file = kzr_test::TestFile("piece.bin");
        const std::u16string path = kzr_test::ToU16(file);
        {
            // The block ends so that the file is closed before its bytes are read.
            CDiskFile out;
            EXPECT_EQ(out.Create(path, CDiskFile::kModeBinary), S_OK);
            EXPECT_EQ(write(out), S_OK);
        }
        return kzr_test::ReadFileBytes(file);
    }

    FormationScripts scripts;
    FormationPanels panels;
    ScopedServices services;
    std::unique_ptr<CKZRParts> trainPart;
    CKZRTrainParts* carParts[3] = {};
};

// Spells the whole file out record by record: a header that lists the cars with pictures and
// names, then the body with the cars and the train's data. Any change in order, length or padding
// makes it fail.
TEST_F(FormationFileTest, SavedFileHasTheFormationLayoutByteForByte)
{
    auto document = NewDocument();
    CKZRSYSTrain* train = MakeTrain(*document);
    ASSERT_NE(train, nullptr);
    Dress(*train);
    const std::filesystem::path file = kzr_test::TestFile("fixture.qjtrn");
    const std::u16string path = kzr_test::ToU16(file);
    ASSERT_EQ(train->SaveFormationFile(path), S_OK);

    std::string expected = std::string("TrqJ") + Le32(0);
    // The memo always takes 256 units, so its block is 512 bytes long however short the text is.
    expected += ChunkBytes(0x208e0, Le32(0x6000) + Le32(3) + Block(FixedWide(u"冬の臨時", 256)) + Le32(0) + Le32(0));
    // A picture is width, height and bit depth followed by a block of 46400 bytes. A car without
    // one has 12 zero bytes, and not even a block length follows.
    const std::string pictures[3] = {Le32(200) + Le32(58) + Le32(32) + Block(PatternBytes(0)),
                                     // reversed: the part's reversed picture
                                     Le32(200) + Le32(58) + Le32(32) + Block(PatternBytes(2)),
                                     // no picture: three zeros and no block
                                     Le32(0) + Le32(0) + Le32(0)};
    // Cars without a name of their own still get a name record, with an empty text.
    const std::string customNames[3] = {"", "オハフ50 5", ""};
    for (std::uint32_t i = 0; i < 3; ++i) {
        expected += ChunkBytes(0x208ed, Le32(i) + Le32(i == 1 ? 1 : 0) + Str(carParts[i]->name.GetUtf8()) + pictures[i]);
        expected += ChunkBytes(0x208ec, Le32(i) + Str(customNames[i]));
    }
    // Closes the header; the other tests search for this record to find where the body begins.
    expected += ChunkBytes(0x208ee, Le32(0));
    expected += ChunkBytes(0x208e1, Le32(train->id) + Le32(0));
    expected += ChunkBytes(0x208e6, WStr(u"急行 はまなす"));
    for (int i = 0; i < 3; ++i) {
        CKZRCar& car = *CarAt(*train, i);
        expected += ChunkBytes(0x208e5, Le32(car.id) + Le32(carParts[i]->key) + Str(carParts[i]->name.GetUtf8()));
        expected += ChunkBytes(0x210e0, Le32(car.id) + Le32(0));
        // Only the car with a script has these records, and they stand before its data block.
        if (i == 2) {
            const std::int32_t scriptId = scripts.GetScriptId(*car.GetScript());
            std::string name = "car_" + std::to_string(scriptId);
            // The function name is padded with zeros to 260 bytes whatever its length.
            name.resize(260, '\0');
            expected += ChunkBytes(0x210e1, Block(name));
            expected += ChunkBytes(0x210e2, Le32(scriptId));
            expected += FormationScripts::TextRecord("def on_start(): pass");
            expected += ChunkBytes(0x210e3, "");
        }
        // The car data block is the layout file's (tested with the cars).
        expected += WrittenBy([&](CDiskFile& file) { return car.SaveChunks(file); });
        expected += ChunkBytes(0x210ef, "");
    }
    expected += ChunkBytes(0x208e9, "") + ChunkBytes(0x208ea, "");
    expected += WrittenBy([&](CDiskFile& file) { return train->WriteTrainChunks(file); });
    expected += ChunkBytes(0x208ef, "");

    const std::string written = kzr_test::ReadFileBytes(file);
    // Sizes are compared first because a difference there is easy to read. The contents go through
    // EXPECT_TRUE, which keeps a failure from printing tens of thousands of bytes.
    ASSERT_EQ(written.size(), expected.size());
    EXPECT_TRUE(written == expected);
    // The file is written under a temporary name first, and a successful save must leave none of
    // it behind.
    EXPECT_FALSE(platform::PathExists(path + u".tmp"));
}

TEST_F(FormationFileTest, LoadedIntoATrainOfAnotherLayoutGivesBackCarsSettingsAndScripts)
{
    auto source = NewDocument();
    CKZRSYSTrain* saved = MakeTrain(*source);
    ASSERT_NE(saved, nullptr);
    Dress(*saved);
    const std::u16string path = Path("load.qjtrn");
    ASSERT_EQ(saved->SaveFormationFile(path), S_OK);

    struct Case {
        bool takeName;
        bool storedNameEmpty;
        std::u16string expectedName;
    };
    // The stored name replaces the train's own only if it is wanted and not empty; in the other
    // two rows the train stays KEEP.
    const Case cases[] = {
        {true, false, u"急行 はまなす"},
        {false, false, u"KEEP"},
        {true, true, u"KEEP"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.takeName);
        SCOPED_TRACE(c.storedNameEmpty);
        std::u16string file = path;
        // Saves the same train once more without a name, then gives the name back so that the
        // source is as before.
        if (c.storedNameEmpty) {
            saved->SetName(u"");
            file = Path("unnamed.qjtrn");
            ASSERT_EQ(saved->SaveFormationFile(file), S_OK);
            saved->SetName(u"急行 はまなす");
        }
        auto target = NewDocument();
        // The target starts with one car, so a count of 3 after the load shows that the old car
        // was replaced; keeping it would give 4.
        CKZRSYSTrain* train = MakeTrain(*target, 1);
        ASSERT_NE(train, nullptr);
        train->SetName(u"KEEP");
        ASSERT_EQ(train->EditLoadFormation(file, c.takeName), S_OK);
        EXPECT_EQ(train->name, c.expectedName);
        ASSERT_EQ(train->GetCarCount(), 3);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(CarAt(*train, i)->part, carParts[i]) << i;
        // The number, memo and other settings are loaded in every case; takeName decides about the
        // name alone.
        EXPECT_EQ(train->GetTrainNumber(), u"201D");
        EXPECT_EQ(std::u16string(train->memo), u"冬の臨時");
        EXPECT_EQ(train->trainClass, 4);
        EXPECT_EQ(train->soundRadius, 900.0f);
        EXPECT_EQ(train->accelerationFactor, 1.5f);
        EXPECT_EQ(train->maxSpeedOverride, 95.0f);
        EXPECT_EQ(train->accelerationCurve[7], 0.75f);
        EXPECT_EQ(CarAt(*train, 1)->reversed, 1);
        EXPECT_EQ(CarAt(*train, 1)->name, u"オハフ50 5");
        EXPECT_EQ(CarAt(*train, 1)->initialSwitches[0], 1);
        EXPECT_EQ(CarAt(*train, 2)->textureId, 12);
        // The car's script came with it, bound to the new car.
        CScript* script = CarAt(*train, 2)->GetScript();
        ASSERT_NE(script, nullptr);
        EXPECT_EQ(scripts.scripts.at(script).text, "def on_start(): pass");
        // The owner must be the car in the target train, not the source's car, which is still
        // alive here.
        EXPECT_EQ(scripts.scripts.at(script).owner, CarAt(*train, 2));
        EXPECT_EQ(CarAt(*train, 0)->GetScript(), nullptr);
        // The cars are the target layout's: ids of its own counter.
        for (int i = 0; i < 3; ++i)
            EXPECT_NE(train->GetCar(i)->id, 0);
    }
}

TEST_F(FormationFileTest, UndoingALoadRestoresTheOldCarsAndSettings)
{
    auto source = NewDocument();
    CKZRSYSTrain* saved = MakeTrain(*source);
    ASSERT_NE(saved, nullptr);
    Dress(*saved);
    const std::u16string path = Path("undo.qjtrn");
    ASSERT_EQ(saved->SaveFormationFile(path), S_OK);

    auto target = NewDocument();
    CKZRSYSTrain* train = MakeTrain(*target, 2);
    ASSERT_NE(train, nullptr);
    {
        // The two cars are moved before their ids are noted, so the undo has to restore the train
        // as it stood at the load.
        CUndoGroupScope scope(&target->Undo(), 10);
        train->MoveCar(0, 1);
    }
    // Set directly on the car and not through an undo group, so the load itself has to remember it
    // for the undo.
    CarAt(*train, 0)->initialSwitches[4] = 1;
    train->SetTrainNumber(u"9999M");
    const std::int32_t ids[2] = {train->GetCar(0)->id, train->GetCar(1)->id};
    CKZRTrainParts* parts[2] = {train->GetCar(0)->part, train->GetCar(1)->part};
    const std::size_t groups = target->Undo().GetGroupCount();

    ASSERT_EQ(train->EditLoadFormation(path, true), S_OK);
    ASSERT_EQ(train->GetCarCount(), 3);
    // With a second group, one Undo() would take back only part of the load.
    EXPECT_EQ(target->Undo().GetGroupCount(), groups + 1) << "the load and its insertions are one group";
    target->Undo().Undo();

    ASSERT_EQ(train->GetCarCount(), 2);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(train->GetCar(i)->id, ids[i]);
        EXPECT_EQ(train->GetCar(i)->part, parts[i]);
    }
    EXPECT_EQ(CarAt(*train, 0)->initialSwitches[4], 1);
    EXPECT_EQ(train->GetTrainNumber(), u"9999M");
}

// Each file is broken in its header, or missing altogether, and must be refused before the train
// is touched. No undo is used here, so the train itself has to be unchanged after the failure.
TEST_F(FormationFileTest, FilesThatAreNotFormationsLeaveTheTrainUnchanged)
{
    auto source = NewDocument();
    CKZRSYSTrain* saved = MakeTrain(*source);
    ASSERT_NE(saved, nullptr);
    const std::filesystem::path good = kzr_test::TestFile("good.qjtrn");
    ASSERT_EQ(saved->SaveFormationFile(kzr_test::ToU16(good)), S_OK);
    const std::string bytes = kzr_test::ReadFileBytes(good);
    // Position of the record that closes the header; cutting the bytes here keeps the car list but
    // takes away its end.
    const std::size_t headerEnd = bytes.find(ChunkBytes(0x208ee, Le32(0)));
    ASSERT_NE(headerEnd, std::string::npos);

    struct Case {
        const char* what;
        std::string bytes;
    };
    std::string wrongMagic = bytes;
    // One letter in the wrong case is enough for the file to be refused.
    wrongMagic[3] = 'j';
    const Case cases[] = {
        {"wrong magic", wrongMagic},
        {"layout end in the header", bytes.substr(0, headerEnd) + ChunkBytes(0xEEFFFF, "")},
        {"cut header", bytes.substr(0, headerEnd + 5)},
        {"empty file", ""},
        {"prologue only", std::string("TrqJ") + Le32(0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::filesystem::path file = kzr_test::TestFile("bad.qjtrn");
        kzr_test::WriteFileBytes(file, c.bytes);
        auto target = NewDocument();
        CKZRSYSTrain* train = MakeTrain(*target, 1);
        ASSERT_NE(train, nullptr);
        train->SetTrainNumber(u"1M");
        const std::int32_t carId = train->GetCar(0)->id;
        EXPECT_EQ(train->LoadFormationFile(kzr_test::ToU16(file), true), E_FAIL);
        ASSERT_EQ(train->GetCarCount(), 1);
        EXPECT_EQ(train->GetCar(0)->id, carId);
        EXPECT_EQ(train->GetTrainNumber(), u"1M");
        FormationPreview preview;
        // The preview reads the same header, so it has to refuse the same files.
        EXPECT_EQ(ReadFormationPreview(kzr_test::ToU16(file), preview), E_FAIL);
    }
    auto target = NewDocument();
    CKZRSYSTrain* train = MakeTrain(*target, 1);
    EXPECT_EQ(train->LoadFormationFile(Path("missing.qjtrn"), true), E_FAIL);
    EXPECT_EQ(train->GetCarCount(), 1);
}

// Here the header is whole and the damage comes later, when the load has already begun to change
// the train. The load reports E_FAIL without rolling back, and its undo group is what makes it
// reversible.
TEST_F(FormationFileTest, ABodyCutInsideACarFailsAndOneUndoRestoresTheTrain)
{
    auto source = NewDocument();
    CKZRSYSTrain* saved = MakeTrain(*source);
    ASSERT_NE(saved, nullptr);
    const std::filesystem::path file = kzr_test::TestFile("cut.qjtrn");
    ASSERT_EQ(saved->SaveFormationFile(kzr_test::ToU16(file)), S_OK);
    std::string bytes = kzr_test::ReadFileBytes(file);
    // Cut in the middle of the second car's data.
    std::size_t second = bytes.find(ChunkBytes(0x210e0, Le32(saved->GetCar(1)->id) + Le32(0)));
    ASSERT_NE(second, std::string::npos);
    kzr_test::WriteFileBytes(file, bytes.substr(0, second + 60));

    auto target = NewDocument();
    CKZRSYSTrain* train = MakeTrain(*target, 1);
    ASSERT_NE(train, nullptr);
    const std::int32_t carId = train->GetCar(0)->id;
    EXPECT_EQ(train->EditLoadFormation(kzr_test::ToU16(file), true), E_FAIL);
    EXPECT_EQ(train->GetCarCount(), 2) << "what was read stays";
    // One undo is enough even though the load failed half way.
    target->Undo().Undo();
    ASSERT_EQ(train->GetCarCount(), 1);
    EXPECT_EQ(train->GetCar(0)->id, carId);
}

TEST_F(FormationFileTest, PreviewKeepsOnlyWholePicturesAndNamesOfListedCars)
{
    // The header is made by hand, since a real save would not produce the odd pictures and the
    // stray name.
    std::string header = std::string("TrqJ") + Le32(0);
    header += ChunkBytes(0x208e0, Le32(0x6000) + Le32(4) + Block(FixedWide(u"メモ", 256)) + Le32(0) + Le32(0));
    const std::string pictureOk = Le32(200) + Le32(58) + Le32(32) + Block(PatternBytes(3));
    struct Entry {
        std::string picture;
        bool kept;
    };
    // One picture is right. The second is complete, 200 * 10 * 4 = 8000 bytes, but has the wrong
    // height; the third claims the right size and brings 100 bytes instead of 46400.
    const Entry entries[] = {
        {pictureOk, true},
        {Le32(200) + Le32(10) + Le32(32) + Block(std::string(200 * 10 * 4, 'x')), false}, // another height
        {Le32(200) + Le32(58) + Le32(32) + Block(std::string(100, 'x')), false},          // a short block
        {Le32(0) + Le32(0) + Le32(0), false},
    };
    for (std::uint32_t i = 0; i < 4; ++i)
        header += ChunkBytes(0x208ed, Le32(i) + Le32(i % 2) + Str("part" + std::to_string(i)) + entries[i].picture);
    header += ChunkBytes(0x208ec, Le32(2) + Str("custom"));
    header += ChunkBytes(0x208ec, Le32(9) + Str("nobody")); // names no car
    // The file ends with the header: a preview must not need the body.
    header += ChunkBytes(0x208ee, Le32(0));
    const std::filesystem::path file = kzr_test::TestFile("preview.qjtrn");
    kzr_test::WriteFileBytes(file, header);

    FormationPreview preview;
    ASSERT_EQ(ReadFormationPreview(kzr_test::ToU16(file), preview), S_OK);
    EXPECT_EQ(preview.memo, u"メモ");
    // Stops here on a wrong count, as the checks below index the cars.
    ASSERT_EQ(preview.cars.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(preview.cars[i].partName, "part" + std::to_string(i));
        EXPECT_EQ(preview.cars[i].reversed, i % 2 == 1);
        // A refused picture leaves the width at 0 and no pixels, while the car keeps its place,
        // part name and direction.
        EXPECT_EQ(preview.cars[i].thumbWidth, entries[i].kept ? 200 : 0);
        EXPECT_EQ(preview.cars[i].thumbPixels.size(), entries[i].kept ? 46400u : 0u);
    }
    EXPECT_TRUE(std::string(preview.cars[0].thumbPixels.begin(), preview.cars[0].thumbPixels.end()) ==
                PatternBytes(3));
    EXPECT_EQ(preview.cars[2].customName, "custom");
    // Car 1 has no name record, and the record for car 9 must not end up on another car.
    EXPECT_EQ(preview.cars[1].customName, "");
}

// Three ways for a save to fail: nothing to save, a folder that cannot exist, and a temporary file
// that cannot be created.
TEST_F(FormationFileTest, SavingFailsWithoutCarsOrWhenTheFileCannotBeWritten)
{
    auto document = NewDocument();
    CKZRSYSTrain* empty = MakeTrain(*document, 0);
    ASSERT_NE(empty, nullptr);
    const std::filesystem::path none = kzr_test::TestFile("none.qjtrn");
    EXPECT_EQ(empty->SaveFormationFile(kzr_test::ToU16(none)), E_FAIL);
    // The refusal must come before a file is created.
    EXPECT_FALSE(std::filesystem::exists(none));

    CKZRSYSTrain* train = MakeTrain(*document);
    const std::filesystem::path plain = kzr_test::TestFile("plain");
    kzr_test::WriteFileBytes(plain, std::string("x"));
    // plain is an ordinary file, so no path below it can be opened.
    EXPECT_EQ(train->SaveFormationFile(kzr_test::ToU16(plain / "x.qjtrn")), E_FAIL);

    // A failed write keeps the file that was there.
    const std::filesystem::path kept = kzr_test::TestFile("kept.qjtrn");
    kzr_test::WriteFileBytes(kept, std::string("old"));
    // A folder where the temporary file would go: the write cannot start.
    std::filesystem::create_directory(kept.string() + ".tmp");
    EXPECT_EQ(train->SaveFormationFile(kzr_test::ToU16(kept)), E_FAIL);
    EXPECT_EQ(kzr_test::ReadFileBytes(kept), "old");
}
