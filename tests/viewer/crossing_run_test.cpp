// Level crossings and bells in a running layout: the gates' timing and its
// reversal, the events, the direction indicators and lamps, the commands
// and their log lines, the durations, the group commands, and which sounds
// offer themselves to the viewer.
//
// The fixture crossing has three gate elements of 4, 2 and 6 seconds and
// the four lamp parts 1 to 4 (two lamps, two direction indicators).
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "layout/objects/base/models/layout_resources.h"
#include "layout/objects/base/run/object_run.h"
#include "layout/objects/structures/structure_crossing.h"
#include "layout/objects/system/sys_bell.h"
#include "sim/crossing_run.h"
#include "sim/run_fixture.h"
#include "sim/run_install.h"
#include "sim/viewer_sound.h"
#include "viewer/viewer_test_document.h"

namespace kzr_test {
namespace {

using Crossing = CCrossingRunBehaviour;
using Bell = CBellRunBehaviour;

// Stands in for the script side: each event the run sends is kept by name in arrival order, while
// the object and the values are dropped, so tests can compare whole sequences.
class RecordingEvents : public CScriptEventSink {
public:
    void SendEvent(CKZRData& object, std::string_view event, std::span<const ScriptEventValue>) override
    {
        // The view is copied into a string because the text behind it need not outlive the call.
        events.emplace_back(event);
    }
    std::vector<std::string> events;
};

// Time stands still unless a test sets `now`, so each movement can be checked at an exact second.
// The world, the document and the part lists come from the base class and outlive the members
// declared here.
class CrossingRun : public ViewerDocumentTest {
protected:
    CrossingRun()
    {
        InstallSimRuntime();
        // The clock reads the member through `this`, so assigning `now` is all it takes to move
        // the run's time.
        document->SetRunClock([this] { return now; });
        document->SetScriptEvents(&events);
        auto part = std::make_unique<CKZRParts>();
        part->partId = 120;
        part->structureKind = 1;
        // The three times differ so that the tests can tell which element ends a movement: the
        // 2-second one, in the middle, is the first to finish.
        for (std::uint32_t seconds : {4u, 2u, 6u}) {
            PartCrossingElement element;
            element.elementId = Crossing::kKindSwing;
            element.timing = seconds;
            part->crossingElements.push_back(element);
        }
        // Each role gets a part id equal to its own number, so the ids ShownLampParts returns can
        // be read directly as roles 1 to 4.
        for (std::uint32_t role = 1; role <= 4; ++role)
            part->crossingRoleParts[role - 1] = role;
        gatePart = Own(std::move(part));
    }
    // The run is released while the simulation runtime is still installed. The event sink is
    // detached last, because `events` is destroyed before the base class's document, which would
    // otherwise keep a dangling pointer.
    ~CrossingRun() override
    {
        if (world && !world->IsReleased())
            world->ViewerRelease();
        RemoveSimRuntime();
        document->SetScriptEvents(nullptr);
    }
    // The raw pointer must be stored before the move, which leaves `part` null. ownedParts keeps
    // the part alive, and extraParts holds the plain pointer to it.
    CKZRParts* Own(std::unique_ptr<CKZRParts> part)
    {
        extraParts.push_back(part.get());
        ownedParts.push_back(std::move(part));
        return extraParts.back();
    }
    // Places a crossing at the origin, using the fixture's gate part when given null, and starts
    // the run. Events sent during the start are cleared, so a test sees only those it causes
    // itself. The check is an EXPECT because a gtest ASSERT cannot be used in a function that
    // returns a value.
    CKZRStructureCrossingQJ* StartedCrossing(CKZRParts* part = nullptr)
    {
        auto* crossing = dynamic_cast<CKZRStructureCrossingQJ*>(At(part ? part : gatePart, Vec3d{0, 0, 0}));
        EXPECT_NE(crossing, nullptr);
        Start();
        events.events.clear();
        return crossing;
    }
    // Moves the clock as well as reading the gates: UpdateElements can end the movement and send
    // its event, so some tests call this only for that effect and ignore the answer. Position 1.0
    // is open and 0.0 is closed.
    std::vector<double> Positions(CKZRStructureCrossingQJ& c, double at)
    {
        now = at;
        Crossing::UpdateElements(c, now);
        return {c.elementPositions[0], c.elementPositions[1], c.elementPositions[2]};
    }
    // Needs at least one log entry, so tests switch the log on and run a command before calling
    // it.
    const ATSLogEntry& LastLog() { return document->GetATSLogRef().Entries().back(); }

