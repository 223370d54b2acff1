// Program ATS placed on track paths: the viewer's start fills each track
// object's path ATS lists with the program ATS near enough in the plan and
// in height, each ATS with the run's record of it; the lists go with the run.
#include <gtest/gtest.h>

#include <algorithm>

#include "layout/objects/base/run/object_run.h"
#include "layout/objects/system/sys_ats.h"
#include "sim/ats_behaviour.h"
#include "sim/object_run_record.h"
#include "sim/run_install.h"
#include "viewer/viewer_test_document.h"

namespace kzr_test {
namespace {

class PathATS : public ViewerDocumentTest {};

TEST_F(PathATS, ProgramATSNearAPathJoinsItsList)
{
    CKZRData* rail = Track(100.0, 200.0, 1)[0];
    const Vec3d centre = rail->position;
    struct Case {
        Vec3d offset;
        bool program;
        bool joins;
    } cases[] = {
        {{0.0, 0.0, 5.0}, true, true},   // 5 beside the path
        {{0.0, 0.0, 7.0}, true, false},  // 7 beside
        {{0.0, 15.0, 0.0}, true, true},  // 15 above
        {{0.0, 16.0, 0.0}, true, false}, // 16 above
        {{0.0, 0.0, 0.0}, false, false}, // a classic ATS
    };
    std::vector<CKZRSYSATS*> expected;
    for (const Case& c : cases) {
        auto* ats = static_cast<CKZRSYSATS*>(At(atsPart.get(), centre + c.offset));
        ASSERT_EQ(ats->typeCode, kTypeSysATS);
        ats->newEngine = c.program ? 1 : 0;
        if (c.joins)
            expected.push_back(ats);
    }
    InstallSimRuntime();
    Start();
    // The layout's link type (this fixture has the same name).
    const std::vector<::PathATS>* linked = world->LinkedATS(rail, 0);
    ASSERT_NE(linked, nullptr);
    ASSERT_NE(FindObjectRecordOf(*rail), nullptr);
    ASSERT_EQ(FindObjectRecordOf(*rail)->pathATS.size(), static_cast<std::size_t>(rail->pathCount));
    std::vector<CKZRSYSATS*> got;
    for (const ::PathATS& link : *linked) {
        got.push_back(link.ats);
        // Each ATS comes with the run's record of it.
        EXPECT_EQ(link.record, CATSRunBehaviour::FindRecord(*link.ats));
        EXPECT_NE(link.record, nullptr);
    }
    std::sort(got.begin(), got.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(got, expected);

    world->ViewerRelease();
    // The lists were the run's: they went with it.
    EXPECT_EQ(FindObjectRecordOf(*rail), nullptr);
    EXPECT_EQ(world->LinkedATS(rail, 0), nullptr);
    // A second run starts from empty lists.
    Start();
    EXPECT_EQ(world->LinkedATS(rail, 0)->size(), expected.size());
    world->ViewerRelease();
    RemoveSimRuntime();
}

} // namespace
} // namespace kzr_test
