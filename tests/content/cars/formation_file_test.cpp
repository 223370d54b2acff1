// Formation files: the bytes a train writes, loading them into a train of
// another layout (cars, order, settings, scripts, the stored name), undo of
// a load, damaged and foreign files, the header preview, older .trn files,
// and the car-list commands with their undo.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "content/cars/car.h"
#include "core/app/app_base.h"
#include "core/app/app_services.h"
#include "core/app/script_trust.h"
#include "core/base/popup_menu_item.h"
#include "core/io/chunk_record.h"
#include "core/io/disk_file.h"
#include "layout/document/core/document.h"
#include "layout/objects/base/object/object_list.h"
#include "layout/objects/base/services/object_panel_services.h"
#include "layout/objects/base/services/object_services.h"
#include "layout/objects/trains/formation_file.h"
#include "layout/objects/trains/train.h"
#include "layout/parts/parts.h"
#include "layout/parts/parts_catalog.h"
#include "layout/parts/parts_library.h"
#include "layout/parts/train_parts.h"
#include "platform/encoding/utf.h"
#include "platform/files/paths.h"
#include "platform/paint/bitmap.h"
#include "platform/windows/file_dialog.h"
#include "platform/windows/message_box.h"
#include "support/chunk_bytes.h"
#include "support/file_bytes.h"
#include "support/part_fixtures/part_fixtures.h"
#include "support/track_layout.h"

namespace {

using kzr_test::ChunkBytes;
using kzr_test::Le32;

// The cast is unchecked, so it relies on every car of the train being a CKZRCar. Callers
// dereference the result at once, so i has to name an existing car.
CKZRCar* CarAt(const CKZRSYSTrain& train, int i)
{
    return static_cast<CKZRCar*>(train.GetCar(i));
}

// [SECTION] Payload pieces as the file format spells them

std::string Str(const std::string& text)
{
    // The count is in bytes and leaves out the closing zero, although that zero is written.
    // Str("custom") is the number 6, six bytes and a zero, 11 bytes in all. For UTF-8 text the
    // count is therefore larger than the number of characters.
    return Le32(static_cast<std::uint32_t>(text.size())) + text + std::string(1, '\0');
}
std::string WStr(const std::u16string& text)
{
    // The count is in UTF-16 units, not bytes, and again leaves out the terminator. Each unit goes
    // out low byte first: u"AB" becomes the number 2, then 41 00 42 00, then two zero bytes.
    std::string out = Le32(static_cast<std::uint32_t>(text.size()));
    for (char16_t c : text)
        out += std::string{static_cast<char>(c & 0xFF), static_cast<char>(c >> 8)};
    return out + std::string(2, '\0');
}
// A block has a byte count but no terminator, unlike Str. An empty block is still four bytes, the
// count zero.
std::string Block(const std::string& bytes)
{
    return Le32(static_cast<std::uint32_t>(bytes.size())) + bytes;
}
// Text in a field of fixed width, filled up with zeros: u"box" in 48 units gives 96 bytes, of
// which the first six hold the text. The loop does not check the length, so text must not be
// longer than units.
std::string FixedWide(const std::u16string& text, std::size_t units)
{
    std::string out(units * 2, '\0');
    for (std::size_t i = 0; i < text.size(); ++i) {
        out[2 * i] = static_cast<char>(text[i] & 0xFF);
        out[2 * i + 1] = static_cast<char>(text[i] >> 8);
    }
    return out;
}

// A short write counts as a failure, so the script writers below report E_FAIL unless every byte
// was taken.
bool WriteRaw(CDiskFile& file, const std::string& bytes)
{
    return file.WriteBytes(bytes.data(), bytes.size()) == bytes.size();
}

// A 200 x 58 picture whose every byte says where it is.
std::unique_ptr<platform::Bitmap> PatternPicture(int seed)
{
    auto picture = std::make_unique<platform::Bitmap>(200, 58);
    // Rows are found through Stride(), which may be wider than 200 * 4 bytes. Values wrap at 256;
    // with seed 0 the byte at x = 10, y = 2, c = 1 is 10 + 14 + 50 = 74. Pictures with different
    // small seeds differ at every byte, so one taken from the wrong part shows up.
    for (int y = 0; y < 58; ++y)
        for (int x = 0; x < 200; ++x)
            for (int c = 0; c < 4; ++c)
                picture->Bits()[y * picture->Stride() + x * 4 + c] = static_cast<std::uint8_t>(x + 7 * y + 50 * c +
                                                                                               seed);
    return picture;
}
// The bytes of PatternPicture(seed) as a file holds them: same row, column and channel order, but
// with no space between rows, so 200 * 58 * 4 = 46400 bytes. The formula has to stay equal to the
// one in PatternPicture, or the save and preview tests compare different pictures.
std::string PatternBytes(int seed)
{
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
        // Kept as a plain address so that a car and a layout object fit the same field. It is
        // compared and never dereferenced.
        const void* owner = nullptr;
        ScriptTrust trust = ScriptTrust::kOwn;
    };
    // Frees the handles still in the map. DeleteScript takes its entry out before freeing, so no
    // handle is freed twice.
    ~FormationScripts() override
    {
        for (auto& [script, state] : scripts)
            delete reinterpret_cast<char*>(script);
    }
    CObjectScript* Make(std::int32_t id, const void* owner)
    {
        // The handle is the address of a one-byte allocation and serves purely as a unique map
        // key. No CObjectScript lives there, so it must never be dereferenced, and it has to be
        // deleted as the char it was allocated as.
        auto* script = reinterpret_cast<CObjectScript*>(new char);
        // The trust member is not listed and so keeps its default, kOwn: a new script counts as
        // the user's own until SetScriptTrust says otherwise.
        scripts[script] = {id, "", owner};
        return script;
    }
    CObjectScript* CreateScript(CObjectDocument*, std::int32_t id, CKZRData* owner) override { return Make(id, owner); }
    CObjectScript* CreateCarScript(CObjectDocument*, std::int32_t id, CTrainCar& car) override
    {
        return Make(id, &car);
    }
    void DeleteScript(CObjectScript* script) override
    {
        // erase returns 1 for a known handle and 0 for any other, so an unknown or already deleted
        // pointer is ignored instead of being freed again.
        if (scripts.erase(script) == 1)
            delete reinterpret_cast<char*>(script);
    }
    std::int32_t GetScriptId(const CObjectScript& script) override
    {
        // The map is keyed by non-const pointers, hence the const_cast; nothing is changed through
        // it. at() throws for a handle that is not in the map, so a stale script ends the test
        // instead of quietly getting a new entry.
        return scripts.at(const_cast<CObjectScript*>(&script)).id;
    }
    void SetCar(CObjectScript& script, CTrainCar& car) override { scripts.at(&script).owner = &car; }
    void SetOwner(CObjectScript& script, CKZRData* owner) override { scripts.at(&script).owner = owner; }
    // The name follows from the id, for example "car_5" for id 5. The byte-for-byte test builds
    // the same text for its 0x210e1 record, so both places have to change together.
    std::string GetFunctionName(const CObjectScript& script) override
    {
        return "car_" + std::to_string(scripts.at(const_cast<CObjectScript*>(&script)).id);
    }
    // Writes the text record and nothing else. The records expected around it, 0x210e1 to 0x210e3,
    // therefore have to come from the code that calls this.
    HRESULT SaveCarScript(CObjectScript& script, CDiskFile& file, std::int32_t, std::int32_t) override
    {
        return WriteRaw(file, TextRecord(scripts.at(&script).text)) ? S_OK : E_FAIL;
    }
    HRESULT SaveScript(CObjectScript& script, CDiskFile& file, std::int32_t) override
    {
        return WriteRaw(file, TextRecord(scripts.at(&script).text)) ? S_OK : E_FAIL;
    }
    // A record with another tag is turned down before its payload is read, and the script keeps
    // the text it had.
    bool LoadScriptChunk(CObjectScript& script, CChunkRecord& record) override
    {
        if (record.GetTag() != 0x70103)
            return false;
        scripts.at(&script).text = record.GetCString();
        return true;
    }
    // Reads the same record as LoadScriptChunk, but into a plain string. No script is made and the
    // map stays as it is, so a file's scripts can be listed before any car exists.
    bool TakeScriptText(CChunkRecord& record, std::string& text) override
    {
        if (record.GetTag() != 0x70103)
            return false;
        text = record.GetCString();
        return true;
    }
    ScriptTrust GetScriptTrust(const CObjectScript& script) override
    {
        return scripts.at(const_cast<CObjectScript*>(&script)).trust;
    }
    void SetScriptTrust(CObjectScript& script, ScriptTrust trust) override { scripts.at(&script).trust = trust; }
    std::string GetScriptText(const CObjectScript& script) override
    {
        return scripts.at(const_cast<CObjectScript*>(&script)).text;
    }
    // The one definition of the script record. Both save methods and the expected bytes of the
    // save test use it, so a change here alters both sides of that comparison at once.
    static std::string TextRecord(const std::string& text) { return ChunkBytes(0x70103, Str(text)); }
    // Owns the handles. Tests also reach in directly to set a script's text or trust without going
    // through the service calls.
    std::map<CObjectScript*, Script> scripts;
};

