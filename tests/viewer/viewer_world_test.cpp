// A layout's run in the viewer without window or GPU: start-up and release
// with their log lines, the train under control and the first camera, the
// layout unchanged by a run, ATS links, and the frame's decisions (train
// cycling, contacts, sounds, reverb, mouse routing, lookups).
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>

#include "layout/document/file/layout_file.h"
#include "layout/objects/structures/structure_crossing.h"
#include "layout/objects/system/sys_bell.h"
#include "layout/objects/system/sys_camera.h"
#include "sim/run_states.h"
#include "viewer_test_document.h"

namespace {

using kzr_test::ViewerDocumentTest;

class ViewerRun : public ViewerDocumentTest {};

std::vector<std::uint8_t> FileBytes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// [SECTION] Start-up and release

TEST_F(ViewerRun, StartAndReleaseWriteTheirProgressLinesInOrder)
{
    Track(1000, 1000, 8);
    Start();
    const std::vector<std::string> start = LogLinesFrom("viewer init");
    const std::vector<std::string> expectedStart = {
        "viewer init",          "init 3d models",    "init sound", "init data",    "init data",    "init sky",
        "init shader sprite2D", "init png sprite2D", "init line",  "init objlink", "init wave res"};
    EXPECT_EQ(start, expectedStart);
    EXPECT_FALSE(world->IsReleased());
    EXPECT_TRUE(world->IsRunStarted());
    world->ViewerRelease();
    const std::vector<std::string> release = LogLinesFrom("release viewer");
    const std::vector<std::string> expectedRelease = {"release viewer",          "release python",
                                                      "release viewer data",     "release viewer world",
                                                      "release viewer opt data", "release viewer OK"};
    EXPECT_EQ(release, expectedRelease);
    EXPECT_TRUE(world->IsReleased());
    EXPECT_FALSE(world->IsRunStarted());
}

TEST_F(ViewerRun, ALayoutSavedRunAndSavedAgainIsByteIdentical)
{
    const std::vector<CKZRData*> track = Track(1000, 1000, 12);
    CKZRSYSTrain* train = Train(track[6], 3);
    ASSERT_EQ(train->placed, 1);
    At(atsPart.get(), track[3]->position);
    At(bellPart.get(), Vec3d{1200, 0, 1300});
    const std::u16string before = platform::Utf8ToUtf16((kzr_test::TestHome() / "before.kzrqj").string());
    const std::u16string after = platform::Utf8ToUtf16((kzr_test::TestHome() / "after.kzrqj").string());
    const std::int32_t saves = document->GetSaveCount();
    ASSERT_EQ(SaveLayoutFile(*document, before), S_OK);
    // Each save counts itself in the file: the second save counts as the
    // first did.
    document->SetSaveCount(saves);
    Start();
    Frames(50);
    // The simulation splits the last car off into a train of its own.
    auto* split = dynamic_cast<CKZRSYSTrain*>(Make(trainPart.get()));
    ASSERT_NE(split, nullptr);
    split->cars.push_back(train->cars.back());
    train->cars.pop_back();
    world->AddTrain(split);
    Frames(50);
    world->ViewerRelease();
    // The file keeps the time of its save: both saves at the same time.
    clock.SetUnixMs(0);
    ASSERT_EQ(SaveLayoutFile(*document, after), S_OK);
    const std::vector<std::uint8_t> a = FileBytes(kzr_test::TestHome() / "before.kzrqj");
    const std::vector<std::uint8_t> b = FileBytes(kzr_test::TestHome() / "after.kzrqj");
    ASSERT_FALSE(a.empty());
    EXPECT_TRUE(a == b);
}

// The trains of a run: only trains with cars that stand on the track are
// listed (newest first); the one the layout names is under control, else the
// last in document order; without one the free camera starts, at the stored
// place when its eye is more than 20 units from its target.
TEST_F(ViewerRun, TrainUnderControlAndFirstCamera)
{
    const std::vector<CKZRData*> track = Track(1000, 1000, 20);
    CKZRSYSTrain* first = Train(track[3], 3);
    CKZRSYSTrain* empty = Train(nullptr, 0);
    CKZRSYSTrain* second = Train(track[14], 3);
    ASSERT_TRUE(first->placed && second->placed);

    std::vector<CKZRSYSTrain*> order = InDocumentOrder<CKZRSYSTrain>(kTypeSysTrain);
    std::erase(order, empty);
    ASSERT_EQ(order.size(), 2u);
    Start();
    EXPECT_EQ(world->Trains(), (std::vector<CKZRSYSTrain*>{order[1], order[0]}));
    EXPECT_EQ(world->CameraControl().GetActiveObject(), order[1]);
    EXPECT_EQ(world->CameraControl().GetViewObject(), order[1]);
    EXPECT_TRUE(empty->cars.empty());
    world->ViewerRelease();

    document->StartSettings().startTrain = order[0]->GetObjectId();
    Start();
    EXPECT_EQ(world->CameraControl().GetActiveObject(), order[0]);
    world->ViewerRelease();
    EXPECT_TRUE(empty->cars.empty());
}

// What the run asks the scripting side to tell the user.
class RecordingScriptHost : public CViewScriptHost {
public:
    void ReportRunProblem(CKZRDocument&, std::int32_t id, std::string_view message) override
    {
        reports.emplace_back(id, std::string(message));
    }
    std::vector<std::pair<std::int32_t, std::string>> reports;
};

// A formation longer than its track, or one standing where no rail is, is
// left out of the run; the user is told of each by name, every run, and the
// train that stands on the track runs and is under control.
TEST_F(ViewerRun, TrainsThatDoNotFitTheirTrackAreLeftOutAndReported)
{
    const std::vector<CKZRData*> track = Track(1000, 1000, 12);
    CKZRSYSTrain* running = Train(track[6], 3);
    const std::vector<CKZRData*> stub = Track(1000, 2000, 2);
    CKZRSYSTrain* tooLong = Train(stub[0], 3);
    tooLong->SetName(u"長編成");
    CKZRSYSTrain* offTrack = Train(nullptr, 2);
    Train(nullptr, 0);
    ASSERT_TRUE(running->placed && !tooLong->placed && !offTrack->placed);
    // The run meets them in the order of the object list, as it lists trains.
    std::vector<CKZRSYSTrain*> leftOut = InDocumentOrder<CKZRSYSTrain>(kTypeSysTrain);
    std::erase_if(leftOut, [&](CKZRSYSTrain* t) { return t != tooLong && t != offTrack; });
    const std::map<CKZRSYSTrain*, std::string> lines = {
        {tooLong, "Left out of the run: train \"長編成\" (ID " + std::to_string(tooLong->GetObjectId()) +
                      "), 1 of its 3 cars on the track"},
        {offTrack, "Left out of the run: train \"" + offTrack->nameUtf8 + "\" (ID " +
                       std::to_string(offTrack->GetObjectId()) + "), 0 of its 2 cars on the track"},
    };
    std::vector<std::pair<std::int32_t, std::string>> expected;
    for (CKZRSYSTrain* t : leftOut)
        expected.emplace_back(t->GetObjectId(), lines.at(t));

    RecordingScriptHost host;
    SetViewScriptHost(&host);
    runtime.speeds[running] = 10.0;
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        host.reports.clear();
        runtime.looked.clear();
        Start();
        EXPECT_EQ(host.reports, expected);
        EXPECT_EQ(world->Trains(), (std::vector<CKZRSYSTrain*>{running}));
        EXPECT_EQ(world->LeftOutTrains(), leftOut);
        EXPECT_EQ(world->CameraControl().GetActiveObject(), running);
        Frames(2);
        EXPECT_EQ(runtime.looked, (std::vector<CKZRSYSTrain*>{running, running}));
        world->ViewerRelease();
    }
    SetViewScriptHost(nullptr);
    // The application log keeps the same lines.
    const std::vector<std::string> log = LogLinesFrom("viewer init");
    EXPECT_NE(std::find(log.begin(), log.end(), lines.at(tooLong)), log.end());
}

