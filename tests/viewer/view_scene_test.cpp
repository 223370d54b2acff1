// The scene of a running layout: the view range's spheres, and on a
// headless GPU the picture a frame draws: a structure where it stands on
// the land under the sky, its shadow only with shadow maps on, and the
// post-effect passes a frame runs with and without them.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <string>

#include "content/cars/car.h"
#include "content/ui/car_draw.h"
#include "core/image/picture.h"
#include "layout/document/wires/kasen.h"
#include "layout/objects/base/models/layout_resources.h"
#include "layout/objects/base/run/view_light.h"
#include "layout/objects/structures/structure_crossing.h"
#include "layout/objects/system/sys_emitter.h"
#include "layout/objects/track/rail_flexible.h"
#include "layout/objects/track/rail_signal.h"
#include "layout/objects/track/rail_turntable.h"
#include "layout/parts/parts.h"
#include "platform/gpu/gpu_device.h"
#include "platform/gpu/gpu_surface.h"
#include "render/deferred_renderer.h"
#include "render/device.h"
#include "render/line3d.h"
#include "render/model_texture_cache.h"
#include "render/shader_source.h"
#include "render/structure_shader.h"
#include "render/texture.h"
#include "scene_render_test.h"
#include "shell/part_models.h"
#include "sim/car_run.h"
#include "sim/emitter_particles.h"
#include "sim/run_line_sink.h"
#include "sim/run_states.h"
#include "support/program_package_scope.h"
#include "support/shader_files.h"
#include "viewer/script_sprite.h"
#include "viewer/view_host.h"
#include "viewer/view_scene.h"
#include "viewer/view_sky.h"
#include "viewer_test_document.h"

namespace {

TEST(ViewRange, SpheresGrowInBandsFromTheEyeToTheTarget)
{
    struct Case {
        double distance;
        double radii[5];
    };
    const Case cases[] = {
        {2000.0, {600, 1200, 1800, 2400, 3000}},
        {9000.0, {600, 2700, 4800, 6900, 9000}},
        {10.0, {600, 1200, 1800, 2400, 3000}},
        {4500.0, {600, 1575, 2550, 3525, 4500}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.distance);
        ViewRange range;
        const Vec3d eye{100, 500, 100}, target{100, 500, 100 - c.distance};
        range.Set(eye, target);
        for (int i = 0; i < 5; ++i) {
            EXPECT_NEAR(std::sqrt(range.radiusSquared[i]), c.radii[i], 1e-6) << i;
            EXPECT_NEAR(range.centres[i].z, 100 - c.distance * i / 4.0, 1e-9) << i;
        }
    }
    ViewRange range;
    range.Set({0, 0, 0}, {0, 0, -2000});
    // Inside the target's sphere only; beyond every sphere; reached with
    // the factor (radius doubled).
    EXPECT_TRUE(range.Contains({0, 0, -4900}, 1.0));
    EXPECT_FALSE(range.Contains({0, 0, -5100}, 1.0));
    EXPECT_TRUE(range.Contains({0, 0, -7900}, 4.0));
    EXPECT_FALSE(range.Contains({0, 0, 2000}, 1.0));
}

class ViewSceneRender : public kzr_test::SceneRenderTest {
protected:
    void SetUp() override
    {
        OpenDevice();
        if (HasFatalFailure())
            return;
        // The building's model is made before the host keeps texture pages:
        // without a page of its own it is drawn one by one, plain.
        InstallPartModelBuilder();
        const std::vector<std::uint8_t> blob = kzr_fixture::Structure(3, 200.0f, 100.0f);
        PartReadOptions options;
        ASSERT_EQ(building.ReadProduct(device.get(), blob.data(), blob.size(), options), S_OK);
        ASSERT_EQ(building.BuildModel(device.get(), blob.data(), blob.size()), S_OK);
        SetPartModelBuilder(nullptr);
        ASSERT_TRUE(GetStructureModels(building));
        host.InitShaders(nullptr, device.get());
        ASSERT_TRUE(host.GetScene()->IsReady());
        extraParts.push_back(&building);
        station = At(&building, Vec3d{1300, 0, 900});
        host.SetDocument(document.get());
    }
    void TearDown() override
    {
        // The document's objects point at `building`, a member of this class
        // that goes before the base class frees the document.
        CloseWorld();
        building.DeleteModels();
        CloseDevice();
        CAppBase::Get()->MutableSettings().viewSMOff = false;
    }

    // A test run over the plan point, and one frame.
    void RunFrame(double planX, double planZ)
    {
        if (!host.GetWorld()) {
            host.Start(true);
            host.StartAtPlanPoint(planX, planZ);
        }
        host.Frame();
        Draw();
    }

    struct Pixel {
        int r, g, b;
    };
    // The pixel column and row a point projects to.
    int ScreenX(const Vec3d& point) { return Project(point)[0]; }
    int ScreenY(const Vec3d& point) { return Project(point)[1]; }
    std::array<int, 2> Project(const Vec3d& point)
    {
        const CViewCamera& camera = host.Camera();
        const Vec3f eye{float(camera.m_eye[0]), float(camera.m_eye[1]), float(camera.m_eye[2])};
        const Vec3f target{float(camera.m_target[0]), float(camera.m_target[1]), float(camera.m_target[2])};
        const Matrix4f view = MatrixLookAtRHf(eye, target, {0, 1, 0});
        const Matrix4f projection = MatrixPerspectiveFovRHf(camera.m_fieldOfView * kDegreesToRadians,
                                                            float(kWidth) / kHeight, camera.m_near, camera.m_far);
        const Vec4f v = TransformPointf({float(point.x), float(point.y), float(point.z)}, view);
        Vec4f clip;
        TransformVector4f(&clip, v, projection);
        return {int(std::floor((clip.x / clip.w * 0.5f + 0.5f) * kWidth)),
                int(std::floor((0.5f - clip.y / clip.w * 0.5f) * kHeight))};
    }
    Pixel PixelAt(const Vec3d& point)
    {
        const CViewCamera& camera = host.Camera();
        const Vec3f eye{float(camera.m_eye[0]), float(camera.m_eye[1]), float(camera.m_eye[2])};
        const Vec3f target{float(camera.m_target[0]), float(camera.m_target[1]), float(camera.m_target[2])};
        const Matrix4f view = MatrixLookAtRHf(eye, target, {0, 1, 0});
        const Matrix4f projection = MatrixPerspectiveFovRHf(camera.m_fieldOfView * kDegreesToRadians,
                                                            float(kWidth) / kHeight, camera.m_near, camera.m_far);
        const Vec4f v = TransformPointf({float(point.x), float(point.y), float(point.z)}, view);
        Vec4f clip;
        TransformVector4f(&clip, v, projection);
        EXPECT_GT(clip.w, 0.0f);
        const int x = std::clamp(int(std::floor((clip.x / clip.w * 0.5f + 0.5f) * kWidth)), 0, kWidth - 1);
        const int y = std::clamp(int(std::floor((0.5f - clip.y / clip.w * 0.5f) * kHeight)), 0, kHeight - 1);
        return Screen(x, y);
    }
    Pixel Screen(int x, int y)
    {
        const auto p = device->GetGpu()->ReadPixels(device->GetBackBuffer(), x, y, 1, 1);
        return {p[0], p[1], p[2]};
    }
    static bool Grey(Pixel p) { return p.r > 90 && std::abs(p.r - p.g) < 30 && std::abs(p.g - p.b) < 35; }
    static bool Green(Pixel p) { return p.g > p.r && p.g > p.b; }

