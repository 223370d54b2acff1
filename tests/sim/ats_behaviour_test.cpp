// Classic ATS points: detection of a train's bogies across the detection
// line, the hold between detections, the status, speed and train filters,
// the posting of commands by trigger direction, the two status operations
// and the "catch" event.
#include <gtest/gtest.h>

#include <functional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/math/virtual_data.h"
#include "layout/objects/system/ats_commands.h"
#include "sim/ats_behaviour.h"
#include "sim/ats_test_fixture.h"
#include "sim/object_run_record.h"
#include "sim/recording_lines.h"
#include "sim/run_fixture.h"
#include "sim/sim_view_runtime.h"
#include "sim/view_runtime.h"

namespace kzr_test {
namespace {

using ATS = CATSRunBehaviour;

class ClassicATS : public ATSFixture {
protected:
    // One frame of the viewer's classic detection for one ATS and train.
    void Frame(CKZRSYSATS& ats, CKZRSYSTrain* train)
    {
        ATS::BeginFrame(ats);
        bool forward = false, front = false;
        if (train && ATS::DetectTrain(ats, Record(ats), *train, TrainRun(*train), forward, front))
            ATS::Exec(ats, train, forward, front);
        ATS::EndFrame(ats);
    }
    std::vector<std::string>& Events() { return doc.recorder.events; }
};

TEST_F(ClassicATS, TriggersOnceWhileTheProbeStaysOnTheLine)
{
    CKZRSYSATS& ats = MakeATS(10);
    // The line runs across x = 0; the front bogie's probe reaches 7 ahead.
    CKZRSYSTrain& train = MakeTrain(20, {-3, 0, 0}, {-20, 0, 0});
    ats.ViewerInit();
    for (int i = 0; i < 5; ++i)
        Frame(ats, &train);
    EXPECT_EQ(Events(), std::vector<std::string>{"catch trainid=20 dir=-1 tire=1"});

    // A frame in which the train is not seen at all lets it go.
    Frame(ats, nullptr);
    Frame(ats, &train);
    EXPECT_EQ(Events().size(), 2u);

    // So does a frame in which its probe misses the line.
    PlaceBogies(train, {-30, 0, 0}, {-47, 0, 0});
    Frame(ats, &train);
    PlaceBogies(train, {-3, 0, 0}, {-20, 0, 0});
    Frame(ats, &train);
    Frame(ats, &train);
    EXPECT_EQ(Events().size(), 3u);
}

// A slow frame or a fast train: the bogie moves further in one frame than its
// probe reaches, from one side of the line to the other.
TEST_F(ClassicATS, ABogieThatPassesTheLineWithinOneFrameIsSeenOnce)
{
    struct Case {
        Vec3d before, after;
        int events;
    } cases[] = {
        {{-20, 0, 0}, {10, 0, 0}, 1},   // across the line, the probe beyond it
        {{-45, 0, 0}, {-15, 0, 0}, 1},  // short of the line, across it in the next frame
        {{5, 0, 0}, {35, 0, 0}, 0},     // away from it, already past
        {{-20, 0, 40}, {10, 0, 40}, 0}, // beside the line's end
    };
    for (const Case& c : cases) {
        CKZRSYSATS& ats = MakeATS(10);
        CKZRSYSTrain& train = MakeTrain(20, c.before, c.before - Vec3d{17, 0, 0});
        ats.ViewerInit();
        Events().clear();
        // Each frame starts where the last one ended and the train moves on.
        for (const Vec3d& to : {c.after, c.after + Vec3d{30, 0, 0}}) {
            GetViewRuntime().TrainBeginFrame(train);
            PlaceBogies(train, to, to - Vec3d{17, 0, 0});
            Frame(ats, &train);
        }
        EXPECT_EQ(Events().size(), static_cast<std::size_t>(c.events)) << c.before.x << " -> " << c.after.x;
        for (const std::string& event : Events())
            EXPECT_EQ(event, "catch trainid=20 dir=-1 tire=1");
        doc.list.DeleteAll();
    }
}

TEST_F(ClassicATS, ProbeNeedsTheBogieNearTheSensorInHeightAndPlan)
{
    struct Case {
        Vec3d front;
        float rotation;
        const char* event; // null: no trigger
    } cases[] = {
        {{-3, 0, 0}, 0.0f, "catch trainid=20 dir=-1 tire=1"},
        {{-3, 0, 0}, 180.0f, "catch trainid=20 dir=1 tire=1"}, // the line turned round
        {{-8, 0, 0}, 0.0f, nullptr},                           // probe ends short of the line
        {{-3, 15.9, 0}, 0.0f, "catch trainid=20 dir=-1 tire=1"},
        {{-3, 16.0, 0}, 0.0f, nullptr}, // height reach is exclusive
        {{-3, 0, 31.9}, 0.0f, nullptr}, // beyond the line's end
    };
    for (const Case& c : cases) {
        CKZRSYSATS& ats = MakeATS(10);
        ats.rotation = c.rotation;
        CKZRSYSTrain& train = MakeTrain(20, c.front, c.front - Vec3d{17, 0, 0});
        ats.ViewerInit();
        Events().clear();
        Frame(ats, &train);
        EXPECT_EQ(Events(), c.event ? std::vector<std::string>{c.event} : std::vector<std::string>{})
            << c.front.x << "," << c.front.y << "," << c.front.z << " rot " << c.rotation;
        doc.list.DeleteAll();
    }
}

// The frame's walk of every ATS over views of the trains gathered once
// detects what one detection per train does, and leaves the ATS as that does.
TEST_F(ClassicATS, TheWalkOverTrainViewsDetectsAsEachTrainAlone)
{
    struct Place {
        Vec3d front, rear, frameStart;
        bool cars;
    } places[] = {
        {{-3, 0, 0}, {-20, 0, 0}, {-3, 0, 0}, true},      // the front probe on the line
        {{500, 0, 0}, {483, 0, 0}, {500, 0, 0}, true},    // far off
        {{-3, 0, 0}, {-20, 0, 0}, {}, false},             // no cars
        {{-8, 0, 0}, {-25, 0, 0}, {-8, 0, 0}, true},      // near, the probe short of the line
        {{10, 0, 0}, {-7, 0, 0}, {-20, 0, 0}, true},      // the front passed the line in one frame
        {{14, 0, 5}, {-3, 0, 5}, {14, 0, 5}, true},       // the rear probe on the line
        {{-3, 0, -10}, {-6, 0, -10}, {-3, 0, -10}, true}, // both probes on it
        {{-3, 20, 0}, {-20, 20, 0}, {-3, 20, 0}, true},   // above it, out of height reach
        {{7, 0, -3}, {-10, 0, -3}, {7, 0, -3}, true},     // both near, both probes short of it
    };
    std::vector<CKZRSYSTrain*> trains;
    for (std::size_t i = 0; i < std::size(places); ++i) {
        const Place& p = places[i];
        CKZRSYSTrain& train = MakeTrain(static_cast<std::uint32_t>(20 + i), p.front, p.rear);
        TrainRun(train).frameStartBogies[0] = p.frameStart;
        TrainRun(train).frameStartBogies[1] = p.frameStart - Vec3d{17, 0, 0};
        TrainRun(train).frameStartBogiesKnown = true;
        if (!p.cars)
            train.cars.clear();
        trains.push_back(&train);
    }
    struct Outcome {
        std::vector<std::string> seen;
        std::int32_t receivedBogie, held, detections;
        bool operator==(const Outcome&) const = default;
    };
    auto seen = [](CKZRSYSTrain* train, bool forward, bool front) {
        return std::to_string(train->GetObjectId()) + (forward ? " forward" : " back") + (front ? " front" : " rear");
    };
    CKZRSYSATS& alone = MakeATS(10);
    CKZRSYSATS& walking = MakeATS(11);
    // The ATS holds a train on the line, one far off, one without cars, or
    // none.
    for (std::int32_t held : {0, 20, 21, 22}) {
        for (std::int32_t condition : {0, 1, 2}) {
            Outcome outcomes[2];
            for (CKZRSYSATS* ats : {&alone, &walking}) {
                ats->snsMode = condition;
                ats->ViewerInit();
                Record(*ats).heldTrainId = held;
                Record(*ats).detections = 0;
                Record(*ats).receivedBogie = 0;
            }
            for (CKZRSYSTrain* train : trains) {
                bool forward = false, front = false;
                if (ATS::DetectTrain(alone, Record(alone), *train, TrainRun(*train), forward, front))
                    outcomes[0].seen.push_back(seen(train, forward, front));
            }
            std::vector<ATSTrainView> views;
            for (CKZRSYSTrain* train : trains)
                views.push_back(ATS::ViewTrain(*train, &TrainRun(*train)));
            bool forward = false, front = false;
            for (std::size_t i = ATS::DetectNext(Record(walking), views, 0, forward, front); i < views.size();
                 i = ATS::DetectNext(Record(walking), views, i + 1, forward, front))
                outcomes[1].seen.push_back(seen(trains[i], forward, front));
            for (int k = 0; k < 2; ++k) {
                const ATSRunState& st = Record(k == 0 ? alone : walking);
                outcomes[k].receivedBogie = st.receivedBogie;
                outcomes[k].held = st.heldTrainId;
                outcomes[k].detections = st.detections;
            }
            EXPECT_EQ(outcomes[1], outcomes[0]) << "held " << held << " condition " << condition;
            EXPECT_FALSE(outcomes[0].seen.empty()) << "held " << held << " condition " << condition;
        }
    }
}

// A runtime whose triggers move trains, as an ATS's commands, a coupling or
// a script may; it records which ATS fired at which train.
class MovingRuntime : public CSimViewRuntime {
public:
    void Exec(CKZRSYSATS& ats, CKZRSYSTrain* train, std::uint8_t direction, std::uint8_t direct) override
    {
        fired.emplace_back(ats.GetObjectId(), train->GetObjectId());
        if (auto move = std::exchange(onFirstTrigger, nullptr))
            move();
    }
    std::function<void()> onFirstTrigger;
    std::vector<std::pair<std::int32_t, std::int32_t>> fired;
};

// In one frame's detection a trigger moves a train: every later detection
// of the frame sees it where it now stands, and sees a train the trigger
// added to the run's list.
TEST_F(ClassicATS, ATrainATriggerMovesIsSeenWhereItNowStands)
{
    using Fired = std::vector<std::pair<std::int32_t, std::int32_t>>;
    const Vec3d onFirst{-3, 0, 10}, onSecond{197, 0, 0}, farOff{1000, 0, 1000};
    struct Case {
        const char* name;
        Vec3d secondTrainAt, movedTo; // the second train, before and after the first trigger
        bool addThird;                // the trigger adds a third train on the second ATS's line
        Fired fired;
    } cases[] = {
        {"onto the same ATS's line", farOff, onFirst, false, {{10, 20}, {10, 21}}},
        {"onto the next ATS's line", farOff, onSecond, false, {{10, 20}, {11, 21}}},
        {"off the next ATS's line", onSecond, farOff, false, {{10, 20}}},
        {"a train added", farOff, farOff, true, {{10, 20}, {11, 22}}},
    };
    for (const Case& c : cases) {
        MovingRuntime runtime;
        CKZRSYSATS& first = MakeATS(10);
        CKZRSYSATS& second = MakeATS(11);
        second.position = Vec3d{200, 0, 0};
        first.ViewerInit();
        second.ViewerInit();
        CKZRSYSTrain& one = MakeTrain(20, {-3, 0, 0}, {-20, 0, 0});
        CKZRSYSTrain& two = MakeTrain(21, c.secondTrainAt, c.secondTrainAt - Vec3d{17, 0, 0});
        std::vector<CKZRSYSTrain*> trains{&one, &two};
        runtime.onFirstTrigger = [&] {
            PlaceBogies(two, c.movedTo, c.movedTo - Vec3d{17, 0, 0});
            if (c.addThird)
                trains.insert(trains.begin(), &MakeTrain(22, onSecond, onSecond - Vec3d{17, 0, 0}));
        };
        for (CKZRSYSTrain* train : trains)
            runtime.TrainBeginFrame(*train);
        runtime.BeginTrainDetection();
        runtime.DetectTrains(first, &Record(first), trains);
        runtime.DetectTrains(second, &Record(second), trains);
        runtime.EndTrainDetection();
        EXPECT_EQ(runtime.fired, c.fired) << c.name;
        doc.list.DeleteAll();
    }
}

// The same with the ATS's own command: it turns the two-car train it
// detects, whose front bogie is then the other car's, on the next ATS's
// line.
TEST_F(ClassicATS, ATrainTurnedByATriggerIsSeenByItsNewFront)
{
    CKZRSYSATS& first = MakeATS(10);
    CKZRSYSATS& second = MakeATS(11);
    second.position = Vec3d{-100, 0, 0};
    AddCommand(first, kATSTargetDetectedTrain, 0, 0x3023, 0, 2, u"");
    first.ViewerInit();
    second.ViewerInit();
    CKZRSYSTrain& train = MakeTrain(20, {-3, 0, 0}, {-20, 0, 0});
    train.cars.push_back(std::make_shared<BogieCar>());
    train.cars.back()->tirePositions[0].point = Vec3d{-97, 0, 0};
    train.cars.back()->tirePositions[1].point = Vec3d{-80, 0, 0};
    // The second car's front bogie, short of the second ATS's line, is the
    // train's front only once the train has turned.
    std::vector<CKZRSYSTrain*> trains{&train};
    CSimViewRuntime runtime;
    runtime.TrainBeginFrame(train);
    runtime.BeginTrainDetection();
    runtime.DetectTrains(second, &Record(second), trains);
    runtime.DetectTrains(first, &Record(first), trains);
    runtime.DetectTrains(second, &Record(second), trains);
    runtime.EndTrainDetection();
    std::vector<std::string> catches;
    for (const std::string& event : Events())
        if (event.starts_with("catch"))
            catches.push_back(event);
    EXPECT_EQ(catches, (std::vector<std::string>{"catch trainid=20 dir=-1 tire=1", "catch trainid=20 dir=1 tire=1"}));
}

TEST_F(ClassicATS, BogieConditionChoosesTheBogieAndTheRearWins)
{
    // A short car lying along the line (turned to run along x): both
    // bogies' probes touch it in the same frame.
    for (int condition : {0, 1, 2}) {
        CKZRSYSATS& ats = MakeATS(10);
        ats.rotation = 90.0f;
        ats.snsMode = condition;
        CKZRSYSTrain& train = MakeTrain(20, {5, 0, 0}, {-5, 0, 0});
        ats.ViewerInit();
        Events().clear();
        Frame(ats, &train);
        const int expected = condition == 0 ? 1 : 2;
        ASSERT_EQ(Events().size(), 1u) << "condition " << condition;
        const std::string tire = "tire=" + std::to_string(expected);
        EXPECT_EQ(Events()[0].substr(Events()[0].size() - tire.size()), tire) << "condition " << condition;
        EXPECT_EQ(Record(ats).receivedBogie, expected);
        doc.list.DeleteAll();
    }
}

TEST_F(ClassicATS, TriggerDirectionChoosesTheCommands)
{
    CKZRSYSATS& ats = MakeATS(10);
    CKZRData& point = MakeTarget(40, kTypeRailPoint);
    // Data status "set" on the point, one per direction flag.
    AddCommand(ats, kTypeRailPoint, 40, 0x19101, 0, 0, u"f, 1");
    AddCommand(ats, kTypeRailPoint, 40, 0x19101, 0, 1, u"r, 1");
    AddCommand(ats, kTypeRailPoint, 40, 0x19101, 0, 2, u"b, 1");
    AddCommand(ats, kTypeRailPoint, 99, 0x19101, 0, 2, u"missing, 1"); // no such object
    AddCommand(ats, kTypeSysBell, 40, 0x19101, 0, 2, u"wrongtype, 1"); // not a bell
    struct Case {
        bool forward;
        std::vector<std::string> set;
    } cases[] = {{false, {"r", "b"}}, {true, {"f", "b"}}};
    for (const Case& c : cases) {
        Recorded(ObjectRecordOf(point)).status.Clear();
        ats.ViewerInit();
        CKZRSYSTrain& train = MakeTrain(20, {-3, 0, 0}, {-20, 0, 0});
        EXPECT_TRUE(ATS::Exec(ats, &train, c.forward, true));
        std::vector<std::string> set;
        for (const char* key : {"f", "r", "b", "missing", "wrongtype"})
            if (FindStatusData(point, key))
                set.push_back(key);
        EXPECT_EQ(set, c.set) << "forward " << c.forward;
        doc.list.DeleteObject(&train);
    }
    // The point's executor logged the lines with its name.
    ASSERT_FALSE(doc.atsLog.Entries().empty());
    EXPECT_EQ(doc.atsLog.Entries().back().targetName, "target40");
    EXPECT_EQ(doc.atsLog.Entries().back().atsId, 10);
}

TEST_F(ClassicATS, TriggerWithoutTrainRunsForwardCommandsAndSkipsTheTrainsOwn)
{
    CKZRSYSATS& ats = MakeATS(10);
    CKZRData& point = MakeTarget(40, kTypeRailPoint);
    AddCommand(ats, kTypeRailPoint, 40, 0x19101, 0, 0, u"f, 1");
    AddCommand(ats, kTypeRailPoint, 40, 0x19101, 0, 1, u"r, 1");
    AddCommand(ats, 0xFFF0, 0, 0x19101, 0, 2, u"t, 1");
    ats.ViewerInit();
    // Triggers without a train are never held.
    EXPECT_TRUE(ATS::Exec(ats, nullptr, true, true));
    EXPECT_TRUE(ATS::Exec(ats, nullptr, true, true));
    EXPECT_NE(FindStatusData(point, "f"), nullptr);
    EXPECT_EQ(FindStatusData(point, "r"), nullptr);
    EXPECT_EQ(Events(), (std::vector<std::string>{"catch trainid=0 dir=1 tire=1", "catch trainid=0 dir=1 tire=1"}));
    // With the script events off the commands still run and no event goes.
    doc.eventsOn = false;
    Recorded(ObjectRecordOf(point)).status.Clear();
    EXPECT_FALSE(ATS::Exec(ats, nullptr, true, true));
    EXPECT_NE(FindStatusData(point, "f"), nullptr);
    EXPECT_EQ(Events().size(), 2u);
}

TEST_F(ClassicATS, StatusFiltersFollowTheirCodes)
{
    CKZRSYSATS& ats = MakeATS(10);
    CKZRSYSTrain& train = MakeTrain(20, {-3, 0, 0}, {-20, 0, 0});
    TrainRun(train).typeCode = 3;
    ats.ViewerInit();
    enum Kind { kNone, kInt, kFloat, kText };
    struct Value {
        Kind kind;
        double number;
        const char* text;
    };
    struct Case {
        std::int32_t code;
        std::u16string name, param;
        Value s, x;
        bool forward;
        bool pass;
    } cases[] = {
        {0x9001, u"s", u"5", {kInt, 5}, {}, true, true},
        {0x9001, u"s", u"6", {kInt, 5}, {}, true, false},
        {0x9001, u"s", u"5", {kFloat, 5}, {}, true, false}, // types differ
        {0x9001, u"s", u"2.5", {kFloat, 2.5}, {}, true, true},
        {0x9001, u"s", u"2.0", {kInt, 2}, {}, true, false},
        {0x9001, u"s", u"'abc'", {kText, 0, "abc"}, {}, true, true},
        {0x9001, u"s", u"'abc'", {kInt, 0}, {}, true, false},
        {0x9001, u"s", u"x", {kInt, 3}, {kInt, 3}, true, true},
        {0x9001, u"s", u"x", {kInt, 3}, {kNone}, true, false}, // no such status
        {0x900d, u"s", u"6", {kInt, 5}, {}, true, true},
        {0x900d, u"s", u"6", {kFloat, 5}, {}, true, false},
        {0x900d, u"s", u"'b'", {kText, 0, "a"}, {}, true, true},
        {0x9002, u"s", u"5", {kInt, 4}, {}, true, true},
        {0x9002, u"s", u"5", {kFloat, 4}, {}, true, false},
        {0x9002, u"s", u"5.0", {kFloat, 4}, {}, true, true},
        {0x9002, u"s", u"x", {kInt, 1}, {kInt, 2}, true, true},
        {0x9003, u"s", u"5", {kInt, 6}, {}, true, true},
        {0x9004, u"s", u"5", {kInt, 5}, {}, true, true},
        {0x9005, u"s", u"5", {kInt, 4}, {}, true, false},
        {0x9005, u"s", u"'a'", {kText, 0, "b"}, {}, true, false},
        {0x9006, u"s", u"", {kInt, 0}, {}, true, true},
        {0x9006, u"s", u"", {kFloat, 0}, {}, true, true},
        {0x9006, u"s", u"", {kText, 0, ""}, {}, true, false},
        {0x9006, u"s", u"", {kNone}, {}, true, false}, // made empty
        {0x9007, u"s", u"", {kInt, 3}, {}, true, true},
        {0x9008, u"s", u"2", {kInt, 6}, {}, true, true},
        {0x9008, u"s", u"1", {kInt, 6}, {}, true, false},
        {0x9009, u"s", u"", {kInt, 1}, {}, true, true},
        {0x9009, u"s", u"", {kInt, 1}, {}, false, false},
        {0x9009, u"s", u"", {kInt, -1}, {}, false, true},
        {0x900a, u"s", u"", {kInt, 3}, {}, true, true},
        {0x900b, u"s", u"", {kInt, 20}, {}, true, true},
        {0x900c, u"s", u"", {kInt, 10}, {}, true, true},
        {0x900c, u"s", u"", {kInt, 11}, {}, true, false},
        {0x9010, u"s", u"x", {kInt, 2}, {kInt, 2}, true, true},
        {0x9011, u"s", u"x", {kInt, 2}, {kInt, 2}, true, false},
        {0x9012, u"s", u"x", {kInt, 2}, {kInt, 1}, true, true},
        {0x9013, u"s", u"x", {kInt, 2}, {kInt, 1}, true, false},
        {0x9020, u"s", u"x", {kInt, 2}, {kInt, 2}, true, false}, // train codes in the common slot
        {0x9099, u"s", u"5", {kInt, 5}, {}, true, false},
        {0, u"s", u"5", {kInt, 4}, {}, true, true},       // slot not used
        {0x9001, u"", u"5", {kInt, 4}, {}, true, true},   // no name
        {0x9001, u"7", u"5", {kInt, 5}, {}, true, false}, // an integer names "7"
    };
    auto set = [](CVirtualData* v, const Value& value) {
        switch (value.kind) {
        case kInt:
            v->SetInt64(static_cast<std::int64_t>(value.number));
            break;
        case kFloat:
            v->SetFloat(value.number);
            break;
        case kText:
            v->SetText(value.text);
            break;
        default:
            break;
        }
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        doc.common.Clear();
        if (c.s.kind != kNone)
            set(doc.common.Get("s"), c.s);
        if (c.x.kind != kNone)
            set(doc.common.Get("x"), c.x);
        ATS::SetFilterTokens(ats, false, c.code, c.name, c.param);
        EXPECT_EQ(ATS::TestFilter(ats, ATSRunState::kCommonFilter, &train, c.forward), c.pass)
            << "case " << i << " code " << std::hex << c.code;
    }
}

TEST_F(ClassicATS, TrainStatusFilterReadsTheDetectedTrain)
{
    CKZRSYSATS& ats = MakeATS(10);
    CKZRSYSTrain& train = MakeTrain(20, {-3, 0, 0}, {-20, 0, 0});
    ats.ViewerInit();
    SetStatusData(train, "s")->SetInt64(7);
    SetStatusData(train, "x")->SetInt64(7);
    doc.common.Get("s")->SetInt64(1);
    ATS::SetFilterTokens(ats, true, 0x9001, u"s", u"7");
    EXPECT_TRUE(ATS::TestFilter(ats, ATSRunState::kTrainFilter, &train, true));
    EXPECT_FALSE(ATS::TestFilter(ats, ATSRunState::kTrainFilter, nullptr, true));
    ATS::SetFilterTokens(ats, true, 0x9020, u"s", u"x");
    EXPECT_TRUE(ATS::TestFilter(ats, ATSRunState::kTrainFilter, &train, true));
    // A failed filter refuses the trigger and keeps the train held.
    ATS::SetFilterTokens(ats, true, 0x9001, u"s", u"8");
    EXPECT_FALSE(ATS::Exec(ats, &train, true, true));
    EXPECT_EQ(Record(ats).heldTrainId, 20);
    ATS::SetFilterTokens(ats, true, 0x9001, u"s", u"7");
    EXPECT_FALSE(ATS::Exec(ats, &train, true, true));
    EXPECT_TRUE(doc.recorder.events.empty());
    // Filters changed during the run stay out of the layout.
    EXPECT_EQ(ats.partStatusFilter.code, 0);
}

TEST_F(ClassicATS, SpeedAndTrainFiltersDecideTheTrigger)
{
    CKZRSYSATS& ats = MakeATS(10);
    CKZRSYSTrain& train = MakeTrain(20, {-3, 0, 0}, {-20, 0, 0});
    TrainRun(train).typeCode = 3;
    ats.speedFilterSpeed = 50.0f; // half of the train's 100 km/h
    ats.ViewerInit();
    struct SpeedCase {
        std::int32_t condition;
        double factor;
        bool pass;
    } speeds[] = {{0x9002, 0.4, true},  {0x9002, 0.5, false}, {0x9003, 0.6, true},
                  {0x9003, 0.5, false}, {0x9004, 0.5, true},  {0x9004, 0.6, false},
                  {0x9005, 0.5, true},  {0x9005, 0.4, false}, {0x1234, 0.0, true}};
    for (const SpeedCase& c : speeds) {
        Record(ats).heldTrainId = 0;
        Record(ats).speedFilterOn = true;
        Record(ats).speedFilterCondition = c.condition;
        TrainRun(train).factor = c.factor;
        EXPECT_EQ(ATS::Exec(ats, &train, true, true), c.pass) << std::hex << c.condition << " " << c.factor;
    }
    Record(ats).speedFilterOn = false;
    struct WordCase {
        std::uint32_t word;
        bool pass;
    } words[] = {{0, true},          {0xF0000003, true}, {0xF0000002, false}, {0xF1000000, false},
                 {0xF2000000, true}, {20, true},         {21, false}};
    for (const WordCase& c : words) {
        Record(ats).heldTrainId = 0;
        ATS::SetTrainFilter(ats, c.word);
        EXPECT_EQ(ATS::Exec(ats, &train, true, true), c.pass) << std::hex << c.word;
    }
    ATS::ClearTrainFilter(ats);
    EXPECT_EQ(Record(ats).trainFilter, 0u);
    EXPECT_EQ(ats.trainFilter, 0u);
}

TEST_F(ClassicATS, StatusOperationsFollowTheirCodes)
{
    CKZRSYSATS& ats = MakeATS(10);
    CKZRSYSTrain& train = MakeTrain(20, {-3, 0, 0}, {-20, 0, 0});
    TrainRun(train).typeCode = 3;
    ats.ViewerInit();
    struct Case {
        std::int32_t code;
        std::u16string param;
        std::string before; // "i:4", "f:1.5", "-" for none
        bool forward;
        std::string after;
    } cases[] = {
        {0x9101, u"5", "-", true, "i:5"},
        {0x9101, u"2.5", "i:1", true, "f:2.5"},
        {0x9101, u"'abc'", "i:1", true, "t:abc"},
        {0x9101, u"x", "i:1", true, "i:9"},
        {0x9102, u"", "i:4", true, "i:0"},
        {0x9103, u"", "i:4", true, "i:5"},
        {0x9103, u"", "f:1.5", true, "i:1"},
        {0x9104, u"", "i:4", true, "i:3"},
        {0x9105, u"3", "i:4", true, "i:7"},
        {0x9106, u"3", "i:4", true, "i:1"},
        {0x9107, u"3", "i:4", true, "i:12"},
        {0x9108, u"2", "i:7", true, "i:3"},
        {0x9108, u"0", "i:7", true, "i:7"},
        {0x9109, u"3", "i:6", true, "i:2"},
        {0x9110, u"3", "i:6", true, "i:7"},
        {0x9111, u"3", "i:6", true, "i:5"},
        {0x9112, u"3", "i:7", true, "i:1"},
        {0x9112, u"0", "i:7", true, "i:7"}, // mod 0 keeps the value
        {0x9105, u"2.5", "f:1.5", true, "f:4"},
        {0x9108, u"0.0", "f:1.5", true, "f:1.5"},
        {0x9109, u"1.0", "f:1.5", true, "f:1.5"},
        {0x9105, u"x", "i:4", true, "i:13"},
        {0x9105, u"'a'", "i:4", true, "i:4"},
        {0x9113, u"", "i:0", true, "i:1"},
        {0x9114, u"", "i:0", true, "i:3"},
        {0x9115, u"", "i:0", true, "i:20"},
        {0x9116, u"x", "i:0", true, "i:9"},
        {0x9117, u"x", "i:0", true, "t:train"},
        {0x9118, u"", "i:0", true, "i:10"},
        {0x9181, u"5", "i:1", true, "i:1"}, // reverse codes wait for a reverse trigger
        {0x9181, u"5", "i:1", false, "i:5"},
        {0x9101, u"5", "i:1", false, "i:1"},
        {0x9193, u"", "i:0", false, "i:0"}, // 0x9113 has no reverse form
        {0x9150, u"5", "i:1", true, "i:1"},
    };
    SetStatusData(train, "x")->SetText("train");
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        doc.common.Clear();
        doc.common.Get("x")->SetInt64(9);
        if (c.before != "-") {
            CVirtualData* v = doc.common.Get("s");
            if (c.before[0] == 'i')
                v->SetInt64(std::stoll(c.before.substr(2)));
            else
                v->SetFloat(std::stod(c.before.substr(2)));
        }
        ATSFilterSlot& slot = Record(ats).slots[ATSRunState::kCommonOperation];
        slot.code = c.code;
        slot.names = {StatusToken("s")};
        slot.params.clear();
        if (!c.param.empty()) {
            ATS::SetFilterTokens(ats, false, 0, u"", c.param);
            slot.params = Record(ats).slots[ATSRunState::kCommonFilter].params;
        }
        ATS::ApplyStatusOperation(ats, ATSRunState::kCommonOperation, &train, c.forward);
        EXPECT_EQ(Value(doc.common.Find("s")), c.after) << "case " << i << " code " << std::hex << c.code;
    }
}

TEST_F(ClassicATS, StatusOperationTableHoldsEachCodeOnceAndBothFormsReachTheirRow)
{
    // The forward codes count 0x9101 to 0x9109 and go on at 0x9110 to 0x9118.
    std::vector<std::int32_t> codes;
    for (std::int32_t code = 0x9101; code <= 0x9118; ++code)
        if ((code & 0xF) <= 9)
            codes.push_back(code);
    const std::span<const ATSStatusOperation> table = ATS::StatusOperationTable();
    ASSERT_EQ(table.size(), codes.size());
    for (std::size_t i = 0; i < table.size(); ++i) {
        EXPECT_EQ(table[i].code, codes[i]);
        EXPECT_EQ(table[i].hasReverse, codes[i] != 0x9113) << std::hex << codes[i];
        EXPECT_EQ(ATS::FindStatusOperation(codes[i]), &table[i]);
    }
    EXPECT_EQ(ATS::FindStatusOperation(0x910A), nullptr);

    CKZRSYSATS& ats = MakeATS(10);
    CKZRSYSTrain& train = MakeTrain(20, {-3, 0, 0}, {-20, 0, 0});
    TrainRun(train).typeCode = 3;
    ats.ViewerInit();
    SetStatusData(train, "x")->SetText("train");
    // The value after the operation of `code` on 4 with the operand 3.
    auto apply = [&](std::int32_t code, bool forward) {
        doc.common.Clear();
        doc.common.Get("x")->SetInt64(9);
        doc.common.Get("s")->SetInt64(4);
        ATS::SetFilterTokens(ats, false, 0, u"", u"3");
        ATSFilterSlot& slot = Record(ats).slots[ATSRunState::kCommonOperation];
        slot.code = code;
        slot.names = {StatusToken("s")};
        slot.params = Record(ats).slots[ATSRunState::kCommonFilter].params;
        ATS::ApplyStatusOperation(ats, ATSRunState::kCommonOperation, &train, forward);
        return Value(doc.common.Find("s"));
    };
    for (std::int32_t code : codes) {
        const std::string forward = apply(code, true);
        EXPECT_EQ(apply(code | 0x80, false), code == 0x9113 ? "i:4" : forward) << std::hex << code;
    }
}

TEST_F(ClassicATS, TrainOperationWritesTheTrainsOwnStatus)
{
    CKZRSYSATS& ats = MakeATS(10);
    ats.partStatusOperation.code = 0x9115;
    SetATSFixedText(ats.partStatusOperation.name, ATSStatusRule::kNameUnits, u"id");
    CKZRSYSTrain& train = MakeTrain(20, {-3, 0, 0}, {-20, 0, 0});
    ats.ViewerInit();
    EXPECT_TRUE(ATS::Exec(ats, nullptr, true, true)); // no train: nothing
    EXPECT_EQ(doc.common.Find("id"), nullptr);
    EXPECT_TRUE(ATS::Exec(ats, &train, true, true));
    ASSERT_NE(FindStatusData(train, "id"), nullptr);
    EXPECT_EQ(Value(FindStatusData(train, "id")), "i:20");
    EXPECT_EQ(FindStatusData(train, "id")->GetOwnerObjectId(), 20);
}

} // namespace
} // namespace kzr_test

