// A run leaves the layout as it found it: commands that switch a point and
// turn objects, and trains that run along the track, change nothing the
// saved file holds.
#include <gtest/gtest.h>

#include <optional>

#include "layout/document/core/document.h"
#include "layout/document/file/layout_file.h"
#include "layout/objects/base/object/layout_object.h"
#include "sim/base_behaviour.h"
#include "sim/run_fixture.h"
#include "sim/run_states.h"
#include "support/file_bytes.h"
#include "support/manual_clock.h"
#include "support/part_fixtures/part_fixtures.h"
#include "support/track_layout.h"
#include "viewer/viewer_test_document.h"

namespace kzr_test {
namespace {

// Stands in for the run-time behaviour of points and turning objects: one
// code sets the state index, another turns the object.
class SwitchingBehaviour : public CBaseRunBehaviour {
public:
    static constexpr std::int32_t kSwitch = 0x4000;
    static constexpr std::int32_t kTurn = 0x7F00;
    bool ExecCommand(CKZRData& object, const ATSRunCommand& command, std::int32_t value) override
    {
        // The base class gets each command first, so a code it handles never reaches the two
        // below. The result tells the caller whether the command was handled, and any other code
        // ends in false.
        if (ExecBaseCommand(object, command, value))
            return true;
        // Both branches write the object's own fields, not a copy kept for the run, so these are
        // values the run's end has to put back. One turn takes a piece at 30 degrees to 75. The
        // switch code needs at least one parameter, the turn code none.
        if (command.code == kSwitch)
            object.routeSetting = static_cast<std::int32_t>(command.params.at(0).intValue);
        else if (command.code == kTurn)
            object.rotation = CKZRData::NormalizeAngle(object.rotation + 45.0f);
        else
            return false;
        return true;
    }
};

TEST(RunRestore, LayoutBytesAfterARunEqualThoseBefore)
{
    ManualClock clock;
    auto pointPart = ReadFixturePart(kzr_fixture::PointRail(700));
    auto railPart = ReadFixturePart(kzr_fixture::StraightRail(701));
    ASSERT_TRUE(pointPart && railPart);
    CKZRDocument document;
    CKZRDataList* list = document.GetObjectList();
    // The resolver captures the two parts by reference and gives null for any other id. The parts
    // are declared before the document, so they are destroyed after it.
    list->SetPartResolver([&](std::uint32_t id) -> CKZRParts* {
        return id == 700 ? pointPart.get() : id == 701 ? railPart.get() : nullptr;
    });
    document.NewLayout();
    const std::uint32_t layer = list->GetFirst()->id;
    CKZRData* point = nullptr;
    CKZRData* rail = nullptr;
    {
        CUndoGroupScope group(&document.Undo(), 10);
        point = list->CreateObjectInTree(0, layer, pointPart.get(), 0);
        rail = list->CreateObjectInTree(0, layer, railPart.get(), 0);
    }
    ASSERT_TRUE(point && rail);
    ASSERT_EQ(point->typeCode, kTypeRailPoint);
    PlaceObject(*rail, Vec3d{400.0, 0.0, 300.0}, 30.0f);

    const auto before = TestFile("before_run.kzrqj");
    // The count is set to 0 before both saves, so a difference between the files can't come from
    // the number of saves.
    document.SetSaveCount(0);
    ASSERT_EQ(SaveLayoutFile(document, ToU16(before)), S_OK);

    InstallSimRuntime();
    SwitchingBehaviour switching;
    SetObjectRunBehaviour(kTypeRailPoint, &switching);
    SetObjectRunBehaviour(kTypeRail, &switching);
    double now = 0.0;
    // The clock reads the local by reference, so assigning it in the frame loop moves the
    // document's time as well.
    document.SetRunClock([&] { return now; });
    // What the objects keep while they run is the run's, gone at its end.
    std::optional<CRunStates> run;
    // Held in an optional so that the states can be destroyed at a chosen point, before the second
    // save, and not at the end of the scope.
    run.emplace(document);
    document.StartRunState();
    for (CKZRData* o = list->GetFirst(); o; o = static_cast<CKZRData*>(o->GetNext()))
        o->ViewerInit();
    ATSRunCommand toBranch = Command(SwitchingBehaviour::kSwitch, {IntToken(1)});
    ATSRunCommand turn = Command(SwitchingBehaviour::kTurn, {});
    // The frames below end at 30 / 60 = 0.5, and the rail must have turned by then, so the delay
    // has to run out within them.
    turn.delay = 100.0;
    EXPECT_TRUE(point->PostCommand(&toBranch, 1));
    EXPECT_TRUE(point->PostCommand(&turn, 1));
    EXPECT_TRUE(rail->PostCommand(&turn, 1));
    for (int frame = 1; frame <= 30; ++frame) {
        // Set before the objects are stepped, so the run clock and the frame's argument agree.
        now = frame / 60.0;
        for (CKZRData* o = list->GetFirst(); o; o = static_cast<CKZRData*>(o->GetNext()))
            o->ViewerFrame(now);
    }
    // Checked while the run is still on: without proof that the commands took effect, equal files
    // would also result from a run that did nothing.
    EXPECT_EQ(point->routeSetting, 1);
    EXPECT_NE(rail->rotation, 30.0f);
    // The objects are released first, while the run's states still exist; the second save comes
    // only after all of the run has been taken down.
    for (CKZRData* o = list->GetFirst(); o; o = static_cast<CKZRData*>(o->GetNext()))
        o->ViewerRelease();
    run.reset();
    document.EndRunState();
    RemoveSimRuntime();

    const auto after = TestFile("after_run.kzrqj");
    document.SetSaveCount(0);
    ASSERT_EQ(SaveLayoutFile(document, ToU16(after)), S_OK);
    const std::string a = ReadFileBytes(before);
    // Two empty reads would compare equal, so the first file must have content.
    EXPECT_FALSE(a.empty());
    EXPECT_TRUE(a == ReadFileBytes(after));
}

// The same through the viewer's run: its start and end around commands that
// switch and turn track pieces while the frames run.
class RunRestoreThroughViewer : public ViewerDocumentTest {};

TEST_F(RunRestoreThroughViewer, LayoutBytesAfterTheViewerRunEqualThoseBefore)
{
    const std::vector<CKZRData*> track = Track(1000, 1000, 6);
    const auto before = TestFile("before_viewer_run.kzrqj");
    const auto after = TestFile("after_viewer_run.kzrqj");
    // Saving may change the count, so it is read first and put back afterwards; the second save
    // then starts from the same number.
    const std::int32_t saves = document->GetSaveCount();
    ASSERT_EQ(SaveLayoutFile(*document, ToU16(before)), S_OK);
    document->SetSaveCount(saves);

    InstallSimRuntime();
    SwitchingBehaviour switching;
    SetObjectRunBehaviour(kTypeRail, &switching);
    Start();
    // Taken after the start, so the later check measures only what the turn command did.
    const float turnedFrom = track[2]->rotation;
    const ATSRunCommand toBranch = Command(SwitchingBehaviour::kSwitch, {IntToken(1)});
    const ATSRunCommand turn = Command(SwitchingBehaviour::kTurn, {});
    EXPECT_TRUE(track[1]->PostCommand(&toBranch, 1));
    EXPECT_TRUE(track[2]->PostCommand(&turn, 1));
    Frames(20);
    EXPECT_EQ(track[1]->routeSetting, 1);
    EXPECT_NE(track[2]->rotation, turnedFrom);
    world->ViewerRelease();
    RemoveSimRuntime();

    clock.SetUnixMs(0);
    ASSERT_EQ(SaveLayoutFile(*document, ToU16(after)), S_OK);
    const std::string a = ReadFileBytes(before);
    EXPECT_FALSE(a.empty());
    EXPECT_TRUE(a == ReadFileBytes(after));
}

// A train that ran along the track stands where it stood before the run.
TEST_F(RunRestoreThroughViewer, LayoutBytesAfterATrainRanEqualThoseBefore)
{
    const std::vector<CKZRData*> track = Track(1000, 1000, 10);
    CKZRSYSTrain* train = Train(track[5], 3);
    // A train that was not placed on the track would make the rest of the test meaningless.
    ASSERT_TRUE(train->placed);
    const auto before = TestFile("before_train_run.kzrqj");
    const auto after = TestFile("after_train_run.kzrqj");
    const std::int32_t saves = document->GetSaveCount();
    ASSERT_EQ(SaveLayoutFile(*document, ToU16(before)), S_OK);
    document->SetSaveCount(saves);

    InstallSimRuntime();
    Start();
    const double head = train->headPosition.point.x;
    TrainRun(*train).factor = 0.5;
    Frames(60);
    // The head must have moved by more than 100, so the restore below has something to undo.
    EXPECT_GT(train->headPosition.point.x, head + 100.0);
    world->ViewerRelease();
    RemoveSimRuntime();
    // Compared exactly, with no tolerance: the position must come back as the same double, not be
    // recomputed close to it.
    EXPECT_EQ(train->headPosition.point.x, head);

    clock.SetUnixMs(0);
    ASSERT_EQ(SaveLayoutFile(*document, ToU16(after)), S_OK);
    const std::string a = ReadFileBytes(before);
    EXPECT_FALSE(a.empty());
    // Comparing inside EXPECT_TRUE keeps a failure from printing the contents of both files.
    EXPECT_TRUE(a == ReadFileBytes(after));
}

} // namespace
} // namespace kzr_test
