// Editing a flexible rail: handle drags, typed coordinates, AUTO, RESET,
// COPY and PASTE, their length limits and undo groups, the panel and menu.
#include "layout/objects/track/rail_flexible.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include <imgui.h>

#include "core/app/app_base.h"
#include "core/base/popup_menu_item.h"
#include "layout/objects/base/services/object_panel_services.h"
#include "layout/objects/object_test_document.h"
#include "layout/objects/track/flexible_curve.h"
#include "rail_test_parts.h"
#include "support/imgui_harness/imgui_harness.h"
#include "support/track_layout.h"

namespace {

// Compares the plan place only; a difference in y goes unnoticed here and in ExpectState, which is
// built on it.
void ExpectPoint(const Vec3d& actual, const Vec3d& expected, const std::string& what, double tolerance = 1e-6)
{
    EXPECT_NEAR(actual.x, expected.x, tolerance) << what;
    EXPECT_NEAR(actual.z, expected.z, tolerance) << what;
}

// Stands in for the panel services and records each status message. The text is copied, so it
// stays readable after the caller's buffer is gone, and entry i of both lists belongs to the same
// call.
struct StatusServices : CObjectPanelServices {
    std::vector<std::u16string> texts;
    std::vector<float> seconds;
    void ShowStatusText(const char16_t* text, float time) override
    {
        texts.emplace_back(text);
        seconds.push_back(time);
    }
};

// Everything an undo must bring back.
struct CurveState {
    // The points in the object's own frame, before its rotation.
    Vec3d points[4];
    // The same points turned by the object's rotation but not moved, so a world place is the
    // position plus one of these.
    Vec3d view[4];
    Vec3d position;
    float rotation;
    Vec3d joints[2];
};

CurveState StateOf(const CKZRData& object)
{
    CurveState s{};
    for (int k = 0; k < 4; ++k) {
        s.points[k] = object.curvePoints[k];
        s.view[k] = object.curveHandles[k];
    }
    s.position = object.position;
    s.rotation = object.rotation;
    s.joints[0] = object.joints[0].position;
    s.joints[1] = object.joints[1].position;
    return s;
}

void ExpectState(const CKZRData& object, const CurveState& s, const std::string& what)
{
    const CurveState now = StateOf(object);
    for (int k = 0; k < 4; ++k) {
        ExpectPoint(now.points[k], s.points[k], what + " point " + std::to_string(k));
        ExpectPoint(now.view[k], s.view[k], what + " view " + std::to_string(k));
    }
    ExpectPoint(now.position, s.position, what + " position");
    EXPECT_FLOAT_EQ(now.rotation, s.rotation) << what;
    ExpectPoint(now.joints[0], s.joints[0], what + " joint 0");
    ExpectPoint(now.joints[1], s.joints[1], what + " joint 1");
}

// The flexible part has a nominal length of 280 and may be bent or stretched to a length between
// 100 and 600. The edit and AUTO tests choose their numbers around these limits.
class RailFlexibleTest : public ::testing::Test {
protected:
    RailFlexibleTest()
    {
        flex = doc.AddPart(rail_test::FlexiblePart(10, 280.0f, 32, 100.0f, 600.0f));
        layer = doc.AddLayer(1);
    }
    // A test may register a service object that lives on its own stack. Clearing the pointer here
    // keeps the next test from calling into a destroyed object.
    ~RailFlexibleTest() override { SetObjectPanelServices(nullptr); }

    // The cast is unchecked, so T must suit the part: the default is for flexible parts, and the
    // straight neighbours are made as CKZRData. Creation records an undo group of its own, so
    // tests that count groups take their count after this call.
    template <typename T = CKZRRailFlexible>
    T* Make(CKZRParts* part, const Vec3d& at = {}, float rotation = 0.0f)
    {
        doc.BeginUndoGroup(10);
        auto* object = static_cast<T*>(doc.list.CreateObjectInTree(0, layer->id, part, 0));
        doc.EndUndoGroup();
        object->MoveTo(at, rotation, true, false);
        return object;
    }

