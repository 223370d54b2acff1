// The run's sky: the sun's colours and their timed change, the fog presets
// and their change, the clamps of every setter, the factor animations and
// the weather emitter the sky drives.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "layout/document/core/document.h"
#include "layout/document/scene/sky_dome.h"
#include "viewer/view_sky.h"

namespace {

// Stands in for the weather emitter. It logs each call by name, so tests can compare both which
// calls the sky makes and their order.
class RecordingWeather : public CSkyWeatherHost {
public:
    // Logged even when it reports failure, so a run without the part still leaves one "create"
    // behind.
    bool Create(CKZRDocument&) override
    {
        calls.push_back("create");
        return hasPart;
    }
    void ApplyWeatherPreset(std::int32_t kind) override { calls.push_back("preset " + std::to_string(kind)); }
    void ViewerInit() override { calls.push_back("init"); }
    void ViewerRelease() override { calls.push_back("release"); }
    void Start() override { calls.push_back("start"); }
    void Stop() override { calls.push_back("stop"); }
    // Kept out of the log: a frame update may move the emitter, and that must not show up in the
    // compared call lists.
    void SetPosition(const Vec3d& p) override { position = p; }
    void Destroy() override { calls.push_back("destroy"); }

    bool hasPart = true;
    std::vector<std::string> calls;
    Vec3d position;
};

// Runs a sky on a new layout with a hand-moved clock; a test advances time by adding to `now` and
// then calls UpdateFrame.
class ViewSky : public ::testing::Test {
protected:
    ViewSky()
    {
        document = std::make_unique<CKZRDocument>();
        document->NewLayout();
        sky.SetClock([this] { return now; });
        SetSkyWeatherHost(&weather);
    }
    ~ViewSky() override
    {
        // The release still calls the weather host, so it has to come before the host is cleared.
        // It can't be left to the members' destruction either, as `weather` is destroyed before
        // `sky`. Tests that release the sky themselves skip it.
        if (sky.IsRunning())
            sky.ViewerRelease();
        // The host is registered outside the fixture and would otherwise dangle into the next
        // test.
        SetSkyWeatherHost(nullptr);
    }
    // Empties the log as it returns it, so each comparison covers just the calls since the
    // previous one.
    std::vector<std::string> Take()
    {
        std::vector<std::string> taken;
        taken.swap(weather.calls);
        return taken;
    }

