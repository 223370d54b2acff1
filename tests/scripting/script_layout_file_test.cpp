// Scripts in layout files: the layout's, an object's and a car's script are
// read back, bound to their owners and written again unchanged; a script
// that names another object, or that two objects claim, is put in order
// with its line in the application log.
#include <filesystem>

#include "core/base/app_log.h"
#include "layout/document/layout_file.h"
#include "layout/parts/parts_catalog.h"
#include "layout/parts/parts_library.h"
#include "platform/encoding/utf.h"
#include "support/file_bytes.h"
#include "support/test_home.h"
#include "tests/scripting/script_fixture.h"

namespace kzr_test {
namespace {

using ScriptFile = ScriptTest;

// The script records of a layout file (0x70100..0x701FF), whole, in order.
std::vector<std::string> ScriptRecords(const std::string& bytes)
{
    std::vector<std::string> records;
    std::size_t at = 8;
    while (at + 12 <= bytes.size()) {
        auto le32 = [&](std::size_t p) {
            return std::uint32_t(std::uint8_t(bytes[p])) | std::uint32_t(std::uint8_t(bytes[p + 1])) << 8 |
                   std::uint32_t(std::uint8_t(bytes[p + 2])) << 16 | std::uint32_t(std::uint8_t(bytes[p + 3])) << 24;
        };
        const std::uint32_t tag = le32(at), length = le32(at + 4);
        if (tag >= 0x70100 && tag <= 0x701FF)
            records.push_back(bytes.substr(at, 12 + length));
        at += 12 + length;
    }
    return records;
}

TEST_F(ScriptFile, ScriptsAreReadBackBoundToTheirOwnersAndWrittenAgainUnchanged)
{
    CKZRData* ats = ATS();
    // The reader finds the cars' parts in the train parts library.
    CPartsLibrary& trains = PartsCatalog().GetTrainPartsLibrary();
    const std::vector<std::uint8_t> blob = kzr_fixture::FormationCar(0);
    CKZRTrainParts probe;
    ASSERT_EQ(probe.ReadTrainData(blob.data(), blob.size(), nullptr), S_OK);
    CKZRTrainParts* carPart = trains.FindTrainKey(probe.key);
    if (!carPart)
        carPart = trains.AddTrainParts(blob.data(), blob.size());
    ASSERT_NE(carPart, nullptr);
    CKZRSYSTrain* train = Train(Track(0, 0, 4)[1], 0);
    ASSERT_NE(train->CreateCar(0, carPart), nullptr);
    ASSERT_NE(train->CreateCar(1, carPart), nullptr);
    auto* car = dynamic_cast<CKZRCar*>(train->cars[1].get());
    ASSERT_NE(car, nullptr);
    CScript& objectScript = ScriptOf(*ats, "# object\n");
    CScript* carScript = AsScript(car->GetOrCreateScript());
    ASSERT_NE(carScript, nullptr);
    carScript->text = "# car\n";
    LayoutScript(""); // an empty text has no text record
    const std::u16string first = platform::Utf8ToUtf16((TestHome() / "first.kzrqj").string());
    const std::u16string second = platform::Utf8ToUtf16((TestHome() / "second.kzrqj").string());
    const std::int32_t saves = document->GetSaveCount();
    ASSERT_EQ(SaveLayoutFile(*document, first), S_OK);

    auto opened = std::make_unique<CKZRDocument>();
    opened->GetObjectList()->SetPartResolver([this](std::uint32_t id) { return list->FindPart(id); });
    ASSERT_EQ(OpenLayoutFile(*opened, first), kLayoutOpenOk);
    CKZRData* openedAts = opened->GetObjectList()->FindById(ats->id);
    ASSERT_NE(openedAts, nullptr);
    ASSERT_NE(openedAts->GetScript(), nullptr);
    EXPECT_EQ(AsScript(openedAts->GetScript())->text, "# object\n");
    EXPECT_EQ(AsScript(openedAts->GetScript())->functionName, objectScript.functionName);
    EXPECT_EQ(AsScript(openedAts->GetScript())->object, openedAts);
    auto* openedTrain = dynamic_cast<CKZRSYSTrain*>(opened->GetObjectList()->FindById(train->id));
    ASSERT_NE(openedTrain, nullptr);
    CTrainCar* openedCar = openedTrain->FindCar(car->id);
    ASSERT_NE(openedCar, nullptr);
    ASSERT_NE(openedCar->GetScript(), nullptr);
    EXPECT_EQ(AsScript(openedCar->GetScript())->text, "# car\n");
    EXPECT_EQ(AsScript(openedCar->GetScript())->car, openedCar);
    ASSERT_NE(opened->GetLayoutScript(), nullptr);
    EXPECT_EQ(AsScript(opened->GetLayoutScript())->text, "");
    EXPECT_EQ(AsScript(opened->GetLayoutScript())->functionName, "kzrevent");

    opened->SetSaveCount(saves);
    ASSERT_EQ(SaveLayoutFile(*opened, second), S_OK);
    const std::vector<std::string> written = ScriptRecords(ReadFileBytes(TestHome() / "first.kzrqj"));
    // Four records each of the object and car scripts, three of the layout
    // script (an empty text has no text record).
    ASSERT_EQ(written.size(), 11u);
    EXPECT_EQ(written, ScriptRecords(ReadFileBytes(TestHome() / "second.kzrqj")));
}

TEST_F(ScriptFile, AScriptNamingAnotherObjectIsReboundToItsOwnerWhenRead)
{
    CKZRData* ats = ATS();
    CScript& script = ScriptOf(*ats, "#OBJID=99\nimport kzrapi\ndef kzrevent_99(obj,ev,param):\n    pass\n");
    script.functionName = "kzrevent_99";
    const std::u16string path = platform::Utf8ToUtf16((TestHome() / "pasted.kzrqj").string());
    ASSERT_EQ(SaveLayoutFile(*document, path), S_OK);
    BootLog().Print("open pasted");
    auto opened = std::make_unique<CKZRDocument>();
    opened->GetObjectList()->SetPartResolver([this](std::uint32_t id) { return list->FindPart(id); });
    ASSERT_EQ(OpenLayoutFile(*opened, path), kLayoutOpenOk);
    CKZRData* read = opened->GetObjectList()->FindById(ats->id);
    ASSERT_NE(read, nullptr);
    ASSERT_NE(read->GetScript(), nullptr);
    const std::string id = std::to_string(ats->GetObjectId());
    EXPECT_EQ(AsScript(read->GetScript())->functionName, "kzrevent_" + id);
    EXPECT_EQ(AsScript(read->GetScript())->text,
              "#OBJID=" + id + "\nimport kzrapi\ndef kzrevent_" + id + "(obj,ev,param):\n    pass\n");
    EXPECT_EQ(LogLinesFrom("open pasted"),
              (std::vector<std::string>{"open pasted", "スクリプトのイベント関数名変更 部品ID[" + id + "]"}));
}

// Two objects that name one script id in the file: the first in the list
// keeps it and the later loses it, with one line; when the script read
// names neither, the first loses it with the reference error and the later
// takes it, rebound. Other scripts load as they were.
TEST_F(ScriptFile, AScriptClaimedTwiceIsLeftWithOneOwnerAndALogLine)
{
    const auto script = [](std::int32_t id) {
        const std::string n = std::to_string(id);
        return "#OBJID=" + n + "\nimport kzrapi\ndef kzrevent_" + n + "(obj,ev,param):\n    pass\n";
    };
    struct Case {
        const char* what;
        bool namesNeither; // the script the file gives both names object 99
    } cases[] = {{"twice", false}, {"neither", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Three new objects, in list order (the newest object first).
        CKZRData* other = ATS();
        CKZRData* later = ATS();
        CKZRData* first = ATS();
        std::vector<CKZRData*> order;
        for (CKZRData* o = list->GetFirst(); o; o = static_cast<CKZRData*>(o->GetNext()))
            if (o == first || o == later || o == other)
                order.push_back(o);
        ASSERT_EQ(order, (std::vector<CKZRData*>{first, later, other}));
        for (CKZRData* o : order)
            ScriptOf(*o, script(o->GetObjectId()));
        const std::int32_t laterScriptId = AsScript(later->script)->id;
        // The later object's script takes the first's id; the file is read
        // from the last object to the first, so the first's record is read
        // last and is the script both find.
        AsScript(later->script)->id = AsScript(first->script)->id;
        if (c.namesNeither)
            AsScript(first->script)->text = script(99);
        const std::u16string path = platform::Utf8ToUtf16((TestHome() / (std::string(c.what) + ".kzrqj")).string());
        ASSERT_EQ(SaveLayoutFile(*document, path), S_OK);
        const std::string marker = std::string("open ") + c.what;
        BootLog().Print("%s", marker.c_str());
        auto opened = std::make_unique<CKZRDocument>();
        opened->GetObjectList()->SetPartResolver([this](std::uint32_t id) { return list->FindPart(id); });
        ASSERT_EQ(OpenLayoutFile(*opened, path), kLayoutOpenOk);
        CKZRDataList* read = opened->GetObjectList();
        CKZRData* readFirst = read->FindById(first->id);
        CKZRData* readLater = read->FindById(later->id);
        CKZRData* readOther = read->FindById(other->id);
        ASSERT_TRUE(readFirst && readLater && readOther);
        const std::string firstId = std::to_string(first->GetObjectId());
        const std::string laterId = std::to_string(later->GetObjectId());
        if (!c.namesNeither) {
            ASSERT_NE(readFirst->GetScript(), nullptr);
            EXPECT_EQ(AsScript(readFirst->GetScript())->object, readFirst);
            EXPECT_EQ(AsScript(readFirst->GetScript())->text, script(first->GetObjectId()));
            EXPECT_EQ(readLater->GetScript(), nullptr);
            EXPECT_EQ(LogLinesFrom(marker),
                      (std::vector<std::string>{marker, "スクリプトの重複参照エラー：スクリプトクリア 部品ID[" +
                                                            laterId + "]"}));
        } else {
            EXPECT_EQ(readFirst->GetScript(), nullptr);
            ASSERT_NE(readLater->GetScript(), nullptr);
            EXPECT_EQ(AsScript(readLater->GetScript())->object, readLater);
            EXPECT_EQ(AsScript(readLater->GetScript())->text, script(later->GetObjectId()));
            EXPECT_EQ(
                LogLinesFrom(marker),
                (std::vector<std::string>{marker, "スクリプトの参照エラー：スクリプトクリア 部品ID[" + firstId + "]",
                                          "スクリプトのイベント関数名変更 部品ID[" + laterId + "]"}));
        }
        ASSERT_NE(readOther->GetScript(), nullptr);
        EXPECT_EQ(AsScript(readOther->GetScript())->text, script(other->GetObjectId()));
        EXPECT_EQ(AsScript(readOther->GetScript())->object, readOther);
        opened.reset();
        // The next case's file holds these objects too, as they were.
        AsScript(later->script)->id = laterScriptId;
        AsScript(first->script)->text = script(first->GetObjectId());
    }
}

} // namespace
} // namespace kzr_test
