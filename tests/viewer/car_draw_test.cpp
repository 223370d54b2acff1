// What a running car's three passes draw, noted without a device: the light
// nodes by switch, forced flag and end, the light option groups, the signs
// and head marks that need a second texture, the LED pass, and the wheel
// frame with its blend weight.
//
// The fixture car has a head light (end -1), a tail light (end +1), a door
// indicator of side 1, one sign (category 20), one head mark, one wheel
// frame, and an option (set 1, category 11).
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "content/cars/car.h"
#include "content/ui/car_draw.h"
#include "layout/objects/trains/train.h"
#include "layout/parts/train_parts.h"
#include "platform/paint/bitmap.h"
#include "sim/car_run.h"
#include "sim/run_fixture.h"
#include "sim/run_install.h"
#include "viewer/viewer_test_document.h"

namespace kzr_test {
namespace {

class CarDraw : public ViewerDocumentTest {
protected:
    CarDraw()
    {
        InstallSimRuntime();
        document->SetRunClock([] { return 0.0; });
        track = Track(1000, 1000, 10);
        train = Train(track[5], 1);
        car = dynamic_cast<CKZRCar*>(train->cars[0].get());
        Start();
    }
    ~CarDraw() override
    {
        if (world && !world->IsReleased())
            world->ViewerRelease();
        RemoveSimRuntime();
    }
    std::vector<CarDrawRecord> Draw(CarPass pass)
    {
        std::vector<CarDrawRecord> drawn;
        CarDrawContext context;
        context.record = &drawn;
        const CarRunState& run = CarRunRecord(*car);
        if (pass == CarPass::kMain)
            DrawCarPassMain(*car, run, context);
        else if (pass == CarPass::kLight)
            headLightDrawn = DrawCarPassLight(*car, run, context);
        else
            DrawCarPassBlend(*car, run, context);
        return drawn;
    }
    static int Count(const std::vector<CarDrawRecord>& drawn, int list, int category = -100)
    {
        return static_cast<int>(std::count_if(drawn.begin(), drawn.end(), [&](const CarDrawRecord& r) {
            return r.list == list && (category == -100 || r.category == category);
        }));
    }
    void GiveSecondTexture() { car->part->image1601 = std::make_unique<platform::Bitmap>(); }

