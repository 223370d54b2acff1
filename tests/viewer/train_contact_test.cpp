// Trains meeting in a running layout: stopping short of another train,
// coupling, splitting and turning, and a run with all of them that leaves
// the saved layout as it was.
//
// The fixture line runs along -x from the origin in pieces of 124; the
// trains are set up facing +x or -x with their cars behind their heads.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "content/cars/car.h"
#include "layout/document/file/layout_file.h"
#include "layout/objects/base/models/layout_resources.h"
#include "layout/objects/base/run/object_run.h"
#include "layout/objects/system/sys_ats.h"
#include "layout/objects/trains/train.h"
#include "sim/car_sound.h"
#include "sim/run_fixture.h"
#include "sim/run_install.h"
#include "sim/train_motion.h"
#include "sim/viewer_sound.h"
#include "support/file_bytes.h"
#include "viewer/viewer_test_document.h"

namespace kzr_test {
namespace {

using Motion = CTrainMotion;

// Every event as "<object id> <event> key=value ...".
class RecordingEvents : public CScriptEventSink {
public:
    // Values are appended in the order they arrive and the tests compare whole strings, so an
    // added, missing or reordered value makes a match fail. An event without values is just id and
    // name, such as "7 homekey".
    void SendEvent(CKZRData& object, std::string_view event, std::span<const ScriptEventValue> values) override
    {
        std::string text = std::to_string(object.GetObjectId()) + " " + std::string(event);
        for (const ScriptEventValue& v : values)
            text += " " + std::string(v.key) + "=" + std::to_string(v.value);
        events.push_back(text);
    }
    // Kept apart from the event texts, so clearing events in a test does not drop the removals
    // seen so far.
    void RemoveObjectEvents(CKZRData& object) override { removed.push_back(object.GetObjectId()); }
    std::vector<std::string> events;
    std::vector<std::int32_t> removed;
};

// Supplies a clock the tests move by hand, a recorder for script events, and helpers to set trains
// on the line. Trains are placed before Start; motion happens only in RunFor.
class TrainContact : public ViewerDocumentTest {
protected:
    TrainContact()
    {
        InstallSimRuntime();
        // The lambda reads the member at each call, so a later change of now reaches the run
        // without setting the clock again.
        document->SetRunClock([this] { return now; });
        document->SetScriptEvents(&events);
    }
    ~TrainContact() override
    {
        // A test may have released the world itself or never started one, hence both conditions.
        // The release comes first, while the runtime is still installed and the event recorder
        // still exists.
        if (world && !world->IsReleased())
            world->ViewerRelease();
        RemoveSimRuntime();
        // The document holds a pointer to a member of this fixture, and the member is destroyed
        // right after this body, before the base class.
        document->SetScriptEvents(nullptr);
    }
    void RunFor(double seconds, double step = 0.1)
    {
        // Rounded, not cut: 0.3 / 0.1 comes out just under 3 in floating point and would lose a
        // frame.
        const int count = static_cast<int>(std::lround(seconds / step));
        for (int i = 0; i < count; ++i) {
            // Time moves before the frame, so each frame finds one step elapsed, the first one
            // included.
            now += step;
            world->ViewerFrame({});
        }
    }
    // The train's head faces +x (or -x) with its cars behind it.
    static void Face(CKZRSYSTrain& train, bool plusX)
    {
        // Acts only if the heading is wrong. The position is reversed in place, and the cars have
        // to be placed again because they are laid out from the head.
        if ((train.headPosition.segDir.x > 0.0) != plusX) {
            ReverseTrackPosition(train.headPosition, train.headPosition);
            train.PlaceCars();
        }
    }
    // Moves the head along the track until its x is `x`.
    static void HeadTo(CKZRSYSTrain& train, double x)
    {
        // The distance has no sign and is measured in x alone, so the target must lie ahead of the
        // head on a straight line along x, as it does in the tests here.
        MoveTrackPosition(std::abs(x - train.headPosition.point.x), train.headPosition, nullptr);
        train.PlaceCars();
    }
    // Ids in train order. They identify cars even after these have moved to another train, so
    // lists taken before and after a run can be compared.
    static std::vector<std::int32_t> CarIds(const CKZRSYSTrain& train)
    {
        std::vector<std::int32_t> ids;
        for (const auto& car : train.cars)
            ids.push_back(car->id);
        return ids;
    }
    // Looks for the exact text anywhere in the record, without regard to order or number of times.
    bool Sent(const std::string& text) const
    {
        return std::find(events.events.begin(), events.events.end(), text) != events.events.end();
    }
    static std::string Id(const CKZRData& o) { return std::to_string(o.GetObjectId()); }