    CKZRParts building;
    CKZRData* station = nullptr;
};

TEST_F(ViewSceneRender, AStructureStandsWhereItIsOnTheLandUnderTheSky)
{
    RunFrame(1300, 900);
    CViewScene& scene = *host.GetScene();
    EXPECT_EQ(scene.GetDrawnStructureCount(), 1);
    EXPECT_TRUE(Grey(PixelAt({1300, 20, 950}))) << PixelAt({1300, 20, 950}).r << "," << PixelAt({1300, 20, 950}).g;
    EXPECT_TRUE(Green(PixelAt({1000, 0, 1000})));
    const Pixel sky = Screen(kWidth / 2, 1);
    EXPECT_GT(sky.b, sky.g);
    EXPECT_GT(sky.b, sky.r);

    // Moved: the next frame shows it where it stands now; hidden: left out.
    station->MoveTo(Vec3d{1100, 0, 900}, 0.0f, true, false);
    RunFrame(1300, 900);
    EXPECT_TRUE(Green(PixelAt({1300, 20, 950})));
    EXPECT_TRUE(Grey(PixelAt({1100, 20, 950})));
    station->hideModel = 1;
    RunFrame(1300, 900);
    EXPECT_EQ(scene.GetDrawnStructureCount(), 0);
    EXPECT_TRUE(Green(PixelAt({1100, 20, 950})));
}

// The sun throws the structure's shadow onto the land beside it only with
// shadow maps on; with "viewSMoff" the frame runs 12 compose passes instead
// of 16 and draws no shadow maps.
TEST_F(ViewSceneRender, ShadowsOnlyWithShadowMaps)
{
    const Vec3d shadowed{1406, 0, 900}, open{1150, 0, 960};
    RunFrame(1300, 900);
    CViewScene& scene = *host.GetScene();
    EXPECT_TRUE(scene.DrewShadowMaps());
    EXPECT_EQ(int(scene.GetComposedPasses().size()),
              CViewScene::kShadowPassCount + CViewScene::kComposePassCount + CViewScene::kFinishPassCount);
    const Pixel inShadow = PixelAt(shadowed), lit = PixelAt(open);

    CAppBase::Get()->MutableSettings().viewSMOff = true;
    RunFrame(1300, 900);
    EXPECT_FALSE(scene.DrewShadowMaps());
    EXPECT_EQ(int(scene.GetComposedPasses().size()), CViewScene::kComposePassCount + CViewScene::kFinishPassCount);
    const Pixel noShadow = PixelAt(shadowed);
    EXPECT_LT(inShadow.g + 5, noShadow.g) << inShadow.g << " " << noShadow.g;
    EXPECT_NEAR(PixelAt(open).g, lit.g, 3);
}

// Passes whose output nothing would read, or whose output would equal what
// their target holds, stay in the chain but are not drawn: without a lamp
// face the lamp glow's blur, without glass the glass, without a focus
// distance the depth of field, and with an ambient occlusion of 0 the
// occlusion and its blur. The picture is the one all passes draw.
TEST_F(ViewSceneRender, PassesWhoseOutputNothingReadsAreNotDrawn)
{
    RunFrame(1300, 900);
    CViewScene& scene = *host.GetScene();
    const int chain = CViewScene::kShadowPassCount + CViewScene::kComposePassCount + CViewScene::kFinishPassCount;
    EXPECT_EQ(int(scene.GetComposedPasses().size()), chain);
    EXPECT_EQ(scene.GetDrawnPassCount(), chain - 2 - 1 - 3);
    const Vec3d beside{1150, 0, 960};
    const Pixel occluded = PixelAt(beside);

    host.GetWorld()->PostEffects().ambientOcclusion = 0.0f;
    RunFrame(1300, 900);
    EXPECT_EQ(int(scene.GetComposedPasses().size()), chain);
    EXPECT_EQ(scene.GetDrawnPassCount(), chain - 2 - 1 - 3 - 4);
    EXPECT_GE(PixelAt(beside).g, occluded.g);
}

// The shadow maps are drawn again only when what throws a shadow, the sun
// or the camera moved: kept, the shadow stays where it fell; a moved
// structure takes its shadow along in the next frame.
TEST_F(ViewSceneRender, ShadowMapsAreKeptUntilSomethingMoves)
{
    const Vec3d beside{1406, 0, 900}; // the land east of the station
    RunFrame(1300, 900);
    CViewScene& scene = *host.GetScene();
    EXPECT_FALSE(scene.KeptShadowMaps());
    // Once the run's camera has come to rest, the maps are kept.
    for (int frame = 0; frame < 60 && !scene.KeptShadowMaps(); ++frame)
        RunFrame(1300, 900);
    ASSERT_TRUE(scene.KeptShadowMaps());
    EXPECT_TRUE(scene.DrewShadowMaps());
    const Pixel before = PixelAt(beside);
    RunFrame(1300, 900);
    EXPECT_TRUE(scene.KeptShadowMaps());
    EXPECT_EQ(PixelAt(beside).g, before.g);

    // Moved 200 to the west: the land there shows the change in the next
    // frame, and in the frames after it that keep the maps.
    station->MoveTo(Vec3d{1100, 0, 900}, 0.0f, true, false);
    RunFrame(1300, 900);
    EXPECT_FALSE(scene.KeptShadowMaps());
    const Pixel open = PixelAt(beside);
    EXPECT_GT(std::abs(open.g - before.g), 5);
    RunFrame(1300, 900);
    EXPECT_TRUE(scene.KeptShadowMaps());
    EXPECT_EQ(PixelAt(beside).g, open.g);

    // Back where it stood: so is the picture.
    station->MoveTo(Vec3d{1300, 0, 900}, 0.0f, true, false);
    RunFrame(1300, 900);
    EXPECT_FALSE(scene.KeptShadowMaps());
    EXPECT_EQ(PixelAt(beside).g, before.g);
}

// The cars of a running train stand where the track put them; back in
// the plan after release they keep their cars.
TEST_F(ViewSceneRender, ATrainsCarsStandOnTheTrack)
{
    BuildCarModels(device.get());
    const std::vector<CKZRData*> track = Track(2500, 300, 16);
    CKZRSYSTrain* train = Train(track[8], 3);
    ASSERT_EQ(train->placed, 1);
    auto* car = dynamic_cast<CKZRCar*>(train->cars[1].get());
    ASSERT_NE(car, nullptr);
    const CKZRCarNode* body = car->GetList(CKZRCar::kBodyTree);
    ASSERT_NE(body, nullptr);
    const Vec3d at{body->position[0], body->position[1], body->position[2]};
    RunFrame(at.x, at.z - 300);
    EXPECT_EQ(host.GetScene()->GetDrawnCarCount(), 3);
    const Pixel side = PixelAt({at.x, at.y + 20, at.z + 12});
    EXPECT_TRUE(Grey(side)) << side.r << "," << side.g << "," << side.b;
    EXPECT_TRUE(Green(PixelAt({at.x, 0, at.z + 60})));
}

// A car's run start on the device gives its wheel frame its blend toward the
// next frame's pose (the fixture cars have one frame: toward itself); the
// run's end drops it, and without the car drawing a start makes none.
TEST_F(ViewSceneRender, ARunStartOnTheDeviceBlendsTheWheelFramesAndItsEndDropsThem)
{
    BuildCarModels(device.get());
    const std::vector<CKZRData*> track = Track(2500, 300, 16);
    CKZRSYSTrain* train = Train(track[8], 3);
    auto* car = dynamic_cast<CKZRCar*>(train->cars[0].get());
    ASSERT_NE(car, nullptr);
    auto* frame = static_cast<CKZRCarLod*>(car->GetList(CKZRCar::kLods));
    ASSERT_NE(frame, nullptr);
    // The program's objects are made on the document window's device.
    train->device = device.get();
    CarRunState record;
    CCarRun::Start(*car, record);
    EXPECT_NE(frame->blend, nullptr);
    CCarRun::Release(*car, record);
    EXPECT_EQ(frame->blend, nullptr);

    SetCarModelServices({});
    CCarRun::Start(*car, record);
    EXPECT_EQ(frame->blend, nullptr);
    CCarRun::Release(*car, record);
    InstallCarDrawing();
}

// The cars' three passes on the device: head lights are drawn only where the
// switches and the cars' ends say (the fixture cars' head lights sit at end
// -1, the head end of a car the right way round), a forced flag lights
// them all.
TEST_F(ViewSceneRender, CarPassesDrawHeadLightsByEndAndForcedFlag)
{
    BuildCarModels(device.get());
    const std::vector<CKZRData*> track = Track(2500, 300, 16);
    CKZRSYSTrain* train = Train(track[8], 3);
    auto* middle = dynamic_cast<CKZRCar*>(train->cars[1].get());
    ASSERT_NE(middle, nullptr);
    // The cars' records, as a run keeps them: the scene draws from them and
    // notes there whether a head light was drawn.
    CRunStates runStates{*document};
    const CKZRCarNode* body = middle->GetList(CKZRCar::kBodyTree);
    RunFrame(body->position[0], body->position[2] - 300);
    CViewScene& scene = *host.GetScene();
    const int plain = scene.GetDrawnCarModelCount();
    EXPECT_GT(plain, 3 * 4);

    auto cars = [&] {
        std::vector<CKZRCar*> out;
        for (const auto& c : train->cars)
            out.push_back(dynamic_cast<CKZRCar*>(c.get()));
        return out;
    };
    // The last car turned round, as the end car of a train often is.
    cars().back()->reversed = 1;
    int forwards = 0;
    for (CKZRCar* car : cars()) {
        CCarRun::SetHeadlight(runStates.Record(*car), true);
        forwards += car->reversed ? 0 : 1;
    }
    ASSERT_EQ(forwards, 2);
    RunFrame(0, 0);
    EXPECT_EQ(scene.GetDrawnCarModelCount(), plain + forwards);
    for (CKZRCar* car : cars())
        EXPECT_EQ(runStates.Record(*car).headLightDrawn, !car->reversed);

    // The forced flag of each car's own orientation.
    for (CKZRCar* car : cars())
        CCarRun::SetNDHeadlight(runStates.Record(*car), car->reversed ? 1 : 0, true);
    RunFrame(0, 0);
    EXPECT_EQ(scene.GetDrawnCarModelCount(), plain + 3);
    for (CKZRCar* car : cars())
        EXPECT_TRUE(runStates.Record(*car).headLightDrawn);
    const Pixel side = PixelAt({body->position[0], body->position[1] + 20, body->position[2] + 12});
    EXPECT_TRUE(Grey(side)) << side.r << "," << side.g << "," << side.b;
}

// At night the lamp boxes glow on the outer end faces of the train: looked
// at from 44 units out, the box of a car's end is bright only when the
// switches light it for that car's orientation. The fixture cars carry the
// head light at model end -1 and the tail light at +1. The first car runs
// the right way round (its end -1 leads); the last car, looked at from
// behind, is either the right way round (its tail light at the rear) or
// turned round (its head light at the rear, its head end facing the car in
// front).
TEST_F(ViewSceneRender, LampBoxesGlowAtNightWhereTheSwitchesLightThem)
{
    BuildCarModels(device.get());
    const std::vector<CKZRData*> track = Track(2500, 300, 16);
    CKZRSYSTrain* train = Train(track[8], 3);
    ASSERT_EQ(train->cars.size(), 3u);
    auto* first = dynamic_cast<CKZRCar*>(train->cars[0].get());
    ASSERT_NE(first, nullptr);
    // The cars' records, as a run keeps them: the scene draws from them.
    CRunStates runStates{*document};
    const CKZRCarNode* firstBody = first->GetList(CKZRCar::kBodyTree);
    RunFrame(firstBody->position[0], firstBody->position[2] - 300);
    CViewSky& sky = GetViewSky();
    sky.ViewerInit(*document);
    sky.SetSunType(3, 0.0);
    sky.UpdateSun();

    struct Case {
        int car;
        bool reversed;
        int end; // the model end looked at
        bool head, tail, forced0, forced1, lit;
    } cases[] = {
        {0, false, -1, false, false, false, false, false},
        {0, false, -1, true, false, false, false, true},
        {0, false, -1, false, true, false, false, false},
        {0, false, -1, false, false, true, false, true},
        // The last car's tail light at the rear; its head light faces the
        // car in front and leaves the rear dark.
        {2, false, +1, false, true, false, false, true},
        {2, false, +1, true, false, false, false, false},
        // Turned round: the switch lights its other end, as does the forced
        // flag of the other orientation; its own forced flag lights this one.
        {2, true, -1, true, false, false, false, false},
        {2, true, -1, false, false, true, false, false},
        {2, true, -1, false, false, false, true, true},
    };
    for (const Case& c : cases) {
        auto* car = dynamic_cast<CKZRCar*>(train->cars[std::size_t(c.car)].get());
        ASSERT_NE(car, nullptr);
        for (const auto& other : train->cars) {
            CarRunState& otherRecord = runStates.Record(*dynamic_cast<CKZRCar*>(other.get()));
            CCarRun::SetHeadlight(otherRecord, false);
            CCarRun::SetTaillight(otherRecord, false);
        }
        car->reversed = c.reversed ? 1 : 0;
        CarRunState& record = runStates.Record(*car);
        CCarRun::SetHeadlight(record, c.head);
        CCarRun::SetTaillight(record, c.tail);
        CCarRun::SetNDHeadlight(record, 0, c.forced0);
        CCarRun::SetNDHeadlight(record, 1, c.forced1);
        // Straight out of the car's end (a reversed car turns its models
        // half round), to the middle of the lamp box's outer face.
        const CKZRCarNode* body = car->GetList(CKZRCar::kBodyTree);
        const double yaw = (body->rotation[1] + (car->reversed ? 180.0 : 0.0)) * 3.14159265358979 / 180.0;
        const Vec3d out = Vec3d{std::cos(yaw), 0.0, -std::sin(yaw)} * double(c.end);
        const Vec3d at{body->position[0], body->position[1], body->position[2]};
        const double face = kzr_fixture::kFormationCars[c.car].rearCoupler - 5.0 + 1.0;
        const Vec3d lamp = at + out * face + Vec3d{0, 12, 0};
        host.GetWorld()->CameraControl().SetGlobalCameraPos(at + out * (face + 44.0) + Vec3d{0, 14, 0}, lamp);
        RunFrame(0, 0);
        const Pixel glow = PixelAt(lamp), endFace = PixelAt(lamp + Vec3d{0, 10, 0});
        const int row = int(&c - cases);
        if (c.lit) {
            EXPECT_GT(std::min({glow.r, glow.g, glow.b}), 150)
                << row << ": " << glow.r << "," << glow.g << "," << glow.b;
        } else {
            EXPECT_LT(std::max({glow.r, glow.g, glow.b}), 60)
                << row << ": " << glow.r << "," << glow.g << "," << glow.b;
        }
        // The end face itself is not lit up: the light is the lamp's own.
        EXPECT_LT(std::max({endFace.r, endFace.g, endFace.b}), 60) << row;
    }
    sky.ViewerRelease();
}

// Marker lines of an object: a red post above it, a few units wide.
class MarkerRuntime : public kzr_test::RecordingRuntime {
public:
    void AddMarkers(CKZRData& object, CRunLineSink& lines) override
    {
        const float red[4] = {1.0f, 0.0f, 0.0f, 1.0f};
        const Vec3d& p = object.position;
        for (float dx = -4.0f; dx <= 4.0f; dx += 0.5f)
            lines.AddLine({float(p.x) + dx, float(p.y), float(p.z)}, {float(p.x) + dx, float(p.y) + 60.0f, float(p.z)},
                          red, red);
    }
};

TEST_F(ViewSceneRender, OnlyATestRunDrawsTheMarkers)
{
    MarkerRuntime markers;
    SetViewRuntime(&markers);
    At(atsPart.get(), Vec3d{1150, 0, 1000});
    At(atsPart.get(), Vec3d{1450, 0, 1000});
    const Vec3d post{1150, 30, 1000};
    RunFrame(1300, 900);
    EXPECT_EQ(host.GetScene()->GetMarkedObjectCount(), 2);
    const Pixel marked = PixelAt(post);
    EXPECT_GT(marked.r, marked.g + 40) << marked.r << "," << marked.g << "," << marked.b;
    // The user's switch for the markers hides them in a test run too.
    CAppBase::Get()->MutableSettings().testMarker = false;
    RunFrame(1300, 900);
    CAppBase::Get()->MutableSettings().testMarker = true;
    EXPECT_EQ(host.GetScene()->GetMarkedObjectCount(), 0);
    const Pixel hidden = PixelAt(post);
    EXPECT_LT(hidden.r, hidden.g) << hidden.r << "," << hidden.g << "," << hidden.b;

    host.Release();
    host.Start(false);
    host.GetWorld()->CameraControl().SetGlobalCameraPos({1300, 120, 1500}, {1300, 100, 1200});
    RunFrame(1300, 900);
    EXPECT_EQ(host.GetScene()->GetMarkedObjectCount(), 0);
    const Pixel plain = PixelAt(post);
    EXPECT_LT(plain.r, plain.g) << plain.r << "," << plain.g << "," << plain.b;
    host.Release();
    SetViewRuntime(&runtime);
}

// Structures whose parts have texture pages in the run are merged into
// area blocks: the blocks draw the same picture as drawing each object by
// itself with its page.
class AreaBlockRender : public ViewSceneRender {
protected:
    void SetUp() override
    {
        ViewSceneRender::SetUp();
        // Made after the host keeps texture pages: each has its page.
        InstallPartModelBuilder();
        for (std::uint32_t id : {11u, 12u}) {
            const std::vector<std::uint8_t> blob = kzr_fixture::Structure(id, 60.0f, 40.0f);
            ownedParts.push_back(std::make_unique<CKZRParts>());
            CKZRParts& part = *ownedParts.back();
            PartReadOptions options;
            ASSERT_EQ(part.ReadProduct(device.get(), blob.data(), blob.size(), options), S_OK);
            ASSERT_EQ(part.BuildModel(device.get(), blob.data(), blob.size()), S_OK);
            extraParts.push_back(&part);
        }
        SetPartModelBuilder(nullptr);
        ASSERT_TRUE(host.ModelTextures().Find(11));
    }
    void TearDown() override
    {
        host.Release();
        ViewSceneRender::TearDown();
    }

