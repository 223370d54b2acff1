// Cars while a layout runs: switches taken from the formation and set by
// scripts, the wheel turn, the tilt into curves, the beams of the light
// definitions, texture replacement, carried objects, and what a car built
// or copied keeps of its part and its original.
//
// The fixture train of three cars stands on piece 5 of a straight track
// from x 1000 towards +x.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "content/cars/car.h"
#include "content/ui/car_draw.h"
#include "core/io/disk_file.h"
#include "core/math/geometry.h"
#include "layout/objects/base/models/layout_resources.h"
#include "layout/objects/trains/train.h"
#include "layout/parts/train_parts.h"
#include "render/texture.h"
#include "sim/car_run.h"
#include "sim/run_fixture.h"
#include "sim/run_install.h"
#include "support/file_bytes.h"
#include "viewer/viewer_test_document.h"

namespace kzr_test {
namespace {

class CarRun : public ViewerDocumentTest {
protected:
    CarRun()
    {
        InstallSimRuntime();
        document->SetRunClock([this] { return now; });
    }
    ~CarRun() override
    {
        if (world && !world->IsReleased())
            world->ViewerRelease();
        RemoveSimRuntime();
    }
    CKZRSYSTrain& MakeTrain(int cars = 3)
    {
        track = Track(1000, 1000, 10);
        train = Train(track[5], cars);
        return *train;
    }
    CKZRCar& CarOf(int index) { return *dynamic_cast<CKZRCar*>(train->cars[static_cast<std::size_t>(index)].get()); }

