// Program ATS runs: each trigger runs a private copy of the commands with
// if/else/endif blocks, waits with limits, delays counted from the trigger
// plus the last wait, locked targets and several runs side by side.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/ats_executor.h"
#include "sim/ats_test_fixture.h"
#include "sim/object_run_record.h"

namespace kzr_test {
namespace {

using ATS = CATSRunBehaviour;

// Each test fills an ATS's command list, calls ViewerInit and then Exec to trigger it, and reads
// what happened from three places: the status data of the target object, the ATS's list of open
// runs, and the document's ATS log. Commands that are due go through inside Exec itself; the rest
// need frames, which RunUntil supplies by moving doc.now and calling ViewerFrame. The clock, the
// common status table and the log belong to the fixture's document, so tests that loop over cases
// have to clear what an earlier case left there.
constexpr std::int32_t kSetData = 0x19101; // data status = param
constexpr std::int32_t kAddData = 0x19103; // data status += param
constexpr std::int32_t kEndif = 0x19210;
constexpr std::int32_t kIfZero = 0x19211;
constexpr std::int32_t kIfEqual = 0x19213;
constexpr std::int32_t kElse = 0x19219;
constexpr std::int32_t kDiscard = 0x19220;
constexpr std::int32_t kWaitStatus = 0x19222;

class ProgramATS : public ATSFixture {
protected:
    ProgramATS() : ats(MakeATS(10, true)), point(MakeTarget(40, kTypeRailPoint)) {}

    // Direction 2 lets the command run on the plain triggers used here, unlike direction 1, which
    // needs the bothDirections switch. A target id of 0 changes the target kind to 0xFFF1.
    void Add(std::int32_t code, const std::u16string& param, std::int32_t delayMs = 0, std::int32_t targetId = 40)
    {
        AddCommand(ats, targetId == 0 ? 0xFFF1 : kTypeRailPoint, targetId, code, delayMs, 2, param);
    }
    // Starts the ATS's run and triggers it once. Tests that want another trigger call ATS::Exec
    // directly, so the start is not repeated.
    void Trigger()
    {
        ats.ViewerInit();
        ATS::Exec(ats, nullptr, true, true);
    }
    // Frames of `stepMs` up to the time given.
    void RunUntil(double ms, double stepMs = 16.0)
    {
        // Only whole frames that end by the given time are run, so RunUntil(200) with 16 ms frames
        // stops at 192. The clock is not reset, so successive calls continue from each other. The
        // small tolerance keeps rounding in the summed seconds from losing the last frame.
        while (doc.now * 1000.0 + stepMs <= ms + 1e-9) {
            doc.now += stepMs / 1000.0;
            ats.ViewerFrame(doc.now);
        }
    }
    std::string Data(const char* key) { return Value(FindStatusData(point, key)); }