// Installs the two services for the length of a test and takes them back afterwards. The dialog
// and message box functions are set by single tests with lambdas that refer to their local
// variables; clearing them here also covers a test that stops early at an ASSERT.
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
        platform::SetFileDialogFunction(nullptr);
        platform::SetMessageBoxFunction(nullptr);
    }
};

// Stands in for the user at the check dialog: it answers with the values set beforehand and
// records what it was asked, so a test can tell "not shown" from "shown and refused".
class FormationPanels : public CObjectPanelServices {
public:
    bool ConfirmFormationFile(platform::HWND, const std::u16string& path, const FormationPreview& preview,
                              bool& takeName) override
    {
        shown.push_back(path);
        // Holds the car count of the latest call, while shown grows with every call.
        previewCars = preview.cars.size();
        // Filled in even when the answer is a refusal, so a caller has to look at the returned
        // value first.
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
    FormationFileTest() : services(&scripts, &panels)
    {
        InstallCarServices();
        trainPart = kzr_test::ReadFixturePart(kzr_fixture::SystemPart(101, 0xF132));
        CPartsLibrary& trains = PartsCatalog().GetTrainPartsLibrary();
        for (int i = 0; i < 3; ++i) {
            const std::vector<std::uint8_t> blob = kzr_fixture::FormationCar(i);
            // The probe is read only to learn the key under which the library would hold this
            // part.
            CKZRTrainParts probe;
            EXPECT_EQ(probe.ReadTrainData(blob.data(), blob.size(), nullptr), S_OK);
            // The library is reached through PartsCatalog() and is not owned by the fixture, so
            // the part may be there already from an earlier test. Looking it up first avoids
            // adding it a second time.
            carParts[i] = trains.FindTrainKey(probe.key);
            if (!carParts[i])
                carParts[i] = trains.AddTrainParts(blob.data(), blob.size());
            EXPECT_NE(carParts[i], nullptr);
        }
        // Part 0 has a picture, part 1 a picture and a reversed one, part 2
        // none.
        carParts[0]->image1412 = PatternPicture(0);
        // The normal and the reversed picture of part 1 have different seeds, so the save test can
        // tell which of them was written for the reversed car.
        carParts[1]->image1412 = PatternPicture(1);
        carParts[1]->reversedThumbnail = PatternPicture(2);
        carParts[2]->image1412.reset();
    }
    ~FormationFileTest() override
    {
        // The parts stay in the library after the test, so the pictures given to them above are
        // taken away again. The parts themselves are not deleted here, since the library owns
        // them.
        for (CKZRTrainParts* part : carParts) {
            part->image1412.reset();
            part->reversedThumbnail.reset();
        }
    }

    std::unique_ptr<CKZRDocument> NewDocument()
    {
        auto document = std::make_unique<CKZRDocument>();
        // Only part 101 can be resolved; any other id gives null. The lambda holds the fixture's
        // address, so a document must not outlive the fixture. The tests keep theirs in local
        // variables, which end earlier.
        document->GetObjectList()->SetPartResolver(
            [this](std::uint32_t partId) -> CKZRParts* { return partId == 101 ? trainPart.get() : nullptr; });
        document->NewLayout();
        return document;
    }

    // A train with a car of each part, in one group of its own.
    CKZRSYSTrain* MakeTrain(CKZRDocument& document, int carCount = 3)
    {
        CKZRDataList* list = document.GetObjectList();
        CUndoGroupScope scope(&document.Undo(), 10);
        auto* train = dynamic_cast<CKZRSYSTrain*>(
            list->CreateObjectInTree(0, list->GetFirst()->id, trainPart.get(), 0));
        // ASSERT_NE returns without a value and so can't be used in a function that returns a
        // pointer. The EXPECT reports the failure and the next lines leave by hand; callers check
        // the result themselves.
        EXPECT_NE(train, nullptr);
        if (!train)
            return nullptr;
        // Parts repeat after the third car: a count of 4 would give parts 0, 1, 2 and 0. A count
        // of 0 gives a train without cars, which several tests need.
        for (int i = 0; i < carCount; ++i)
            EXPECT_NE(train->CreateCar(i, carParts[i % 3]), nullptr);
        return train;
    }

    // The fixture formation: car 1 reversed with a custom name, car 2 with
    // a script, train settings off their defaults.
    void Dress(CKZRSYSTrain& train)
    {
        train.SetName(u"急行 はまなす");
        train.SetTrainNumber(u"201D");
        train.SetMemo(u"冬の臨時");
        train.trainClass = 4;
        train.soundRadius = 900.0f;
        train.accelerationFactor = 1.5f;
        train.maxSpeedOverride = 95.0f;
        // One point changed in the middle of the curve shows that the whole array is stored, not
        // just its start.
        train.accelerationCurve[7] = 0.75f;
        CarAt(train, 1)->reversed = 1;
        CarAt(train, 1)->SetName(u"オハフ50 5");
        CarAt(train, 1)->initialSwitches[0] = 1;
        CarAt(train, 2)->textureId = 12;
        CObjectScript* script = CarAt(train, 2)->GetOrCreateScript();
        // In a helper, ASSERT leaves Dress and not the test that called it, so the test would go
        // on with a train that has no script.
        ASSERT_NE(script, nullptr);
        scripts.scripts.at(script).text = "def on_start(): pass";
    }

    static std::u16string Path(const char* name) { return kzr_test::ToU16(kzr_test::TestFile(name)); }

    // What one writer of the object produces alone.
    template <typename Write>
    static std::string WrittenBy(Write write)
    {
        // Each call uses the same file name. The bytes are handed back as a string, so results
        // stay valid, but a write function must not call WrittenBy itself.
        const std::filesystem::path file = kzr_test::TestFile("piece.bin");
        const std::u16string path = kzr_test::ToU16(file);
        {
            // The inner scope ends the CDiskFile before the file is read back below.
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
    // Pointers into the library, not owned.
    CKZRTrainParts* carParts[3] = {};
};

// Builds the expected file by hand, record by record, and compares the whole. The header comes
// first, up to 0x208ee, and can be read without the body; the body then repeats the cars with
// their full data and ends with 0x208ef. The order of the lines below is the order in the file, so
// adding or moving a record in the writer needs the same step here.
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
    // Carries the number of cars, 3, and the memo in a fixed field of 256 units, which is 512
    // bytes whatever the length of the text.
    expected += ChunkBytes(0x208e0, Le32(0x6000) + Le32(3) + Block(FixedWide(u"冬の臨時", 256)) + Le32(0) + Le32(0));
    // With a picture the three numbers are followed by a block of 46400 bytes. Without one there
    // is no block at all, not even an empty one, so a reader must decide from the numbers whether
    // to expect it.
    const std::string pictures[3] = {Le32(200) + Le32(58) + Le32(32) + Block(PatternBytes(0)),
                                     // reversed: the part's reversed picture
                                     Le32(200) + Le32(58) + Le32(32) + Block(PatternBytes(2)),
                                     // no picture: three zeros and no block
                                     Le32(0) + Le32(0) + Le32(0)};
    // A car without a custom name still gets its 0x208ec record, with empty text. These names are
    // byte strings, whereas the train's name in 0x208e6 is written in UTF-16 units.
    const std::string customNames[3] = {"", "オハフ50 5", ""};
    // Header records refer to a car by its position, 0 to 2. The body records further down use the
    // car's id instead.
    for (std::uint32_t i = 0; i < 3; ++i) {
        expected += ChunkBytes(0x208ed,
                               Le32(i) + Le32(i == 1 ? 1 : 0) + Str(carParts[i]->name.GetUtf8()) + pictures[i]);
        expected += ChunkBytes(0x208ec, Le32(i) + Str(customNames[i]));
    }
    expected += ChunkBytes(0x208ee, Le32(0));
    expected += ChunkBytes(0x208e1, Le32(train->id) + Le32(0));
    expected += ChunkBytes(0x208e6, WStr(u"急行 はまなす"));
    // Each car is one 0x208e5 record naming its part by key and name, followed by its data between
    // 0x210e0 and 0x210ef.
    for (int i = 0; i < 3; ++i) {
        CKZRCar& car = *CarAt(*train, i);
        expected += ChunkBytes(0x208e5, Le32(car.id) + Le32(carParts[i]->key) + Str(carParts[i]->name.GetUtf8()));
        expected += ChunkBytes(0x210e0, Le32(car.id) + Le32(0));
        // Dress gave a script to car 2 alone. The other cars have none of these records, not empty
        // ones.
        if (i == 2) {
            const std::int32_t scriptId = scripts.GetScriptId(*car.GetScript());
            std::string name = "car_" + std::to_string(scriptId);
            // The function name fills a field of 260 bytes, and resize supplies the zeros after
            // the text. Block then puts the count 260 in front.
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
    // The train's own settings come after the cars. They are taken from WriteTrainChunks itself,
    // so this test fixes their place in the file and not their content.
    expected += WrittenBy([&](CDiskFile& file) { return train->WriteTrainChunks(file); });
    expected += ChunkBytes(0x208ef, "");

    const std::string written = kzr_test::ReadFileBytes(file);
    // Comparing sizes first gives a short message for a missing or extra record. The contents are
    // then compared as a bool, because a failing EXPECT_EQ would print both files, each with more
    // than 92800 bytes of pictures.
    ASSERT_EQ(written.size(), expected.size());
    EXPECT_TRUE(written == expected);
    // Saving goes through a file with ".tmp" added to the name, which must be gone after a
    // success.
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
        bool fromMemory = false; // the file's bytes handed over in memory
    };
    // The stored name is used when it was asked for and is not empty. With takeName false, or with
    // an empty stored name, the train keeps "KEEP". The last case repeats the first one through
    // the overload that reads from an open file object.
    const Case cases[] = {
        {true, false, u"急行 はまなす"},
        {false, false, u"KEEP"},
        {true, true, u"KEEP"},
        {true, false, u"急行 はまなす", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.takeName);
        SCOPED_TRACE(c.storedNameEmpty);
        SCOPED_TRACE(c.fromMemory);
        std::u16string file = path;
        // The nameless version goes to a file of its own, so that the other cases still find the
        // name in the first file. The source train gets its name back for the same reason.
        if (c.storedNameEmpty) {
            saved->SetName(u"");
            file = Path("unnamed.qjtrn");
            ASSERT_EQ(saved->SaveFormationFile(file), S_OK);
            saved->SetName(u"急行 はまなす");
        }
        // A new target for every case, so that nothing loaded by one case can satisfy the checks
        // of the next.
        auto target = NewDocument();
        CKZRSYSTrain* train = MakeTrain(*target, 1);
        ASSERT_NE(train, nullptr);
        train->SetName(u"KEEP");
        if (c.fromMemory) {
            // The buffer is declared before the file object that is opened on it, and so lives
            // longer.
            const std::string bytes = kzr_test::ReadFileBytes(std::filesystem::path(platform::Utf16ToUtf8(file)));
            CDiskFile memory;
            ASSERT_EQ(memory.OpenMemory(bytes.data(), bytes.size(), CDiskFile::kModeBinary), S_OK);
            ASSERT_EQ(train->EditLoadFormation(memory, c.takeName), S_OK);
        } else {
            ASSERT_EQ(train->EditLoadFormation(file, c.takeName), S_OK);
        }
        EXPECT_EQ(train->name, c.expectedName);
        // The target began with one car. Three and not four shows that the file's cars replace the
        // old ones instead of joining them.
        ASSERT_EQ(train->GetCarCount(), 3);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(CarAt(*train, i)->part, carParts[i]) << i;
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
        CObjectScript* script = CarAt(*train, 2)->GetScript();
        ASSERT_NE(script, nullptr);
        EXPECT_EQ(scripts.scripts.at(script).text, "def on_start(): pass");
        // The owner has to be the car just made in the target. A script still tied to the source
        // train's car would have the right text and fail here.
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
        CUndoGroupScope scope(&target->Undo(), 10);
        // After the move the train has part 1 before part 0. An undo that merely rebuilt the cars
        // in the order they were first made would therefore be noticed.
        train->MoveCar(0, 1);
    }
    // Written straight into the field, with no edit call that could record it. The undo can
    // restore it only if the load itself keeps the state of the old cars.
    CarAt(*train, 0)->initialSwitches[4] = 1;
    train->SetTrainNumber(u"9999M");
    // Ids and parts are copied out now, because the load replaces these cars.
    const std::int32_t ids[2] = {train->GetCar(0)->id, train->GetCar(1)->id};
    CKZRTrainParts* parts[2] = {train->GetCar(0)->part, train->GetCar(1)->part};
    const std::size_t groups = target->Undo().GetGroupCount();

    ASSERT_EQ(train->EditLoadFormation(path, true), S_OK);
    ASSERT_EQ(train->GetCarCount(), 3);
    EXPECT_EQ(target->Undo().GetGroupCount(), groups + 1) << "the load and its insertions are one group";
    // A single undo has to bring back cars, order, ids and settings together, which works only
    // because the load formed one group.
    target->Undo().Undo();

    ASSERT_EQ(train->GetCarCount(), 2);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(train->GetCar(i)->id, ids[i]);
        EXPECT_EQ(train->GetCar(i)->part, parts[i]);
    }
    EXPECT_EQ(CarAt(*train, 0)->initialSwitches[4], 1);
    EXPECT_EQ(train->GetTrainNumber(), u"9999M");
}

TEST_F(FormationFileTest, FilesThatAreNotFormationsLeaveTheTrainUnchanged)
{
    auto source = NewDocument();
    CKZRSYSTrain* saved = MakeTrain(*source);
    ASSERT_NE(saved, nullptr);
    const std::filesystem::path good = kzr_test::TestFile("good.qjtrn");
    ASSERT_EQ(saved->SaveFormationFile(kzr_test::ToU16(good)), S_OK);
    const std::string bytes = kzr_test::ReadFileBytes(good);
    // The 0x208ee record closes the header. Cutting at or just after its start gives files whose
    // beginning is sound but whose header never ends.
    const std::size_t headerEnd = bytes.find(ChunkBytes(0x208ee, Le32(0)));
    ASSERT_NE(headerEnd, std::string::npos);

    struct Case {
        const char* what;
        std::string bytes;
    };
    std::string wrongMagic = bytes;
    // Changes the last letter of "TrqJ" to lower case, so the check of the first four bytes must
    // be exact.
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
        // There is no undo in this test: the bad header has to be noticed before anything in the
        // train is touched.
        EXPECT_EQ(train->LoadFormationFile(kzr_test::ToU16(file), true), E_FAIL);
        ASSERT_EQ(train->GetCarCount(), 1);
        // The same id shows that it is still the same car, not one removed and made again from the
        // same part.
        EXPECT_EQ(train->GetCar(0)->id, carId);
        EXPECT_EQ(train->GetTrainNumber(), u"1M");
        FormationPreview preview;
        // The preview reads the same header and has to turn down the same files as the load does.
        EXPECT_EQ(ReadFormationPreview(kzr_test::ToU16(file), preview), E_FAIL);
    }
    auto target = NewDocument();
    CKZRSYSTrain* train = MakeTrain(*target, 1);
    EXPECT_EQ(train->LoadFormationFile(Path("missing.qjtrn"), true), E_FAIL);
    EXPECT_EQ(train->GetCarCount(), 1);
}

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
    // The header is whole and so is the first car, which means the load accepts the file and
    // starts changing the train before it meets the damage.
    kzr_test::WriteFileBytes(file, bytes.substr(0, second + 60));

