// Which of the run's lights a frame's light pass takes, and how strong:
// enabled and near the target only, the dark-only ones not by day, and a
// lamp dimmed to 0.01 by day glowing at 0.3 at night.
#include "viewer/view_point_lights.h"

#include <gtest/gtest.h>

#include "layout/objects/base/run/view_light.h"

namespace {

TEST(ViewPointLights, DaylightNightAndDistanceDecideWhatIsDrawn)
{
    CViewLight::ResetList();
    const float colour[4] = {0.8f, 0.6f, 0.4f, 0.5f}, second[4] = {0.1f, 0.2f, 0.3f, 0.4f};
    auto make = [&](const Vec3d& at, float daylightFactor, bool night) {
        CViewLight* light = CViewLight::Get(CViewLight::Create());
        light->Setup(at, colour, second, 100.0f, night);
        light->daylightFactor = daylightFactor;
        return light;
    };
    CViewLight* plain = make({0, 0, 0}, 1.0f, false);
    CViewLight* dimmed = make({10, 0, 0}, 0.01f, false);
    make({20, 0, 0}, 1.0f, true);    // for the dark only
    make({1500, 0, 0}, 1.0f, false); // at the reach: out
    make({0, 0, 1499.9}, 1.0f, false)->enabled = 0;
    struct Case {
        const char* name;
        bool daylight;
        std::size_t count;
        float dimmedStrength;
    } const cases[] = {{"day", true, 2, 0.01f}, {"night", false, 3, 0.3f}};
    std::vector<PointLightDraw> out;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CViewPointLights::Collect({0, 0, 0}, c.daylight, out);
        ASSERT_EQ(out.size(), c.count);
        // Newest first: the dark-only lamp leads at night.
        const PointLightDraw& d = out[c.daylight ? 0 : 1];
        EXPECT_EQ(d.point.x, 10.0);
        EXPECT_FLOAT_EQ(d.radius, 100.0f * c.dimmedStrength);
        EXPECT_FLOAT_EQ(d.colour[0], 0.8f * c.dimmedStrength);
        EXPECT_FLOAT_EQ(d.colour[3], 0.5f);
        EXPECT_FLOAT_EQ(d.second[2], 0.3f);
        EXPECT_FLOAT_EQ(out.back().radius, 100.0f);
    }
    EXPECT_FLOAT_EQ(CViewPointLights::Strength(0.4f, true), 0.4f);
    EXPECT_FLOAT_EQ(CViewPointLights::Strength(0.4f, false), 1.0f);
    plain->enabled = 0;
    dimmed->enabled = 0;
    CViewPointLights::Collect({0, 0, 0}, true, out);
    EXPECT_TRUE(out.empty());
    CViewLight::ReleaseAll();
}

} // namespace