    std::vector<std::uint8_t> Picture()
    {
        return device->GetGpu()->ReadPixels(device->GetBackBuffer(), 0, 0, kWidth, kHeight);
    }
};

TEST_F(AreaBlockRender, MergedBatchesDrawTheSamePictureAsEachObjectByItself)
{
    // Houses of two pages in four blocks, turned and tilted, around the view.
    const struct {
        int part;
        Vec3d at;
        float turn, roll;
    } houses[] = {{0, {1180, 0, 860}, 0, 0},
                  {1, {1250, 0, 930}, 35, 0},
                  {0, {1390, 0, 800}, 80, 4},
                  {1, {1420, 0, 1010}, 10, 0},
                  {0, {1210, 0, 1040}, 150, 0}};
    for (const auto& h : houses) {
        CKZRData* o = At(extraParts[std::size_t(1 + h.part)], h.at);
        o->rotation = h.turn;
        o->rotationZ = h.roll;
    }
    RunFrame(1300, 900);
    CViewScene& scene = *host.GetScene();
    EXPECT_GT(scene.AreaMap().GetBatchDraws(), 0);
    EXPECT_LE(scene.AreaMap().GetBatchDraws(), 8); // one per page and block
    const int drawn = scene.GetDrawnStructureCount();
    EXPECT_EQ(drawn, 6); // the houses, and the station without a page by itself
    const std::vector<std::uint8_t> merged = Picture();

    scene.SetOneByOne(true);
    RunFrame(1300, 900);
    EXPECT_EQ(scene.GetDrawnStructureCount(), drawn);
    const std::vector<std::uint8_t> single = Picture();
    scene.SetOneByOne(false);
    RunFrame(1300, 900);

    ASSERT_EQ(merged.size(), single.size());
    int differing = 0, housePixels = 0;
    for (std::size_t i = 0; i < merged.size(); i += 4) {
        int worst = 0;
        for (int c = 0; c < 3; ++c)
            worst = std::max(worst, std::abs(int(merged[i + c]) - int(single[i + c])));
        differing += worst > 6;
        const Pixel p{merged[i], merged[i + 1], merged[i + 2]};
        housePixels += !Green(p) && !(p.b > p.r && p.b > p.g && p.b > 150);
    }
    // Rounding of the merged positions may move an edge pixel or two.
    EXPECT_LE(differing, kWidth * kHeight / 200) << differing;
    EXPECT_GT(housePixels, 200);
}

// A busy layout under the run's sky, as an older writer saved it (without
// the sky's default pictures in its list): houses with texture pages,
// track and a wire of each of the eight kinds around the view. The sky
// shows above the horizon, frame after frame.
TEST_F(AreaBlockRender, ABusyLayoutOfAnOlderWriterKeepsItsSky)
{
    const kzr_test::ProgramPackageScope package;
    ASSERT_TRUE(package.Loaded());
    document->SetLayoutSize(6000, 4000);
    for (int i = 0; i < 60; ++i)
        At(extraParts[std::size_t(1 + i % 2)], Vec3d{200.0 + 250.0 * (i % 10), 0, 200.0 + 300.0 * (i / 10)});
    for (int row = 0; row < 2; ++row)
        Track(600, 1000.0 + 400.0 * row, 10);
    for (int kind = 0; kind < 8; ++kind) {
        const Vec3d ends[2] = {{900.0 + 60.0 * kind, 30, 800}, {900.0 + 60.0 * kind, 30, 1300}};
        const float offset = 10.0f;
        document->SetKasenType(kind);
        ASSERT_NE(document->CreateKasen(ends, &offset, 1, &offset, 1), nullptr) << kind;
    }
    document->SystemResources().Clear();
    CViewSky& sky = GetViewSky();
    sky.ViewerInit(*document);
    for (int frame = 0; frame < 3; ++frame) {
        SCOPED_TRACE(frame);
        RunFrame(1300, 900);
        ASSERT_TRUE(sky.IsRunning());
        const Pixel above = Screen(kWidth / 2, 1);
        EXPECT_GT(above.b, 60) << above.r << "," << above.g << "," << above.b;
        EXPECT_GT(above.b, above.r) << above.r << "," << above.g << "," << above.b;
    }
    EXPECT_GT(host.GetScene()->Wires().GetAreaCount(), 0);
    sky.ViewerRelease();
}

// By night a page with a second level is drawn with it; a page without
// keeps its day level. By day every page draws its day level.
TEST_F(AreaBlockRender, ByNightAPageWithASecondLevelUsesIt)
{
    At(extraParts[1], {1250, 0, 930});
    At(extraParts[2], {1350, 0, 930});
    ASSERT_TRUE(host.ModelTextures().GetTexture(11, 1, 64, 64));
    RunFrame(1300, 900);
    CViewAreaMap& map = host.GetScene()->AreaMap();
    CPRMStructShader shader;
    ASSERT_EQ(shader.Init(device.get()), S_OK);
    shader.SetDeferred(true, deferred.get());
    ASSERT_EQ(shader.Begin(kWidth, kHeight), S_OK);
    AreaDrawContext context;
    context.shader = &shader;
    for (bool daylight : {true, false}) {
        context.lighting.daylight = daylight;
        map.Draw(context, 0);
        EXPECT_EQ(map.GetNightLitPages(), daylight ? 0 : 1) << daylight;
        EXPECT_EQ(map.GetBatchDraws(), 2);
    }
    shader.End();
    shader.Release();
}

// In a run the sky decides: by night the frame draws the page's second
// level, by day its first.
TEST_F(AreaBlockRender, TheRunsNightSkyDrawsTheSecondLevel)
{
    At(extraParts[1], {1250, 0, 930});
    ASSERT_TRUE(host.ModelTextures().GetTexture(11, 1, 64, 64));
    RunFrame(1300, 900);
    CViewAreaMap& map = host.GetScene()->AreaMap();
    EXPECT_EQ(map.GetNightLitPages(), 0);
    CViewSky& sky = GetViewSky();
    sky.ViewerInit(*document);
    for (std::int32_t sunType : {3, 0}) {
        sky.SetSunType(sunType, 0.0);
        sky.UpdateSun();
        RunFrame(1300, 900);
        EXPECT_EQ(host.GetScene()->DrewDaylight(), sunType == 0);
        EXPECT_EQ(map.GetNightLitPages(), sunType == 0 ? 0 : 1) << sunType;
    }
    sky.ViewerRelease();
}

// A test run shows the layout's overhead wires in the G-buffer where they
// hang: a straight wire across the view crosses the land in front of the
// station.
TEST_F(ViewSceneRender, AWireShowsWhereItHangs)
{
    const Vec3d ends[2] = {{1100, 20, 1000}, {1500, 20, 1000}};
    const float offset = 0.0f;
    document->SetKasenType(5);
    CKasen* wire = document->CreateKasen(ends, &offset, 1, &offset, 1);
    ASSERT_NE(wire, nullptr);
    RunFrame(1300, 960);
    CViewScene& scene = *host.GetScene();
    EXPECT_EQ(scene.Wires().GetAreaCount(), 1);
    EXPECT_EQ(scene.Wires().GetDrawnAreaCount(), 1);
    const std::vector<std::uint8_t> withWire = device->GetGpu()->ReadPixels(device->GetBackBuffer(), 0, 0, kWidth,
                                                                            kHeight);
    host.Release();

    wire->SetType(9); // a kind with no segments
    RunFrame(1300, 960);
    EXPECT_EQ(scene.Wires().GetDrawnAreaCount(), 0);
    const std::vector<std::uint8_t> without = device->GetGpu()->ReadPixels(device->GetBackBuffer(), 0, 0, kWidth,
                                                                           kHeight);
    // Where the wire's middle projects, within a pixel, the picture changed.
    const int x = ScreenX({1300, 20, 1000}), y = ScreenY({1300, 20, 1000});
    int strongest = 0, changed = 0;
    for (int row = 0; row < kHeight; ++row) {
        for (int column = 0; column < kWidth; ++column) {
            const std::size_t i = (std::size_t(row) * kWidth + std::size_t(column)) * 4;
            int d = 0;
            for (int c = 0; c < 3; ++c)
                d += std::abs(int(withWire[i + c]) - int(without[i + c]));
            changed += d > 40;
            if (std::abs(column - x) <= 1 && std::abs(row - y) <= 1)
                strongest = std::max(strongest, d);
        }
    }
    EXPECT_GT(strongest, 40) << x << "," << y;
    EXPECT_GT(changed, kWidth / 4); // a line across the view, not a dot
    EXPECT_LT(changed, kWidth * 4);
}

} // namespace