    TestTreeDocument doc;
    CKZRParts* flex = nullptr;
    CTreeContent* layer = nullptr;
};

// [SECTION] Drags and typed points

TEST_F(RailFlexibleTest, DraggingTheEndHandleOntoTheEndWithKeepDirectionKeepsTheHandle)
{
    // A handle lying on its end point has no length and so no direction, and such a drag must be
    // dropped. The second drag relies on that: its numbers start from the untouched handle at x =
    // 210.
    CKZRRailFlexible* curve = Make(flex);
    const CurveState before = StateOf(*curve);
    // The end handle sits 70 before the end: a drag of +70 along x lands on it.
    curve->MoveHandle(kCurveEndHandle, Vec3d{70.0, 0.0, 0.0}, true, true);
    ExpectState(*curve, before, "onto the end");
    // With keepDirection a sideways drag only changes the handle's length.
    curve->MoveHandle(kCurveEndHandle, Vec3d{-30.0, 0.0, 40.0}, true, true);
    // The drag takes the handle from (-70, 0) to (-100, 40) as seen from the end. Its new length,
    // about 107.7, is laid along the old direction, so the handle ends at about x = 172.3 with z
    // still 0.
    ExpectPoint(curve->curvePoints[kCurveEndHandle], Vec3d{280.0 - std::hypot(100.0, 40.0), 0, 0}, "kept direction");
}

TEST_F(RailFlexibleTest, DraggingTheStartMovesTheObjectAndLeavesTheEndInPlace)
{
    CKZRRailFlexible* curve = Make(flex, Vec3d{1000, 0, 1000}, 30.0f);
    const CurveState before = StateOf(*curve);
    // Taken as world places, because a drag of the start changes the position that the stored
    // points are relative to. They have to be shifted the other way for the end to stay put.
    const Vec3d endWorld = curve->position + curve->curveHandles[kCurveEnd];
    const Vec3d endHandleWorld = curve->position + curve->curveHandles[kCurveEndHandle];
    const std::size_t groups = doc.groups.size();

    curve->MoveHandle(kCurveStart, Vec3d{-40.0, 0.0, 25.0}, false, true);
    ExpectPoint(curve->position, Vec3d{960, 0, 1025}, "start");
    ExpectPoint(curve->position + curve->curveHandles[kCurveEnd], endWorld, "end", 1e-6);
    ExpectPoint(curve->position + curve->curveHandles[kCurveEndHandle], endHandleWorld, "end handle", 1e-6);
    ExpectPoint(curve->joints[0].position, curve->position, "joint 0 follows", 1e-6);
    // Position and points both change, yet the drag must count as one step for undo.
    EXPECT_EQ(doc.groups.size(), groups + 1);

    doc.Undo();
    ExpectState(*curve, before, "undone");
}

TEST_F(RailFlexibleTest, EditsThatBreakTheLengthLimitsOrTheHandlesAreDropped)
{
    CKZRRailFlexible* curve = Make(flex);
    const CurveState before = StateOf(*curve);
    // For a drag the value is a distance to move; for a typed point it is the new place relative
    // to the start. The first two cases would give lengths of 280 + 400 = 680 and 280 - 200 = 80,
    // outside 100 to 600. The others give a handle no length, or more than the longest length.
    struct Case {
        const char* what;
        int slot;
        Vec3d value;
        bool typed;
    } cases[] = {
        {"end dragged past the longest length", kCurveEnd, {400, 0, 0}, false},
        {"end dragged below the shortest length", kCurveEnd, {-200, 0, 0}, false},
        {"start handle typed onto the start", kCurveStartHandle, {0, 0, 0}, true},
        {"end handle typed onto the end", kCurveEndHandle, {280, 0, 0}, true},
        {"start handle typed longer than the longest length", kCurveStartHandle, {0, 0, 700}, true},
    };
    // All cases run on the same curve, which works because each one must leave it exactly as it
    // was.
    for (const Case& c : cases) {
        if (c.typed)
            curve->SetControlPoint(c.slot, c.value, true);
        else
            curve->MoveHandle(c.slot, c.value, false, true);
        ExpectState(*curve, before, c.what);
    }
}

TEST_F(RailFlexibleTest, TypedPointIsTheRotatedCopyAndUndoRestoresIt)
{
    CKZRRailFlexible* curve = Make(flex, Vec3d{500, 0, 500}, 90.0f);
    const CurveState before = StateOf(*curve);
    // Turned by 90 degrees the end lies at (0, 280) from the position.
    ExpectPoint(curve->curveHandles[kCurveEnd], Vec3d{0, 0, 280}, "turned end", 1e-4);
    // Typed coordinates are in the turned frame, so the point must be turned back by -90 degrees
    // to be stored: (-60, 260) becomes (260, 60). The world place of joint 1 is the position plus
    // the typed point, (500 - 60, 500 + 260).
    curve->SetControlPoint(kCurveEnd, Vec3d{-60, 0, 260}, true);
    ExpectPoint(curve->curveHandles[kCurveEnd], Vec3d{-60, 0, 260}, "typed", 1e-9);
    ExpectPoint(curve->curvePoints[kCurveEnd], RotateY(Vec3d{-60, 0, 260}, -90.0f * kDegreesToRadians), "local");
    ExpectPoint(curve->joints[1].position, Vec3d{440, 0, 760}, "joint 1 at the end", 1e-6);
    doc.Undo();
    ExpectState(*curve, before, "undone");
}

TEST_F(RailFlexibleTest, HandlePickFindsThePointsWithinThreeUnits)
{
    // Slots 0 to 3 lie at x = 100, 380, 170 and 310: start, end, start handle, end handle. The
    // probe at (103, 97) is 3 off on both axes, about 4.2 in a straight line, and still hits, so
    // the limit applies to each axis and includes 3 itself.
    CKZRRailFlexible* curve = Make(flex, Vec3d{100, 0, 100});
    struct Case {
        Vec3d at;
        int expected;
    } cases[] = {{{100, 0, 100}, 0}, {{103, 0, 97}, 0},     {{380, 0, 100}, 1}, {{170, 0, 102}, 2},
                 {{310, 0, 100}, 3}, {{103.5, 0, 100}, -1}, {{240, 0, 100}, -1}};
    for (const Case& c : cases)
        EXPECT_EQ(curve->HitHandle(c.at), c.expected) << c.at.x << ", " << c.at.z;
}

// [SECTION] Copy and paste

TEST_F(RailFlexibleTest, CopiedHandlesPasteOntoAPartOfTheSameLengthOnly)
{
    CKZRRailFlexible* source = Make(flex);
    source->SetControlPoint(kCurveEnd, Vec3d{240, 0, 90}, true);
    source->SetControlPoint(kCurveEndHandle, Vec3d{200, 0, 20}, true);
    source->CopyHandles();

    // Placed elsewhere on purpose: the paste carries over the points in the object's own frame and
    // leaves the target where it stands.
    CKZRRailFlexible* target = Make(flex, Vec3d{0, 0, 800});
    const CurveState before = StateOf(*target);
    const std::size_t groups = doc.groups.size();
    target->PasteHandles();
    for (int k = 0; k < 4; ++k)
        ExpectPoint(target->curvePoints[k], source->curvePoints[k], "pasted " + std::to_string(k));
    EXPECT_EQ(doc.groups.size(), groups + 1);
    doc.Undo();
    ExpectState(*target, before, "undone");

    // A part of another nominal length takes nothing.
    CKZRParts* shorter = doc.AddPart(rail_test::FlexiblePart(11, 140.0f, 32, 50.0f, 600.0f));
    CKZRRailFlexible* other = Make(shorter, Vec3d{0, 0, 1600});
    // This replaces the handles copied from the first curve, so the next paste offers a shape from
    // a part of length 140 to one of 280. It must be refused before any undo group is opened.
    other->CopyHandles();
    const CurveState targetBefore = StateOf(*target);
    const std::size_t groupsBefore = doc.groups.size();
    target->PasteHandles();
    ExpectState(*target, targetBefore, "other length");
    EXPECT_EQ(doc.groups.size(), groupsBefore);
}

// [SECTION] AUTO and RESET

TEST_F(RailFlexibleTest, AutoWithoutNeighboursKeepsTheCurveAndStillRecordsAGroup)
{
    CKZRRailFlexible* curve = Make(flex, Vec3d{300, 0, 300});
    const CurveState before = StateOf(*curve);
    const std::size_t groups = doc.groups.size();
    EXPECT_TRUE(curve->OnCommand(CKZRRailFlexible::kCommandAuto));
    ExpectState(*curve, before, "no neighbours");
    // The command records a group even when nothing moves, so the next undo uses up a step without
    // a visible change.
    EXPECT_EQ(doc.groups.size(), groups + 1);
}

TEST_F(RailFlexibleTest, AutoBendsBothEndsOntoTheNeighbourJoints)
{
    CKZRParts* straight = doc.AddPart(rail_test::StraightPart(12, 100.0f));
    // A track ending at the origin facing +x, and one starting at (260, 80)
    // running along +z.
    CKZRData* before = Make<CKZRData>(straight, Vec3d{-100, 0, 0});
    CKZRData* after = Make<CKZRData>(straight, Vec3d{260, 0, 80}, 90.0f);
    // Starts about 11 mm from the first neighbour, with its end about 30 mm from the second, and
    // turned by 10 degrees. AUTO therefore has to correct position, rotation and end together.
    CKZRRailFlexible* curve = Make(flex, Vec3d{5, 0, 10}, 10.0f);
    const CurveState original = StateOf(*curve);

    curve->AutoFit(false, 0.25);
    EXPECT_EQ(curve->rotation, 0.0f);
    ExpectPoint(curve->joints[0].position, Vec3d{0, 0, 0}, "start on its neighbour", 1e-6);
    ExpectPoint(curve->joints[1].position, Vec3d{260, 0, 80}, "end on its neighbour", 1e-6);
    EXPECT_NEAR(curve->joints[0].angle, 0.0f, 1e-3);
    EXPECT_NEAR(curve->joints[1].angle, 270.0f, 1e-3);
    EXPECT_EQ(curve->joints[0].linkedObject, before);
    EXPECT_EQ(curve->joints[1].linkedObject, after);
    // The chord is about 272.0, and the ratio of 0.25 makes both handles about 68.0 long. The
    // start handle follows the first track along +x, and the end handle sits 68.0 before the end
    // along z, at about z = 12.0.
    const double chord = std::hypot(260.0, 80.0);
    // The handle directions come from single-precision angles.
    ExpectPoint(curve->curvePoints[kCurveStartHandle], Vec3d{chord * 0.25, 0, 0}, "start handle", 1e-3);
    ExpectPoint(curve->curvePoints[kCurveEndHandle], Vec3d{260, 0, 80 - chord * 0.25}, "end handle", 1e-3);

    // One undo takes the whole AUTO back, the nested move included.
    doc.Undo();
    ExpectState(*curve, original, "undone");
}

TEST_F(RailFlexibleTest, AutoThatWouldBeTooLongChangesNothingAndSaysSo)
{
    StatusServices services;
    SetObjectPanelServices(&services);
    CKZRParts* straight = doc.AddPart(rail_test::StraightPart(12, 100.0f));
    // A neighbour within half the longest length of the end (and no nearer
    // joint), but a curve to it runs past the longest length.
    Make<CKZRData>(straight, Vec3d{280, 0, 290}, 180.0f);
    CKZRRailFlexible* curve = Make(flex, Vec3d{0, 0, 0});
    const CurveState before = StateOf(*curve);
    // The joint at (280, 290) is 290 from the curve's end, inside the search range of 300, but
    // about 403 from its start. A ratio of 1.0 makes each handle as long as that chord, and the
    // resulting curve exceeds 600.
    curve->AutoFit(false, 1.0);
    ExpectState(*curve, before, "too long");
    ASSERT_EQ(services.texts.size(), 1u);
    EXPECT_EQ(services.texts[0], u"自動フレキシブル:接続可能な部品なし");
    EXPECT_EQ(services.seconds[0], 5.0f);
}

TEST_F(RailFlexibleTest, ResetStraightensWithHandlesAtAFifth)
{
    CKZRRailFlexible* curve = Make(flex);
    // Bends the curve and shortens its chord to about 233 first, so the checks show that RESET
    // returns to the nominal length of 280 and does not just straighten what is there.
    curve->SetControlPoint(kCurveEnd, Vec3d{200, 0, 120}, true);
    curve->ResetCurveStraight();
    ExpectPoint(curve->curvePoints[kCurveEnd], Vec3d{280, 0, 0}, "end");
    // The ratio is a single-precision 0.2 widened to double, which gives about 56.0000008 rather
    // than 56. The expected value is formed the same way.
    ExpectPoint(curve->curvePoints[kCurveStartHandle], Vec3d{280 * static_cast<double>(0.2f), 0, 0}, "start handle");
    ExpectPoint(curve->curvePoints[kCurveEndHandle], Vec3d{280 - 280 * static_cast<double>(0.2f), 0, 0}, "end handle");
    ExpectPoint(curve->joints[1].position, Vec3d{280, 0, 0}, "joint 1");
}

// [SECTION] Menu, panel and loading

TEST_F(RailFlexibleTest, MenuEndsWithTheFlexibleItems)
{
    CKZRRailFlexible* curve = Make(flex);
    PopupMenuItem items[64];
    // The returned pointer stands on the closing entry with command 0, one past the last real
    // item, so the tail is read backwards from it.
    PopupMenuItem* end = curve->GetPopupMenu(items);
    EXPECT_EQ(end->commandId, 0);
    // Stops the test before the reads below could reach in front of the array.
    ASSERT_GE(end - items, 5);
    const std::vector<int> tail = {(end - 5)->commandId, (end - 4)->commandId, (end - 3)->commandId,
                                   (end - 2)->commandId, (end - 1)->commandId};
    EXPECT_EQ(tail, (std::vector<int>{250, 230, 231, 233, 234}));
    EXPECT_EQ(std::u16string((end - 4)->text), u"Flexible-AUTO");
}

TEST_F(RailFlexibleTest, PanelTypedCoordinatesAndTheClampedCustomRatio)
{
    CKZRRailFlexible* curve = Make(flex);
    ImGuiHarness ui(700, 900);
    ASSERT_TRUE(ui.UseProgramWidgets(16));
    // Draws the panel in a window of fixed place and size, so that text found in one frame is at
    // the same spot when the next frames send input to it.
    auto panel = [&] {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(650, 880));
        ImGui::Begin("construction");
        curve->DrawPropertyPanel();
        ImGui::End();
    };
    ui.Frames(2, panel);
    ASSERT_TRUE(ui.FindText("HAND1-x0").has_value()) << ui.DrawnText();
    EXPECT_NE(ui.DrawnText().find("全長280.000000mm"), std::string::npos) << ui.DrawnText();
    const std::size_t groups = doc.groups.size();
    // This field is the x of the curve's end in the turned frame. Typing a value must take the
    // same undoable path as an edit by handle, with one group for the entry.
    ui.TypeInto(ui.LineStart("HAND1-x0"), "250", panel);
    EXPECT_DOUBLE_EQ(curve->curveHandles[kCurveEnd].x, 250.0);
    EXPECT_EQ(doc.groups.size(), groups + 1);
    doc.Undo();
    EXPECT_DOUBLE_EQ(curve->curveHandles[kCurveEnd].x, 280.0);

    // The typed ratio is held within 0.1 to 0.75: 0.9 comes out as 0.75, 0.05 as 0.1, and 0.4
    // passes unchanged.
    for (auto [typed, expected] : {std::pair{"0.9", 0.75}, std::pair{"0.05", 0.1}, std::pair{"0.4", 0.4}}) {
        ui.TypeInto(ui.LineStart("ハンドルの長さ"), typed, panel);
        EXPECT_DOUBLE_EQ(CKZRRailFlexible::s_customRatio, expected) << typed;
    }
    // The ratio is static, shared by all flexible rails and kept after this test ends, so it is
    // set back here.
    CKZRRailFlexible::s_customRatio = 0.25;
    // Choices 0 to 4 are fixed ratios. Choice 5 returns the custom value passed in, 0.4 here, and
    // not the static one, which is 0.25 at this point.
    const double ratios[] = {0.25, 0.5, 1.0 / 3.0, 0.25, 0.2, 0.4};
    for (int choice = 0; choice < 6; ++choice)
        EXPECT_DOUBLE_EQ(CKZRRailFlexible::HandleRatio(choice, 0.4), ratios[choice]) << choice;
}

} // namespace
