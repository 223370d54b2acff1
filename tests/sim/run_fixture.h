#pragma once
// A headless running layout for the simulation tests: the object test
// document with a land surface given by a function, the common status
// table, an ATS log that is on, a clock the test sets, and a script
// interpreter stand-in that records its log. The simulation's behaviours
// are installed for the fixture's lifetime.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "layout/objects/base/ats/ats_log.h"
#include "layout/objects/base/ats/event_command.h"
#include "layout/objects/base/run/object_run.h"
#include "layout/objects/trains/train.h"
#include "sim/run_install.h"
#include "sim/run_states.h"
#include "support/object_test_document.h"

namespace kzr_test {

class RecordingScriptSink : public CScriptEventSink {
public:
    bool HasModule(std::string_view module) override { return module == "mod"; }
    bool ModuleHasKey(std::string_view module, std::string_view key) override
    {
        return module == "mod" && key == "onEvent";
    }
    bool HasGlobal(std::string_view name) override { return name == "globalHandler"; }
    void WriteScriptLog(std::string_view line) override { lines.emplace_back(line); }
    std::vector<std::string> lines;
};

class RunDocument : public TestObjectDocument {
public:
    RunDocument()
    {
        atsLog.SetEnabled(true);
        InstallSimRuntime();
    }
    ~RunDocument() override { RemoveSimRuntime(); }

    float GetLandHeight(double x, double z) override { return land ? land(x, z) : landHeight; }
    CVirtualDataTable* GetCommonStatus() override { return &common; }
    ATSLog* GetATSLog() override { return &atsLog; }
    double GetRunTime() override { return now; }
    CScriptEventSink* GetScriptEvents() override { return &scripts; }

    // What the objects keep while the layout runs: the document's run for
    // as long as the fixture lasts.
    CRunStates runStates{*this};
    std::function<float(double, double)> land;
    CVirtualDataTable common;
    ATSLog atsLog;
    double now = 0.0;
    RecordingScriptSink scripts;
};

// The record the run keeps of an object (its Record/FindRecord); a record
// that is missing fails the test.
template <class Record>
Record& Recorded(Record* record)
{
    EXPECT_NE(record, nullptr) << "the run keeps no record of the object";
    static Record none;
    return record ? *record : none;
}

// The record the run keeps of a train (made on first ask, as the run
// does); a train whose layout is not running fails the test.
inline TrainRunState& TrainRun(const CKZRSYSTrain& train)
{
    return Recorded(RunRecordOf(train));
}

// The record the run keeps of a car (made when the car starts running); a
// car whose layout is not running fails the test.
inline CarRunState& CarRunRecord(const CKZRCar& car)
{
    return Recorded(RunRecordOf(car));
}

inline ATSParamToken IntToken(std::int64_t v)
{
    return ATSParamToken{ATSParamToken::kInt, 0.0, v, {}};
}
inline ATSParamToken FloatToken(double v)
{
    return ATSParamToken{ATSParamToken::kFloat, v, 0, {}};
}
inline ATSParamToken TextToken(std::string t)
{
    return ATSParamToken{ATSParamToken::kText, 0.0, 0, std::move(t)};
}
inline ATSParamToken StatusToken(std::string t)
{
    return ATSParamToken{ATSParamToken::kStatus, 0.0, 0, std::move(t)};
}

inline ATSRunCommand Command(std::int32_t code, std::vector<ATSParamToken> params, bool program = false,
                             std::int32_t atsId = 0)
{
    ATSRunCommand command;
    command.code = code;
    command.params = std::move(params);
    command.programFlag = program;
    command.atsId = atsId;
    return command;
}

} // namespace kzr_test
