// The layout's own commands on a layout document: clamped arguments handed
// to the sky, ticker and terrain, crossing group states, program-only codes,
// nested ATS calls and the debug output.
#include <gtest/gtest.h>

#include <iterator>
#include <span>
#include <string>

#include "layout/document/core/document.h"
#include "layout/objects/structures/structure_crossing.h"
#include "layout/objects/system/ats_commands.h"
#include "sim/layout_executor.h"
#include "sim/run_fixture.h"

namespace kzr_test {
namespace {

// Sends command codes through a layout document and checks them at two ends: the calls that arrive
// in a recording service object and the lines added to the ATS log. The fixture connects the
// executor to the recorder, lets the document read its time from `now`, and then starts the run.
// Most tests follow one pattern: execute a command, then compare the recorded call, the newest log
// line or a status value. The recorder can also call back into the document, which makes nested
// ATS calls possible without a real ATS.
class RecordingServices : public CLayoutRunServices {
public:
    // Off by default, so the weather start and stop commands find no target until a test sets the
    // flag.
    bool HasWeatherEmitter() override { return weather; }
    void GenerateWeather(std::int32_t kind) override { calls.push_back(fmt("weather", kind)); }
    void SetLightType(std::int32_t type, double seconds) override { calls.push_back(fmt("light", type, seconds)); }
    void SetSkyBlend(double ratio) override { calls.push_back(fmt("sky", ratio)); }
    void AnimateSkyBlend(double ratio, double seconds) override { calls.push_back(fmt("skyanim", ratio, seconds)); }
    void SetCloudBlendMode(std::int32_t layer, std::int32_t mode) override
    {
        calls.push_back(fmt("cloudblend", layer, mode));
    }
    void SetTerrainTexture(std::int32_t layer, std::int32_t id) override { calls.push_back(fmt("terrain", layer, id)); }
    // Only ATS 40 exists here; the depth test uses 41 as the missing one.
    bool HasATS(std::int32_t atsId) override { return atsId == 40; }
    void RunATS(std::int32_t atsId, std::int32_t trainId) override
    {
        // Counted before the nested command, so the inner runs add up too. With `document` null,
        // as by default, a run ends here without calling further.
        ++atsRuns;
        // An ATS whose program calls itself again.
        if (document)
            document->ExecCommand(Command(0x19201, {IntToken(atsId)}, true, atsId), 1);
    }

    // The recorder and the expected values both go through this function, so they are compared as
    // the same six-decimal text. The default of -1 fills the second place of one-argument calls: a
    // sky ratio of 1 reads "sky 1.000000 -1.000000".
    static std::string fmt(const char* what, double a, double b = -1.0)
    {
        return std::string(what) + " " + std::to_string(a) + " " + std::to_string(b);
    }

    bool weather = false;
    int atsRuns = 0;
    CKZRDocument* document = nullptr;
    std::vector<std::string> calls;
};

class LayoutExecutorTest : public ::testing::Test {
protected:
    // The runtime is installed before its executor is given the recorder, and the clock is set
    // before the run starts. The clock reads `now` at each call, so a test moves time just by
    // assigning it.
    LayoutExecutorTest()
    {
        InstallSimRuntime();
        SimLayoutExecutor().SetServices(&services);
        document.SetRunClock([this] { return now; });
        document.StartRunState();
        document.GetATSLogRef().SetEnabled(true);
    }
    // The destructor body runs before the members are destroyed, so the runtime is removed while
    // the document and the recorder still exist.
    ~LayoutExecutorTest() override { RemoveSimRuntime(); }

    // The services' one call and the log line of a command.
    std::string Call(std::int32_t code, std::vector<ATSParamToken> params, std::int32_t value = 1)
    {
        services.calls.clear();
        document.ExecCommand(Command(code, std::move(params)), value);
        // Anything but exactly one call returns the count in brackets, such as "<0>" or "<2>". No
        // recorded text looks like that, so a missing or doubled call fails the comparison.
        return services.calls.size() == 1 ? services.calls[0] : "<" + std::to_string(services.calls.size()) + ">";
    }
    // Null means the log is empty. The pointer refers to an entry inside the log, so fetch it
    // again after a command or a clear.
    const ATSLogEntry* LastLine()
    {
        const auto& entries = document.GetATSLogRef().Entries();
        return entries.empty() ? nullptr : &entries.back();
    }

