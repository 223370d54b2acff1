// The panels of a wire and a label: an end taken on Enter, typing into the
// first offset, a text edit, each one undo step; the landmark check box; the
// wire's type combo.
#include <gtest/gtest.h>

#include <vector>

#include "layout/document/core/document.h"
#include "layout/document/labels/label.h"
#include "layout/document/wires/kasen.h"
#include "support/imgui_harness/imgui_harness.h"
#include "support/manual_clock.h"

namespace {

class KasenLabelPanels : public ::testing::Test {
protected:
    // The layout has to exist before a test creates wires or labels in it.
    KasenLabelPanels() : clock(1700000000000) { document.NewLayout(); }

    kzr_test::ManualClock clock;
    CKZRDocument document;
};

TEST_F(KasenLabelPanels, PanelTakesAnEndOnEnterAsOneStepAndTheOffsetAtA)
{
    // The wire runs 100 units along x with one offset at each end. The distinct values 1.0 and 2.0
    // keep the two ends apart.
    const Vec3d ends[2] = {{0, 0, 0}, {100, 0, 0}};
    const float a = 1.0f, b = 2.0f;
    CKasen* wire = document.CreateKasen(ends, &a, 1, &b, 1);
    ImGuiHarness ui(900, 700);
    ASSERT_TRUE(ui.UseProgramWidgets());
    // The harness calls this once per frame. The fixed window position and size keep the fields
    // where they were drawn, so a place found in one frame is still right for the click in the
    // next.
    auto panel = [&] {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(900, 700));
        ImGui::Begin("wire");
        wire->DrawPanel();
        ImGui::End();
    };
    // LineStart looks a field up by its drawn label, so the panel must have been drawn before the
    // first lookup.
    ui.Frames(2, panel);
    std::size_t groups = document.Undo().GetGroupCount();
    ui.TypeInto(ui.LineStart("x1"), "150", panel);
    EXPECT_EQ(wire->GetEnd(1).x, 150);
    EXPECT_EQ(wire->GetEnd(0).x, 0);
    EXPECT_EQ(document.Undo().GetGroupCount(), groups + 1);
    EXPECT_EQ(document.Undo().GetNewestGroup()->kind, 5);
    groups = document.Undo().GetGroupCount();
    // Typed key by key: each change is taken, the whole edit is one step.
    ui.Click(ui.LineStart("offset0"), panel);
    // The modifier with A selects the whole field, so the first key typed replaces the old offset
    // instead of being added to it.
    ui.SetModifiers(true, false, false);
    ui.PressKey('A', panel);
    ui.SetModifiers(false, false, false);
    // One frame per key lets the panel see 2, then "2." and then 2.5 as separate changes. The
    // value is already 2.5 before Enter is pressed.
    for (const char* key : {"2", ".", "5"}) {
        ui.AddText(key);
        ui.Frame(panel);
    }
    EXPECT_EQ(wire->GetOffsets(0), std::vector<float>{2.5f});
    ui.PressKey(ImGuiHarness::kKeyEnter, panel);
    EXPECT_EQ(wire->GetOffsets(0), std::vector<float>{2.5f});
    // A single undo goes from 2.5 straight back to 1.0 and not to the 2 in between, so the keys
    // were joined into one step. The next undo takes back the moved end.
    document.Undo().Undo();
    EXPECT_EQ(wire->GetOffsets(0), std::vector<float>{1.0f});
    EXPECT_EQ(document.Undo().GetGroupCount(), groups);
    document.Undo().Undo();
    EXPECT_EQ(wire->GetEnd(1).x, 100);
}

TEST_F(KasenLabelPanels, PanelTextEditIsOneUndoStepAndTheLandmarkMarksTheLayoutModified)
{
    CLabel* label = document.CreateLabel();
    label->SetText(u"old");
    ImGuiHarness ui(900, 700);
    auto panel = [&] {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(900, 700));
        ImGui::Begin("label");
        label->DrawPanel();
        ImGui::End();
    };
    ui.Frames(2, panel);
    // Marks the state after creating the label and setting its text as saved. Undoing the text
    // edit then returns to that state, and IsModified is false again before the landmark is
    // clicked.
    document.Undo().MarkSaved();
    const std::size_t groups = document.Undo().GetGroupCount();
    ui.TypeInto(ui.LineStart("Label Text"), "駅前広場", panel);
    EXPECT_EQ(label->GetText(), u"駅前広場\n") << "Enter breaks the line in the text";
    EXPECT_EQ(document.Undo().GetGroupCount(), groups + 1);
    document.Undo().Undo();
    EXPECT_EQ(label->GetText(), u"old");

    EXPECT_FALSE(document.Undo().IsModified());
    ui.Frames(2, panel);
    ASSERT_TRUE(ui.ClickText("Landmark", panel));
    EXPECT_TRUE(label->IsLandmark());
    EXPECT_TRUE(document.Undo().IsModified());
}

TEST_F(KasenLabelPanels, TypeComboSetsTheChosenTypeAsOneStepAndTheSameTypeAsNone)
{
    // A new wire takes the type set in the document at that moment, so this has to come before
    // CreateKasen.
    document.SetKasenType(2);
    const Vec3d ends[2] = {{0, 0, 0}, {100, 0, 0}};
    CKasen* wire = document.CreateKasen(ends, nullptr, 0, nullptr, 0);
    ASSERT_EQ(wire->GetType(), 2);
    ImGuiHarness ui(900, 700);
    ASSERT_TRUE(ui.UseProgramWidgets());
    auto panel = [&] {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(900, 700));
        ImGui::Begin("wire type");
        wire->DrawTypePanel();
        ImGui::End();
    };
    ui.Frames(2, panel);
    ASSERT_TRUE(ui.FindText("架線タイプ"));
    std::size_t groups = document.Undo().GetGroupCount();
    // The closed combo shows the name of the current type, so clicking that text opens the list.
    // The frames after it let the list be drawn before it is searched.
    ASSERT_TRUE(ui.ClickText(kKasenTypeNamesUtf8[2], panel)) << ui.DrawnText();
    ui.Frames(2, panel);
    // The list offers all eight types.
    for (const char* name : kKasenTypeNamesUtf8)
        EXPECT_TRUE(ui.FindText(name)) << name;
    ASSERT_TRUE(ui.ClickText(kKasenTypeNamesUtf8[5], panel)) << ui.DrawnText();
    ui.Frames(2, panel);
    EXPECT_EQ(wire->GetType(), 5);
    EXPECT_EQ(document.Undo().GetGroupCount(), groups + 1);
    EXPECT_EQ(document.Undo().GetNewestGroup()->kind, 1);
    // Choosing the type it already has records nothing.
    groups = document.Undo().GetGroupCount();
    ASSERT_TRUE(ui.ClickText(kKasenTypeNamesUtf8[5], panel));
    ui.Frames(2, panel);
    // With the list open the name of type 5 is drawn twice, so a click by text alone would be
    // ambiguous. The last one found is taken as the list entry.
    const auto options = ui.FindAllText(kKasenTypeNamesUtf8[5]);
    ASSERT_EQ(options.size(), 2u) << "the preview and the open list";
    ui.Click(options.back().Center(), panel);
    ui.Frames(2, panel);
    EXPECT_EQ(wire->GetType(), 5);
    EXPECT_EQ(document.Undo().GetGroupCount(), groups);
    // One undo leads from 5 back to 2, which also shows that choosing 5 again left no step in
    // between.
    document.Undo().Undo();
    EXPECT_EQ(wire->GetType(), 2);
}

} // namespace