    std::unique_ptr<CKZRDocument> document;
    CViewSky sky;
    RecordingWeather weather;
    double now = 100.0;
};

TEST_F(ViewSky, StartsFromTheSavedSettings)
{
    // Settings go into the document before ViewerInit, which is where the sky picks them up.
    document->Sky().SetSunlightType(3);
    document->Sky().SetFogType(4);
    document->Sky().SetFactors(0.25f, 0.75f);
    sky.ViewerInit(*document);
    EXPECT_EQ(sky.GetSunType(), 3);
    EXPECT_FALSE(sky.IsSunVisible());
    EXPECT_EQ(sky.GetSceneColours()[0], (SkyColour{0.2f, 0.2f, 0.2f, 1.0f}));
    EXPECT_FLOAT_EQ(sky.GetFactor(CViewSky::kSkyFactor), 0.25f);
    EXPECT_FLOAT_EQ(sky.GetFactor(CViewSky::kCloudFactor), 0.75f);
    float f1 = 0, f2 = 0;
    SkyColour fog;
    sky.GetFogRange(f1, f2, fog);
    EXPECT_FLOAT_EQ(f1, 0.01f);
    // The saved default sun: longitude 120, latitude 48.
    const Vec3f d = sky.GetSunDirection();
    // Height is the sine of the latitude, about 0.743; x is cos 48 * cos 120, about -0.335.
    EXPECT_NEAR(d.y, std::sin(48.0 * kDegreesToRadians), 1e-6);
    EXPECT_NEAR(d.x, std::cos(48.0 * kDegreesToRadians) * std::cos(120.0 * kDegreesToRadians), 1e-6);
}

TEST_F(ViewSky, ASunTypeChangeMovesTheColoursLinearlyOverItsTime)
{
    sky.ViewerInit(*document);
    const SkySunPreset day = SunTypePreset(0), night = SunTypePreset(3);
    sky.SetSunType(3, 10.0);
    now += 5.0;
    sky.UpdateFrame({});
    for (int i = 0; i < 8; ++i) {
        const SkyColour& c = sky.GetSceneColours()[static_cast<std::size_t>(i)];
        EXPECT_NEAR(c.r, (day.colours[i].r + night.colours[i].r) / 2, 1e-6) << i;
        EXPECT_NEAR(c.b, (day.colours[i].b + night.colours[i].b) / 2, 1e-6) << i;
        EXPECT_EQ(c.a, 1.0f);
    }
    EXPECT_FALSE(sky.IsSunVisible()) << "the flag is the new type's at once";
    // 10.5 into a change of 10: past the end the colours equal the preset exactly, with no
    // rounding left from blending.
    now += 5.5;
    sky.UpdateFrame({});
    EXPECT_EQ(sky.GetSceneColours()[0], night.colours[0]);
    // Without a time the next frame has the new colours.
    sky.SetSunType(2, 0.0);
    sky.UpdateFrame({});
    EXPECT_EQ(sky.GetSceneColours()[0], SunTypePreset(2).colours[0]);
    // Types are clamped; a type out of the table gives no light at all.
    sky.SetSunType(40, 0.0);
    EXPECT_EQ(sky.GetSunType(), 6);
    // The setter clamps, the table lookup does not: 7 is just past the last type.
    EXPECT_EQ(SunTypePreset(7).colours[0], SkyColour{});
    EXPECT_FALSE(SunTypePreset(-1).sunVisible);
}

TEST_F(ViewSky, FogPresetsPowerAndTransition)
{
    sky.ViewerInit(*document);
    float f1 = 0, f2 = 0;
    SkyColour c;
    sky.SetFog(4, 0.5, 0.0);
    // With a time of 0 the fog is in place at once, before any UpdateFrame.
    sky.GetFogRange(f1, f2, c);
    EXPECT_FLOAT_EQ(f1, 0.01f);
    EXPECT_FLOAT_EQ(f2, 6.25e-6f);
    // The preset's alpha times the power: 200/255 * 0.5. The power leaves f1 as it is.
    EXPECT_NEAR(c.a, 0.392157, 1e-6);
    EXPECT_NEAR(c.r, 0.862745, 1e-6);
    // Half-way from dense fog at 0.5 to suburb at 1.0.
    sky.SetFog(5, 1.0, 20.0);
    now += 10.0;
    sky.UpdateFrame({});
    sky.GetFogRange(f1, f2, c);
    EXPECT_NEAR(f1, (0.01 + 1.0 / (600.0 * 600.0)) / 2, 1e-7);
    // Alpha and power are blended separately and then multiplied: 0.4216 * 0.75 = 0.316. Blending
    // the finished products would give 0.225 instead.
    EXPECT_NEAR(c.a, (200.0 / 255.0 + 15.0 / 255.0) / 2 * 0.75, 1e-5);
    now += 10.5;
    sky.UpdateFrame({});
    std::int32_t type = 0;
    float power = 0;
    sky.GetFog(type, power);
    EXPECT_EQ(type, 5);
    EXPECT_EQ(power, 1.0f);
    // Out of range: type and power clamped, an unknown preset is type 0's.
    sky.SetFog(9, 3.0, -5.0);
    sky.GetFog(type, power);
    EXPECT_EQ(type, 5);
    EXPECT_EQ(power, 1.0f);
    EXPECT_EQ(FogTypePreset(17).f1, FogTypePreset(0).f1);
}

TEST_F(ViewSky, SettersClampTheirArguments)
{
    sky.ViewerInit(*document);
    sky.SetSunPos(200.0, -5.0);
    EXPECT_EQ(sky.GetSunLongitude(), 180.0f);
    EXPECT_EQ(sky.GetSunLatitude(), 0.0f);
    EXPECT_NEAR(sky.GetSunDirection().x, -1.0f, 1e-6);
    sky.SetSkyFactor(1.5);
    EXPECT_EQ(sky.GetFactor(CViewSky::kSkyFactor), 1.0f);
    sky.SetCloudFactor(-0.5);
    EXPECT_EQ(sky.GetFactor(CViewSky::kCloudFactor), 0.0f);
    // The rows build on each other, as the sky is not reset between them. A layer or mode out of
    // range is ignored, so rows 2, 3 and 5 expect the previous row's modes again.
    struct Case {
        std::int32_t layer, mode;
        std::int32_t expected[2];
    } modes[] = {{1, 2, {0, 2}}, {2, 1, {0, 2}}, {0, 3, {0, 2}}, {0, 1, {1, 2}}, {-1, 0, {1, 2}}};
    for (const Case& k : modes) {
        sky.SetCloudBlendMode(k.layer, k.mode);
        EXPECT_EQ(sky.GetCloudBlendMode(0), k.expected[0]) << k.layer << " " << k.mode;
        EXPECT_EQ(sky.GetCloudBlendMode(1), k.expected[1]) << k.layer << " " << k.mode;
    }
    // Here the layer is clamped, not ignored: 7 lands on layer 1 and -3 on layer 0.
    sky.SetCloudDisp(7, true);
    EXPECT_TRUE(sky.IsCloudShown(1));
    sky.SetCloudDisp(-3, true);
    EXPECT_TRUE(sky.IsCloudShown(0));
}

TEST_F(ViewSky, FactorAnimationsRunToTheirTargetAndStopWhereTheyAreOnReset)
{
    sky.ViewerInit(*document);
    sky.AnimateCloudLayerFactor(3, 0.0, 4.0); // layer 3 is layer 1
    EXPECT_TRUE(sky.IsAnimating(CViewSky::kCloudLayer1));
    EXPECT_FALSE(sky.IsAnimating(CViewSky::kCloudLayer0));
    now += 1.0;
    sky.UpdateFrame({});
    // A quarter of the way from 1 to 0.
    EXPECT_FLOAT_EQ(sky.GetFactor(CViewSky::kCloudLayer1), 0.75f);
    sky.ResetAnimation(CViewSky::kCloudLayer1);
    now += 1.0;
    sky.UpdateFrame({});
    // Had the animation gone on, it would be at 0.5 by now.
    EXPECT_FLOAT_EQ(sky.GetFactor(CViewSky::kCloudLayer1), 0.75f);

    sky.AnimateSkyFactor(2.0, 100000.0); // value to 1, time to a day
    now += 43200.0;
    sky.UpdateFrame({});
    // 43200 of the clamped 86400 seconds, so half-way from 0 to 1.
    EXPECT_FLOAT_EQ(sky.GetFactor(CViewSky::kSkyFactor), 0.5f);
    now += 43200.0;
    sky.UpdateFrame({});
    EXPECT_FLOAT_EQ(sky.GetFactor(CViewSky::kSkyFactor), 1.0f);
    EXPECT_FALSE(sky.IsAnimating(CViewSky::kSkyFactor));
    // Without a time the value is set directly and needs no frame.
    sky.AnimateCloudFactor(0.2, 0.0);
    EXPECT_FLOAT_EQ(sky.GetFactor(CViewSky::kCloudFactor), 0.2f);
}

TEST_F(ViewSky, TheWeatherEmitterFollowsTheCameraAndChangesWithTheWeather)
{
    document->Sky().SetWeather(1);
    sky.ViewerInit(*document);
    // The preset kind is one less than the weather number, and it is applied before the emitter's
    // init.
    EXPECT_EQ(Take(), (std::vector<std::string>{"create", "preset 0", "init"}));
    EXPECT_TRUE(sky.IsWeatherRunning());
    sky.UpdateFrame(Vec3d{10, 20, 30});
    // The emitter is held 300 above the camera: 20 + 300.
    EXPECT_EQ(weather.position.y, 320.0);
    EXPECT_EQ(weather.position.x, 10.0);
    sky.SetWeather(0);
    EXPECT_EQ(Take(), std::vector<std::string>{"stop"}) << "falling drops live on";
    sky.SetWeather(2);
    // A new kind of weather reuses the created part: it is released, given the other preset and
    // initialised again, with no second "create".
    EXPECT_EQ(Take(), (std::vector<std::string>{"release", "preset 1", "init"}));
    sky.StartWeather();
    sky.StopWeather();
    EXPECT_EQ(Take(), (std::vector<std::string>{"start", "stop"}));
    sky.ViewerRelease();
    EXPECT_EQ(Take(), (std::vector<std::string>{"release", "destroy"}));
}

TEST_F(ViewSky, WithoutTheWeatherPartTheWeatherCallsDoNothing)
{
    // Must be set before ViewerInit, which asks for the part.
    weather.hasPart = false;
    document->Sky().SetWeather(2);
    sky.ViewerInit(*document);
    // Drops the failed "create", so that the check at the end sees only later calls.
    Take();
    sky.SetWeather(1);
    sky.StartWeather();
    sky.UpdateFrame(Vec3d{1, 2, 3});
    sky.ViewerRelease();
    // Not even "release" or "destroy" is sent for a part that was never created.
    EXPECT_TRUE(Take().empty());
    EXPECT_EQ(weather.position.y, 0.0);
}

} // namespace