// A level crossing's gate slides up by 50 when open and lies on the ground
// when closed; while closed its lamp is drawn too.
TEST_F(ViewSceneRender, ACrossingsGateStandsWhereTheRunPutItAndItsLampLightsWhenClosed)
{
    using namespace kzr_fixture;
    std::uint32_t up = 0;
    const float rise = 50.0f;
    std::memcpy(&up, &rise, 4);
    PartBlob blob;
    blob.Header()
        .Id(131)
        .Kind(0x2000, 1, u"踏切")
        .Name(u"踏切")
        .StructureKind(1)
        .OutlineRect(-80, -10, 80, 10)
        .ModelSlot(0x1400, BoxModel(-2, 0, 40, 2, 2, 44));
    // A sliding element: slide (0, 50, 0), 2 seconds.
    blob.RecordOf(0x1452, kzr_fixture::Payload().U32(0).F32(0.0f).F32(rise).I32(0).U32(2000).Block(
                              BoxModel(-80, 0, -10, 80, 20, 10)));
    blob.RecordOf(0x1451, kzr_fixture::Payload().U32(1).U32(0).Block(BoxModel(90, 0, -5, 100, 30, 5)));
    blob.End();
    CKZRParts& gate = *ownedParts.emplace_back(std::make_unique<CKZRParts>());
    InstallPartModelBuilder();
    PartReadOptions options;
    ASSERT_EQ(gate.ReadProduct(device.get(), blob.Bytes().data(), blob.Bytes().size(), options), S_OK);
    ASSERT_EQ(gate.BuildModel(device.get(), blob.Bytes().data(), blob.Bytes().size()), S_OK);
    SetPartModelBuilder(nullptr);
    ASSERT_EQ(gate.crossingElements.size(), 1u);
    ASSERT_EQ(gate.crossingRoleParts[0], 1u);
    extraParts.push_back(&gate);
    auto* crossing = dynamic_cast<CKZRStructureCrossingQJ*>(At(&gate, Vec3d{1000, 0, 900}));
    ASSERT_NE(crossing, nullptr);

    RunFrame(1000, 900);
    crossing->elementPositions[0] = 1.0;
    crossing->status = 1;
    RunFrame(1000, 900);
    CViewScene& scene = *host.GetScene();
    EXPECT_EQ(scene.GetDrawnCrossingPartCount(), 1);
    const Pixel raised = PixelAt({1000, 60, 900});
    EXPECT_TRUE(Grey(raised)) << raised.r << "," << raised.g << "," << raised.b;

    crossing->elementPositions[0] = 0.0;
    crossing->status = 2;
    crossing->statusChangeTime = document->GetRunTime();
    RunFrame(1000, 900);
    EXPECT_EQ(scene.GetDrawnCrossingPartCount(), 2) << "the gate and the lit lamp";
    const Pixel lowered = PixelAt({1000, 60, 900});
    EXPECT_FALSE(Grey(lowered)) << lowered.r << "," << lowered.g << "," << lowered.b;
    EXPECT_TRUE(Grey(PixelAt({1000, 10, 900})));
    host.Release();
    world.reset();
    gate.DeleteModels();
}