TEST_F(ViewerRun, WithoutTrainsTheFreeCameraStartsAtTheStoredPlaceOnlyFarFromItsTarget)
{
    struct Case {
        double distance;
        bool stored;
    };
    for (const Case c : {Case{25.0, true}, Case{20.0, false}}) {
        SCOPED_TRACE(c.distance);
        DocumentStartSettings& start = document->StartSettings();
        start.startAtSetCoordinates = true;
        start.cameraAt[0] = 500, start.cameraAt[1] = 10, start.cameraAt[2] = 700;
        start.cameraFrom[0] = 500, start.cameraFrom[1] = 10, start.cameraFrom[2] = 700 + c.distance;
        start.fieldOfView = 30.0;
        Start();
        CViewCameraControl& control = world->CameraControl();
        EXPECT_TRUE(control.IsViewGlobal());
        EXPECT_EQ(control.GetActiveObject(), nullptr);
        EXPECT_EQ(control.GetGlobalEye().z == 700 + c.distance, c.stored);
        world->ViewerRelease();
    }
}

// A train split during the run is deleted at release, and the train it came
// from has its start-up cars again, in order; nothing of the run keeps a
// pointer to the deleted train.
TEST_F(ViewerRun, ReleaseDeletesSplitOffTrainsAndGivesTheCarsBack)
{
    const std::vector<CKZRData*> track = Track(1000, 1000, 20);
    CKZRSYSTrain* train = Train(track[8], 3);
    const std::vector<std::shared_ptr<CTrainCar>> cars = train->cars;
    Start();
    // The simulation splits the last car off into a new train.
    auto* split = dynamic_cast<CKZRSYSTrain*>(Make(trainPart.get()));
    ASSERT_NE(split, nullptr);
    const std::int32_t splitId = split->GetObjectId();
    split->cars.push_back(train->cars.back());
    split->cars.back()->train = split;
    train->cars.pop_back();
    world->AddTrain(split);
    EXPECT_EQ(world->Trains().front(), split);
    world->CameraControl().SetActive(split);
    Frames(3);

    world->ViewerRelease();
    EXPECT_EQ(list->FindById(std::uint32_t(splitId)), nullptr);
    ASSERT_EQ(train->cars.size(), cars.size());
    for (std::size_t i = 0; i < cars.size(); ++i) {
        EXPECT_EQ(train->cars[i], cars[i]) << i;
        EXPECT_EQ(train->cars[i]->train, train) << i;
    }
    EXPECT_EQ(train->placed, 1);
    EXPECT_EQ(world->CameraControl().GetActiveObject(), nullptr);
    EXPECT_TRUE(world->Trains().empty());
}

