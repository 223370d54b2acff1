// On a real X display (Xvfb): the document window inside a frame window,
// drawing the plan of a layout with rails and a structure on its own GL
// child window; viewer mode and back; a resize keeps the view's centre; the
// scroll bars move the view by their steps.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cmath>
#include <fstream>
#include <sstream>

#include "core/app/app_base.h"
#include "core/image/line2d_mesh.h"
#include "core/store/resource_package.h"
#include "layout/document/core/document.h"
#include "layout/document/file/layout_file.h"
#include "layout/objects/base/object/layout_object.h"
#include "layout/objects/base/object/object_list.h"
#include "layout/objects/base/plan/plan_view.h"
#include "layout/parts/parts.h"
#include "platform/encoding/utf.h"
#include "platform/gpu/gpu_device.h"
#include "platform/gpu/gpu_surface.h"
#include "platform/windows/window_testing.h"
#include "render/device.h"
#include "render/shader_source.h"
#include "shell/document_popups.h"
#include "shell/document_window.h"
#include "shell/part_models.h"
#include "support/part_fixtures/part_fixtures.h"
#include "support/shader_files.h"
#include "support/test_home.h"
#include "support/test_windows.h"

using namespace platform;

namespace {

struct Pixel {
    int r, g, b;
};

class DocumentWindowDisplay : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetShaderSourceLookup(&kzr_test::ReadSourceShader);
        // A rail part: two rails 400 long; a structure part: a 100 square.
        rail.partId = 1;
        rail.outline = std::make_unique<CLine2DMesh>();
        rail.outline->CreateLines(4);
        const Line2DColour white;
        rail.outline->AddLine({-200, -10}, {200, -10}, white, white);
        rail.outline->AddLine({-200, 10}, {200, 10}, white, white);
        house.partId = 2;
        house.outline = std::make_unique<CLine2DMesh>();
        house.outline->CreateLines(4);
        house.outline->AddRect({-50, -50}, {50, 50}, white, white);
        document = std::make_unique<CKZRDocument>();
        CKZRDataList* list = document->GetObjectList();
        list->SetPartResolver([this](std::uint32_t id) { return id == 1 ? &rail : id == 2 ? &house : nullptr; });
        document->NewLayout();
        document->SetLayoutSize(4000, 3000);
        {
            CUndoGroupScope group(&document->Undo(), 10);
            railObject = list->CreateObjectInTree(0, 0, &rail, 0);
            houseObject = list->CreateObjectInTree(0, 0, &house, 0);
        }
        ASSERT_TRUE(railObject && houseObject);
        railObject->MoveTo(Vec3d{1000, 0, 1000}, 0.0f, true, false);
        houseObject->MoveTo(Vec3d{1600, 0, 1300}, 0.0f, true, false);

        // The resource package of the program folder (the scroll bars' skin).
        ASSERT_EQ(CAppBase::Get()->GetResource()->Load(u"kzrqj_r100", false, nullptr), S_OK);
        frameHandle = frame.Make(0, 0, 640, 480);
        ASSERT_TRUE(frameHandle);
        ShowWindow(frameHandle, SW_SHOW);
        ProcessEventsForTesting(100);
        ASSERT_EQ(window.Create(frameHandle, 640, 480), S_OK);
        window.Place(RECT{0, 0, 640, 480});
        window.SetDocument(document.get());
        // 1 pixel per 2 mm, the rail's centre at (300, 200).
        window.SetView(400, 600, 0.5);
    }

    void TearDown() override
    {
        // The models' buffers go while their context lives.
        building.DeleteModels();
        window.Destroy();
        document.reset();
        SetShaderSourceLookup(nullptr);
    }

    Pixel At(int x, int y)
    {
        CXDevice* device = window.GetDevice();
        device->GetWindow()->MakeCurrent();
        const std::vector<std::uint8_t> p = device->GetGpu()->ReadPixels(device->GetBackBuffer(), x, y, 1, 1);
        return p.size() >= 3 ? Pixel{p[0], p[1], p[2]} : Pixel{-1, -1, -1};
    }
    static bool Lit(Pixel p) { return p.r > 150 && p.g > 150 && p.b > 150; }
    // A line on a pixel boundary may light the row (column) on either side.
    bool LitNear(int x, int y)
    {
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx)
                if (Lit(At(x + dx, y + dy)))
                    return true;
        return false;
    }

    void Frames(int n)
    {
        for (int i = 0; i < n; ++i) {
            ProcessEventsForTesting(5);
            window.Frame();
        }
    }

    CKZRParts rail, house;
    CKZRParts building; // with models, read by the viewer test
    std::unique_ptr<CKZRDocument> document;
    CKZRData* railObject = nullptr;
    CKZRData* houseObject = nullptr;
    kzr_test::FrameWindow frame;
    HWND frameHandle = nullptr;
    CKZRWindowDoc window;
};

