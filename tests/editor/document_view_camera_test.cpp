// The plan view headless, in a document window without a device: the
// scroll range follows "scroll_param" around the layout, the view's camera
// looks at the land under the middle of the window and keeps its eye offset
// across zooms, and the menu commands reach their owners.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "core/app/app_base.h"
#include "core/app/app_settings.h"
#include "core/app/land_brush.h"
#include "core/image/plan_line_batch.h"
#include "editor/auto_fit.h"
#include "editor/document_view.h"
#include "layout/document/document.h"
#include "layout/document/label.h"
#include "layout/document/land.h"
#include "layout/document/measure_state.h"
#include "layout/document/test_objects.h"
#include "layout/document/view_camera.h"
#include "layout/objects/base/layout_object.h"
#include "layout/objects/base/object_list.h"
#include "layout/objects/base/plan_view.h"
#include "platform/gpu/gpu_surface.h"
#include "platform/system/desktop.h"
#include "platform/windows/message_box.h"
#include "shell/document_view.h"
#include "shell/document_window.h"
#include "support/imgui_harness/imgui_harness.h"

namespace {

class DocumentViewCamera : public ::testing::Test {
protected:
    void SetUp() override
    {
        InstallEditorServices();
        app = CAppBase::Get();
        saved = app->Settings();
        document = std::make_unique<CKZRDocument>();
        document->NewLayout();
        document->SetLayoutSize(1000, 800);
        Resize(400, 300);
        window.SetDocument(document.get());
        view = dynamic_cast<CAPDocumentView*>(window.GetView());
        ASSERT_TRUE(view);
    }
    void TearDown() override
    {
        // The views point at the document: they go first.
        window.SetDocument(nullptr);
        window.CloseAllViews();
        document.reset();
        app->MutableSettings() = saved;
        SetDocumentViewFactory(nullptr);
    }
    void Resize(int width, int height)
    {
        platform::GpuInputEvent e;
        e.kind = platform::GpuInputEvent::kResize;
        e.x = width;
        e.y = height;
        window.OnInput(e);
    }

    CAppBase* app = nullptr;
    CAppSettings saved;
    // Outlives the document, whose objects point at its parts.
    kzr_test::TestParts parts;
    std::unique_ptr<CKZRDocument> document;
    CKZRWindowDoc window;
    CAPDocumentView* view = nullptr;
};

TEST_F(DocumentViewCamera, ScrollRangeFollowsTheScrollSetting)
{
    for (int margin : {0, 500, 2000}) {
        app->MutableSettings().scrollParam = margin;
        view->SetCenterAndZoom(-100000, -100000, 1.0);
        EXPECT_DOUBLE_EQ(window.GetOriginX(), -margin) << margin;
        EXPECT_DOUBLE_EQ(window.GetOriginZ(), -margin) << margin;
        const CViewScrollBar& h = window.ScrollBars().Horz();
        EXPECT_DOUBLE_EQ(h.minimum, -margin);
        EXPECT_DOUBLE_EQ(h.maximum, 1000 + margin);
        EXPECT_DOUBLE_EQ(h.page, 400);
        view->SetCenterAndZoom(100000, 100000, 1.0);
        EXPECT_DOUBLE_EQ(window.GetOriginX(), 1000 + margin - 400) << margin;
        EXPECT_DOUBLE_EQ(window.GetOriginZ(), 800 + margin - 300) << margin;
    }
    // A stored value beyond the range is used as its nearest end.
    app->MutableSettings().scrollParam = 5000;
    view->SetCenterAndZoom(-100000, -100000, 1.0);
    EXPECT_DOUBLE_EQ(window.GetOriginX(), -2000);
    // The whole range inside the window: the page is the range and the
    // origin rests at its start.
    app->MutableSettings().scrollParam = 500;
    view->SetCenterAndZoom(500, 400, 0.1);
    EXPECT_DOUBLE_EQ(window.ScrollBars().Horz().page, 2000);
    EXPECT_DOUBLE_EQ(window.GetOriginX(), -500);
}

TEST_F(DocumentViewCamera, CameraLooksAtTheLandUnderTheMiddleAndKeepsItsEyeOffset)
{
    ASSERT_TRUE(view->IsCameraPlaced());
    CLandBrush brush;
    brush.MakeCircle(300.0f, 1.0f, 200.0f);
    document->Land().SnapshotHeights();
    document->Land().RaiseLower(LandStrokeLimits{}, brush, 500, 400, 60.0f);
    const float hill = document->Land().GetHeight(500, 400);
    ASSERT_GT(hill, 10.0f);

    view->SetCenterAndZoom(500, 400, 1.0);
    const CViewCamera& camera = view->GetCamera();
    EXPECT_NEAR(camera.m_target[0], 500.0, 1.0);
    EXPECT_NEAR(camera.m_target[2], 400.0, 1.0);
    EXPECT_NEAR(camera.m_target[1], document->Land().GetHeight(camera.m_target[0], camera.m_target[2]), 1e-6);
    const double offset[3] = {camera.m_eye[0] - camera.m_target[0], camera.m_eye[1] - camera.m_target[1],
                              camera.m_eye[2] - camera.m_target[2]};
    // Zoomed and moved off the hill, the eye keeps the same offset.
    view->SetCenterAndZoom(100, 100, 4.0);
    EXPECT_NEAR(camera.m_target[0], 100.0, 1.0);
    EXPECT_NEAR(camera.m_target[1], document->Land().GetHeight(camera.m_target[0], camera.m_target[2]), 1e-6);
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(camera.m_eye[i] - camera.m_target[i], offset[i], 1e-9) << i;
}

TEST_F(DocumentViewCamera, FirstPlacementStandsBehindAndAboveTheTarget)
{
    auto fresh = std::make_unique<CAPDocumentView>(window);
    const CViewCamera& camera = fresh->GetCamera();
    EXPECT_DOUBLE_EQ(camera.m_eye[1] - camera.m_target[1], 200.0);
    EXPECT_DOUBLE_EQ(camera.m_eye[2] - camera.m_target[2], 300.0);
    EXPECT_DOUBLE_EQ(camera.m_eye[0], camera.m_target[0]);
}

TEST_F(DocumentViewCamera, MenuCommandsReachTheirOwners)
{
    struct Case {
        int id;
        bool result;
    };
    // The land texture command goes on to the main window as well.
    const Case cases[] = {{32849, true}, {32850, true}, {32895, false}, {32896, true}, {32913, true}, {225, false}};
    // The two page commands hand their pages to the desktop and tell the
    // user what failed: both are caught here.
    static std::vector<std::u16string> messages;
    messages.clear();
    std::vector<std::string> opened;
    platform::SetDesktopHandlers({nullptr, [&](const std::string& path) {
                                      opened.push_back(path);
                                      return true;
                                  }});
    platform::SetMessageBoxFunction([](const void*, std::u16string_view text, std::u16string_view, unsigned) {
        messages.emplace_back(text);
        return 1;
    });
    for (const Case& c : cases)
        EXPECT_EQ(view->OnCommand(c.id), c.result) << c.id;
    platform::SetMessageBoxFunction(nullptr);
    platform::SetDesktopHandlers({});
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_TRUE(opened[0].ends_with("/qj_html/partstop.html"));
    // No product catalogue beside the test program.
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find(u"radidpdi.xml"), std::u16string::npos);
}