// A train split off while the trains step (the simulation adds it from a
// train's own update) joins the list and steps from the next frame on.
TEST_F(ViewerRun, ATrainAddedWhileTheTrainsStepStepsFromTheNextFrame)
{
    const std::vector<CKZRData*> track = Track(1000, 1000, 30);
    for (int i : {4, 14, 24})
        Train(track[std::size_t(i)], 3);
    Start();
    CKZRSYSTrain* split = nullptr;
    runtime.onFrame = [&](CKZRData& object) {
        if (object.typeCode == kTypeSysTrain && !split) {
            split = dynamic_cast<CKZRSYSTrain*>(Make(trainPart.get()));
            world->AddTrain(split);
        }
    };
    runtime.frameOrder.clear();
    Frames(1);
    ASSERT_NE(split, nullptr);
    EXPECT_EQ(std::count(runtime.frameOrder.begin(), runtime.frameOrder.end(), kTypeSysTrain), 3);
    EXPECT_EQ(world->Trains().size(), 4u);
    runtime.frameOrder.clear();
    Frames(1);
    EXPECT_EQ(std::count(runtime.frameOrder.begin(), runtime.frameOrder.end(), kTypeSysTrain), 4);
    runtime.onFrame = nullptr;
}

// [SECTION] ATS links