namespace {

// A point whose branch indicators are posts at local x 60..75 (straight)
// and 125..140 (branch), 80 high; with a texture page when `paged`.
std::vector<std::uint8_t> IndicatorPoint(std::uint32_t id, bool paged)
{
    using namespace kzr_fixture;
    PartBlob blob;
    blob.Header().Id(id).Kind(0x1000, 1, u"線路").Name(u"ポイント").SecondName(u"ポイント").RailKind(3);
    if (paged)
        blob.Model(id, 64, 64);
    blob.Joint(0, 0, 0, 180)
        .Joint(186, 0, 0, 0)
        .Joint(185.8f, 0, 24.5f, 15)
        .StraightPath(0, 186)
        .ArcPath(718.0f, 15.0f)
        .OutlineRect(0, -12, 186, 45)
        .ModelSlot(0x1400, BoxModel(0, -2, -10, 186, 0, 10))
        .ModelSlot(0x140A, BoxModel(60, 0, -5, 75, 80, 5))
        .ModelSlot(0x140A, BoxModel(125, 0, -5, 140, 80, 5))
        .End();
    return blob.Take();
}

// A signal with an arm (kind 2) and a steady lamp (kind 1) for stop, and a
// blinking lamp (kind 3) for proceed.
std::vector<std::uint8_t> LampSignal(std::uint32_t id)
{
    using namespace kzr_fixture;
    PartBlob blob;
    blob.SignalRailHeader(id).OutlineRect(-62, -10, 62, 10).ModelSlot(0x1400, BoxModel(-62, -2, -10, 62, 0, 10));
    const struct {
        std::uint32_t kind, state;
    } entries[] = {{2, 1}, {1, 1}, {3, 6}};
    std::uint32_t sequence = 1;
    for (const auto& e : entries)
        blob.RecordOf(0x1460, Payload()
                                  .U32(sequence++)
                                  .F32(0)
                                  .F32(0)
                                  .F32(0)
                                  .U32(e.kind)
                                  .U32(e.state)
                                  .Block(BoxModel(-5, 20, -5, 5, 40, 5)));
    blob.End();
    return blob.Take();
}

// A turntable with exits every 90 degrees (exit 0 is the pit's own) and a
// bridge 250 long at height 15..30.
std::vector<std::uint8_t> BridgeTurntable(std::uint32_t id)
{
    using namespace kzr_fixture;
    PartBlob blob;
    blob.Header()
        .Id(id)
        .Kind(0x1000, 1, u"線路")
        .Name(u"ターンテーブル")
        .SecondName(u"転車台")
        .RailKind(2)
        .Turntable(250.0f, 280.0f, 90.0f)
        .TurntableShape(true, 250.0f, 90.0f, 280.0f, 90.0f)
        .EndStyleModel(u"柵", BoxModel(-2, 0, -140, 2, 10, 140))
        .Joint(-125, 0, 0, 180)
        .Joint(125, 0, 0, 0)
        .StraightPath(-125, 125)
        .OutlineRect(-140, -140, 140, 140)
        .SubOutlineRect(0, -125, -10, 125, 10)
        .ModelSlot(0x1400, BoxModel(-140, -20, -140, 140, 0, 140))
        .ModelSlot(0x1420, BoxModel(-125, 15, -6, 125, 30, 6))
        .End();
    return blob.Take();
}

} // namespace

