// The layout's information and settings panels, typed into as a user does:
// clamps of the camera fields, the first change of a new layout, the work
// name with undo, the start train and sensor lists.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "layout/document/core/document.h"
#include "layout/objects/base/object/object_list.h"
#include "layout/objects/trains/train.h"
#include "support/imgui_harness/imgui_harness.h"
#include "support/manual_clock.h"
#include "support/part_fixtures/part_fixtures.h"
#include "support/track_layout.h"

namespace {

// Each test gets its own document and undo history. It draws the document's panels in a headless
// ImGui window, finds widgets by their drawn text, types or clicks, then reads the stored settings
// and undo back from the document.
class LayoutSettingsPanel : public ::testing::Test {
protected:
    LayoutSettingsPanel() : clock(1700000000000)
    {
        document.NewLayout();
        // The camera cases rely on this size: x is limited to 3000 and z to 2000, so changing it
        // changes their expected values.
        document.SetLayoutSize(3000, 2000);
    }
    // Members are built in declaration order and destroyed in reverse, so the clock exists before
    // the document and outlives it.
    kzr_test::ManualClock clock;
    // Parts a test reads itself: they outlive the document's objects.
    std::vector<std::unique_ptr<CKZRParts>> ownParts;
    // Declared last so that it is destroyed first. Above ownParts, it would still hold objects
    // when the parts they were made from are freed.
    CKZRDocument document;
};

TEST_F(LayoutSettingsPanel, CameraFieldsAreClampedToTheLayoutAndTheirRanges)
{
    ImGuiHarness ui(900, 1400);
    ASSERT_TRUE(ui.UseProgramWidgets());
    // Run once for each frame the harness draws. SetNextWindowPos and SetNextWindowSize apply only
    // to the next Begin, so they are repeated each time; the window fills the harness so that the
    // fields stay in view.
    auto panel = [&] {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(900, 1400));
        ImGui::Begin("settings");
        document.DrawLayoutSettingsPanel();
        ImGui::End();
    };
    // Widgets are found by the text already drawn, so the panel has to be drawn before the first
    // click.
    ui.Frames(2, panel);
    // The camera fields sit inside this tree node and can be typed into only once it is open.
    ASSERT_TRUE(ui.ClickText("システムカメラ設定", panel));
    ui.Frames(2, panel);
    struct Typed {
        const char* field;
        const char* typed;
        double expected;
        int index; // 0..2 from, 3..5 at, 6 fov
    };
    // A typed 3500 for x is cut to the layout's width of 3000, and 2500 for z to its depth of
    // 2000, while y has a range of its own down to -20000. Consecutive cases for one field end at
    // different values, so each is a real change.
    const Typed cases[] = {
        {"fov", "10", 20.0, 6},
        {"fov", "200", 180.0, 6},
        {"from_x[mm]", "3500", 3000.0, 0},
        {"from_x[mm]", "-5", 0.0, 0},
        {"from_x[mm]", "2999", 2999.0, 0},
        {"at_z[mm]", "2500", 2000.0, 5},
        {"from_y[mm]", "-30000", -20000.0, 1},
    };
    for (const Typed& c : cases) {
        // Read again for each case, so the check below counts only the group made by this one
        // entry.
        const std::size_t groups = document.Undo().GetGroupCount();
        // Inside a tree node the fields are indented.
        ui.TypeInto(ui.LineStart(c.field, 60.0f), c.typed, panel);
        const DocumentStartSettings& s = document.StartSettings();
        // The index picks one stored component: 1 is cameraFrom[1], the eye's y, and 5 is
        // cameraAt[2], the target's z.
        const double value = c.index == 6  ? s.fieldOfView
                             : c.index < 3 ? s.cameraFrom[c.index]
                                           : s.cameraAt[c.index - 3];
        EXPECT_EQ(value, c.expected) << c.field << " " << c.typed;
        EXPECT_EQ(document.Undo().GetGroupCount(), groups + 1) << c.field << " " << c.typed;
    }
    // The last case typed from_y, so a single undo takes back only that entry and returns the
    // eye's height to the 100 of a new layout.
    document.Undo().Undo();
    EXPECT_EQ(document.StartSettings().cameraFrom[1], 100.0);
}

TEST_F(LayoutSettingsPanel, FirstChangeOfANewLayoutIsStoredEvenWithEyeOnTarget)
{
    // The stored eye and target coincide (as in a layout of an older
    // writer): an edit of another field is still taken.
    DocumentStartSettings& start = document.StartSettings();
    // Written straight into the settings rather than through the panel, so the click below is the
    // first edit made by the user.
    std::copy_n(start.cameraFrom, 3, start.cameraAt);
    ImGuiHarness ui(900, 700);
    ASSERT_TRUE(ui.UseProgramWidgets());
    auto panel = [&] {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(900, 700));
        ImGui::Begin("settings");
        document.DrawLayoutSettingsPanel();
        ImGui::End();
    };
    ui.Frames(2, panel);
    ASSERT_TRUE(ui.ClickText("地形を１ミリ下げる", panel));
    EXPECT_TRUE(document.StartSettings().lowerLand);
    document.Undo().Undo();
    EXPECT_FALSE(document.StartSettings().lowerLand);
}

