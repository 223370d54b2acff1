// Event scripts: templates, chunk records, copies for a new owner, older
// texts and undo.
#include "scripting/script.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "core/io/chunk_record.h"
#include "core/io/disk_file.h"
#include "layout/objects/base/layout_object.h"
#include "platform/encoding/utf.h"
#include "support/chunk_bytes.h"
#include "support/file_bytes.h"
#include "support/test_home.h"
#include "tests/scripting/script_fixture.h"

namespace kzr_test {
namespace {

// Each UTF-16 unit goes out low byte first, so u"a\n" becomes the four bytes 61 00 0A 00. No count
// is written: callers put the number of units in front themselves, and the result is twice that
// many bytes long.
std::string LeUnits(const std::u16string& text)
{
    std::string bytes;
    for (char16_t unit : text) {
        bytes += static_cast<char>(unit & 0xFF);
        bytes += static_cast<char>(unit >> 8);
    }
    return bytes;
}

// The copy goes by the string's length, so the zero bytes that fill the 32-bit fields come
// through.
std::vector<std::uint8_t> Bytes(const std::string& text)
{
    return std::vector<std::uint8_t>(text.begin(), text.end());
}

// The owner decides the template: its type picks the event branches, its id goes into the header
// and the function name. A script without an owner gets the layout's form, with "#LAYOUT" and a
// plain "kzrevent".
TEST(Script, TemplatesListTheOwnersEvents)
{
    CKZRData point;
    point.typeCode = kTypeRailPoint;
    point.id = 12;
    CScript script;
    script.Init(1, nullptr);
    script.SetOwner(&point);
    script.MakeTemplate();
    EXPECT_EQ(script.functionName, "kzrevent_12");
    std::string expected = "#OBJID=12\nimport kzrapi\ndef kzrevent_12(obj,ev,param):\n    if ev == 'init':\n"
                           "        dummy = 1\n";
    // The text is compared whole, so the order of this list is part of the check. 'init' is
    // missing here because it opens the chain as the "if" above.
    for (const char* ev : {"broadcast", "timer", "time", "after", "frame", "keydown", "branch", "active", "view"})
        expected += std::string("    elif ev == '") + ev + "':\n        dummy = 1\n";
    EXPECT_EQ(script.text, expected);

    CScript layout;
    layout.Init(2, nullptr);
    layout.MakeTemplate();
    EXPECT_TRUE(layout.text.starts_with("#LAYOUT\nimport kzrapi\ndef kzrevent(obj,ev,param):\n"));
    EXPECT_TRUE(layout.text.ends_with("    elif ev == 'keydown':\n        dummy = 1\n"));

    // The train's list is the longest: the template still fits its buffer.
    CKZRData train;
    train.typeCode = kTypeSysTrain;
    // A ten-digit id, as long as a 32-bit id gets in decimal, so header and name are at their
    // longest. It is also above 2147483647: read back from the text as a signed number it is
    // -294967296, hence the cast below.
    train.id = 4000000000u;
    CScript trainScript;
    trainScript.SetOwner(&train);
    trainScript.MakeTemplate();
    EXPECT_LE(trainScript.text.size(), 1023u);
    EXPECT_TRUE(trainScript.text.starts_with("#OBJID=4000000000\n"));
    EXPECT_EQ(trainScript.GetObjectIdFromText(), static_cast<std::int32_t>(4000000000u));
}

TEST(Script, ChunkRecordsRoundTripByteExactAndAnEmptyTextHasNoTextRecord)
{
    CKZRData ats;
    ats.typeCode = kTypeSysATS;
    ats.id = 7;
    struct Case {
        std::string text;
        std::string expected;
    };
    // The first record holds the script's id 3 and the owner's id 7. Text and name are each a
    // count, the bytes and a closing zero that the count leaves out: "print(1)\n" counts 9 but
    // takes 10 bytes. An empty last record ends the script.
    const Case cases[] = {
        {"print(1)\n",
         ChunkBytes(0x70102, Le32(3) + Le32(7)) + ChunkBytes(0x70103, Le32(9) + "print(1)\n" + std::string(1, '\0')) +
             ChunkBytes(0x70104, Le32(10) + "kzrevent_7" + std::string(1, '\0')) + ChunkBytes(0x701FF, "")},
        {"", ChunkBytes(0x70102, Le32(3) + Le32(7)) +
                 ChunkBytes(0x70104, Le32(10) + "kzrevent_7" + std::string(1, '\0')) + ChunkBytes(0x701FF, "")},
    };
    const std::filesystem::path path = TestHome() / "script.bin";
    for (const Case& c : cases) {
        CScript script;
        script.Init(3, nullptr);
        script.SetOwner(&ats);
        script.text = c.text;
        {
            CDiskFile file;
            ASSERT_EQ(file.Create(platform::Utf8ToUtf16(path.string()), CDiskFile::kModeBinary), S_OK);
            ASSERT_EQ(script.Save(file), S_OK);
            ASSERT_EQ(file.Close(), S_OK);
        }
        EXPECT_EQ(ReadFileBytes(path), c.expected);

        CScript read;
        read.text = "old";
        CDiskFile file;
        ASSERT_EQ(file.Open(platform::Utf8ToUtf16(path.string()), CDiskFile::kModeBinary), S_OK);
        CChunkRecord record;
        EXPECT_EQ(record.Read(file), 0x70102u);
        // An empty text has no record of its own, so in the second case nothing read from the file
        // would replace "old". Whoever loads a script has to clear the text first.
        read.text.clear();
        // LoadChunk gets only the records between the id record, read above, and the end record. A
        // tag of 0 stops the loop too.
        for (std::uint32_t tag = record.Read(file); tag != 0x701FF && tag != 0; tag = record.Read(file))
            EXPECT_TRUE(read.LoadChunk(record));
        EXPECT_EQ(read.text, c.text);
        EXPECT_EQ(read.functionName, "kzrevent_7");
    }
}

TEST(Script, AStoredFunctionNameIsCutTo259BytesAndOtherTagsAreRefused)
{
    const std::filesystem::path path = TestHome() / "long.bin";
    // The record itself is well formed, its count matching its 300 bytes, so only the length of
    // the name is tested.
    WriteFileBytes(path, ChunkBytes(0x70104, Le32(300) + std::string(300, 'f') + std::string(1, '\0')) +
                             ChunkBytes(0x70105, Le32(0)));
    CDiskFile file;
    ASSERT_EQ(file.Open(platform::Utf8ToUtf16(path.string()), CDiskFile::kModeBinary), S_OK);
    CChunkRecord record;
    CScript script;
    record.Read(file);
    EXPECT_TRUE(script.LoadChunk(record));
    EXPECT_EQ(script.functionName, std::string(259, 'f'));
    record.Read(file);
    EXPECT_FALSE(script.LoadChunk(record));
}

using ScriptCopy = ScriptTest;

TEST_F(ScriptCopy, ACopyForANewOwnerRewritesOnlyTheHeaderAndTheDef)
{
    CKZRData* from = ATS();
    CKZRData* to = ATS();
    // The ids are changed before SetOwner and MakeTemplate run, so the template is written with 5.
    // With one digit on both sides the expected text keeps its length.
    from->id = 5;
    to->id = 9;
    CScript& script = ScriptOf(*from, "");
    script.SetOwner(from);
    script.MakeTemplate();
    // Two decoys: the old name outside a def, and an id line that is not the header. A plain
    // search and replace over the whole text would change both.
    script.text += "# calls kzrevent_5 by name\n#OBJID=5 stays\n";
    const std::string before = script.text;
    std::unique_ptr<CScript> copy(AsScript(ObjectScriptServices().CopyScript(script, 42, to)));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->id, 42);
    EXPECT_EQ(copy->functionName, "kzrevent_9");
    std::string expected = before;
    // find gives the first match, which is the header and not the decoy at the end.
    expected.replace(expected.find("#OBJID=5"), 8, "#OBJID=9");
    expected.replace(expected.find("def kzrevent_5"), 14, "def kzrevent_9");
    EXPECT_EQ(copy->text, expected);
    EXPECT_EQ(script.text, before);
}

TEST(Script, OlderTextsBecomeCommentsUnderAFreshTemplate)
{
    CKZRData ats;
    ats.typeCode = kTypeSysATS;
    ats.id = 3;
    const std::u16string old = u"if x:\r\n\tdo()\r\nend";
    CScript script;
    script.SetOwner(&ats);
    // These records are a tag, a byte length and the data, with no sum. The unknown 0x7777 has to
    // be stepped over by its length. The text's 17 units make a length of 4 + 34 = 38, the 4 being
    // the unit count.
    const std::string records = Le32(0x7777) + Le32(2) + "zz" + Le32(0x8000) +
                                Le32(static_cast<std::uint32_t>(4 + 2 * old.size())) +
                                Le32(static_cast<std::uint32_t>(old.size())) + LeUnits(old) + Le32(0x8001) + Le32(0);
    ASSERT_TRUE(script.ImportLegacyRecords(Bytes(records)));
    // Each line gets "# " in front, CR LF becomes a single LF and the tab one space, which gives
    // "#  do()". The last line had no line end and gets none.
    EXPECT_EQ(script.text, script.BuildTemplate() + "# if x:\n#  do()\n# end");

    // The older layout stream: held until the conversion after loading.
    const std::filesystem::path path = TestHome() / "old.bin";
    const std::u16string last = u"a\n";
    // Here the text record has no byte length to go by: two words, both 0, and the unit count
    // follow its tag. The record before it is again skipped by its length.
    WriteFileBytes(path, Le32(0x70150) + Le32(4) + "skip" + Le32(0x70103) + Le32(0) + Le32(0) +
                             Le32(static_cast<std::uint32_t>(last.size())) + LeUnits(last) + Le32(0x70102) + Le32(0));
    CDiskFile file;
    ASSERT_EQ(file.Open(platform::Utf8ToUtf16(path.string()), CDiskFile::kModeBinary), S_OK);
    CScript streamed;
    streamed.SetOwner(&ats);
    ASSERT_TRUE(streamed.ReadLegacyStream(file));
    EXPECT_TRUE(streamed.text.empty());
    // The template names the owner, so the owner must be set by now. The final line end of "a\n"
    // does not start another comment line.
    streamed.ConvertLegacyText();
    EXPECT_EQ(streamed.text, streamed.BuildTemplate() + "# a\n");
}

TEST(Script, DamagedOlderCountsAreRefused)
{
    struct Case {
        const char* what;
        std::string records;
    };
    // In the first case the length 8 leaves 4 bytes after the count, while 100 units would need
    // 200. 0xFFFFFFFF is -1 when read as signed. The last two lengths reach past the few bytes
    // that follow.
    const Case cases[] = {
        {"count past the record", Le32(0x8000) + Le32(8) + Le32(100) + "abcd"},
        {"negative count", Le32(0x8000) + Le32(8) + Le32(0xFFFFFFFF) + "abcd"},
        {"record past the data", Le32(0x8000) + Le32(1000) + Le32(1) + "ab"},
        {"skipped record past the data", Le32(0x1234) + Le32(0x7FFFFFFF) + "ab"},
    };
    for (const Case& c : cases) {
        CScript script;
        EXPECT_FALSE(script.ImportLegacyRecords(Bytes(c.records))) << c.what;
        EXPECT_TRUE(script.text.empty()) << c.what;
    }
    const std::filesystem::path path = TestHome() / "damaged.bin";
    // 0x40000000 units are 0x80000000 bytes, one more than a signed 32-bit number holds, so the
    // doubling must not be trusted to fit.
    const std::string streams[] = {
        Le32(0x70103) + Le32(0) + Le32(0) + Le32(0x40000000) + "ab",
        Le32(0x70103) + Le32(0) + Le32(0) + Le32(0xFFFFFFFF),
        Le32(0x70150) + Le32(0x7FFFFFF0) + "ab",
    };
    for (const std::string& bytes : streams) {
        WriteFileBytes(path, bytes);
        CDiskFile file;
        ASSERT_EQ(file.Open(platform::Utf8ToUtf16(path.string()), CDiskFile::kModeBinary), S_OK);
        CScript script;
        EXPECT_FALSE(script.ReadLegacyStream(file));
        // A refused stream may leave nothing behind that a later ConvertLegacyText would turn into
        // comments.
        EXPECT_FALSE(script.HasPendingLegacyText());
    }
}

using ScriptUndo = ScriptTest;

TEST_F(ScriptUndo, UndoRestoresTheTextAndTheNameOfEachOwnerKind)
{
    CKZRData* ats = ATS();
    CKZRSYSTrain* train = Train(nullptr, 1);
    CScript& objectScript = ScriptOf(*ats, "object text");
    CScript* carScript = AsScript(dynamic_cast<CKZRCar*>(train->cars[0].get())->GetOrCreateScript());
    ASSERT_NE(carScript, nullptr);
    carScript->text = "car text";
    CScript& layoutScript = LayoutScript("layout text");
    // The names are copied now because the loop overwrites functionName. The scripts are kept as
    // pointers, so the checks after the undo need it to restore the same object in place.
    std::vector<std::pair<CScript*, std::string>> scripts = {
        {&objectScript, objectScript.functionName},
        {carScript, carScript->functionName},
        {&layoutScript, layoutScript.functionName},
    };
    for (auto& [script, name] : scripts) {
        const std::string text = script->text;
        {
            // PushUndo has to come before the edit, as it records the state to return to. The
            // inner block ends the group before Undo is called, and each owner's group is undone
            // before the next one opens.
            CUndoGroupScope group(&document->Undo(), 13);
            EXPECT_TRUE(script->PushUndo());
        }
        script->text = "edited";
        script->functionName = "renamed";
        document->Undo().Undo();
        EXPECT_EQ(script->text, text);
        EXPECT_EQ(script->functionName, name);
    }
}

} // namespace
} // namespace kzr_test
