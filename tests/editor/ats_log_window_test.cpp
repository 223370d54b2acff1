// The ATS LOG window: rows drawn from the log (only those in view), a
// clicked row shows its target object once, the close button.
#include <gtest/gtest.h>

#include <vector>

#include "layout/objects/base/ats/ats_log.h"
#include "layout/objects/base/ats/event_command.h"
#include "support/imgui_harness/imgui_harness.h"

namespace {

// Fills a log with 502 rows, far more than a window 500 pixels high can show, and collects the ids
// that the window reports.
class ATSLogWindow : public ::testing::Test {
protected:
    ATSLogWindow() : ui(1500.0f, 600.0f)
    {
        log.SetEnabled(true);
        ATSRunCommand command;
        command.atsId = 4;
        command.targetName = "LAYOUT";
        command.postedTime = 1500.0;
        command.startTime = 2500.0;
        log.WriteCommand(command, "Ticker : show", "", 3.0);
        // The same command is reused, so the second row keeps ATS id 4 and both times. The first
        // row left the target id at its default, shown as [0].
        command.targetId = 12;
        command.targetName = "PointA";
        log.WriteCommand(command, "Point : switch", "branch 0 -> 1", 4.0);
        for (int i = 0; i < 500; ++i)
            log.WriteMessage(9, "filler", 5.0);
        log.windowOpen = true;
    }
    void Draw()
    {
        // Place and size are forced on every frame, so which rows are in view does not depend on
        // earlier window state.
        ImGui::SetNextWindowPos(ImVec2(0, 0), ImGuiCond_Always);
        ImGui::SetNextWindowSize(ImVec2(1500, 500), ImGuiCond_Always);
        log.DrawWindow([this](std::int32_t id) { shown.push_back(id); });
    }

    ImGuiHarness ui;
    ATSLog log;
    std::vector<std::int32_t> shown;
};

TEST_F(ATSLogWindow, DrawsTheVisibleRowsOfTheLog)
{
    auto draw = [this] { Draw(); };
    ui.Frames(3, draw);
    // The times are given in milliseconds and shown in seconds with four decimals: 1500.0 becomes
    // 1.5000.
    for (const char* text : {"LOGID", "ENTRYTIME(s)", "STATUS", "000001", "[0]LAYOUT", "ATS[4]", "1.5000", "2.5000",
                             "Ticker:show", "[12]PointA", "branch0->1", "000003"})
        EXPECT_TRUE(ui.FindText(text).has_value()) << text;
    // Rows far below the view are not drawn.
    EXPECT_FALSE(ui.FindText("000500").has_value());
}

TEST_F(ATSLogWindow, ClickedRowShowsItsTargetOnceAndCloseHidesTheWindow)
{
    auto draw = [this] { Draw(); };
    ui.Frames(3, draw);
    ASSERT_TRUE(ui.ClickText("000002", draw));
    ui.Frames(3, draw);
    // Rows count from 0 while log ids count from 1, so id 000002 is row 1.
    EXPECT_EQ(log.selectedRow, 1);
    // Three more frames were drawn after the click, so a callback repeated per frame would have
    // left several ids here.
    EXPECT_EQ(shown, std::vector<std::int32_t>{12});
    ASSERT_TRUE(ui.ClickText("Close", draw));
    ui.Frames(1, draw);
    EXPECT_FALSE(log.windowOpen);
    EXPECT_FALSE(ui.FindText("LOGID").has_value());
}

} // namespace