// What the run moves on points, signals and turntables is drawn over their
// fixed meshes: the indicator of the current branch, the arms and lamps of
// the heads' states (blinking lamps dark in the first half second), the
// exit tracks and the bridge at its angle.
TEST_F(ViewSceneRender, PointsSignalsAndTurntablesDrawWhatTheRunMoves)
{
    InstallPartModelBuilder();
    auto make = [&](const std::vector<std::uint8_t>& blob) -> CKZRParts& {
        CKZRParts& part = *ownedParts.emplace_back(std::make_unique<CKZRParts>());
        PartReadOptions options;
        EXPECT_EQ(part.ReadProduct(device.get(), blob.data(), blob.size(), options), S_OK);
        EXPECT_EQ(part.BuildModel(device.get(), blob.data(), blob.size()), S_OK);
        extraParts.push_back(&part);
        return part;
    };
    CKZRParts& pointPart = make(IndicatorPoint(141, false));
    CKZRParts& signalPart = make(LampSignal(142));
    CKZRParts& tablePart = make(BridgeTurntable(143));
    SetPartModelBuilder(nullptr);
    ASSERT_EQ(signalPart.signalAspects.size(), 3u);

    CViewScene& scene = *host.GetScene();
    {
        CKZRData* point = At(&pointPart, Vec3d{900, 0, 900});
        ASSERT_EQ(point->typeCode, kTypeRailPoint);
        RunFrame(1000, 900);
        EXPECT_EQ(scene.GetDrawnTrackPartCount(), 1);
        EXPECT_TRUE(Grey(PixelAt({967, 60, 900})));
        EXPECT_FALSE(Grey(PixelAt({1032, 60, 900})));
        point->routeSetting = 1;
        RunFrame(1000, 900);
        EXPECT_EQ(scene.GetDrawnTrackPartCount(), 1);
        EXPECT_FALSE(Grey(PixelAt({967, 60, 900})));
        EXPECT_TRUE(Grey(PixelAt({1032, 60, 900})));
        host.Release();
        world.reset();
        document->GetObjectList()->DeleteObject(point);
    }
    {
        auto* signal = dynamic_cast<CKZRRailSignal*>(At(&signalPart, Vec3d{1000, 0, 900}));
        ASSERT_NE(signal, nullptr);
        RunFrame(1000, 900);
        const double now = document->GetRunTime();
        const struct {
            std::int32_t state;
            double since;
            int parts;
        } cases[] = {{0, 5.0, 0}, {1, 5.0, 2}, {6, 0.25, 0}, {6, 0.75, 1}, {6, 1.25, 0}};
        for (const auto& c : cases) {
            signal->aspectSlots[0] = c.state;
            signal->slotTimes[0] = now - c.since;
            RunFrame(1000, 900);
            EXPECT_EQ(scene.GetDrawnTrackPartCount(), c.parts) << c.state << " " << c.since;
        }
        // A semaphore with its lamps off shows its arm only.
        signal->semaphore = 1;
        signal->lampsOff = 1;
        signal->aspectSlots[0] = 1;
        RunFrame(1000, 900);
        EXPECT_EQ(scene.GetDrawnTrackPartCount(), 1);
        host.Release();
        world.reset();
        document->GetObjectList()->DeleteObject(signal);
    }
    {
        auto* table = dynamic_cast<CKZRRailTurntable*>(At(&tablePart, Vec3d{1000, 0, 900}));
        ASSERT_NE(table, nullptr);
        ASSERT_EQ(table->UsableDivisions(), 4);
        RunFrame(1000, 900);
        // Exits 1 to 3, and the bridge.
        EXPECT_EQ(scene.GetDrawnTrackPartCount(), 4);
        EXPECT_TRUE(Grey(PixelAt({1100, 22, 900})));
        table->bridge.angle = 90.0f;
        RunFrame(1000, 900);
        EXPECT_FALSE(Grey(PixelAt({1100, 22, 900})));
        host.Release();
        world.reset();
    }
    for (CKZRParts* part : {&pointPart, &signalPart, &tablePart})
        part->DeleteModels();
}