TEST_F(DocumentWindowDisplay, PlanShowsTheTrackAndTheStructureWhereTheyAre)
{
    Frames(3);
    ASSERT_GT(window.GetFrameCount(), 0u);
    EXPECT_EQ(window.GetDrawnObjectCount(), 2);
    // Rails at z 990 and 1010 → y 195 and 205, x from 800 to 1200 → 200..400.
    for (int x = 210; x < 400; x += 30) {
        EXPECT_TRUE(LitNear(x, 195)) << x;
        EXPECT_TRUE(LitNear(x, 205)) << x;
        EXPECT_FALSE(LitNear(x, 200)) << x;
    }
    EXPECT_FALSE(LitNear(190, 195));
    // The structure's square: x 1550..1650 → 575..625, z 1250..1350 → 325..375.
    EXPECT_TRUE(LitNear(600, 325));
    EXPECT_TRUE(LitNear(575, 350));
    EXPECT_FALSE(LitNear(600, 350));

    // Moved off screen, the rail is not drawn (the grid leaves it out).
    window.SetView(2500, 2000, 0.5);
    Frames(1);
    EXPECT_EQ(window.GetDrawnObjectCount(), 0);
}

TEST_F(DocumentWindowDisplay, LayoutSavedAndOpenedAgainShowsTheSamePlan)
{
    const std::u16string path = (kzr_test::TestHome() / "plan.kzrqj").u16string();
    ASSERT_EQ(SaveLayoutFile(*document, path), S_OK);
    auto opened = std::make_unique<CKZRDocument>();
    opened->GetObjectList()->SetPartResolver([this](std::uint32_t id) {
        return id == 1 ? &rail : id == 2 ? &house : nullptr;
    });
    opened->ResetForLoad();
    ASSERT_GE(OpenLayoutFile(*opened, path), 0);
    window.SetDocument(opened.get());
    window.SetView(400, 600, 0.5);
    Frames(2);
    EXPECT_EQ(window.GetDrawnObjectCount(), 2);
    EXPECT_TRUE(LitNear(300, 195));
    EXPECT_TRUE(LitNear(600, 325));
    window.CloseViewsOfDocument(opened->GetDocumentNumber());
}

TEST_F(DocumentWindowDisplay, ViewerModeAndBack)
{
    window.SetViewerMode(true);
    ASSERT_TRUE(window.IsViewerMode());
    Frames(2);
    // The camera looks down at the centre the plan showed: land there.
    const Pixel land = At(320, 240);
    EXPECT_FALSE(Lit(land));
    EXPECT_GT(land.g, land.b); // the land's colour, no plan
    EXPECT_GT(land.g, land.r);
    window.SetViewerMode(false);
    Frames(2);
    EXPECT_TRUE(LitNear(300, 195));
}