    auto target = NewDocument();
    CKZRSYSTrain* train = MakeTrain(*target, 1);
    ASSERT_NE(train, nullptr);
    const std::int32_t carId = train->GetCar(0)->id;
    EXPECT_EQ(train->EditLoadFormation(kzr_test::ToU16(file), true), E_FAIL);
    // Here a failure does not mean an unchanged train, unlike a failure in the header. The caller
    // gets E_FAIL together with a partly loaded formation, and the undo group is the way back.
    EXPECT_EQ(train->GetCarCount(), 2) << "what was read stays";
    target->Undo().Undo();
    ASSERT_EQ(train->GetCarCount(), 1);
    EXPECT_EQ(train->GetCar(0)->id, carId);
}

TEST_F(FormationFileTest, PreviewKeepsOnlyWholePicturesAndNamesOfListedCars)
{
    // The file ends after the header. A preview must therefore succeed without any body.
    std::string header = std::string("TrqJ") + Le32(0);
    header += ChunkBytes(0x208e0, Le32(0x6000) + Le32(4) + Block(FixedWide(u"メモ", 256)) + Le32(0) + Le32(0));
    const std::string pictureOk = Le32(200) + Le32(58) + Le32(32) + Block(PatternBytes(3));
    struct Entry {
        std::string picture;
        bool kept;
    };
    // The second entry is consistent in itself, 200 * 10 * 4 = 8000 bytes, but has the wrong
    // height. The third has the right measures, with 100 bytes instead of 46400. The last has no
    // block, so the next record follows directly.
    const Entry entries[] = {
        {pictureOk, true},
        {Le32(200) + Le32(10) + Le32(32) + Block(std::string(200 * 10 * 4, 'x')), false}, // another height
        {Le32(200) + Le32(58) + Le32(32) + Block(std::string(100, 'x')), false},          // a short block
        {Le32(0) + Le32(0) + Le32(0), false},
    };
    // Odd positions are marked as reversed, so cars 1 and 3 must come out that way.
    for (std::uint32_t i = 0; i < 4; ++i)
        header += ChunkBytes(0x208ed, Le32(i) + Le32(i % 2) + Str("part" + std::to_string(i)) + entries[i].picture);
    header += ChunkBytes(0x208ec, Le32(2) + Str("custom"));
    header += ChunkBytes(0x208ec, Le32(9) + Str("nobody")); // names no car
    header += ChunkBytes(0x208ee, Le32(0));
    const std::filesystem::path file = kzr_test::TestFile("preview.qjtrn");
    kzr_test::WriteFileBytes(file, header);

    FormationPreview preview;
    ASSERT_EQ(ReadFormationPreview(kzr_test::ToU16(file), preview), S_OK);
    EXPECT_EQ(preview.memo, u"メモ");
    ASSERT_EQ(preview.cars.size(), 4u);
    // A rejected picture costs the car its picture and nothing more: name and direction are still
    // read, and all four cars are listed. The pixel count expected for a kept one is 200 * 58 * 4
    // = 46400.
    for (std::size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(preview.cars[i].partName, "part" + std::to_string(i));
        EXPECT_EQ(preview.cars[i].reversed, i % 2 == 1);
        EXPECT_EQ(preview.cars[i].thumbWidth, entries[i].kept ? 200 : 0);
        EXPECT_EQ(preview.cars[i].thumbPixels.size(), entries[i].kept ? 46400u : 0u);
    }
    EXPECT_TRUE(std::string(preview.cars[0].thumbPixels.begin(), preview.cars[0].thumbPixels.end()) == PatternBytes(3));
    EXPECT_EQ(preview.cars[2].customName, "custom");
    EXPECT_EQ(preview.cars[1].customName, "");
}

