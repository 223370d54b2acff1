// The layout's sky commands in a run reach the run's sky, and the sky
// follows the run's start and end.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/run_fixture.h"
#include "sim/run_install.h"
#include "sim/run_sky.h"
#include "viewer/view_sky.h"
#include "viewer/viewer_test_document.h"

namespace kzr_test {
namespace {

class SkyRun : public ViewerDocumentTest {
protected:
    SkyRun() { InstallSimRuntime(); }
    ~SkyRun() override
    {
        // Ends a run that a failed check left open before the sky and the runtime it uses are
        // taken away.
        if (world && !world->IsReleased())
            world->ViewerRelease();
        SetRunSky(nullptr);
        RemoveSimRuntime();
    }
};

TEST_F(SkyRun, LayoutCommandsChangeTheRunsSkyUntilItEnds)
{
    // Set in the document before the start, since the run's sky takes its first sun type from
    // there.
    document->Sky().SetSunlightType(4);
    Start();
    CViewSky& sky = GetViewSky();
    ASSERT_TRUE(sky.IsRunning());
    EXPECT_EQ(sky.GetSunType(), 4);
    // Most values lie outside their range on purpose, to show where they end up: longitude 200
    // becomes 180, latitude -5 becomes 0, sun type 9 becomes 6.
    struct Case {
        ATSRunCommand command;
    } cases[] = {
        {Command(0x9416, {IntToken(4), FloatToken(50.0), IntToken(0)})},
        {Command(0x9400, {FloatToken(200.0), FloatToken(-5.0)})},
        {Command(0x9401, {IntToken(9), IntToken(0)})},
        {Command(0x9411, {FloatToken(150.0)})},
        {Command(0x9414, {IntToken(1), IntToken(2)})},
    };
    for (const Case& k : cases)
        document->ExecCommand(k.command, 1);
    std::int32_t fogType = 0;
    float power = 0;
    sky.GetFog(fogType, power);
    EXPECT_EQ(fogType, 4);
    // The power is given in percent: 50 arrives as 0.5. The sky factor further down is too, with
    // 150 giving 1.5, held to 1.
    EXPECT_FLOAT_EQ(power, 0.5f);
    EXPECT_EQ(sky.GetSunLongitude(), 180.0f);
    EXPECT_EQ(sky.GetSunLatitude(), 0.0f);
    EXPECT_EQ(sky.GetSunType(), 6);
    EXPECT_EQ(sky.GetFactor(CViewSky::kSkyFactor), 1.0f);
    EXPECT_EQ(sky.GetCloudBlendMode(1), 2);
    world->ViewerRelease();
    EXPECT_FALSE(sky.IsRunning());
    EXPECT_EQ(document->Sky().GetSunlightType(), 4) << "a run's changes are not saved";
}

// A sky of its own: what the run asked of it, in order.
class RecordingSky : public CRunSky {
public:
    void ViewerInit(CKZRDocument&) override
    {
        calls.push_back("init");
        running = true;
    }
    // Frames are counted apart from calls, so the exact list compared below doesn't depend on how
    // many frames were run.
    void UpdateFrame(const Vec3d&) override { ++frames; }
    void ViewerRelease() override
    {
        calls.push_back("release");
        running = false;
    }
    bool IsRunning() const override { return running; }
    // The second argument is left out of the record, so the test says nothing about it.
    void SetSunType(std::int32_t type, double) override { calls.push_back("light " + std::to_string(type)); }
    void SetCloudBlendMode(std::int32_t layer, std::int32_t mode) override
    {
        calls.push_back("blend " + std::to_string(layer) + " " + std::to_string(mode));
    }

    std::vector<std::string> calls;
    int frames = 0;
    bool running = false;
};

TEST_F(SkyRun, AnInstalledSkyTakesTheRunInPlaceOfTheViewersSky)
{
    // A local that the run only points to: the run must end and SetRunSky(nullptr) must follow
    // before it goes out of scope, as the fixture's destructor comes too late for that.
    RecordingSky own;
    SetRunSky(&own);
    Start();
    Frames(2);
    // The light type is clamped to 6 on its way.
    document->ExecCommand(Command(0x9401, {IntToken(9), IntToken(0)}), 1);
    document->ExecCommand(Command(0x9414, {IntToken(1), IntToken(2)}), 1);
    EXPECT_FALSE(GetViewSky().IsRunning()) << "the viewer's sky is not started";
    world->ViewerRelease();
    SetRunSky(nullptr);
    // An exact match: init must come before the commands and release after them, and starting the
    // run may not set a light type or blend mode on its own.
    EXPECT_EQ(own.calls, (std::vector<std::string>{"init", "light 6", "blend 1 2", "release"}));
    EXPECT_GE(own.frames, 2);
    EXPECT_NE(&RunSkyOf(world.get()), &own) << "null puts the world's own sky back";
}

} // namespace
} // namespace kzr_test