TEST_F(DocumentWindowDisplay, ResizeKeepsTheCentre)
{
    const double cx = window.GetCentreX(), cz = window.GetCentreZ();
    window.Place(RECT{0, 0, 400, 300});
    Frames(2);
    EXPECT_EQ(window.GetClientWidth(), 400);
    EXPECT_EQ(window.GetClientHeight(), 300);
    EXPECT_NEAR(window.GetCentreX(), cx, 1e-6);
    EXPECT_NEAR(window.GetCentreZ(), cz, 1e-6);
    // The rail's centre stays at the view's centre offset: (1000 - cx) * zoom.
    const int x = 200 + int((1000 - cx) * 0.5), y = 150 + int((990 - cz) * 0.5);
    EXPECT_TRUE(LitNear(x, y)) << x << "," << y;

    // Fitted to the main window: its outer size at the corner, centre kept.
    RECT outer{};
    ASSERT_TRUE(GetWindowRect(frameHandle, &outer));
    window.FitToMainWindow();
    Frames(2);
    EXPECT_EQ(window.GetPlaceRect().left, 0);
    EXPECT_EQ(window.GetPlaceRect().top, 0);
    EXPECT_EQ(window.GetPlaceRect().right, outer.right - outer.left);
    EXPECT_EQ(window.GetPlaceRect().bottom, outer.bottom - outer.top);
    EXPECT_NEAR(window.GetCentreX(), cx, 1e-6);
    EXPECT_NEAR(window.GetCentreZ(), cz, 1e-6);
}

TEST_F(DocumentWindowDisplay, ScrollBarsMoveTheView)
{
    Frames(1);
    // Page = 1280 mm across: a line step is 12, a page step 320, a wheel
    // notch 51 (page / 25).
    const double x0 = window.GetOriginX(), z0 = window.GetOriginZ();
    GpuInputEvent press;
    press.kind = GpuInputEvent::kButtonDown;
    press.x = 615; // the right arrow of the horizontal bar
    press.y = 472;
    press.leftDown = true;
    window.OnInput(press);
    GpuInputEvent release = press;
    release.kind = GpuInputEvent::kButtonUp;
    release.leftDown = false;
    window.OnInput(release);
    EXPECT_DOUBLE_EQ(window.GetOriginX() - x0, 12.0);

    GpuInputEvent wheel;
    wheel.kind = GpuInputEvent::kWheel;
    wheel.wheelSteps = -2;
    window.OnInput(wheel);
    EXPECT_DOUBLE_EQ(window.GetOriginZ() - z0, 2 * 38.0); // page 960 / 25 → 38
    Frames(1);
}

// A press and its release that both come between two frames: a panel's
// button still takes the click, and the plan's scroll bars, which take the
// mouse at once, step once for it however many frames follow.
TEST_F(DocumentWindowDisplay, AClickBetweenTwoFramesReachesAPanelAndStepsABarOnce)
{
    const auto clickBetweenFrames = [this](int x, int y) {
        kzr_test::SendClickBetweenFrames(window, x, y);
        Frames(3);
    };
    DocumentPopupState& popups = GetDocumentPopupState();
    window.EnvironmentSettings(true);
    Frames(3);
    ImGuiWindow* popup = ImGui::FindWindowByName("環境設定");
    ASSERT_TRUE(popup && popup->Active);
    // The close button is the popup's last line, at its left.
    const ImVec2 padding = ImGui::GetStyle().WindowPadding;
    const int buttonX = int(popup->Pos.x + padding.x + 8.0f);
    const int buttonY = int(popup->Pos.y + popup->Size.y - padding.y - ImGui::GetFrameHeight() / 2.0f);
    // A click beside the button leaves the popup open.
    clickBetweenFrames(int(popup->Pos.x + popup->Size.x - 3.0f), buttonY);
    ASSERT_TRUE(popups.environmentOpen);
    clickBetweenFrames(buttonX, buttonY);
    EXPECT_FALSE(popups.environmentOpen);
    EXPECT_FALSE(popup->Active);

    const double x0 = window.GetOriginX();
    clickBetweenFrames(615, 472); // the right arrow of the horizontal bar
    EXPECT_DOUBLE_EQ(window.GetOriginX() - x0, 12.0);
    popups = DocumentPopupState{};
}

