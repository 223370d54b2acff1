// The run's light list: set-up, colour and intensity, the lit point, and
// handles that stop resolving when their run's lights go.
#include "layout/objects/base/run/view_light.h"

#include <gtest/gtest.h>

namespace {

// Exercises a shared, static list of lights that callers reach through handles rather than
// pointers. The fixture resets the list before a test and releases its lights afterwards, so
// counts and slots start afresh. A test creates a light, resolves its handle with Get, drives the
// set-up, intensity or position calls, and reads the public fields back. The last tests walk the
// list and check that handles stop resolving after ResetList and after ReleaseAll.
class ViewLightTest : public ::testing::Test {
protected:
    void SetUp() override { CViewLight::ResetList(); }
    void TearDown() override { CViewLight::ReleaseAll(); }
};

TEST_F(ViewLightTest, CreatedLightIsAnEnabledPointLightAtFullIntensity)
{
    CViewLight* light = CViewLight::Get(CViewLight::Create());
    ASSERT_NE(light, nullptr);
    EXPECT_EQ(light->kind, CViewLight::kPoint);
    EXPECT_EQ(light->enabled, 1);
    EXPECT_EQ(light->nightOnly, 0);
    EXPECT_EQ(light->intensity, 1.0f);
    EXPECT_EQ(light->daylightFactor, 1.0f);
    EXPECT_EQ(light->range, 0.0f);
    EXPECT_EQ(light->colour[3], 0.0f);
}

TEST_F(ViewLightTest, ColourIsScaledByIntensityButAlphaIsKept)
{
    CViewLight* light = CViewLight::Get(CViewLight::Create());
    const float colour[4] = {0.8f, 0.4f, 0.2f, 0.6f}, second[4] = {0.1f, 0.2f, 0.3f, 0.4f};
    light->Setup({1, 2, 3}, colour, second, 50.0f, true);
    // Set-up takes the colour unscaled and brings the intensity back to 1.
    light->intensity = 0.25f;
    light->Setup({1, 2, 3}, colour, second, 50.0f, true);
    EXPECT_EQ(light->intensity, 1.0f);
    EXPECT_FLOAT_EQ(light->colour[0], 0.8f);
    EXPECT_EQ(light->nightOnly, 1);
    EXPECT_FLOAT_EQ(light->second[2], 0.3f);

    // SetColor scales the three colour channels by the current intensity and keeps the unscaled
    // value in baseColour: red 0.8 * 0.5 gives 0.4, while alpha stays 0.6.
    light->intensity = 0.5f;
    light->SetColor(colour);
    EXPECT_FLOAT_EQ(light->colour[0], 0.4f);
    EXPECT_FLOAT_EQ(light->colour[1], 0.2f);
    EXPECT_FLOAT_EQ(light->colour[2], 0.1f);
    EXPECT_FLOAT_EQ(light->colour[3], 0.6f);
    EXPECT_FLOAT_EQ(light->baseColour[0], 0.8f);

    // Writing intensity is a plain field store, so ApplyIntensity has to be called to carry the
    // new value into colour.
    light->intensity = 0.0f;
    light->ApplyIntensity();
    EXPECT_EQ(light->colour[0], 0.0f);
    EXPECT_FLOAT_EQ(light->colour[3], 0.6f);
}

TEST_F(ViewLightTest, LitPointOfEachKind)
{
    const float colour[4] = {1, 1, 1, 1}, none[4] = {};
    struct Case {
        const char* name;
        int kind;
        Vec3d expected;
    } const cases[] = {
        {"point: its position", CViewLight::kPoint, {10, 20, 30}},
        {"spot: reach along the direction", CViewLight::kSpot, {10, 15, 30}},
        {"other kind: left as it was", 7, {-1, -1, -1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CViewLight* light = CViewLight::Get(CViewLight::Create());
        light->SetupSpot({10, 20, 30}, colour, none, 40.0f, {0, -1, 0}, 5.0, false);
        // The kind is overwritten after the set-up so that the same numbers go through each branch
        // of GetPoint. As a spot the y is 20 + (-1 * 5) = 15; as a point light it stays 20.
        light->kind = c.kind;
        // Starts at a value no known kind yields here, so an untouched result can be told from a
        // written one.
        Vec3d out{-1, -1, -1};
        light->GetPoint(out);
        EXPECT_EQ(out.x, c.expected.x);
        EXPECT_EQ(out.y, c.expected.y);
        EXPECT_EQ(out.z, c.expected.z);
    }
    // Moving a spot light keeps its reach.
    CViewLight* spot = CViewLight::Get(CViewLight::Create());
    spot->SetupSpot({0, 0, 0}, colour, none, 40.0f, {1, 0, 0}, 5.0, false);
    // SetPosition takes a position and a direction but no reach. The 5.0 from SetupSpot still
    // applies, so z is 0 + 1 * 5 = 5.
    spot->SetPosition({100, 0, 0}, {0, 0, 1});
    Vec3d out;
    spot->GetPoint(out);
    EXPECT_EQ(out.x, 100.0);
    EXPECT_EQ(out.z, 5.0);
}

TEST_F(ViewLightTest, ListIsNewestFirst)
{
    const ViewLightHandle a = CViewLight::Create(), b = CViewLight::Create(), c = CViewLight::Create();
    ASSERT_EQ(CViewLight::Count(), 3u);
    CViewLight* walk = CViewLight::GetFirst();
    for (ViewLightHandle h : {c, b, a}) {
        ASSERT_EQ(walk, CViewLight::Get(h));
        walk = walk->GetNext();
    }
    EXPECT_EQ(walk, nullptr);
}

TEST_F(ViewLightTest, SecondRunHoldsOnlyItsOwnLightsAndOldHandlesResolveToNothing)
{
    const ViewLightHandle first = CViewLight::Create();
    CViewLight::Create();
    // The first run ends without its release (as after a failed start).
    CViewLight::ResetList();
    EXPECT_EQ(CViewLight::Get(first), nullptr);
    EXPECT_EQ(CViewLight::Count(), 0u);
    const ViewLightHandle second = CViewLight::Create();
    // The new light may sit in the same slot: the old handle still names none.
    EXPECT_EQ(second.index, first.index);
    EXPECT_EQ(CViewLight::Get(first), nullptr);
    EXPECT_NE(CViewLight::Get(second), nullptr);
    EXPECT_EQ(CViewLight::Count(), 1u);
    EXPECT_EQ(CViewLight::GetFirst()->GetNext(), nullptr);

    CViewLight::ReleaseAll();
    EXPECT_EQ(CViewLight::Get(second), nullptr);
    EXPECT_EQ(CViewLight::GetFirst(), nullptr);
    // A default-constructed handle must resolve to null too, so it can stand for "no light".
    EXPECT_EQ(CViewLight::Get(ViewLightHandle{}), nullptr);
}

} // namespace
