// The script log: entry format, the cap, the clear button's entry.
#include "scripting/script_log.h"

#include <gtest/gtest.h>

#include <regex>

#include "support/imgui_harness/imgui_harness.h"

namespace kzr_test {
namespace {

TEST(ScriptLog, AnEntryCarriesDateViewerSecondsIdSourceAndMessage)
{
    std::string log;
    AppendScriptLog(log, "CKZRRailPoint", 7, std::string_view("line one\n"));
    AppendScriptLog(log, "LOG", 0, std::u16string_view(u"### clear ###"));
    static const std::regex entry(R"(\[\d{4}/\d{1,2}/\d{1,2} \d{1,2}:\d{1,2}:\d{1,2}\]\[\d+\.\d{6}s : ID 7\] : )"
                                  R"(CKZRRailPoint : line one\n\n)"
                                  R"(\[[^\]]+\]\[\d+\.\d{6}s : ID 0\] : LOG : ### clear ###\n)");
    EXPECT_TRUE(std::regex_match(log, entry)) << log;
}

TEST(ScriptLog, TheCapDropsTheOldestWholeLinesBehindAMarker)
{
    std::string log;
    const std::size_t limit = 4096;
    for (int i = 0; i < 2000; ++i) {
        AppendScriptLog(log, "string", i, std::string_view("message " + std::to_string(i)), limit);
        ASSERT_LE(log.size(), limit);
    }
    EXPECT_TRUE(log.starts_with(kScriptLogTrimmedMarker));
    EXPECT_TRUE(log.ends_with("ID 1999] : string : message 1999\n"));
    // Whole lines: every line after the marker is a complete entry.
    std::size_t at = kScriptLogTrimmedMarker.size();
    while (at < log.size()) {
        EXPECT_EQ(log[at], '[') << log.substr(at, 40);
        at = log.find('\n', at) + 1;
    }
    // One marker however often it is trimmed.
    EXPECT_EQ(log.find(kScriptLogTrimmedMarker, 1), std::string::npos);
}

TEST(ScriptLog, AnEntryLargerThanTheCapLeavesOnlyTheMarker)
{
    std::string log;
    AppendScriptLog(log, "string", 0, std::string_view(std::string(10000, 'x')), 1024);
    EXPECT_EQ(log, kScriptLogTrimmedMarker);
}

// An error's line is long (the entry's head, the file, the line); the
// window shows it whole, broken at the field's width, instead of cutting
// it off at the right edge.
TEST(ScriptLog, TheWindowShowsALongErrorLineWholeWithinItsWidth)
{
    ImGuiHarness ui(1000.0f, 700.0f);
    ASSERT_TRUE(ui.UseProgramWidgets(16));
    std::string log;
    AppendScriptLog(log, "CKZRSYSATS", 12,
                    std::string_view("Traceback (most recent call last):\n  File \"<CKZRSYSATS 12>\", line 10, in "
                                     "kzrevent_12 and a good deal more text after it, so the line is wider than any "
                                     "window we open: tailmarker"));
    const auto draw = [&] {
        ImGui::SetNextWindowPos(ImVec2(10.0f, 10.0f));
        ImGui::SetNextWindowSize(ImVec2(480.0f, 300.0f));
        DrawScriptLogWindow(log);
    };
    ShowScriptLog();
    ui.Frames(3, draw);
    HideScriptLog();
    const auto tail = ui.FindText("tailmarker");
    ASSERT_TRUE(tail) << ui.DrawnText();
    EXPECT_LE(tail->max.x, 10.0f + 480.0f);
    EXPECT_TRUE(ui.FindText("line10,in")) << ui.DrawnText();
    // The log itself keeps its lines as they were written.
    EXPECT_NE(log.find("so the line is wider than any window we open: tailmarker"), std::string::npos);
}

// A run without a window reports a problem (a train left out) to the log
// and shows it before any frame exists: drawing then must do nothing.
TEST(ScriptLog, AShownLogOutsideAnyFrameDrawsNothing)
{
    std::string log;
    AppendScriptLog(log, "VIEWER", 20, std::string_view("left out"));
    ShowScriptLog();
    DrawScriptLogWindow(log);
    ImGuiHarness ui(400.0f, 300.0f);
    ASSERT_TRUE(ui.UseProgramWidgets(16));
    DrawScriptLogWindow(log);
    HideScriptLog();
    EXPECT_NE(log.find("left out"), std::string::npos);
}

} // namespace
} // namespace kzr_test
