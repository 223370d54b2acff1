// The palettes: the parts tree grouped by category and product over a
// fixture library, the layer palette following documents, and a part
// dragged from the parts palette into the document window.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/base/wformat.h"
#include "layout/document/document.h"
#include "layout/document/test_objects.h"
#include "layout/parts/parts_library.h"
#include "layout/parts/parts_product.h"
#include "platform/windows/window_testing.h"
#include "shell/document_window.h"
#include "shell/palettes.h"
#include "support/part_fixtures/part_fixtures.h"
#include "support/test_windows.h"

using namespace platform;

namespace {

// Returns the bytes of a part that has a header, a kind and a name but no model, which is enough
// for grouping. The third argument ends up as the product id that the palette groups by.
std::vector<std::uint8_t> Part(std::uint32_t id, std::uint16_t kind, std::uint16_t maker, std::u16string_view product,
                               std::u16string_view name)
{
    kzr_fixture::PartBlob blob;
    blob.Header().Id(id).Kind(kind, maker, product).Name(name).End();
    return blob.Take();
}

// "text" per node in tree order, children in braces.
std::string Texts(CTreeContent* first)
{
    // Depth first: a root "a" with the children "b" and "c" gives "a{b c}". One string thus checks
    // texts, order and nesting together.
    std::string out;
    for (CTreeContent* node = first; node; node = node->Next()) {
        if (!out.empty())
            out += ' ';
        out += node->GetTextUtf8();
        if (node->FirstChild())
            out += '{' + Texts(node->FirstChild()) + '}';
    }
    return out;
}

class PartsPaletteTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The registry is set before any part is read, since reading the parts is what fills the
        // product list that the tests group by.
        library.SetProductRegistry(&products);
        // Read in this order: the product list holds the newest first.
        for (const auto& blob : {Part(102, 0x000F, 1, u"東", u"直線B"), Part(101, 0x000F, 2, u"西", u"直線A"),
                                 Part(300, 0x1000, 1, u"東住宅", u"家"), Part(50, 0x000F, 1, u"東", u"直線0"),
                                 Part(400, 0x7777, 1, u"謎", u"分類なし"), Part(60, 0xF133, 0, u"", u"カメラ")})
            ASSERT_NE(library.AddParts(blob.data(), blob.size()), nullptr);
    }
    void TearDown() override { ClearScreensForTesting(); }
    // Declared before the library, which is given its address, so that it is destroyed after it.
    CPartsProductRegistry products;
    CPartsLibrary library;
};

} // namespace

TEST_F(PartsPaletteTest, PartsGroupedByCategoryThenProduct)
{
    CWinFloatParts palette(GetModuleHandleW(nullptr));
    palette.BuildByCategory(library, products);
    CTreeController& tree = palette.GetTree();
    EXPECT_EQ(tree.GetStyle(), 0x500);
    // Categories in the table's order, only those with parts; products in
    // the product list's order; parts by id.
    EXPECT_EQ(Texts(tree.GetFirstRoot()),
              "レール/直線{西{直線A} 東{直線0 直線B}} 住宅{東住宅{家}} カメラ{SYSTEM{カメラ}}");
    // A category's node id is 0xF1000000 plus the part kind, here 0x000F, and a product's id
    // starts at 0xF0000000. Parts keep their own ids, so FindNode can look up all three sorts in
    // one tree.
    EXPECT_EQ(tree.GetFirstRoot()->GetId(), 0xF100000Fu);
    EXPECT_EQ(tree.FindNode(0xF1001000u)->FirstChild()->GetId(), 0xF0000001u);
    EXPECT_EQ(tree.FindNode(400), nullptr) << "a part of no listed category is left out";
    EXPECT_FALSE(tree.FindNode(50)->IsFolder());

    // A part without a product record goes directly under its category.
    CPartsLibrary plain;
    // The braced list keeps the bytes alive while both data() and size() are read from them.
    for (const auto& blob : {Part(7, 0x000F, 1, u"東", u"単独")})
        plain.AddParts(blob.data(), blob.size());
    palette.BuildByCategory(plain, products);
    // This library was given no registry, so its part has no product record. The products 西 and 東
    // of this category still come from the registry and are listed without children, ahead of the
    // part.
    EXPECT_EQ(Texts(tree.GetFirstRoot()), "レール/直線{西 東 単独}");
}

// Grouping by product takes no account of the category table, so part 400, left out of the other
// tree, appears here. Product 1 gathers parts 50, 102, 300 and 400 and is called 謎, because part
// 400 was the last of them to be read.
TEST_F(PartsPaletteTest, PartsGroupedByProduct)
{
    CWinFloatParts palette(GetModuleHandleW(nullptr));
    palette.BuildByProduct(library, products);
    // Product ids ascending, the first record of each naming it.
    EXPECT_EQ(Texts(palette.GetTree().GetFirstRoot()), "SYSTEM{カメラ} 謎{直線0 直線B 家 分類なし} 西{直線A}");
}

