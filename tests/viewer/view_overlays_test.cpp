// The console bar and the mini-map of a run: the status text, which button
// a click reaches, auto-hide, and what the mini-map records and does with a
// click. Without a device the overlays draw nothing but take the mouse.
// The pictures all three overlays name are in the program's package.
#include "viewer/view_overlays.h"

#include <gtest/gtest.h>

#include <cmath>

#include <string>
#include <vector>

#include "core/app/app_base.h"
#include "core/store/resource_package.h"
#include "layout/objects/system/sys_camera.h"
#include "platform/encoding/utf.h"
#include "render/image_atlas.h"
#include "sim/view_camera_control.h"
#include "support/program_package_scope.h"
#include "viewer_test_document.h"

namespace {

using kzr_test::ViewerDocumentTest;

// The bar's width in the tests. Button positions are given as offsets from its right edge, so
// kWidth - 20 is x 980.
constexpr int kWidth = 1000;
// Values that show the status text's number format: one decimal in seven characters padded with
// zeros. 300.0625 rounds to 00300.1, and the sign of -2.0 takes one of the places, giving -0002.0.
const double kEye[3] = {1.5, -2.0, 300.0625};

// [SECTION] Console bar

class ConsoleTest : public ViewerDocumentTest {
protected:
    void SetUp() override
    {
        console.Init(*document, nullptr, nullptr);
        ConsoleActions actions;
        // Each action appends a line to `done`, so a test sees which actions ran, in what order
        // and how often.
        actions.postCommand = [this](int c) { done.push_back("command " + std::to_string(c)); };
        actions.showMainWindow = [this](int c) { done.push_back("show " + std::to_string(c)); };
        // Asked through the callback, so a test can change `maximised` between clicks without
        // setting the actions again.
        actions.mainWindowMaximised = [this] { return maximised; };
        actions.toggleSidePanel = [this] {
            done.push_back("panel");
            return true;
        };
        actions.toggleObjectLabels = [this] {
            done.push_back("labels");
            return true;
        };
        actions.toggleMiniMap = [this] { done.push_back("map"); };
        console.SetActions(actions);
        // The last argument turns auto-hide on or off. A test that needs other values calls Frame
        // again.
        console.Frame(kWidth, 0.0, u"TRAIN_1[運転上空1] 011km/h", kEye, false);
    }
    // A press and release at (x, y): what the buttons did.
    std::vector<std::string> ClickAt(int x, int y)
    {
        // Emptied first, so the result holds this one click and nothing of an earlier one.
        done.clear();
        console.MouseInput(x, y, true, false, false);
        console.MouseInput(x, y, false, true, false);
        return done;
    }