// A flexible rail draws its own bent copies of its part's models (the
// main model and the normal rails, not the part's straight ones), and
// nothing without them.
TEST_F(ViewSceneRender, AFlexibleRailDrawsItsBentCopies)
{
    InstallPartModelBuilder();
    CKZRParts& part = *ownedParts.emplace_back(std::make_unique<CKZRParts>());
    const std::vector<std::uint8_t> blob = kzr_fixture::FlexibleRail(146, 300.0f);
    PartReadOptions options;
    ASSERT_EQ(part.ReadProduct(device.get(), blob.data(), blob.size(), options), S_OK);
    ASSERT_EQ(part.BuildModel(device.get(), blob.data(), blob.size()), S_OK);
    SetPartModelBuilder(nullptr);
    extraParts.push_back(&part);
    auto* rail = dynamic_cast<CKZRRailFlexible*>(At(&part, Vec3d{900, 0, 900}));
    ASSERT_NE(rail, nullptr);
    const StructurePartModels* models = GetStructureModels(part);
    ASSERT_TRUE(models && models->set.GetSlot(0x1400));

    RunFrame(1000, 900);
    CViewScene& scene = *host.GetScene();
    const int withoutRail = scene.GetDrawnSingleModelCount();
    // Copies in slots 1 and 3 (drawn), 2 (the alternative rails) and 4.
    rail->bentModels.clear();
    for (int i = 0; i < CKZRRailFlexible::kBentModelCount; ++i) {
        const bool copy = i <= 3;
        rail->bentModels.emplace_back(copy ? new CPRMStructure(*models->set.GetSlot(0x1400)) : nullptr,
                                      [](PartModelHandle model) { delete static_cast<CPRMStructure*>(model); });
    }
    RunFrame(1000, 900);
    EXPECT_EQ(scene.GetDrawnSingleModelCount(), withoutRail + 2);
    rail->bentModels.clear();
    host.Release();
    world.reset();
    part.DeleteModels();
}

// Points, signals, turntables and crossings merged into an area block are
// drawn once: the block draws their fixed mesh, the object itself only the
// rest and what the run moves.
TEST_F(AreaBlockRender, TrackWithMovingPartsDrawsItsFixedMeshOnce)
{
    InstallPartModelBuilder();
    CKZRParts& part = *ownedParts.emplace_back(std::make_unique<CKZRParts>());
    const std::vector<std::uint8_t> blob = IndicatorPoint(144, true);
    PartReadOptions options;
    ASSERT_EQ(part.ReadProduct(device.get(), blob.data(), blob.size(), options), S_OK);
    ASSERT_EQ(part.BuildModel(device.get(), blob.data(), blob.size()), S_OK);
    extraParts.push_back(&part);
    SetPartModelBuilder(nullptr);
    ASSERT_TRUE(host.ModelTextures().Find(144));
    At(&part, Vec3d{900, 0, 900});

    CViewScene& scene = *host.GetScene();
    RunFrame(1000, 900);
    EXPECT_GT(scene.AreaMap().GetBatchDraws(), 0);
    const int merged = scene.GetDrawnSingleModelCount();
    EXPECT_EQ(scene.GetDrawnTrackPartCount(), 1);
    scene.SetOneByOne(true);
    RunFrame(1000, 900);
    EXPECT_EQ(scene.GetDrawnTrackPartCount(), 1);
    EXPECT_EQ(scene.GetDrawnSingleModelCount(), merged + 1) << "the point's own mesh, once";
    scene.SetOneByOne(false);
    host.Release();
    world.reset();
    part.DeleteModels();
}

namespace kzr_test {
std::vector<std::uint8_t> SolidPng(int width, int height, std::uint32_t argb);
}

// The scripts' sprites go over the picture, newest first, so an older
// sprite covers a newer one where they overlap; the next frame starts with
// their quads emptied.
TEST_F(ViewSceneRender, ScriptSpritesDrawOverThePictureNewestFirst)
{
    COptionResourceList resources;
    for (std::uint32_t colour : {0xFFFF0000u, 0xFF0000FFu}) {
        const std::vector<std::uint8_t> png = kzr_test::SolidPng(2, 2, colour);
        resources.AddNew()->SetData(kResourcePng, png.data(), png.size());
    }
    RunFrame(1300, 900);
    CLinkTree*& sprites = document->SpriteListHead();
    CKZRSprite* older = CKZRSprite::Create(sprites, device.get());
    CKZRSprite* newer = CKZRSprite::Create(sprites, device.get());
    ASSERT_TRUE(older && newer);
    ASSERT_TRUE(older->LoadTexture(resources, 1)); // red
    ASSERT_TRUE(newer->LoadTexture(resources, 2)); // blue
    const float white[4] = {1, 1, 1, 1};
    const Sprite2DPoint left[4] = {{0, 0}, {60, 0}, {0, 60}, {60, 60}};
    const Sprite2DPoint right[4] = {{40, 0}, {100, 0}, {40, 60}, {100, 60}};
    older->AddQuad(left, {0, 0}, {2, 2}, white);
    newer->AddQuad(right, {0, 0}, {2, 2}, white);
    Draw();
    EXPECT_EQ(host.GetScene()->GetDrawnSpriteCount(), 2);
    const Pixel onlyOlder = Screen(20, 30), both = Screen(50, 30), onlyNewer = Screen(80, 30);
    EXPECT_GT(onlyOlder.r, 200);
    EXPECT_LT(onlyOlder.b, 50);
    EXPECT_GT(both.r, 200);
    EXPECT_LT(both.b, 50);
    EXPECT_GT(onlyNewer.b, 200);
    EXPECT_LT(onlyNewer.r, 50);

    RunFrame(1300, 900);
    EXPECT_EQ(older->GetBatch()->GetCount(), 0);
    EXPECT_EQ(host.GetScene()->GetDrawnSpriteCount(), 0);
    host.Release();
    EXPECT_EQ(document->SpriteListHead(), nullptr);
}
namespace {

// An opaque red emitter hanging over the land, and lamps by day: the
// particles show where the emitter is; a near lamp brightens the land
// around it, one kept for the dark or far from the camera's target is
// left out.
class ViewSceneEffects : public ViewSceneRender {
protected:
    void SetUp() override
    {
        ViewSceneRender::SetUp();
        emitterPart = kzr_test::ReadFixturePart(kzr_fixture::SystemPart(106, 0xF137));
        CGPicture picture;
        picture.Create(2, 2, 32);
        picture.SetRGBOrder(1);
        std::uint8_t texels[16];
        for (int i = 0; i < 4; ++i) {
            texels[i * 4] = 255, texels[i * 4 + 1] = 255, texels[i * 4 + 2] = 255, texels[i * 4 + 3] = 255;
        }
        picture.PutRows(0, 0, 2, 2, texels, 8);
        ASSERT_EQ(white.Create(device.get(), 1, picture), S_OK);
        // The run's records of the emitters, kept by the test: its world
        // starts no simulation.
        runStates = std::make_unique<CRunStates>(*document);
    }
    void TearDown() override
    {
        white.ReleaseResource();
        // The world's emitter grid holds the records until the world ends.
        host.Release();
        runStates.reset();
        ViewSceneRender::TearDown();
    }

