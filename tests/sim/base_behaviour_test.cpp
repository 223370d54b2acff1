// What every object does at the start and end of a run: underground flag,
// weights and lights from the land, the saved state put back, the default
// view point, and the user event function. (The models raised by the
// object's height difference are made by the drawn world: see
// tests/viewer/track_run_test.cpp.)
#include <gtest/gtest.h>

#include "layout/objects/base/object/layout_object.h"
#include "layout/parts/parts.h"
#include "sim/base_behaviour.h"
#include "sim/object_run_record.h"
#include "sim/run_fixture.h"
#include "support/part_fixtures/part_fixtures.h"
#include "support/track_layout.h"

namespace kzr_test {
namespace {

// Runs a placed rail with one point light through ViewerInit and ViewerRelease and compares the
// object and its run record before and after. Settings on the object and the height of the land
// are given first, because ViewerInit works out the underground flag, path weights and lights from
// them. ViewerInit also saves the state that ViewerRelease later puts back. The user function
// tests share the same rail, and the last test uses a document without the simulation to show what
// objects do then.
class BaseBehaviourTest : public ::testing::Test {
protected:
    BaseBehaviourTest()
    {
        auto railPart = ReadFixturePart(kzr_fixture::StraightRail(600, 124.0f));
        EXPECT_NE(railPart, nullptr);
        PartPointLight light;
        light.x = 10.0f;
        light.y = 5.0f;
        light.z = 2.0f;
        light.range = 80.0f;
        railPart->pointLights.push_back(light);
        // The part is moved into the document here, so its light has to be added before this line.
        rail = doc.list.CreateObject(doc.AddPart(std::move(railPart)), 5);
        PlaceObject(*rail, Vec3d{100.0, 0.0, 200.0}, 0.0f);
    }