TEST_F(FormationFileTest, SavingATrainWithoutCarsWritesNothingAndSucceeds)
{
    auto document = NewDocument();
    CKZRSYSTrain* empty = MakeTrain(*document, 0);
    ASSERT_NE(empty, nullptr);
    const std::filesystem::path none = kzr_test::TestFile("none.qjtrn");
    // Success without a file: a caller can't conclude from S_OK that the path now exists.
    EXPECT_EQ(empty->SaveFormationFile(kzr_test::ToU16(none)), S_OK);
    EXPECT_FALSE(std::filesystem::exists(none));
    // A file already there is left as it was.
    const std::filesystem::path there = kzr_test::TestFile("there.qjtrn");
    kzr_test::WriteFileBytes(there, std::string("old"));
    EXPECT_EQ(empty->SaveFormationFile(kzr_test::ToU16(there)), S_OK);
    EXPECT_EQ(kzr_test::ReadFileBytes(there), "old");
}

TEST_F(FormationFileTest, SavingFailsWhenTheFileCannotBeWritten)
{
    auto document = NewDocument();
    CKZRSYSTrain* train = MakeTrain(*document);
    const std::filesystem::path plain = kzr_test::TestFile("plain");
    kzr_test::WriteFileBytes(plain, std::string("x"));
    // "plain" is an ordinary file, so nothing can be created beneath it as if it were a folder.
    EXPECT_EQ(train->SaveFormationFile(kzr_test::ToU16(plain / "x.qjtrn")), E_FAIL);

    // A failed write keeps the file that was there.
    const std::filesystem::path kept = kzr_test::TestFile("kept.qjtrn");
    kzr_test::WriteFileBytes(kept, std::string("old"));
    // A folder where the temporary file would go: the write cannot start.
    std::filesystem::create_directory(kept.string() + ".tmp");
    // This relies on the writer using the name with ".tmp" added, as the byte-for-byte test also
    // does. If that name changes, the folder no longer stands in the way and the save succeeds.
    EXPECT_EQ(train->SaveFormationFile(kzr_test::ToU16(kept)), E_FAIL);
    EXPECT_EQ(kzr_test::ReadFileBytes(kept), "old");
}