    std::unique_ptr<CKZRParts> emitterPart;
    CXTexture white;
    std::unique_ptr<CRunStates> runStates;
};

TEST_F(ViewSceneEffects, ParticlesShowWhereTheEmitterIsAndNearDaytimeLampsLightTheLand)
{
    auto* emitter = dynamic_cast<CKZRSYSEmitter*>(At(emitterPart.get(), Vec3d{1000, 30, 1000}));
    ASSERT_NE(emitter, nullptr);
    EmitterParams& p = emitter->params;
    p.basic.particleCount = 20;
    p.speed.lifetime = 60000;
    p.particle.size[0] = p.particle.size[1] = 60;
    p.particle.displayMode = 1;
    p.time.blendMode = 0;
    const float red[4] = {1, 0, 0, 1};
    std::copy(red, red + 4, p.time.startColour);
    std::copy(red, red + 4, p.time.endColour);
    p.animation.colour = {1, 0, 1, kEmitterLinear, 0.0f};
    p.animation.fade.on = p.animation.scale.on = 0;

    const Vec3d beside{1200, 0, 1000};
    RunFrame(1100, 1050);
    const Pixel before = PixelAt({1000, 30, 1000}), landBefore = PixelAt(beside);
    // The simulation prepares a run's emitters; here the test does, with its
    // own texture (the built-in ones come from the resource package).
    EXPECT_EQ(host.GetScene()->GetDrawnParticleCount(), 0);
    EmitterRunState* run = FindRunRecordOf(*emitter);
    ASSERT_NE(run, nullptr) << "the run's grid keeps the emitter's record";
    CEmitterParticles(*emitter, *run).PrepareRun(0.0, &white, 2, 2);
    RunFrame(1100, 1050);
    CViewScene& scene = *host.GetScene();
    EXPECT_EQ(scene.GetDrawnParticleCount(), 20);
    const Pixel particle = PixelAt({1000, 30, 1000});
    EXPECT_GT(particle.r, particle.g + 40)
        << particle.r << "," << particle.g << " before " << before.r << "," << before.g;

    // A white lamp beside the emitter lights the land.
    const float lampColour[4] = {1, 1, 1, 1}, none[4] = {};
    CViewLight* lamp = CViewLight::Get(CViewLight::Create());
    ASSERT_NE(lamp, nullptr);
    lamp->Setup({1200, 20, 1000}, lampColour, none, 150.0f, true);
    RunFrame(1100, 1050);
    EXPECT_EQ(scene.GetDrawnLightCount(), 0); // kept for the dark
    const Pixel nightOnly = PixelAt(beside);
    EXPECT_NEAR(nightOnly.g, landBefore.g, 3);
    lamp->nightOnly = 0;
    RunFrame(1100, 1050);
    EXPECT_EQ(scene.GetDrawnLightCount(), 1);
    const Pixel lit = PixelAt(beside);
    EXPECT_GT(lit.g, landBefore.g + 10) << lit.g << " unlit " << landBefore.g;
    // Too far from the camera's target: left out.
    lamp->SetPosition({1100 + 1600, 20, 1050}, {});
    RunFrame(1100, 1050);
    EXPECT_EQ(scene.GetDrawnLightCount(), 0);
}

// The run's sky decides day and night: at night (and at dusk) the lamps
// kept for the dark light the land, by day (and in the morning sun) they
// do not. Without a running sky it is day.
TEST_F(ViewSceneEffects, TheRunsSkySaysWhetherItIsNight)
{
    RunFrame(1100, 1050);
    const float lampColour[4] = {1, 1, 1, 1}, none[4] = {};
    CViewLight* lamp = CViewLight::Get(CViewLight::Create());
    ASSERT_NE(lamp, nullptr);
    lamp->Setup({1200, 20, 1000}, lampColour, none, 150.0f, true);
    RunFrame(1100, 1050);
    CViewScene& scene = *host.GetScene();
    EXPECT_TRUE(scene.DrewDaylight());
    EXPECT_EQ(scene.GetDrawnLightCount(), 0);

    CViewSky& sky = GetViewSky();
    sky.ViewerInit(*document);
    const struct {
        std::int32_t sunType;
        bool day;
    } cases[] = {{3, false}, {0, true}, {5, false}, {1, true}};
    for (const auto& c : cases) {
        sky.SetSunType(c.sunType, 0.0);
        sky.UpdateSun();
        RunFrame(1100, 1050);
        EXPECT_EQ(scene.DrewDaylight(), c.day) << c.sunType;
        EXPECT_EQ(scene.GetDrawnLightCount(), c.day ? 0 : 1) << c.sunType;
    }
    sky.ViewerRelease();
    RunFrame(1100, 1050);
    EXPECT_TRUE(scene.DrewDaylight());
}

// The sky's fog over the picture: what lies beyond the fog's far distance
// takes the fog colour by the colour's alpha (the preset's times the fog
// power), what lies nearer less of it; the sky behind keeps its colour, and
// a fog of power 0 leaves the picture as it is.
TEST_F(ViewSceneEffects, TheSkysFogCoversFarSurfacesByItsPowerAndNearOnesLess)
{
    const Vec3d farLand{1000, 0, 800}, nearLand{1100, 0, 1330};
    CViewSky& sky = GetViewSky();
    sky.ViewerInit(*document);
    sky.SetFog(0, 0.0, 0.0);
    RunFrame(1100, 1050);
    const Pixel clearFar = PixelAt(farLand), clearNear = PixelAt(nearLand), clearSky = Screen(kWidth / 2, 1);

    const struct {
        std::int32_t type;
        double power;
        float share; // of fog colour beyond the far distance
    } cases[] = {{0, 1.0, 0.470588f}, {0, 0.5, 0.235294f}, {4, 1.0, 0.784314f}, {4, 0.0, 0.0f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " power " << c.power);
        sky.SetFog(c.type, c.power, 0.0);
        RunFrame(1100, 1050);
        const SkyFogPreset preset = FogTypePreset(c.type);
        const Pixel far = PixelAt(farLand);
        auto expected = [&](int clear, float fog) { return clear + (fog * 255.0f - clear) * c.share; };
        EXPECT_NEAR(far.r, expected(clearFar.r, preset.colour.r), 5) << far.r << " clear " << clearFar.r;
        EXPECT_NEAR(far.g, expected(clearFar.g, preset.colour.g), 5) << far.g << " clear " << clearFar.g;
        EXPECT_NEAR(far.b, expected(clearFar.b, preset.colour.b), 5) << far.b << " clear " << clearFar.b;
        const Pixel sky = Screen(kWidth / 2, 1);
        EXPECT_NEAR(sky.b, clearSky.b, 2);
        EXPECT_NEAR(sky.r, clearSky.r, 2);
    }
    // Standard fog begins at 40 and is thickest from 600: the land 340 away
    // takes about half as much of it as the land beyond 600.
    sky.SetFog(0, 1.0, 0.0);
    RunFrame(1100, 1050);
    const Pixel nearFogged = PixelAt(nearLand), farFogged = PixelAt(farLand);
    const int nearGain = nearFogged.b - clearNear.b, farGain = farFogged.b - clearFar.b;
    EXPECT_GT(nearGain, 10) << nearGain;
    EXPECT_LT(nearGain, farGain - 10) << nearGain << " far " << farGain;
    sky.ViewerRelease();
}

} // namespace
