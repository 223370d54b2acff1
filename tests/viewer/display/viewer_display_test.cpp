// The viewer in a real document window on a real X display: a layout with
// track, a three-car train and buildings switched into the viewer as the run command
// does, its frames drawn through the window's deferred renderer, Esc asking
// the main window to leave, and the plan back afterwards with the layout as
// it was. Each step's picture is written beside the test's home as a PPM
// file for a person to look at.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "core/app/app_base.h"
#include "layout/document/core/document.h"
#include "platform/gpu/gpu_device.h"
#include "platform/gpu/gpu_surface.h"
#include "platform/input/input_testing.h"
#include "platform/input/keys.h"
#include "platform/windows/window.h"
#include "platform/windows/window_testing.h"
#include "render/device.h"
#include "render/shader_source.h"
#include "shell/document_window.h"
#include "shell/part_models.h"
#include "sim/sound_test_support.h"
#include "sim/viewer_sound.h"
#include "support/shader_files.h"
#include "support/test_windows.h"
#include "viewer/input_device.h"
#include "viewer/view_host.h"
#include "viewer/view_scene.h"
#include "viewer/viewer_test_document.h"
#include "viewer/viewer_world.h"

using namespace platform;

namespace {

class ViewerDisplay : public kzr_test::ViewerDocumentTest {
protected:
    void SetUp() override
    {
        SetShaderSourceLookup(&kzr_test::ReadSourceShader);
        InstallViewerService();
        ASSERT_EQ(CAppBase::Get()->GetResource()->Load(u"kzrqj_r100", false, nullptr), S_OK);
        frameHandle = frame.Make(0, 0, 640, 480);
        ASSERT_TRUE(frameHandle);
        ShowWindow(frameHandle, SW_SHOW);
        ProcessEventsForTesting(100);
        ASSERT_EQ(window.Create(frameHandle, 640, 480), S_OK);
        window.Place(RECT{0, 0, 640, 480});
        ASSERT_TRUE(GetViewHost().GetScene()->IsReady());
        GetViewHost().SetCommandSink([this](int command) { posted.push_back(command); });

        InstallPartModelBuilder();
        const std::vector<std::uint8_t> blob = kzr_fixture::Structure(3, 200.0f, 100.0f);
        PartReadOptions options;
        ASSERT_EQ(building.ReadProduct(window.GetDevice(), blob.data(), blob.size(), options), S_OK);
        ASSERT_EQ(building.BuildModel(window.GetDevice(), blob.data(), blob.size()), S_OK);
        SetPartModelBuilder(nullptr);
        extraParts.push_back(&building);

        BuildCarModels(window.GetDevice());
        document->SetLayoutSize(3000, 2000);
        const std::vector<CKZRData*> track = Track(1900, 1000, 12);
        train = Train(track[5], 3);
        for (int i = 0; i < 4; ++i)
            At(&building, Vec3d{900.0 + 300.0 * i, 0, 760});
        window.SetDocument(document.get());
        window.SetView(400, 600, 0.5);
    }

    void TearDown() override
    {
        window.SetViewerMode(false);
        GetViewHost().SetCommandSink(nullptr);
        window.Destroy();
        // The document's objects point at `building`, a member of this class
        // that goes before the base class frees the document.
        if (world && !world->IsReleased())
            world->ViewerRelease();
        world.reset();
        document.reset();
        building.DeleteModels();
        SetViewerService(nullptr);
        SetShaderSourceLookup(nullptr);
    }

    void Frames(int n)
    {
        for (int i = 0; i < n; ++i) {
            ProcessEventsForTesting(5);
            window.Frame();
        }
    }

    std::vector<std::uint8_t> Picture()
    {
        CXDevice* device = window.GetDevice();
        device->GetWindow()->MakeCurrent();
        return device->GetGpu()->ReadPixels(device->GetBackBuffer(), 0, 0, 640, 480);
    }
    void Save(const std::vector<std::uint8_t>& rgba, const char* name)
    {
        std::ofstream out(std::filesystem::path(KZR_BUILD_DIR) / name, std::ios::binary);
        out << "P6\n640 480\n255\n";
        for (std::size_t i = 0; i + 3 < rgba.size(); i += 4)
            out.write(reinterpret_cast<const char*>(&rgba[i]), 3);
    }

