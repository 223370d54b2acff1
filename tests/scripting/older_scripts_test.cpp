// Scripts of older layouts: the script block's texts reach the scripts the
// layout and its objects name, as comment lines under a fresh template; a
// damaged text ends the block and the layout still opens.
#include <filesystem>

#include "core/base/app_log.h"
#include "layout/document/file/layout_file.h"
#include "layout/document/file/older_layout.h"
#include "support/file_bytes.h"
#include "support/older_layout_bytes.h"
#include "tests/scripting/script_fixture.h"

namespace kzr_test {
namespace {

using OlderScripts = ScriptTest;

// The older text records of one script: 0x70103 {unused, count, units},
// then the end record 0x70102.
std::string OlderText(const std::u16string& text, std::int32_t count = -1)
{
    std::string units;
    for (char16_t unit : text)
        units += std::string{static_cast<char>(unit & 0xFF), static_cast<char>(unit >> 8)};
    const std::uint32_t n = static_cast<std::uint32_t>(count < 0 ? static_cast<std::int32_t>(text.size()) : count);
    return OldRecordBytes(0x70103, Le32(0) + Le32(n) + units) + OldHead(0x70102);
}

std::unique_ptr<CKZRDocument> OpenOlder(const std::string& body, const std::string& name)
{
    InstallOlderLayoutReader();
    OlderLayoutBytes bytes;
    bytes.title = u"older";
    bytes.body = body;
    const auto path = TestFile(name);
    WriteFileBytes(path, bytes.Build());
    auto document = std::make_unique<CKZRDocument>();
    document->ResetForLoad();
    EXPECT_EQ(OpenLayoutFile(*document, ToU16(path)), kLayoutOpenOk);
    return document;
}

TEST_F(OlderScripts, TheLayoutScriptTakesItsOlderTextAsComments)
{
    struct Case {
        const char* what;
        std::string block;
    };
    const Case cases[] = {
        // The script's records inside its record, and after a record that
        // holds only the id.
        {"inside", OldRecordBytes(0x70101, Le32(7) + OlderText(u"print 1\r\nprint 2"))},
        {"after", OldRecordBytes(0x70101, Le32(7)) + OlderText(u"print 1\r\nprint 2")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto older = OpenOlder(OldInt(0x70010, 7) + OldHead(0x70001) + c.block + OldHead(0x70002),
                               std::string("older_script_") + c.what + ".krx");
        CScript* script = AsScript(older->GetLayoutScript());
        ASSERT_NE(script, nullptr);
        EXPECT_EQ(script->id, 7);
        EXPECT_NE(script->text.find("# print 1\n# print 2"), std::string::npos) << script->text;
        // A new script never takes the id of one that was read.
        EXPECT_GT(older->TakeNextScriptId(), 7);
        older.reset();
    }
}

TEST_F(OlderScripts, ADamagedTextEndsTheBlockAndTheLayoutStillOpens)
{
    const std::string block = OldHead(0x70001) + OldRecordBytes(0x70101, Le32(3) + OlderText(u"# kept")) +
                              OldRecordBytes(0x70101, Le32(4) + OlderText(u"x", 0x7FFFFFF)) +
                              OldRecordBytes(0x70101, Le32(5) + OlderText(u"# after")) + OldHead(0x70002);
    auto older = OpenOlder(OldInt(0x70010, 3) + block + OldInt(0x10092, 0), "older_script_damaged.krx");
    CScript* script = AsScript(older->GetLayoutScript());
    ASSERT_NE(script, nullptr);
    EXPECT_NE(script->text.find("# # kept"), std::string::npos);
    // The records after the block are still read.
    EXPECT_TRUE(older->StartSettings().lowerLand);
    older.reset();
}

// An older layout naming a layout script it does not hold opens without
// one, and says so in the application log; its other scripts stay.
TEST_F(OlderScripts, AMissingLayoutScriptIsLoggedAndTheLayoutOpens)
{
    const std::string block = OldHead(0x70001) + OldRecordBytes(0x70101, Le32(3) + OlderText(u"# three")) +
                              OldHead(0x70002);
    BootLog().Print("open older");
    auto older = OpenOlder(OldInt(0x70010, 9) + block, "older_script_missing.krx");
    EXPECT_EQ(older->GetLayoutScript(), nullptr);
    std::vector<std::string> scriptLines;
    for (const std::string& line : LogLinesFrom("open older"))
        if (line.rfind("ERROR", 0) == 0 || line.find("スクリプト") != std::string::npos)
            scriptLines.push_back(line);
    EXPECT_EQ(scriptLines, std::vector<std::string>{"ERROR Layout Script load (9)"});
    older.reset();
}

} // namespace
} // namespace kzr_test