    RunDocument doc;
    CKZRData* rail = nullptr;
};

TEST_F(BaseBehaviourTest, JointsBelowTheLandMakeTheObjectUndergroundOnlyWithItsSetting)
{
    // The underground flag is decided from the joints, so the rail needs them for the cases to
    // mean anything.
    ASSERT_GE(rail->jointCount, 2);
    doc.landHeight = 10.0f;
    // The rail lies at height 0. Land at 10 covers it and gives flag 1 if the setting is on; the
    // same land with the setting off gives 0, and so does land at -1, which is below the joints.
    struct Case {
        std::uint8_t setting;
        float land;
        std::int32_t flag;
    } cases[] = {{1, 10.0f, 1}, {0, 10.0f, 0}, {1, -1.0f, 0}};
    for (const Case& c : cases) {
        rail->undergroundLight = c.setting;
        doc.landHeight = c.land;
        rail->ViewerInit();
        const ObjectRunState& run = *FindObjectRecordOf(*rail);
        EXPECT_EQ(run.underground, c.flag) << int(c.setting) << " " << c.land;
        ASSERT_EQ(run.lights.size(), 1u);
        // The template light is off by its flag, on under ground.
        EXPECT_EQ(run.lights[0].enabled, c.flag == 1);
        // The light's own offset is (10, 5, 2) and the rail stands at (100, 0, 200) unturned. The
        // offset's z is subtracted: 200 - 2 = 198, while x is 100 + 10 = 110.
        EXPECT_DOUBLE_EQ(run.lights[0].position.x, 110.0);
        EXPECT_DOUBLE_EQ(run.lights[0].position.y, 5.0);
        EXPECT_DOUBLE_EQ(run.lights[0].position.z, 198.0);
        // ... and lights the scene through the run's light list.
        const CViewLight* scene = CViewLight::Get(run.lights[0].handle);
        ASSERT_NE(scene, nullptr);
        EXPECT_EQ(scene->enabled, c.flag == 1 ? 1 : 0);
        EXPECT_EQ(scene->range, 80.0f);
        EXPECT_DOUBLE_EQ(scene->position.z, 198.0);
        // The run is ended and the scene's light list emptied, so each case looks up a light made
        // by its own ViewerInit.
        rail->ViewerRelease();
        CViewLight::ReleaseAll();
    }
}

// The top is 6 above the object. At the start, land at 1 leaves 5, which is under the limit of 6
// and gives weight 1; at the end, land at -100 leaves 106 and gives 0. The land drops in one step
// at x = 150, but the weights must fall strictly from point to point, so those between are graded
// and not just 1 or 0.
TEST_F(BaseBehaviourTest, PathWeightsFallFromUndergroundStartToOpenEnd)
{
    rail->undergroundLight = 1;
    // The rail top (6 above the object) lies less than 6 above the land at
    // its start and far above it at its end.
    doc.land = [](double x, double) { return x < 150.0 ? 1.0f : -100.0f; };
    rail->ViewerInit();
    const ObjectRunState& run = *FindObjectRecordOf(*rail);
    ASSERT_FALSE(run.undergroundWeights.empty());
    const std::vector<float>& weights = run.undergroundWeights[0];
    ASSERT_GE(weights.size(), 2u);
    EXPECT_FLOAT_EQ(weights.front(), 1.0f);
    EXPECT_FLOAT_EQ(weights.back(), 0.0f);
    for (std::size_t k = 1; k < weights.size(); ++k)
        EXPECT_LT(weights[k], weights[k - 1]);
    // Without the setting no weights are made.
    rail->undergroundLight = 0;
    // Starting again without a release must also remove the weights of the earlier start.
    rail->ViewerInit();
    EXPECT_TRUE(FindObjectRecordOf(*rail)->undergroundWeights.empty());
}

TEST_F(BaseBehaviourTest, RunEndPutsStateIndexAndTurnBackAndEmptiesStatus)
{
    rail->routeSetting = 1;
    rail->ViewerInit();
    // Changes made after ViewerInit belong to the run. The release goes back to what the object
    // had at the start: route setting 1 and no turn.
    rail->routeSetting = 3;
    rail->rotation = 90.0f;
    rail->rotationZ = 5.0f;
    SetStatusData(*rail, "x")->SetInt64(1);
    rail->ViewerRelease();
    EXPECT_EQ(rail->routeSetting, 1);
    EXPECT_EQ(rail->rotation, 0.0f);
    EXPECT_EQ(rail->rotationZ, 0.0f);
    EXPECT_EQ(FindStatusData(*rail, "x"), nullptr);
    // A second end without a start changes nothing.
    rail->routeSetting = 2;
    // The saved state is used up by the first release, so the 2 set since then must stay.
    rail->ViewerRelease();
    EXPECT_EQ(rail->routeSetting, 2);
}

TEST_F(BaseBehaviourTest, RunStartClearsQueueStatusLockAndUserFunction)
{
    rail->ViewerInit();
    ATSRunCommand later = Command(0x19001, {TextToken("K"), IntToken(1)});
    // The long delay keeps the command in the queue; without it PostCommand would carry it out at
    // once and there would be nothing to clear.
    later.delay = 5000.0;
    rail->PostCommand(&later, 1);
    SetStatusData(*rail, "K");
    SetLockOwner(*rail, 4);
    SetUserFunc(*rail, "globalHandler");
    rail->hideModel = 1;
    // The second start comes without a release, so ViewerInit has to do the clearing itself. It
    // leaves hideModel alone, which is why the object stays invisible.
    rail->ViewerInit();
    EXPECT_EQ(CommandQueueOf(*rail).Size(), 0u);
    EXPECT_EQ(FindStatusData(*rail, "K"), nullptr);
    EXPECT_EQ(GetLockOwner(*rail), 0);
    EXPECT_EQ(GetUserEventFunction(*rail), "");
    EXPECT_FALSE(IsViewerVisible(*rail));
}

TEST_F(BaseBehaviourTest, DefaultViewPointLooksAtTheObjectFromBehindAbove)
{
    CKZRData* square = doc.list.CreateObject(doc.AddPart(MakeSquarePart(501, 5.0f)), 9);
    // At the origin the eye position equals the default offset, so the numbers below are that
    // offset.
    square->SetPositionRaw(Vec3d{0.0, 0.0, 0.0});
    Vec3d eye, target, up;
    float fov = 0.0f;
    square->GetViewPoint(eye, target, up, fov);
    EXPECT_DOUBLE_EQ(eye.x, -20.0);
    EXPECT_DOUBLE_EQ(eye.y, 40.0);
    EXPECT_DOUBLE_EQ(eye.z, 150.0);
    EXPECT_DOUBLE_EQ(up.y, 1.0);
    EXPECT_EQ(fov, 45.0f);
}

TEST_F(BaseBehaviourTest, UserFunctionIsSetOnlyWhenTheInterpreterHasIt)
{
    struct Case {
        const char* text;
        const char* function;
        const char* module;
        const char* log; // empty: no line
    } cases[] = {
        {"mod.onEvent", "onEvent", "mod", ""},
        {"globalHandler", "globalHandler", "", ""},
        {"mod.missing", "", "", "No Module Key (SetUserFunc): mod.missing"},
        {"other.onEvent", "", "", "No Module (SetUserFunc): other.onEvent"},
        {"nothing", "", "", "No Global Key (SetUserFunc): nothing"},
        {"", "", "", "Key Empty (SetUserFunc) RAIL_5[5]"},
    };
    for (const Case& c : cases) {
        // A valid function is set first so that the failing cases show the old one being removed,
        // not merely the new one refused. The log is cleared afterwards, so a line found there
        // comes from the second call.
        SetUserFunc(*rail, "globalHandler");
        doc.scripts.lines.clear();
        SetUserFunc(*rail, c.text);
        EXPECT_EQ(GetUserEventFunction(*rail), c.function) << c.text;
        EXPECT_EQ(GetUserEventModule(*rail), c.module) << c.text;
        if (*c.log) {
            ASSERT_EQ(doc.scripts.lines.size(), 1u) << c.text;
            EXPECT_EQ(doc.scripts.lines[0], c.log);
        } else {
            EXPECT_TRUE(doc.scripts.lines.empty()) << c.text;
        }
    }
    // An object without a name is called "Data" in the line.
    rail->SetNameUtf8("");
    doc.scripts.lines.clear();
    SetUserFunc(*rail, "");
    ASSERT_EQ(doc.scripts.lines.size(), 1u);
    EXPECT_EQ(doc.scripts.lines[0], "Key Empty (SetUserFunc) Data[5]");
}

// Both ways of giving a command return false and status K is not created, although the same code
// is handled once the simulation's document is used.
TEST(ObjectRunDefaults, WithoutTheSimulationNothingRunsAndCommandsAreNotHandled)
{
    TestObjectDocument doc;
    CKZRData* object = doc.list.CreateObject(doc.AddPart(MakeSquarePart(502, 5.0f)), 3);
    const ATSRunCommand command = Command(0x19101, {TextToken("K"), IntToken(1)});
    object->ViewerInit();
    EXPECT_FALSE(object->PostCommand(&command, 1));
    EXPECT_FALSE(object->ExecCommand(command, 1));
    EXPECT_EQ(FindStatusData(*object, "K"), nullptr);
}

} // namespace
} // namespace kzr_test