    CViewConsole console;
    std::vector<std::string> done;
    bool maximised = false;
};

TEST_F(ConsoleTest, StatusTextNamesTheLayoutTheViewAndTheEye)
{
    // A layout without a title is named by its base name, so the expected text has to make the
    // same choice.
    const std::u16string name = document->GetTitle().empty() ? document->GetBaseName() : document->GetTitle();
    EXPECT_EQ(console.GetStatusText(), name + u" TRAIN_1[運転上空1] 011km/h  [00001.5, -0002.0, 00300.1]");
    EXPECT_EQ(console.GetShownState(), CViewConsole::kShown) << "auto-hide off: always shown";
}

TEST_F(ConsoleTest, EachButtonActsOnceAndTheLowestSlotWinsWhereTwoMeet)
{
    struct Case {
        const char* what;
        int x, y;
        bool maximised;
        std::vector<std::string> done;
    };
    // x 968 (kWidth - 32) lies on two buttons, and the single expected entry shows that one of
    // them acts. The spot at kWidth - 50 has two rows because its action depends on whether the
    // window is maximised: show 3 if not, show 9 if so.
    const Case cases[] = {
        {"leave the viewer", kWidth - 20, 10, false, {"command 599"}},
        {"maximise", kWidth - 50, 10, false, {"show 3"}},
        {"restore when maximised", kWidth - 50, 10, true, {"show 9"}},
        {"minimise", kWidth - 80, 10, false, {"show 6"}},
        {"side panel", kWidth - 150, 10, false, {"panel"}},
        {"labels", kWidth - 180, 10, false, {"labels"}},
        {"mini-map", kWidth - 210, 10, false, {"map"}},
        // The edge shared by the leave and maximise buttons.
        {"shared edge", kWidth - 32, 10, false, {"command 599"}},
        {"between buttons", kWidth - 120, 10, false, {}},
        {"below the bar", kWidth - 20, 40, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Has to be set before the click, as the maximise button's action depends on it.
        maximised = c.maximised;
        // The whole list is compared: a button acting on both the press and the release, or two
        // buttons acting at once, would leave two entries and fail.
        EXPECT_EQ(ClickAt(c.x, c.y), c.done);
    }
}

TEST_F(ConsoleTest, APressReportsWhetherItIsOverAButton)
{
    EXPECT_TRUE(console.MouseInput(kWidth - 20, 10, true, false, false));
    EXPECT_TRUE(console.GetButton(0).highlighted);
    // The second press comes without a release between. It must return false although y 10 is on
    // the bar, and must take the highlight off button 0.
    EXPECT_FALSE(console.MouseInput(300, 10, true, false, false)) << "on the bar outside the buttons";
    EXPECT_FALSE(console.GetButton(0).highlighted);
}

TEST_F(ConsoleTest, WithAutoHideTheBarShowsWithin128PixelsOfTheTop)
{
    console.Frame(kWidth, 0.0, u"", kEye, true);
    // The limit itself still counts as near: y 128 shows the bar and y 129 hides it. The pointer
    // goes out a second time to check that a bar once shown hides again.
    console.MouseInput(500, 129, false, false, true);
    EXPECT_EQ(console.GetShownState(), CViewConsole::kHidden);
    console.MouseInput(500, 128, false, false, true);
    EXPECT_EQ(console.GetShownState(), CViewConsole::kShown);
    console.MouseInput(500, 129, false, false, true);
    EXPECT_EQ(console.GetShownState(), CViewConsole::kHidden);
    // Hidden, a click over where a button is does nothing.
    done.clear();
    console.MouseInput(kWidth - 20, 200, false, true, true);
    EXPECT_TRUE(done.empty());
}

// [SECTION] Mini-map

class MiniMapTest : public ViewerDocumentTest {
protected:
    // Place the objects before calling this: the icons are collected once, here, from the world
    // that Start makes. The map goes to (8, 48), the offsets that WindowX and WindowY add.
    void Open()
    {
        Start();
        map.Init(*document, nullptr, nullptr);
        map.SetPosition(8.0f, 48.0f);
        map.SetShown(true);
        map.CollectIcons(*world);
    }
    // The window point over a layout point.
    int WindowX(double x) const { return int(8.0 + x * map.GetScale()) + 1; }
    // The added pixel puts the click just past the point, so it maps back to at most 1 / scale
    // layout units beyond it. At a scale of 0.25, x 3000 gives 8 + 750 + 1 = 759 in WindowX, and
    // (759 - 8) / 0.25 is 3004.
    int WindowY(double z) const { return int(48.0 + z * map.GetScale()) + 1; }

    CViewMiniMap map;
};

TEST_F(MiniMapTest, TrainsComeBeforeCamerasAndTakeTheClickWhereTheyMeet)
{
    const std::vector<CKZRData*> rails = Track(1000.0, 1000.0, 20);
    CKZRSYSTrain* train = Train(rails[5], 3);
    ASSERT_TRUE(train->placed);
    // The train's icon stands at its head on the track, not at the train
    // object's own position (which a run does not move).
    const Vec3d at = train->GetHeadPoint();
    // Guards the position checks below: if the head stood near the object's own position, they
    // could not tell which of the two the icon uses.
    ASSERT_GT(std::abs(at.x - train->GetPosition()->x) + std::abs(at.z - train->GetPosition()->z), 100.0);
    At(cameraPart.get(), at);
    Open();
    // The train and the camera only; the twenty rails add no icon.
    ASSERT_EQ(map.Icons().size(), 2u);
    EXPECT_EQ(map.Icons()[0].kind, CViewMiniMap::kKindTrain);
    // Icon positions are relative to the map's corner, so the window offsets 8 and 48 are not part
    // of them.
    EXPECT_NEAR(map.Icons()[0].x, at.x * map.GetScale(), 1e-3);
    EXPECT_NEAR(map.Icons()[0].y, at.z * map.GetScale(), 1e-3);
    EXPECT_EQ(map.Icons()[1].kind, CViewMiniMap::kKindCamera);

    // This pixel lies on both icons, so the view set by the click shows which one took it.
    EXPECT_TRUE(map.MouseInput(*world, WindowX(at.x), WindowY(at.z), 0));
    EXPECT_EQ(world->CameraControl().GetViewObject(), world->Trains().front());
    EXPECT_EQ(world->CameraControl().GetActiveObject(), world->Trains().front());
    EXPECT_TRUE(map.MouseInput(*world, WindowX(at.x) + 100, WindowY(at.z) + 100, 1)) << "held after a press on it";
}

TEST_F(MiniMapTest, AnEmptyClickFliesTheFreeCameraThereAndKeepsTheOldView)
{
    const std::vector<CKZRData*> rails = Track(1000.0, 1000.0, 20);
    Train(rails[5], 3);
    Open();
    CViewCameraControl& control = world->CameraControl();
    // A view has to be set first, or the click would leave nothing to step back to.
    control.SetView(world->Trains().front());
    // The map gives only x and z, so the free camera has to keep the height it had.
    const double heightBefore = control.GetGlobalEye().y;
    // The tolerance below is 1 / scale, which means nothing at a scale of 0.
    ASSERT_GT(map.GetScale(), 0.0);

    EXPECT_TRUE(map.MouseInput(*world, WindowX(3000.0), WindowY(2000.0), 0));
    EXPECT_EQ(control.GetViewObject(), nullptr);
    // One window pixel is 1 / scale layout units, and WindowX may be off by that much.
    EXPECT_NEAR(control.GetGlobalEye().x, 3000.0, 1.0 / map.GetScale() + 1e-6);
    EXPECT_NEAR(control.GetGlobalEye().z, 2000.0, 1.0 / map.GetScale() + 1e-6);
    EXPECT_DOUBLE_EQ(control.GetGlobalEye().y, heightBefore);
    EXPECT_FALSE(control.IsEmptyViewHistory()) << "the train's view can be stepped back to";

    // Outside the map, or with the map hidden, the click is not taken.
    EXPECT_FALSE(map.MouseInput(*world, 2, 2, 0));
    // The click that follows repeats the spot taken above, so only the hidden state can explain
    // its refusal.
    map.SetShown(false);
    EXPECT_FALSE(map.MouseInput(*world, WindowX(3000.0), WindowY(2000.0), 0));
}

TEST_F(MiniMapTest, IconsBeyond2048AreNotRecorded)
{
    // One camera more than the map can record, in rows of 50 set one unit apart. With a capacity
    // of 2048 the last one, i = 2048, stands at x 148, z 140.
    for (int i = 0; i < CViewMiniMap::kIconCapacity + 1; ++i)
        kzr_test::PlaceObject(*Make(cameraPart.get()), Vec3d{100.0 + i % 50, 0.0, 100.0 + i / 50}, 0.0f);
    // Rebuilt once, after the last placement and before the run starts.
    document->GetObjectGrid()->Rebuild();
    Open();
    EXPECT_EQ(map.Icons().size(), std::size_t(CViewMiniMap::kIconCapacity));
}

// [SECTION] The package's pictures

TEST(OverlayAtlases, EveryCellTheOverlaysDrawIsInTheProgramsPackage)
{
    CAppBase& app = *CAppBase::Get();
    // Has to live until the last atlas is loaded, since the loads below read from the program's
    // resources.
    const kzr_test::ProgramPackageScope package;
    ASSERT_TRUE(package.Loaded());
    const auto load = [&](const char16_t* name) {
        auto atlas = LoadOverlayAtlas(name, app.GetResource(), nullptr, u"test");
        // A failed load is only noted here, because ASSERT cannot be used in a lambda that returns
        // a value. The null atlas is returned and expectCells stops on it.
        EXPECT_NE(atlas, nullptr) << platform::Utf16ToUtf8(name);
        return atlas;
    };
    const auto expectCells = [](const CXImageAtlas* atlas, const std::vector<std::string>& names) {
        ASSERT_NE(atlas, nullptr);
        // A name the atlas lacks gives a negative index; 0 is a valid cell.
        for (const std::string& name : names)
            EXPECT_GE(atlas->FindCell(name), 0) << name;
    };

    const auto console = load(u"VIEWCONS_JSON");
    expectCells(console.get(),
                {"view_esc", "view_esc1", "view_max", "view_max1", "view_icon", "view_icon1", "view_tool", "view_tool1",
                 "view_tag", "view_tag1", "view_map", "view_map1", "view_logo", "view_bar"});
    const auto map = load(u"VIEWMM_JSON");
    expectCells(map.get(), {CViewMiniMap::kIconCellNames.begin(), CViewMiniMap::kIconCellNames.end()});

    // The labels: the tag, the operated train's tag, the branches 0-3, a
    // turntable's stops up to 31 and the eight train kinds, each of the
    // size the label's layout leaves for it.
    const auto labels = load(u"VIEWLABEL_JSON");
    std::vector<std::string> marks = {"_point0", "_point1", "_point2", "_point3"};
    for (int i = 0; i < 32; ++i)
        marks.push_back("_turn" + std::to_string(i));
    for (int i = 0; i < 8; ++i)
        marks.push_back("_train" + std::to_string(i));
    expectCells(labels.get(), {"_label_base", "_label_base_act"});
    expectCells(labels.get(), marks);
    // Needed although expectCells checks the same: an ASSERT inside the lambda leaves only the
    // lambda, and the code below uses the pointer directly.
    ASSERT_NE(labels, nullptr);
    int x = 0, y = 0, dx = 0, dy = 0;
    labels->GetCellRect(labels->FindCell("_label_base"), x, y, dx, dy);
    EXPECT_EQ(dx, 180);
    EXPECT_EQ(dy, 14);
    // Only upper limits are tested: a smaller mark passes, while one wider than 14 would run into
    // the name.
    for (const std::string& name : marks) {
        labels->GetCellRect(labels->FindCell(name), x, y, dx, dy);
        EXPECT_LE(dx, 14) << name; // the name starts 14 units after the mark
        EXPECT_LE(dy, 14) << name;
    }
}

} // namespace
