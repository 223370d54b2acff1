// Driving a train with the real keyboard on a real X display: key presses
// made by the X server's test extension (xdotool) go through the window
// system to the program's windows, the input device and the train, as a
// user's keys do; a virtual game pad drives it the same way. The display has no window manager, as under Xvfb: when a
// focused window of the program goes away the focus falls back to the root
// window, the program counts as inactive, and the keys still come to the
// window under the pointer.
#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/app/app_base.h"
#include "layout/objects/trains/train.h"
#include "platform/input/input_testing.h"
#include "platform/windows/window.h"
#include "platform/windows/window_testing.h"
#include "render/shader_source.h"
#include "shell/document_window.h"
#include "sim/run_fixture.h"
#include "sim/run_install.h"
#include "support/patience.h"
#include "support/shader_files.h"
#include "support/test_windows.h"
#include "viewer/input_device.h"
#include "viewer/view_host.h"
#include "viewer/view_scene.h"
#include "viewer/viewer_test_document.h"
#include "viewer/viewer_world.h"

extern char** environ;

using namespace platform;
using kzr_test::TrainRun;

namespace {

// The test's top-level window does what the main window does on a change of
// the program's activation, and remembers the changes; it counts the key
// presses the document window hands on to it, as to the main window.
class ActivationFrame : public kzr_test::FrameWindow {
public:
    LRESULT WindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) override
    {
        if (msg == WM_ACTIVATEAPP) {
            activations.push_back(wParam != 0);
            CAppBase::Get()->InputDevices().SetAcquire(wParam != 0);
        }
        if (msg == WM_KEYDOWN)
            ++keyPresses;
        return FrameWindow::WindowProc(hwnd, msg, wParam, lParam);
    }
    std::vector<bool> activations;
    int keyPresses = 0;
};

// A window that notes when the display made it the active one.
class ActivatedWindow : public kzr_test::FrameWindow {
public:
    LRESULT WindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) override
    {
        if (msg == WM_ACTIVATE && wParam != WA_INACTIVE)
            activated = true;
        return FrameWindow::WindowProc(hwnd, msg, wParam, lParam);
    }
    bool activated = false;
};

// Runs xdotool with the arguments; its exit status, or -1.
int Xdotool(const std::vector<std::string>& args)
{
    std::vector<std::string> copy = args;
    std::string program = KZR_XDOTOOL;
    std::vector<char*> argv{program.data()};
    for (std::string& a : copy)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0)
        return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

class DriveDisplay : public kzr_test::ViewerDocumentTest {
protected:
    void SetUp() override
    {
        if (std::string(KZR_XDOTOOL).empty())
            GTEST_SKIP() << "xdotool is not installed";
        SetShaderSourceLookup(&kzr_test::ReadSourceShader);
        InstallViewerService();
        InstallSimRuntime();
        pad = AttachVirtualPadForTesting(VirtualPadKind::KnownPad);
        ASSERT_GE(pad, 0);
        InstallInputDeviceService();
        CAppBase::Get()->InputDevices().Init(nullptr, nullptr);
        ASSERT_EQ(CAppBase::Get()->GetResource()->Load(u"kzrqj_r100", false, nullptr), S_OK);
        frameHandle = frame.Make(0, 0, 320, 240);
        ASSERT_TRUE(frameHandle);
        ShowWindow(frameHandle, SW_SHOW);
        ProcessEventsForTesting(100);
        ASSERT_EQ(window.Create(frameHandle, 320, 240), S_OK);
        window.Place(RECT{0, 0, 320, 240});
        ASSERT_TRUE(GetViewHost().GetScene()->IsReady());
        GetViewHost().SetCommandSink([this](int command) { posted.push_back(command); });

        BuildCarModels(window.GetDevice());
        document->SetLayoutSize(3000, 2000);
        const std::vector<CKZRData*> track = Track(1900, 1000, 12);
        train = Train(track[5], 3);
        window.SetDocument(document.get());
        window.SetView(400, 600, 0.5);
    }

    void TearDown() override
    {
        if (std::string(KZR_XDOTOOL).empty())
            return;
        window.SetViewerMode(false);
        GetViewHost().SetCommandSink(nullptr);
        window.Destroy();
        if (world && !world->IsReleased())
            world->ViewerRelease();
        world.reset();
        document.reset();
        CAppBase::Get()->InputDevices().Release();
        CAppBase::Get()->SetInputDevices(nullptr);
        DetachVirtualPadForTesting(pad);
        RemoveSimRuntime();
        SetViewerService(nullptr);
        SetShaderSourceLookup(nullptr);
    }