namespace kzr_test {
namespace {

TEST_F(ClassicATS, MarkerIsThreeAxesAndACube)
{
    CKZRSYSATS& ats = MakeATS(10);
    ats.position = Vec3d{100, 5, 200};
    RecordingLines lines;
    ATS::DrawMarker(ats, lines);
    EXPECT_EQ(lines.GetLineCount(), 3 + 12);
}

} // namespace
} // namespace kzr_test

namespace kzr_test {
namespace {

TEST_F(ClassicATS, SegmentCrossesTheLineWithinTheHeightTolerance)
{
    CKZRSYSATS& ats = MakeATS(10);
    ats.position = Vec3d{0, 10, 0};
    ats.ViewerInit(); // the line runs along z from -30 to 30 at x 0
    struct Case {
        Vec3d a, b;
        bool crosses;
    } cases[] = {
        {{-5, 10, 0}, {5, 10, 0}, true},    {{-5, 10, 0}, {-1, 10, 0}, false},    {{0, 10, 0}, {5, 10, 0}, true},
        {{-5, 14, 0}, {5, 14, 0}, true},    {{-5, 14.5, 0}, {5, 14.5, 0}, false}, {{-5, 0, 0}, {5, 12, 0}, true},
        {{-5, 10, 40}, {5, 10, 40}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ATS::CrossesSegment(ats, c.a, c.b, 4.0), c.crosses) << c.a.x << "," << c.a.y << "," << c.a.z;
}

} // namespace
} // namespace kzr_test
