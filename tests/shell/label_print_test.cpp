// A label's text on the printed page: drawn in the layout's label font at
// its place and angle, light colours inverted so they show on white paper.
// The painter's fonts need the GUI application, which the shell's tests have.
// Each page is left as label_print_<n>.png in the test home for a look.
#include <gtest/gtest.h>

#include <QApplication>

#include <algorithm>
#include <climits>
#include <string>

#include "layout/document/document.h"
#include "layout/document/label.h"
#include "layout/objects/base/plan_view.h"
#include "platform/paint/bitmap.h"
#include "support/file_bytes.h"

namespace {

struct Ink {
    int count = 0;
    int left = INT_MAX, top = INT_MAX, right = -1, bottom = -1;
    std::uint32_t darkest = 0xFFFFFF; // the pixel farthest from white
};

// The pixels of the page that are not white.
Ink InkOn(const platform::Bitmap& page)
{
    Ink ink;
    int farthest = 0;
    for (int y = 0; y < page.Height(); ++y) {
        for (int x = 0; x < page.Width(); ++x) {
            const std::uint8_t* p = page.Bits() + y * page.Stride() + x * 4;
            const int away = 3 * 255 - p[0] - p[1] - p[2];
            if (away == 0)
                continue;
            ++ink.count;
            ink.left = std::min(ink.left, x);
            ink.right = std::max(ink.right, x);
            ink.top = std::min(ink.top, y);
            ink.bottom = std::max(ink.bottom, y);
            if (away > farthest) {
                farthest = away;
                ink.darkest = std::uint32_t(p[2]) << 16 | std::uint32_t(p[1]) << 8 | p[0];
            }
        }
    }
    return ink;
}

void EnsureGuiApplication()
{
    if (QApplication::instance())
        return;
    static int argc = 1;
    static char name[] = "test";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);
}

TEST(LabelPrint, TextIsDrawnAtItsPlaceAndAngleInItsPrintColour)
{
    EnsureGuiApplication();
    struct Case {
        const char* name;
        float rgba[4];
        float angle;
        bool wide; // the line runs along x (else along y)
        std::uint32_t ink;
    } cases[] = {
        {"red, level", {1, 0, 0, 1}, 0.0f, true, 0xFF0000},
        {"white prints black", {1, 1, 1, 1}, 0.0f, true, 0x000000},
        {"blue, a quarter turn", {0, 0, 1, 1}, 90.0f, false, 0x0000FF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CKZRDocument document;
        document.NewLayout();
        document.Undo().SetRecording(false);
        CLabel* label = document.CreateLabel();
        // 1 mm to a pixel, the page's origin at (100, 100) mm.
        label->SetPosition(200, 0, 150);
        label->SetText(u"駅前駅前");
        label->SetColour(c.rgba);
        label->SetAngle(c.angle);
        PrintContext print;
        print.originX = 100;
        print.originZ = 100;
        print.fontSize = 24.0f;
        platform::Bitmap page(400, 300);
        platform::Graphics graphics(page);
        graphics.Clear(0xFFFFFFFFu);
        label->DrawPrint(&graphics, print);
        graphics.Flush();
        page.SavePng(kzr_test::ToU16(kzr_test::TestFile("label_print_" + std::to_string(&c - cases) + ".png")));
        const Ink ink = InkOn(page);
        ASSERT_GT(ink.count, 50);
        EXPECT_EQ(ink.darkest, c.ink);
        const int width = ink.right - ink.left + 1, height = ink.bottom - ink.top + 1;
        // Four characters of 24 pixels beside each other, one line high.
        if (c.wide) {
            EXPECT_GE(ink.left, 100);
            EXPECT_LE(ink.left, 105);
            EXPECT_GE(ink.top, 50);
            EXPECT_GT(width, 80);
            EXPECT_LT(height, 30);
        } else {
            // Turned clockwise about the place: the line runs down, its
            // height to the left of the place.
            EXPECT_LE(ink.right, 100);
            EXPECT_GE(ink.top, 50);
            EXPECT_GT(height, 80);
            EXPECT_LT(width, 30);
        }
    }
}

TEST(LabelPrint, ALabelWithoutTextPrintsNothing)
{
    EnsureGuiApplication();
    CKZRDocument document;
    document.NewLayout();
    document.Undo().SetRecording(false);
    CLabel* label = document.CreateLabel();
    label->SetPosition(200, 0, 150);
    label->SetText(nullptr);
    platform::Bitmap page(400, 300);
    platform::Graphics graphics(page);
    graphics.Clear(0xFFFFFFFFu);
    label->DrawPrint(&graphics, PrintContext{});
    graphics.Flush();
    EXPECT_EQ(InkOn(page).count, 0);
}

} // namespace
