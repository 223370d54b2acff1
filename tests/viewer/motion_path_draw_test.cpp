// A road vehicle on its motion path in a drawn run: each frame the scene
// shows it where the path has taken it, and its light models shine by its
// light settings (headless EGL pixels).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

#include "layout/objects/structures/structure_car.h"
#include "layout/objects/system/sys_motion_path.h"
#include "platform/gpu/gpu_device.h"
#include "platform/gpu/gpu_surface.h"
#include "render/deferred_renderer.h"
#include "render/device.h"
#include "render/shader_source.h"
#include "shell/part_models.h"
#include "sim/run_install.h"
#include "sim/sim_view_runtime.h"
#include "support/shader_files.h"
#include "viewer/scene_render_test.h"
#include "viewer/view_host.h"
#include "viewer/view_scene.h"
#include "viewer/view_sky.h"

namespace kzr_test {
namespace {

class MotionPathDraw : public SceneRenderTest {
protected:
    void SetUp() override
    {
        OpenDevice();
        if (HasFatalFailure())
            return;
        InstallSimRuntime();
        SetViewRuntime(&simRuntime);
        host.InitShaders(nullptr, device.get());
        ASSERT_TRUE(host.GetScene()->IsReady());

        InstallPartModelBuilder();
        const std::vector<std::uint8_t> blob = kzr_fixture::Structure(4, 100.0f, 100.0f);
        PartReadOptions options;
        ASSERT_EQ(vehiclePart.ReadProduct(device.get(), blob.data(), blob.size(), options), S_OK);
        ASSERT_EQ(vehiclePart.BuildModel(device.get(), blob.data(), blob.size()), S_OK);
        SetPartModelBuilder(nullptr);
        vehiclePart.steeringLimit = 30.0f; // a road vehicle
        ownedParts.push_back(ReadFixturePart(kzr_fixture::SystemPart(5, 0xF201)));
        extraParts = {&vehiclePart, ownedParts.back().get()};
        host.SetDocument(document.get());
    }
    void TearDown() override
    {
        CloseWorld();
        vehiclePart.DeleteModels();
        CloseDevice();
        RemoveSimRuntime();
    }

    // One frame half a second after the last, drawn.
    void Frame()
    {
        clock.AdvanceMs(500);
        host.Frame();
        Draw();
    }
    // Whether the point shows the vehicle rather than the green land.
    bool ShowsVehicle(const Vec3d& point)
    {
        const std::vector<std::uint8_t> p = PixelAt(point);
        return !(p[1] > p[0] && p[1] > p[2]);
    }
    // The picture's pixel where the point shows.
    std::vector<std::uint8_t> PixelAt(const Vec3d& point)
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
        const int x = std::clamp(int(std::floor((clip.x / clip.w * 0.5f + 0.5f) * kWidth)), 0, kWidth - 1);
        const int y = std::clamp(int(std::floor((0.5f - clip.y / clip.w * 0.5f) * kHeight)), 0, kHeight - 1);
        return device->GetGpu()->ReadPixels(device->GetBackBuffer(), x, y, 1, 1);
    }

    // A road vehicle part of its own body (and light) model, in the layout.
    void MakeVehiclePart(CKZRParts& part, std::uint32_t id, const std::vector<std::uint8_t>& body,
                         const std::vector<std::uint8_t>& light)
    {
        InstallPartModelBuilder();
        kzr_fixture::PartBlob blob;
        const float surface[5] = {0.0f, 0.0f, 0.0f, 0.0f, 40.0f};
        blob.Header()
            .Id(id)
            .Kind(0x2000, 7, u"車両")
            .Name(u"バス")
            .SecondName(u"バス")
            .Model(id, 64, 64)
            .Surface(1, surface)
            .OutlineRect(-50, -50, 50, 50)
            .ModelSlot(0x1400, body);
        if (!light.empty())
            blob.ModelSlot(0x1404, light);
        const std::vector<std::uint8_t> bytes = blob.End().Take();
        PartReadOptions options;
        ASSERT_EQ(part.ReadProduct(device.get(), bytes.data(), bytes.size(), options), S_OK);
        ASSERT_EQ(part.BuildModel(device.get(), bytes.data(), bytes.size()), S_OK);
        SetPartModelBuilder(nullptr);
        part.steeringLimit = 30.0f; // a road vehicle
        extraParts.push_back(&part);
    }