// Two drags measure two lines and the angle between them at any zoom: the
// second drag, begun a few pixels from where the first began, draws the
// second line from there. (Zoomed out, 5 plan units are less than a pixel.)
TEST_F(DocumentViewCamera, SecondDragFromTheFirstLinesStartMeasuresTheAngleAtAnyZoom)
{
    ImGuiHarness ui; // the view reads the modifier keys from ImGui
    view->SetEditMode(0x8000);
    const auto mouseAt = [&](int x, int y) {
        platform::GpuInputEvent e;
        e.kind = platform::GpuInputEvent::kMove;
        e.x = x;
        e.y = y;
        window.OnInput(e);
    };
    const auto drag = [&](int x0, int y0, int x1, int y1) {
        mouseAt(x0, y0);
        view->OnMeasureMouseDown();
        mouseAt(x1, y1);
        view->OnMeasureMouseMove();
        view->OnMeasureMouseUp();
    };
    for (double zoom : {0.2, 1.0, 4.0}) {
        SCOPED_TRACE(zoom);
        view->OnMeasureRightUp();
        view->SetCenterAndZoom(500, 400, zoom);
        drag(100, 150, 300, 150);
        drag(103, 152, 100, 280);
        const MeasureState& m = document->GetMeasureState();
        ASSERT_TRUE(m.line1.present);
        ASSERT_TRUE(m.line2.present);
        const Vec3d start = view->ClientToLayout(100, 150), end = view->ClientToLayout(300, 150);
        EXPECT_NEAR(m.line1.start.x, start.x, 1e-9);
        EXPECT_NEAR(m.line1.end.x, end.x, 1e-9);
        EXPECT_NEAR(m.line2.start.x, start.x, 1e-9);
        EXPECT_NEAR(m.line2.start.z, start.z, 1e-9);
        EXPECT_NEAR(std::fabs(m.ShownDegrees()), 90.0, 1e-6);
    }
}

