// The viewer camera controller in a run: active and view slots with their
// events, the two histories, the camera keys, the captions, and trains
// that leave the run (coupled away, or split off and deleted at release).
#include "sim/view_camera_control.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "core/base/text.h"
#include "layout/objects/system/sys_camera.h"
#include "platform/input/input_testing.h"
#include "viewer/input_device.h"
#include "viewer_test_document.h"

namespace {

using kzr_test::RecordingRuntime;
using kzr_test::ViewerDocumentTest;

constexpr int kNumpadDot = 110, kNumpad0 = 96, kNumpad8 = 104;

class ScriptedInput final : public CCameraInputSource {
public:
    bool IsKeyDown(int virtualKey) const override { return keys.count(virtualKey) > 0; }
    std::set<int> keys;
};

// What the controller told the objects, as "active+ name" and so on.
class NotifyingRuntime : public RecordingRuntime {
public:
    void NotifyActive(CKZRData& object, bool on) override { events.push_back(Text("active", object, on)); }
    void NotifyView(CKZRData& object, bool on) override { events.push_back(Text("view", object, on)); }
    static std::string Text(const char* what, CKZRData& object, bool on)
    {
        return std::string(what) + (on ? "+ " : "- ") + std::to_string(object.GetObjectId());
    }
    std::vector<std::string> events;
};

class CameraControlTest : public ViewerDocumentTest {
protected:
    CameraControlTest() { SetViewRuntime(&notifying); }
    // The run ends while the notifying runtime still lives.
    ~CameraControlTest() override
    {
        if (world && !world->IsReleased())
            world->ViewerRelease();
        SetViewRuntime(&runtime);
    }

    std::string Event(const char* what, CKZRData* object, bool on) { return NotifyingRuntime::Text(what, *object, on); }
    // A run with two trains, a camera and a point-like second camera.
    void StartWithObjects()
    {
        const std::vector<CKZRData*> track = Track(1000, 1000, 30);
        trainA = Train(track[4], 3);
        trainB = Train(track[20], 3);
        cameraC = At(cameraPart.get(), Vec3d{500, 0, 500});
        cameraD = At(cameraPart.get(), Vec3d{600, 0, 500});
        Start();
        control = &world->CameraControl();
        control->SetActive(trainA);
        control->SetView(trainA, false);
        notifying.events.clear();
    }

