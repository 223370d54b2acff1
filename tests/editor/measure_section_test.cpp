// The measure section of the layout tools window, drawn headless: the
// lines' coordinates, deltas, lengths, the fixed length and the angle in
// the window's own texts.
#include <gtest/gtest.h>

#include <memory>

#include "editor/auto_fit.h"
#include "editor/document_view.h"
#include "layout/document/checks/measure_state.h"
#include "layout/document/core/document.h"
#include "shell/document_view.h"
#include "shell/document_window.h"
#include "support/imgui_harness/imgui_harness.h"

namespace {

// Feeds presses and releases straight into the document's measure state and checks the texts the
// section draws from it. One line is measured first, then a second is added and an end is dragged
// with its length held, which brings up the fixed length and the angle.
TEST(MeasureSection, ShowsBothLinesTheFixedLengthAndTheAngle)
{
    ImGuiHarness ui(900, 900);
    ASSERT_TRUE(ui.UseProgramWidgets(16));
    CKZRDocument document;
    document.NewLayout();
    CKZRWindowDoc host;
    CAPDocumentView view(host);
    view.AttachDocument(&document);
    auto draw = [&] {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(880, 880));
        ImGui::Begin("tools");
        ImGui::SetNextItemOpen(true);
        view.DrawMeasureSection();
        ImGui::End();
    };
    // A reference to the live state, so each change shows in the next frames drawn.
    MeasureState& m = document.GetMeasureState();
    m.Press({0, 0});
    m.Release({100, 100}, false, false);
    ui.Frames(2, draw);
    EXPECT_TRUE(ui.FindText("LINE 1").has_value());
    EXPECT_TRUE(ui.FindText("- 100.000000 100.000000").has_value());
    EXPECT_TRUE(ui.FindText("Delta = 100.000000 100.000000").has_value());
    // The square root of 100 * 100 + 100 * 100.
    EXPECT_TRUE(ui.FindText("Length = 141.421356").has_value());
    EXPECT_FALSE(ui.FindText("LINE 2").has_value());
    EXPECT_FALSE(ui.FindText("FIX").has_value());

    m.Press({0, 0});
    m.Release({-100, 100}, false, false);
    // Takes hold of the first line's end; the true flag below keeps its length at 141.42 although
    // (0, 200) is 200 away.
    m.Press({100, 100});
    m.Update({0, 200}, true, false);
    m.Release({0, 200}, true, false);
    ui.Frames(2, draw);
    EXPECT_TRUE(ui.FindText("LINE 2").has_value());
    EXPECT_TRUE(ui.FindText("FIX Length 141.421356").has_value());
    // The first line now points at 90 degrees and the second, to (-100, 100), at 135.
    EXPECT_TRUE(ui.FindText("Degree = 45.000000").has_value()) << ui.DrawnText();
    EXPECT_TRUE(ui.FindText("制限角度22.5度単位(標準15度)").has_value());
}

} // namespace
