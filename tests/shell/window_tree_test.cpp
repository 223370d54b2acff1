// CWindowTree: placement and scroll bars, mouse input only after the first
// paint, the wheel and scroll codes, the context menus and their commands,
// and the rows as the window shows them.
#include <gtest/gtest.h>

#include "layout/document/document.h"
#include "layout/document/test_objects.h"
#include "platform/windows/window_testing.h"
#include "shell/popup_menu.h"
#include "shell/window_tree.h"
#include "support/test_windows.h"

using namespace platform;

namespace {

class WindowTreeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        parts.InstallIn(document);
        document.NewLayout();
        // The new layout already has a root, and the tests hang their nodes under it. It is
        // expanded so that those nodes get rows.
        layer = document.Tree().GetFirstRoot();
        layer->SetExpanded(true);
    }
    void TearDown() override { ClearScreensForTesting(); }
    // A frame and a tree window on a screen of the given DPI; the tree's
    // client area is width x height pixels.
    void Make(int dpi, int width, int height)
    {
        // Sets up screen, frame and tree window in that order, but attaches no controller: a test
        // does that itself, when its nodes are ready.
        SetScreensForTesting({TestScreen{RECT{0, 0, 3000, 2000}, RECT{0, 0, 3000, 2000}, dpi}});
        ASSERT_TRUE(frame.Make(0, 0, 1200, 1200));
        ASSERT_EQ(tree.Create(&frame, u"kzr_testtree"), S_OK);
        // The window takes the scroll bars around its client area.
        tree.Place(RECT{0, 20, width + 17 + 1, 20 + height + 17 + 1});
        ShowWindow(frame.GetHandle(), SW_SHOW);
        tree.Show(SW_SHOW);
    }
    // Adds an object with a part and returns its tree node; passing no part, as Group does, gives
    // a node that can hold others.
    CTreeContent* Leaf(CTreeContent* parent)
    {
        return AsTreeContent(kzr_test::AddInTree(document, parent, parts.Part(500))->treeNode);
    }
    CTreeContent* Group(CTreeContent* parent)
    {
        CTreeContent* node = AsTreeContent(kzr_test::AddInTree(document, parent, nullptr)->treeNode);
        node->SetExpanded(true);
        return node;
    }
    // UpdateWindow has the window paint at once if it needs to; the events are processed
    // afterwards so the result is there to grab.
    void Paint() { UpdateWindow(tree.GetHandle()), ProcessEventsForTesting(20); }

    // Members are destroyed in reverse order, so the tree window goes before the document whose
    // tree it shows, and the document before its parts.
    kzr_test::TestParts parts;
    CKZRDocument document;
    CTreeContent* layer = nullptr;
    kzr_test::FrameWindow frame;
    CWindowTree tree{GetModuleHandleW(nullptr)};
};

} // namespace

TEST_F(WindowTreeTest, PlacementAndScrollBars)
{
    SetScreensForTesting({TestScreen{RECT{0, 0, 1920, 1080}, RECT{0, 0, 1920, 1080}, 96}});
    ASSERT_TRUE(frame.Make(0, 0, 800, 600));
    // Neither failed call spoils the object: the third one, with both arguments, succeeds on it.
    EXPECT_EQ(tree.Create(nullptr, u"kzr_testtree"), E_FAIL);
    EXPECT_EQ(tree.Create(&frame, nullptr), E_FAIL);
    ASSERT_EQ(tree.Create(&frame, u"kzr_testtree"), S_OK);
    tree.Place(RECT{0, 20, 200, 320});
    RECT r{};
    GetWindowRect(tree.GetHandle(), &r);
    // The window rectangle is in screen coordinates, so its corner is converted to the frame's
    // client area before it is compared with Place.
    POINT origin{r.left, r.top};
    ScreenToClient(frame.GetHandle(), &origin);
    EXPECT_EQ(origin.x, 0);
    EXPECT_EQ(origin.y, 20);
    // Place leaves out the last column and row: 200 x 300 becomes 199 x 299. That is the 1 that
    // Make adds beside the 17 for each scroll bar.
    EXPECT_EQ(r.right - r.left, 199);
    EXPECT_EQ(r.bottom - r.top, 299);
    EXPECT_EQ(tree.GetX(), 0);
    EXPECT_EQ(tree.GetY(), 20);

    for (int i = 0; i < 30; ++i)
        Leaf(layer);
    tree.SetController(&document.Tree());
    SCROLLINFO info;
    info.fMask = SIF_ALL;
    ASSERT_TRUE(GetScrollInfo(tree.GetHandle(), SB_VERT, &info));
    EXPECT_EQ(info.nPage, static_cast<UINT>(tree.GetHeight()));
    // The window height cancels out. What remains is 31 rows of 20, the layer and its 30 leaves,
    // plus 24: 644.
    EXPECT_EQ(info.nMax, tree.GetHeight() + 31 * 20 - tree.GetHeight() + 24);
    info.fMask = SIF_ALL;
    ASSERT_TRUE(GetScrollInfo(tree.GetHandle(), SB_HORZ, &info));
    // Nothing to scroll sideways: the range is empty and the bar is disabled.
    EXPECT_EQ(info.nMax, 0);
    EXPECT_EQ(info.nPage, 1u);
    EXPECT_FALSE(IsScrollBarEnabledForTesting(tree.GetHandle(), SB_HORZ));

    tree.DetachController();
    info.fMask = SIF_ALL;
    GetScrollInfo(tree.GetHandle(), SB_VERT, &info);
    EXPECT_EQ(info.nMax, 0);
    // Detaching works on both sides: the scroll range is reset and the tree forgets its window.
    EXPECT_EQ(document.Tree().GetWindow(), nullptr);
}