// Digits typed into a field and a click on the window's command right
// after, all before the next frame (a slow frame, a quick hand): the keys
// reach the field a frame at a time, and the click waits for them, so the
// command takes the whole number.
TEST_F(DocumentWindowDisplay, AClickRightAfterTypingActsOnTheWholeText)
{
    DocumentPopupState& popups = GetDocumentPopupState();
    popups.layoutSizeOpen = true;
    popups.layoutSizeReload = true;
    Frames(3);
    ImGuiWindow* popup = ImGui::FindWindowByName("レイアウトサイズ###WD_DLGSZ_TLT");
    ASSERT_TRUE(popup && popup->Active);
    // Two lines of text, the X field, the Y field; the set button and the
    // cancel button are the last two lines.
    const ImGuiStyle& style = ImGui::GetStyle();
    const float line = ImGui::GetTextLineHeightWithSpacing();
    const float field = ImGui::GetFrameHeightWithSpacing();
    const int fieldX = int(popup->Pos.x + style.WindowPadding.x + 20.0f);
    const int fieldY = int(popup->Pos.y + popup->TitleBarHeight() + style.WindowPadding.y + 2 * line + field / 2);
    const int setX = int(popup->Pos.x + style.WindowPadding.x + 8.0f);
    const int setY = int(popup->Pos.y + popup->Size.y - style.WindowPadding.y - field - ImGui::GetFrameHeight() / 2);
    kzr_test::SendClickBetweenFrames(window, fieldX, fieldY);
    Frames(3);
    ASSERT_TRUE(ImGui::GetIO().WantTextInput) << "the X field did not take the click";
    const auto key = [this](int code, std::u16string text) {
        GpuInputEvent down;
        down.kind = GpuInputEvent::kKeyDown;
        down.key = code;
        down.text = std::move(text);
        window.OnInput(down);
        GpuInputEvent up;
        up.kind = GpuInputEvent::kKeyUp;
        up.key = code;
        window.OnInput(up);
    };
    for (int i = 0; i < 6; ++i)
        key(0x08, u""); // BackSpace
    for (char16_t digit : std::u16string(u"2500"))
        key(digit, std::u16string(1, digit));
    kzr_test::SendClickBetweenFrames(window, setX, setY);
    Frames(30);
    EXPECT_FALSE(popups.layoutSizeOpen) << "the set button did not take the click";
    EXPECT_EQ(document->GetWidth(), 2500u);
    popups = DocumentPopupState{};
}

TEST_F(DocumentWindowDisplay, WholeLayoutVisibleFillsTheTrack)
{
    // The view is wider than the layout with its margins.
    window.SetView(-500, -500, 0.01);
    Frames(2);
    EXPECT_TRUE(std::isfinite(window.GetOriginX()));
    EXPECT_EQ(window.ScrollBars().Horz().thumbStart, 16);
    EXPECT_EQ(window.ScrollBars().Horz().thumbLength, window.ScrollBars().Horz().trackLength);
}

} // namespace