    double now = 0.0;
    RecordingEvents events;
    CKZRParts* gatePart = nullptr;
};

// [SECTION] Gates

TEST_F(CrossingRun, AForwardTriggerClosesAtOnceAndTheShortestElementEndsTheMovement)
{
    CKZRStructureCrossingQJ* c = StartedCrossing();
    now = 10.0;
    EXPECT_TRUE(c->ExecCommand(Command(Crossing::kOpenClose, {}), 1));
    EXPECT_EQ(c->status, 2);
    EXPECT_EQ(c->motionState, 1);
    // One second into closing, each element has fallen by 1 / its time: 1 - 1/4 = 0.75, 1 - 1/2 =
    // 0.5 and 1 - 1/6.
    const std::vector<double> halfway = Positions(*c, 11.0);
    EXPECT_DOUBLE_EQ(halfway[0], 0.75);
    EXPECT_DOUBLE_EQ(halfway[1], 0.5);
    EXPECT_NEAR(halfway[2], 1.0 - 1.0 / 6.0, 1e-12);
    EXPECT_TRUE(events.events.empty());
    Positions(*c, 12.0); // the 2-second element reaches its end
    EXPECT_EQ(c->motionState, 2);
    EXPECT_EQ(events.events, std::vector<std::string>{"close"});
    // By their own times the 4- and 6-second elements would still stand at about 0.48 and 0.65.
    // The end of the movement puts them all at 0.
    EXPECT_EQ(Positions(*c, 12.1), (std::vector<double>{0.0, 0.0, 0.0}));
    EXPECT_EQ(events.events.size(), 1u) << "one event per movement";
}

// The crossing starts at status 0 with its gates up. Value 0 asks for status 1, but there is
// nothing to raise, so motionState stays 0 and no "open" is sent.
TEST_F(CrossingRun, AReverseTriggerBeforeAnyCloseOpensWithoutAnEvent)
{
    CKZRStructureCrossingQJ* c = StartedCrossing();
    now = 3.0;
    c->ExecCommand(Command(Crossing::kOpenClose, {}), 0);
    EXPECT_EQ(c->status, 1);
    EXPECT_EQ(c->motionState, 0);
    EXPECT_EQ(Positions(*c, 5.0), (std::vector<double>{1.0, 1.0, 1.0}));
    EXPECT_TRUE(events.events.empty());
}

// Turning round keeps the start times of the closing, here second 0. The rise is therefore
// reckoned as elapsed / time from the original start, and the 2-second element is up at second 2,
// not at second 3.
TEST_F(CrossingRun, OpeningHalfWayKeepsTheElementTimesAndSendsOpenWhenTheFirstIsUp)
{
    CKZRStructureCrossingQJ* c = StartedCrossing();
    Crossing::SetCrossingStatus(*c, 2);
    EXPECT_DOUBLE_EQ(Positions(*c, 1.0)[0], 0.75);
    Crossing::SetCrossingStatus(*c, 1);
    EXPECT_EQ(c->motionState, 3);
    // Each element jumps from 1 - f to f and rises from there.
    const std::vector<double> turned = Positions(*c, 1.0);
    // One second after the start f is 1/4 for the first element and 1/2 for the second, so the
    // first drops from 0.75 to 0.25 while the second stays at 0.5.
    EXPECT_DOUBLE_EQ(turned[0], 0.25);
    EXPECT_DOUBLE_EQ(turned[1], 0.5);
    Positions(*c, 2.0);
    EXPECT_EQ(c->status, 1);
    EXPECT_EQ(c->motionState, 0);
    // The closing was interrupted before any element reached its end, so there is no "close" ahead
    // of this "open".
    EXPECT_EQ(events.events, std::vector<std::string>{"open"});
    // Closing again from standing open starts the times anew.
    Crossing::SetCrossingStatus(*c, 2);
    // The new closing began at second 2, which gives 1 - 1/4. Had the old start at second 0 been
    // kept, the answer would be 0.25.
    EXPECT_DOUBLE_EQ(Positions(*c, 3.0)[0], 0.75);
}

// Status is held to 0 to 2, so 9 becomes 2 and -4 becomes 0.
TEST_F(CrossingRun, StatusValuesAreClampedAndRepeatingOneChangesNothing)
{
    CKZRStructureCrossingQJ* c = StartedCrossing();
    Crossing::SetCrossingStatus(*c, 9);
    EXPECT_EQ(c->status, 2);
    const double started = c->elementChangeTimes[0];
    // The clock has to move before the repeat; at an unchanged time, a restarted movement would
    // leave the same start time and go unnoticed.
    now = 1.0;
    Crossing::SetCrossingStatus(*c, 2);
    EXPECT_EQ(c->elementChangeTimes[0], started);
    Crossing::SetCrossingStatus(*c, -4);
    EXPECT_EQ(c->status, 0);
}

// With no time elapsed and no duration, a plain elapsed / time would be 0 / 0. The element must
// count as finished instead and end the movement for the other two, which still have 4 and 6
// seconds.
TEST_F(CrossingRun, AnElementWithoutATimeEndsTheMovementAtOnce)
{
    CKZRStructureCrossingQJ* c = StartedCrossing();
    // Zero restores the part's own times, so only the middle element, set next, is without one.
    Crossing::SetDurations(*c, 0.0);
    c->elementTimes[1] = 0.0;
    Crossing::SetCrossingStatus(*c, 2);
    EXPECT_EQ(Positions(*c, 0.0)[1], 0.0);
    EXPECT_EQ(c->motionState, 2);
    EXPECT_EQ(events.events, std::vector<std::string>{"close"});
}

// Indexes 0 to 47 have times of their own. Index 47 is the last to move, at 1 - 0.5/1 = 0.5, while
// 48 and the final 59 stay at 1.0 although the crossing is closing.
TEST_F(CrossingRun, ElementsBeyondTheTimedFortyEightStandOpen)
{
    auto crowded = std::make_unique<CKZRParts>();
    crowded->partId = 121;
    crowded->structureKind = 1;
    crowded->crossingElements.resize(60);
    for (PartCrossingElement& e : crowded->crossingElements)
        e.timing = 1;
    CKZRStructureCrossingQJ* c = StartedCrossing(Own(std::move(crowded)));
    Crossing::SetCrossingStatus(*c, 2);
    now = 0.5;
    EXPECT_DOUBLE_EQ(Crossing::ElementPosition(*c, 47, now), 0.5);
    EXPECT_EQ(Crossing::ElementPosition(*c, 48, now), 1.0);
    EXPECT_EQ(Crossing::ElementPosition(*c, 59, now), 1.0);
}

// The cases run in order on one crossing: the negative one expects the 900000 left by the case
// before it, and the zero one must bring back 4, 2 and 6 after all the changes.
TEST_F(CrossingRun, DurationsComeBackFromThePartAndAreBounded)
{
    CKZRStructureCrossingQJ* c = StartedCrossing();
    struct Case {
        double seconds;
        std::vector<double> expected;
    } cases[] = {
        {3.0, {3.0, 3.0, 3.0}},
        {1000000.0, {900000.0, 900000.0, 900000.0}},
        {-1.0, {900000.0, 900000.0, 900000.0}}, // negative: unchanged
        {0.0, {4.0, 2.0, 6.0}},
    };
    for (const Case& k : cases) {
        Crossing::SetDurations(*c, k.seconds);
        EXPECT_EQ((std::vector<double>{c->elementTimes[0], c->elementTimes[1], c->elementTimes[2]}), k.expected)
            << k.seconds;
    }
}

// The command reaches the crossing only through its group tag, and after that the test calls
// nothing but whole frames. At second 2 the shortest element is down, which ends the movement.
TEST_F(CrossingRun, TheDocumentsGroupCommandMovesTheGates)
{
    CKZRStructureCrossingQJ* c = StartedCrossing();
    c->SetGroupTag(u"東口");
    document->CrossingGroupCTRL(u"東口", 2);
    EXPECT_EQ(c->motionState, 1);
    world->ViewerFrame({});
    now = 2.0;
    world->ViewerFrame({});
    EXPECT_EQ(c->motionState, 2) << "the frame step ends the movement without drawing";
    EXPECT_EQ(events.events, std::vector<std::string>{"close"});
}

TEST_F(CrossingRun, ElementsSwingOrSlideByTheirPosition)
{
    // The element's integer fields `pair` and `value` carry the bit patterns of floats. Copying
    // the bytes keeps the pattern, where a cast would convert the number.
    auto word = [](float f) {
        std::uint32_t w = 0;
        std::memcpy(&w, &f, 4);
        return w;
    };
    PartCrossingElement swing;
    swing.elementId = CKZRStructureCrossingQJ::kElementSwing;
    swing.pair[0] = word(10.0f);
    swing.pair[1] = word(5.0f);
    swing.value = static_cast<std::int32_t>(word(-2.0f));
    swing.secondValue = 80;
    PartCrossingElement slide = swing;
    slide.elementId = CKZRStructureCrossingQJ::kElementSlide;
    PartCrossingElement still = swing;
    still.elementId = 1005;
    CKZRStructureCrossingQJ::ElementPlacement place;
    ASSERT_TRUE(CKZRStructureCrossingQJ::PlaceElement(swing, 0.25, place));
    // The swing angle is secondValue times the position, 80 * 0.25 = 20 degrees, about a pivot
    // whose x comes from pair[0] and z from value.
    EXPECT_FLOAT_EQ(place.angleDegrees, 20.0f);
    EXPECT_EQ(place.pivot.x, 10.0f);
    EXPECT_EQ(place.pivot.z, -2.0f);
    ASSERT_TRUE(CKZRStructureCrossingQJ::PlaceElement(slide, 0.5, place));
    // A slide moves by the same fields scaled by the position: 10 * 0.5 = 5 and 5 * 0.5 = 2.5.
    // `place` still held the swing's 20 degrees, so the zero angle shows that PlaceElement resets
    // what it does not use.
    EXPECT_EQ(place.slide.x, 5.0f);
    EXPECT_EQ(place.slide.y, 2.5f);
    EXPECT_EQ(place.angleDegrees, 0.0f);
    EXPECT_FALSE(CKZRStructureCrossingQJ::PlaceElement(still, 0.5, place));
}

// [SECTION] Indicators and lamps

TEST_F(CrossingRun, DirectionCommandsClampAndCountAndLogEachChange)
{
    // The cases share one crossing, so each detail starts from the value the case before left. The
    // display takes its parameter, held to 0 to 3. The counters go up on value 1 and down on value
    // 0 but not below 0, and a step that changes nothing is still logged as 0 -> 0.
    CKZRStructureCrossingQJ* c = StartedCrossing();
    document->GetATSLogRef().SetEnabled(true);
    struct Case {
        std::int32_t code;
        std::int64_t param;
        std::int32_t value;
        const char* message;
        const char* detail;
    } cases[] = {
        {Crossing::kDirectionDisplay, 7, 1, "Crossing : display directional", "directional disp 0 -> 3"},
        {Crossing::kDirectionDisplay, -2, 1, "Crossing : display directional", "directional disp 3 -> 0"},
        {Crossing::kDirectionCounter0, 0, 1, "Crossing : directional counter #0", "directional counter 0 -> 1"},
        {Crossing::kDirectionCounter0, 0, 0, "Crossing : directional counter #0", "directional counter 1 -> 0"},
        {Crossing::kDirectionCounter0, 0, 0, "Crossing : directional counter #0", "directional counter 0 -> 0"},
        {Crossing::kDirectionCounter1, 0, 1, "Crossing : directional counter #1", "directional counter 0 -> 1"},
        {Crossing::kOpenClose, 0, 1, "Crossing : opne/close", "crossing status 0 -> 2"},
        {Crossing::kOpenClose, 0, 0, "Crossing : opne/close", "crossing status 2 -> 1"},
    };
    for (const Case& k : cases) {
        EXPECT_TRUE(c->ExecCommand(Command(k.code, {IntToken(k.param)}), k.value));
        EXPECT_EQ(LastLog().command, k.message);
        EXPECT_EQ(LastLog().status, k.detail);
    }
    // A code the crossing does not know is refused with false.
    EXPECT_FALSE(c->ExecCommand(Command(0x1002, {}), 1));
}

// The times 10.1, 10.5 and 11.0 fall in three successive turns of 0.45 seconds, so lamps 1, 2 and
// 1 light. Display 2 has only bit 1 set and shows part 4. Once a counter is above zero the display
// is ignored: {1, 0} shows part 3 alone, and {2, 5} shows both.
TEST_F(CrossingRun, LampsBlinkInTurnAndCountersOverrideTheDirectionDisplay)
{
    CKZRStructureCrossingQJ* c = StartedCrossing();
    EXPECT_TRUE(Crossing::ShownLampParts(*c, 0.0).empty()) << "dark while open";
    now = 10.0;
    Crossing::SetCrossingStatus(*c, 2);
    Crossing::SetDirectionDisplay(*c, 2);
    struct Case {
        double at;
        std::int32_t counters[2];
        std::vector<std::uint32_t> shown;
    } cases[] = {
        {10.1, {0, 0}, {1, 4}},                            // the display's bit 1: direction-1 indicator
        {10.5, {0, 0}, {2, 4}},                            // the other lamp after 0.45 s
        {11.0, {0, 0}, {1, 4}},    {10.1, {1, 0}, {1, 3}}, // a counter decides, whatever the display holds
        {10.1, {2, 5}, {1, 3, 4}},
    };
    for (const Case& k : cases) {
        // The counters are written directly, so each case is independent of the one before, and
        // times may go backwards.
        c->directionCounters[0] = k.counters[0];
        c->directionCounters[1] = k.counters[1];
        EXPECT_EQ(Crossing::ShownLampParts(*c, k.at), k.shown) << k.at;
    }
}

// [SECTION] Sounds

TEST_F(CrossingRun, AClosedCrossingNearTheEyeOffersItsSoundAndAnOpenOneDoesNot)
{
    CKZRStructureCrossingQJ* c = StartedCrossing();
    world->ViewerFrame({}); // the camera takes its place
    const double* eye = world->RenderCamera().m_eye;
    // The crossing is placed relative to the eye, 300 away and thus in range. The silence that
    // follows can only come from its being open.
    c->position = Vec3d{eye[0] + 300.0, eye[1], eye[2]};
    world->ViewerFrame({});
    EXPECT_EQ(world->GetPlayedCount(), 0);
    Crossing::SetCrossingStatus(*c, 2);
    world->ViewerFrame({});
    ASSERT_EQ(world->GetPlayedCount(), 1);
    EXPECT_EQ(world->GetPlayed(0), c);
    // This makes the distance 500.
    c->position.x += 200.0; // beyond 400 + 50
    world->ViewerFrame({});
    EXPECT_EQ(world->GetPlayedCount(), 0);
}

// The run indexes the layout's sounds, keyed from 0xF00000 in list order,
// and bells and crossings play the waves the index gives; the end of the
// run empties the index.
TEST_F(CrossingRun, BellsAndCrossingsFindTheirWavesThroughTheLayoutsSoundIndex)
{
    const std::vector<std::uint8_t> tone = kzr_fixture::ToneWaveFile(440.0, 0.1);
    COptionResourceList& resources = document->LayoutResources();
    const char text[] = "not a sound";
    // The text comes first in the list so that the keys prove only waves are counted: the bell
    // still gets 0xF00000. The resources are added before the run starts, since the run builds the
    // index.
    ASSERT_EQ(resources.AddNew()->CreateFromBytes(4, u"note", kResourceText, text, sizeof text), S_OK);
    ASSERT_EQ(resources.AddNew()->CreateFromBytes(5, u"bell", kResourceWave, tone.data(), tone.size()), S_OK);
    ASSERT_EQ(resources.AddNew()->CreateFromBytes(9, u"alarm", kResourceWave, tone.data(), tone.size()), S_OK);
    auto* bell = dynamic_cast<CKZRSYSBell*>(At(bellPart.get(), Vec3d{0, 0, 0}));
    ASSERT_NE(bell, nullptr);
    bell->soundResourceId = 5;
    CKZRStructureCrossingQJ* crossing = StartedCrossing();
    crossing->soundResourceId = 9;
    crossing->soundId = 9;
    // The crossing was given its sound after the start, so its wave has to be found during these
    // frames.
    world->ViewerFrame({});
    Crossing::SetCrossingStatus(*crossing, 2);
    world->ViewerFrame({});

    const std::vector<ResourceIndex::Entry>& entries = document->LayoutSoundIndex().GetEntries();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].item->id, 5);
    EXPECT_EQ(entries[0].soundKey, 0xF00000);
    EXPECT_EQ(entries[1].item->id, 9);
    EXPECT_EQ(entries[1].soundKey, 0xF00001);
    const WaveEntry* bellWave = GetViewerSound().bank.Find(0xF00000);
    const WaveEntry* alarmWave = GetViewerSound().bank.Find(0xF00001);
    ASSERT_TRUE(bellWave && bellWave->data && alarmWave && alarmWave->data);
    // A running bell keeps its wave in its run record, whereas the crossing holds it in the object
    // itself.
    EXPECT_EQ(Recorded(CBellRunBehaviour::FindRecord(*bell)).wave, bellWave);
    EXPECT_EQ(crossing->wave, alarmWave);

