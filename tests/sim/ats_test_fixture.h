#pragma once
// A running layout for the ATS tests: the simulation test document with a
// recorder of script events (the events switch can be turned off), ATS
// points made from the fixture's ATS part, targets that execute the base
// commands under the type code a test gives them, and trains whose one car
// has its bogies where the test puts them.
#include <memory>
#include <string>
#include <vector>

#include "layout/objects/system/sys_ats.h"
#include "layout/objects/trains/train.h"
#include "layout/objects/trains/train_car.h"
#include "platform/encoding/utf.h"
#include "sim/ats_behaviour.h"
#include "sim/object_run_record.h"
#include "sim/run_fixture.h"
#include "support/part_fixtures/part_fixtures.h"
#include "support/track_layout.h"

namespace kzr_test {

class EventRecorder : public CScriptEventSink {
public:
    void SendEvent(CKZRData&, std::string_view event, std::span<const ScriptEventValue> values) override
    {
        std::string text(event);
        for (const ScriptEventValue& v : values)
            text += " " + std::string(v.key) + "=" + std::to_string(v.value);
        events.push_back(text);
    }
    std::vector<std::string> events;
};

// A car whose bogies stand where the test puts them; its position is the
// middle of the two.
class BogieCar : public CTrainCar {
public:
    bool PlaceOnTrack(TrackPosition&) override { return true; }
    void DrawPlanView(PlanDrawContext&) override {}
};

// A command of the ATS's list.
inline void AddATSCommand(CKZRSYSATS& ats, std::int32_t kind, std::int32_t targetId, std::int32_t code,
                          std::int32_t delayMs, std::int32_t direction, const std::u16string& param)
{
    ATSCommandRecord& record = ats.commands.emplace_back();
    record.owner = &ats;
    record.id = static_cast<std::int32_t>(ats.commands.size());
    record.block.targetKind = kind;
    record.block.targetId = targetId;
    record.block.code = code;
    record.block.time = delayMs;
    record.block.directionFlag = direction;
    SetATSFixedText(record.block.param, ATSCommandBlock::kParamUnits, param);
}

class ATSDocument : public RunDocument {
public:
    CScriptEventSink* GetScriptEvents() override { return eventsOn ? &recorder : nullptr; }
    EventRecorder recorder;
    bool eventsOn = true;
};

class ATSFixture : public ::testing::Test {
protected:
    ATSFixture()
    {
        atsPart = doc.AddPart(ReadFixturePart(kzr_fixture::SystemPart(300, 0xF135)));
        trainPart = doc.AddPart(ReadFixturePart(kzr_fixture::SystemPart(301, 0xF132)));
        targetPart = doc.AddPart(MakeSquarePart(302, 5.0f));
    }

    // The ATS's record in the run, made on first ask as the behaviour makes
    // it.
    static ATSRunState& Record(const CKZRSYSATS& ats) { return Recorded(CATSRunBehaviour::Record(ats)); }

    CKZRSYSATS& MakeATS(std::uint32_t id, bool program = false)
    {
        auto* ats = dynamic_cast<CKZRSYSATS*>(doc.list.CreateObject(atsPart, id));
        EXPECT_NE(ats, nullptr);
        ats->newEngine = program ? 1 : 0;
        ats->sensorLength = 60.0f;
        return *ats;
    }
    // A target of the given type code that runs the base commands.
    CKZRData& MakeTarget(std::uint32_t id, std::int32_t typeCode)
    {
        CKZRData* object = doc.list.CreateObject(targetPart, id);
        object->typeCode = typeCode;
        object->SetNameUtf8(("target" + std::to_string(id)).c_str());
        // The fixture's run outlives the objects a test deletes between its
        // cases: a target made where a deleted one stood starts afresh.
        if (ObjectRunState* record = FindObjectRecordOf(*object))
            *record = ObjectRunState{};
        return *object;
    }
    CKZRSYSTrain& MakeTrain(std::uint32_t id, const Vec3d& front, const Vec3d& rear)
    {
        auto* train = dynamic_cast<CKZRSYSTrain*>(doc.list.CreateObject(trainPart, id));
        EXPECT_NE(train, nullptr);
        train->cars.push_back(std::make_shared<BogieCar>());
        PlaceBogies(*train, front, rear);
        TrainRun(*train).maxSpeed = 100.0;
        return *train;
    }
    static void PlaceBogies(CKZRSYSTrain& train, const Vec3d& front, const Vec3d& rear)
    {
        train.cars.front()->tirePositions[0].point = front;
        train.cars.front()->tirePositions[1].point = rear;
    }
    static void AddCommand(CKZRSYSATS& ats, std::int32_t kind, std::int32_t targetId, std::int32_t code,
                           std::int32_t delayMs, std::int32_t direction, const std::u16string& param)
    {
        AddATSCommand(ats, kind, targetId, code, delayMs, direction, param);
    }
    // The object's status value as "i:5", "f:2.5", "t:abc", "-" for none.
    static std::string Value(const CVirtualData* value)
    {
        if (!value)
            return "-";
        std::int64_t i = 0;
        double f = 0.0;
        std::string t;
        if (value->GetType() == CVirtualData::kTypeInt64 && value->TryGetInt64(i))
            return "i:" + std::to_string(i);
        if (value->GetType() == CVirtualData::kTypeFloat && value->TryGetFloat(f)) {
            std::string text = std::to_string(f);
            text.erase(text.find_last_not_of('0') + 1);
            if (text.back() == '.')
                text.pop_back();
            return "f:" + text;
        }
        if (value->GetType() == CVirtualData::kTypeText && value->TryGetText(t))
            return "t:" + t;
        return "empty";
    }
    std::vector<std::string> LogCommands() const
    {
        std::vector<std::string> lines;
        for (const ATSLogEntry& e : doc.atsLog.Entries())
            lines.push_back(e.status.empty() ? e.command : e.command + " |" + e.status);
        return lines;
    }

    ATSDocument doc;
    CKZRParts* atsPart = nullptr;
    CKZRParts* trainPart = nullptr;
    CKZRParts* targetPart = nullptr;
};

} // namespace kzr_test
