// The feeder dialog over a small layout: it shows the polarity report in
// its edit control and paints the picture where its placeholder was.
#include "shell/dlg_feeder.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "core/image/line2d_mesh.h"
#include "layout/document/core/document.h"
#include "layout/objects/base/object/layout_object.h"
#include "layout/objects/base/object/object_list.h"
#include "layout/objects/system/sys_feeder.h"
#include "layout/parts/parts.h"
#include "platform/windows/dialog.h"
#include "platform/windows/window_testing.h"

using namespace platform;

namespace {

// Builds a part that has just an id and a square outline 80 units wide around its origin. The
// caller owns it; the document's resolver hands out only raw pointers.
std::unique_ptr<CKZRParts> SquarePart(std::uint32_t id)
{
    auto part = std::make_unique<CKZRParts>();
    part->partId = id;
    part->outline = std::make_unique<CLine2DMesh>();
    part->outline->CreateLines(4);
    const Line2DColour white;
    part->outline->AddRect({-40, -40}, {40, 40}, white, white);
    return part;
}

} // namespace

TEST(FeederDialog, ShowsTheReportAndPaintsThePictureInThePlaceholdersPlace)
{
    // Both parts are declared before the document, so they are destroyed after it and the pointers
    // given out by the resolver stay valid for the document's whole life.
    std::unique_ptr<CKZRParts> railPart = SquarePart(1);
    std::unique_ptr<CKZRParts> feederPart = SquarePart(2);
    // This kind makes the object list create a feeder for the part, which the static_cast below
    // relies on.
    feederPart->structureKind = 12;
    CKZRDocument document;
    document.GetObjectList()->SetPartResolver([&](std::uint32_t id) {
        return id == 1 ? railPart.get() : id == 2 ? feederPart.get() : nullptr;
    });
    document.NewLayout();
    document.SetLayoutSize(1000, 1000);
    {
        // The undo group closes at the end of this block, so the layout is complete before the
        // dialog reads it.
        CUndoGroupScope group(&document.Undo(), 10);
        CKZRData* rail = document.GetObjectList()->CreateObjectInTree(0, 0, railPart.get(), 0);
        rail->SetPositionRaw(Vec3d{500, 0, 500});
        // The rail gets its geometry by hand: two joints at x 300 and 700, and one path of two
        // points between them. SizePaths must come before the points are written, since it makes
        // room for them.
        rail->jointCount = 2;
        rail->joints = std::make_unique<JointRecord[]>(2);
        rail->joints[0].position = Vec3d{300, 0, 500};
        rail->joints[1].position = Vec3d{700, 0, 500};
        const std::size_t twoPoints[] = {2};
        rail->SizePaths(twoPoints);
        rail->paths[0].pointCount = 2;
        rail->paths[0].points[0] = rail->joints[0].position;
        rail->paths[0].points[1] = rail->joints[1].position;
        auto* feeder = static_cast<CKZRSYSFeeder*>(
            document.GetObjectList()->CreateObjectInTree(0, 0, feederPart.get(), 0));
        // The feeder stands at (500, 0, 500), the midpoint of the rail's path, so it lies on the
        // rail and feeds it.
        feeder->SetPositionRaw(Vec3d{500, 0, 500});
        const float red[4] = {1, 0, 0, 1};
        std::copy(red, red + 4, feeder->feederColour);
    }

    std::u16string shown;
    bool placeholderGone = false;
    TestImage image;
    SetDialogInitHookForTesting([&](CDialog&, HWND hwnd) {
        GetDlgItemString(hwnd, CDlgFeeder::kReport, shown);
        placeholderGone = GetDlgItem(hwnd, CDlgFeeder::kPicture) == nullptr;
        // Events are run before the grab so that the dialog has been laid out and painted when its
        // image is taken.
        ProcessEventsForTesting(200);
        GrabWindowForTesting(hwnd, image);
        PostMessageW(hwnd, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    });
    CDlgFeeder dialog(GetModuleHandleW(nullptr));
    EXPECT_TRUE(dialog.Run(nullptr, document));
    SetDialogInitHookForTesting(nullptr);

    EXPECT_TRUE(placeholderGone);
    EXPECT_NE(shown.find(u"検査フィーダー数 : 1\r\n"), std::u16string::npos);
    EXPECT_NE(shown.find(u"■ショート\r\n"), std::u16string::npos);
    // The record is cleared when the dialog ends.
    EXPECT_TRUE(dialog.GetResult().rails.empty());
    // The picture fills the placeholder's width; the rail runs across its
    // middle in the feeder's red.
    const RECT& place = dialog.GetPictureRect();
    const int size = place.right - place.left;
    ASSERT_GT(size, 100);
    ASSERT_GT(image.width, place.right);
    // The rail lies at z 500 in a layout 1000 deep, so it is expected at half the picture's
    // height.
    const int y = place.top + size / 2;
    // The rail covers 30 to 70 percent of the width; sampling from 35 to 65 keeps clear of its
    // ends. At size 200 that is x 70 to 129, 60 columns, and a line one pixel thick gives 60 red
    // pixels where more than 40 are needed. Looking one row up and down allows for rounding.
    int red = 0;
    for (int x = place.left + size * 35 / 100; x < place.left + size * 65 / 100; ++x)
        for (int dy = -1; dy <= 1; ++dy)
            if ((image.At(x, y + dy) & 0xFFFFFF) == 0xFF0000)
                ++red;
    EXPECT_GT(red, size / 5);
}