    std::vector<CKZRData*> track;
    CKZRSYSTrain* train = nullptr;
    CKZRCar* car = nullptr;
    // What the last light pass said of the head light.
    bool headLightDrawn = false;
};

TEST_F(CarDraw, HeadAndTailLightsByEndSwitchAndForcedFlag)
{
    struct Case {
        bool reversed, head, tail, forcedHead0, forcedHead1, forcedTail0, forcedTail1;
        int heads, tails;
    } cases[] = {
        // The head light sits at end -1 and the tail light at end +1: both
        // lit the right way round, neither when reversed.
        {false, true, true, false, false, false, false, 1, 1},
        {true, true, true, false, false, false, false, 0, 0},
        {false, false, false, false, false, false, false, 0, 0},
        // Forced for the current orientation (head lights: [0] the right way
        // round, [1] reversed; tail lights the other way): lit at either end.
        {false, false, false, true, false, false, true, 1, 1},
        {false, false, false, false, true, true, false, 0, 0},
        {true, false, false, false, true, true, false, 1, 1},
    };
    for (const Case& c : cases) {
        car->reversed = c.reversed ? 1 : 0;
        CCarRun::SetHeadlight(CarRunRecord(*car), c.head);
        CCarRun::SetTaillight(CarRunRecord(*car), c.tail);
        CCarRun::SetNDHeadlight(CarRunRecord(*car), 0, c.forcedHead0);
        CCarRun::SetNDHeadlight(CarRunRecord(*car), 1, c.forcedHead1);
        CCarRun::SetNDTaillight(CarRunRecord(*car), 0, c.forcedTail0);
        CCarRun::SetNDTaillight(CarRunRecord(*car), 1, c.forcedTail1);
        const std::vector<CarDrawRecord> drawn = Draw(CarPass::kLight);
        EXPECT_EQ(Count(drawn, CKZRCar::kLights, 0), c.heads) << &c - cases;
        EXPECT_EQ(Count(drawn, CKZRCar::kLights, 1), c.tails) << &c - cases;
        EXPECT_EQ(headLightDrawn, c.heads > 0) << &c - cases;
    }
}

TEST_F(CarDraw, IndicatorLightsFollowTheirSwitches)
{
    // The fixture's door indicator is the one of side 1.
    EXPECT_EQ(Count(Draw(CarPass::kLight), CKZRCar::kLights, 11), 0);
    CCarRun::SetDoorIndicatorMode(*car, CarRunRecord(*car), 3, 0.0);
    EXPECT_EQ(Count(Draw(CarPass::kLight), CKZRCar::kLights, 11), 1);
    CCarRun::SetDoorIndicatorMode(*car, CarRunRecord(*car), 1, 0.0);
    EXPECT_EQ(Count(Draw(CarPass::kLight), CKZRCar::kLights, 11), 0);
}

TEST_F(CarDraw, LightOptionGroupsByEnd)
{
    struct Case {
        bool reversed, head, tail, forcedHead0, forcedTail1, sc;
        std::vector<int> groups;
    } cases[] = {
        {false, true, false, false, false, false, {30}},      {true, true, false, false, false, false, {32}},
        {false, false, true, false, false, false, {33}},      {true, false, true, false, false, false, {31}},
        {true, false, false, true, true, true, {30, 33, 34}},
    };
    for (const Case& c : cases) {
        car->reversed = c.reversed ? 1 : 0;
        CCarRun::SetHeadlight(CarRunRecord(*car), c.head);
        CCarRun::SetTaillight(CarRunRecord(*car), c.tail);
        CCarRun::SetNDHeadlight(CarRunRecord(*car), 0, c.forcedHead0);
        CCarRun::SetNDTaillight(CarRunRecord(*car), 1, c.forcedTail1);
        CarRunRecord(*car).scIndicator = c.sc;
        std::vector<int> shown;
        for (int g = 30; g <= 34; ++g)
            if (car->IsLightGroupShown(CarRunRecord(*car), g))
                shown.push_back(g);
        EXPECT_EQ(shown, c.groups) << &c - cases;
    }
}

// Without a second texture the main pass ends after the wheel frames: no
// signs or head marks in any pass.
TEST_F(CarDraw, SignsAndHeadMarksNeedASecondTexture)
{
    CarRunRecord(*car).headmarkDisplay[0] = true;
    CarRunRecord(*car).ledLight = true;
    ASSERT_EQ(car->part->flags1025 & 3u, 3u); // the fixture's head marks are LED ones
    for (CarPass pass : {CarPass::kMain, CarPass::kLight, CarPass::kBlend}) {
        const std::vector<CarDrawRecord> drawn = Draw(pass);
        EXPECT_EQ(Count(drawn, CKZRCar::kSigns), 0);
        EXPECT_EQ(Count(drawn, CKZRCar::kHeadmarkList), 0);
    }
    GiveSecondTexture();
    const std::vector<CarDrawRecord> main = Draw(CarPass::kMain);
    EXPECT_EQ(Count(main, CKZRCar::kSigns, 20), 1);
    EXPECT_EQ(Count(main, CKZRCar::kHeadmarkList), 0); // mode bits set: the light pass shows them
    for (const CarDrawRecord& r : main) {
        if (r.list == CKZRCar::kSigns) {
            EXPECT_TRUE(r.secondTexture);
        }
    }
    // Mode bits 3 (bit 0 set): the first head mark shows when not reversed.
    car->reversed = 0;
    EXPECT_EQ(Count(Draw(CarPass::kLight), CKZRCar::kHeadmarkList), 1);
    car->reversed = 1;
    EXPECT_EQ(Count(Draw(CarPass::kLight), CKZRCar::kHeadmarkList), 0);
    // LED light off: only the light nodes and their groups.
    CarRunRecord(*car).ledLight = false;
    car->reversed = 0;
    EXPECT_EQ(Count(Draw(CarPass::kLight), CKZRCar::kHeadmarkList), 0);

    // Without the mode bits the main pass shows the head marks whose flag is on.
    car->part->flags1025 = 0;
    EXPECT_EQ(Count(Draw(CarPass::kMain), CKZRCar::kHeadmarkList), 1);
    CarRunRecord(*car).headmarkDisplay[0] = false;
    EXPECT_EQ(Count(Draw(CarPass::kMain), CKZRCar::kHeadmarkList), 0);
}

// The main pass draws the frame whose number is the integer part of
// frame count x wheel fraction, blended toward the next by the rest.
TEST_F(CarDraw, WheelFrameAndBlendWeight)
{
    // Four frames: three blends plus the one back to the first.
    for (int level = 2; level <= 4; ++level) {
        auto* lod = new CKZRCarLod(car, CKZRTrainParts::First(car->part->lodList));
        lod->InsertTail(&car->lists[CKZRCar::kLods]);
    }
    CarRunRecord(*car).wheelFrameCount = 3;
    for (double fraction : {0.0, 0.2, 0.5, 0.9}) {
        CarRunRecord(*car).wheelFraction = fraction;
        const std::vector<CarDrawRecord> drawn = Draw(CarPass::kMain);
        ASSERT_EQ(Count(drawn, CKZRCar::kLods), 1) << fraction;
        const auto frame = std::find_if(drawn.begin(), drawn.end(),
                                        [](const CarDrawRecord& r) { return r.list == CKZRCar::kLods; });
        const double position = 3 * fraction;
        EXPECT_EQ(frame->category, static_cast<int>(position)) << fraction;
        EXPECT_NEAR(frame->blend, position - static_cast<int>(position), 1e-6) << fraction;
    }
    CarRunRecord(*car).wheelFrameCount = 0;
    EXPECT_EQ(Count(Draw(CarPass::kMain), CKZRCar::kLods), 0);
}

TEST_F(CarDraw, MainPassDrawsBodiesFramesDoorsAndShownOptions)
{
    const std::vector<CarDrawRecord> drawn = Draw(CarPass::kMain);
    EXPECT_EQ(Count(drawn, CKZRCar::kBodyTree, 10), 1);
    EXPECT_EQ(Count(drawn, CKZRCar::kOptions), CarRunRecord(*car).optionDisplay[0] ? 1 : 0);
    CCarRun::SetOptionDisp(CarRunRecord(*car), 0, true);
    EXPECT_EQ(Count(Draw(CarPass::kMain), CKZRCar::kOptions, 11), 1);
    CCarRun::SetOptionDisp(CarRunRecord(*car), 0, false);
    EXPECT_EQ(Count(Draw(CarPass::kMain), CKZRCar::kOptions), 0);
}

} // namespace
} // namespace kzr_test