TEST_F(ViewerRun, ATSLinksToTheTrackUnderItWithinItsHeight)
{
    runtime.linkedATS = true;
    const std::vector<CKZRData*> track = Track(1000, 1000, 6);
    const Vec3d rail = track[2]->position;
    CKZRData* low = At(atsPart.get(), Vec3d{rail.x, 15.0, rail.z});
    CKZRData* high = At(atsPart.get(), Vec3d{rail.x, 16.0, rail.z});
    // The track's path lists are the run's (the recording runtime keeps
    // none of its own).
    CRunStates run{*document};
    Start();
    const std::vector<PathATS>* linked = world->LinkedATS(track[2], 0);
    ASSERT_NE(linked, nullptr);
    ASSERT_EQ(linked->size(), 1u);
    EXPECT_EQ(linked->front().ats, static_cast<CKZRSYSATS*>(low));
    EXPECT_NE(high, nullptr);
}

TEST_F(ViewerRun, ATrainStandingOnAnATSAtStartUpOccupiesItWithoutFiringIt)
{
    runtime.linkedATS = true;
    const std::vector<CKZRData*> track = Track(1000, 1000, 20);
    CKZRSYSTrain* train = Train(track[8], 3);
    const TrackPosition& rear = train->cars.back()->tirePositions[1];
    ASSERT_NE(rear.object, nullptr);
    auto* ats = static_cast<CKZRSYSATS*>(At(atsPart.get(), rear.point));
    CRunStates run{*document};
    Start();
    const ATSPresence& presence = world->Presence(ats);
    EXPECT_EQ(presence.currentTrain, train);
    EXPECT_EQ(presence.lastTrain, train);
    EXPECT_EQ(presence.state, 1);
    EXPECT_EQ(presence.count, 1);
    Frames(2);
    EXPECT_TRUE(runtime.fired.empty());
}

// [SECTION] Frame

TEST_F(ViewerRun, ObjectsStepInTheirKindOrderAndOnlyMovingTrainsLookAhead)
{
    const std::vector<CKZRData*> track = Track(1000, 1000, 20);
    CKZRSYSTrain* moving = Train(track[3], 3);
    CKZRSYSTrain* standing = Train(track[14], 3);
    At(atsPart.get(), Vec3d{400, 0, 400});
    At(bellPart.get(), Vec3d{500, 0, 400});
    At(cameraPart.get(), Vec3d{600, 0, 400});
    runtime.speeds[moving] = 10.0;
    runtime.contactKind = 1;
    Start();
    runtime.frameOrder.clear();
    Frames(1);
    EXPECT_EQ(runtime.frameOrder,
              (std::vector<int>{kTypeSysCamera, kTypeSysTrain, kTypeSysTrain, kTypeSysATS, kTypeSysBell}));
    EXPECT_EQ(runtime.looked, (std::vector<CKZRSYSTrain*>{moving}));
    EXPECT_EQ(runtime.halted, (std::vector<CKZRSYSTrain*>{moving}));
    EXPECT_NE(standing, nullptr);
}

TEST_F(ViewerRun, F6AndStartCycleTheActiveTrainOncePerPress)
{
    const std::vector<CKZRData*> track = Track(1000, 1000, 30);
    for (int i : {4, 14, 24})
        Train(track[std::size_t(i)], 3);
    const std::vector<CKZRSYSTrain*> order = InDocumentOrder<CKZRSYSTrain>(kTypeSysTrain);
    CKZRSYSTrain *a = order[2], *b = order[1], *c = order[0];
    Start();
    // The train list runs A, B, C (the last in document order first); A is
    // under control.
    ASSERT_EQ(world->Trains(), (std::vector<CKZRSYSTrain*>{a, b, c}));
    CViewCameraControl& control = world->CameraControl();
    ASSERT_EQ(control.GetActiveObject(), a);
    ViewerFrameInput f6, shiftF6, up, startHeld;
    f6.keys[117] = true;
    shiftF6.keys[117] = shiftF6.keys[16] = true;
    startHeld.keys[117] = true;
    startHeld.padStart = true;
    struct Step {
        const ViewerFrameInput* input;
        int frames;
        CKZRSYSTrain* active;
    };
    const Step steps[] = {
        {&f6, 5, b},
        {&up, 1, b},
        {&f6, 1, c},
        {&up, 1, c},
        {&f6, 1, a},
        {&up, 1, a},
        {&shiftF6, 3, c},
        {&up, 1, c},
        {&f6, 1, a},
        // START while F6 is still held cycles forwards once more.
        {&startHeld, 4, b},
        {&up, 1, b},
    };
    int i = 0;
    for (const Step& step : steps) {
        Frames(step.frames, *step.input);
        EXPECT_EQ(control.GetActiveObject(), step.active) << "step " << i++;
    }
    EXPECT_EQ(control.GetViewObject(), b);

    // With a camera object active nothing cycles.
    CKZRData* camera = At(cameraPart.get(), Vec3d{100, 0, 100});
    control.SetActive(camera);
    Frames(1, f6);
    EXPECT_EQ(control.GetActiveObject(), camera);
    Frames(1, up);
}