namespace {

std::string OldRecord(std::uint32_t tag, const std::string& payload)
{
    return kzr_test::OldRecordBytes(tag, payload);
}

// A .trn file: the version word, then the records.
std::string OldFile(std::uint16_t version, const std::string& records)
{
    // The version goes out low byte first: 1024 is 0x0400 and becomes the bytes 00 04.
    return std::string{static_cast<char>(version & 0xFF), static_cast<char>(version >> 8)} + records;
}

} // namespace

TEST_F(FormationFileTest, OlderFormationFileGivesItsSettingsAndCars)
{
    // The count says 99, but 16 entries follow, each 4 + 96 + 4 = 104 bytes long. The reader has
    // to limit the count to what a car holds, and the check below expects 16.
    std::string slots = Le32(99); // more slots than a car holds
    for (int i = 0; i < 16; ++i)
        slots += Le32(static_cast<std::uint32_t>(i + 1)) + FixedWide(u"box", 48) + Le32(0);
    // The records inside one car, closed by 0x1001. The unknown 0x7777 record must be skipped by
    // its size, or everything after it would be read from the wrong place.
    const std::string carRecords = OldRecord(0x1002, Le32(1)) +
                                   OldRecord(0x1020, Le32(1) + Le32(0) + Le32(1) + Le32(0) + Le32(1) + Le32(3)) +
                                   OldRecord(0x1011, slots) + OldRecord(0x7777, "skip") + OldRecord(0x1001, "");
    std::string records;
    records += OldRecord(1, FixedWide(u"旧編成", 48));
    records += OldRecord(1, std::string(10, 'x')); // a name record of another size is passed over
    records += OldRecord(2, FixedWide(u"321M", 24));
    records += OldRecord(3, FixedWide(u"古いメモ", 256));
    // This one value is expected in both maxSpeed and maxSpeedOverride.
    records += OldRecord(5, kzr_test::LeFloat(80.0f));
    records += OldRecord(8, Le32(1));
    // The resource list follows its head directly, up to its end record.
    records += Le32(7) + Le32(0) + OldRecord(0x9002, Le32(9)) + OldRecord(0x9100, Le32(4) + Le32(0)) +
               OldRecord(0x9102, FixedWide(u"汽笛", 48)) + OldRecord(0x9103, Le32(0) + Le32(3) + "xyz") +
               OldRecord(0x9101, "") + OldRecord(0x9001, "");
    // Comes back as autoDeparture 1, departureTime 5000 and targetDistance 300.
    records += OldRecord(17, Le32(1) + Le32(5000) + Le32(60) + Le32(300));
    records += OldRecord(19, kzr_test::LeFloat(2.0f) + kzr_test::LeFloat(3.0f) + Le32(1));
    records += OldRecord(257, Le32(carParts[1]->key) + Le32(0) + carRecords);
    // No part with this key is installed. The car can't be made, yet its records must still be
    // read up to 0x1001 so that the next car is found.
    records += OldRecord(257, Le32(0x00700007) + Le32(0) + OldRecord(0x1002, Le32(1)) + OldRecord(0x1001, ""));
    // A car with nothing but its end record is complete and must be accepted.
    records += OldRecord(257, Le32(carParts[0]->key) + Le32(0) + OldRecord(0x1001, ""));
    // The zero word is the end of the list of records. Without it the file is refused, as the "no
    // end record" case of the next test shows.
    records += Le32(0);
    const std::filesystem::path file = kzr_test::TestFile("old.trn");
    kzr_test::WriteFileBytes(file, OldFile(1024, records));

    auto document = NewDocument();
    CKZRSYSTrain* train = MakeTrain(*document, 1);
    ASSERT_NE(train, nullptr);
    ASSERT_EQ(train->EditLoadOldFormation(kzr_test::ToU16(file)), S_OK);
    EXPECT_EQ(train->name, u"旧編成");
    EXPECT_EQ(train->GetTrainNumber(), u"321M");
    EXPECT_EQ(std::u16string(train->memo), u"古いメモ");
    EXPECT_EQ(train->maxSpeed, 80.0f);
    EXPECT_EQ(train->maxSpeedOverride, 80.0f);
    EXPECT_EQ(train->soundMode, 1);
    EXPECT_EQ(train->autoDeparture, 1);
    EXPECT_EQ(train->departureTime, 5000);
    EXPECT_EQ(train->targetDistance, 300);
    EXPECT_EQ(train->accelerationFactor, 2.0f);
    EXPECT_EQ(train->voltageControl, 1);
    const COptionResource* resource = train->resources.FindById(4);
    ASSERT_NE(resource, nullptr);
    EXPECT_EQ(resource->name, u"汽笛");
    EXPECT_EQ(resource->data, std::vector<std::uint8_t>({'x', 'y', 'z'}));
    // The 9 is the number stored in the list's 0x9002 record. Counting on from the one resource,
    // whose id is 4, would give 5.
    EXPECT_EQ(train->resources.GetNextId(), 9);
    // The car of a part that is not installed is left out; the others keep
    // their order.
    ASSERT_EQ(train->GetCarCount(), 2);
    CKZRCar& car = *CarAt(*train, 0);
    EXPECT_EQ(car.part, carParts[1]);
    EXPECT_EQ(car.reversed, 1);
    EXPECT_EQ(car.initialSwitches[3], 1);
    EXPECT_EQ(car.headmarkDisplay[2], 1);
    EXPECT_EQ(car.containerSlotCount, 16);
    EXPECT_EQ(std::u16string(car.containerSlots[15].name), u"box");
    EXPECT_EQ(CarAt(*train, 1)->part, carParts[0]);

    // One undo takes back the settings and both cars. What remains is the single car of part 0
    // that MakeTrain put there.
    document->Undo().Undo();
    ASSERT_EQ(train->GetCarCount(), 1);
    EXPECT_EQ(train->GetCar(0)->part, carParts[0]);
}

TEST_F(FormationFileTest, OlderFormationFilesOfOtherVersionsOrWithLyingSizesAreRefused)
{
    const std::string car = OldRecord(0x1002, Le32(1)) + OldRecord(0x1001, "");
    struct Case {
        const char* what;
        std::string bytes;
    };
    // Each file breaks one rule. 0xFFFFFFF0 is -16 when read as a signed number, so a check
    // against the file size alone could let it through. The script case announces 0x40000000 bytes
    // and supplies two, so the length has to be checked before memory is set aside for the text.
    const Case cases[] = {
        {"version 256", OldFile(256, Le32(0))},
        {"version 0", OldFile(0, Le32(0))},
        {"one byte", std::string(1, '\x04')},
        {"unknown record larger than the file", OldFile(1024, Le32(0x4444) + Le32(0x7FFFFFF0) + "abc")},
        {"negative size", OldFile(1024, Le32(0x4444) + Le32(0xFFFFFFF0) + "abc")},
        {"car larger than the file", OldFile(1024, Le32(257) + Le32(4000) + Le32(carParts[0]->key) + Le32(0) + car)},
        {"car records without their end", OldFile(1024, Le32(257) + Le32(8) + Le32(carParts[0]->key) + Le32(0))},
        {"script text longer than the file",
         OldFile(1024, Le32(6) + Le32(0) + Le32(0x8000) + Le32(8) + Le32(0x40000000) + "ab")},
        {"no end record", OldFile(1024, OldRecord(8, Le32(1)))},
        {"resource list without its end",
         OldFile(1024, Le32(7) + Le32(0) + OldRecord(0x9100, Le32(4) + Le32(0)) + OldRecord(0x9101, ""))},

    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::filesystem::path file = kzr_test::TestFile("lying.trn");
        kzr_test::WriteFileBytes(file, c.bytes);
        auto document = NewDocument();
        CKZRSYSTrain* train = MakeTrain(*document, 1);
        ASSERT_NE(train, nullptr);
        EXPECT_EQ(train->EditLoadOldFormation(kzr_test::ToU16(file)), E_FAIL);
        // Takes back the group of the refused load. A load that failed without opening a group
        // would leave MakeTrain's group as the latest one, and this undo would then remove the
        // train itself.
        document->Undo().Undo();
        EXPECT_EQ(train->GetCarCount(), 1);
        // The same bytes in memory are refused the same way.
        EXPECT_EQ(train->EditLoadOldFormation(reinterpret_cast<const std::uint8_t*>(c.bytes.data()), c.bytes.size()),
                  E_FAIL);
        document->Undo().Undo();
        EXPECT_EQ(train->GetCarCount(), 1);
    }
}