TEST_F(LayoutSettingsPanel, WorkNameIsTakenOnEnterAndUndoneWithGamma)
{
    ImGuiHarness ui(900, 900);
    ASSERT_TRUE(ui.UseProgramWidgets());
    // Both panels share one window and one document, so the name and the gamma value land in the
    // same undo history.
    auto panel = [&] {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(900, 900));
        ImGui::Begin("info");
        document.DrawLayoutInfoPanel();
        document.DrawLayoutSettingsPanel();
        ImGui::End();
    };
    ui.Frames(2, panel);
    // This field is outside any tree node, so LineStart needs no indent here.
    ui.TypeInto(ui.LineStart("作品名"), "駅前の町", panel);
    EXPECT_EQ(document.GetTitle(), u"駅前の町");
    ASSERT_TRUE(ui.ClickText("ガンマ補正", panel));
    ui.Frames(2, panel);
    // The second "ガンマ補正" is the field's own label, after the node's.
    const auto gamma = ui.FindAllText("ガンマ補正");
    // Guards gamma[1] below: with the node closed only its own label would be found.
    ASSERT_GE(gamma.size(), 2u);
    // The x of 60 reaches the indented field and the y comes from its label. The typed 3 is stored
    // as 2, the upper limit.
    ui.TypeInto(ImVec2(60.0f, gamma[1].Center().y), "3", panel);
    EXPECT_EQ(document.GetGamma(), 2.0f);
    document.Undo().Undo();
    EXPECT_EQ(document.GetGamma(), 1.0f);
    // Undo runs from the newest edit back: the first call took the gamma value, this one takes the
    // name.
    document.Undo().Undo();
    // rfind with position 0 can match only at the start, so this is a prefix test and the rest of
    // the generated title is left open.
    EXPECT_EQ(document.GetTitle().rfind(u"New_Layout_", 0), 0u);
}

// The start train's list leaves dummy formations out; both lists start with
// their "none" entry and a choice stores the object's id.
TEST_F(LayoutSettingsPanel, StartListsLeaveDummyFormationsOutAndStoreTheChosenId)
{
    // The vector holds owning pointers, so adding the sensor part next may move the pointers but
    // not the parts, and trainPart stays valid.
    CKZRParts* trainPart = ownParts.emplace_back(kzr_test::ReadFixturePart(kzr_fixture::SystemPart(200, 0xF132))).get();
    CKZRParts* sensorPart =
        ownParts.emplace_back(kzr_test::ReadFixturePart(kzr_fixture::SystemPart(300, 0xF135))).get();
    ASSERT_TRUE(trainPart && sensorPart);
    CKZRDataList* list = document.GetObjectList();
    const std::uint32_t layer = list->GetFirst()->id;
    auto make = [&](CKZRParts* part, const char16_t* name) {
        CKZRData* object = list->CreateObjectInTree(0, layer, part, 0);
        object->name = name;
        return object;
    };
    CKZRData* local = make(trainPart, u"普通");
    // The cast is needed to reach the dummy flag, which is set directly on the train below.
    auto* dummy = dynamic_cast<CKZRSYSTrain*>(make(trainPart, u"回送"));
    ASSERT_TRUE(dummy);
    dummy->dummy = 1;
    CKZRData* express = make(trainPart, u"急行");
    CKZRData* sensor = make(sensorPart, u"駅センサー");
    ASSERT_EQ(local->typeCode, kTypeSysTrain);
    ASSERT_EQ(sensor->typeCode, kTypeSysATS);

    // In the order of the object list.
    std::vector<std::string> trains;
    std::vector<std::int32_t> trainIds;
    // The expected entries are gathered by walking the object list, so the test does not depend on
    // where new objects are inserted.
    for (CKZRData* o = list->GetFirst(); o; o = static_cast<CKZRData*>(o->GetNext()))
        if (o == local || o == express) {
            trains.push_back(o == local ? "普通" : "急行");
            trainIds.push_back(o->GetObjectId());
        }
    trains.insert(trains.begin(), "デフォルト");
    // Id 0 stands for the default entry. It goes to the front of both vectors, since a name and
    // its id must keep the same index.
    trainIds.insert(trainIds.begin(), 0);
    const CKZRDocument::ChoiceList trainList = document.BuildStartTrainList();
    EXPECT_EQ(trainList.names, trains);
    EXPECT_EQ(trainList.ids, trainIds);
    const CKZRDocument::ChoiceList sensors = document.BuildAtsList();
    EXPECT_EQ(sensors.names, (std::vector<std::string>{"設定なし", "駅センサー"}));
    EXPECT_EQ(sensors.ids, (std::vector<std::int32_t>{0, sensor->GetObjectId()}));

    ImGuiHarness ui(900, 900);
    ASSERT_TRUE(ui.UseProgramWidgets());
    auto panel = [&] {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(900, 900));
        ImGui::Begin("settings");
        document.DrawLayoutSettingsPanel();
        ImGui::End();
    };
    // A start train that is a dummy formation shows as the default.
    document.StartSettings().startTrain = dummy->GetObjectId();
    ui.Frames(2, panel);
    // Finding this text proves that the dummy's id is shown as the default, and the click opens
    // the list.
    ASSERT_TRUE(ui.ClickText("デフォルト", panel));
    ui.Frames(1, panel);
    EXPECT_FALSE(ui.FindText("回送"));
    ASSERT_TRUE(ui.ClickText("急行", panel));
    EXPECT_EQ(document.StartSettings().startTrain, express->GetObjectId());
    ASSERT_TRUE(ui.ClickText("設定なし", panel));
    ui.Frames(1, panel);
    ASSERT_TRUE(ui.ClickText("駅センサー", panel));
    EXPECT_EQ(document.StartSettings().startAts, sensor->GetObjectId());
    document.Undo().Undo();
    // The two choices are separate groups: one undo clears the sensor and leaves the chosen train.
    EXPECT_EQ(document.StartSettings().startAts, 0);
    EXPECT_EQ(document.StartSettings().startTrain, express->GetObjectId());
}

} // namespace