// Views are tabs: each keeps its own document, origin and zoom; the newest
// comes first; closing the current one leaves none current.
TEST_F(DocumentWindowDisplay, ViewsKeepTheirOwnPlaceAndCloseWithTheirDocument)
{
    ASSERT_EQ(window.GetViewCount(), 1);
    const int first = window.GetCurrentViewId();
    ASSERT_NE(first, 0);
    CKZRDocument other;
    other.NewLayout();
    other.SetLayoutSize(2000, 2000);
    int second = 0, third = 0;
    ASSERT_EQ(window.CreateView(second, &other, 1.0), S_OK);
    ASSERT_EQ(window.CreateView(third, document.get(), 1.0), S_OK);
    int none = -1;
    EXPECT_EQ(window.CreateView(none, nullptr, 1.0), E_FAIL);
    EXPECT_EQ(none, 0);
    EXPECT_EQ(window.GetViewIds(), (std::vector<int>{third, second, first}));
    EXPECT_EQ(window.GetCurrentViewId(), first); // a new view does not take the tab
    EXPECT_EQ(window.CountViewsOfDocument(document->GetDocumentNumber()), 2);
    EXPECT_EQ(window.CountViewsOfDocument(other.GetDocumentNumber()), 1);
    EXPECT_TRUE(window.FindView(second));
    EXPECT_FALSE(window.FindView(9999));

    window.SelectView(second);
    EXPECT_EQ(window.GetDocument(), &other);
    window.SetView(-100, -200, 2.0);
    Frames(1);
    EXPECT_EQ(window.GetDrawnObjectCount(), 0); // the other layout is empty
    // A resize while the first view is hidden keeps its centre too.
    window.SelectView(first);
    const double cx = window.GetCentreX(), cz = window.GetCentreZ();
    window.SelectView(second);
    window.Place(RECT{0, 0, 600, 440});
    window.SelectView(first);
    EXPECT_EQ(window.GetDocument(), document.get());
    EXPECT_DOUBLE_EQ(window.GetZoom(), 0.5);
    EXPECT_NEAR(window.GetCentreX(), cx, 1e-9);
    EXPECT_NEAR(window.GetCentreZ(), cz, 1e-9);
    window.SelectView(second);
    EXPECT_DOUBLE_EQ(window.GetZoom(), 2.0);
    EXPECT_NEAR(window.GetOriginX(), -100 + 40 / 2.0 / 2.0, 1e-9);

    // The document goes: its view goes, and the current view with it.
    window.CloseViewsOfDocument(other.GetDocumentNumber());
    EXPECT_EQ(window.GetViewIds(), (std::vector<int>{third, first}));
    EXPECT_EQ(window.GetCurrentViewId(), 0);
    EXPECT_EQ(window.GetDocument(), nullptr);
    Frames(1); // no current view: the window still draws
    EXPECT_EQ(window.GetDrawnObjectCount(), 0);
    window.SelectView(12345);
    EXPECT_EQ(window.GetCurrentViewId(), 0);
    // Setting a document again picks its newest view.
    window.SetDocument(document.get());
    EXPECT_EQ(window.GetCurrentViewId(), third);
    window.CloseView(third);
    window.CloseView(third); // twice: nothing
    EXPECT_EQ(window.GetViewCount(), 1);
    EXPECT_EQ(window.GetCurrentViewId(), 0);
    window.SelectView(first);
    Frames(2);
    EXPECT_EQ(window.GetDrawnObjectCount(), 2);
}

// The screen's DPI changes: the GUI font is made at the new size and the
// view keeps its centre; the next frame follows the surface's DPI again.
// The overlay through the window's own GL path: a window's title bar is
// drawn where ImGui's hit test finds it (not mirrored to the bottom), and
// its Japanese title has real glyphs, not the fallback.
TEST_F(DocumentWindowDisplay, OverlayIsUprightWhereItsInputIsAndWritesJapanese)
{
    window.EnvironmentSettings(true);
    Frames(3);
    ImGuiWindow* popup = ImGui::FindWindowByName("環境設定");
    ASSERT_TRUE(popup && popup->Active);
    const ImRect title = popup->TitleBarRect();
    ASSERT_GT(popup->Size.y, 3.0f * title.GetHeight());
    // A point on the title bar right of its text, and its mirror image near
    // the window's bottom edge.
    const int x = int(title.Max.x) - 6;
    const int titleY = int(title.GetCenter().y);
    const int mirroredY = int(popup->Pos.y + popup->Size.y - (title.GetCenter().y - popup->Pos.y));

    GpuInputEvent move;
    move.kind = GpuInputEvent::kMove;
    move.x = x;
    move.y = titleY;
    window.OnInput(move);
    Frames(2);
    EXPECT_EQ(GImGui->HoveredWindow, popup) << "the hit test finds the title bar";
    const ImVec4 active = ImGui::GetStyle().Colors[ImGuiCol_TitleBgActive];
    const auto isTitle = [&](Pixel p) {
        return std::abs(p.r - int(active.x * 255.0f)) < 24 && std::abs(p.g - int(active.y * 255.0f)) < 24 &&
               std::abs(p.b - int(active.z * 255.0f)) < 24;
    };
    const Pixel atTitle = At(x, titleY), atMirror = At(x, mirroredY);
    EXPECT_TRUE(isTitle(atTitle)) << atTitle.r << "," << atTitle.g << "," << atTitle.b;
    EXPECT_FALSE(isTitle(atMirror)) << atMirror.r << "," << atMirror.g << "," << atMirror.b;

    // The title's characters come from the program's Japanese font.
    ImFont* font = ImGui::GetIO().FontDefault ? ImGui::GetIO().FontDefault : ImGui::GetIO().Fonts->Fonts[0];
    for (char16_t c : std::u16string(u"環境設定"))
        EXPECT_NE(font->FindGlyphNoFallback(static_cast<ImWchar>(c)), nullptr) << int(c);
    GetDocumentPopupState().environmentOpen = false;
}