    NotifyingRuntime notifying;
    CViewCameraControl* control = nullptr;
    CKZRSYSTrain *trainA = nullptr, *trainB = nullptr;
    CKZRData *cameraC = nullptr, *cameraD = nullptr;
};

// [SECTION] Focus and view

TEST_F(CameraControlTest, SetViewRecordsAndNotifiesOnlyWhenTheViewChanges)
{
    StartWithObjects();
    ASSERT_EQ(control->GetViewObject(), trainA);
    control->SetView(trainA, true);
    EXPECT_TRUE(notifying.events.empty()) << "the object already viewed";
    EXPECT_TRUE(control->IsEmptyViewHistory());

    control->SetView(cameraC, true);
    EXPECT_EQ(notifying.events, (std::vector<std::string>{Event("view", trainA, false), Event("view", cameraC, true)}));
    EXPECT_EQ(control->GetViewObject(), cameraC);

    notifying.events.clear();
    control->SetView(nullptr, true);
    EXPECT_TRUE(control->IsViewGlobal());
    EXPECT_EQ(control->GetViewObject(), nullptr);
    // Null while global records the global camera and stays global.
    control->SetView(nullptr, true);
    EXPECT_TRUE(control->IsViewGlobal());
    EXPECT_EQ(notifying.events, (std::vector<std::string>{Event("view", cameraC, false)}));

    // Back: the global camera state, then the camera, then the train.
    EXPECT_TRUE(control->BackViewHistory());
    EXPECT_TRUE(control->IsViewGlobal());
    EXPECT_TRUE(control->BackViewHistory());
    EXPECT_EQ(control->GetViewObject(), cameraC);
    EXPECT_TRUE(control->BackViewHistory());
    EXPECT_EQ(control->GetViewObject(), trainA);
    EXPECT_FALSE(control->BackViewHistory());
}

// Trains and the four other kinds are told apart: making a train active
// tells only the old train, making a camera active tells only the other
// kinds; the slots of the other group are cleared without a word.
TEST_F(CameraControlTest, SetActiveNotifiesOnlyItsOwnGroup)
{
    StartWithObjects();
    ASSERT_EQ(control->GetActiveObject(), trainA);
    struct Step {
        CKZRData* object;
        std::vector<std::string> events;
    };
    const Step steps[] = {
        {cameraC, {Event("active", cameraC, true)}},
        {cameraD, {Event("active", cameraC, false), Event("active", cameraD, true)}},
        {trainB, {Event("active", trainB, true)}},
        {trainA, {Event("active", trainB, false), Event("active", trainA, true)}},
        {trainA, {Event("active", trainA, true)}},
    };
    int i = 0;
    for (const Step& step : steps) {
        notifying.events.clear();
        control->SetActive(step.object);
        EXPECT_EQ(notifying.events, step.events) << "step " << i;
        EXPECT_EQ(control->GetActiveObject(), step.object) << "step " << i++;
    }
}

// A back step passes over a deleted object and a train without cars and
// makes the train it lands on active too.
TEST_F(CameraControlTest, BackStepsOverDeletedObjectsAndEmptyTrains)
{
    CKZRSYSTrain* empty = Train(nullptr, 0);
    StartWithObjects();
    CKZRData* gone = Make(cameraPart.get()); // not in the run's lists
    control->SetView(cameraC, false);
    control->PushViewHistory(trainB);
    control->PushViewHistory(empty);
    control->PushViewHistory(gone);
    {
        CUndoGroupScope group(&document->Undo(), 10);
        list->DeleteObject(gone);
    }
    control->SetActive(cameraC);
    notifying.events.clear();

    EXPECT_TRUE(control->BackViewHistory());
    EXPECT_EQ(control->GetViewObject(), trainB);
    EXPECT_EQ(control->GetActiveObject(), trainB);
    EXPECT_EQ(notifying.events, (std::vector<std::string>{Event("active", trainB, true), Event("view", cameraC, false),
                                                          Event("view", trainB, true)}));
    EXPECT_TRUE(control->IsEmptyViewHistory());
    EXPECT_FALSE(control->BackViewHistory());
}

// A test run notifies and fills the slots but shows the free camera for
// the whole run.
TEST_F(CameraControlTest, ATestRunKeepsTheFreeCamera)
{
    StartWithObjects();
    control->StartAtPlanPoint(2000, 3000);
    EXPECT_TRUE(control->IsTestRun());
    control->SetView(cameraC, false);
    EXPECT_EQ(notifying.events.back(), Event("view", cameraC, true));
    EXPECT_EQ(control->GetViewObject(), nullptr);
    world->ViewerFrame({});
    const CViewCamera& camera = world->RenderCamera();
    EXPECT_DOUBLE_EQ(camera.m_eye[0], 2000);
    EXPECT_DOUBLE_EQ(camera.m_eye[1], 120);
    EXPECT_DOUBLE_EQ(camera.m_eye[2], 3600);
    EXPECT_DOUBLE_EQ(camera.m_target[2], 3300);
}

// PopGCHistory switches to the global camera without touching the slots:
// clearing the flag shows the object viewed before, with no event.
TEST_F(CameraControlTest, SetViewGlobalOffAfterPopGCHistoryReturnsToTheViewedObject)
{
    StartWithObjects();
    control->SetView(cameraC, false);
    control->SetGlobalCameraPos(Vec3d{10, 20, 30}, Vec3d{10, 20, 0});
    control->SetFOV(30.0f);
    control->PushGCHistory();
    control->SetGlobalCameraPos(Vec3d{500, 500, 500}, Vec3d{0, 0, 0});
    control->SetFOV(60.0f);
    notifying.events.clear();
    control->PopGCHistory();
    EXPECT_TRUE(control->IsViewGlobal());
    EXPECT_TRUE(control->IsEmptyGCHistory());
    EXPECT_EQ(control->GetGlobalEye().z, 30.0);
    EXPECT_EQ(control->GetFOV(), 30.0f);
    control->PopGCHistory(); // empty: nothing
    control->SetViewGlobal(false);
    EXPECT_EQ(control->GetViewObject(), cameraC);
    EXPECT_TRUE(notifying.events.empty());
}

// A coupling that keeps the viewed and active train's cars in another
// train moves both references to it silently; a train in neither slot
// changes nothing.
TEST_F(CameraControlTest, CouplingPassesFocusAndViewToTheRemainingTrain)
{
    StartWithObjects();
    ASSERT_EQ(control->GetViewObject(), trainA);
    control->ReplaceTrain(trainA, trainB);
    EXPECT_EQ(control->GetViewObject(), trainA);
    EXPECT_EQ(control->GetActiveObject(), trainA);
    control->ReplaceTrain(trainB, trainA);
    EXPECT_EQ(control->GetViewObject(), trainB);
    EXPECT_EQ(control->GetActiveObject(), trainB);
    EXPECT_TRUE(notifying.events.empty());
}

TEST_F(CameraControlTest, MoveGlobalCameraToKeepsTheViewingVector)
{
    StartWithObjects();
    control->SetGlobalCameraPos(Vec3d{0, 100, 0}, Vec3d{30, 60, -40});
    control->MoveGlobalCameraTo(Vec3d{700, 200, 900});
    EXPECT_EQ(control->GetGlobalEye().x, 700.0);
    EXPECT_EQ(control->GetGlobalTarget().x, 730.0);
    EXPECT_EQ(control->GetGlobalTarget().y, 160.0);
    EXPECT_EQ(control->GetGlobalTarget().z, 860.0);
}

// [SECTION] Caption

TEST_F(CameraControlTest, CaptionsNameTheView)
{
    StartWithObjects();
    trainA->name = u"急行";
    trainA->maxSpeed = 120.0f;
    notifying.speeds[trainA] = 0.5;
    CViewCamera camera;
    control->UpdateRenderCamera(camera);
    EXPECT_EQ(control->GetCaption(), u"急行[--] 060km/h");
    notifying.speeds[trainA] = 0.004;
    control->UpdateRenderCamera(camera);
    EXPECT_EQ(control->GetCaption(), u"急行[--] 000km/h");

    cameraC->name = u"駅前";
    control->SetView(cameraC, false);
    control->UpdateRenderCamera(camera);
    EXPECT_EQ(control->GetCaption(), u"駅前");
    cameraC->name = std::u16string(300, u'あ');
    control->UpdateRenderCamera(camera);
    EXPECT_EQ(control->GetCaption(), std::u16string(259, u'あ'));
    cameraC->name.clear();
    control->UpdateRenderCamera(camera);
    EXPECT_EQ(control->GetCaption(), u"");

    control->SetView(nullptr, false);
    control->UpdateRenderCamera(camera);
    EXPECT_EQ(control->GetCaption(), u"システムカメラ");
    EXPECT_TRUE(control->LabelsAllowed());
}

// [SECTION] Camera keys

// Numeric pad . bookmarks the free camera; after a flight numeric pad 0
// goes back to it, and pressed again on the empty history resets the
// camera to where it was placed.
TEST_F(CameraControlTest, BookmarkFlyAndStepBack)
{
    StartWithObjects();
    ScriptedInput keys;
    control->Init(document.get(), &keys);
    control->SetGlobalCameraPos(Vec3d{100, 300, 100}, Vec3d{100, 300, 0});
    ASSERT_TRUE(control->IsViewGlobal() || control->GetViewObject() == nullptr);
    double t = 1.0;
    auto frame = [&](std::set<int> down) {
        keys.keys = std::move(down);
        CameraFrameInput input;
        input.time = (t += 1.0 / 60.0);
        SetCameraFrameInput(input);
        control->UpdateCamera();
    };
    frame({kNumpadDot});
    frame({kNumpadDot});
    frame({});
    ASSERT_FALSE(control->IsEmptyViewHistory());
    for (int i = 0; i < 30; ++i)
        frame({kNumpad8});
    for (int i = 0; i < 120; ++i)
        frame({});
    const double flown = control->GetGlobalEye().z;
    EXPECT_LT(flown, 0.0);
    // One record only: the key was held for two frames.
    frame({kNumpad0});
    EXPECT_EQ(control->GetGlobalEye().z, 100.0);
    EXPECT_TRUE(control->IsEmptyViewHistory());
    frame({});
    for (int i = 0; i < 30; ++i)
        frame({kNumpad8});
    for (int i = 0; i < 120; ++i)
        frame({});
    EXPECT_LT(control->GetGlobalEye().z, 0.0);
    frame({kNumpad0});
    EXPECT_EQ(control->GetGlobalEye().z, 100.0) << "reset to the placed eye";
    frame({});
}

// [SECTION] Trains leaving the run

// A train split off and made active and viewed is deleted at release:
// nothing keeps it, the history holds its id only, and a second run starts
// and steps cleanly (the sanitizers watch for a dangling pointer).
TEST_F(CameraControlTest, ASplitOffTrainDeletedAtReleaseLeavesNothingBehind)
{
    StartWithObjects();
    auto* split = dynamic_cast<CKZRSYSTrain*>(Make(trainPart.get()));
    ASSERT_NE(split, nullptr);
    split->cars.push_back(trainA->cars.back());
    split->cars.back()->train = split;
    trainA->cars.pop_back();
    world->AddTrain(split);
    control->SetActive(split);
    control->SetView(split, true);
    control->PushViewHistory(split);
    const std::uint32_t splitId = split->id;
    Frames(2);
    world->ViewerRelease();
    EXPECT_EQ(list->FindById(splitId), nullptr);
    EXPECT_EQ(control->GetActiveObject(), nullptr);
    EXPECT_EQ(control->GetViewObject(), nullptr);
    EXPECT_FALSE(control->BackViewHistory()) << "the split train's record leads nowhere";

    Start();
    Frames(3);
    EXPECT_EQ(world->CameraControl().GetActiveObject(), trainA);
    EXPECT_TRUE(world->CameraControl().IsEmptyViewHistory());
    world->ViewerRelease();
}

} // namespace