    double now = 0.0;
    std::vector<CKZRData*> track;
    CKZRSYSTrain* train = nullptr;
};

TEST_F(CarRun, StartTakesTheFormationSwitchesAndSettersClearForcedLights)
{
    MakeTrain();
    CKZRCar& car = CarOf(0);
    const std::uint8_t switches[CKZRCar::kSwitches] = {1, 0, 0, 1, 1, 0, 0, 0, 1};
    std::copy(std::begin(switches), std::end(switches), car.initialSwitches);
    car.optionDisplay[3] = 1;
    car.headmarkDisplay[7] = 1;
    Start();
    CarRunState& r = CarRunRecord(car);
    EXPECT_TRUE(r.headLight);
    EXPECT_FALSE(r.tailLight);
    EXPECT_FALSE(r.roomLight);
    EXPECT_TRUE(r.scIndicator);
    EXPECT_TRUE(r.egIndicator);
    EXPECT_FALSE(r.smoke);
    EXPECT_FALSE(r.rollsignLight);
    EXPECT_FALSE(r.ledLight);
    EXPECT_TRUE(r.cabLight);
    EXPECT_TRUE(r.optionDisplay[3]);
    EXPECT_TRUE(CCarRun::GetHeadmarkDisp(r, 7));

    for (bool value : {true, false}) {
        CCarRun::SetNDHeadlight(r, 0, true);
        CCarRun::SetNDHeadlight(r, 1, true);
        CCarRun::SetNDTaillight(r, 0, true);
        CCarRun::SetNDTaillight(r, 1, true);
        CCarRun::SetHeadlight(r, value);
        EXPECT_FALSE(r.forcedHeadLight[0] || r.forcedHeadLight[1]) << value;
        EXPECT_TRUE(r.forcedTailLight[0] && r.forcedTailLight[1]) << value;
        CCarRun::SetTaillight(r, value);
        EXPECT_FALSE(r.forcedTailLight[0] || r.forcedTailLight[1]) << value;
        EXPECT_EQ(r.headLight, value);
    }
    // A new run starts from the formation again, forced flags off.
    CCarRun::SetNDHeadlight(r, 1, true);
    world->ViewerRelease();
    Start();
    EXPECT_FALSE(CarRunRecord(car).forcedHeadLight[1]);
}

// The run holds each car's record: none before the run, one per car made
// at the car's start and kept in place while the run lasts, none after it;
// a new run starts a fresh one. Outside a run a blank record keeps nothing.
TEST_F(CarRun, TheCarsRecordIsTheRunsFromItsStartToItsEnd)
{
    MakeTrain(2);
    CKZRCar& first = CarOf(0);
    CKZRCar& second = CarOf(1);
    first.initialSwitches[0] = 1;
    EXPECT_EQ(FindRunRecordOf(first), nullptr);
    RunRecordOrBlank(first).roomLight = true;
    EXPECT_FALSE(RunRecordOrBlank(first).roomLight) << "writes outside a run leave nothing";

    Start();
    CarRunState* record = FindRunRecordOf(first);
    ASSERT_NE(record, nullptr);
    EXPECT_NE(FindRunRecordOf(second), nullptr);
    EXPECT_NE(FindRunRecordOf(second), record);
    EXPECT_TRUE(record->headLight) << "filled at the car's start";
    CCarRun::SetHeadlight(*record, false);
    TrainRun(*train).factor = 0.5;
    for (int i = 0; i < 5; ++i) {
        now += 0.1;
        world->ViewerFrame({});
    }
    EXPECT_EQ(FindRunRecordOf(first), record) << "records stay in place";
    EXPECT_NE(record->odometer, 0.0) << "the frames stepped the run's record";
    EXPECT_FALSE(record->headLight);

    world->ViewerRelease();
    EXPECT_EQ(FindRunRecordOf(first), nullptr);
    EXPECT_EQ(FindRunRecordOf(second), nullptr);
    Start();
    ASSERT_NE(FindRunRecordOf(first), nullptr);
    EXPECT_TRUE(FindRunRecordOf(first)->headLight) << "a new run starts from the formation";
    EXPECT_EQ(FindRunRecordOf(first)->odometer, 0.0);
}

// The doors' and the pantographs' state is the run's: outside a run a car
// reads its doors closed and its pantographs as saved, and a change there
// leaves nothing; what a run opened, raised and lowered goes with it, the
// saved flags untouched, and the next run starts from closed doors and the
// saved flags (as they are then). The drawing shows the record's flags.
TEST_F(CarRun, DoorsAndPantographsAreTheRunsAndEachRunStartsFromTheSavedState)
{
    MakeTrain(2);
    CKZRCar& car = CarOf(1); // door 0 on side 1; two pantographs, the second lowered
    auto* second = static_cast<CKZRCarPanto*>(car.GetList(CKZRCar::kPantos)->NextNode());
    ASSERT_NE(second, nullptr);
    const auto drawnRaised = [&car](const CarRunState& run) {
        std::vector<CarDrawRecord> drawn;
        CarDrawContext context;
        context.record = &drawn;
        DrawCarPassMain(car, run, context);
        std::vector<int> raised;
        for (const CarDrawRecord& r : drawn)
            if (r.list == CKZRCar::kPantos)
                raised.push_back(r.category);
        return raised;
    };
    const auto expectSaved = [&](const char* when) {
        SCOPED_TRACE(when);
        EXPECT_FALSE(car.SetPantograph(RunRecordOrBlank(car), 1, true));
        EXPECT_FALSE(CCarRun::OpenDoorSide(car, RunRecordOrBlank(car), 1, -1, 0));
        CCarRun::OpenDoor(car, RunRecordOrBlank(car), 0);
        EXPECT_EQ(car.GetDoorStatus(RunRecordOrBlank(car), 0), kDoorClosedInitial);
        EXPECT_TRUE(car.GetPantograph(RunRecordOrBlank(car), 0));
        EXPECT_FALSE(car.GetPantograph(RunRecordOrBlank(car), 1));
        EXPECT_EQ(drawnRaised(CarRunState{}), (std::vector<int>{1, 0}));
    };
    expectSaved("before the run");

    Start();
    CarRunState& run = CarRunRecord(car);
    EXPECT_EQ(car.GetDoorStatus(run, 0), kDoorClosedInitial);
    EXPECT_EQ(drawnRaised(run), (std::vector<int>{1, 0})) << "the run starts from the saved flags";
    EXPECT_TRUE(CCarRun::OpenDoorSide(car, run, 1, -1, 0));
    ASSERT_TRUE(car.SetPantograph(run, 0, false));
    ASSERT_TRUE(car.SetPantograph(run, 1, true));
    for (int i = 0; i < 5; ++i) {
        now += 0.1;
        world->ViewerFrame({});
    }
    EXPECT_EQ(car.GetDoorStatus(run, 0), kDoorOpening);
    ASSERT_NE(car.FindDoor(0), nullptr);
    EXPECT_GT(car.FindDoor(0)->StateIn(run).leaves[0].outOffset, 0.0f) << "the frames moved the door in the record";
    EXPECT_FALSE(car.GetPantograph(run, 0));
    EXPECT_TRUE(car.GetPantograph(run, 1));
    EXPECT_EQ(drawnRaised(run), (std::vector<int>{0, 1}));
    EXPECT_EQ(second->raised, 0) << "the run leaves the saved flag alone";

    world->ViewerRelease();
    expectSaved("after the run");

    second->raised = 1;
    Start();
    EXPECT_EQ(car.GetDoorStatus(CarRunRecord(car), 0), kDoorClosedInitial) << "the next run starts closed";
    EXPECT_TRUE(car.GetPantograph(CarRunRecord(car), 0));
    EXPECT_TRUE(car.GetPantograph(CarRunRecord(car), 1)) << "from the flag saved since";
}

TEST_F(CarRun, IndexesOutOfRangeAreClampedOrIgnored)
{
    MakeTrain(2);
    CKZRCar& car = CarOf(1); // the car with two pantographs, the second lowered
    Start();
    CarRunState& r = CarRunRecord(car);
    CCarRun::SetNDHeadlight(r, 5, true);
    EXPECT_TRUE(r.forcedHeadLight[1]);
    CCarRun::SetNDTaillight(r, -3, true);
    EXPECT_TRUE(r.forcedTailLight[0]);
    CCarRun::SetOptionDisp(r, 16, true);
    CCarRun::SetOptionDisp(r, -1, true);
    for (bool shown : r.optionDisplay)
        EXPECT_FALSE(shown);
    EXPECT_FALSE(CCarRun::GetHeadmarkDisp(r, 8));
    EXPECT_FALSE(CCarRun::GetHeadmarkDisp(r, -1));
    EXPECT_TRUE(car.GetPantograph(r, 0));
    EXPECT_FALSE(car.GetPantograph(r, 1));
    EXPECT_FALSE(car.SetPantograph(r, 9, true));
    EXPECT_FALSE(car.GetPantograph(r, 9));
    ASSERT_TRUE(car.SetPantograph(r, 1, true));
    EXPECT_TRUE(car.GetPantograph(r, 1));

    r.lightParams[0].intensity = 7.0f;
    for (int index : {-1, 1, 8, 99})
        EXPECT_EQ(CCarRun::GetLightColor(r, index).intensity, 7.0f) << index;
}

// A car built from its part takes the colour and intensity of each light
// definition; a copy keeps its light parameters but starts with the cab
// room light off and the colour key on.
TEST_F(CarRun, BuiltCarsTakeTheLightDefinitionsAndCopiesStartWithCabLightOffAndColourKeyOn)
{
    MakeTrain(1);
    CKZRCar& car = CarOf(0);
    ASSERT_EQ(car.part->beamLights.size(), 1u);
    EXPECT_FLOAT_EQ(car.lightParams[0].colour[0], 0.8f);
    EXPECT_FLOAT_EQ(car.lightParams[0].colour[2], 0.5f);
    EXPECT_FLOAT_EQ(car.lightParams[0].colour[3], 1.0f);
    EXPECT_FLOAT_EQ(car.lightParams[0].intensity, 1.0f);
    EXPECT_FLOAT_EQ(car.lightParams[1].intensity, 0.0f);

    car.initialSwitches[8] = 1;
    car.textureColourKey = 0;
    car.lightParams[0].intensity = 2.5f;
    std::shared_ptr<CTrainCar> copy = GetTrainCarServices().copy(car, *train, 77);
    auto* copied = dynamic_cast<CKZRCar*>(copy.get());
    ASSERT_NE(copied, nullptr);
    EXPECT_EQ(copied->initialSwitches[8], 0);
    EXPECT_EQ(copied->textureColourKey, 1);
    EXPECT_FLOAT_EQ(copied->lightParams[0].intensity, 2.5f);
}

TEST_F(CarRun, WheelFractionTurnsWithDistanceAndFlipsWhenReversed)
{
    MakeTrain(1);
    CKZRCar& car = CarOf(0);
    car.part->lodCount = 4; // three blends between four wheel poses
    car.part->value1018 = 0.5f;
    Start();
    CarRunState& r = CarRunRecord(car);
    ASSERT_EQ(r.wheelFrameCount, 3);
    const double turn = 2.0 * 3.141592653589793 * 0.5;
    struct Case {
        bool reversed;
        double distance;
        double fraction;
    } cases[] = {
        {false, 0.0, 0.0}, // a whole turn (1.0) is stored as 0
        {false, 0.25 * turn, 0.75}, {true, 0.25 * turn, 0.25}, {false, 1.6 * turn, 0.4}, {true, 1.6 * turn, 0.6},
    };
    for (const Case& c : cases) {
        car.reversed = c.reversed ? 1 : 0;
        r.odometer = 0.0;
        CCarRun::RotateWheels(car, r, c.distance);
        EXPECT_NEAR(r.wheelFraction, c.fraction, 1e-9) << c.reversed << " " << c.distance;
    }
    // Running backwards inverts once more.
    car.reversed = 0;
    TrainRun(*train).direction = -1;
    r.odometer = 0.0;
    CCarRun::RotateWheels(car, r, 0.25 * turn);
    EXPECT_NEAR(r.wheelFraction, 0.25, 1e-9);

    // A wheel of radius 0 keeps its pose instead of dividing by zero.
    r.wheelRadius = 0.0f;
    CCarRun::RotateWheels(car, r, 10.0);
    EXPECT_NEAR(r.wheelFraction, 0.25, 1e-9);
    EXPECT_TRUE(std::isfinite(r.odometer));
}

TEST_F(CarRun, BodyTiltsFromPowerLevelCurveSideAndTiltMode)
{
    MakeTrain(1);
    CKZRCar& car = CarOf(0);
    Start();
    const float maxTilt = car.part->value1022; // 1.25
    struct Case {
        double voltage;
        float side;
        bool tiltOff;
        float tilt;
    } cases[] = {
        {0.0, 1.0f, false, 0.0f},           {0.4, 1.0f, false, 0.0f},      {0.7, 1.0f, false, 0.5f * maxTilt},
        {1.0, 0.5f, false, 0.5f * maxTilt}, {1.0, -1.0f, false, -maxTilt}, {1.0, 1.0f, true, 0.0f},
    };
    CarRunState& r = CarRunRecord(car);
    for (const Case& c : cases) {
        r.curveSide = c.side;
        TrainRun(*train).tiltDisabled = c.tiltOff;
        CCarRun::UpdateTilt(car, r, c.voltage);
        EXPECT_NEAR(r.bodyTilt, c.tilt, 1e-5) << c.voltage << " " << c.side << " " << c.tiltOff;
    }
}

TEST_F(CarRun, CurveSideIsZeroOnAStraightTrack)
{
    MakeTrain(1);
    CKZRCar& car = CarOf(0);
    Start();
    CarRunState& r = CarRunRecord(car);
    CCarRun::UpdateCurveSide(car, r);
    EXPECT_NEAR(r.curveSide, 0.0f, 1e-6);
}

// The fixture car's one light definition shines towards model end -1 (the
// head end of a car running the right way round).
TEST_F(CarRun, BeamsShineOnlyFromTheHeadEndAfterAHeadLightWasDrawn)
{
    MakeTrain(1);
    CKZRCar& car = CarOf(0);
    Start();
    CarRunState& r = CarRunRecord(car);
    ASSERT_EQ(r.beamCount, 1);
    const CarBeamLight& main = r.beams[0][0];
    const CarBeamLight& glow = r.beams[1][0];
    EXPECT_FLOAT_EQ(main.range, 120.0f);
    EXPECT_FLOAT_EQ(glow.range, 48.0f);
    EXPECT_FLOAT_EQ(glow.coneAngle, 60.0f);
    EXPECT_FLOAT_EQ(glow.intensity, 1.2f);

    r.headLightDrawn = false;
    CCarRun::UpdateBeamLights(car, r);
    EXPECT_FALSE(main.enabled);

    r.headLightDrawn = true;
    CCarRun::UpdateBeamLights(car, r);
    EXPECT_TRUE(main.enabled && glow.enabled);
    EXPECT_FLOAT_EQ(main.strength, 0.4f);
    EXPECT_FLOAT_EQ(glow.strength, 0.01f);
    // Placed at the definition's offset from the car, turned with it.
    const Vec3d at = car.GetCarPosition();
    const CKZRCarNode* body = car.GetList(CKZRCar::kBodyTree);
    const Vec3d expected = at + RotateByAngles({-60.0, 20.0, 0.0}, 0.0, body->rotation[1], body->rotation[2]);
    EXPECT_NEAR(main.position.x, expected.x, 1e-6);
    EXPECT_NEAR(main.position.z, expected.z, 1e-6);

    car.reversed = 1; // head end +1: the definition faces the tail
    CCarRun::UpdateBeamLights(car, r);
    EXPECT_FALSE(main.enabled || glow.enabled);

    // A definition pointing straight down keeps the facing it had.
    car.reversed = 0;
    car.part->beamLights[0].direction[0] = 0.0f;
    CCarRun::UpdateBeamLights(car, r);
    EXPECT_TRUE(main.enabled);
}

// The beams go out on the first frame the light pass draws no head light
// and stay out; once one is drawn again they shine from where the car
// stands then.
TEST_F(CarRun, BeamsGoOutWithTheHeadLightAndShineAgainWhereTheCarIs)
{
    MakeTrain(1);
    CKZRCar& car = CarOf(0);
    Start();
    CarRunState& r = CarRunRecord(car);
    const CarBeamLight& main = r.beams[0][0];
    const CarBeamLight& glow = r.beams[1][0];
    r.headLightDrawn = true;
    CCarRun::UpdateBeamLights(car, r);
    ASSERT_TRUE(main.enabled && glow.enabled);
    const Vec3d shoneFrom = main.position;

    r.headLightDrawn = false;
    TrainRun(*train).factor = 1.0;
    for (int i = 0; i < 10; ++i) {
        now += 0.1;
        world->ViewerFrame({});
        EXPECT_FALSE(main.enabled || glow.enabled) << i;
    }
    r.headLightDrawn = true;
    CCarRun::UpdateBeamLights(car, r);
    EXPECT_TRUE(main.enabled && glow.enabled);
    const CKZRCarNode* body = car.GetList(CKZRCar::kBodyTree);
    const Vec3d expected = car.GetCarPosition() +
                           RotateByAngles({-60.0, 20.0, 0.0}, 0.0, body->rotation[1], body->rotation[2]);
    EXPECT_NEAR(main.position.x, expected.x, 1e-6);
    EXPECT_NEAR(main.position.z, expected.z, 1e-6);
    EXPECT_NEAR(glow.position.x, expected.x, 1e-6);
    EXPECT_GT(std::abs(main.position.x - shoneFrom.x), 1.0) << "the train moved meanwhile";
}

// A 2 x 2 24-bit BMP of one colour.
std::vector<std::uint8_t> SmallBmp(std::uint8_t red)
{
    std::vector<std::uint8_t> out;
    auto u16 = [&](std::uint32_t v) {
        out.push_back(static_cast<std::uint8_t>(v));
        out.push_back(static_cast<std::uint8_t>(v >> 8));
    };
    auto u32 = [&](std::uint32_t v) {
        u16(v & 0xFFFF);
        u16(v >> 16);
    };
    out.push_back('B');
    out.push_back('M');
    u32(54 + 16);
    u32(0);
    u32(54);
    u32(40);
    u32(2);
    u32(2);
    u16(1);
    u16(24);
    u32(0);
    u32(16);
    u32(2835);
    u32(2835);
    u32(0);
    u32(0);
    for (int row = 0; row < 2; ++row) {
        for (int x = 0; x < 2; ++x) {
            out.push_back(0);
            out.push_back(0);
            out.push_back(red);
        }
        out.push_back(0);
        out.push_back(0);
    }
    return out;
}

int g_texturesMade = 0;
int g_texturesReleased = 0;
RenderTextureHandle MakeTexture(RenderDeviceHandle, int, const CGPicture&)
{
    ++g_texturesMade;
    return new CXTexture();
}
void FreeTexture(RenderTextureHandle texture)
{
    ++g_texturesReleased;
    delete static_cast<CXTexture*>(texture);
}

// The replacement comes from the train's resources by id or by name; a
// resource that is not an image, or none, changes nothing.
TEST_F(CarRun, TextureReplacementTakesOnlyImages)
{
    const TrainTextureServices saved = GetTrainTextureServices();
    TrainTextureServices services;
    services.create = &MakeTexture;
    services.release = &FreeTexture;
    SetTrainTextureServices(services);

    MakeTrain(1);
    const std::vector<std::uint8_t> bmp = SmallBmp(200);
    const char text[] = "not a picture";
    COptionResourceList& resources = train->resources;
    ASSERT_EQ(resources.AddNew()->CreateFromBytes(1, u"顔", kResourceBmp, bmp.data(), bmp.size()), S_OK);
    ASSERT_EQ(resources.AddNew()->CreateFromBytes(2, u"memo", kResourceText, text, sizeof text), S_OK);
    CKZRCar& car = CarOf(0);
    Start();
    CarRunState& r = CarRunRecord(car);
    EXPECT_EQ(r.texture, nullptr);

    EXPECT_TRUE(CCarRun::SetTexture(car, r, 0, u"顔"));
    const void* first = r.texture.get();
    ASSERT_NE(first, nullptr);
    EXPECT_FALSE(CCarRun::SetTexture(car, r, 2, u""));
    EXPECT_FALSE(CCarRun::SetTexture(car, r, 0, u"none"));
    EXPECT_FALSE(CCarRun::SetTexture(car, r, 0, u""));
    EXPECT_EQ(r.texture.get(), first);
    EXPECT_TRUE(CCarRun::SetTexture(car, r, 1, u""));
    EXPECT_NE(r.texture, nullptr);
    CCarRun::ResetTexture(r);
    EXPECT_EQ(r.texture, nullptr);

    // The formation's saved replacement is applied at the start, and goes
    // with the run's end.
    world->ViewerRelease();
    car.textureId = 1;
    g_texturesMade = 0;
    Start();
    CarRunState& again = CarRunRecord(car);
    EXPECT_NE(again.texture, nullptr);
    EXPECT_EQ(g_texturesMade, 1);
    const int released = g_texturesReleased;
    world->ViewerRelease();
    EXPECT_EQ(g_texturesReleased, released + 1);
    SetTrainTextureServices(saved);
}

// A bell carried by the car stands at its slot's offset turned with the
// car, whichever link slot holds it (the first and the last here, with an
// empty slot between them); an object of a type a car cannot carry leaves
// its slot empty.
TEST_F(CarRun, CarriedBellFollowsTheCar)
{
    MakeTrain(1);
    CKZRCar& car = CarOf(0);
    constexpr int kLast = CKZRCar::kObjectLinks - 1;
    CKZRData* bell = At(bellPart.get(), Vec3d{0, 0, 0});
    CKZRData* rearBell = At(bellPart.get(), Vec3d{0, 0, 0});
    car.objectLinks[0].objectId = static_cast<std::int32_t>(bell->id);
    car.objectLinks[0].offset[0] = 10.0;
    car.objectLinks[0].offset[1] = 30.0;
    car.objectLinks[0].offset[2] = -4.0;
    car.objectLinks[1].objectId = static_cast<std::int32_t>(track[0]->id);
    car.objectLinks[kLast].objectId = static_cast<std::int32_t>(rearBell->id);
    car.objectLinks[kLast].offset[0] = -20.0;
    car.objectLinks[kLast].offset[1] = 5.0;
    Start();
    const CarRunState& r = CarRunRecord(car);
    EXPECT_EQ(r.carried[0].object, bell);
    EXPECT_EQ(r.carried[1].object, nullptr);
    EXPECT_EQ(r.carried[2].object, nullptr);
    EXPECT_EQ(r.carried[kLast].object, rearBell);

    const struct {
        CKZRData* bell;
        Vec3d offset;
    } carried[] = {{bell, {10.0, 30.0, -4.0}}, {rearBell, {-20.0, 5.0, 0.0}}};
    TrainRun(*train).factor = 1.0;
    for (int i = 0; i < 20; ++i) {
        now += 0.1;
        world->ViewerFrame({});
        const CKZRCarNode* body = car.GetList(CKZRCar::kBodyTree);
        for (const auto& c : carried) {
            const Vec3d expected = car.GetCarPosition() + RotateByAngles(c.offset,
                                                                         body->rotation[0] + r.bodyTilt + r.cantRoll,
                                                                         body->rotation[1], body->rotation[2]);
            // A running bell moves its sound, which its position calls give.
            const Vec3d& at = *c.bell->GetPosition();
            EXPECT_NEAR(at.x, expected.x, 0.01) << i;
            EXPECT_NEAR(at.y, expected.y, 0.01) << i;
            EXPECT_NEAR(at.z, expected.z, 0.01) << i;
            EXPECT_EQ(c.bell->rotation, body->rotation[1]);
        }
    }
}

// A car that counts the run's calls of its frame update.
class CountingCar : public CKZRCar {
public:
    void RunSpeed(double factor, int flag) override
    {
        ++speeds;
        CKZRCar::RunSpeed(factor, flag);
    }
    void RunFrame() override
    {
        ++frames;
        CKZRCar::RunFrame();
    }
    int speeds = 0;
    int frames = 0;
};

std::shared_ptr<CTrainCar> BuildCountingCar(CKZRSYSTrain& train, std::int32_t id, CKZRTrainParts* part)
{
    auto car = std::make_shared<CountingCar>();
    car->BuildFromPart(&train, id, part);
    return car;
}

// Each car of a running train gets its speed and its frame update once a
// frame, moving or standing.
TEST_F(CarRun, EveryCarIsUpdatedOncePerFrame)
{
    const TrainCarServices plain = GetTrainCarServices();
    TrainCarServices counting = plain;
    counting.build = &BuildCountingCar;
    SetTrainCarServices(counting);
    MakeTrain(3);
    SetTrainCarServices(plain);
    Start();
    std::vector<CountingCar*> cars;
    for (const auto& car : train->cars) {
        cars.push_back(dynamic_cast<CountingCar*>(car.get()));
        ASSERT_NE(cars.back(), nullptr);
        cars.back()->speeds = cars.back()->frames = 0;
    }
    for (int frame = 1; frame <= 10; ++frame) {
        TrainRun(*train).factor = frame > 5 ? 0.5 : 0.0;
        now += 0.1;
        world->ViewerFrame({});
        for (const CountingCar* car : cars) {
            EXPECT_EQ(car->speeds, frame) << "frame " << frame;
            EXPECT_EQ(car->frames, frame) << "frame " << frame;
        }
    }
}

} // namespace
} // namespace kzr_test
