// ATS points in a running layout: a train driven along the fixture track
// past a classic ATS and past a program ATS, the commands reaching the
// layout, and the run's end emptying the ATS's run state.
//
// The fixture track runs from x 1000 towards -x in pieces of 124; a train on
// piece 5 has its head at x 380 and runs towards x 1000.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/math/virtual_data.h"
#include "layout/objects/system/sys_ats.h"
#include "sim/ats_behaviour.h"
#include "sim/ats_executor.h"
#include "sim/ats_test_fixture.h"
#include "sim/run_fixture.h"
#include "sim/run_install.h"
#include "viewer/viewer_test_document.h"

namespace kzr_test {
namespace {

class ATSRun : public ViewerDocumentTest {
protected:
    ATSRun()
    {
        InstallSimRuntime();
        document->SetRunClock([this] { return now; });
        document->SetScriptEvents(&events);
        track = Track(1000, 1000, 10);
    }
    ~ATSRun() override
    {
        if (world && !world->IsReleased())
            world->ViewerRelease();
        RemoveSimRuntime();
        document->SetScriptEvents(nullptr);
    }
    CKZRSYSATS& SensorAt(double x, bool program)
    {
        auto* ats = static_cast<CKZRSYSATS*>(At(atsPart.get(), Vec3d{x, 0.0, 1000.0}));
        ats->newEngine = program ? 1 : 0;
        ats->sensorLength = 60.0f;
        // Common status "n" += 1 on every trigger, both directions.
        AddATSCommand(*ats, 0xFFF1, 0, 0x19003, 0, 2, u"n, 1");
        return *ats;
    }
    void RunFor(double seconds, double step)
    {
        const int count = static_cast<int>(std::lround(seconds / step));
        for (int i = 0; i < count; ++i) {
            now += step;
            world->ViewerFrame({});
        }
    }
    std::string Count()
    {
        const CVirtualData* n = document->CommonStatus().Find("n");
        return n ? std::to_string(n->GetInt64()) : "-";
    }

    std::vector<std::string> Catches() const
    {
        std::vector<std::string> out;
        for (const std::string& e : events.events)
            if (e.rfind("catch", 0) == 0)
                out.push_back(e);
        return out;
    }

    double now = 0.0;
    EventRecorder events;
    std::vector<CKZRData*> track;
};

TEST_F(ATSRun, TrainPassingAClassicATSTriggersItOnce)
{
    CKZRSYSATS& ats = SensorAt(450.0, false);
    CKZRSYSTrain* train = Train(track[5], 3);
    Start();
    // The world's list carries the run's record beside the ATS: the frame's
    // detection works on it.
    ASSERT_EQ(world->ATSList().size(), 1u);
    EXPECT_EQ(world->ATSList()[0].ats, &ats);
    EXPECT_EQ(world->ATSList()[0].record, CATSRunBehaviour::FindRecord(ats));
    EXPECT_NE(world->ATSList()[0].record, nullptr);
    document->CommonStatus().Get("n")->SetInt64(0);
    TrainRun(*train).factor = 0.25;
    RunFor(6.0, 0.02);
    ASSERT_GT(train->cars.front()->tirePositions[0].point.x, 500.0);
    EXPECT_EQ(Count(), "1");
    const std::vector<std::string> catches = Catches();
    ASSERT_EQ(catches.size(), 1u);
    EXPECT_EQ(catches[0], "catch trainid=" + std::to_string(train->GetObjectId()) + " dir=-1 tire=1");
    EXPECT_EQ(Recorded(CATSRunBehaviour::FindRecord(ats)).heldTrainId, 0); // let go once it had left
    world->ViewerRelease();
    // The run's commands went with its record.
    EXPECT_EQ(CATSRunBehaviour::FindRecord(ats), nullptr);
}

TEST_F(ATSRun, ProgramATSSeesTheBogiesTheConditionAsks)
{
    struct Case {
        int condition;
        std::string count;
        std::vector<int> tires;
    } cases[] = {{0, "1", {1}}, {1, "1", {2}}, {2, "2", {1, 2}}};
    for (const Case& c : cases) {
        now = 0.0;
        events.events.clear();
        CKZRSYSATS& ats = SensorAt(450.0, true);
        ats.snsMode = c.condition;
        CKZRSYSTrain* train = Train(track[5], 3);
        Start();
        document->CommonStatus().Get("n")->SetInt64(0);
        TrainRun(*train).factor = 0.5;
        RunFor(10.0, 0.05);
        ASSERT_GT(train->cars.back()->tirePositions[1].point.x, 460.0);
        EXPECT_EQ(Count(), c.count) << "condition " << c.condition;
        std::vector<int> tires;
        for (const std::string& e : Catches())
            tires.push_back(e.back() - '0');
        EXPECT_EQ(tires, c.tires) << "condition " << c.condition;
        world->ViewerRelease();
        list->DeleteObject(train);
        list->DeleteObject(&ats);
    }
}

TEST_F(ATSRun, ProgramATSCallingItselfStopsAtTheRunLimit)
{
    auto* ats = static_cast<CKZRSYSATS*>(At(atsPart.get(), Vec3d{450.0, 0.0, 1000.0}));
    ats->newEngine = 1;
    Start();
    document->GetATSLogRef().SetEnabled(true);
    // Call ATS (without a train) with its own id.
    AddATSCommand(*ats, 0xFFF1, 0, 0x19201, 0, 2,
                  std::u16string(u"") + platform::Utf8ToUtf16(std::to_string(ats->GetObjectId())));
    runtime.ObjectInit(*ats);
    GetViewRuntime().Exec(*ats, nullptr, 1, 1);
    EXPECT_TRUE(Recorded(CATSRunBehaviour::FindRecord(*ats)).runs.empty());
    int limits = 0, calls = 0;
    for (const ATSLogEntry& e : document->GetATSLogRef().Entries()) {
        limits += e.command == "System : process limit, trigger dropped";
        calls += e.command == "System : call ATS (without train)";
    }
    EXPECT_EQ(calls, static_cast<int>(ATSExecutor::kMaxOpenRuns));
    EXPECT_EQ(limits, 1);
    RunFor(0.1, 0.05); // nothing left to run
    world->ViewerRelease();
}

} // namespace
} // namespace kzr_test
