// The automatic sensor object: defaults, clamped settings with undo, its
// records in the layout file (both sizes of the filter record), the command
// list written with the sensor, and the command list operations with undo.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/io/chunk_record.h"
#include "core/io/disk_file.h"
#include "layout/objects/object_test_document.h"
#include "layout/objects/system/ats_commands.h"
#include "layout/objects/system/sys_ats.h"
#include "support/chunk_bytes.h"
#include "support/file_bytes.h"
#include "support/part_fixtures/part_fixtures.h"
#include "support/track_layout.h"

namespace {

using kzr_test::ChunkBytes;
using kzr_test::Le32;
using kzr_test::LeFloat;

// At most units - 1 characters are copied into the zeroed field, so the text always stays
// terminated; a 16-unit name keeps 15 characters. Longer text is cut without notice.
void SetText(char16_t* out, int units, const std::u16string& text)
{
    std::fill(out, out + units, u'\0');
    std::copy_n(text.begin(), std::min<std::size_t>(text.size(), static_cast<std::size_t>(units - 1)), out);
}

// The rule starts zeroed, so fields left empty compare equal to a cleared rule.
ATSStatusRule Rule(std::int32_t code, const std::u16string& name, const std::u16string& param)
{
    ATSStatusRule rule{};
    rule.code = code;
    SetText(rule.name, ATSStatusRule::kNameUnits, name);
    SetText(rule.param, ATSStatusRule::kParamUnits, param);
    return rule;
}

// Texts are compared up to their first zero unit, so both must be terminated, and anything left
// behind the terminator goes unnoticed.
void ExpectRule(const ATSStatusRule& a, const ATSStatusRule& b, const char* what)
{
    EXPECT_EQ(a.code, b.code) << what;
    EXPECT_EQ(std::u16string(a.name), std::u16string(b.name)) << what;
    EXPECT_EQ(std::u16string(a.param), std::u16string(b.param)) << what;
}

// Builds a field as it lies in a file, low byte first and padded with zeros to 2 * units bytes.
// Unlike SetText it reserves no terminator, so a text of full length fills the field.
std::string Utf16Field(const std::u16string& text, int units)
{
    std::string bytes(static_cast<std::size_t>(2 * units), '\0');
    for (std::size_t i = 0; i < text.size() && i < static_cast<std::size_t>(units); ++i) {
        bytes[2 * i] = static_cast<char>(text[i] & 0xFF);
        bytes[2 * i + 1] = static_cast<char>(text[i] >> 8);
    }
    return bytes;
}

// One rule takes 4 + 32 + 128 = 164 bytes in a file. The filter record tests cut and add up their
// data by this size.
std::string RuleBytes(std::int32_t code, const std::u16string& name, const std::u16string& param)
{
    return Le32(static_cast<std::uint32_t>(code)) + Utf16Field(name, 16) + Utf16Field(param, 64);
}

// Two documents hold the same part, so a sensor saved from doc can be made again in readDoc under
// the same object id without meeting the original.
class SysATSTest : public ::testing::Test {
protected:
    SysATSTest()
    {
        atsPart = doc.AddPart(kzr_test::ReadFixturePart(kzr_fixture::SystemPart(300, 0xF135)));
        readDoc.AddPart(kzr_test::ReadFixturePart(kzr_fixture::SystemPart(300, 0xF135)));
        doc.AddLayer(1);
        readDoc.AddLayer(1);
    }
    CKZRSYSATS* Make(TestTreeDocument& d, std::uint32_t id = 0)
    {
        // Creation is closed off in a group of its own, so later undos in a test meet the edits
        // first and leave the sensor in place.
        d.BeginUndoGroup(10);
        CKZRData* object = d.list.CreateObjectInTree(0, 1, d.parts.begin()->second.get(), id);
        d.EndUndoGroup();
        // The cast gives null when the factory chose another class for the part, which the tests
        // detect with their null checks.
        return dynamic_cast<CKZRSYSATS*>(object);
    }
    std::string Save(CKZRData& object, const char* name)
    {
        const auto path = kzr_test::TestFile(name);
        CDiskFile file;
        // These are expectations and not assertions, because a fatal assertion cannot be used in a
        // function that returns a value.
        EXPECT_EQ(file.Create(kzr_test::ToU16(path), CDiskFile::kModeBinary), S_OK);
        EXPECT_EQ(object.SaveKZR(file), S_OK);
        // The file is closed before its bytes are read back, so that nothing is still waiting in a
        // buffer.
        EXPECT_EQ(file.Close(), S_OK);
        return kzr_test::ReadFileBytes(path);
    }
    // Feeds the records to LoadKZR, then AfterLoad; the tags not taken.
    std::vector<std::uint32_t> Load(CKZRData& object, const std::string& bytes, const char* name)
    {
        const auto path = kzr_test::TestFile(name);
        kzr_test::WriteFileBytes(path, bytes);
        CDiskFile file;
        EXPECT_EQ(file.Open(kzr_test::ToU16(path), CDiskFile::kModeBinary), S_OK);
        std::vector<std::uint32_t> refused;
        CChunkRecord record;
        // Read returns tag 0 when no record is left, which ends the loop. A refused record is only
        // noted, and the records behind it are still offered.
        while (std::uint32_t tag = record.Read(file))
            if (!object.LoadKZR(record))
                refused.push_back(tag);
        // This runs once behind the last record, when settings and commands are all present.
        object.AfterLoad();
        return refused;
    }
    // The ids come out in list order, so comparing two results checks the order as well as the
    // content.
    static std::vector<std::int32_t> Ids(const CKZRSYSATS& ats)
    {
        std::vector<std::int32_t> ids;
        for (const ATSCommandRecord& c : ats.commands)
            ids.push_back(c.id);
        return ids;
    }