TEST_F(DocumentWindowDisplay, DpiChangeRescalesTheGuiAndKeepsTheView)
{
    Frames(1);
    ASSERT_EQ(window.GetDpi(), 96.0f);
    const float font96 = ImGui::GetIO().Fonts->ConfigData[0].SizePixels;
    const double cx = window.GetCentreX(), cz = window.GetCentreZ();
    window.OnDpiChanged(144.0f);
    EXPECT_EQ(window.GetDpi(), 144.0f);
    EXPECT_FLOAT_EQ(ImGui::GetIO().Fonts->ConfigData[0].SizePixels, std::round(font96 * 1.5f));
    EXPECT_NEAR(window.GetCentreX(), cx, 1e-9);
    EXPECT_NEAR(window.GetCentreZ(), cz, 1e-9);
    window.OnDpiChanged(0.0f); // nonsense is ignored
    window.OnDpiChanged(-5.0f);
    EXPECT_EQ(window.GetDpi(), 144.0f);
    // The window's screen is still at 96 dpi: the frame goes back to it and
    // draws the plan where it was.
    Frames(2);
    EXPECT_EQ(window.GetDpi(), 96.0f);
    EXPECT_FLOAT_EQ(ImGui::GetIO().Fonts->ConfigData[0].SizePixels, font96);
    EXPECT_TRUE(LitNear(300, 195));
}

// The GL context is lost: the next frame makes the device again on a new
// context and the plan comes back where it was.
TEST_F(DocumentWindowDisplay, LostContextIsMadeAgainAndThePlanComesBack)
{
    Frames(2);
    ASSERT_TRUE(LitNear(300, 195));
    const std::uint64_t frames = window.GetFrameCount();
    window.LoseContextForTesting();
    Frames(3);
    EXPECT_EQ(window.GetDeviceRecoveryCount(), 1);
    EXPECT_TRUE(window.IsReady());
    EXPECT_GT(window.GetFrameCount(), frames);
    EXPECT_EQ(window.GetDrawnObjectCount(), 2);
    EXPECT_TRUE(LitNear(300, 195));
    EXPECT_TRUE(LitNear(600, 325));
    EXPECT_FALSE(LitNear(600, 350));

    // Lost in the viewer: the viewer is made again and shows the land at
    // the centre the view showed.
    window.SetViewerMode(true);
    Frames(1);
    window.LoseContextForTesting();
    Frames(3);
    EXPECT_EQ(window.GetDeviceRecoveryCount(), 2);
    const Pixel land = At(320, 240);
    EXPECT_GT(land.g, land.r);
    EXPECT_GT(land.g, land.b);
    window.SetViewerMode(false);
}

// The window's find operations centre the current view on the object the
// document's search returns, at the view's zoom; a search that finds
// nothing leaves the view where it is.
TEST_F(DocumentWindowDisplay, FoundObjectsAreCentredAndMissesLeaveTheView)
{
    const double zoom = window.GetZoom();
    ASSERT_EQ(window.FindObjectById(std::int32_t(houseObject->id)), houseObject);
    EXPECT_NEAR(window.GetCentreX(), 1600.0, 1e-9);
    EXPECT_NEAR(window.GetCentreZ(), 1300.0, 1e-9);
    EXPECT_DOUBLE_EQ(window.GetZoom(), zoom);
    Frames(1);
    EXPECT_TRUE(LitNear(320, 215)); // the square's top edge, z 1250 → 240 - 25

    const double x = window.GetOriginX(), z = window.GetOriginZ();
    EXPECT_EQ(window.FindObjectById(987654), nullptr);
    EXPECT_EQ(window.FindObjectByName(u"no such object"), nullptr);
    EXPECT_EQ(window.FindObjectById(0), nullptr);
    EXPECT_DOUBLE_EQ(window.GetOriginX(), x);
    EXPECT_DOUBLE_EQ(window.GetOriginZ(), z);

    // Without a current view nothing is searched.
    const int id = window.GetCurrentViewId();
    window.SetDocument(nullptr);
    EXPECT_EQ(window.FindObjectById(std::int32_t(railObject->id)), nullptr);
    window.SelectAll(); // nothing to forward to
    window.SelectView(id);
    ASSERT_EQ(window.FindObjectById(std::int32_t(railObject->id)), railObject);
    EXPECT_NEAR(window.GetCentreX(), 1000.0, 1e-9);
    EXPECT_NEAR(window.GetCentreZ(), 1000.0, 1e-9);
}