// A camera that follows traffic takes the view of the nearest moving
// train in its range; when none is left it lets the view go back to the
// train under control.
TEST_F(ViewerRun, ACameraFollowingTrafficTakesTheViewOfTheNearestMovingTrain)
{
    const std::vector<CKZRData*> track = Track(1000, 1000, 30);
    CKZRSYSTrain* near = Train(track[6], 3);
    CKZRSYSTrain* far = Train(track[22], 3);
    const TrackPosition* front = runtime.GetEnd(*near, 1);
    ASSERT_NE(front, nullptr);
    auto* camera = static_cast<CKZRSYSCamera*>(At(cameraPart.get(), front->point + Vec3d{0, 0, 100}));
    camera->traceMode = true;
    camera->traceRange = 600.0f;
    runtime.speeds[near] = 20.0;
    runtime.speeds[far] = 20.0;
    Start();
    CViewCameraControl& control = world->CameraControl();
    CKZRData* active = control.GetActiveObject();
    Frames(1);
    EXPECT_EQ(world->GetFollowedTrain(camera), near);
    EXPECT_EQ(runtime.views, (std::vector<CKZRSYSCamera*>{camera}));

    // The camera shows what it follows; once nothing moves in its range it
    // stops following and the view goes back to the train under control.
    control.SetView(camera);
    runtime.speeds[near] = 0.0;
    Frames(1);
    EXPECT_EQ(world->GetFollowedTrain(camera), nullptr);
    EXPECT_EQ(control.GetViewObject(), active);
    EXPECT_EQ(runtime.views.size(), 1u);
}

// Nine bells at growing distances: the nearest eight play, the first two
// at priority 2000 and the others from 5002 on.
TEST_F(ViewerRun, TheNearestEightSoundsPlayWithTheirPriorities)
{
    std::vector<CKZRData*> bells;
    for (int i = 0; i < 9; ++i)
        bells.push_back(At(bellPart.get(), Vec3d{100.0 * i, 0, 0}));
    Start();
    // Offered farthest first: the choice sorts them.
    for (int i = 8; i >= 0; --i)
        world->AddSoundCandidate(bells[std::size_t(i)], 10.0 * i);
    world->PlayNearestSounds();
    EXPECT_EQ(runtime.played, (std::vector<int>{2000, 2000, 5002, 5003, 5004, 5005, 5006, 5007}));
    ASSERT_EQ(world->GetPlayedCount(), 8);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(world->GetPlayed(i), bells[std::size_t(i)]) << i;
    EXPECT_TRUE(world->SoundCandidates().empty());
    world->PlayNearestSounds();
    EXPECT_EQ(world->GetPlayedCount(), 0);
}

TEST_F(ViewerRun, ReverbFollowsTheCameraAcrossTheGroundOncePerChange)
{
    Start();
    CViewCameraControl& control = world->CameraControl();
    control.SetViewGlobal(true);
    Frames(3);
    EXPECT_TRUE(runtime.reverbs.empty());
    control.SetGlobalCameraPos(Vec3d{500, -50, 500}, Vec3d{500, -60, 300});
    Frames(3);
    EXPECT_EQ(runtime.reverbs, (std::vector<int>{11}));
    control.SetGlobalCameraPos(Vec3d{500, 50, 500}, Vec3d{500, 40, 300});
    Frames(3);
    EXPECT_EQ(runtime.reverbs, (std::vector<int>{11, 8}));
}