TEST_F(WindowTreeTest, WheelAndScrollCodes)
{
    // 201 rows of 20 units make 4020, so no position used below comes near the end of the range.
    for (int i = 0; i < 200; ++i)
        Leaf(layer);
    // Without keys a notch moves 40 units whatever the size of delta, as -1, -120 and -360 show.
    // With Ctrl or Shift it moves an eighth of the window height in units: 300 / 8 = 37 at 96 dpi,
    // and at 144 dpi 300 pixels are 200 units, so 25.
    struct Case {
        int dpi;
        int height;
        WPARAM keys;
        int delta;
        int moved;
    } cases[] = {
        {96, 300, 0, -120, 40},           {96, 300, 0, -1, 40},           {96, 300, MK_CONTROL, -120, 300 / 8},
        {144, 300, MK_CONTROL, -120, 25}, {144, 300, MK_SHIFT, -120, 25}, {144, 300, 0, -360, 40},
    };
    for (const Case& c : cases) {
        Make(c.dpi, 300, c.height);
        tree.SetController(&document.Tree());
        // Starting at 100 leaves room to move both ways without meeting the top.
        document.Tree().SetScrollPos(100);
        SendMessageW(tree.GetHandle(), WM_MOUSEWHEEL, MAKEWPARAM(static_cast<int>(c.keys), c.delta), 0);
        EXPECT_EQ(document.Tree().GetScrollPos(), 100 + c.moved) << c.dpi << " " << c.keys;
        SCROLLINFO info;
        info.fMask = SIF_POS;
        GetScrollInfo(tree.GetHandle(), SB_VERT, &info);
        EXPECT_EQ(info.nPos, 100 + c.moved);
        SendMessageW(tree.GetHandle(), WM_MOUSEWHEEL, MAKEWPARAM(static_cast<int>(c.keys), -c.delta), 0);
        // The opposite turn undoes the first one exactly, so both directions use the same step.
        EXPECT_EQ(document.Tree().GetScrollPos(), 100);
        SendMessageW(tree.GetHandle(), WM_VSCROLL, MAKEWPARAM(SB_THUMBTRACK, 333), 0);
        // The thumb position is taken as units without scaling, at 144 dpi too.
        EXPECT_EQ(document.Tree().GetScrollPos(), 333);
        // The next row calls Make on the same two objects, so the controller is detached first and
        // both windows are then destroyed.
        tree.DetachController();
        DestroyWindow(tree.GetHandle());
        DestroyWindow(frame.GetHandle());
    }
}

TEST_F(WindowTreeTest, PressesReachTheTreeOnlyAfterThePaintAndWhileEnabled)
{
    CTreeContent* leaf = Leaf(layer);
    Make(96, 300, 300);
    tree.SetController(&document.Tree());
    // Showing the window has not painted it yet. The presses below are sent, not posted, so they
    // arrive before a paint can happen.
    ASSERT_FALSE(tree.HasPainted());
    SendMessageW(tree.GetHandle(), WM_LBUTTONDOWN, 0, MAKELPARAM(150, 30));
    SendMessageW(tree.GetHandle(), WM_LBUTTONUP, 0, MAKELPARAM(150, 30));
    EXPECT_FALSE(leaf->IsSelected());
    Paint();
    ASSERT_TRUE(tree.HasPainted());
    // The same press at y = 30, in the leaf's row from 20 to 40, is tried in three states; it may
    // select only after the paint and while enabled.
    tree.SetEnabled(false);
    SendMessageW(tree.GetHandle(), WM_LBUTTONDOWN, 0, MAKELPARAM(150, 30));
    EXPECT_FALSE(leaf->IsSelected());
    tree.SetEnabled(true);
    SendMessageW(tree.GetHandle(), WM_LBUTTONDOWN, 0, MAKELPARAM(150, 30));
    SendMessageW(tree.GetHandle(), WM_LBUTTONUP, 0, MAKELPARAM(150, 30));
    EXPECT_TRUE(leaf->IsSelected());
    // A double click on the layer's row folds it.
    SendMessageW(tree.GetHandle(), WM_LBUTTONDBLCLK, 0, MAKELPARAM(150, 10));
    SendMessageW(tree.GetHandle(), WM_LBUTTONUP, 0, MAKELPARAM(150, 10));
    EXPECT_FALSE(layer->IsExpanded());
}

