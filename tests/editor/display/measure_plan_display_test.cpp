// On a real X display (Xvfb): the measure tool driven by injected mouse
// input in a real document window, and the plan's texts and lines in the
// window's pixels: part names from zoom 0.75 on, label texts at every zoom,
// the measure lines in their colours and the grid drawn over them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "core/app/app_base.h"
#include "editor/display/document_view_fixture.h"
#include "editor/document_view.h"
#include "layout/document/document.h"
#include "layout/document/label.h"
#include "layout/document/measure_state.h"
#include "layout/objects/base/layout_object.h"
#include "layout/parts/parts_catalog.h"
#include "layout/parts/parts_library.h"
#include "platform/gpu/gpu_device.h"
#include "render/device.h"
#include "support/part_fixtures/part_fixtures.h"

using namespace platform;

namespace {

constexpr int kRailId = 7101;

struct Pixel {
    int r, g, b;
};

class MeasurePlanDisplay : public kzr_test::DocumentViewFixture {
protected:
    static void SetUpTestSuite()
    {
        CPartsLibrary& library = PartsCatalog().GetPartsLibrary();
        if (!library.Find(kRailId)) {
            const std::vector<std::uint8_t> rail = kzr_fixture::StraightRail(kRailId);
            library.AddParts(rail.data(), rail.size());
        }
    }
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(OpenLayoutWindow());
        // The part names' colours as a fresh installation has them.
        CAppBase::Get()->ResetDataLabelColors();
    }

    // The layout point under a client pixel (one pixel per millimetre from
    // (800, 800) until a test zooms).
    static MeasurePoint Layout(int x, int y) { return MeasurePoint{800.0 + x, 800.0 + y}; }
    void DragWith(int x0, int y0, int x1, int y1, bool ctrl, bool shift) { Drag(x0, y0, x1, y1, ctrl, shift); }
    void RightClick(int x, int y)
    {
        Send(GpuInputEvent::kMove, x, y, 1);
        Send(GpuInputEvent::kButtonDown, x, y, 1);
        Send(GpuInputEvent::kButtonUp, x, y, 1);
    }
    Pixel At(int x, int y)
    {
        CXDevice* device = window.GetDevice();
        device->GetWindow()->MakeCurrent();
        const std::vector<std::uint8_t> p = device->GetGpu()->ReadPixels(device->GetBackBuffer(), x, y, 1, 1);
        return p.size() >= 3 ? Pixel{p[0], p[1], p[2]} : Pixel{-1, -1, -1};
    }
    // How many pixels of the rectangle differ clearly from the colour.
    int CountDiffering(int x0, int y0, int x1, int y1, Pixel background)
    {
        int n = 0;
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x) {
                const Pixel p = At(x, y);
                n += std::abs(p.r - background.r) + std::abs(p.g - background.g) + std::abs(p.b - background.b) > 60;
            }
        return n;
    }
    MeasureState& Measure() { return document->GetMeasureState(); }
    // The pixel within one of the point that best matches the colour test.
    template <typename Test>
    bool Near(int x, int y, Test test)
    {
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx)
                if (test(At(x + dx, y + dy)))
                    return true;
        return false;
    }
    static bool IsGreen(Pixel p) { return p.r < 60 && p.g > 200 && p.b < 60; }
    static bool IsCyan(Pixel p) { return p.r < 60 && p.g > 200 && p.b > 200; }
};

TEST_F(MeasurePlanDisplay, InjectedDragsMeasureLengthsAndAngles)
{
    ASSERT_TRUE(window.OnViewCommand(501));
    ASSERT_EQ(view->GetMode(), kModeMeasure);
    Drag(100, 100, 200, 200);
    const MeasureState& m = Measure();
    ASSERT_TRUE(m.line1.present);
    EXPECT_DOUBLE_EQ(m.line1.start.x, 900.0);
    EXPECT_DOUBLE_EQ(m.line1.end.x - m.line1.start.x, 100.0);
    EXPECT_DOUBLE_EQ(m.line1.end.z - m.line1.start.z, 100.0);
    EXPECT_NEAR(m.line1Length, 141.421356, 1e-6);
    // A second line from the common start at a right angle.
    Drag(101, 99, 300, 100);
    ASSERT_TRUE(m.line2.present);
    EXPECT_NEAR(std::fabs(m.ShownDegrees()), 45.0, 1e-9);
    Drag(300, 100, 20, 180); // line 2's end moved: now a right angle
    EXPECT_NEAR(std::fabs(m.ShownDegrees()), 90.0, 1e-9);
    // Ctrl keeps line 1's recorded length while its end is dragged.
    DragWith(200, 200, 400, 100, true, false);
    EXPECT_TRUE(m.line1Fixed);
    EXPECT_NEAR(std::hypot(m.line1.end.x - m.line1.start.x, m.line1.end.z - m.line1.start.z), 141.421356, 1e-6);
    // The common start dragged: both ends stay.
    const MeasurePoint end1 = m.line1.end, end2 = m.line2.end;
    Drag(100, 100, 120, 90);
    EXPECT_DOUBLE_EQ(m.line1.start.x, 920.0);
    EXPECT_DOUBLE_EQ(m.line2.start.z, 890.0);
    EXPECT_DOUBLE_EQ(m.line1.end.x, end1.x);
    EXPECT_DOUBLE_EQ(m.line2.end.z, end2.z);
    // Shift at 40 degrees snaps a new line to 30.
    const int x1 = 450 + int(std::lround(150 * std::cos(40 * 3.141592653589793 / 180)));
    const int y1 = 300 + int(std::lround(150 * std::sin(40 * 3.141592653589793 / 180)));
    DragWith(450, 300, x1, y1, false, true);
    EXPECT_FALSE(m.line2.present);
    EXPECT_NEAR(std::atan2(m.line1.end.z - m.line1.start.z, m.line1.end.x - m.line1.start.x) * 180 / 3.141592653589793,
                30.0, 1e-9);
    // A right click clears the lines.
    RightClick(50, 400);
    EXPECT_FALSE(m.line1.present);
}

