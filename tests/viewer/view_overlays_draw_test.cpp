// The mini-map on real pixels (headless GL, the program's own resource
// package): clicks land where the icons are drawn, the first record under
// the pointer takes the click (points, then trains, then cameras), an empty
// spot flies the free camera there and numeric pad 0 steps back, and the
// eye cursor is drawn centred on the eye.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/app/app_base.h"
#include "layout/objects/base/run/camera_offset.h"
#include "layout/objects/system/sys_camera.h"
#include "platform/gpu/gpu_device.h"
#include "platform/gpu/gpu_surface.h"
#include "render/device.h"
#include "render/shader_source.h"
#include "render/sprite2d.h"
#include "sim/object_run_record.h"
#include "sim/run_states.h"
#include "sim/view_camera_control.h"
#include "support/program_package_scope.h"
#include "support/shader_files.h"
#include "viewer/view_overlays.h"
#include "viewer_test_document.h"

namespace {

constexpr int kWidth = 680;
constexpr int kHeight = 700;
constexpr int kNumpad0 = 96;

// The icon cells' colours (tools/viewer_pictures), as RGB.
constexpr std::uint32_t kPointWhite = 0xFFFFFF;
constexpr std::uint32_t kTrainGreen = 0x40E040;
constexpr std::uint32_t kActiveTrainRed = 0xFF4040;
constexpr std::uint32_t kCameraBlue = 0x40C0FF;
constexpr std::uint32_t kCursorRed = 0xFF3030;
constexpr std::uint32_t kFrameGrey = 0x404040;

class HeldKeys final : public CCameraInputSource {
public:
    bool IsKeyDown(int virtualKey) const override { return keys.count(virtualKey) > 0; }
    std::set<int> keys;
};

// Pixels (top-left origin) of one drawn frame.
struct Picture {
    std::vector<std::uint8_t> rgba;

    std::uint32_t At(int x, int y) const
    {
        const std::uint8_t* p = &rgba[(std::size_t(y) * kWidth + std::size_t(x)) * 4];
        return std::uint32_t(p[0]) << 16 | std::uint32_t(p[1]) << 8 | p[2];
    }
    // The box around every pixel of `rgb` inside [x0, x1) x [y0, y1);
    // count 0 when there is none.
    struct Box {
        int left = kWidth, top = kHeight, right = -1, bottom = -1, count = 0;
        double CentreX() const { return (left + right + 1) / 2.0; }
        double CentreY() const { return (top + bottom + 1) / 2.0; }
    };
    Box Find(std::uint32_t rgb, int x0 = 0, int y0 = 0, int x1 = kWidth, int y1 = kHeight) const
    {
        Box box;
        for (int y = std::max(y0, 0); y < std::min(y1, kHeight); ++y)
            for (int x = std::max(x0, 0); x < std::min(x1, kWidth); ++x)
                if (At(x, y) == rgb) {
                    box.left = std::min(box.left, x), box.right = std::max(box.right, x);
                    box.top = std::min(box.top, y), box.bottom = std::max(box.bottom, y);
                    ++box.count;
                }
        return box;
    }
};

class MiniMapDraw : public kzr_test::ViewerDocumentTest {
protected:
    void SetUp() override
    {
        std::string error;
        surface = platform::HeadlessGpuSurface::Create(kWidth, kHeight, 96.0f, &error);
        ASSERT_TRUE(surface) << error;
        device = std::make_unique<CXDevice>();
        ASSERT_EQ(device->Create(surface.get(), false), S_OK);
        ASSERT_EQ(device->CreateDepthAndStates(), S_OK);
        SetShaderSourceLookup(&kzr_test::ReadSourceShader);
        package.emplace();
        ASSERT_TRUE(package->Loaded());
        std::string vs, ps;
        ASSERT_TRUE(FindShaderSource(u"SPRITE_VSH", vs));
        ASSERT_TRUE(FindShaderSource(u"SPRITE_PSH", ps));
        ASSERT_EQ(shader.Init(device.get(), 0, vs.data(), vs.size(), ps.data(), ps.size()), S_OK);
        SetCameraInputSource(&keys);
    }
    void TearDown() override
    {
        SetCameraInputSource(nullptr);
        map.Release();
        shader.Release();
        SetShaderSourceLookup(nullptr);
        device.reset();
        surface.reset();
        package.reset();
    }