namespace {

// A view that records the drawing context the window hands it.
class RecordingView : public CDocumentViewBase {
public:
    static inline float seenDpi = 0.0f;
    static inline float seenZoom = 0.0f;
    static inline int draws = 0;
    static std::unique_ptr<CDocumentViewBase> Make(CKZRWindowDoc&) { return std::make_unique<RecordingView>(); }
    void AttachDocument(CKZRDocument* d) override { m_document = d; }
    CKZRDocument* GetDocument() const override { return m_document; }
    void DrawUI() override {}
    void DrawUnderlay(PlanDrawContext&) override {}
    void DrawDocument(PlanDrawContext& context) override
    {
        seenDpi = context.dpi;
        seenZoom = context.zoom;
        ++draws;
    }
    void DrawCursorInfo(PlanDrawContext&) override {}
    void DrawScreenOverlay(PlanDrawContext&) override {}
    bool OnCommand(int) override { return false; }
    void BeginPartDrag(std::uint32_t, int, int) override {}
    void MovePartDrag(int, int) override {}
    void RotatePartDrag(float) override {}
    void DropPartDrag(int, int) override {}
    void CancelPartDrag() override {}
    void ResetPartDragRotation() override {}

private:
    CKZRDocument* m_document = nullptr;
};

} // namespace

// The view's drawing context carries the window's DPI, so plan marks and
// text can follow the screen.
TEST_F(DocumentWindowDisplay, ViewDrawsWithTheWindowsDpi)
{
    SetDocumentViewFactory(&RecordingView::Make);
    int id = 0;
    ASSERT_EQ(window.CreateView(id, document.get(), 1.0), S_OK);
    window.SelectView(id);
    Frames(2);
    SetDocumentViewFactory(nullptr);
    EXPECT_GT(RecordingView::draws, 0);
    EXPECT_EQ(RecordingView::seenDpi, window.GetDpi());
    EXPECT_EQ(RecordingView::seenDpi, 96.0f);
    window.CloseView(id);
}

