// On a real X display (Xvfb): the land tool in a real document window,
// driven by injected mouse input. A raise drag lifts the land along its
// path and nowhere else; carving by a depth digs exactly what raising by
// that height lifts; the plan shows the land under the layout; a stroke
// the view goes away from mid-drag ends and is applied at once.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

#include "core/app/app_base.h"
#include "core/app/app_settings.h"
#include "core/app/land_brush.h"
#include "editor/display/document_view_fixture.h"
#include "editor/document_view.h"
#include "layout/document/core/document.h"
#include "layout/document/land/land.h"

using namespace platform;

namespace {

class LandToolDisplay : public kzr_test::DocumentViewFixture {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(OpenLayoutWindow());
        app = CAppBase::Get();
        saved = app->Settings();
        brush = app->AddBrush();
        if (!brush) {
            app->SelectBrush(app->GetBrushList()->GetId());
            brush = app->GetCurrentBrush();
        }
        ASSERT_TRUE(brush);
        brush->MakeCircle(60.0f, 1.0f, 40.0f);
        // The land's clock moves a tenth of a second per look, so every
        // moved point passes the throttle.
        LandSources sources;
        sources.seconds = [this] { return now += 0.1; };
        document->Land().SetSources(sources);
    }
    void TearDown() override
    {
        app->MutableSettings() = saved;
        app->SetLandTool(0);
        DocumentViewFixture::TearDown();
    }
    float Height(double x, double z) { return document->Land().GetHeight(x, z); }

    CAppBase* app = nullptr;
    CAppSettings saved;
    CLandBrush* brush = nullptr;
    double now = 0.0;
};

TEST_F(LandToolDisplay, ARaiseDragLiftsTheCellsItCrossesOnly)
{
    view->OnCommand(502);
    app->SetBrushHighPower(4.0f);
    document->Undo().MarkSaved();
    // Client (100, 200) to (400, 200): layout x 900..1200 at z 1000.
    Drag(100, 200, 400, 200);
    Frames(3);
    for (const double x : {910.0, 1000.0, 1100.0, 1190.0})
        EXPECT_GT(Height(x, 1000.0), 3.0f) << x;
    // Away from the path the land stays flat.
    EXPECT_EQ(Height(1000.0, 1300.0), 0.0f);
    EXPECT_EQ(Height(1500.0, 1000.0), 0.0f);
    EXPECT_EQ(Height(700.0, 1000.0), 0.0f);
    EXPECT_TRUE(document->Undo().IsModified());
    EXPECT_FALSE(view->IsLandStrokeRunning());
}

TEST_F(LandToolDisplay, CarvingByADepthDigsWhatRaisingByItLifts)
{
    CLand& land = document->Land();
    struct Case {
        int command;
        float sign;
    };
    std::vector<float> results[2];
    const Case cases[] = {{502, 1.0f}, {503, -1.0f}};
    app->SetBrushHighPower(3.0f);
    app->SetBrushRoughPower(3.0f);
    for (int i = 0; i < 2; ++i) {
        for (int r = 0; r < land.GetRows(); ++r)
            for (int c = 0; c < land.GetColumns(); ++c)
                land.SetSample(c, r, 0.0f);
        view->OnCommand(cases[i].command);
        Click(300, 300);
        Frames(3);
        results[i].assign(land.GetHeights().begin(), land.GetHeights().end());
        for (float& h : results[i])
            h *= cases[i].sign;
    }
    EXPECT_EQ(app->GetLandTool(), 6);
    EXPECT_GT(*std::max_element(results[0].begin(), results[0].end()), 2.9f);
    EXPECT_EQ(results[0], results[1]);
}

// Mid-drag the mouse goes away from the view: the stroke ends there (the
// land raised along what was drawn, the document modified, nothing left
// pending), and a release that comes later draws nothing more.
TEST_F(LandToolDisplay, AStrokeEndsWhenTheViewLosesItMidDrag)
{
    using platform::GpuInputEvent;
    struct Case {
        const char* name;
        std::function<void()> leave;
    };
    const Case cases[] = {
        {"mouse lost",
         [this] {
             GpuInputEvent e;
             e.kind = GpuInputEvent::kMouseLost;
             window.OnInput(e);
         }},
        {"run started",
         [this] {
             window.SetViewerMode(true);
             window.SetViewerMode(false);
         }},
        {"view closed", [this] { window.CloseView(window.GetCurrentViewId()); }},
        {"layout closed", [this] { window.CloseViewsOfDocument(document->GetDocumentNumber()); }},
    };
    CLand& land = document->Land();
    app->SetBrushHighPower(4.0f);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        window.SetDocument(document.get());
        view = dynamic_cast<CAPDocumentView*>(window.GetView());
        ASSERT_TRUE(view);
        window.SetView(800, 800, 1.0);
        view->OnCommand(502);
        for (int r = 0; r < land.GetRows(); ++r)
            for (int col = 0; col < land.GetColumns(); ++col)
                land.SetSample(col, r, 0.0f);
        document->Undo().MarkSaved();
        // Client (100, 200) to (200, 200): layout x 900..1000 at z 1000.
        Send(GpuInputEvent::kMove, 100, 200, 0);
        Send(GpuInputEvent::kButtonDown, 100, 200, 0);
        Send(GpuInputEvent::kMove, 150, 200, 0);
        Send(GpuInputEvent::kMove, 200, 200, 0);
        ASSERT_TRUE(view->IsLandStrokeRunning());
        c.leave();
        if (window.GetView() == view) {
            EXPECT_FALSE(view->IsLandStrokeRunning());
        }
        EXPECT_EQ(land.Strokes().GetCount(), 0u);
        EXPECT_GT(Height(900.0, 1000.0), 3.0f);
        EXPECT_GT(Height(1000.0, 1000.0), 3.0f);
        EXPECT_TRUE(document->Undo().IsModified());
        // The button comes up later, far along: nothing more is drawn.
        window.SetDocument(document.get());
        Send(GpuInputEvent::kMove, 500, 200, 0);
        Send(GpuInputEvent::kButtonUp, 500, 200, 0);
        Frames(2);
        EXPECT_EQ(Height(1300.0, 1000.0), 0.0f);
        EXPECT_EQ(land.Strokes().GetCount(), 0u);
    }
}

} // namespace