    CSimViewRuntime simRuntime;
    CKZRParts vehiclePart;
};

TEST_F(MotionPathDraw, TheVehicleIsDrawnWhereItsPathHasTakenIt)
{
    auto* vehicle = dynamic_cast<CKZRStructureCar*>(At(&vehiclePart, Vec3d{700, 0, 600}));
    auto* path = dynamic_cast<CKZRSYSMotionPath*>(At(extraParts[1], Vec3d{1100, 0, 900}));
    ASSERT_NE(vehicle, nullptr);
    ASSERT_NE(path, nullptr);
    path->nodes.assign(2, CMopathNode{});
    path->nodes[1].pos = Vec3d{400, 0, 0};
    path->nodes[0].handleOut = Vec3d{400.0 / 3.0, 0, 0};
    path->nodes[1].handleIn = Vec3d{800.0 / 3.0, 0, 0};
    path->RebuildCurve();
    path->targetID = vehicle->GetObjectId();
    path->motionTime = 0;
    path->speed = 36.0f; // 400 mm in 6 s
    path->startTime = 0;
    path->autoStart = true;
    path->nextMode = 0;
    path->offsetAngle = 0.0f;
    path->fixAngle = false;
    host.Start(true);
    host.StartAtPlanPoint(1300, 900);

    for (int i = 0; i < 2; ++i)
        Frame(); // 1 s: about 60 mm along
    EXPECT_NEAR(vehicle->position.x, 1160.0, 40.0);
    EXPECT_TRUE(ShowsVehicle({vehicle->position.x, 20, 950}));
    EXPECT_FALSE(ShowsVehicle({1430, 20, 950}));
    for (int i = 0; i < 8; ++i)
        Frame(); // 5 s: about 330 mm along
    EXPECT_NEAR(vehicle->position.x, 1430.0, 40.0);
    EXPECT_TRUE(ShowsVehicle({1430, 20, 950}));
    EXPECT_FALSE(ShowsVehicle({1160, 20, 950}));
}

// A vehicle whose light model is a slab on its roof: the slab is drawn into
// the lamp target and brightens the picture there only while the vehicle's
// lights shine (on, and night, or kept on by day).
TEST_F(MotionPathDraw, ARoadVehiclesLightModelShinesByItsLightSettings)
{
    CKZRParts lampPart;
    MakeVehiclePart(lampPart, 6, kzr_fixture::BoxModel(-50, 0, -50, 50, 40, 50),
                    kzr_fixture::BoxModel(-30, 40, -30, 30, 41, 30));
    ASSERT_FALSE(HasFatalFailure());
    auto* vehicle = dynamic_cast<CKZRStructureCar*>(At(&lampPart, Vec3d{1300, 0, 950}));
    ASSERT_NE(vehicle, nullptr);
    host.Start(true);
    host.StartAtPlanPoint(1300, 900);
    ASSERT_TRUE(GetViewSky().IsRunning());

    const Vec3d roof{1300, 41, 950};
    auto brightness = [&] {
        const std::vector<std::uint8_t> p = PixelAt(roof);
        return int(p[0]) + int(p[1]) + int(p[2]);
    };
    struct Case {
        std::int32_t sunType; // 0 day, 3 night
        bool on, offByDay, shown;
    };
    const Case cases[] = {
        {3, true, false, true}, {3, false, false, false}, {0, true, false, true},
        {0, true, true, false}, {3, true, true, true},
    };
    int dark[2] = {-1, -1}; // by day and by night with the lights off
    int lit[2] = {-1, -1};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "sun " << c.sunType << " on " << c.on << " off by day " << c.offByDay);
        GetViewSky().SetSunType(c.sunType, 0.0);
        vehicle->runLightsOn = c.on ? 1 : 0;
        vehicle->runLightsOffByDay = c.offByDay ? 1 : 0;
        Frame();
        Frame();
        EXPECT_EQ(host.GetScene()->GetDrawnLampModelCount(), c.shown ? 1 : 0);
        (c.shown ? lit : dark)[c.sunType == 3] = brightness();
    }
    for (int night = 0; night < 2; ++night) {
        SCOPED_TRACE(night ? "night" : "day");
        ASSERT_GE(dark[night], 0);
        ASSERT_GE(lit[night], 0);
        EXPECT_GT(lit[night], dark[night] + 30);
    }
    CloseWorld();
    lampPart.DeleteModels();
}

// The second angle a motion path gives a road vehicle pitches its body: a
// long flat vehicle with its nose up 30 degrees shows where, lying flat, it
// would leave the land in view.
TEST_F(MotionPathDraw, AVehiclesSecondAngleTiltsItsBody)
{
    CKZRParts flatPart;
    MakeVehiclePart(flatPart, 7, kzr_fixture::BoxModel(-50, 0, -5, 50, 4, 5), {});
    ASSERT_FALSE(HasFatalFailure());
    auto* vehicle = dynamic_cast<CKZRStructureCar*>(At(&flatPart, Vec3d{1300, 0, 950}));
    ASSERT_NE(vehicle, nullptr);
    host.Start(true);
    host.StartAtPlanPoint(1300, 900);
    // 36 along the body from its middle and 2 up, raised by 30 degrees.
    const double c = std::cos(30.0 * kDegreesToRadians), s = std::sin(30.0 * kDegreesToRadians);
    const Vec3d nose{1300 + 36 * c - 2 * s, 36 * s + 2 * c, 950};
    Frame();
    EXPECT_FALSE(ShowsVehicle(nose));
    vehicle->SetRotation(0.0f, 30.0f);
    Frame();
    EXPECT_TRUE(ShowsVehicle(nose));
    EXPECT_TRUE(ShowsVehicle({1300, 2, 950}));
    CloseWorld();
    flatPart.DeleteModels();
}

} // namespace
} // namespace kzr_test