namespace {

// The viewer frame hands the wheel, the mouse and the settings to the free
// camera: a notch moves it forward, a drag turns it, and nothing moves
// while the interface holds the mouse.
TEST_F(CameraControlTest, TheFrameDrivesTheFreeCamera)
{
    StartWithObjects();
    CAppSettings& settings = CAppBase::Get()->MutableSettings();
    settings.viewFlick = settings.viewDrag = 1.0;
    control->SetViewGlobal(true);
    control->SetGlobalCameraPos(Vec3d{500, 400, 500}, Vec3d{500, 400, 0});
    ViewerFrameInput input;
    input.mouseWheel = 1.0f;
    input.imguiWantsMouse = true;
    Frames(1, input);
    Frames(120);
    EXPECT_EQ(control->GetGlobalEye().z, 500.0);
    input.imguiWantsMouse = false;
    Frames(1, input);
    Frames(120);
    EXPECT_NEAR(control->GetGlobalEye().z, 500.0 - 76.0, 0.5);
    ViewerFrameInput drag;
    drag.leftDown = true;
    drag.mouseX = 100;
    Frames(1, drag);
    drag.mouseX = 200;
    Frames(1, drag);
    drag.leftDown = false;
    Frames(1, drag);
    const Vec3d look = control->GetGlobalTarget() - control->GetGlobalEye();
    EXPECT_LT(look.x, -1.0) << "turned";
    EXPECT_EQ(world->RenderCamera().m_eye[2], control->GetGlobalEye().z);
}

// Pad 0's shoulder buttons on a virtual controller, read by the input device
// as the program reads them: RB and LB turn the free camera opposite ways,
// and a shoulder withheld by the layout's script turns nothing.
TEST_F(CameraControlTest, PadShouldersTurnTheFreeCameraThroughTheController)
{
    InstallInputDeviceService();
    CInputDevice& device = GetInputDevice();
    ASSERT_TRUE(device.Init(nullptr, nullptr));
    const int pad = platform::AttachVirtualPadForTesting(platform::VirtualPadKind::KnownPad);
    struct Cleanup {
        int pad;
        ~Cleanup()
        {
            if (pad >= 0)
                platform::DetachVirtualPadForTesting(pad);
            GetInputDevice().Release();
            SetCameraInputSource(nullptr);
            CAppBase::Get()->SetInputDevices(nullptr);
        }
    } cleanup{pad};
    ASSERT_GE(pad, 0);
    StartWithObjects();
    control->SetViewGlobal(true);
    std::uint8_t* flags = document->GamepadButtonFlags(0);
    ASSERT_NE(flags, nullptr);

    // The sideways part of the view after a second with the buttons held,
    // from the same place looking along -z.
    const auto turnWith = [&](std::uint32_t buttons) {
        control->SetGlobalCameraPos(Vec3d{500, 400, 500}, Vec3d{500, 400, 0});
        platform::SetVirtualPadButtonsForTesting(pad, buttons);
        for (int i = 0; i < 60; ++i) {
            device.Poll();
            Frames(1);
        }
        platform::SetVirtualPadButtonsForTesting(pad, 0);
        // Let the turn's speed die away.
        for (int i = 0; i < 120; ++i) {
            device.Poll();
            Frames(1);
        }
        const Vec3d look = control->GetGlobalTarget() - control->GetGlobalEye();
        return look.x / std::sqrt(look.x * look.x + look.z * look.z);
    };
    const double right = turnWith(0x0200);
    const double left = turnWith(0x0100);
    EXPECT_GT(std::fabs(right), 0.05) << "RB turned the view";
    EXPECT_LT(right * left, 0.0) << "LB turns the other way";
    EXPECT_NEAR(left, -right, 0.02);
    // Withheld, RB leaves the view as it was but for the last of LB's
    // turn dying away.
    flags[9] = 1;
    EXPECT_NEAR(turnWith(0x0200), 0.0, std::fabs(right) * 0.01);
    flags[9] = 0;
}

} // namespace