    world->ViewerRelease();
    EXPECT_TRUE(document->LayoutSoundIndex().GetEntries().empty());
}

TEST_F(CrossingRun, ABellStartsByItselfOnceAndStaysSilentAfterAStop)
{
    auto* bell = dynamic_cast<CKZRSYSBell*>(At(bellPart.get(), Vec3d{0, 0, 0}));
    ASSERT_NE(bell, nullptr);
    // Set before the start, so that the first frame finds the bell due to play.
    bell->autoStart = 1;
    Start();
    world->ViewerFrame({}); // the camera takes its place
    EXPECT_TRUE(Recorded(CBellRunBehaviour::FindRecord(*bell)).playing);
    const double* eye = world->RenderCamera().m_eye;
    // During the run the bell is heard from the position in its record, so that is what the test
    // moves to within 100 of the eye.
    Recorded(CBellRunBehaviour::FindRecord(*bell)).position = Vec3d{eye[0], eye[1], eye[2] + 100.0};
    world->ViewerFrame({});
    EXPECT_EQ(world->GetPlayedCount(), 1);
    document->GetATSLogRef().SetEnabled(true);
    EXPECT_TRUE(bell->ExecCommand(Command(Bell::kStopForward, {}), 1));
    EXPECT_EQ(LastLog().command, "Bell : stop");
    // Two frames give the automatic start a chance to fire again; an explicit play command
    // afterwards must still work.
    world->ViewerFrame({});
    world->ViewerFrame({});
    EXPECT_EQ(world->GetPlayedCount(), 0) << "no second start by itself";
    EXPECT_TRUE(bell->ExecCommand(Command(Bell::kPlayForward, {}), 1));
    EXPECT_EQ(LastLog().command, "Bell : play");
    world->ViewerFrame({});
    EXPECT_EQ(world->GetPlayedCount(), 1);
    EXPECT_EQ(bell->autoStart, 1) << "the layout's setting stays as saved";
}

