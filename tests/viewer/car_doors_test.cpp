// Car doors: the open/close/pause state machine of sliding, two-phase and
// swinging doors, their animation by the viewer clock, the side operations
// of a car (sides swapped on a reversed car) and the door indicators.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "content/cars/car.h"
#include "layout/objects/trains/train.h"
#include "layout/parts/train_source.h"
#include "sim/car_door_events.h"
#include "sim/car_run.h"
#include "sim/run_fixture.h"
#include "sim/run_install.h"
#include "viewer/viewer_test_document.h"

namespace kzr_test {
namespace {

// A simple door of record 0x133A (slide a over time 1, out b over time 2).
std::unique_ptr<CTrainSrcDoor> SlidingDoor(float slide, float slideTime, float out, float outTime)
{
    auto source = std::make_unique<CTrainSrcDoor>(1);
    source->recordType = 0x133A;
    source->mode = 0;
    source->floatA = slide;
    source->floatB = out;
    source->time1 = slideTime;
    source->time2 = outTime;
    return source;
}

// A door node and its state as a run's record keeps it.
struct DoorRig {
    explicit DoorRig(std::unique_ptr<CTrainSrcDoor> from) : source(std::move(from)), door(nullptr, source.get())
    {
        CCarRun::StartDoor(door, state);
    }
    // Animation steps of 0.1 s up to `until`.
    void RunTo(double until)
    {
        while (now + 1e-9 < until) {
            now += 0.1;
            CCarRun::AnimateDoor(door, state, 0.1);
        }
    }
    void Open() { CCarRun::OpenDoor(door, state); }
    void Close() { CCarRun::CloseDoor(door, state); }
    void Pause() { CCarRun::PauseDoor(door, state); }
    std::unique_ptr<CTrainSrcDoor> source;
    CKZRCarDoor door;
    CarDoorRunState state;
    double now = 0.0;
};

TEST(CarDoor, TwoPhaseDoorMovesOutThenSlidesAndBackIn)
{
    DoorRig rig(SlidingDoor(10.0f, 1.0f, -2.0f, 0.5f));
    const CarDoorLeafState& leaf = rig.state.leaves[0];
    EXPECT_FLOAT_EQ(leaf.slideSpeed, 10.0f);
    EXPECT_FLOAT_EQ(leaf.outSpeed, 4.0f);
    EXPECT_FLOAT_EQ(leaf.outSign, -1.0f);
    rig.Open();
    EXPECT_EQ(leaf.state, kDoorOpening);
    EXPECT_FALSE(leaf.slidePhase);
    rig.RunTo(0.3);
    EXPECT_NEAR(leaf.outOffset, 1.2f, 1e-4);
    EXPECT_FLOAT_EQ(leaf.slideOffset, 0.0f);
    rig.RunTo(2.0);
    EXPECT_EQ(leaf.state, kDoorOpen);
    EXPECT_FLOAT_EQ(leaf.outOffset, 2.0f);
    EXPECT_FLOAT_EQ(leaf.slideOffset, 10.0f);
    const CKZRCarDoor::LeafTransform open = rig.door.GetLeafTransform(rig.state, 0);
    EXPECT_FLOAT_EQ(static_cast<float>(open.translation.x), 10.0f);
    EXPECT_FLOAT_EQ(static_cast<float>(open.translation.z), -2.0f);

    rig.Close();
    EXPECT_EQ(leaf.state, kDoorClosing);
    rig.RunTo(4.0);
    EXPECT_EQ(leaf.state, kDoorClosed);
    EXPECT_FLOAT_EQ(leaf.slideOffset, 0.0f);
    EXPECT_FLOAT_EQ(leaf.outOffset, 0.0f);
    // Closing a closed door does nothing; opening an open one neither.
    rig.Close();
    EXPECT_EQ(leaf.state, kDoorClosed);
}

TEST(CarDoor, EdgeCasesOfTheStateMachine)
{
    {
        SCOPED_TRACE("no outward phase: slides only");
        DoorRig rig(SlidingDoor(10.0f, 1.0f, 0.0f, 0.0f));
        rig.Open();
        EXPECT_TRUE(rig.state.leaves[0].slidePhase);
        rig.RunTo(0.5);
        EXPECT_NEAR(rig.state.leaves[0].slideOffset, 5.0f, 1e-4);
        EXPECT_FLOAT_EQ(rig.state.leaves[0].outOffset, 0.0f);
    }
    {
        SCOPED_TRACE("slide time 0: stays opening");
        DoorRig rig(SlidingDoor(10.0f, 0.0f, 0.0f, 0.0f));
        rig.Open();
        rig.RunTo(5.0);
        EXPECT_EQ(rig.state.Status(), kDoorOpening);
        EXPECT_FLOAT_EQ(rig.state.leaves[0].slideOffset, 0.0f);
    }
    {
        SCOPED_TRACE("close while opening reverses from where it is");
        DoorRig rig(SlidingDoor(10.0f, 1.0f, 0.0f, 0.0f));
        rig.Open();
        rig.RunTo(0.4);
        rig.Close();
        EXPECT_EQ(rig.state.Status(), kDoorClosing);
        rig.RunTo(0.6);
        EXPECT_NEAR(rig.state.leaves[0].slideOffset, 2.0f, 1e-4);
        rig.RunTo(1.0);
        EXPECT_EQ(rig.state.Status(), kDoorClosed);
    }
    {
        SCOPED_TRACE("pause twice resumes in the same direction");
        DoorRig rig(SlidingDoor(10.0f, 1.0f, 0.0f, 0.0f));
        rig.Open();
        rig.RunTo(0.3);
        rig.Pause();
        EXPECT_EQ(rig.state.Status(), kDoorOpeningPaused);
        rig.RunTo(1.0);
        EXPECT_NEAR(rig.state.leaves[0].slideOffset, 3.0f, 1e-4);
        rig.Pause();
        EXPECT_EQ(rig.state.Status(), kDoorOpening);
        rig.RunTo(1.3);
        EXPECT_NEAR(rig.state.leaves[0].slideOffset, 6.0f, 1e-4);
        rig.Close();
        rig.Pause();
        EXPECT_EQ(rig.state.Status(), kDoorClosingPaused);
        rig.Pause();
        EXPECT_EQ(rig.state.Status(), kDoorClosing);
    }
    {
        SCOPED_TRACE("pausing a closed door does nothing");
        DoorRig rig(SlidingDoor(10.0f, 1.0f, 0.0f, 0.0f));
        rig.Pause();
        EXPECT_EQ(rig.state.Status(), kDoorClosedInitial);
    }
}

TEST(CarDoor, SwingDoorTurnsAboutItsHinge)
{
    auto source = std::make_unique<CTrainSrcDoor>(1);
    source->recordType = 0x133B;
    source->mode = 1;
    source->floatA = 5.0f;  // hinge x
    source->floatB = -3.0f; // hinge z
    source->floatC = 90.0f;
    source->time1 = 1.0f;
    DoorRig rig(std::move(source));
    EXPECT_EQ(rig.door.definition.type, 1);
    rig.Open();
    rig.RunTo(0.5);
    EXPECT_NEAR(rig.state.leaves[0].swingAngle, 45.0f, 1e-3);
    rig.RunTo(2.0);
    EXPECT_EQ(rig.state.Status(), kDoorOpen);
    const CKZRCarDoor::LeafTransform t = rig.door.GetLeafTransform(rig.state, 0);
    EXPECT_DOUBLE_EQ(t.turnDegrees, -90.0);
    EXPECT_DOUBLE_EQ(t.pivot.x, 5.0);
    EXPECT_DOUBLE_EQ(t.pivot.z, -3.0);
    // Swing doors open again from any state but open.
    rig.Close();
    rig.RunTo(2.2);
    rig.Open();
    EXPECT_EQ(rig.state.Status(), kDoorOpening);
}

// The fixture cars have door number 0 (a passenger door on side 1, out
// 2 then slide 10) and door number 3 (a service door, one sliding leaf of
// kind 0x1606 on side 1).
class DoorEvents : public CScriptEventSink {
public:
    void SendCarEvent(CTrainCar& car, std::string_view event, std::span<const ScriptEventValue> values) override
    {
        events.emplace_back(event);
    }
    std::vector<std::string> events;
};

class CarDoors : public ViewerDocumentTest {
protected:
    CarDoors()
    {
        InstallSimRuntime();
        document->SetRunClock([this] { return now; });
        track = Track(1000, 1000, 10);
        train = Train(track[5], 1);
        car = dynamic_cast<CKZRCar*>(train->cars[0].get());
        Start();
    }
    ~CarDoors() override
    {
        document->SetScriptEvents(nullptr);
        if (world && !world->IsReleased())
            world->ViewerRelease();
        RemoveSimRuntime();
    }
    void Step(double seconds)
    {
        for (int i = 0; i < static_cast<int>(seconds * 10 + 0.5); ++i) {
            now += 0.1;
            CCarRun::UpdateDoors(*car, CarRunRecord(*car), now);
        }
    }
    // The car's record in the run and the state of its door with the
    // number there.
    CarRunState& Run() { return CarRunRecord(*car); }
    std::int32_t Status(std::int32_t number) { return car->GetDoorStatus(Run(), number); }
    double now = 0.0;
    std::vector<CKZRData*> track;
    CKZRSYSTrain* train = nullptr;
    CKZRCar* car = nullptr;
};

TEST_F(CarDoors, QueriesByDoorNumber)
{
    EXPECT_EQ(car->GetDoorSide(0), 1);
    EXPECT_EQ(car->GetDoorMode(0), 0);
    EXPECT_EQ(car->GetDoorType(0), 0);
    EXPECT_EQ(Status(0), 0);
    EXPECT_EQ(car->GetDoorMode(3), 1);
    EXPECT_EQ(car->GetDoorType(3), 0);
    // No such door.
    EXPECT_EQ(Status(42), -1);
    EXPECT_EQ(car->GetDoorMode(42), 0);
    EXPECT_EQ(car->GetDoorSide(42), 0);
    EXPECT_EQ(car->GetDoorType(42), 0);
}

TEST_F(CarDoors, SideOperationsSwapSidesOnAReversedCar)
{
    EXPECT_FALSE(CCarRun::OpenDoorSide(*car, Run(), 0, -1, 0));
    EXPECT_EQ(Status(0), kDoorClosedInitial);
    EXPECT_TRUE(CCarRun::OpenDoorSide(*car, Run(), 1, -1, 0));
    EXPECT_EQ(Status(0), kDoorOpening);
    EXPECT_EQ(Status(3), kDoorClosedInitial);                   // mode 1: not matched
    EXPECT_FALSE(CCarRun::CloseDoorSide(*car, Run(), 1, 7, 0)); // no door 7

    car->reversed = 1;
    EXPECT_FALSE(CCarRun::CloseDoorSide(*car, Run(), 1, -1, 0));
    EXPECT_TRUE(CCarRun::CloseDoorSide(*car, Run(), 0, 0, 0));
    EXPECT_EQ(Status(0), kDoorClosing);
    EXPECT_TRUE(CCarRun::PauseDoorSide(*car, Run(), 0, -1, 0));
    EXPECT_EQ(Status(0), kDoorClosingPaused);
    EXPECT_TRUE(CCarRun::OpenDoorSide(*car, Run(), 0, 3, 1));
    EXPECT_EQ(Status(3), kDoorOpening);
}

TEST_F(CarDoors, IndicatorsFollowModeZeroDoorsOrTheSetMode)
{
    // The indicators keep the sides of the door definitions, reversed or not.
    car->reversed = 1;
    CarRunState& r = CarRunRecord(*car);
    CCarRun::OpenDoorSide(*car, Run(), 0, -1, 0);
    Step(0.2);
    EXPECT_FALSE(r.doorIndicator[0]);
    EXPECT_TRUE(r.doorIndicator[1]);
    CCarRun::PauseDoor(*car, Run(), 0); // opening paused still lights
    Step(0.1);
    EXPECT_TRUE(r.doorIndicator[1]);
    CCarRun::CloseDoor(*car, Run(), 0);
    CCarRun::PauseDoor(*car, Run(), 0); // closing paused does not
    Step(0.1);
    EXPECT_FALSE(r.doorIndicator[1]);
    CCarRun::PauseDoor(*car, Run(), 0);
    Step(10.0);
    EXPECT_EQ(Status(0), kDoorClosed);
    EXPECT_FALSE(r.doorIndicator[1]);
    // A door of another mode never lights them.
    CCarRun::OpenDoor(*car, Run(), 3);
    Step(0.5);
    EXPECT_FALSE(r.doorIndicator[0] || r.doorIndicator[1]);

    CCarRun::SetDoorIndicatorMode(*car, r, 3, now);
    EXPECT_TRUE(r.doorIndicator[0] && r.doorIndicator[1]);
    CCarRun::SetDoorIndicatorMode(*car, r, 1, now);
    EXPECT_FALSE(r.doorIndicator[0] || r.doorIndicator[1]);

    // Blinking: both together, at most once per 0.8 s.
    CCarRun::SetDoorIndicatorMode(*car, r, 2, now);
    std::vector<double> toggles;
    bool last = r.doorIndicator[0];
    for (int i = 0; i < 40; ++i) {
        now += 0.1;
        CCarRun::UpdateDoorIndicators(*car, r, now);
        EXPECT_EQ(r.doorIndicator[0], r.doorIndicator[1]);
        if (r.doorIndicator[0] != last)
            toggles.push_back(now);
        last = r.doorIndicator[0];
    }
    ASSERT_GE(toggles.size(), 3u);
    for (std::size_t i = 1; i < toggles.size(); ++i)
        EXPECT_GT(toggles[i] - toggles[i - 1], 0.8 - 1e-9);
}

// A car whose doors stand still is passed over by the door step. Whatever
// sets a door moving after such frames (the car's door operations, the
// train's door command), the door's first step is one frame long, not the
// time it stood, and the indicators show it from that step until it has
// closed again.
TEST_F(CarDoors, ADoorSetMovingAfterStillFramesTakesOneFrameStep)
{
    const struct {
        const char* name;
        std::function<void()> open;
    } openers[] = {
        {"door number", [&] { CCarRun::OpenDoor(*car, Run(), 0); }},
        {"door side", [&] { CCarRun::OpenDoorSide(*car, Run(), 1, -1, 0); }},
        {"train command", [&] { train->ExecCommand(Command(0x3120, {IntToken(1)}), 0); }},
    };
    const CKZRCarDoor* door = car->FindDoor(0);
    ASSERT_NE(door, nullptr);
    ASSERT_EQ(door->definition.side, 1);
    const CarDoorLeafState& leaf = door->StateIn(Run()).leaves[0];
    for (const auto& opener : openers) {
        Step(3.0);
        ASSERT_TRUE(Status(0) == kDoorClosedInitial || Status(0) == kDoorClosed) << opener.name;
        EXPECT_FALSE(Run().doorIndicator[1]) << opener.name;
        opener.open();
        Step(0.1);
        EXPECT_EQ(Status(0), kDoorOpening) << opener.name;
        ASSERT_FALSE(leaf.slidePhase) << opener.name;
        EXPECT_NEAR(leaf.outOffset, leaf.outSpeed * 0.1f, 1e-5) << opener.name;
        EXPECT_TRUE(Run().doorIndicator[1]) << opener.name;
        Step(10.0);
        EXPECT_EQ(Status(0), kDoorOpen) << opener.name;
        EXPECT_TRUE(Run().doorIndicator[1]) << opener.name;

        Step(2.0);
        CCarRun::CloseDoor(*car, Run(), 0);
        Step(0.1);
        EXPECT_EQ(Status(0), kDoorClosing) << opener.name;
        EXPECT_NEAR(leaf.slideOffset, leaf.slideLimit - leaf.slideSpeed * 0.1f, 1e-4) << opener.name;
        EXPECT_TRUE(Run().doorIndicator[1]) << opener.name;
        Step(10.0);
        EXPECT_EQ(Status(0), kDoorClosed) << opener.name;
        EXPECT_FALSE(Run().doorIndicator[1]) << opener.name;
    }
}

// The side operations tell the car's script, while scripts run, once per
// call that matched a door; a call that matched none says nothing.
TEST_F(CarDoors, SideOperationsSendDoorEvents)
{
    EXPECT_TRUE(OpenCarDoorSide(*car, 1, -1, 0)); // no scripts: no event, no failure
    DoorEvents events;
    document->SetScriptEvents(&events);
    EXPECT_FALSE(OpenCarDoorSide(*car, 0, -1, 0));
    EXPECT_TRUE(OpenCarDoorSide(*car, 1, -1, 0));
    EXPECT_TRUE(CloseCarDoorSide(*car, 1, 0, 0));
    EXPECT_FALSE(CloseCarDoorSide(*car, 1, 5, 0));
    EXPECT_EQ(events.events, (std::vector<std::string>{"dooropen", "doorclose"}));
    EXPECT_EQ(Status(0), kDoorClosing);
}

// The train's door commands work the doors of one side on every car: the
// passenger doors (mode 0) or the crew doors (mode 1), nothing on the
// other side.
TEST_F(CarDoors, TrainDoorCommandsOpenAndCloseOneSideOfEveryCar)
{
    const int crew = 3;
    const int untouched = 0;
    const struct {
        std::int32_t code, side;
        int passenger, crewDoor;
    } steps[] = {
        {0x3120, 0, untouched, untouched},       {0x3120, 1, kDoorOpening, untouched},
        {0x3122, 1, kDoorOpening, kDoorOpening}, {0x3121, 1, kDoorClosing, kDoorOpening},
        {0x3123, 1, kDoorClosing, kDoorClosing},
    };
    for (const auto& s : steps) {
        EXPECT_TRUE(train->ExecCommand(Command(s.code, {IntToken(s.side)}), 0));
        EXPECT_EQ(Status(0), s.passenger) << std::hex << s.code << " side " << s.side;
        EXPECT_EQ(Status(crew), s.crewDoor) << std::hex << s.code << " side " << s.side;
    }
}

} // namespace
} // namespace kzr_test