    kzr_test::FrameWindow frame;
    HWND frameHandle = nullptr;
    CKZRWindowDoc window;
    CKZRParts building;
    CKZRSYSTrain* train = nullptr;
    std::vector<int> posted;
};

TEST_F(ViewerDisplay, RunTheLayoutAndComeBackWithEsc)
{
    Frames(2);
    const std::vector<std::uint8_t> plan = Picture();
    Save(plan, "viewer_display_plan.ppm");
    const auto cars = train->cars;

    window.SetViewerMode(true, true);
    ASSERT_TRUE(window.IsViewerMode());
    Frames(3);
    const std::vector<std::uint8_t> scene = Picture();
    Save(scene, "viewer_display_run.ppm");
    EXPECT_NE(scene, plan);
    EXPECT_GT(GetViewHost().GetScene()->GetDrawnStructureCount(), 0);
    EXPECT_EQ(GetViewHost().GetScene()->GetDrawnCarCount(), 3);
    // The sky at the top of the picture.
    EXPECT_GT(scene[640 * 4 + 320 * 4 + 2], scene[640 * 4 + 320 * 4 + 0]);

    // Esc asks the main window once to leave; the window clears the key.
    GpuInputEvent esc;
    esc.kind = GpuInputEvent::kKeyDown;
    esc.key = 0x1B;
    window.OnInput(esc);
    Frames(3);
    EXPECT_EQ(posted, (std::vector<int>{599}));

    // The main window's answer to 599: the plan again, the layout as it was.
    window.SetViewerMode(false);
    Frames(2);
    EXPECT_EQ(Picture(), plan);
    EXPECT_EQ(train->cars, cars);
    EXPECT_FALSE(GetViewHost().IsRunning());

    // Closing the running layout's views ends the run first.
    window.SetViewerMode(true, false);
    Frames(1);
    EXPECT_TRUE(GetViewHost().IsRunning());
    window.CloseViewsOfDocument(document->GetDocumentNumber());
    EXPECT_FALSE(window.IsViewerMode());
    EXPECT_FALSE(GetViewHost().IsRunning());
    EXPECT_EQ(train->cars, cars);
}

// Closing the program closes every view and then drops the documents: the
// run must be over, the layout as it was, before the views go.
TEST_F(ViewerDisplay, ClosingEveryViewDuringARunEndsTheRunFirst)
{
    const auto cars = train->cars;
    window.SetViewerMode(true, false);
    ASSERT_TRUE(window.IsViewerMode());
    Frames(3);
    ASSERT_TRUE(GetViewHost().IsRunning());
    window.CloseAllViews();
    EXPECT_FALSE(window.IsViewerMode());
    EXPECT_FALSE(GetViewHost().IsRunning());
    EXPECT_EQ(GetViewHost().GetWorld(), nullptr);
    EXPECT_EQ(window.GetViewCount(), 0);
    EXPECT_EQ(train->cars, cars);
}

// A click whose press and release both arrive between two frames (a slow
// frame, or a quick click) still acts: the console's side-panel button opens
// the panel, and a second such click closes it.
TEST_F(ViewerDisplay, AClickBetweenTwoFramesStillPressesAConsoleButton)
{
    window.SetViewerMode(true, true);
    ASSERT_TRUE(window.IsViewerMode());
    Frames(2);
    CViewerWorld* world = GetViewHost().GetWorld();
    ASSERT_NE(world, nullptr);
    ASSERT_FALSE(world->IsPanelShown());

    const auto click = [this] {
        kzr_test::SendClickBetweenFrames(window, 640 - 160 + 12, 14);
        Frames(2);
    };
    click();
    EXPECT_TRUE(world->IsPanelShown());
    click();
    EXPECT_FALSE(world->IsPanelShown());
}

// The input devices and the sound as the program has them: a pad's START
// and the F6 key cycle the train under control once per press, Esc leaves the run even
// when the keyboard focus is in another window of the program, and the
// run's sound reaches the mixer (the tests' mixer writes a wave file).
TEST_F(ViewerDisplay, PadStartAndF6CycleTrainsAndTheRunPlaysToTheMixer)
{
    const std::vector<CKZRData*> second = Track(1900, 1400, 12);
    CKZRSYSTrain* other = Train(second[5], 3);
    const int pad = AttachVirtualPadForTesting(VirtualPadKind::KnownPad);
    ASSERT_GE(pad, 0);
    InstallInputDeviceService();
    CAppBase::Get()->InputDevices().Init(nullptr, nullptr);

    window.SetViewerMode(true, false);
    Frames(1);
    CViewerWorld* run = GetViewHost().GetWorld();
    ASSERT_NE(run, nullptr);
    EXPECT_TRUE(GetViewerSound().engine.IsRunning());
    CKZRData* first = run->CameraControl().GetActiveObject();
    ASSERT_TRUE(first == train || first == other);
    CKZRData* next = first == train ? other : train;
    const struct {
        bool start, f6;
        CKZRData* active;
    } steps[] = {{true, false, next},
                 {true, false, next},
                 {false, false, next},
                 {true, false, first},
                 {false, false, first},
                 // F6 from the keyboard the same way, once per press.
                 {false, true, next},
                 {false, true, next},
                 {false, false, next},
                 {false, true, first},
                 {false, false, first}};
    bool f6Down = false;
    for (const auto& step : steps) {
        SetVirtualPadButtonsForTesting(pad, step.start ? 0x0010 : 0);
        if (step.f6 != f6Down)
            SendKeyForTesting(117, step.f6);
        f6Down = step.f6;
        Frames(1);
        EXPECT_EQ(run->CameraControl().GetActiveObject(), step.active) << "step " << (&step - steps);
    }

    // A tap of Esc while the frame window, not the GL window, has the focus.
    SetFocus(frameHandle);
    SendKeyForTesting(VK_ESCAPE, true);
    SendKeyForTesting(VK_ESCAPE, false);
    Frames(1);
    EXPECT_EQ(posted, (std::vector<int>{599}));

    window.SetViewerMode(false);
    Frames(1);
    CAppBase::Get()->InputDevices().Release();
    CAppBase::Get()->SetInputDevices(nullptr);
    DetachVirtualPadForTesting(pad);

    const kzr_test::MixedOutput output = kzr_test::ReadMixedOutput();
    EXPECT_EQ(output.rate, 48000);
    EXPECT_GT(output.left.size(), 0u);
    for (const std::string& line : LogLinesFrom("viewer init"))
        EXPECT_EQ(line.find("sound:"), std::string::npos) << line;
}

} // namespace