// Switching sound3D off does not lift the range limit: the bell is offered at 300 from the eye,
// but not at 10300.
TEST_F(CrossingRun, APlainBellIsOfferedAtDistanceOneAndAFarOneNotAtAll)
{
    auto* bell = dynamic_cast<CKZRSYSBell*>(At(bellPart.get(), Vec3d{0, 0, 0}));
    ASSERT_NE(bell, nullptr);
    bell->sound3D = 0;
    Start();
    world->ViewerFrame({}); // the camera takes its place
    const double* eye = world->RenderCamera().m_eye;
    Recorded(CBellRunBehaviour::FindRecord(*bell)).position = Vec3d{eye[0] + 300.0, eye[1], eye[2]};
    Bell::Play(*bell);
    world->ViewerFrame({});
    EXPECT_EQ(world->GetPlayedCount(), 1);
    Recorded(CBellRunBehaviour::FindRecord(*bell)).position.x += 10000.0;
    world->ViewerFrame({});
    EXPECT_EQ(world->GetPlayedCount(), 0);
}

// A script or a motion path moves a running bell's sound through the
// object's position calls: the sound is heard from its new place, the
// object stays where the layout has it, and after the run the calls reach
// the object again.
TEST_F(CrossingRun, MovingARunningBellMovesItsSoundAndLeavesTheLayoutAsItWas)
{
    // Far enough from the camera that the bell is out of hearing until its sound is moved.
    const Vec3d placed{50000, 0, 50000};
    auto* bell = dynamic_cast<CKZRSYSBell*>(At(bellPart.get(), placed));
    ASSERT_NE(bell, nullptr);
    // The calls are made through the base type, as code that knows only a general object would
    // make them.
    CKZRData& object = *bell;
    // Exact comparison is right here because the coordinates are passed on, not computed.
    auto Same = [](const Vec3d& a, const Vec3d& b) { return a.x == b.x && a.y == b.y && a.z == b.z; };
    Start();
    world->ViewerFrame({}); // the camera takes its place
    EXPECT_TRUE(Same(*object.GetPosition(), placed));
    Bell::Play(*bell);
    world->ViewerFrame({});
    EXPECT_EQ(world->GetPlayedCount(), 0) << "far from the camera";

    const double* eye = world->RenderCamera().m_eye;
    // Copied by value, so the place can be used again after the run has been released.
    const Vec3d near{eye[0], eye[1], eye[2] + 100.0};
    object.SetPosition(near);
    EXPECT_TRUE(Same(*object.GetPosition(), near));
    // The position call reports the new place, yet the object's own field, which belongs to the
    // layout, is untouched.
    EXPECT_TRUE(Same(bell->position, placed));
    world->ViewerFrame({});
    ASSERT_EQ(world->GetPlayedCount(), 1);
    EXPECT_EQ(world->GetPlayed(0), bell);

    world->ViewerRelease();
    EXPECT_TRUE(Same(bell->position, placed));
    EXPECT_TRUE(Same(*object.GetPosition(), placed));
    object.SetPosition(near);
    EXPECT_TRUE(Same(bell->position, near)) << "outside a run the object itself moves";
}

} // namespace
} // namespace kzr_test