    // Both references point at objects made in doc.list. A test that calls DeleteAll has to make
    // its own ATS and target and leave these two alone.
    CKZRSYSATS& ats;
    CKZRData& point;
};

TEST_F(ProgramATS, IfElseEndifRunsOneBranch)
{
    struct Case {
        const char* name;
        bool setStatus;
        std::string a, b;
        std::string ifLine;
    } cases[] = {
        {"missing status counts as true", false, "i:1", "-", "if zero | (true)"},
        {"non-zero status is false", true, "-", "i:1", "if zero | jump to else (false)"},
    };
    // The log is cleared for each case because the if line is read as its first entry. Without
    // "flag" the first branch sets a; with flag = 5 the run jumps to the else branch and sets b.
    for (const Case& c : cases) {
        doc.list.DeleteAll();
        doc.atsLog.Clear();
        doc.common.Clear();
        CKZRSYSATS& a = MakeATS(10, true);
        CKZRData& p = MakeTarget(40, kTypeRailPoint);
        if (c.setStatus)
            doc.common.Get("flag")->SetInt64(5);
        AddCommand(a, kTypeRailPoint, 40, kIfZero, 0, 2, u"flag");
        AddCommand(a, kTypeRailPoint, 40, kSetData, 0, 2, u"a, 1");
        AddCommand(a, kTypeRailPoint, 40, kElse, 0, 2, u"");
        AddCommand(a, kTypeRailPoint, 40, kSetData, 0, 2, u"b, 1");
        AddCommand(a, kTypeRailPoint, 40, kEndif, 0, 2, u"");
        a.ViewerInit();
        ATS::Exec(a, nullptr, true, true);
        EXPECT_EQ(Value(FindStatusData(p, "a")), c.a) << c.name;
        EXPECT_EQ(Value(FindStatusData(p, "b")), c.b) << c.name;
        // Nothing here has a delay, so the whole program is finished when Exec returns, with no
        // frame needed.
        EXPECT_TRUE(Record(a).runs.empty()) << c.name;
        ASSERT_FALSE(doc.atsLog.Entries().empty());
        const ATSLogEntry& line = doc.atsLog.Entries().front();
        EXPECT_EQ(line.command + " |" + line.status, c.ifLine) << c.name;
    }
}

// An else or endif with no open if stops the run before the set command behind it, so "a" is not
// even created on the target.
TEST_F(ProgramATS, IfBlockErrorsEndTheRun)
{
    struct Case {
        std::vector<std::int32_t> codes;
        std::vector<std::string> log;
    } cases[] = {
        {{kElse, kSetData}, {"Compile Error : empty ifblock (else)", "Execute Error : empty ifblock (else)"}},
        {{kEndif, kSetData}, {"Compile Error : empty ifblock (endif)", "Execute Error : empty ifblock (endif)"}},
    };
    for (const Case& c : cases) {
        doc.list.DeleteAll();
        doc.atsLog.Clear();
        CKZRSYSATS& a = MakeATS(10, true);
        CKZRData& p = MakeTarget(40, kTypeRailPoint);
        for (std::int32_t code : c.codes)
            AddCommand(a, kTypeRailPoint, 40, code, 0, 2, u"a, 1");
        a.ViewerInit();
        ATS::Exec(a, nullptr, true, true);
        EXPECT_EQ(FindStatusData(p, "a"), nullptr);
        EXPECT_TRUE(Record(a).runs.empty());
        // The log is not cleared between ViewerInit and Exec, so the compile error and the execute
        // error are both expected, in that order.
        std::vector<std::string> log;
        for (const ATSLogEntry& e : doc.atsLog.Entries()) {
            log.push_back(e.command);
            EXPECT_EQ(e.atsId, 10);
        }
        EXPECT_EQ(log, c.log);
    }
}

TEST_F(ProgramATS, WaitLimitEndsTheWaitAndTheNextCommandRunsAFrameLater)
{
    // The status has to exist before the trigger, since waiting on a missing one ends the run with
    // a param error.
    doc.common.Get("flag")->SetInt64(0);
    Add(kWaitStatus, u"flag, 500");
    Add(kSetData, u"a, 1");
    Trigger();
    // Frame 31 ends at 496 ms, still inside the 500 ms limit. Frame 32 at 512 ms ends the wait,
    // and frame 33 at 528 ms runs the set command and closes the run.
    RunUntil(496);
    EXPECT_EQ(Data("a"), "-");
    EXPECT_EQ(Record(ats).runs.size(), 1u);
    RunUntil(512); // just over 500 ms: the wait ends, nothing more this frame
    EXPECT_EQ(Data("a"), "-");
    EXPECT_EQ(doc.atsLog.Entries().back().command, "System : Delay exec. over time");
    RunUntil(528);
    EXPECT_EQ(Data("a"), "i:1");
    EXPECT_TRUE(Record(ats).runs.empty());
}

// The flag changes at 300 ms and the frame at 310 sees it, so the 1000 ms delay ends near 1310.
// Counted from the trigger alone it would end at 1000, which the check at 1290 rules out.
TEST_F(ProgramATS, StatusWaitResumesAndLaterDelaysCountFromIt)
{
    doc.common.Get("flag")->SetInt64(0);
    Add(kWaitStatus, u"flag");
    Add(kSetData, u"a, 1", 1000);
    Trigger();
    RunUntil(300, 10.0);
    doc.common.Get("flag")->SetInt64(1);
    RunUntil(310, 10.0);
    EXPECT_EQ(doc.atsLog.Entries().back().command, "System : Delay exec. status - resume");
    RunUntil(1290, 10.0);
    EXPECT_EQ(Data("a"), "-");
    RunUntil(1320, 10.0);
    EXPECT_EQ(Data("a"), "i:1");
    EXPECT_EQ(FindStatusData(point, "a") != nullptr, true);
}

// The run is given up inside Exec, without a frame, and the command after the wait is not reached.
TEST_F(ProgramATS, WaitOnAMissingStatusIsAParamError)
{
    Add(kWaitStatus, u"nothing, 100");
    Add(kSetData, u"a, 1");
    Trigger();
    EXPECT_TRUE(Record(ats).runs.empty());
    EXPECT_EQ(Data("a"), "-");
    EXPECT_EQ(LogCommands().back(), "System : delay cmd. |param error");
}

TEST_F(ProgramATS, LockedTargetIsSkippedAndTheRunGoesOnAFrameLater)
{
    CKZRData& other = MakeTarget(41, kTypeRailSignal);
    // The ATS under test has id 10, so owner 99 shuts it out. The second command addresses the
    // unlocked point, yet it still waits for the next frame because the first was skipped.
    SetLockOwner(other, 99); // held by another ATS
    Add(kSetData, u"a, 1", 0, 41);
    Add(kSetData, u"b, 1");
    Trigger();
    EXPECT_EQ(FindStatusData(other, "a"), nullptr);
    EXPECT_EQ(Data("b"), "-");
    RunUntil(16);
    EXPECT_EQ(FindStatusData(other, "a"), nullptr);
    EXPECT_EQ(Data("b"), "i:1");
    // Its own lock does not hold the ATS back.
    SetLockOwner(other, 10);
    // Puts the clock back to the time of the first trigger. With the lock owner now equal to the
    // ATS's id, the command goes through within Exec.
    doc.now = 0.0;
    ATS::Exec(ats, nullptr, true, true);
    EXPECT_EQ(Value(FindStatusData(other, "a")), "i:1");
}

TEST_F(ProgramATS, TwoRunsGoSideBySideEachFromItsOwnTrigger)
{
    doc.common.Get("flag")->SetInt64(0);
    Add(kAddData, u"n, 1", 500);
    Trigger();
    // Gives n a number to add to before the first delay of 500 ms runs out.
    SetStatusData(point, "n")->SetInt64(0);
    // Stops at 192 ms, which is when the second run is triggered. The first is due at 500 and the
    // second at 692, so n goes to 1 by frame 512 and to 2 by frame 704.
    RunUntil(200);
    ATS::Exec(ats, nullptr, true, true);
    EXPECT_EQ(Record(ats).runs.size(), 2u);
    RunUntil(512);
    EXPECT_EQ(Data("n"), "i:1");
    RunUntil(688); // the second run is due at 692
    EXPECT_EQ(Data("n"), "i:1");
    RunUntil(704);
    EXPECT_EQ(Data("n"), "i:2");
    EXPECT_TRUE(Record(ats).runs.empty());
}

// The set command has no delay and would have run within Exec, so its missing value shows that the
// discard stopped the run.
TEST_F(ProgramATS, DiscardEndsTheRun)
{
    Add(kDiscard, u"");
    Add(kSetData, u"a, 1");
    Trigger();
    EXPECT_EQ(Data("a"), "-");
    EXPECT_EQ(LogCommands().back(), "System : discard");
}

// With s = 5, the real 5.0 compares equal to the integer, and the quoted 'x' is a text that does
// not. The unquoted t is read as a status name, whose value is also 5. With no second parameter at
// all, the block is taken.
TEST_F(ProgramATS, ComparisonsReadTheSecondParameter)
{
    struct Case {
        std::u16string param;
        bool taken;
    } cases[] = {
        {u"s, 5", true}, {u"s, 6", false}, {u"s, 5.0", true}, {u"s, 'x'", false}, {u"s, t", true}, {u"s", true},
    };
    for (const Case& c : cases) {
        doc.list.DeleteAll();
        doc.common.Clear();
        doc.common.Get("s")->SetInt64(5);
        doc.common.Get("t")->SetInt64(5);
        CKZRSYSATS& a = MakeATS(10, true);
        CKZRData& p = MakeTarget(40, kTypeRailPoint);
        AddCommand(a, kTypeRailPoint, 40, kIfEqual, 0, 2, c.param);
        AddCommand(a, kTypeRailPoint, 40, kSetData, 0, 2, u"a, 1");
        AddCommand(a, kTypeRailPoint, 40, kEndif, 0, 2, u"");
        a.ViewerInit();
        ATS::Exec(a, nullptr, true, true);
        EXPECT_EQ(FindStatusData(p, "a") != nullptr, c.taken);
    }
}

TEST_F(ProgramATS, OpenRunsArePerATSAndCapped)
{
    doc.common.Get("flag")->SetInt64(0);
    Add(kWaitStatus, u"flag");
    ats.ViewerInit();
    // The flag stays 0, so every accepted run remains at its wait. The last ten triggers exceed
    // the limit and are dropped with a log line, leaving the open runs as they were.
    for (std::size_t i = 0; i < ATSExecutor::kMaxOpenRuns + 10; ++i)
        ATS::Exec(ats, nullptr, true, true);
    EXPECT_EQ(Record(ats).runs.size(), ATSExecutor::kMaxOpenRuns);
    EXPECT_EQ(doc.atsLog.Entries().back().command, "System : process limit, trigger dropped");
    ats.ViewerRelease();
    EXPECT_TRUE(Record(ats).runs.empty());
}

TEST_F(ProgramATS, BothDirectionsSwitchTakesEveryCommand)
{
    AddCommand(ats, kTypeRailPoint, 40, kSetData, 0, 0, u"f, 1");
    AddCommand(ats, kTypeRailPoint, 40, kSetData, 0, 1, u"r, 1");
    ats.ViewerInit();
    ATS::Exec(ats, nullptr, true, true);
    EXPECT_EQ(Data("f"), "i:1");
    EXPECT_EQ(Data("r"), "-");
    ats.bothDirections = 1;
    // Empties the point's status so that f has to be set again by the second trigger. The switch
    // takes effect at the next Exec, without a new ViewerInit.
    Recorded(ObjectRecordOf(point)).status.Clear();
    ATS::Exec(ats, nullptr, true, true);
    EXPECT_EQ(Data("f"), "i:1");
    EXPECT_EQ(Data("r"), "i:1");
}

} // namespace
} // namespace kzr_test