    // A run with the map shown at its place in the window.
    void Open()
    {
        Start();
        map.Init(*document, device.get(), CAppBase::Get()->GetResource());
        map.SetPosition(8.0f, 48.0f);
        map.SetShown(true);
        map.CollectIcons(*world);
    }
    // The map's frame as the viewer's overlay step draws it.
    Picture Draw(const double eye[3])
    {
        EXPECT_EQ(device->BeginFrame(), S_OK);
        device->SetDepthState(4);
        device->SetBlendState(1);
        EXPECT_EQ(shader.SetViewSize(kWidth, kHeight), S_OK);
        map.Draw(device.get(), eye);
        device->GetGpu()->Finish();
        return {device->GetGpu()->ReadPixels(device->GetBackBuffer(), 0, 0, kWidth, kHeight)};
    }
    // Where a layout point lies in the window, and the 16-pixel icon
    // square whose top-left corner is there.
    double WindowX(double x) const { return 8.0 + x * map.GetScale(); }
    double WindowY(double z) const { return 48.0 + z * map.GetScale(); }
    Picture::Box InIconSquare(const Picture& picture, std::uint32_t rgb, const Vec3d& at) const
    {
        const int x = int(WindowX(at.x)), y = int(WindowY(at.z));
        return picture.Find(rgb, x, y, x + 17, y + 17);
    }
    // A layout scale the objects can be placed by before the map exists.
    double PlannedScale() const
    {
        return double(CViewMiniMap::kPictureSize) / double(std::max(document->GetWidth(), document->GetDepth()));
    }