TEST_F(FormationFileTest, CarListCommandsAreEachOneUndoGroup)
{
    auto document = NewDocument();
    CKZRSYSTrain* train = MakeTrain(*document);
    ASSERT_NE(train, nullptr);
    CarAt(*train, 1)->initialSwitches[0] = 1;
    CarAt(*train, 1)->SetName(u"中間車");
    // The order to return to. Comparing ids and not parts shows that undo brings back the same
    // cars with the ids they had.
    const std::vector<std::int32_t> ids = {train->GetCar(0)->id, train->GetCar(1)->id, train->GetCar(2)->id};
    auto order = [&] {
        std::vector<std::int32_t> out;
        for (int i = 0; i < train->GetCarCount(); ++i)
            out.push_back(train->GetCar(i)->id);
        return out;
    };
    CUndoHistory& undo = document->Undo();

    struct Case {
        const char* what;
        std::function<void()> edit;
        std::size_t carsAfter;
    };
    // An index outside the train is moved to the nearest end when inserting: 99 puts the car at
    // position 3, behind the three others, and -5 puts it at position 0. Deleting treats such an
    // index differently, as checked after the loop.
    const Case cases[] = {
        {"delete the middle car", [&] { train->EditDeleteCar(1); }, 2},
        {"clear", [&] { train->EditClearCars(); }, 0},
        {"move the first car to the end", [&] { train->EditMoveCar(0, 2); }, 3},
        {"insert past the end",
         [&] {
             CTrainCar* made = train->EditInsertCar(99, carParts[0]);
             EXPECT_EQ(made, train->GetCar(3));
         },
         4},
        {"insert at a negative index",
         [&] {
             CTrainCar* made = train->EditInsertCar(-5, carParts[2]);
             EXPECT_EQ(made, train->GetCar(0));
         },
         4},
    };
    // Every case ends with an undo, so the next one starts again from the original three cars.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::size_t groups = undo.GetGroupCount();
        c.edit();
        EXPECT_EQ(static_cast<std::size_t>(train->GetCarCount()), c.carsAfter);
        // Must hold before the undo below: with more than one group a single undo would restore
        // just part of the edit, and with none it would undo an earlier one.
        ASSERT_EQ(undo.GetGroupCount(), groups + 1);
        undo.Undo();
        EXPECT_EQ(order(), ids);
        // Car 1 is the one deleted in the first case, so its switch and name have to survive being
        // removed and put back.
        EXPECT_EQ(CarAt(*train, 1)->initialSwitches[0], 1);
        EXPECT_EQ(CarAt(*train, 1)->name, u"中間車");
    }
    // Nothing to delete opens no group.
    const std::size_t groups = undo.GetGroupCount();
    // The valid positions are 0 to 2, so these two lie just outside at either end. An empty group
    // would be a step of undo that does nothing for the user.
    train->EditDeleteCar(3);
    train->EditDeleteCar(-1);
    EXPECT_EQ(undo.GetGroupCount(), groups);
    auto other = NewDocument();
    CKZRSYSTrain* empty = MakeTrain(*other, 0);
    const std::size_t otherGroups = other->Undo().GetGroupCount();
    empty->EditClearCars();
    EXPECT_EQ(other->Undo().GetGroupCount(), otherGroups);
}

TEST_F(FormationFileTest, FileDialogsConfirmLoadAndReportWhatCouldNotBeRead)
{
    auto source = NewDocument();
    CKZRSYSTrain* saved = MakeTrain(*source);
    ASSERT_NE(saved, nullptr);
    saved->SetName(u"FROM FILE");
    std::vector<platform::FileDialogRequest> requests;
    std::u16string answer;
    // The lambda refers to answer, so assigning to it decides what the next dialog returns. An
    // empty answer stands for a cancelled dialog.
    platform::SetFileDialogFunction([&](const platform::FileDialogRequest& request, std::u16string& path) {
        requests.push_back(request);
        path = answer;
        return !answer.empty();
    });
    std::vector<std::u16string> messages;
    // Static, so that the message box lambda can use it without capturing anything.
    static std::vector<std::u16string>* g_messages = nullptr;
    g_messages = &messages;
    platform::SetMessageBoxFunction([](const void*, std::u16string_view text, std::u16string_view, unsigned) {
        g_messages->emplace_back(text);
        return static_cast<int>(platform::IDOK);
    });

    // Saving: the dialog allows a new file and asks before replacing one.
    answer = Path("dialog.qjtrn");
    EXPECT_EQ(saved->SaveFormationDialog(nullptr), S_OK);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_TRUE(requests[0].save);
    EXPECT_FALSE(requests[0].fileMustExist);
    EXPECT_TRUE(requests[0].confirmOverwrite);
    EXPECT_EQ(requests[0].filterPattern, u"*.qjtrn");
    EXPECT_EQ(requests[0].title, u"編成ファイルを保存する");

    auto target = NewDocument();
    CKZRSYSTrain* train = MakeTrain(*target, 1);
    train->SetName(u"OWN");
    // Cancelled at the check: nothing loaded.
    panels.answer = false;
    EXPECT_EQ(train->OpenFormationDialog(nullptr), S_OK);
    EXPECT_EQ(requests.back().filterPattern, u"*.qjtrn;*.trn");
    EXPECT_EQ(requests.back().title, u"編成ファイルを開く");
    EXPECT_EQ(panels.shown.size(), 1u);
    EXPECT_EQ(panels.previewCars, 3u);
    EXPECT_EQ(train->GetCarCount(), 1);
    // Confirmed with the box unchecked: loaded, own name kept.
    panels.answer = true;
    panels.answerTakeName = false;
    EXPECT_EQ(train->OpenFormationDialog(nullptr), S_OK);
    EXPECT_EQ(train->GetCarCount(), 3);
    EXPECT_EQ(train->name, u"OWN");
    EXPECT_TRUE(messages.empty());

    // A damaged file: no check dialog, a message.
    const std::filesystem::path bad = kzr_test::TestFile("bad.qjtrn");
    kzr_test::WriteFileBytes(bad, std::string("not a formation"));
    answer = kzr_test::ToU16(bad);
    EXPECT_EQ(train->OpenFormationDialog(nullptr), S_OK);
    // Still 2 from the two earlier openings: the file fails its preview, so the user is never
    // asked about it. The message is the sole sign of the failure, since the dialog call returns
    // S_OK.
    EXPECT_EQ(panels.shown.size(), 2u);
    EXPECT_EQ(messages.size(), 1u);
    EXPECT_EQ(train->GetCarCount(), 3);
    // An older file that cannot be read: a message too.
    const std::filesystem::path old = kzr_test::TestFile("bad.trn");
    kzr_test::WriteFileBytes(old, OldFile(256, Le32(0)));
    answer = kzr_test::ToU16(old);
    EXPECT_EQ(train->OpenFormationDialog(nullptr), S_OK);
    EXPECT_EQ(messages.size(), 2u);
    // Cancelled file dialogs; the save dialog of a train without cars is
    // never shown.
    answer.clear();
    EXPECT_EQ(train->OpenFormationDialog(nullptr), S_OK);
    // The two dialogs differ when cancelled: opening returns S_OK, saving returns E_FAIL. A train
    // without cars is different again, with S_OK and no dialog.
    EXPECT_EQ(train->SaveFormationDialog(nullptr), E_FAIL);
    const std::size_t shownDialogs = requests.size();
    EXPECT_EQ(MakeTrain(*target, 0)->SaveFormationDialog(nullptr), S_OK);
    EXPECT_EQ(requests.size(), shownDialogs);
    // The vector it points to ends with this test, while the static pointer stays.
    g_messages = nullptr;
}