    // Frames `stepMs` of run time apart, each after the window system's
    // events. The frames are few and far apart in run time: each is drawn.
    void Frames(int n, int stepMs = 16)
    {
        for (int i = 0; i < n; ++i) {
            ProcessEventsForTesting(20);
            clock.AdvanceMs(stepMs);
            window.Frame();
        }
    }
    void Pad(std::uint32_t buttons, int frames = 2, int stepMs = 16)
    {
        SetVirtualPadButtonsForTesting(pad, buttons);
        Frames(frames, stepMs);
    }
    // Keys through the X server, then the frames that see them. The first
    // frame comes once the document window has had every press (a loaded
    // machine may take long to hand a key over, and a key held for fewer
    // frames drives less far). A key let go is given a moment: one seen
    // late holds it for one more short frame.
    void Key(const std::vector<std::string>& args, int frames = 2, int stepMs = 16)
    {
        const int presses = args.front() == "keyup" ? 0 : static_cast<int>(args.size()) - 1;
        const int before = frame.keyPresses;
        ASSERT_EQ(Xdotool(args), 0) << args.front() << " " << args.back();
        if (presses == 0)
            ProcessEventsForTesting(250);
        ASSERT_TRUE(kzr_test::WaitUntil([&] { return frame.keyPresses >= before + presses; },
                                        [] { ProcessEventsForTesting(20); }))
            << "the window did not get " << args.front() << " " << args.back();
        Frames(frames, stepMs);
    }

    ActivationFrame frame;
    HWND frameHandle = nullptr;
    CKZRWindowDoc window;
    CKZRSYSTrain* train = nullptr;
    int pad = -1;
    std::vector<int> posted;
};

TEST_F(DriveDisplay, ArrowKeysOfTheRealKeyboardDriveTheTrainAfterTheFocusFellToTheRoot)
{
    window.SetViewerMode(true, false);
    ASSERT_TRUE(window.IsViewerMode());
    Frames(2);
    CViewerWorld* run = GetViewHost().GetWorld();
    ASSERT_NE(run, nullptr);
    ASSERT_EQ(run->CameraControl().GetActiveObject(), train);
    ASSERT_EQ(TrainRun(*train).cameraModeId, 1);

    // Another window of the program takes the focus and goes away: with no
    // window manager the focus falls to the root window.
    ActivatedWindow other;
    const HWND otherHandle = other.Make(400, 0, 200, 100);
    ASSERT_TRUE(otherHandle);
    // The display tells the program in its own time.
    ShowWindow(otherHandle, SW_SHOW);
    ASSERT_TRUE(kzr_test::WaitUntil([&] { return other.activated; }, [] { ProcessEventsForTesting(20); }))
        << "the other window did not take the focus";
    DestroyWindow(otherHandle);
    kzr_test::WaitUntil([&] { return !frame.activations.empty() && !frame.activations.back(); },
                        [] { ProcessEventsForTesting(20); });
    ASSERT_FALSE(frame.activations.empty());
    ASSERT_FALSE(frame.activations.back()) << "the program counts as inactive";

    // The pointer over the scene: the keys go to the window under it.
    ASSERT_EQ(Xdotool({"mousemove", "160", "120"}), 0);
    Frames(1);

    // → twice: the driver's cab, the rear cab, then the first view from above.
    const struct {
        std::int32_t mode;
        const char16_t* name;
    } steps[] = {{2, u"後方運転台"}, {10, u"運転上空1"}};
    for (const auto& step : steps) {
        Key({"key", "Right"});
        EXPECT_EQ(TrainRun(*train).cameraModeId, step.mode);
        EXPECT_NE(run->CameraControl().GetCaption().find(step.name), std::u16string::npos);
    }

    // ↑ held for a second of run time: the train gathers speed, and the
    // caption shows it.
    ASSERT_EQ(TrainRun(*train).factor, 0.0);
    Key({"keydown", "Up"}, 4, 250);
    Key({"keyup", "Up"}, 1);
    EXPECT_GT(TrainRun(*train).factor, 0.2);
    EXPECT_LT(TrainRun(*train).factor, 0.3);
    EXPECT_NE(run->CameraControl().GetCaption().find(u"運転上空1"), std::u16string::npos);
    EXPECT_EQ(run->CameraControl().GetCaption().find(u"000km/h"), std::u16string::npos);

    // ↓ held brings it back to a stand.
    Key({"keydown", "Down"}, 4, 300);
    Key({"keyup", "Down"}, 1);
    EXPECT_EQ(TrainRun(*train).factor, 0.0);

    // Two taps of → before the next frame are two steps.
    Key({"key", "Right", "Right"}, 3);
    EXPECT_EQ(TrainRun(*train).cameraModeId, 12);

    // The pad: BACK to the next view, up held to gather speed again.
    Pad(0x0020);
    Pad(0);
    EXPECT_EQ(TrainRun(*train).cameraModeId, 13);
    EXPECT_NE(run->CameraControl().GetCaption().find(u"後方運転上空"), std::u16string::npos);
    Pad(0x0001, 4, 250);
    Pad(0);
    EXPECT_GT(TrainRun(*train).factor, 0.2);
    EXPECT_LT(TrainRun(*train).factor, 0.3);

    // Esc leaves the run.
    Key({"key", "Escape"});
    EXPECT_EQ(posted, (std::vector<int>{599}));
}

} // namespace