class RecordingOverlay : public CViewMouseOverlay {
public:
    bool MousePress(int, int x, int) override { return events.push_back("press"), x < 100; }
    bool MouseHold(int, int x, int) override { return events.push_back("hold"), takeHold; }
    bool MouseRelease(int, int, int) override { return events.push_back("release"), false; }
    std::vector<std::string> events;
    bool takeHold = true;
};

TEST_F(ViewerRun, TheMouseGoesToTheOverlayThatTookThePress)
{
    Start();
    RecordingOverlay overlay;
    world->SetMouseOverlay(&overlay);
    ViewerFrameInput down;
    down.leftDown = true;
    down.mouseX = 50;
    ViewerFrameInput up = down;
    up.leftDown = false;
    Frames(1, down);
    Frames(2, down);
    Frames(1, up);
    EXPECT_EQ(overlay.events, (std::vector<std::string>{"press", "hold", "hold", "release"}));
    // Another button owns nothing now: a new press by the left button goes
    // to the overlay again.
    EXPECT_TRUE(world->MousePress(1, 50, 0));
    EXPECT_FALSE(world->MousePress(2, 50, 0));
    EXPECT_FALSE(world->MouseHold(2, 50, 0));
    EXPECT_FALSE(world->MouseRelease(2, 50, 0));
    world->SetMouseOverlay(nullptr);
}

TEST_F(ViewerRun, LookupsCallATSAndCrossingGroups)
{
    const std::vector<CKZRData*> track = Track(1000, 1000, 20);
    CKZRSYSTrain* train = Train(track[8], 3);
    CKZRData* ats = At(atsPart.get(), Vec3d{300, 0, 300});
    CKZRData* bell = At(bellPart.get(), Vec3d{400, 0, 300});
    Start();
    EXPECT_EQ(world->FindATS(ats->GetObjectId()), ats);
    EXPECT_EQ(world->FindBell(bell->GetObjectId()), bell);
    EXPECT_EQ(world->FindATS(bell->GetObjectId()), nullptr);
    EXPECT_EQ(world->FindCamera(ats->GetObjectId()), nullptr);
    EXPECT_EQ(world->FindTrain(train->GetObjectId()), train);
    EXPECT_EQ(world->FindTrain(ats->GetObjectId()), nullptr);

    EXPECT_EQ(world->CallATS(train->GetObjectId(), ats->GetObjectId()), S_OK);
    EXPECT_EQ(runtime.fired, (std::vector<std::int32_t>{ats->GetObjectId()}));
    EXPECT_EQ(world->CallATS(train->GetObjectId(), bell->GetObjectId()), E_FAIL);
    EXPECT_EQ(world->CallATS(ats->GetObjectId(), ats->GetObjectId()), E_FAIL);
    EXPECT_EQ(runtime.fired.size(), 1u);
}

TEST_F(ViewerRun, CrossingGroupsAreFoundAndSetByTheirExactName)
{
    auto crossing = [&](const char16_t* tag) {
        auto* c = dynamic_cast<CKZRStructureCrossingQJ*>(At(crossingPart.get(), Vec3d{300, 0, 300}));
        EXPECT_NE(c, nullptr);
        c->SetGroupTag(tag);
        return c;
    };
    CKZRStructureCrossingQJ* a1 = crossing(u"A");
    CKZRStructureCrossingQJ* b = crossing(u"B");
    CKZRStructureCrossingQJ* a2 = crossing(u"A");
    crossing(u"AA");
    std::vector<CKZRStructureCrossingQJ*> groupA;
    for (CKZRStructureCrossingQJ* c : InDocumentOrder<CKZRStructureCrossingQJ>(kTypeStructureCrossing))
        if (c->GetGroupTag() == u"A")
            groupA.insert(groupA.begin(), c);
    Start();
    std::vector<CKZRStructureCrossingQJ*> found{b};
    world->FindCrossingGroup(found, u"A");
    EXPECT_EQ(found, groupA);
    for (std::int32_t status : {3, -1})
        world->CrossingGroupCTRL(u"A", status);
    EXPECT_EQ(a1->status, 0);
    world->CrossingGroupCTRL(u"A", 2);
    EXPECT_EQ(a1->status, 2);
    EXPECT_EQ(a2->status, 2);
    EXPECT_EQ(b->status, 0);
}

} // namespace