    std::unique_ptr<platform::HeadlessGpuSurface> surface;
    std::unique_ptr<CXDevice> device;
    CXSprite2DShader shader;
    HeldKeys keys;
    CViewMiniMap map;
    std::optional<kzr_test::ProgramPackageScope> package;
};

TEST_F(MiniMapDraw, TheMapStandsAtItsPlaceWithItsFrame)
{
    Track(1000.0, 1000.0, 20);
    Open();
    const double eye[3] = {-5000.0, 0.0, -5000.0}; // the cursor off the map
    const Picture picture = Draw(eye);
    ASSERT_EQ(map.MapWidth(), 640.0f);
    const Picture::Box frame = picture.Find(kFrameGrey);
    EXPECT_EQ(frame.left, 8);
    EXPECT_EQ(frame.top, 48);
    EXPECT_NEAR(frame.right, 8 + 639, 1);
    EXPECT_NEAR(frame.bottom, 48 + 639, 1);
    EXPECT_EQ(picture.At(7, 100), 0u) << "left of the map";
    EXPECT_EQ(picture.At(100, 47), 0u) << "above the map";
    // The track runs from x 1000 along z 1000.
    const Picture::Box track = picture.Find(0xF7B610);
    ASSERT_GT(track.count, 0);
    EXPECT_NEAR(track.right, WindowX(1000.0), 2.0) << track.left;
    EXPECT_NEAR(track.CentreY(), WindowY(1000.0), 2.0);
}

// A point, a train and a camera drawn on one spot: the camera is drawn on
// top, yet the point takes a click there; hidden one after another, the
// train and then the camera take it, and with none left the free camera
// flies there.
TEST_F(MiniMapDraw, OnOneSpotThePointThenTheTrainThenTheCameraTakeTheClick)
{
    const std::vector<CKZRData*> rails = Track(1000.0, 1000.0, 20);
    CKZRSYSTrain* train = Train(rails[5], 3);
    ASSERT_TRUE(train->placed);
    const Vec3d at = train->GetHeadPoint();
    auto& pointPart = *ownedParts.emplace_back(kzr_test::ReadFixturePart(kzr_fixture::PointRail(110)));
    extraParts.push_back(&pointPart);
    CKZRData* point = At(&pointPart, at);
    CKZRData* camera = At(cameraPart.get(), at);
    Open();
    ASSERT_EQ(map.Icons().size(), 3u);
    ASSERT_EQ(map.Icons()[0].object, point);
    CViewCameraControl& control = world->CameraControl();
    CKZRSYSTrain* runningTrain = world->Trains().front();
    const double eye[3] = {-5000.0, 0.0, -5000.0};

    Picture picture = Draw(eye);
    // All three are drawn in the icon square at the spot; the camera's
    // pixels are on top, and the click goes to one of them.
    const Picture::Box cameraPixels = InIconSquare(picture, kCameraBlue, at);
    ASSERT_GT(cameraPixels.count, 0);
    EXPECT_GT(InIconSquare(picture, kPointWhite, at).count, 0);
    EXPECT_GT(InIconSquare(picture, kTrainGreen, at).count + InIconSquare(picture, kActiveTrainRed, at).count, 0);
    EXPECT_EQ(picture.Find(kCameraBlue).count, cameraPixels.count) << "nowhere else";
    const int x = cameraPixels.left, y = cameraPixels.top;
    const auto click = [&] {
        map.CollectIcons(*world);
        picture = Draw(eye);
        return map.MouseInput(*world, x, y, 0);
    };

    CKZRData* viewedBefore = control.GetViewObject();
    ASSERT_TRUE(click());
    EXPECT_EQ(runtime.switchedPoints, (std::vector<std::int32_t>{point->GetObjectId()}));
    EXPECT_EQ(control.GetViewObject(), viewedBefore);

    // What the run shows is its own: this run's records (the recording
    // runtime keeps none).
    CRunStates run{*document};
    SetViewerVisible(*point, false);
    ASSERT_TRUE(click());
    EXPECT_EQ(InIconSquare(picture, kPointWhite, at).count, 0);
    EXPECT_EQ(control.GetViewObject(), runningTrain);
    EXPECT_EQ(control.GetActiveObject(), runningTrain);
    EXPECT_EQ(runtime.switchedPoints.size(), 1u);

    SetViewerVisible(*runningTrain, false);
    control.SetView(nullptr);
    ASSERT_TRUE(click());
    EXPECT_EQ(InIconSquare(picture, kTrainGreen, at).count + InIconSquare(picture, kActiveTrainRed, at).count, 0);
    EXPECT_EQ(control.GetViewObject()->id, camera->id);

    for (CKZRSYSCamera* running : world->Cameras())
        SetViewerVisible(*running, false);
    ASSERT_TRUE(click());
    EXPECT_EQ(picture.Find(kCameraBlue).count, 0);
    EXPECT_EQ(control.GetViewObject(), nullptr) << "nothing left under the pointer: the free camera";
    EXPECT_NEAR(control.GetGlobalEye().x, (x - 8) / map.GetScale(), 1e-3);
    EXPECT_NEAR(control.GetGlobalEye().z, (y - 48) / map.GetScale(), 1e-3);
}

// While a train is viewed, a click on an empty spot of the drawn map flies
// the free camera there: the cursor is then drawn over the clicked pixel,
// and numeric pad 0 brings the train's view back.
TEST_F(MiniMapDraw, AnEmptyClickFliesTheFreeCameraAndNumpadZeroReturns)
{
    const std::vector<CKZRData*> rails = Track(1000.0, 1000.0, 20);
    Train(rails[5], 3);
    Open();
    CViewCameraControl& control = world->CameraControl();
    CKZRSYSTrain* train = world->Trains().front();
    control.SetView(train);
    Frames(1);
    Picture picture = Draw(world->RenderCamera().m_eye);
    // An empty spot: only the dark ground there, nothing of the cursor.
    const int x = int(WindowX(3000.0)), y = int(WindowY(2000.0));
    ASSERT_LT(y, int(48.0f + map.MapDepth()));
    const std::uint32_t ground = picture.At(x, y);
    EXPECT_LT(ground & 0xFF, 0x10u) << std::hex << ground;
    EXPECT_EQ(picture.Find(kCursorRed, x - 12, y - 12, x + 12, y + 12).count, 0);

    ASSERT_TRUE(map.MouseInput(*world, x, y, 0));
    EXPECT_TRUE(map.MouseInput(*world, x + 50, y + 50, 1)) << "held: the map keeps the mouse";
    EXPECT_EQ(control.GetViewObject(), nullptr);
    Frames(1);
    picture = Draw(world->RenderCamera().m_eye);
    const Picture::Box cursor = picture.Find(kCursorRed, x - 12, y - 12, x + 13, y + 13);
    ASSERT_GT(cursor.count, 0);
    EXPECT_NEAR(cursor.CentreX(), x, 1.0);
    EXPECT_NEAR(cursor.CentreY(), y, 1.0);

    keys.keys = {kNumpad0};
    Frames(1);
    keys.keys.clear();
    Frames(1);
    EXPECT_EQ(control.GetViewObject(), train);
}

TEST_F(MiniMapDraw, TheCursorIsDrawnCentredOnTheEye)
{
    Track(1000.0, 1000.0, 20);
    Open();
    const struct {
        double x, z;
    } eyes[] = {{2500.0, 2500.0}, {1234.5, 3210.25}, {3990.0, 5.0}};
    for (const auto& e : eyes) {
        SCOPED_TRACE(std::to_string(e.x) + ", " + std::to_string(e.z));
        const double eye[3] = {e.x, 300.0, e.z};
        const Picture picture = Draw(eye);
        const Picture::Box cursor = picture.Find(kCursorRed);
        ASSERT_GT(cursor.count, 0);
        EXPECT_NEAR(cursor.CentreX(), WindowX(e.x), 1.0);
        EXPECT_NEAR(cursor.CentreY(), WindowY(e.z), 1.0);
        EXPECT_LE(cursor.right - cursor.left + 1, 20);
    }
}

} // namespace