// The scripts a formation file from elsewhere brings: the user is asked
// before the cars join, about the file's bytes; refused, they come with the
// cars all the same, unrun, and a formation saved from them keeps them
// refused; Esc loads nothing and remembers nothing; a file saved here
// carries the states its scripts had.
TEST_F(FormationFileTest, ScriptsFromAFormationFileFromElsewhereComeWithTheirAnswer)
{
    auto source = NewDocument();
    CKZRSYSTrain* saved = MakeTrain(*source);
    ASSERT_NE(saved, nullptr);
    Dress(*saved);
    const std::u16string refused = Path("refused.qjtrn");
    ASSERT_EQ(saved->SaveFormationFile(refused), S_OK);
    // The new name makes the second file's bytes differ from the first. Answers are remembered by
    // content, so with equal bytes the user would not be asked about the second file.
    saved->SetName(u"別の編成");
    const std::u16string allowed = Path("allowed.qjtrn");
    ASSERT_EQ(saved->SaveFormationFile(allowed), S_OK);

    std::u16string answerPath;
    platform::SetFileDialogFunction([&](const platform::FileDialogRequest& request, std::u16string& path) {
        path = answerPath;
        return true;
    });
    auto target = NewDocument();
    CKZRSYSTrain* train = MakeTrain(*target, 1);
    ASSERT_NE(train, nullptr);
    int asks = 0;
    ScriptAnswer answer = ScriptAnswer::kCancel;
    int carsWhenAsked = -1;
    ScriptQuestion asked;
    SetScriptQuestionFunction([&](const ScriptQuestion& q) {
        // Just the first question is of interest here. By the later ones the train may already
        // hold three cars from an earlier load.
        if (++asks == 1)
            carsWhenAsked = train->GetCarCount();
        asked = q;
        return answer;
    });
    // Looks the car up at each call, because every load replaces the cars and their scripts.
    const auto trustOfCar2 = [&] { return scripts.scripts.at(CarAt(*train, 2)->GetScript()).trust; };
    struct Case {
        const char* what;
        std::u16string file;
        ScriptAnswer answer;
        int asks;
        int cars;
        ScriptTrust trust;
    };
    // The asks column is a running total. Esc makes it 1 and is not remembered, so the same file
    // asks again and makes it 2. The third case has kRun ready, but the stored refusal decides and
    // the total stays 2. The other file has other bytes and makes it 3.
    const Case cases[] = {
        {"Esc: nothing loaded", refused, ScriptAnswer::kCancel, 1, 1, ScriptTrust::kOwn},
        {"asked again, refused: the script comes, unrun", refused, ScriptAnswer::kDoNotRun, 2, 3,
         ScriptTrust::kRefused},
        {"the same bytes again: not asked, still refused", refused, ScriptAnswer::kRun, 2, 3, ScriptTrust::kRefused},
        {"other bytes, allowed", allowed, ScriptAnswer::kRun, 3, 3, ScriptTrust::kAllowed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        answerPath = c.file;
        answer = c.answer;
        EXPECT_EQ(train->OpenFormationDialog(nullptr), S_OK);
        EXPECT_EQ(asks, c.asks);
        ASSERT_EQ(train->GetCarCount(), c.cars);
        // After Esc the train still has its one car, so there is no third car whose script could
        // be looked at.
        if (c.cars == 3) {
            ASSERT_NE(CarAt(*train, 2)->GetScript(), nullptr);
            EXPECT_EQ(scripts.scripts.at(CarAt(*train, 2)->GetScript()).text, "def on_start(): pass");
            EXPECT_EQ(trustOfCar2(), c.trust);
        }
    }
    // Asked before the file's cars joined, with its car's script listed.
    EXPECT_EQ(carsWhenAsked, 1) << "the train's own car was still the only one";
    // Holds the latest question, the one about the second file. The name is shown without its
    // folder.
    EXPECT_EQ(asked.fileKind, u"編成ファイル");
    EXPECT_EQ(asked.fileName, u"allowed.qjtrn");
    ASSERT_EQ(asked.scripts.size(), 1u);
    EXPECT_EQ(asked.scripts[0].ownerKind, u"車両");
    EXPECT_EQ(asked.scripts[0].text, "def on_start(): pass");

    // Saved here, each file carries the state its scripts had: the allowed
    // one comes back allowed, the refused one refused (its script written
    // into the file all the same), neither asked about.
    const std::u16string mineAllowed = Path("mine-allowed.qjtrn"), mineRefused = Path("mine-refused.qjtrn");
    answerPath = mineAllowed;
    ASSERT_EQ(train->SaveFormationDialog(nullptr), S_OK);
    scripts.scripts.at(CarAt(*train, 2)->GetScript()).trust = ScriptTrust::kRefused;
    train->SetName(u"断られた編成"); // other bytes
    answerPath = mineRefused;
    ASSERT_EQ(train->SaveFormationDialog(nullptr), S_OK);
    EXPECT_NE(kzr_test::ReadFileBytes(mineRefused).find("def on_start(): pass"), std::string::npos);
    for (const auto& [file, trust] :
         {std::pair{mineAllowed, ScriptTrust::kAllowed}, std::pair{mineRefused, ScriptTrust::kRefused}}) {
        SCOPED_TRACE(platform::Utf16ToUtf8(file));
        answerPath = file;
        EXPECT_EQ(train->OpenFormationDialog(nullptr), S_OK);
        // The total has not moved since the loop, so both files were loaded on the strength of the
        // states stored when they were saved.
        EXPECT_EQ(asks, 3);
        EXPECT_EQ(trustOfCar2(), trust);
    }
    // The question function refers to local variables of this test and must not stay installed
    // after them.
    SetScriptQuestionFunction(nullptr);
}

TEST_F(FormationFileTest, TrainMenuOpensTheFormationEditor)
{
    auto document = NewDocument();
    CKZRSYSTrain* train = MakeTrain(*document);
    ASSERT_NE(train, nullptr);
    PopupMenuItem items[64] = {};
    // GetPopupMenu returns the position behind the last entry it wrote. The checks count back from
    // there, so entries added in front do not disturb them.
    PopupMenuItem* end = train->GetPopupMenu(items);
    ASSERT_GE(end - items, 2);
    EXPECT_EQ(end[-2].commandId, 260);
    EXPECT_EQ(std::u16string(end[-2].text), u"編成エディター");
    EXPECT_EQ(end[-1].commandId, 224);
    EXPECT_EQ(std::u16string(end[-1].text), u"スクリプトエディター");
    // The same number as in the menu entry above; the two have to agree for the entry to work.
    EXPECT_TRUE(train->OnCommand(260));
    ASSERT_EQ(panels.opened.size(), 1u);
    EXPECT_EQ(panels.opened[0], train);
    EXPECT_FALSE(train->OnCommand(261));
}

TEST_F(FormationFileTest, AStoredNameLongerThanItsBufferIsCutBeforeAWholeCharacter)
{
    // 258 units, then a character outside the basic plane (two units).
    const std::u16string name = std::u16string(258, u'名') + u"\U0001D11E" + u"x";
    // The smallest file that loads: an empty header, then a body with nothing but a name.
    std::string bytes = std::string("TrqJ") + Le32(0) + ChunkBytes(0x208ee, Le32(0));
    bytes += ChunkBytes(0x208e6, WStr(name)) + ChunkBytes(0x208ef, "");
    const std::filesystem::path file = kzr_test::TestFile("long.qjtrn");
    kzr_test::WriteFileBytes(file, bytes);
    auto document = NewDocument();
    CKZRSYSTrain* train = MakeTrain(*document, 1);
    ASSERT_NE(train, nullptr);
    ASSERT_EQ(train->LoadFormationFile(kzr_test::ToU16(file), true), S_OK);
    // The name has 258 + 2 + 1 = 261 units. The character after the first 258 is a surrogate pair,
    // so a cut after 259 units would leave half of it behind. The whole character has to go, which
    // leaves 258.
    EXPECT_EQ(train->name, std::u16string(258, u'名'));
    // The file lists no cars, so the one the target had is gone: loading an empty formation
    // empties the train.
    EXPECT_EQ(train->GetCarCount(), 0);
}

namespace {

// User-made trains known by id text: the key a saved car had, and the key
// the same train has on this machine.
class UserTrains : public UserTrainListService {
public:
    struct Entry {
        std::u16string idText;
        std::uint32_t savedKey;
        std::uint32_t currentKey;
    };
    // The direction used for saving, from a part's key to its id text. When nothing matches,
    // idText is left as it was.
    bool FindByGid(std::uint32_t partKey, std::u16string& idText) const override
    {
        for (const Entry& e : entries)
            if (e.savedKey == partKey) {
                idText = e.idText;
                return true;
            }
        return false;
    }
    // The direction used for loading, from the id text in the file to the key the train has here.
    bool FindUserTrain(const std::u16string& idText, std::uint32_t& currentKey) const override
    {
        for (const Entry& e : entries)
            if (e.idText == idText) {
                currentKey = e.currentKey;
                return true;
            }
        return false;
    }
    std::vector<Entry> entries;
};

} // namespace

TEST_F(FormationFileTest, CarsOfUserMadeTrainsComeBackThroughTheirIdTexts)
{
    CPartsLibrary& library = PartsCatalog().GetTrainPartsLibrary();
    auto userPart = [&](int car, std::uint16_t typeId) {
        const std::vector<std::uint8_t> blob = kzr_fixture::FormationCar(car, typeId, 1);
        CKZRTrainParts probe;
        EXPECT_EQ(probe.ReadTrainData(blob.data(), blob.size(), nullptr), S_OK);
        CKZRTrainParts* part = library.FindTrainKey(probe.key);
        return part ? part : library.AddTrainParts(blob.data(), blob.size());
    };
    // The saved and the "here" part of each pair come from the same fixture car and differ in
    // their type id, which gives them different keys.
    CKZRTrainParts* savedA = userPart(0, 0xF001);
    CKZRTrainParts* savedB = userPart(1, 0xF002);
    CKZRTrainParts* hereA = userPart(0, 0xF00A); // the same trains under other keys here
    CKZRTrainParts* hereB = userPart(1, 0xF00B);
    ASSERT_TRUE(savedA && savedB && hereA && hereB);
    ASSERT_GE(savedA->key, CKZRTrainParts::kFirstUserTrainKey);

    auto trains = std::make_unique<UserTrains>();
    // SetUserTrains takes over ownership. The plain pointer lets the test change the list later
    // and is valid until the service is replaced at the end.
    UserTrains* known = trains.get();
    CAppBase::Get()->SetUserTrains(std::move(trains));
    // One list plays both machines: saving finds the id text by the first key, loading gets the
    // second key from the id text.
    known->entries = {{u"maker-a/train-1", savedA->key, hereA->key}, {u"maker-b/train-7", savedB->key, hereB->key}};

    auto source = NewDocument();
    CKZRSYSTrain* saved = MakeTrain(*source, 0);
    {
        CUndoGroupScope scope(&source->Undo(), 10);
        saved->CreateCar(0, savedA);
        saved->CreateCar(1, savedB);
        // The first train appears twice, so one stored id text has to serve several cars.
        saved->CreateCar(2, savedA);
        saved->CreateCar(3, carParts[2]);
    }
    const std::filesystem::path file = kzr_test::TestFile("user.qjtrn");
    ASSERT_EQ(saved->SaveFormationFile(kzr_test::ToU16(file)), S_OK);
    const std::string bytes = kzr_test::ReadFileBytes(file);
    // The file pairs the key used by its cars with the id text, in a fixed field of 256 units.
    EXPECT_NE(bytes.find(ChunkBytes(0x208e3, Le32(savedB->key) + Block(FixedWide(u"maker-b/train-7", 256)))),
              std::string::npos);

    auto target = NewDocument();
    CKZRSYSTrain* train = MakeTrain(*target, 0);
    ASSERT_EQ(train->LoadFormationFile(kzr_test::ToU16(file), true), S_OK);
    ASSERT_EQ(train->GetCarCount(), 4);
    // savedA is still in the library under the very key the file names, so a plain lookup by key
    // would find it. Getting hereA shows that the id text is what counts for user-made trains.
    EXPECT_EQ(train->GetCar(0)->part, hereA);
    EXPECT_EQ(train->GetCar(1)->part, hereB);
    EXPECT_EQ(train->GetCar(2)->part, hereA);
    // An ordinary part has no id text and is found by its own key.
    EXPECT_EQ(train->GetCar(3)->part, carParts[2]);

    // A user-made train this machine does not have: its cars are left out,
    // the others keep their order.
    known->entries.pop_back();
    // Without the entry for the second train, car 1 of the file is dropped, and the car that was
    // at position 2 moves up to position 1.
    ASSERT_EQ(train->LoadFormationFile(kzr_test::ToU16(file), true), S_OK);
    ASSERT_EQ(train->GetCarCount(), 3);
    EXPECT_EQ(train->GetCar(1)->part, hereA);
    // The application object is not part of the fixture, so a plain service is put back for later
    // tests. This destroys the one known points to.
    CAppBase::Get()->SetUserTrains(std::make_unique<UserTrainListService>());
}

TEST_F(FormationFileTest, UndoingTheDeleteOfACarWhosePartIsGoneLeavesItOut)
{
    CPartsLibrary& library = PartsCatalog().GetTrainPartsLibrary();
    // Given numbers of its own so that it can be removed from the library without touching the
    // fixture's shared parts.
    const std::vector<std::uint8_t> blob = kzr_fixture::FormationCar(2, 0x0077, 9);
    CKZRTrainParts* passing = library.AddTrainParts(blob.data(), blob.size());
    ASSERT_NE(passing, nullptr);
    auto document = NewDocument();
    CKZRSYSTrain* train = MakeTrain(*document, 2);
    {
        CUndoGroupScope scope(&document->Undo(), 10);
        // Placed between the two other cars, so that leaving it out later must close the gap
        // without changing their order.
        train->CreateCar(1, passing);
    }
    const std::int32_t first = train->GetCar(0)->id;
    const std::int32_t last = train->GetCar(2)->id;
    train->EditDeleteCar(1);
    // The part goes after its car was deleted, so at this point the undo history is what still
    // remembers the car.
    ASSERT_TRUE(library.Remove(passing));
    document->Undo().Undo();
    // The undo can't make a car without its part. It has to skip that car and still leave the two
    // neighbours, recognised by their ids, as they were.
    ASSERT_EQ(train->GetCarCount(), 2);
    EXPECT_EQ(train->GetCar(0)->id, first);
    EXPECT_EQ(train->GetCar(1)->id, last);
}