TEST_F(DocumentViewCamera, MeasureLinesStayAcrossModesAndAreDrawnGreenAndCyan)
{
    MeasureState& m = document->GetMeasureState();
    m.Press({100, 100});
    m.Release({200, 100}, false, false);
    m.Press({100, 100});
    m.Release({100, 200}, false, false);
    view->SetEditMode(0x1000);
    view->SetCenterAndZoom(500, 400, 1.0);
    CPlanLineBatch batch;
    PlanDrawContext context;
    context.lines = &batch;
    view->DrawUnderlay(context);
    int green = 0, cyan = 0;
    for (std::size_t i = 0; i < batch.GetLineCount(); ++i) {
        const Line2DVertex& v = batch.GetVertices()[2 * i];
        green += v.r == 0.0f && v.g == 1.0f && v.b == 0.0f;
        cyan += v.r == 0.0f && v.g == 1.0f && v.b == 1.0f;
    }
    EXPECT_EQ(green, 3); // line 1 and the two arms of its cross
    EXPECT_EQ(cyan, 1);
    // Drawn again, the frame's tool lines do not pile up.
    batch.Clear();
    view->DrawUnderlay(context);
    EXPECT_EQ(batch.GetLineCount(), 4u);
}

TEST_F(DocumentViewCamera, LandBrushCursorSitsAtTheCentreOfTheCellUnderTheMouse)
{
    CLandBrush* brush = app->AddBrush();
    ASSERT_TRUE(brush);
    brush->MakeCircle(50.0f, 1.0f, 30.0f);
    view->SetCenterAndZoom(500, 400, 2.0);
    platform::GpuInputEvent move;
    move.kind = platform::GpuInputEvent::kMove;
    move.x = 77;
    move.y = 31;
    window.OnInput(move);
    const Vec3d p = view->ClientToLayout(77, 31);
    const double cx = std::trunc(p.x / 20.0) * 20.0 + 10.0, cz = std::trunc(p.z / 20.0) * 20.0 + 10.0;
    const Line2DPoint centre = view->LayoutToView(cx, cz);
    for (std::int32_t mode : {0x2000, 0x1000}) {
        view->SetEditMode(mode);
        CPlanLineBatch batch;
        PlanDrawContext context;
        context.lines = &batch;
        view->DrawUnderlay(context);
        int white = 0;
        double worst = 0.0;
        for (std::size_t i = 0; i < batch.GetLineCount(); ++i) {
            const Line2DVertex& v = batch.GetVertices()[2 * i];
            if (v.r != 1.0f || v.g != 1.0f || v.b != 1.0f)
                continue;
            ++white;
            // Every point of the circle lies brush size x zoom from the centre.
            worst = std::max(worst, std::fabs(std::hypot(v.x - centre.x, v.y - centre.y) - 100.0));
        }
        if (mode == 0x2000) {
            EXPECT_GT(white, 16);
            EXPECT_LT(worst, 0.01);
        } else {
            EXPECT_EQ(white, 0) << "only the land tool shows the brush";
        }
    }
    app->DeleteCurrentBrush();
}

// Records the texts drawn, for the plan's text pass.
class RecordingText : public CPlanTextRenderer {
public:
    void SetColour(const float*) override {}
    void GetColour(float rgba[4]) const override { std::fill(rgba, rgba + 4, 1.0f); }
    void DrawText(float, float, float, const std::u16string& text) override { texts.push_back(text); }
    std::vector<std::u16string> texts;
};

TEST_F(DocumentViewCamera, PartNamesAreDrawnFromZoomThreeQuartersAndLabelsAtAnyZoom)
{
    parts.InstallIn(*document);
    CKZRData* object = kzr_test::AddInTree(*document, document->GetObjectList()->GetFirst()->treeNode, parts.Part(500));
    object->MoveTo(Vec3d{500, 0, 400}, 0, false, false);
    CLabel* label = document->CreateLabel();
    label->SetText(u"駅");
    label->SetPosition(500, 0, 400);
    struct Case {
        double zoom;
        bool names;
    };
    for (const Case c : {Case{0.75, true}, Case{2.0, true}, Case{0.7, false}, Case{0.1, false}}) {
        view->SetCenterAndZoom(500, 400, c.zoom);
        CPlanLineBatch batch;
        RecordingText font;
        PlanDrawContext context;
        context.lines = &batch;
        context.font = &font;
        view->DrawDocument(context);
        // The document's pass leaves the texts to the cursor pass.
        EXPECT_TRUE(font.texts.empty()) << c.zoom;
        view->DrawCursorInfo(context);
        int names = 0, labels = 0;
        for (const std::u16string& t : font.texts) {
            names += t.rfind(u"[", 0) == 0;
            labels += t == u"駅";
        }
        EXPECT_EQ(names, c.names ? 1 : 0) << c.zoom;
        EXPECT_EQ(labels, 1) << c.zoom;
    }
}

} // namespace
