#include "render/deferred_cull.h"

#include <gtest/gtest.h>

namespace {

// The camera at the origin looking down -z with a 90 degree view: it sees
// |x| <= -z and |y| <= -z for z from -1 to -100.
void LookDownMinusZ(CXDeferredCull& cull)
{
    cull.SetView(MatrixLookAtRHf({0, 0, 0}, {0, 0, -1}, {0, 1, 0}),
                 MatrixPerspectiveFovRHf(90 * kDegreesToRadians, 1.0f, 1.0f, 100.0f));
}

// A cascade with the sun straight overhead: its map (100 texels a side)
// holds x from -100 to 100, z from -150 to 50, y from 99 down to -200.
void OverheadCascade(CXDeferredCull& cull)
{
    const float w = 200, depth = 300;
    Matrix4f p;
    p.m[0] = 2 / w, p.m[5] = 2 / w, p.m[10] = 1 / (1 - depth), p.m[14] = 1 / (1 - depth), p.m[15] = 1;
    cull.SetCascade(0, MatrixLookAtRHf({0, 100, -50}, {0, 0, -50}, {0, 0, -1}), p, 100);
}

CullBox Box(float x0, float y0, float z0, float x1, float y1, float z1)
{
    return {{x0, y0, z0}, {x1, y1, z1}};
}

struct CullCase {
    const char* name;
    CullBox box;
    bool kept;
};

TEST(DeferredCull, ViewKeepsWhatReachesTheCamerasView)
{
    const CullCase cases[] = {
        {"in front", Box(-1, -1, -11, 1, 1, -9), true},
        {"behind the camera", Box(-1, -1, 2, 1, 1, 5), false},
        {"beyond the far plane", Box(-1, -1, -120, 1, 1, -101), false},
        {"beside the view", Box(30, -1, -11, 32, 1, -9), false},
        {"above the view", Box(-1, 40, -12, 1, 45, -8), false},
        {"across the near plane", Box(-0.5f, -0.5f, -2, 0.5f, 0.5f, 3), true},
        {"holding the whole view", Box(-500, -500, -500, 500, 500, 500), true},
        {"touching the side plane from outside", Box(10.5f, -1, -10, 12, 1, -9), false},
    };
    for (const CullCase& c : cases) {
        CXDeferredCull cull;
        EXPECT_TRUE(cull.InView(c.box)) << c.name << ": without a camera everything is kept";
        LookDownMinusZ(cull);
        EXPECT_EQ(cull.InView(c.box), c.kept) << c.name;
    }
}

TEST(DeferredCull, CascadeWithoutACameraKeepsWhatIsInItsBox)
{
    const CullCase cases[] = {
        {"under the sun's eye", Box(-1, -1, -11, 1, 1, -9), true},
        {"beside the map", Box(150, -1, -11, 160, 1, -9), false},
        {"past the map's far end", Box(-1, -1, -200, 1, 1, -160), false},
        {"beyond the far plane", Box(-1, -260, -11, 1, -210, -9), false},
        // Depth may be clamped when the map is drawn: what lies between the
        // sun and the near plane still shadows what is under it.
        {"above the near plane", Box(-1, 120, -11, 1, 130, -9), true},
    };
    for (const CullCase& c : cases) {
        CXDeferredCull cull;
        OverheadCascade(cull);
        EXPECT_EQ(cull.InCascade(0, c.box), c.kept) << c.name;
        EXPECT_TRUE(cull.InCascade(1, c.box)) << c.name << ": a cascade never set keeps everything";
    }
}

TEST(DeferredCull, CascadeKeepsOnlyWhatCanShadowASeenSurface)
{
    // The camera sees one small box; the sun is overhead.
    const CullBox seen = Box(-1, -1, -11, 1, 1, -9);
    const CullCase cases[] = {
        {"the seen box itself", seen, true},
        {"out of view above it", Box(-1, 40, -12, 1, 45, -8), true},
        {"out of view above beside it", Box(29, 40, -11, 31, 45, -9), false},
        {"under it", Box(-1, -45, -11, 1, -40, -9), false},
        // The shadow lookup filters three texels (of 2 units) wide.
        {"above, within two texels of it", Box(3, 40, -11, 4, 45, -9), true},
        {"above, five texels off", Box(11, 40, -11, 12, 45, -9), false},
    };
    for (const CullCase& c : cases) {
        CXDeferredCull cull;
        LookDownMinusZ(cull);
        OverheadCascade(cull);
        ASSERT_TRUE(cull.InView(seen));
        EXPECT_EQ(cull.InCascade(0, c.box), c.kept) << c.name;
    }

    // Nothing seen: no shadow can show.
    CXDeferredCull cull;
    LookDownMinusZ(cull);
    OverheadCascade(cull);
    EXPECT_FALSE(cull.InView(Box(30, -1, -11, 32, 1, -9)));
    EXPECT_FALSE(cull.InCascade(0, seen));
    // A new camera forgets what the last one saw, ClearView goes back to the
    // cascade's box alone.
    EXPECT_TRUE(cull.InView(seen));
    EXPECT_TRUE(cull.InCascade(0, Box(-1, 40, -12, 1, 45, -8)));
    LookDownMinusZ(cull);
    EXPECT_FALSE(cull.InCascade(0, Box(-1, 40, -12, 1, 45, -8)));
    cull.ClearView();
    EXPECT_TRUE(cull.InCascade(0, Box(29, 40, -11, 31, 45, -9)));
}

TEST(DeferredCull, SeenSurfacesAreClippedToTheView)
{
    // A long wall seen only near its middle: casters above its unseen ends
    // shadow nothing the camera sees.
    CXDeferredCull cull;
    LookDownMinusZ(cull);
    OverheadCascade(cull);
    ASSERT_TRUE(cull.InView(Box(-90, -1, -11, 90, 1, -9)));
    EXPECT_TRUE(cull.InCascade(0, Box(-2, 40, -11, 2, 45, -9)));
    EXPECT_FALSE(cull.InCascade(0, Box(60, 40, -11, 64, 45, -9)));
    EXPECT_FALSE(cull.InCascade(0, Box(-64, 40, -11, -60, 45, -9)));

    // A floor seen as a wedge widening away from the camera: above its near
    // end only the middle is seen, though a box round the wedge would hold
    // its whole width there too.
    LookDownMinusZ(cull);
    ASSERT_TRUE(cull.InView(Box(-90, -1, -60, 90, 1, -2)));
    EXPECT_TRUE(cull.InCascade(0, Box(4, 40, -11, 6, 45, -9)));
    EXPECT_FALSE(cull.InCascade(0, Box(49, 40, -11, 51, 45, -9)));
    EXPECT_TRUE(cull.InCascade(0, Box(49, 40, -56, 51, 45, -54)));
}

TEST(DeferredCull, CamerasAndSunsWithoutADirectionHideNothing)
{
    const CullBox box = Box(-1, 40, -12, 1, 45, -8);
    CXDeferredCull cull;
    // No field of view: the camera sees nothing it could tell apart.
    cull.SetView(MatrixLookAtRHf({0, 0, 0}, {0, 0, -1}, {0, 1, 0}), MatrixPerspectiveFovRHf(0.0f, 1.0f, 1.0f, 100.0f));
    EXPECT_FALSE(cull.HasView());
    EXPECT_TRUE(cull.InView(box));
    // A sun without a direction looks from the cascade's centre itself.
    LookDownMinusZ(cull);
    ASSERT_TRUE(cull.InView(Box(-1, -1, -11, 1, 1, -9)));
    Matrix4f p;
    p.m[0] = p.m[5] = 0.01f, p.m[10] = p.m[14] = 1 / (1 - 300.0f), p.m[15] = 1;
    cull.SetCascade(0, MatrixLookAtRHf({0, 0, -50}, {0, 0, -50}, {0, 1, 0}), p, 100);
    EXPECT_TRUE(cull.InCascade(0, box));
}

} // namespace
