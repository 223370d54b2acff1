// The commands every object carries out: status operators of the three
// scopes, copies between scopes, locks, program-only codes, the queue's
// timing, and the keys made from parameters.
#include <limits>

#include <gtest/gtest.h>

#include "layout/objects/base/object/layout_object.h"
#include "sim/base_behaviour.h"
#include "sim/command_params.h"
#include "sim/object_run_record.h"
#include "sim/run_fixture.h"

namespace kzr_test {
namespace {

// Gives commands to a single object with id 7 and checks the values and log lines they leave. Most
// tests go through Run, which calls ExecCommand directly; the delay test uses PostCommand and
// frames, and the last two call the parameter readers with a hand-made scope. Results end up in
// one of three tables: the document's common status, the object's own data status, or the status
// of the process attached to the command. The constructor calls ViewerInit, so each test begins
// with the object's run already started.
class BaseExecutorTest : public ::testing::Test {
protected:
    BaseExecutorTest()
    {
        part = doc.AddPart(MakeSquarePart(500, 10.0f));
        object = doc.list.CreateObject(part, 7);
        object->ViewerInit();
    }

    // Runs the command on the object and gives the last log line's detail.
    std::string Run(const ATSRunCommand& command)
    {
        // A command with bad parameters still counts as handled: ExecCommand returns true and the
        // log says "param error". False means that the code is not one of the base's.
        EXPECT_TRUE(object->ExecCommand(command, 1)) << std::hex << command.code;
        return doc.atsLog.Entries().empty() ? std::string("<no line>") : doc.atsLog.Entries().back().status;
    }