TEST_F(WindowTreeTest, ContextMenusByNodeAndTheirCommands)
{
    CTreeContent* locked = Group(layer);
    CTreeContent* lockedLeaf = Leaf(locked);
    CTreeContent* open = Group(layer);
    CTreeContent* leaf = Leaf(open);
    // Kept by value, because the node itself is gone once the delete command has run.
    const std::uint32_t leafId = leaf->GetId();
    locked->SetLock(true);
    Make(96, 300, 300);
    tree.SetController(&document.Tree());
    // Presses count only after a paint, so without this no menu would open.
    Paint();
    // Hides the three menus, presses the right button on the node's row and returns the id of the
    // menu that is then visible, or 0. Hiding them first keeps a menu from the previous call from
    // being reported again. Without a node it presses at 280, below the five rows, which end at
    // 100.
    auto rightClick = [&](CTreeContent* node) {
        for (int id : {100, 101, 102})
            ShowWindow(tree.GetMenu(id)->GetHandle(), SW_HIDE);
        const int y = node ? node->m_rowTop + 8 : 280;
        SendMessageW(tree.GetHandle(), WM_RBUTTONDOWN, 0, MAKELPARAM(150, y));
        // No release follows the press, so a mouse capture is ended here by hand.
        ReleaseCapture();
        for (int id : {100, 101, 102})
            if (IsWindowVisible(tree.GetMenu(id)->GetHandle()))
                return id;
        return 0;
    };
    // Only the group was locked, but its leaf is refused a menu as well: the lock reaches down to
    // the children.
    EXPECT_EQ(rightClick(lockedLeaf), 0);
    EXPECT_EQ(rightClick(leaf), 100);
    EXPECT_EQ(rightClick(open), 101);
    EXPECT_EQ(rightClick(layer), 101);
    EXPECT_EQ(rightClick(nullptr), 102);
    EXPECT_EQ(tree.GetMenu(100)->GetItemCount(), 4);
    EXPECT_EQ(tree.GetMenu(101)->GetItemCount(), 6);
    EXPECT_EQ(tree.GetMenu(102)->GetItemCount(), 2);

    // "削除" of the leaf menu deletes that leaf's entry, undoably.
    SendMessageW(tree.GetHandle(), WM_COMMAND, MAKEWPARAM(200, 0), static_cast<LPARAM>(leafId));
    // Looked up by id, as the old pointer may no longer be used.
    EXPECT_EQ(document.Tree().FindNode(leafId), nullptr);
    EXPECT_EQ(open->FirstChild(), nullptr);
    // "全選択" selects every unlocked layer.
    SendMessageW(tree.GetHandle(), WM_COMMAND, MAKEWPARAM(500, 0), 0);
    EXPECT_TRUE(open->IsSelected());
    EXPECT_FALSE(lockedLeaf->IsSelected());
}

TEST_F(WindowTreeTest, RowsAsTheWindowShowsThemAt144Dpi)
{
    CTreeContent* leaf = Leaf(layer);
    Make(144, 300, 300);
    tree.SetController(&document.Tree());
    Paint();
    TestImage image;
    ASSERT_TRUE(GrabWindowForTesting(tree.GetHandle(), image));
    // Makes sure the columns read below lie inside the image.
    ASSERT_GE(image.width, 300);
    // The leaf row (30 pixels at 144 dpi, its cell 27 of them) and the
    // background below the rows.
    EXPECT_EQ(image.At(200, leaf->m_rowTop + 5), 0xFFA2BFDBu);
    // Still the row's colour 25 pixels down. A cell left at its 96-dpi height of 18 would have
    // ended before this.
    EXPECT_EQ(image.At(200, leaf->m_rowTop + 25), 0xFFA2BFDBu);
    EXPECT_EQ(image.At(200, 200), 0xFF404040u);
    // A press where the row shows selects it.
    SendMessageW(tree.GetHandle(), WM_LBUTTONDOWN, 0, MAKELPARAM(200, leaf->m_rowTop + 25));
    SendMessageW(tree.GetHandle(), WM_LBUTTONUP, 0, MAKELPARAM(200, leaf->m_rowTop + 25));
    // The press was also 25 pixels into the row, so hit testing has to scale just as the drawing
    // does.
    EXPECT_TRUE(leaf->IsSelected());
}