    CKZRDocument document;
    RecordingServices services;
    double now = 2.5;
};

TEST_F(LayoutExecutorTest, ArgumentsAreClampedAndTimesTurnedIntoSeconds)
{
    using S = RecordingServices;
    // Times arrive in milliseconds and are capped after conversion: 5000000 ms is 5000 s and
    // becomes 1000, while 100000000 ms is 100000 s and becomes 86400. Percentages become ratios
    // between 0 and 1, so 150 gives 1.0 and 50 gives 0.5. Indices are held to their range at both
    // ends, as weather 5 becomes 2 and -3 becomes 0.
    struct Case {
        std::int32_t code;
        std::vector<ATSParamToken> params;
        std::string call;
    } cases[] = {
        {0x9102, {IntToken(5)}, S::fmt("weather", 2)},
        {0x9102, {IntToken(-3)}, S::fmt("weather", 0)},
        {0x9401, {IntToken(9), IntToken(5000000)}, S::fmt("light", 6, 1000)},
        {0x9401, {IntToken(2), IntToken(-40)}, S::fmt("light", 2, 0)},
        {0x9411, {FloatToken(150)}, S::fmt("sky", 1.0)},
        {0x9411, {FloatToken(-20)}, S::fmt("sky", 0.0)},
        {0x9417, {IntToken(50), IntToken(100000000)}, S::fmt("skyanim", 0.5, 86400)},
        {0x9414, {IntToken(7), IntToken(5)}, S::fmt("cloudblend", 1, 2)},
        {0x9500, {IntToken(9), IntToken(77)}, S::fmt("terrain", 3, 77)},
        // A negative 32-bit index counts as 0.
        {0x9500, {IntToken(0xFFFFFFFFLL), IntToken(1)}, S::fmt("terrain", 0, 1)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Call(c.code, c.params), c.call) << std::hex << c.code;
    // The last row of the table was the terrain command, so the newest line is its line.
    ASSERT_NE(LastLine(), nullptr);
    EXPECT_EQ(LastLine()->command, "Terrain : set texture");
    EXPECT_EQ(LastLine()->targetName, "");
}

TEST_F(LayoutExecutorTest, CrossingGroupsGetTheStateOfTheTriggerDirection)
{
    // The trigger value picks the direction, and the two codes mirror each other: 0x9110 gives
    // state 2 on value 1 and state 1 on value 0, 0x9111 the reverse.
    struct Case {
        std::int32_t code;
        std::int32_t value;
        const char* detail;
    } cases[] = {
        {0x9110, 1, "open_close = 2"},
        {0x9110, 0, "open_close = 1"},
        {0x9111, 1, "open_close = 1"},
        {0x9111, 0, "open_close = 2"},
    };
    for (const Case& c : cases) {
        Call(c.code, {TextToken("G1")}, c.value);
        ASSERT_NE(LastLine(), nullptr);
        EXPECT_EQ(LastLine()->command, "Crossing : Open Group");
        EXPECT_EQ(LastLine()->status, c.detail) << std::hex << c.code << " " << c.value;
    }
    // Without a group tag the command still writes its line, with the error as status.
    Call(0x9110, {}, 1);
    EXPECT_EQ(LastLine()->status, "param error");
    // Value 1 raises the group's count and value 0 lowers it, so the pair leaves the shared
    // registry at zero for other tests.
    Call(0x9112, {TextToken("G1")}, 1);
    EXPECT_EQ(LastLine()->command, "Crossing : automatic control of groups / UP");
    EXPECT_EQ(CrossingGroupRegistry::GetCount(u"G1"), 1);
    Call(0x9112, {TextToken("G1")}, 0);
    EXPECT_EQ(LastLine()->command, "Crossing : automatic control of groups / DOWN");
    EXPECT_EQ(CrossingGroupRegistry::GetCount(u"G1"), 0);
}

TEST_F(LayoutExecutorTest, TableHoldsEachCodeOnceAndEveryCodeReachesItsRow)
{
    const std::span<const LayoutCommand> table = LayoutCommandTable();
    // Strictly rising codes prove both the sort order and that no code occurs twice.
    for (std::size_t i = 1; i < table.size(); ++i)
        EXPECT_LT(table[i - 1].code, table[i].code) << "row " << i;
    const std::int32_t codes[] = {0x9100, 0x9101, 0x9102, 0x9110, 0x9111, 0x9112,  0x9200,  0x9201,  0x9320, 0x9400,
                                  0x9401, 0x9410, 0x9411, 0x9412, 0x9413, 0x9414,  0x9415,  0x9416,  0x9417, 0x9418,
                                  0x9419, 0x9420, 0x9421, 0x9500, 0x9501, 0x19140, 0x19200, 0x19201, 0x19221};
    // Equal sizes, together with the lookup of each listed code below, rule out a row that this
    // list does not name.
    EXPECT_EQ(table.size(), std::size(codes));
    // Without an emitter, 0x9100 and 0x9101 would write no line and fail the check in the loop.
    services.weather = true;
    for (std::int32_t code : codes) {
        SCOPED_TRACE(testing::Message() << std::hex << "0x" << code);
        const LayoutCommand* row = FindLayoutCommand(code);
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->code, code);
        ASSERT_NE(row->handler, nullptr);
        // The editor offers every command the layout carries out.
        EXPECT_NE(FindATSCommandDefForKind(kATSTargetSystem, code), nullptr);
        // Cleared per code, so the first entry read below belongs to this command.
        document.GetATSLogRef().Clear();
        // ATS 40 exists; the crossing commands take a group tag of their own.
        document.ExecCommand(
            Command(code, {code == 0x19200 || code == 0x19201 ? IntToken(40) : TextToken("Table")}, true), 1);
        ASSERT_NE(LastLine(), nullptr);
        // The automatic crossing control names the direction it took.
        const std::string line = document.GetATSLogRef().Entries().front().command;
        EXPECT_EQ(line.substr(0, std::string(row->logLine).size()), row->logLine);
    }
    // The automatic crossing control raised the group once.
    EXPECT_EQ(CrossingGroupRegistry::GetCount(u"Table"), 1);
    // The registry is static and outlives this document, so the count is lowered again.
    CrossingGroupRegistry::Down(u"Table");
}

TEST_F(LayoutExecutorTest, UnknownCodesAndMissingTargetsWriteNoLine)
{
    // 0x9100 and 0x9101 are known codes but lack their weather emitter; the other three have no
    // row in the table.
    for (std::int32_t code : {0x9999, 0x9100, 0x9101, 0x19101, 0x4000}) {
        Call(code, {TextToken("K"), IntToken(1)});
        EXPECT_EQ(LastLine(), nullptr) << std::hex << code;
    }
    // "K" was the first parameter of each call, so a code wrongly taken for a status command would
    // have left a status of that name.
    EXPECT_EQ(document.FindStatusData("K"), nullptr);
    services.weather = true;
    Call(0x9100, {});
    ASSERT_NE(LastLine(), nullptr);
    EXPECT_EQ(LastLine()->command, "Sky : weather start");
}

TEST_F(LayoutExecutorTest, StatusCommandsAndProgramOnlyCodes)
{
    document.ExecCommand(Command(0x19001, {TextToken("Count"), IntToken(4)}), 1);
    EXPECT_EQ(document.FindStatusData("Count")->GetInt64(), 4);
    // Frame time and ATS id only for a program ATS.
    document.ExecCommand(Command(0x9320, {TextToken("T")}), 1);
    EXPECT_EQ(document.FindStatusData("T"), nullptr);
    // The same command now carries the program flag and stores the clock's 2.5.
    document.ExecCommand(Command(0x9320, {TextToken("T")}, true), 1);
    EXPECT_EQ(LastLine()->status, "FLOAT : 2.5");
    // The last argument, 31, is the id of the calling ATS, which the status receives.
    document.ExecCommand(Command(0x19140, {TextToken("A")}, true, 31), 1);
    EXPECT_EQ(document.FindStatusData("A")->GetInt64(), 31);
    EXPECT_EQ(LastLine()->command, "System : get ATS ID");

    // A real number names no status, but an integer does, through its decimal text: 12 becomes
    // "12".
    const ATSParamToken real = FloatToken(1.5);
    EXPECT_EQ(document.GetParamStatus(real), nullptr);
    EXPECT_NE(document.GetParamStatus(IntToken(12)), nullptr);
    EXPECT_NE(document.FindStatusData("12"), nullptr);
}

TEST_F(LayoutExecutorTest, DebugOutputWritesTheParameter)
{
    document.SetStatusData("S")->SetText("x");
    // An integer is also written in hexadecimal. A status token writes the type and value it
    // holds, so "S" appears as the text x.
    struct Case {
        ATSParamToken param;
        const char* detail;
    } cases[] = {
        {IntToken(255), "INT64 : 255(0XFF)"},
        {FloatToken(0.25), "FLOAT : 0.25"},
        {TextToken("hi"), "TEXT : hi"},
        {StatusToken("S"), "TEXT : x"},
    };
    for (const Case& c : cases) {
        Call(0x19221, {c.param});
        EXPECT_EQ(LastLine()->command, "System : debug output");
        EXPECT_EQ(LastLine()->status, c.detail);
    }
}

TEST_F(LayoutExecutorTest, AnATSCallingItselfStopsAtTheDepthCap)
{
    services.document = &document;
    // This call counts as the first level. The run at the cap still issues its command, but that
    // one neither runs the ATS nor writes a line, so runs and lines both equal the cap.
    document.ExecCommand(Command(0x19201, {IntToken(40)}, true, 40), 1);
    EXPECT_EQ(services.atsRuns, CLayoutExecutor::kMaxCallDepth);
    EXPECT_EQ(document.GetATSLogRef().Entries().size(), static_cast<std::size_t>(CLayoutExecutor::kMaxCallDepth));
    EXPECT_EQ(LastLine()->command, "System : call ATS (without train)");
    // A missing ATS is not called and writes no line.
    services.atsRuns = 0;
    document.GetATSLogRef().Clear();
    document.ExecCommand(Command(0x19200, {IntToken(41)}, true), 1);
    EXPECT_EQ(services.atsRuns, 0);
    EXPECT_EQ(LastLine(), nullptr);
}

TEST_F(LayoutExecutorTest, LayoutQueueRunsDueCommandsAndAStartEmptiesIt)
{
    // The delay is in milliseconds: posted at 2.5 s, the command is due at 3.0 s and has run by
    // 3.1 s.
    ATSRunCommand later = Command(0x19001, {TextToken("L"), IntToken(1)});
    later.delay = 500.0;
    // A null command is refused and queues nothing.
    EXPECT_FALSE(document.PostCommand(nullptr, 1));
    EXPECT_TRUE(document.PostCommand(&later, 1));
    EXPECT_EQ(document.FindStatusData("L"), nullptr);
    now = 3.1;
    document.ProcessCommands();
    EXPECT_NE(document.FindStatusData("L"), nullptr);
    EXPECT_TRUE(document.LayoutQueue().Empty());

    // Starting a run drops the waiting command and also the status "L" left by the earlier one.
    // Run ids then count up from 0x40000000.
    document.PostCommand(&later, 1);
    document.StartRunState();
    EXPECT_TRUE(document.LayoutQueue().Empty());
    EXPECT_EQ(document.FindStatusData("L"), nullptr);
    EXPECT_EQ(document.NextRunId(), 0x40000000);
    EXPECT_EQ(document.NextRunId(), 0x40000001);
}

} // namespace
} // namespace kzr_test