// The bars are drawn from the atlas images: a button shows its arrow on its
// face, the thumb is stretched along its track, and a held button shows its
// held image until the release. Page areas and the thumb move the view by
// their amounts.
TEST_F(DocumentWindowDisplay, SkinnedBarsShowTheirStatesAndMoveByPageAndThumb)
{
    ASSERT_TRUE(window.ScrollBars().HasSkin());
    Frames(1);
    const Pixel face{72, 74, 80}, arrow{200, 200, 205}, held{60, 96, 150};
    auto same = [](Pixel a, Pixel b) {
        return std::abs(a.r - b.r) <= 2 && std::abs(a.g - b.g) <= 2 && std::abs(a.b - b.b) <= 2;
    };
    // The vertical bar's up button at x 624..639, y 0..15: the arrow's row
    // at y 7 and the face below it.
    EXPECT_TRUE(same(At(631, 7), arrow));
    EXPECT_TRUE(same(At(626, 13), face));
    // The horizontal bar's right button at x 608..623, y 464..479.
    EXPECT_TRUE(same(At(616, 471), arrow));
    EXPECT_TRUE(same(At(610, 477), face));
    // The vertical thumb, stretched over its length.
    const CViewScrollBar& v = window.ScrollBars().Vert();
    ASSERT_GT(v.thumbLength, 16);
    EXPECT_TRUE(same(At(626, v.thumbStart + v.thumbLength / 2), face));
    EXPECT_TRUE(same(At(626, v.thumbStart + v.thumbLength / 4), face));

    // Held: the up button's held image; released: normal again.
    GpuInputEvent press;
    press.kind = GpuInputEvent::kButtonDown;
    press.x = 631;
    press.y = 7;
    press.leftDown = true;
    window.OnInput(press);
    Frames(1);
    EXPECT_TRUE(same(At(626, 13), held));
    EXPECT_EQ(CViewScrollBars::ImageName(v, 1), "scrv_upL");
    GpuInputEvent release = press;
    release.kind = GpuInputEvent::kButtonUp;
    release.leftDown = false;
    window.OnInput(release);
    Frames(1);
    EXPECT_TRUE(same(At(626, 13), face));

    // Page 1280 mm across: a press in the track after the thumb moves a
    // quarter page; a thumb drag moves by range / track length per pixel.
    const CViewScrollBar& h = window.ScrollBars().Horz();
    const double range = h.maximum - h.minimum;
    struct Step {
        const char* what;
        bool onThumb;
        int drag;
        double moved;
    };
    const Step steps[] = {
        {"page after the thumb", false, 0, 1280.0 * 0.25},
        {"thumb dragged 30 pixels", true, 30, 30 * range / h.trackLength},
    };
    for (const Step& step : steps) {
        Frames(1);
        const double x0 = window.GetOriginX();
        GpuInputEvent down;
        down.kind = GpuInputEvent::kButtonDown;
        down.x = step.onThumb ? h.thumbStart + h.thumbLength / 2
                              : (h.thumbStart + h.thumbLength + h.secondButtonStart) / 2;
        down.y = 471;
        down.leftDown = true;
        window.OnInput(down);
        GpuInputEvent move = down;
        move.kind = GpuInputEvent::kMove;
        move.x = down.x + step.drag;
        window.OnInput(move);
        GpuInputEvent up = move;
        up.kind = GpuInputEvent::kButtonUp;
        up.leftDown = false;
        window.OnInput(up);
        EXPECT_NEAR(window.GetOriginX() - x0, step.moved, 1e-9) << step.what;
    }
}

// What the layout document asks of its view reaches the current view only
// when that view shows the document.
TEST_F(DocumentWindowDisplay, DocumentRequestsReachOnlyAViewOfThatDocument)
{
    CKZRDocument other;
    other.NewLayout();
    double x = 0, z = 0, zoom = 0;
    ASSERT_TRUE(window.GetViewCentre(*document, x, z, zoom));
    EXPECT_DOUBLE_EQ(x, window.GetCentreX());
    EXPECT_DOUBLE_EQ(z, window.GetCentreZ());
    EXPECT_DOUBLE_EQ(zoom, 0.5);
    EXPECT_FALSE(window.GetViewCentre(other, x, z, zoom));

    window.ScrollViewToObject(other, *houseObject); // another document: nothing
    EXPECT_DOUBLE_EQ(window.GetCentreX(), x);
    window.ScrollViewToObject(*document, *houseObject); // no view object: centred
    EXPECT_NEAR(window.GetCentreX(), 1600.0, 1e-9);
    EXPECT_NEAR(window.GetCentreZ(), 1300.0, 1e-9);

    window.CentreViewOn(other, 0, 0);
    EXPECT_NEAR(window.GetCentreX(), 1600.0, 1e-9);
    window.CentreViewOn(*document, std::nan(""), 0); // nonsense is ignored
    EXPECT_NEAR(window.GetCentreX(), 1600.0, 1e-9);
    window.CentreViewOn(*document, 2000, 1500);
    EXPECT_NEAR(window.GetCentreX(), 2000.0, 1e-9);
    EXPECT_NEAR(window.GetCentreZ(), 1500.0, 1e-9);

    // Without a current view nothing answers.
    window.SetDocument(nullptr);
    EXPECT_FALSE(window.GetViewCentre(*document, x, z, zoom));
}
