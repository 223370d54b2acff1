// Scripts in layout files: the layout's, an object's and a car's script are
// read back, bound to their owners and written again unchanged.
#include <filesystem>

#include "layout/document/layout_file.h"
#include "layout/parts/parts_catalog.h"
#include "layout/parts/parts_library.h"
#include "platform/utf.h"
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
    CScript* carScript = car->GetOrCreateScript();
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
    EXPECT_EQ(openedAts->GetScript()->text, "# object\n");
    EXPECT_EQ(openedAts->GetScript()->functionName, objectScript.functionName);
    EXPECT_EQ(openedAts->GetScript()->object, openedAts);
    auto* openedTrain = dynamic_cast<CKZRSYSTrain*>(opened->GetObjectList()->FindById(train->id));
    ASSERT_NE(openedTrain, nullptr);
    CTrainCar* openedCar = openedTrain->FindCar(car->id);
    ASSERT_NE(openedCar, nullptr);
    ASSERT_NE(openedCar->GetScript(), nullptr);
    EXPECT_EQ(openedCar->GetScript()->text, "# car\n");
    EXPECT_EQ(openedCar->GetScript()->car, openedCar);
    ASSERT_NE(opened->GetLayoutScript(), nullptr);
    EXPECT_EQ(opened->GetLayoutScript()->text, "");
    EXPECT_EQ(opened->GetLayoutScript()->functionName, "kzrevent");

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
    auto opened = std::make_unique<CKZRDocument>();
    opened->GetObjectList()->SetPartResolver([this](std::uint32_t id) { return list->FindPart(id); });
    ASSERT_EQ(OpenLayoutFile(*opened, path), kLayoutOpenOk);
    CKZRData* read = opened->GetObjectList()->FindById(ats->id);
    ASSERT_NE(read, nullptr);
    ASSERT_NE(read->GetScript(), nullptr);
    const std::string id = std::to_string(ats->GetObjectId());
    EXPECT_EQ(read->GetScript()->functionName, "kzrevent_" + id);
    EXPECT_EQ(read->GetScript()->text,
              "#OBJID=" + id + "\nimport kzrapi\ndef kzrevent_" + id + "(obj,ev,param):\n    pass\n");
}

} // namespace
} // namespace kzr_test
