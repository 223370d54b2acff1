// Every object's own run record: the run's, made while it lasts and gone
// with it; outside a run the reads give the defaults and the writes leave
// nothing; each object finds its own, whatever its id.
#include "sim/object_run_record.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/math/virtual_data.h"
#include "layout/objects/base/ats/event_command.h"
#include "layout/objects/base/object/layout_object.h"
#include "sim/run_fixture.h"
#include "sim/run_states.h"
#include "support/object_test_document.h"

namespace kzr_test {
namespace {

// Writes every part of the record the callers reach.
void WriteEverything(const CKZRData& object)
{
    SetStatusData(object, "K")->SetInt64(7);
    SetLockOwner(object, 4);
    SetViewerVisible(object, false);
    ATSRunCommand command;
    command.code = 0x19001;
    CommandQueueOf(object).Push(&command, 1, 0.0);
    SetUserFunc(object, "globalHandler");
}

struct Reads {
    bool status = false;
    std::int32_t lockOwner = 0;
    bool visible = true;
    std::size_t queued = 0;
    std::string function;
};

Reads ReadEverything(const CKZRData& object)
{
    return Reads{FindStatusData(object, "K") != nullptr, GetLockOwner(object), IsViewerVisible(object),
                 CommandQueueOf(object).Size(), GetUserEventFunction(object)};
}

void ExpectDefaults(const CKZRData& object, const char* when)
{
    // Nothing kept of the object (the queue's read makes a record in a run).
    EXPECT_EQ(FindObjectRecordOf(object), nullptr) << when;
    const Reads read = ReadEverything(object);
    EXPECT_FALSE(read.status) << when;
    EXPECT_EQ(read.lockOwner, 0) << when;
    EXPECT_TRUE(read.visible) << when;
    EXPECT_EQ(read.queued, 0u) << when;
    EXPECT_EQ(read.function, "") << when;
}

// A layout whose scripts have a global handler, running only while the
// test holds a run for it.
class ScriptedDocument : public TestObjectDocument {
public:
    CScriptEventSink* GetScriptEvents() override { return &scripts; }
    RecordingScriptSink scripts;
};

TEST(ObjectRunRecord, IsTheRunsWhileItLastsAndGoesWithIt)
{
    ScriptedDocument doc;
    CKZRData object;
    object.id = 12;
    object.SetDocument(&doc);

    WriteEverything(object);
    ExpectDefaults(object, "written outside a run");

    std::optional<CRunStates> run;
    run.emplace(doc);
    EXPECT_EQ(FindObjectRecordOf(object), nullptr) << "made on first ask";
    WriteEverything(object);
    ObjectRunState* record = FindObjectRecordOf(object);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record, &run->Record(object));
    EXPECT_EQ(record, ObjectRecordOf(object)) << "one record per object";
    const Reads read = ReadEverything(object);
    EXPECT_TRUE(read.status);
    EXPECT_EQ(FindStatusData(object, "K")->GetOwnerObjectId(), 12);
    EXPECT_EQ(read.lockOwner, 4);
    EXPECT_FALSE(read.visible);
    EXPECT_EQ(read.queued, 1u);
    EXPECT_EQ(read.function, "globalHandler");
    // The drawing asks the run through the objects' role.
    EXPECT_FALSE(doc.GetRun()->RunShown(object));
    record->underground = 1;
    EXPECT_TRUE(doc.GetRun()->RunUnderground(object));

    run.reset();
    ExpectDefaults(object, "after the run");
    // The next run starts from nothing.
    run.emplace(doc);
    ExpectDefaults(object, "in the next run");
    EXPECT_TRUE(doc.GetRun()->RunShown(object));
    EXPECT_FALSE(doc.GetRun()->RunUnderground(object));
}

TEST(ObjectRunRecord, EachObjectFindsItsOwnWhateverItsId)
{
    RunDocument doc;
    struct Case {
        const char* name;
        std::uint32_t id;
    } cases[] = {
        {"id 0", 0},
        {"small id", 5},
        {"the same id again", 5},
        {"an object made during the run", 0x40000001},
        {"the largest id", 0xFFFFFFFF},
    };
    std::vector<std::unique_ptr<CKZRData>> objects;
    for (const Case& c : cases) {
        objects.push_back(std::make_unique<CKZRData>());
        objects.back()->id = c.id;
        objects.back()->SetDocument(&doc);
    }
    for (std::size_t i = 0; i < objects.size(); ++i) {
        SetLockOwner(*objects[i], std::int32_t(i + 1));
        SetViewerVisible(*objects[i], i % 2 == 0);
    }
    for (std::size_t i = 0; i < objects.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_EQ(GetLockOwner(*objects[i]), std::int32_t(i + 1));
        EXPECT_EQ(IsViewerVisible(*objects[i]), i % 2 == 0);
        EXPECT_EQ(doc.GetRun()->RunShown(*objects[i]), i % 2 == 0);
        EXPECT_EQ(&Recorded(FindObjectRecordOf(*objects[i])), ObjectRecordOf(*objects[i]));
    }
    // An object the run has no record of reads the defaults.
    CKZRData stranger;
    stranger.id = 5;
    stranger.SetDocument(&doc);
    EXPECT_EQ(FindObjectRecordOf(stranger), nullptr);
    EXPECT_EQ(GetLockOwner(stranger), 0);
    EXPECT_TRUE(doc.GetRun()->RunShown(stranger));
}

} // namespace
} // namespace kzr_test