namespace {

// The view side of a part dragged into the document window.
class RecordingPartDrag : public CPartDragTarget {
public:
    void BeginPartDrag(std::uint32_t partId, int x, int y) override
    {
        // Each call becomes one line of text, so a whole drag, with its order and its coordinates,
        // is compared as one list.
        log.push_back("begin " + std::to_string(partId) + " " + std::to_string(x) + "," + std::to_string(y));
    }
    void MovePartDrag(int x, int y) override { log.push_back("move " + std::to_string(x) + "," + std::to_string(y)); }
    // The cast drops any fraction of a degree: 15.0 is logged as "turn 15".
    void RotatePartDrag(float degrees) override { log.push_back("turn " + std::to_string(static_cast<int>(degrees))); }
    void DropPartDrag(int x, int y) override { log.push_back("drop " + std::to_string(x) + "," + std::to_string(y)); }
    void CancelPartDrag() override { log.push_back("cancel"); }
    void ResetPartDragRotation() override { log.push_back("reset"); }
    std::vector<std::string> log;
};

} // namespace

TEST_F(PartsPaletteTest, APartDraggedFromThePaletteReachesTheDocumentWindow)
{
    // A fixed screen at 96 dpi keeps the coordinates below the same on every machine.
    SetScreensForTesting({TestScreen{RECT{0, 0, 1920, 1080}, RECT{0, 0, 1920, 1080}, 96}});
    // The offset is shared by all floating windows, so it is put back to zero to keep earlier
    // tests from moving this palette.
    CWindowFloat::StackingOffset() = 0;
    kzr_test::FrameWindow frame;
    ASSERT_TRUE(frame.Make(0, 0, 1200, 800));
    ShowWindow(frame.GetHandle(), SW_SHOW);
    CKZRWindowDoc docWin;
    docWin.Create(frame.GetHandle(), 500, 500); // may have no GL here: the drop side needs none
    docWin.Place(RECT{20, 40, 520, 540});
    RecordingPartDrag view;
    docWin.SetPartDragTarget(&view);
    // The window covers x from 20 to 520 and y from 40 to 540, so 100, 140 lies inside and 600,
    // 140 is past its right edge.
    EXPECT_TRUE(docWin.IsDropWindowAt(100, 140));
    EXPECT_FALSE(docWin.IsDropWindowAt(600, 140));

    CWinFloatParts palette(GetModuleHandleW(nullptr));
    ASSERT_EQ(palette.Create(&frame, 320, 300), 0);
    palette.Show(SW_SHOW);
    // Grouping 0 is the one by category, which the steps below rely on when they open a category
    // and then a product.
    palette.Build(library, products, 0);
    palette.GetTree().SetDropTargetWindow(&docWin);
    CWindowTree* tree = palette.GetTreeWindow();
    ASSERT_NE(tree, nullptr);
    EXPECT_EQ(tree->GetController(), &palette.GetTree());
    UpdateWindow(tree->GetHandle());
    ProcessEventsForTesting(20);
    ASSERT_TRUE(tree->HasPainted());

    // Open the first category and the product of 直線0, then press on it.
    CTreeContent* rails = palette.GetTree().GetFirstRoot();
    rails->SetExpanded(true);
    CTreeContent* part = palette.GetTree().FindNode(50);
    part->Parent()->SetExpanded(true);
    // Both folders above part 50 must be open for its row to show, and the tree is refreshed
    // before the row's position is used.
    palette.GetTree().Refresh();
    HWND treeWindow = tree->GetHandle();
    // Eight pixels below the row's top edge lands inside the row whatever else the tree shows.
    SendMessageW(treeWindow, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(100, part->m_rowTop + 8));
    // The press alone starts the drag; no distance has to be covered first.
    ASSERT_TRUE(palette.GetTree().IsDragging());
    // Moves while the button is held: over the document window (screen
    // 100, 140 is its client point 80, 100), then a turn, then the drop.
    auto toTree = [&](int screenX, int screenY) {
        // Mouse messages carry client coordinates of the window they are sent to, so points chosen
        // on the screen are converted for the tree window, even when they lie outside it.
        POINT p{screenX, screenY};
        ScreenToClient(treeWindow, &p);
        return MAKELPARAM(p.x, p.y);
    };
    SendMessageW(treeWindow, WM_MOUSEMOVE, MK_LBUTTON, toTree(100, 140));
    SendMessageW(treeWindow, WM_MOUSEMOVE, MK_LBUTTON, toTree(110, 150));
    // Releasing the right button while the left one is held turns the part by 15 degrees and does
    // not end the drag.
    SendMessageW(treeWindow, WM_RBUTTONUP, MK_LBUTTON, toTree(110, 150));
    SendMessageW(treeWindow, WM_LBUTTONUP, 0, toTree(120, 160));
    // The first move over the window arrives as "begin", not as "move". Every point is the screen
    // point less 20, 40: 110, 150 gives 90, 110 and the drop at 120, 160 gives 100, 120.
    EXPECT_EQ(view.log, (std::vector<std::string>{"begin 50 80,100", "move 90,110", "turn 15", "drop 100,120"}));
    EXPECT_FALSE(palette.GetTree().IsDragging());

    // Released outside the document window: the drag is cancelled.
    view.log.clear();
    SendMessageW(treeWindow, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(100, part->m_rowTop + 8));
    SendMessageW(treeWindow, WM_MOUSEMOVE, MK_LBUTTON, toTree(100, 140));
    // 700 is right of the window's edge at 520, so the release ends in a cancel and no drop is
    // reported.
    SendMessageW(treeWindow, WM_LBUTTONUP, 0, toTree(700, 140));
    EXPECT_EQ(view.log, (std::vector<std::string>{"begin 50 80,100", "cancel"}));
}