    double now = 0.0;
    RecordingEvents events;
};

TEST_F(TrainContact, TrainsTooLongToCoupleBothStop)
{
    const std::vector<CKZRData*> track = Track(0, 0, 90);
    // The line runs towards -x, so piece 41 lies at a smaller x than piece 40. With a facing +x
    // and b facing -x the trains stand head to head, about one piece apart, with their cars
    // stretching away on both sides.
    CKZRSYSTrain* a = Train(track[41], 25);
    CKZRSYSTrain* b = Train(track[40], 20);
    Face(*a, true);
    Face(*b, false);
    ASSERT_TRUE(a->placed && b->placed);
    // Makes sure that the heads do face each other with a gap; if they had already passed, the run
    // below would prove nothing.
    ASSERT_GT(b->headPosition.point.x, a->headPosition.point.x);
    Start();
    TrainRun(*a).factor = TrainRun(*b).factor = 0.1;
    // Cleared after Start, so that a halt found later comes from the meeting and not from the
    // start of the run.
    events.events.clear();
    RunFor(4.0);
    EXPECT_EQ(TrainRun(*a).factor, 0.0);
    EXPECT_EQ(TrainRun(*b).factor, 0.0);
    EXPECT_TRUE(Sent(Id(*a) + " halt status=1"));
    EXPECT_TRUE(Sent(Id(*b) + " halt status=1"));
    EXPECT_EQ(a->GetCarCount(), 25);
    EXPECT_EQ(b->GetCarCount(), 20);
    // Asking for the coupling directly fails as well, and the refusal comes before any car has
    // moved: a still has its 25.
    EXPECT_EQ(Motion::Couple(*a, *b, true), E_FAIL);
    EXPECT_EQ(a->GetCarCount(), 25);
}

TEST_F(TrainContact, ATrainRunningIntoTheRearOfAnotherCouplesToIt)
{
    const std::vector<CKZRData*> track = Track(0, 0, 40);
    CKZRSYSTrain* standing = Train(track[10], 6);
    CKZRSYSTrain* moving = Train(track[30], 10);
    Face(*standing, true);
    Face(*moving, true);
    // Puts the moving head 30 short of the standing train's rear, which is endPositions[3]. Both
    // face the same way, so this is a run into the rear.
    HeadTo(*moving, standing->endPositions[3].point.x - 30.0);
    // Taken before the run, since the coupling empties the moving train's list.
    const std::vector<std::int32_t> standingCars = CarIds(*standing), movingCars = CarIds(*moving);
    Start();
    TrainRun(*moving).couplingATS = 0;
    // The train that is about to disappear is made the active one, to show that the camera passes
    // to the train that remains.
    world->CameraControl().SetActive(moving);
    TrainRun(*moving).factor = 0.1;
    events.events.clear();
    RunFor(3.0);

    // The emptied train object still exists during the run; the lines below go on reading its id
    // and run record.
    ASSERT_TRUE(moving->cars.empty());
    // The moving train's cars follow the standing train's, then the whole
    // train turns.
    std::vector<std::int32_t> expected = standingCars;
    // With standing cars S0 to S5 and moving cars M0 to M9 the joined order is S0..S5 M0..M9, and
    // after the turn M9..M0 S5..S0.
    expected.insert(expected.end(), movingCars.begin(), movingCars.end());
    std::reverse(expected.begin(), expected.end());
    EXPECT_EQ(CarIds(*standing), expected);
    for (const auto& car : standing->cars)
        EXPECT_EQ(car->train, standing);
    EXPECT_TRUE(Sent(Id(*moving) + " delete"));
    EXPECT_TRUE(Sent(Id(*standing) + " couple delid=" + Id(*moving)));
    // Compares the whole list: one removal, and only for the train that was taken over.
    EXPECT_EQ(events.removed, std::vector<std::int32_t>{moving->GetObjectId()});
    EXPECT_EQ(world->CameraControl().GetActiveObject(), standing);
    EXPECT_TRUE(TrainRun(*standing).keyLatchHold && TrainRun(*moving).keyLatchHold);
    EXPECT_TRUE(standing->placed);
}

// After a coupling the train that remains stands on the program ATS whose
// line the track about its end bogies crosses: an ATS beside the track whose
// line runs along it, near as it is, is not under the train.
TEST_F(TrainContact, AfterACouplingTheTrainStandsOnTheATSItsTrackCrosses)
{
    const std::vector<CKZRData*> track = Track(0, 0, 40);
    CKZRSYSTrain* standing = Train(track[10], 6);
    CKZRSYSTrain* moving = Train(track[30], 4);
    Face(*standing, true);
    Face(*moving, true);
    HeadTo(*moving, standing->endPositions[3].point.x - 30.0);
    // Five past the standing train's front bogie, across the track; and as
    // near, five beside it, its line along the track.
    const Vec3d end = standing->cars.front()->tirePositions[0].point;
    // Both are made from the same part and get the same engine setting, so only position and angle
    // can account for a different result.
    auto* across = static_cast<CKZRSYSATS*>(Make(atsPart.get()));
    auto* along = static_cast<CKZRSYSATS*>(Make(atsPart.get()));
    PlaceObject(*across, Vec3d{end.x + 5.0, end.y, end.z}, 0.0f);
    PlaceObject(*along, Vec3d{end.x + 5.0, end.y, end.z + 5.0}, 90.0f);
    for (CKZRSYSATS* ats : {across, along})
        ats->newEngine = 1;
    // Done once both stand in their final place, and before Start, so the run begins with a grid
    // that knows them there.
    document->GetObjectGrid()->Rebuild();
    Start();
    // Cleared after Start, so a train found in lastTrain at the end was entered during the run and
    // not when it began.
    for (CKZRSYSATS* ats : {across, along})
        world->Presence(ats) = ATSPresence{};

    TrainRun(*moving).factor = 0.1;
    RunFor(3.0);
    ASSERT_TRUE(moving->cars.empty()) << "coupled";
    // It must be the standing train, which now holds all the cars, and not the one that brought
    // the coupling about.
    EXPECT_EQ(world->Presence(across).lastTrain, standing);
    EXPECT_EQ(world->Presence(along).lastTrain, nullptr);
}

TEST_F(TrainContact, TheProbeStopsOnlyAFollowerClearlyFaster)
{
    const std::vector<CKZRData*> track = Track(0, 0, 30);
    CKZRSYSTrain* ahead = Train(track[5], 3);
    CKZRSYSTrain* follower = Train(track[20], 3);
    Face(*ahead, true);
    Face(*follower, true);
    HeadTo(*follower, ahead->endPositions[3].point.x - 20.0);
    Start();
    // The result follows the size of the speed difference: 0.1 and 0.2 give 0, while 0.25 and 0.3
    // give 1. The last case gives 1 too, although there the train ahead is the faster one.
    struct Case {
        double aheadFactor, followerFactor;
        int result;
    } cases[] = {{0.2, 0.3, 0}, {0.1, 0.3, 0}, {0.0, 0.3, 1}, {0.0, 0.25, 1}, {0.3, 0.0, 1}};
    for (const Case& c : cases) {
        TrainRun(*ahead).factor = c.aheadFactor;
        TrainRun(*follower).factor = c.followerFactor;
        // A value that no case expects, so a call that leaves the result unwritten fails.
        int result = -1;
        // No train is returned in any of the cases, even when the result is 1; the outcome is only
        // in the second argument.
        EXPECT_EQ(Motion::CheckCollision(*follower, result), nullptr);
        EXPECT_EQ(result, c.result) << c.aheadFactor << " " << c.followerFactor;
    }
}

TEST_F(TrainContact, TurningTwiceRestoresTheTrain)
{
    const std::vector<CKZRData*> track = Track(0, 0, 20);
    CKZRSYSTrain* train = Train(track[10], 3);
    Start();
    const std::vector<std::int32_t> cars = CarIds(*train);
    // Head and rear are copied before the turn, because the turn moves the train's own positions.
    const Vec3d head = train->headPosition.point;
    const Vec3d rear = train->endPositions[3].point;
    const std::int32_t direction = TrainRun(*train).direction;
    events.events.clear();

    Motion::Turn(*train);
    // A turn reverses the order of the cars and puts the head where the rear was, so the train
    // covers the same stretch of track with the opposite direction.
    std::vector<std::int32_t> reversed(cars.rbegin(), cars.rend());
    EXPECT_EQ(CarIds(*train), reversed);
    EXPECT_EQ(TrainRun(*train).direction, -direction);
    EXPECT_NEAR(train->headPosition.point.x, rear.x, 1e-6);
    EXPECT_TRUE(train->cars.front()->IsReversed());
    // The whole list is compared: a plain turn sends this one event and no homekey, which
    // TurnAndNotify adds as its last.
    EXPECT_EQ(events.events, std::vector<std::string>{Id(*train) + " halt status=5"});

    Motion::TurnAndNotify(*train);
    EXPECT_EQ(CarIds(*train), cars);
    EXPECT_EQ(TrainRun(*train).direction, direction);
    // Positions are found again by moving along the track, hence the tolerance, while ids and
    // direction must match exactly.
    EXPECT_NEAR(train->headPosition.point.x, head.x, 1e-6);
    EXPECT_NEAR(train->headPosition.point.z, head.z, 1e-6);
    EXPECT_FALSE(train->cars.front()->IsReversed());
    EXPECT_EQ(events.events.back(), Id(*train) + " homekey");
}

TEST_F(TrainContact, StartOptionsReverseTheFormationOrTurnTheTrain)
{
    const std::vector<CKZRData*> track = Track(0, 0, 20);
    CKZRSYSTrain* reversed = Train(track[10], 3);
    CKZRSYSTrain* turned = Train(track[15], 3);
    // The options take effect when the run starts, so they are set before Start, and the order and
    // positions to compare with are noted before it too.
    reversed->reverseLayout = 1;
    turned->reverseDirection = 1;
    const std::vector<std::int32_t> reversedCars = CarIds(*reversed), turnedCars = CarIds(*turned);
    const Vec3d reversedHead = reversed->headPosition.point, turnedRear = turned->endPositions[3].point;
    Start();
    // Both options reverse the list of cars but differ in the rest: reverseLayout leaves the head
    // in place and the direction at 1, reverseDirection moves the head to the old rear and makes
    // the direction -1.
    EXPECT_EQ(CarIds(*reversed), std::vector<std::int32_t>(reversedCars.rbegin(), reversedCars.rend()));
    EXPECT_EQ(TrainRun(*reversed).direction, 1) << "the direction value is kept";
    EXPECT_NEAR(reversed->headPosition.point.x, reversedHead.x, 1e-6);
    EXPECT_EQ(CarIds(*turned), std::vector<std::int32_t>(turnedCars.rbegin(), turnedCars.rend()));
    EXPECT_EQ(TrainRun(*turned).direction, -1);
    EXPECT_NEAR(turned->headPosition.point.x, turnedRear.x, 1e-6);
    world->ViewerRelease();
    EXPECT_EQ(CarIds(*reversed), reversedCars) << "the run's end puts the formation back";
    EXPECT_FALSE(reversed->cars.front()->IsReversed());
}

TEST_F(TrainContact, SplittingMakesATurnedTrainOfTheCarsLeft)
{
    // Created by hand to fix the id at 7, which the expected events and splitSourceId below spell
    // out. Its five cars take the three parts in turn: 0, 1, 2, 0, 1.
    auto* train = dynamic_cast<CKZRSYSTrain*>(list->CreateObjectInTree(0, layer, trainPart.get(), 7));
    ASSERT_NE(train, nullptr);
    for (int i = 0; i < 5; ++i)
        train->CreateCar(i, carParts[i % 3].get());
    train->SetName(u"急行はやて@3");
    const std::vector<CKZRData*> track = Track(0, 0, 20);
    train->PutOnRail(track[12], 0);
    const std::vector<std::int32_t> cars = CarIds(*train);
    Start();
    events.events.clear();
    // The number is how many cars stay. With 0 or all 5 one side would be empty, so only 1 to 4
    // can succeed.
    EXPECT_EQ(Motion::SplitTrain(*train, 0), nullptr);
    EXPECT_EQ(Motion::SplitTrain(*train, 5), nullptr);
    // The cars that leave move over as they are: none is copied, so each
    // keeps its cab room light and colour key.
    auto* leaving = dynamic_cast<CKZRCar*>(train->cars[3].get());
    ASSERT_NE(leaving, nullptr);
    // Marks on car 3 that can be recognised later; together with the pointer comparison they show
    // that the car itself moved over.
    leaving->initialSwitches[8] = 1;
    leaving->textureColourKey = 0;

    // Cars 0 and 1 stay and cars 2, 3, 4 leave. The new train is turned, so they stand as 4, 3, 2
    // and the marked car 3 is at index 1.
    CKZRSYSTrain* split = Motion::SplitTrain(*train, 2);
    ASSERT_NE(split, nullptr);
    EXPECT_EQ(split->cars[1].get(), leaving);
    EXPECT_EQ(leaving->initialSwitches[8], 1);
    EXPECT_EQ(leaving->textureColourKey, 0);
    EXPECT_GE(split->GetObjectId(), 0x40000000);
    // The old "@3" is replaced, not followed by a second number.
    EXPECT_EQ(split->name, u"急行はやて@8");
    EXPECT_EQ(CarIds(*train), std::vector<std::int32_t>(cars.begin(), cars.begin() + 2));
    EXPECT_EQ(CarIds(*split), (std::vector<std::int32_t>{cars[4], cars[3], cars[2]})) << "turned";
    for (const auto& car : split->cars)
        EXPECT_EQ(car->train, split);
    EXPECT_TRUE(split->placed);
    // The two trains point at each other by id: the new one names its source, the old one names
    // the train split from it.
    EXPECT_EQ(TrainRun(*split).splitSourceId, 7);
    EXPECT_EQ(TrainRun(*train).splitNewId, split->GetObjectId());
    EXPECT_EQ(world->FindTrain(split->GetObjectId()), split);
    const std::string newId = Id(*split);
    EXPECT_TRUE(Sent("7 split newid=" + newId + " live=1"));
    EXPECT_TRUE(Sent(newId + " create srcid=7"));
    // The split-off train runs away from the train it left.
    const double gap = std::abs(split->headPosition.point.x - train->headPosition.point.x);
    // The turned train heads the other way, so a positive factor widens the gap instead of closing
    // it.
    TrainRun(*split).factor = 0.2;
    RunFor(1.0);
    EXPECT_GT(std::abs(split->headPosition.point.x - train->headPosition.point.x), gap);
}

// A wave a script gave a car by name is found through its train's sound
// index, which the run keys by the train's id; a car that changes train looks
// it up again through the new train's, never keeping one of the train it
// left (which a coupling empties).
TEST_F(TrainContact, CarsThatChangeTrainFindTheirWavesInTheNewTrain)
{
    const std::vector<std::uint8_t> wave = kzr_fixture::ToneWaveFile(440.0, 0.1);
    const std::vector<CKZRData*> track = Track(0, 0, 40);
    CKZRSYSTrain* standing = Train(track[10], 2);
    CKZRSYSTrain* moving = Train(track[30], 4);
    // Only the moving train gets this resource. That the standing train has none matters for the
    // coupling at the end.
    ASSERT_EQ(moving->resources.AddNew()->CreateFromBytes(3, u"警笛", kResourceWave, wave.data(), wave.size()), S_OK);
    Start();
    const std::vector<ResourceIndex::Entry>& indexed = moving->soundIndex.GetEntries();
    ASSERT_EQ(indexed.size(), 1u);
    // The train's id is shifted into the key: for id 2 it would be 0xF00000 + 0x20000 = 0xF20000.
    // Trains with different ids therefore do not share a key here.
    EXPECT_EQ(indexed[0].soundKey, 0xF00000 + moving->GetObjectId() * 0x10000);
    const void* horn = indexed[0].soundEntry;
    ASSERT_NE(horn, nullptr);
    EXPECT_EQ(horn, GetViewerSound().bank.Find(indexed[0].soundKey));
    // Collects one pointer per car, null where no wave was found, so both the number and the
    // identity of the waves can be compared.
    auto wavesOf = [](const CKZRSYSTrain& train) {
        std::vector<const void*> waves;
        for (const auto& car : train.cars)
            if (const auto* own = dynamic_cast<const CKZRCar*>(car.get()))
                waves.push_back(CarRunRecord(*own).waves[kWaveHorn1].wave);
        return waves;
    };
    for (const auto& car : moving->cars)
        ASSERT_EQ(CCarSound::SetWave(*dynamic_cast<CKZRCar*>(car.get()), kWaveHorn1, 0, u"警笛"), horn);

    // Split: the cars that leave find the same wave through the new train's
    // index (its resources are copies of the train's); the car that stays
    // keeps its own train's.
    CKZRSYSTrain* split = Motion::SplitTrain(*moving, 1);
    ASSERT_NE(split, nullptr);
    ASSERT_EQ(split->soundIndex.GetEntries().size(), 1u);
    // The entry refers to the new train's own copy of resource 3, although the wave found through
    // it is the same one.
    EXPECT_EQ(split->soundIndex.GetEntries()[0].item, split->resources.FindById(3));
    EXPECT_EQ(wavesOf(*moving), std::vector<const void*>{horn});
    EXPECT_EQ(wavesOf(*split), std::vector<const void*>(3, horn));

    // Coupled into a train without such a resource: none (the part's own
    // wave plays), and the name stays for a later look-up.
    ASSERT_EQ(Motion::Couple(*split, *standing, false), S_OK);
    const std::vector<const void*> after = wavesOf(*standing);
    ASSERT_EQ(after.size(), 5u);
    EXPECT_EQ(std::count(after.begin(), after.end(), nullptr), 5);
    // The two cars that were there before never had the name, so three is the full number of those
    // that arrived.
    int named = 0;
    for (const auto& car : standing->cars)
        named += CarRunRecord(*dynamic_cast<CKZRCar*>(car.get())).waves[kWaveHorn1].tag == u"警笛";
    EXPECT_EQ(named, 3);

    world->ViewerRelease();
    EXPECT_TRUE(moving->soundIndex.GetEntries().empty()) << "the run's end empties the index";
}

TEST_F(TrainContact, SplitNamesAreCutBetweenCharacters)
{
    // At most 40 UTF-16 units of the name are kept before the suffix. In the second name the
    // surrogate pair takes units 40 and 41, so a cut at 40 would leave half a character; the name
    // stops at 39 instead. A name with "@" is cut at the first one, so "a@b@c" becomes "a@8".
    const std::u16string longName(45, u'あ');
    std::u16string pair = std::u16string(39, u'a') + u"\U0001F683" + u"tail";
    struct Case {
        std::u16string name;
        std::u16string expected;
    } cases[] = {
        {u"train", u"train@8"},
        {u"a@b@c", u"a@8"},
        {longName, std::u16string(40, u'あ') + u"@8"},
        {pair, std::u16string(39, u'a') + u"@8"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Motion::SplitName(c.name, 8), c.expected);
}

TEST_F(TrainContact, ARunWithCouplingAndSplittingLeavesTheSavedLayoutAsItWas)
{
    const std::vector<CKZRData*> track = Track(0, 0, 40);
    CKZRSYSTrain* standing = Train(track[10], 4);
    CKZRSYSTrain* moving = Train(track[30], 3);
    Face(*standing, true);
    Face(*moving, true);
    HeadTo(*moving, standing->endPositions[3].point.x - 20.0);
    const auto before = TestFile("before_contact_run.kzrqj");
    const auto after = TestFile("after_contact_run.kzrqj");
    // Saving can change the document's save count, so the count is noted and put back; otherwise
    // the second file could differ for that reason alone.
    const std::int32_t saves = document->GetSaveCount();
    ASSERT_EQ(SaveLayoutFile(*document, ToU16(before)), S_OK);
    document->SetSaveCount(saves);
    const std::size_t objects = list->GetCount();

    Start();
    TrainRun(*moving).factor = 0.1;
    RunFor(3.0);
    ASSERT_TRUE(moving->cars.empty());
    // After the coupling the train has 4 + 3 = 7 cars; three stay and four leave, so the cars end
    // up mixed across trains before the run is released.
    CKZRSYSTrain* split = Motion::SplitTrain(*standing, 3);
    ASSERT_NE(split, nullptr);
    TrainRun(*split).factor = 0.2;
    RunFor(1.0);
    world->ViewerRelease();
    EXPECT_EQ(list->GetCount(), objects) << "the split-off train is gone";

    // The files are compared byte by byte, so the clock is set to a fixed time before the second
    // save.
    clock.SetUnixMs(0);
    ASSERT_EQ(SaveLayoutFile(*document, ToU16(after)), S_OK);
    const std::string a = ReadFileBytes(before);
    // Two files that could not be read would both be empty and so equal; this rules that out.
    EXPECT_FALSE(a.empty());
    EXPECT_TRUE(a == ReadFileBytes(after));
}

} // namespace
} // namespace kzr_test
