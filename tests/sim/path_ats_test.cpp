// Program ATS placed on track paths: near enough in the plan and in height,
// and only program ATS.
#include <gtest/gtest.h>

#include "layout/objects/base/layout_object.h"
#include "layout/objects/system/sys_ats.h"
#include "sim/path_ats.h"
#include "sim/run_fixture.h"
#include "support/part_fixtures/part_fixtures.h"
#include "support/track_layout.h"

namespace kzr_test {
namespace {

TEST(PathATS, ProgramATSNearAPathJoinsItsList)
{
    RunDocument doc;
    CKZRData* rail = doc.list.CreateObject(doc.AddPart(ReadFixturePart(kzr_fixture::StraightRail(600))), 1);
    PlaceObject(*rail, Vec3d{100.0, 0.0, 200.0}, 0.0f); // path from x 38 to 162 at z 200
    CKZRParts* atsPart = doc.AddPart(ReadFixturePart(kzr_fixture::SystemPart(300, 0xF135)));
    struct Case {
        Vec3d at;
        bool program;
        bool joins;
    } cases[] = {
        {{100.0, 0.0, 205.0}, true, true},   // 5 beside the path
        {{100.0, 0.0, 207.0}, true, false},  // 7 beside
        {{170.0, 0.0, 200.0}, true, false},  // past its end
        {{100.0, 15.0, 200.0}, true, true},  // 15 above
        {{100.0, 16.0, 200.0}, true, false}, // 16 above
        {{100.0, 0.0, 200.0}, false, false}, // a classic ATS
    };
    std::uint32_t id = 10;
    std::vector<CKZRData*> expected;
    for (const Case& c : cases) {
        auto* ats = static_cast<CKZRSYSATS*>(doc.list.CreateObject(atsPart, id++));
        ASSERT_EQ(ats->typeCode, kTypeSysATS);
        ats->SetPositionRaw(c.at);
        ats->newEngine = c.program ? 1 : 0;
        if (c.joins)
            expected.push_back(ats);
    }
    FillPathATSLists(doc.list);
    const ObjectRunState& run = *rail->FindRunState();
    ASSERT_EQ(run.pathATS.size(), static_cast<std::size_t>(rail->pathCount));
    std::vector<CKZRData*> got = run.pathATS[0];
    std::sort(got.begin(), got.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(got, expected);
    // A second fill starts from empty lists.
    FillPathATSLists(doc.list);
    EXPECT_EQ(rail->FindRunState()->pathATS[0].size(), expected.size());
}

} // namespace
} // namespace kzr_test