TEST(LayerPaletteTest, FollowsTheDocumentAndDetachesOnClose)
{
    SetScreensForTesting({TestScreen{RECT{0, 0, 1920, 1080}, RECT{0, 0, 1920, 1080}, 96}});
    CWindowFloat::StackingOffset() = 0;
    kzr_test::FrameWindow frame;
    ASSERT_TRUE(frame.Make(0, 0, 1200, 800));
    // Declared before the palette, so both documents outlive the palette that points into their
    // trees.
    CKZRDocument first, second;
    first.NewLayout();
    second.NewLayout();
    CWinFloatLayer palette(GetModuleHandleW(nullptr));
    ASSERT_EQ(palette.Create(&frame, 320, 300), 0);
    CWinTreeLayer* tree = palette.GetTreeWindow();
    ASSERT_NE(tree, nullptr);
    RECT content{};
    palette.GetContentRect(&content);
    // The tree window starts at the top left corner of the palette's content area.
    EXPECT_EQ(tree->GetX(), content.left);
    EXPECT_EQ(tree->GetY(), content.top);

    palette.SetDocument(&first);
    EXPECT_EQ(tree->GetController(), &first.Tree());
    // The link runs both ways: the window knows its tree and the tree knows its window. Both ends
    // must change together when the document changes.
    EXPECT_EQ(first.Tree().GetWindow(), tree);
    palette.SetDocument(nullptr);
    EXPECT_EQ(tree->GetController(), &first.Tree()) << "none keeps the tree shown";
    palette.SetDocument(&second);
    EXPECT_EQ(tree->GetController(), &second.Tree());
    // One window serves all documents in turn. The tree that was replaced has to let go of it, or
    // two trees would claim the same window.
    EXPECT_EQ(first.Tree().GetWindow(), nullptr);
    // Passing a null document keeps the last tree on show, so this separate call is what breaks
    // the link before a document goes.
    palette.DetachDocument();
    EXPECT_EQ(tree->GetController(), nullptr);
    EXPECT_EQ(palette.GetDocument(), nullptr);
    ClearScreensForTesting();
}

TEST(LayerPaletteTest, DraggingPastTheBottomEdgeScrollsALinePerMove)
{
    SetScreensForTesting({TestScreen{RECT{0, 0, 1920, 1080}, RECT{0, 0, 1920, 1080}, 96}});
    CWindowFloat::StackingOffset() = 0;
    kzr_test::FrameWindow frame;
    ASSERT_TRUE(frame.Make(0, 0, 1200, 800));
    ShowWindow(frame.GetHandle(), SW_SHOW);
    kzr_test::TestParts parts;
    CKZRDocument document;
    parts.InstallIn(document);
    document.NewLayout();
    CTreeContent* layer = document.Tree().GetFirstRoot();
    layer->SetExpanded(true);
    // Forty rows under one layer are more than the 300 pixel high palette can show, so the tree
    // has something to scroll.
    for (int i = 0; i < 40; ++i)
        kzr_test::AddInTree(document, layer, parts.Part(500));
    CWinFloatLayer palette(GetModuleHandleW(nullptr));
    palette.Create(&frame, 320, 300);
    palette.Show(SW_SHOW);
    palette.SetDocument(&document);
    CWinTreeLayer* tree = palette.GetTreeWindow();
    UpdateWindow(tree->GetHandle());
    ProcessEventsForTesting(20);
    CTreeContent* leaf = layer->FirstChild();
    SendMessageW(tree->GetHandle(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(100, leaf->m_rowTop + 8));
    ASSERT_TRUE(document.Tree().IsDragging());
    // Ten pixels below the window's bottom edge, a point that a held mouse button can still
    // report.
    const int bottom = tree->GetHeight() + 10;
    SendMessageW(tree->GetHandle(), WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(100, bottom));
    // Each move past the edge adds 8 to the scroll position, so two moves at the same point give 8
    // and then 16.
    EXPECT_EQ(document.Tree().GetScrollPos(), 8);
    SendMessageW(tree->GetHandle(), WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(100, bottom));
    EXPECT_EQ(document.Tree().GetScrollPos(), 16);
    SendMessageW(tree->GetHandle(), WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(100, 100));
    // A move back inside the window leaves the position at 16: the scrolling depends on where the
    // mouse is, not on the drag alone.
    EXPECT_EQ(document.Tree().GetScrollPos(), 16);
    SendMessageW(tree->GetHandle(), WM_LBUTTONUP, 0, MAKELPARAM(100, 100));
    palette.DetachDocument();
    ClearScreensForTesting();
}