TEST_F(MeasurePlanDisplay, LinesAreDrawnGreenAndCyanAndStayInTheConstructionTool)
{
    ASSERT_TRUE(window.OnViewCommand(501));
    Drag(100, 100, 300, 100);
    Drag(100, 100, 100, 300);
    ASSERT_TRUE(window.OnViewCommand(500));
    Click(600, 440);
    Frames(2);
    EXPECT_TRUE(Near(200, 100, IsGreen));
    EXPECT_TRUE(Near(100, 200, IsCyan));
    // A right click in the construction tool leaves them; in the measure
    // tool it clears them.
    ASSERT_TRUE(Measure().line1.present);
    ASSERT_TRUE(window.OnViewCommand(501));
    RightClick(500, 400);
    Frames(2);
    EXPECT_FALSE(Measure().line1.present);
    EXPECT_FALSE(Near(200, 100, IsGreen));
}

TEST_F(MeasurePlanDisplay, GridIsDrawnOverTheToolLines)
{
    ASSERT_TRUE(window.OnViewCommand(501));
    // Grid lines sit one pixel right of and below each 100 mm: z = 1000 is
    // row 201, where the measure line runs too.
    Drag(50, 201, 400, 201);
    Frames(2);
    EXPECT_TRUE(IsGreen(At(150, 201)));
    // With the grid on, its grey lies over the green line.
    view->SetShowGrid(true);
    Frames(2);
    const Pixel covered = At(150, 201);
    EXPECT_FALSE(IsGreen(covered)) << covered.r << "," << covered.g << "," << covered.b;
    EXPECT_GT(covered.r, 0);
    // Off the grid's rows the line stays green.
    Drag(50, 250, 400, 250);
    Frames(2);
    EXPECT_TRUE(IsGreen(At(150, 250)));
}

TEST_F(MeasurePlanDisplay, PartNamesFromZoomThreeQuartersAndLabelTextsAtAnyZoom)
{
    CKZRData* rail = document->CreateObjectAt(PartsCatalog().GetPartsLibrary().Find(kRailId),
                                              Vec3d{1000.0, 0.0, 1000.0}, 0.0f);
    ASSERT_TRUE(rail);
    document->ClearSelection();
    auto nameArea = [&](double zoom) {
        view->SetCenterAndZoom(1000.0, 1000.0, zoom);
        Frames(3);
        const Pixel background = At(5, 470);
        // The name stands above the rail: 36 x zoom + 16 pixels over its
        // origin, written to the right.
        const int x = int(std::lround((1000.0 - window.GetOriginX()) * zoom));
        const int y = int(std::lround((1000.0 - window.GetOriginZ()) * zoom - 36.0 * zoom - 16.0));
        return CountDiffering(x + 2, y + 1, x + 40, y + 11, background);
    };
    EXPECT_GT(nameArea(0.75), 10);
    EXPECT_EQ(nameArea(0.7), 0);

    CLabel* label = document->CreateLabel();
    ASSERT_TRUE(label);
    label->SetText(u"駅前広場");
    label->SetPosition(1500.0, 0.0, 1500.0);
    const float white[4] = {1, 1, 1, 1};
    label->SetColour(white);
    for (double zoom : {0.1, 0.5, 2.0}) {
        view->SetCenterAndZoom(1500.0, 1500.0, zoom);
        Frames(3);
        const Pixel background = At(5, 470);
        const int x = int(std::lround((1500.0 - window.GetOriginX()) * zoom));
        const int y = int(std::lround((1500.0 - window.GetOriginZ()) * zoom));
        EXPECT_GT(CountDiffering(x, y - 14, x + 50, y + 14, background), 10) << zoom;
    }
}

} // namespace