    TestTreeDocument doc;
    TestTreeDocument readDoc;
    CKZRParts* atsPart = nullptr;
};

TEST_F(SysATSTest, NewSensorDefaults)
{
    CKZRSYSATS* ats = Make(doc, 7);
    ASSERT_NE(ats, nullptr) << "the factory makes the sensor class for the sensor part";
    EXPECT_EQ(ats->name, u"ATS_7");
    EXPECT_EQ(ats->typeCode, kTypeSysATS);
    EXPECT_EQ(ats->className, std::string("CKZRSYSATS"));
    EXPECT_EQ(ats->scriptable, 1);
    EXPECT_EQ(ats->sensorLength, 20.0f);
    EXPECT_EQ(ats->speedFilterSpeed, 60.0f);
    // The four values are joined with a bitwise or, so a single non-zero field is enough to fail
    // the check.
    EXPECT_EQ(ats->snsMode | ats->newEngine | ats->bothDirections | ats->reservedMode, 0);
    EXPECT_EQ(ats->trainFilter, 0u);
    EXPECT_FALSE(ats->speedFilterOn);
    EXPECT_TRUE(ats->commands.empty());
}

TEST_F(SysATSTest, SettingsAreClampedAndUndoable)
{
    CKZRSYSATS* ats = Make(doc);
    // The length is kept within 1 to 8000 and the filter speed within 0 to 1000; a value outside
    // is moved to the limit. Each setter call opens its own undo group, also when clamping changed
    // the value.
    ats->SetSensorSettings(0.5f, 1, 0, 0);
    EXPECT_EQ(ats->sensorLength, 1.0f);
    ats->SetSensorSettings(9000.0f, 1, 0, 0);
    EXPECT_EQ(ats->sensorLength, 8000.0f);
    // Any non-zero value is stored as 1.
    ats->SetNewEngine(5);
    EXPECT_EQ(ats->newEngine, 1);
    ats->SetSpeedFilter(false, -5.0f, 0);
    EXPECT_EQ(ats->speedFilterSpeed, 0.0f);
    ats->SetSpeedFilter(true, 2000.0f, 0x9003);
    EXPECT_EQ(ats->speedFilterSpeed, 1000.0f);
    doc.Undo(); // one step restores all three speed-filter fields
    EXPECT_FALSE(ats->speedFilterOn);
    EXPECT_EQ(ats->speedFilterSpeed, 0.0f);
    EXPECT_EQ(ats->speedFilterCondition, 0);
    // These two undos take back the first speed filter call and the engine switch. The length must
    // still be 8000, since its own groups lie further down and have not been undone.
    doc.Undo();
    doc.Undo();
    EXPECT_EQ(ats->newEngine, 0);
    EXPECT_EQ(ats->sensorLength, 8000.0f);
    // The class number is added to a base of 0xF0000000, so class 3 becomes 0xF0000003.
    ats->SetTrainFilter(kATSFilterTrainClass + 3);
    EXPECT_EQ(ats->trainFilter, 0xF0000003u);
    doc.Undo();
    EXPECT_EQ(ats->trainFilter, 0u);

    // A record of a known type with another size is not taken.
    UndoRecord wrong;
    wrong.kind = kUndoKindObject;
    wrong.typeKey = KZRDataUndoInfo_ATS_PARAM::kUndoType;
    // The payload is all zeros, so if it were applied in spite of its size, the length below would
    // no longer be 8000.
    wrong.payload.assign(sizeof(KZRDataUndoInfo_ATS_PARAM) + 4, 0);
    EXPECT_FALSE(ats->ApplyUndo(wrong));
    EXPECT_EQ(ats->sensorLength, 8000.0f);
}

TEST_F(SysATSTest, SettingsAndCommandsReadBack)
{
    CKZRSYSATS* ats = Make(doc);
    // Every setting gets a value other than its default, and the four rules differ from each
    // other, so a swapped or missing field cannot pass.
    ats->sensorLength = 123.5f;
    ats->snsMode = 2;
    ats->newEngine = 1;
    ats->bothDirections = 1;
    ats->reservedMode = 9;
    ats->trainFilter = kATSFilterActive;
    ats->commonStatusFilter = Rule(0x9001, u"key", u"5");
    ats->commonStatusOperation = Rule(0x9105, u"count", u"2");
    ats->partStatusFilter = Rule(0x900D, u"part", u"7");
    ats->partStatusOperation = Rule(0x9182, u"p2", u"");
    ats->speedFilterOn = true;
    ats->speedFilterSpeed = 80.0f;
    ats->speedFilterCondition = 0x9004;
    // One command of each parameter kind: none, one value, several values
    // with quoted text; 0x1000 is stored with a wrong direction flag.
    struct Cmd {
        std::int32_t kind, target, code, time, flag;
        std::u16string param;
    };
    const Cmd cmds[] = {
        {0x2003, 40, 0x1000, 0, 0, u""},
        {kATSTargetDetectedTrain, 0, 0x3000, 1500, 0, u"200"},
        {0x3009, 41, 0x3192, -1, 0, u"1,\"texname\""},
    };
    for (const Cmd& c : cmds) {
        ATSCommandRecord* r = ats->AddCommand(0);
        // The block is filled directly, without the catalogue, which is how 0x1000 can be stored
        // with flag 0. The parameter starts zeroed and gets its text in the next step.
        r->block = ATSCommandBlock{c.kind, c.target, c.code, c.time, c.flag, {}};
        SetText(r->block.param, ATSCommandBlock::kParamUnits, c.param);
    }
    const std::vector<std::int32_t> ids = Ids(*ats);
    const std::string bytes = Save(*ats, "ats_roundtrip.kzr");

    // Commands are written last first.
    std::vector<std::int32_t> writtenIds;
    // Records have a 12-byte header with the tag first and the payload length at offset 4, and the
    // next record starts 12 + length bytes on. The condition makes sure a whole header is left
    // before it is read.
    for (std::size_t at = 0; at + 12 <= bytes.size();) {
        std::uint32_t tag, length;
        std::memcpy(&tag, bytes.data() + at, 4);
        std::memcpy(&length, bytes.data() + at + 4, 4);
        if (tag == CKZRSYSATS::kTagFilters) {
            // 664 is two 4-byte values plus four rules of 164 bytes.
            EXPECT_EQ(length, 664u);
        }
        if (tag == CKZRSYSATS::kTagCommandBegin) {
            std::int32_t id;
            // A command's payload starts with its id, directly behind the 12-byte header.
            std::memcpy(&id, bytes.data() + at + 12, 4);
            writtenIds.push_back(id);
        }
        at += 12 + length;
    }
    EXPECT_EQ(writtenIds, std::vector<std::int32_t>(ids.rbegin(), ids.rend()));

    // The sensor is made again under its old id in the second document, as it would be when a
    // layout is opened.
    CKZRSYSATS* loaded = Make(readDoc, ats->GetObjectId());
    ASSERT_NE(loaded, nullptr);
    EXPECT_TRUE(Load(*loaded, bytes, "ats_roundtrip.kzr").empty());
    EXPECT_EQ(loaded->sensorLength, 123.5f);
    EXPECT_EQ(loaded->snsMode, 2);
    EXPECT_EQ(loaded->newEngine, 1);
    EXPECT_EQ(loaded->bothDirections, 1);
    EXPECT_EQ(loaded->reservedMode, 9);
    EXPECT_EQ(loaded->trainFilter, kATSFilterActive);
    ExpectRule(loaded->commonStatusFilter, ats->commonStatusFilter, "common filter");
    ExpectRule(loaded->commonStatusOperation, ats->commonStatusOperation, "common operation");
    ExpectRule(loaded->partStatusFilter, ats->partStatusFilter, "part filter");
    ExpectRule(loaded->partStatusOperation, ats->partStatusOperation, "part operation");
    EXPECT_TRUE(loaded->speedFilterOn);
    EXPECT_EQ(loaded->speedFilterSpeed, 80.0f);
    EXPECT_EQ(loaded->speedFilterCondition, 0x9004);
    // The file holds the commands last first, so the loader has to turn them round to arrive at
    // the original order, with the ids unchanged.
    ASSERT_EQ(Ids(*loaded), ids);
    for (std::size_t i = 0; i < std::size(cmds); ++i) {
        const ATSCommandRecord& r = loaded->commands[i];
        SCOPED_TRACE(i);
        // The owner is a pointer and cannot come from the file; it must be set to the sensor that
        // loaded the command.
        EXPECT_EQ(r.owner, loaded);
        EXPECT_EQ(r.block.targetKind, cmds[i].kind);
        EXPECT_EQ(r.block.targetId, cmds[i].target);
        EXPECT_EQ(r.block.code, cmds[i].code);
        EXPECT_EQ(r.block.time, cmds[i].time);
        EXPECT_EQ(std::u16string(r.block.param), cmds[i].param);
    }
    // The loop above leaves the flag out because it is not taken as stored: 0x1000 was saved with
    // 0 and gets 2 from its catalogue row.
    EXPECT_EQ(loaded->commands[0].block.directionFlag, 2) << "the flag follows the catalogue on load";
    // Ids grow as commands are appended, so the last is the greatest. The maximum must follow the
    // loaded ids, otherwise a new command could receive one already in use.
    EXPECT_EQ(loaded->GetMaxCommandId(), ids.back());
}

TEST_F(SysATSTest, FilterRecordOfEitherSize)
{
    // In the file each operation comes before its filter, first the common pair and then the part
    // pair. The third rule has code 0, so its junk texts must be cleared and not kept.
    const std::string rules = RuleBytes(0x9116, u"op", u"1") + RuleBytes(0x9001, u"flt", u"2") +
                              RuleBytes(0, u"junk", u"junk") + RuleBytes(0x9003, u"pf", u"3");
    const std::string payload = Le32(4) + Le32(0xF2000000) + rules;
    ASSERT_EQ(payload.size(), 664u);
    // The longer form has 16 bytes more, 680 in all. Both sizes must give the same settings, with
    // the extra bytes left unused.
    for (const std::string& body : {payload, payload + std::string(16, '\x7F')}) {
        SCOPED_TRACE(body.size());
        CKZRSYSATS* ats = Make(readDoc);
        EXPECT_TRUE(Load(*ats, ChunkBytes(CKZRSYSATS::kTagFilters, body), "ats_filters.kzr").empty());
        EXPECT_EQ(ats->reservedMode, 4);
        EXPECT_EQ(ats->trainFilter, kATSFilterInactive);
        ExpectRule(ats->commonStatusOperation, Rule(0x9116, u"op", u"1"), "common operation");
        ExpectRule(ats->commonStatusFilter, Rule(0x9001, u"flt", u"2"), "common filter");
        ExpectRule(ats->partStatusOperation, ATSStatusRule{}, "unused rule is zeroed");
        ExpectRule(ats->partStatusFilter, Rule(0x9003, u"pf", u"3"), "part filter");
    }
    // Unterminated texts come back terminated; a short record changes nothing.
    CKZRSYSATS* ats = Make(readDoc);
    // The 160 letters fill the name's 32 bytes and the parameter's 128 bytes without a terminator,
    // and the other three rules follow from offset 164. Loading has to give up the last unit of
    // each text, which leaves 15 and 63 characters.
    std::string full = Le32(0) + Le32(0) + Le32(0x9001) + std::string(160, 'A') + rules.substr(164);
    Load(*ats, ChunkBytes(CKZRSYSATS::kTagFilters, full), "ats_unterminated.kzr");
    EXPECT_EQ(std::u16string(ats->commonStatusOperation.name).size(), 15u);
    EXPECT_EQ(std::u16string(ats->commonStatusOperation.param).size(), 63u);
    CKZRSYSATS* shortOne = Make(readDoc);
    // 600 bytes still contain the train filter and the first rule, but the record is taken whole
    // or not at all, so both keep their defaults.
    Load(*shortOne, ChunkBytes(CKZRSYSATS::kTagFilters, payload.substr(0, 600)), "ats_short.kzr");
    EXPECT_EQ(shortOne->trainFilter, 0u);
    EXPECT_EQ(shortOne->commonStatusOperation.code, 0);
}

TEST_F(SysATSTest, CommandListOperationsAndTheirUndo)
{
    CKZRSYSATS* ats = Make(doc);
    // The times 0, 100, 200, 300 and 400 mark the commands, so a restored one can be recognised by
    // its content as well as by its id.
    for (int i = 0; i < 5; ++i)
        ats->AddCommandUndoable(0)->block.time = 100 * i;
    const std::vector<std::int32_t> five = Ids(*ats);
    ASSERT_EQ(five.size(), 5u);

    // Insert after row 2: the new command is row 3, one undo removes it.
    ATSCommandRecord* inserted = ats->AddCommandUndoable(five[2]);
    ASSERT_NE(inserted, nullptr);
    const std::int32_t newId = inserted->id;
    EXPECT_EQ(ats->FindCommandIndex(newId), 3);
    // The new command stands in the middle but has the highest id, so ids do not tell a command's
    // position.
    EXPECT_GT(newId, five[4]);
    doc.Undo();
    EXPECT_EQ(Ids(*ats), five);

    // Deleting the first command and undoing puts it back first, same id.
    ats->DeleteCommandUndoable(five[0]);
    EXPECT_EQ(ats->FindCommandIndex(five[0]), -1);
    doc.Undo();
    EXPECT_EQ(Ids(*ats), five);
    EXPECT_EQ(ats->commands[0].block.time, 0);

    // Moves are undoable and restore the order.
    ats->MoveCommandUp(five[3]);
    EXPECT_EQ(ats->FindCommandIndex(five[3]), 2);
    ats->MoveCommandDown(five[0]);
    EXPECT_EQ(ats->FindCommandIndex(five[0]), 1);
    ats->MoveCommandUp(five[0]); // back to the top
    ats->MoveCommandUp(five[0]); // first already: nothing, no undo step
    const std::size_t groups = doc.groups.size();
    ats->MoveCommandDown(five[4]); // last already
    EXPECT_EQ(doc.groups.size(), groups);
    // Exactly three undos restore the order. Had the call on the first command also opened a
    // group, one move would still be in effect here.
    doc.Undo();
    doc.Undo();
    doc.Undo();
    EXPECT_EQ(Ids(*ats), five);

    // An edit of a command's block is one undo step.
    ATSCommandBlock block = ats->commands[1].block;
    block.code = 0x3000;
    block.time = 42;
    ats->SetCommandBlock(five[1], block);
    EXPECT_EQ(ats->commands[1].block.code, 0x3000);
    doc.Undo();
    EXPECT_EQ(ats->commands[1].block.code, 0);
    EXPECT_EQ(ats->commands[1].block.time, 100);

    // Sorting compares times as unsigned numbers.
    ats->commands[2].block.time = -1;
    ats->commands[3].block.time = 0;
    ats->SortCommands();
    EXPECT_EQ(ats->commands.front().block.time, 0);
    EXPECT_EQ(ats->commands.back().block.time, -1);
}

TEST_F(SysATSTest, CopyKeepsSettingsAndGivesCommandsNewIds)
{
    CKZRSYSATS* ats = Make(doc);
    ats->speedFilterOn = true;
    ats->speedFilterSpeed = 30.0f;
    ats->partStatusFilter = Rule(0x9001, u"k", u"1");
    ats->AddCommand(0)->block.code = 0x7000;
    ats->AddCommand(0)->block.code = 0x7001;
    // The copy is made in the same document, where command ids shared by two sensors would be
    // ambiguous.
    CKZRSYSATS* copy = Make(doc);
    copy->CopyData(*ats);
    EXPECT_TRUE(copy->speedFilterOn);
    EXPECT_EQ(copy->speedFilterSpeed, 30.0f);
    ExpectRule(copy->partStatusFilter, ats->partStatusFilter, "part filter");
    ASSERT_EQ(copy->commands.size(), 2u);
    EXPECT_EQ(copy->commands[1].block.code, 0x7001);
    for (const ATSCommandRecord& c : copy->commands) {
        // A copied record must point to its new sensor; if it kept the old owner, the copy would
        // refer back to the original.
        EXPECT_EQ(c.owner, copy);
        EXPECT_EQ(ats->FindCommandIndex(c.id), -1);
    }
}

// One record of the older stream: tag, length, payload.
std::string Old(std::uint32_t tag, const std::string& payload)
{
    // The older header is only tag and length, eight bytes, against twelve in the newer records,
    // so ChunkBytes cannot be used for these streams.
    return Le32(tag) + Le32(static_cast<std::uint32_t>(payload.size())) + payload;
}

// An old slot takes 16 bytes and its parameter is a single number, which the conversion turns into
// text.
std::string Slot(std::uint32_t kind, std::uint32_t target, std::uint32_t code, std::int32_t param)
{
    return Le32(kind) + Le32(target) + Le32(code) + Le32(static_cast<std::uint32_t>(param));
}

TEST_F(SysATSTest, OlderCommandSlotsAreConverted)
{
    struct Case {
        std::uint32_t kind, target, code;
        std::int32_t param;
        std::int32_t newKind, newCode, flag;
        std::u16string text;
    };
    // Old kind 3 becomes a detected train when its target is 0xF0000000 and 0x3009 otherwise. Some
    // codes move, such as 0x303A to 0x19103, where the parameter 4 also gains a second value and
    // becomes "4,1". A code that takes no parameter drops the number, as 0x1000 does with its 7.
    const Case cases[] = {
        {1, 5, 0x1000, 7, 0x2003, 0x1000, 2, u""},
        {2, 6, 0x2001, 3, 0x1003, 0x2001, 0, u"3"},
        {3, 0xF0000000, 0x3000, 150, kATSTargetDetectedTrain, 0x3000, 0, u"150"},
        {3, 12, 0x303A, 4, 0x3009, 0x19103, 0, u"4,1"},
        {3, 12, 0x3039, 9, 0x3009, 0x19102, 0, u"9"},
        {4, 3, 0x3044, 1, 0x1002, 0x3166, 0, u""},
        {7, 8, 0x7001, 0, 0x3007, 0x7001, 0, u""},
        {8, 2, 0x8000, 2, 0x1004, 0x8000, 0, u"2"},
        {9, 1, 0x9419, 5, 0x3005, 0x9419, 0, u""},
        {15, 0, 0x9000, -3, kATSTargetSystem, 0x19002, 0, u"-3"},
        {15, 0, 0x9004, 6, kATSTargetSystem, 0x19004, 0, u"6,1"},
        {42, 9, 0x9003, 8, 0, 0x19003, 0, u"8,1"}, // unknown old kind: kind 0
    };
    CKZRSYSATS* ats = Make(doc);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        ATSCommandRecord* r = ats->ConvertOldCommand(c.kind, static_cast<std::int32_t>(c.target), c.code, c.param);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->block.targetKind, c.newKind);
        // The target is carried over unchanged, even the special value 0xF0000000.
        EXPECT_EQ(r->block.targetId, static_cast<std::int32_t>(c.target));
        EXPECT_EQ(r->block.code, c.newCode);
        // The old slot has no direction flag, so the 2 for 0x1000 has to be supplied by the
        // conversion.
        EXPECT_EQ(r->block.directionFlag, c.flag);
        EXPECT_EQ(r->block.time, 0);
        EXPECT_EQ(std::u16string(r->block.param), c.text);
    }
    // Codes the conversion does not know make no command.
    for (std::uint32_t unknown : {0u, 0x3038u, 0x9005u, 0x12345u})
        EXPECT_EQ(ats->ConvertOldCommand(3, 1, unknown, 1), nullptr) << unknown;
    // An unknown kind still makes a command with kind 0, but an unknown code makes none, so the
    // list holds exactly one command per case.
    EXPECT_EQ(ats->commands.size(), std::size(cases));
}