    RunDocument doc;
    CKZRParts* part = nullptr;
    CKZRData* object = nullptr;
};

// All rows work on the same "Key", each starting from the value the row before left, so their
// order matters. For example, the text "12ab" becomes the integer 12, then the real 12, is
// multiplied by 0.5 to 6, and ends as the text "6.000000".
TEST_F(BaseExecutorTest, CommonStatusOperatorsFollowTheirTable)
{
    // The smallest 64-bit integer has no positive counterpart. Dividing it by -1 must give it back
    // unchanged, the remainder by -1 must be 0, and 0 minus it must wrap round to itself.
    constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
    // Division and remainder by 0 are refused and leave the value alone. The remainder keeps the
    // sign of the left side, so -7 by 3 gives -1.
    struct Case {
        std::int32_t code;
        std::vector<ATSParamToken> params;
        std::string detail;
    } cases[] = {
        // A missing value is made empty; an empty value takes no number.
        {0x19003, {TextToken("Key"), IntToken(100)}, "param error"},
        {0x19001, {TextToken("Key"), IntToken(0)}, "INT64 : 0(0X0)"},
        {0x19003, {TextToken("Key"), IntToken(100)}, "INT64 : 100(0X64)"},
        {0x19001, {TextToken("Key"), IntToken(7)}, "INT64 : 7(0X7)"},
        {0x19006, {TextToken("Key"), IntToken(0)}, "param error"},
        {0x19001, {TextToken("Key"), IntToken(-7)}, "INT64 : -7(-0X7)"},
        {0x1900A, {TextToken("Key"), IntToken(3)}, "INT64 : -1(-0X1)"},
        {0x1900A, {TextToken("Key"), IntToken(0)}, "param error"},
        {0x19002, {TextToken("Key")}, "INT64 : 0(0X0)"},
        {0x1900B, {TextToken("Key")}, "INT64 : -1(-0X1)"},
        {0x19001, {TextToken("Key"), TextToken("12ab")}, "TEXT : 12ab"},
        {0x19011, {TextToken("Key")}, "INT64 : 12(0XC)"},
        {0x19010, {TextToken("Key")}, "FLOAT : 12"},
        {0x19005, {TextToken("Key"), FloatToken(0.5)}, "FLOAT : 6"},
        {0x19007, {TextToken("Key"), IntToken(1)}, "param error"}, // bits of a FLOAT
        {0x19012, {TextToken("Key")}, "TEXT : 6.000000"},
        {0x19003, {TextToken("Key"), IntToken(1)}, "param error"}, // a TEXT takes no number
        {0x19001, {TextToken("Key"), IntToken(kMin)}, "INT64 : -9223372036854775808(-0X8000000000000000)"},
        {0x19006, {TextToken("Key"), IntToken(-1)}, "INT64 : -9223372036854775808(-0X8000000000000000)"},
        {0x1900A, {TextToken("Key"), IntToken(-1)}, "INT64 : 0(0X0)"},
        {0x19004, {TextToken("Key"), IntToken(kMin)}, "INT64 : -9223372036854775808(-0X8000000000000000)"},
        // Too few parameters change nothing.
        {0x19001, {TextToken("Key")}, "param error"},
        {0x19011, {}, "param error"},
        // A real parameter names no value to make.
        {0x19002, {FloatToken(1.5)}, "param error"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Run(Command(c.code, c.params)), c.detail) << std::hex << c.code << " " << c.detail;
    // The last row failed, and its line still names the command, so refused commands are logged
    // too.
    EXPECT_EQ(doc.atsLog.Entries().back().command, "common status = 0");
}

// A status token as the second parameter stands for the value of that status: Target 2 plus Other
// 5 gives 7. A name that is not found is an error and does not count as zero.
TEST_F(BaseExecutorTest, StatusNamedOperandCombinesByValueType)
{
    doc.common.Get("Target")->SetInt64(2);
    doc.common.Get("Other")->SetInt64(5);
    EXPECT_EQ(Run(Command(0x19003, {TextToken("Target"), StatusToken("Other")})), "INT64 : 7(0X7)");
    EXPECT_EQ(Run(Command(0x19003, {TextToken("Target"), StatusToken("Missing")})), "param error");
    // The operand is found in the common table, not in the object's own.
    SetStatusData(*object, "Own")->SetInt64(100);
    EXPECT_EQ(Run(Command(0x19003, {TextToken("Target"), StatusToken("Own")})), "param error");
    // "= param" with a status name copies the value, keeping the target's name.
    EXPECT_EQ(Run(Command(0x19001, {TextToken("Copy"), StatusToken("Other")})), "INT64 : 5(0X5)");
    EXPECT_EQ(doc.common.Find("Copy")->GetName(), "Copy");
}

TEST_F(BaseExecutorTest, DataAndProcessScopesUseTheirOwnTables)
{
    EXPECT_EQ(Run(Command(0x19101, {TextToken("Speed"), IntToken(3)})), "INT64 : 3(0X3)<data>");
    EXPECT_EQ(doc.atsLog.Entries().back().command, "data status = param");
    EXPECT_EQ(FindStatusData(*object, "Speed")->GetInt64(), 3);
    // The data command must not leave a value of the same name in the common table.
    EXPECT_EQ(doc.common.Find("Speed"), nullptr);

    ATSCommandProcess process;
    // The third argument marks the command as coming from a program ATS, without which this code
    // does nothing. The command holds just a pointer to the process, so the process has to outlive
    // the call.
    ATSRunCommand command = Command(0x19231, {TextToken("Local"), IntToken(9)}, true);
    command.process = &process;
    EXPECT_EQ(Run(command), "INT64 : 9(0X9)<process>");
    EXPECT_EQ(doc.atsLog.Entries().back().command, "process status = param");
    EXPECT_EQ(process.ProcessStatus().Find("Local")->GetInt64(), 9);
    // Without a process there is no table to write.
    command.process = nullptr;
    EXPECT_EQ(Run(command), "param error");
}

TEST_F(BaseExecutorTest, CopiesBetweenScopesAndTheObjectId)
{
    doc.common.Get("Common")->SetText("abc");
    EXPECT_EQ(Run(Command(0x19120, {TextToken("Mine"), StatusToken("Common")})), "TEXT : abc<data>");
    EXPECT_EQ(doc.atsLog.Entries().back().command, "Data : data status = common status");
    // The copy needs both names; with the source left out it is refused although "Mine" already
    // exists.
    EXPECT_EQ(Run(Command(0x19120, {TextToken("Mine")})), "param error");
    SetStatusData(*object, "Own")->SetInt64(4);
    EXPECT_EQ(Run(Command(0x19121, {TextToken("Shared"), StatusToken("Own")})), "INT64 : 4(0X4)");
    EXPECT_EQ(doc.common.Find("Shared")->GetInt64(), 4);
    // The object was created with id 7, and that number is written to its own data status.
    EXPECT_EQ(Run(Command(0x19141, {TextToken("Id")}, true)), "INT64 : 7(0X7)<data>");
    EXPECT_EQ(doc.atsLog.Entries().back().command, "Data : get Parts ID");
}

// The log shows the owner before and after the command, so a refused attempt repeats the same
// number. ATS 13 can neither take nor release the lock of 12, and it is free again only when 12
// unlocks it.
TEST_F(BaseExecutorTest, LockHeldByOneATSHoldsAgainstAnother)
{
    EXPECT_EQ(Run(Command(0x19202, {}, true, 12)), "lockID 0 -> 12");
    EXPECT_EQ(Run(Command(0x19202, {}, true, 13)), "lockID 12 -> 12");
    EXPECT_EQ(Run(Command(0x19203, {}, true, 13)), "lockID 12 -> 12");
    EXPECT_EQ(GetLockOwner(*object), 12);
    EXPECT_EQ(Run(Command(0x19203, {}, true, 12)), "lockID 12 -> 0");
    EXPECT_EQ(doc.atsLog.Entries().back().command, "Data : Unlock");
}

// These codes are claimed, so ExecCommand returns true, but a command without the program mark
// must leave no log line, lock or status behind.
TEST_F(BaseExecutorTest, ProgramOnlyCodesDoNothingForAClassicATS)
{
    for (std::int32_t code : {0x19141, 0x19202, 0x19203, 0x19231, 0x19233}) {
        const std::size_t lines = doc.atsLog.Entries().size();
        EXPECT_TRUE(object->ExecCommand(Command(code, {TextToken("K"), IntToken(1)}, false, 12), 1));
        EXPECT_EQ(doc.atsLog.Entries().size(), lines) << std::hex << code;
    }
    EXPECT_EQ(GetLockOwner(*object), 0);
    EXPECT_EQ(FindStatusData(*object, "K"), nullptr);
    // Codes of other families are not the base's.
    EXPECT_FALSE(object->ExecCommand(Command(0x4000, {}), 1));
    // These two lie right beside codes the base does handle, 0x19141 and 0x1900B, and must still
    // be left for others.
    EXPECT_FALSE(object->ExecCommand(Command(0x19140, {TextToken("K")}, true), 1));
    EXPECT_FALSE(object->ExecCommand(Command(0x1900C, {TextToken("K")}), 1));
}

TEST_F(BaseExecutorTest, DelayedCommandRunsWhenDueAndLeavesTheQueue)
{
    ATSRunCommand delayed = Command(0x19001, {TextToken("Delayed"), IntToken(1)});
    delayed.delay = 1000.0;
    const ATSRunCommand now = Command(0x19001, {TextToken("Now"), IntToken(1)});
    // A null command is refused before anything is queued.
    EXPECT_FALSE(object->PostCommand(nullptr, 1));
    EXPECT_TRUE(object->PostCommand(&delayed, 1));
    EXPECT_TRUE(object->PostCommand(&now, 1));
    // The later command is due at once and runs inside PostCommand; the delayed one ahead of it
    // does not hold it up.
    EXPECT_NE(doc.common.Find("Now"), nullptr);
    EXPECT_EQ(doc.common.Find("Delayed"), nullptr);
    // The taken record waits behind the delayed one, never run again.
    EXPECT_EQ(CommandQueueOf(*object).Size(), 2u);
    // The value is put to 0 as a marker: if the finished record ran a second time, it would be 1
    // again.
    doc.common.Find("Now")->SetInt64(0);
    object->ProcessCommands();
    EXPECT_EQ(doc.common.Find("Now")->GetInt64(), 0);

    // The clock is in seconds and the delay in milliseconds. At exactly 1000 ms the command is not
    // yet due; at 1001 ms it runs, and both records leave the queue.
    doc.now = 1.0; // due only once the delay has passed
    object->ViewerFrame(doc.now);
    EXPECT_EQ(doc.common.Find("Delayed"), nullptr);
    doc.now = 1.001;
    object->ViewerFrame(doc.now);
    ASSERT_NE(doc.common.Find("Delayed"), nullptr);
    EXPECT_EQ(CommandQueueOf(*object).Size(), 0u);
    const ATSLogEntry& entry = doc.atsLog.Entries().back();
    // Log times are in milliseconds: posted at 0, carried out at 1001.
    EXPECT_DOUBLE_EQ(entry.entryTime, 0.0);
    EXPECT_DOUBLE_EQ(entry.execTime, 1001.0);
}

// 4294967297 is 2^32 + 1. Making a status uses the full number as its name, while looking one up
// keeps the low 32 bits and searches for "1". The status just made is therefore not found until
// one named "1" exists.
TEST_F(BaseExecutorTest, IntegerKeyIsDecimalWhenMadeAndLow32BitsWhenLookedUp)
{
    const ATSRunCommand command = Command(0x19101, {IntToken(4294967297LL), IntToken(5)});
    const CommandScope scope{&doc, &command, object};
    CVirtualData* made = GetDataStatusParam(scope, 0);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->GetName(), "4294967297");
    EXPECT_EQ(FindStatusParam(scope, 0), nullptr);
    SetStatusData(*object, "1")->SetInt64(11);
    ASSERT_NE(FindStatusParam(scope, 0), nullptr);
    EXPECT_EQ(FindStatusParam(scope, 0)->GetInt64(), 11);
    // The command has two parameters, so indexes 5 and 2 lie past the end. A number then reads as
    // 0 and a status as null.
    EXPECT_EQ(GetParamInt(scope, 5), 0);
    EXPECT_EQ(GetCommonStatusParam(scope, 2), nullptr);
}

TEST_F(BaseExecutorTest, ParameterReadsByKind)
{
    doc.common.Get("Name")->SetFloat(2.5);
    const ATSRunCommand command = Command(
        0, {IntToken(3), FloatToken(-2.7), TextToken("hi"), StatusToken("Name"), StatusToken("None")});
    // No object is given, so the status names here are resolved from the common table alone.
    const CommandScope scope{&doc, &command, nullptr};
    // Reals are cut towards zero: -2.7 gives -2, and the status value 2.5 gives 2. A plain text
    // such as "hi" reads as 0.0, and a real turned into text has six decimals.
    EXPECT_EQ(GetParamInt(scope, 1), -2);
    EXPECT_EQ(GetParamInt(scope, 3), 2);
    EXPECT_DOUBLE_EQ(GetParamDouble(scope, 0), 3.0);
    EXPECT_DOUBLE_EQ(GetParamDouble(scope, 2), 0.0);
    std::string text;
    EXPECT_TRUE(GetParamText(scope, 1, text));
    EXPECT_EQ(text, "-2.700000");
    EXPECT_TRUE(GetParamText(scope, 3, text));
    EXPECT_EQ(text, "2.500000");
    // A status that does not exist and an index past the end both return false, so callers can
    // tell them from an empty text.
    EXPECT_FALSE(GetParamText(scope, 4, text));
    EXPECT_FALSE(GetParamText(scope, 9, text));
    ATSParamToken value;
    // The status token is replaced by what the status holds, so the result is a real token of 2.5
    // and no longer a name.
    EXPECT_TRUE(GetParamValue(scope, 3, value));
    EXPECT_EQ(value.kind, ATSParamToken::kFloat);
    EXPECT_DOUBLE_EQ(value.floatValue, 2.5);
    EXPECT_FALSE(GetParamValue(scope, 4, value));
}

} // namespace
} // namespace kzr_test