TEST_F(SysATSTest, OlderSectionsFullAndShort)
{
    const std::string name = Utf16Field(u"古いATS", 48);
    // The record is 128 bytes: two values, six slots of 16 bytes and two rules of three numbers. A
    // rule is stored as name number, code and value, so 12, 0x9001, 5 becomes a rule with the name
    // "12" and the parameter "5".
    const std::string filters = Le32(3) + Le32(0xF1000000) + Slot(6, 44, 0x6000, 0) + Slot(0, 0, 0, 0) +
                                Slot(3, 0xF0000000, 0x3001, 300) + Slot(1, 1, 0x3038, 0) + Slot(0, 0, 0, 0) +
                                Slot(0, 0, 0, 0) + Le32(12) + Le32(0x9001) + Le32(5) + Le32(34) + Le32(0x9105) +
                                Le32(static_cast<std::uint32_t>(-2));
    // This record brings two more slots and then eight times, as many as there are slots in both
    // records together.
    std::string more = Le32(0) + Slot(5, 7, 0x5000, 0) + Slot(2, 8, 0x2000, 2);
    for (std::uint32_t t = 1; t <= 8; ++t)
        more += Le32(100 * t);
    more += std::string(32, '\0');
    // The first rule has code 0 and is cleared although its value is 9. The second gives the name
    // "77" and the parameter "4".
    const std::string partRules = Le32(0) + Le32(0) + Le32(9) + Le32(77) + Le32(0x9182) + Le32(4);
    // The unknown record 0x20A99 must be skipped by its length, and the empty 0x20A12 ends the
    // sensor, so the text behind it is not read.
    const std::string stream = Old(0x20A13, name) + Old(0x20A14, LeFloat(55.5f)) + Old(0x20A16, Le32(1)) +
                               Old(0x20A99, "abc") + Old(0x20A15, filters) + Old(0x20A17, more) +
                               Old(0x20A18, partRules) + Old(0x20A12, "") + "rest";
    const auto path = kzr_test::TestFile("ats_old.bin");
    kzr_test::WriteFileBytes(path, stream);
    CKZRSYSATS* ats = Make(readDoc);
    {
        CDiskFile file;
        ASSERT_EQ(file.Open(kzr_test::ToU16(path), CDiskFile::kModeBinary), S_OK);
        // The second argument chooses the form of the stream: false for the full one, true for the
        // short one.
        EXPECT_TRUE(ats->LoadOldFormatATS(file, false));
    }
    EXPECT_EQ(ats->name, u"古いATS");
    EXPECT_EQ(ats->sensorLength, 55.5f);
    EXPECT_EQ(ats->snsMode, 1);
    EXPECT_EQ(ats->reservedMode, 3);
    EXPECT_EQ(ats->trainFilter, kATSFilterActive);
    ExpectRule(ats->commonStatusFilter, Rule(0x9001, u"12", u"5"), "common filter");
    ExpectRule(ats->commonStatusOperation, Rule(0x9105, u"34", u"-2"), "common operation");
    ExpectRule(ats->partStatusFilter, ATSStatusRule{}, "a rule with code 0 is cleared");
    ExpectRule(ats->partStatusOperation, Rule(0x9182, u"77", u"4"), "part operation");
    // Four slots made commands (empty and unknown codes make none); the
    // times go to the first commands in order.
    ASSERT_EQ(ats->commands.size(), 4u);
    // Times are dealt out to commands, not to slots. 0x5000 stood in the seventh slot but is the
    // third command made, so it gets 300 and not 700.
    const std::int32_t codes[] = {0x6000, 0x3001, 0x5000, 0x2000};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(ats->commands[i].block.code, codes[i]) << i;
        EXPECT_EQ(ats->commands[i].block.time, static_cast<std::int32_t>(100 * (i + 1))) << i;
    }
    EXPECT_EQ(std::u16string(ats->commands[3].block.param), u"2");

    // The short form knows only the name and the length.
    const std::string shortStream = Old(0x20A03, name) + Old(0x20A04, LeFloat(12.0f)) + Old(0x20A15, filters) +
                                    Old(0x20A02, "");
    kzr_test::WriteFileBytes(path, shortStream);
    CKZRSYSATS* oldest = Make(readDoc);
    {
        CDiskFile file;
        ASSERT_EQ(file.Open(kzr_test::ToU16(path), CDiskFile::kModeBinary), S_OK);
        // In the short form the filter record is passed over even though it is complete, so the
        // train filter stays 0 and no commands are made.
        EXPECT_TRUE(oldest->LoadOldFormatATS(file, true));
    }
    EXPECT_EQ(oldest->name, u"古いATS");
    EXPECT_EQ(oldest->sensorLength, 12.0f);
    EXPECT_EQ(oldest->trainFilter, 0u);
    EXPECT_TRUE(oldest->commands.empty());

    // A short filter record is skipped; a record running past the file stops.
    kzr_test::WriteFileBytes(path, Old(0x20A15, filters.substr(0, 40)) + Old(0x20A12, ""));
    CKZRSYSATS* damaged = Make(readDoc);
    {
        CDiskFile file;
        ASSERT_EQ(file.Open(kzr_test::ToU16(path), CDiskFile::kModeBinary), S_OK);
        EXPECT_TRUE(damaged->LoadOldFormatATS(file, false));
    }
    EXPECT_TRUE(damaged->commands.empty());
    // The header announces 100 bytes but only 22 follow it, so unlike the short record above this
    // one makes the reader fail.
    kzr_test::WriteFileBytes(path, Old(0x20A17, more).substr(0, 30));
    {
        CDiskFile file;
        ASSERT_EQ(file.Open(kzr_test::ToU16(path), CDiskFile::kModeBinary), S_OK);
        EXPECT_FALSE(damaged->LoadOldFormatATS(file, false));
    }
}

} // namespace
