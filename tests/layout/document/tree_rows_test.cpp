// Tree rows: layout at 96 and 144 dpi, drawn rows against the zones the
// mouse hits, cell buttons, reordering by drag and drop with undo, and a
// part dragged out to another window.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "layout/document/document.h"
#include "layout/document/tree_controller.h"
#include "platform/paint/bitmap.h"
#include "test_objects.h"

namespace {

// The window side of a tree: DPI, client size, capture and screen offset.
class FakeTreeWindow : public CTreeHostWindow {
public:
    // Lays the tree out at once, so a test can read m_rowTop, m_rowHeight and the cells straight
    // after a call that asks the window for a refresh.
    void RefreshTree(CTreeController& tree) override
    {
        tree.UpdateLayout();
        ++refreshes;
    }
    float GetTreeDpi() override { return dpi; }
    void GetTreeClientSize(int& w, int& h) override
    {
        w = width;
        h = height;
    }
    void CaptureTreeMouse(bool on) override { captured = on; }
    void TreeClientToScreen(int& x, int& y) override
    {
        // The offset puts client x 1200 at screen x 2200, inside FakeDropWindow, while client x
        // 200 becomes 1200 and stays outside it. Client y 40 becomes 540, which is the number the
        // drag logs show.
        x += 1000;
        y += 500;
    }
    bool ChooseTreeColour(std::uint32_t& colour) override
    {
        // Kept before colour is overwritten, so a test can check what the tree offered even when
        // the choice is accepted.
        offeredColour = colour;
        if (!chosen)
            return false;
        colour = *chosen;
        return true;
    }

    float dpi = 96.0f;
    int width = 300, height = 400;
    bool captured = false;
    int refreshes = 0;
    std::uint32_t offeredColour = 0;
    // Not owned. Null makes ChooseTreeColour return false, as if the user had cancelled; otherwise
    // the pointed-to value has to stay alive for as long as the tree may ask for a colour.
    const std::uint32_t* chosen = nullptr;
};

// Records the drag-out messages; the window covers screen x from 2000 on.
class FakeDropWindow : public CTreeDropTarget {
public:
    bool IsDropWindowAt(int x, int) override { return x >= 2000; }
    std::intptr_t OnTreeDragMessage(std::uint32_t message, std::uintptr_t wParam) override
    {
        // Logging the distance from 0x8390 keeps entries short. The drag entry reads
        // "8:5001@2200,540", a turn "10:15" and a drop "11@2220,542"; messages without a branch
        // below leave just their number.
        std::string entry = std::to_string(message - 0x8390);
        if (message == kMsgTreePartDrag) {
            // wParam carries the address of the sender's record. The values are turned into text
            // during the call, so nothing here depends on how long that record lives.
            auto* r = reinterpret_cast<const TreePartDragRecord*>(wParam);
            entry += ":" + std::to_string(r->nodeId) + "@" + std::to_string(r->x) + "," + std::to_string(r->y);
        } else if (message == kMsgTreePartDrop) {
            auto* r = reinterpret_cast<const TreeDropPointRecord*>(wParam);
            entry += "@" + std::to_string(r->x) + "," + std::to_string(r->y);
        } else if (message == kMsgTreePartTurn) {
            // The cast drops the fraction, so 15.0 is logged as "15" and a turn by less than one
            // would show as "0".
            entry += ":" + std::to_string(static_cast<int>(*reinterpret_cast<const float*>(wParam)));
        }
        log.push_back(entry);
        return 0;
    }
    std::vector<std::string> log;
};

// "id" per node in tree order, children in braces.
std::string Order(CTreeContent* first)
{
    // Walks the siblings through Next() and recurses into the children, so a layer 1 holding
    // groups 2 and 3 reads "1{2{4 5} 3{6}}". Comparing two such strings checks parentage and
    // sibling order together; an empty tree gives an empty string.
    std::string out;
    for (CTreeContent* node = first; node; node = node->Next()) {
        if (!out.empty())
            out += ' ';
        out += std::to_string(node->GetId());
        if (node->FirstChild())
            out += '{' + Order(node->FirstChild()) + '}';
    }
    return out;
}

// Fixture for a document's own tree. SetUp leaves one expanded layer, Leaf and Group hang nodes
// below it, and Attach connects the fake window at a chosen DPI. Tests then feed mouse events in
// client pixels, which RowY and Px compute from 96-dpi units, so the same test positions work at
// each DPI. Attach has to come before RowY is used, because the row positions come from the
// layout.
class TreeRowsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        parts.InstallIn(document);
        document.NewLayout();
        layer = document.Tree().GetFirstRoot();
        // Children take up rows only under an expanded node, and the tests click on those rows.
        layer->SetExpanded(true);
    }
    // The window is declared after the document and so is destroyed before it. Detaching here
    // keeps the tree from holding a pointer to a window that is gone.
    void TearDown() override { Tree().AttachWindow(nullptr); }
    CTreeContent* Leaf(CTreeContent* parent)
    {
        return AsTreeContent(kzr_test::AddInTree(document, parent, parts.Part(500))->treeNode);
    }
    CTreeContent* Group(CTreeContent* parent)
    {
        // A null part gives a folder node instead of a leaf; it is expanded so that what is added
        // below it has rows too.
        CTreeContent* node = AsTreeContent(kzr_test::AddInTree(document, parent, nullptr)->treeNode);
        node->SetExpanded(true);
        return node;
    }
    CTreeController& Tree() { return document.Tree(); }
    void Attach(float dpi)
    {
        // Set before attaching, because the tests read row heights for the new DPI as soon as
        // Attach returns. Calling Attach again with another value is how one test covers several
        // DPIs.
        window.dpi = dpi;
        Tree().AttachWindow(&window);
    }
    // The pixel row of a node's row at the given offset into it, in units.
    float RowY(CTreeContent* node, float units) const
    {
        // m_rowTop is in pixels from the top of the content, so the scroll position is subtracted,
        // and only the offset is scaled. At 144 dpi, with no scroll, 8 units into a row that
        // starts at 30 give 30 + 12 = 42.
        return static_cast<float>(node->m_rowTop - document.Tree().GetScrollPos()) + units * window.dpi / 96.0f;
    }
    float Px(float units) const { return units * window.dpi / 96.0f; }
    void Drag(CTreeContent* from, CTreeContent* to, float units, std::uint32_t keys = 0)
    {
        // An earlier drop or undo may have moved rows, and RowY would otherwise aim at their old
        // places.
        Tree().UpdateLayout();
        // The press lands 8 units into the source row, on its name. The keys go with the press
        // alone; the move and the release use fixed key states.
        Tree().OnLButtonDown(&window, false, Px(120), RowY(from, 8), keys);
        Tree().OnMouseMove(Px(120), RowY(to, units), 0x0001);
        Tree().OnLButtonUp(Px(120), RowY(to, units), 0);
    }

    kzr_test::TestParts parts;
    CKZRDocument document;
    CTreeContent* layer = nullptr;
    FakeTreeWindow window;
};

} // namespace

// [SECTION] Layout, drawing and hit zones

TEST_F(TreeRowsTest, RowsAndCellsAt96And144Dpi)
{
    CTreeContent* group = Group(layer);
    CTreeContent* leaf = Leaf(group);
    // A row is 20 units high: 20 * 1.5 = 30 pixels at 144 dpi and 20 * 1.25 = 25 at 120 dpi.
    struct Case {
        float dpi;
        std::int32_t rowHeight;
    } cases[] = {{96.0f, 20}, {144.0f, 30}, {120.0f, 25}};
    for (const Case& c : cases) {
        Attach(c.dpi);
        EXPECT_EQ(layer->m_rowHeight, c.rowHeight) << c.dpi;
        EXPECT_EQ(group->m_rowTop, c.rowHeight) << c.dpi;
        EXPECT_EQ(leaf->m_rowTop, 2 * c.rowHeight) << c.dpi;
        EXPECT_EQ(Tree().m_totalHeight, 3 * c.rowHeight) << c.dpi;
        // Cells are in 96-dpi units: the client width 300 px is w units.
        const std::int32_t w = static_cast<std::int32_t>(300.0f / (c.dpi / 96.0f));
        EXPECT_EQ(layer->FindCell(kTreeCellLock)->x0, w - 36) << c.dpi;
        EXPECT_EQ(layer->FindCell(kTreeCellVisibility)->x0, w - 52) << c.dpi;
        EXPECT_EQ(layer->FindCell(kTreeCellColour)->x0, w - 68) << c.dpi;
        EXPECT_EQ(group->FindCell(kTreeCellIndent)->x1, 20) << c.dpi;
        EXPECT_EQ(group->FindCell(kTreeCellExpand)->x0, 22) << c.dpi;
        // Each level indents by 20 units: the leaf is two levels down, so its indent ends at 40
        // and the name starts 12 further on.
        EXPECT_EQ(leaf->FindCell(kTreeCellName)->x0, 40 + 12) << c.dpi;
        EXPECT_EQ(leaf->FindCell(kTreeCellLeafIcon)->x0, w - 36) << c.dpi;
        // A leaf has no expand cell at all, so callers of FindCell have to expect null.
        EXPECT_EQ(leaf->FindCell(kTreeCellExpand), nullptr);
    }
}

// Draws the tree into a surface scaled as the window's paint surface is
// and checks, pixel row by pixel row, that the row a pixel shows is the
// row the mouse hits there; and that the drawn expand button is the zone
// that expands.
TEST_F(TreeRowsTest, DrawnRowsMatchTheHitZonesAt96And144Dpi)
{
    CTreeContent* group = Group(layer);
    std::vector<CTreeContent*> leaves = {Leaf(group), Leaf(group), Leaf(layer)};
    platform::Bitmap collapsed(12, 12), expanded(12, 12);
    for (float dpi : {96.0f, 144.0f}) {
        Attach(dpi);
        const float scale = dpi / 96.0f;
        platform::Bitmap surface(window.width, window.height);
        {
            platform::Graphics g(surface);
            g.Clear(0xFF404040);
            // Draw paints in 96-dpi units and this transform turns them into pixels, so a 20-unit
            // row covers 30 pixel rows at 144 dpi.
            g.ScaleTransform(scale, scale);
            {
                platform::Graphics fill(expanded);
                // Only the expanded image is filled with this green, so a green pixel on the
                // surface marks the button of an open folder.
                fill.Clear(0xFF00C000);
            }
            TreeDrawContext context;
            // The context takes the client size in pixels, undivided; the scale is passed beside
            // it.
            context.width = window.width;
            context.height = window.height;
            context.scale = scale;
            context.expanded = &expanded;
            context.collapsed = &collapsed;
            Tree().Draw(g, context);
        }
        auto pixel = [&](int x, int y) {
            // The bytes lie in the order blue, green, red, alpha. The stored alpha is ignored and
            // set to FF, so the result compares directly with opaque 0xFFRRGGBB constants.
            const std::uint8_t* p = surface.Bits() + y * surface.Stride() + x * 4;
            return 0xFF000000u | (p[2] << 16) | (p[1] << 8) | p[0];
        };
        // Column 210 px crosses every row cell clear of the text and icons.
        const int x = 210;
        int leafPixels = 0;
        for (int y = 0; y < Tree().m_totalHeight; ++y) {
            std::int32_t code = 0;
            CTreeContent* hit = Tree().HitTest(static_cast<float>(x), static_cast<float>(y), code);
            // Picks out the pixels in the leaf row colour and skips the others, so folder rows and
            // the lines between rows are not judged here.
            if (pixel(x, y) == 0xFFA2BFDB) {
                ++leafPixels;
                ASSERT_NE(hit, nullptr) << "dpi " << dpi << " y " << y;
                EXPECT_FALSE(hit->IsFolder()) << "dpi " << dpi << " y " << y;
                EXPECT_TRUE(hit->m_rowTop <= y && y < hit->m_rowTop + hit->m_rowHeight);
            }
        }
        // Three leaves with at least 18 of their 20 units in this colour give 54 pixels at 96 dpi
        // and 81 at 144. Without this check the loop above would pass on a surface where nothing
        // was drawn.
        EXPECT_GE(leafPixels, 3 * static_cast<int>(18 * scale)) << dpi;

        // The group's expand button as drawn: its green pixels lie inside
        // the zone that toggles the group.
        int inside = 0;
        // Searching within the group's own row leaves out the layer's expand button, which is
        // green as well.
        for (int y = group->m_rowTop; y < group->m_rowTop + group->m_rowHeight; ++y)
            for (int px = 0; px < 60; ++px)
                if (pixel(px, y) == 0xFF00C000) {
                    std::int32_t code = 0;
                    EXPECT_EQ(Tree().HitTest(static_cast<float>(px), static_cast<float>(y), code), group);
                    EXPECT_EQ(code, kTreeCellExpand) << dpi << " at " << px << "," << y;
                    ++inside;
                }
        // The 12 by 12 image covers 144 pixels at 96 dpi and 18 by 18 = 324 at 144 dpi; at least
        // 100 and 225 of them have to be found, which leaves room for blended edges.
        EXPECT_GE(inside, static_cast<int>(100 * scale * scale)) << dpi;
    }
    // At 144 dpi a click 25 pixels into a 30-pixel row still hits that row.
    std::int32_t code = 0;
    // 25 is more than the unscaled height of 20, so a hit test that forgot the DPI would land in
    // another row.
    EXPECT_EQ(Tree().HitTest(150.0f, static_cast<float>(leaves[0]->m_rowTop + 25), code), leaves[0]);
    EXPECT_EQ(code, kTreeCellName);
}

TEST_F(TreeRowsTest, RowsDrawTheirStatesAndTheActiveLayerAndStopBelowTheView)
{
    CTreeContent* leaf = Leaf(layer);
    Attach(96.0f);
    Tree().SelectNode(leaf);
    // 40 pixels hold exactly two rows, the layer at 0 to 19 and the leaf at 20 to 39. The surface
    // is not cleared first, so the grey of the indent has to come from Draw itself.
    platform::Bitmap surface(300, 40);
    platform::Graphics g(surface);
    TreeDrawContext context;
    context.width = 300;
    context.height = 40;
    context.scale = 1.0f;
    Tree().Draw(g, context);
    auto pixel = [&](int x, int y) {
        const std::uint8_t* p = surface.Bits() + y * surface.Stride() + x * 4;
        return 0xFF000000u | (p[2] << 16) | (p[1] << 8) | p[0];
    };
    // Draw fills this field in; the test never sets it.
    EXPECT_EQ(context.activeLayer, layer->GetId());
    EXPECT_EQ(pixel(0, 5), 0xFFFFFFFFu) << "white left edge of a folder row";
    // The leaf's indent ends at x 20, so x 30 shows the selection colour, while x 10 in the same
    // row keeps the indent's grey.
    EXPECT_EQ(pixel(30, 20 + 10), 0xFF7AC1FFu) << "selected leaf";
    EXPECT_EQ(pixel(10, 20 + 10), 0xFF404040u) << "indent";
    // The gradient of the active layer starts at its own colour.
    const std::uint32_t start = pixel(1, 10);
    // The mask drops the low four bits of each channel, so the gradient may already have moved up
    // to 15 steps. The sample is taken at x 1 because x 0 is the white edge.
    EXPECT_EQ(start & 0xFFF0F0F0u, 0xFFC0F0F0u) << std::hex << start;
}

// [SECTION] Mouse: cells, selection, scrolling

TEST_F(TreeRowsTest, CellButtonsAndClicks)
{
    CTreeContent* second = Tree().GetFirstRoot();
    // Starts from no matching id, so the active layer checked below has to be the work of the
    // click.
    document.Tree().SetActiveLayer(0);
    CTreeContent* group = Group(layer);
    CTreeContent* a = Leaf(group);
    CTreeContent* b = Leaf(group);
    Attach(144.0f);

    // The expand button of a top-level layer also makes it the active layer.
    Tree().OnLButtonDown(&window, false, Px(8), RowY(layer, 8), 0);
    EXPECT_TRUE(window.captured);
    Tree().OnLButtonUp(Px(8), RowY(layer, 8), 0);
    EXPECT_FALSE(window.captured);
    EXPECT_FALSE(layer->IsExpanded());
    EXPECT_EQ(Tree().GetActiveLayer(), second->GetId());
    // A second click opens the layer again; the steps below need the rows of group, a and b.
    Tree().OnLButtonDown(&window, false, Px(8), RowY(layer, 8), 0);
    Tree().OnLButtonUp(Px(8), RowY(layer, 8), 0);
    ASSERT_TRUE(layer->IsExpanded());

    // Ctrl-click toggles one node without clearing the others, in one group.
    Tree().OnLButtonDown(&window, false, Px(120), RowY(a, 8), 0);
    Tree().OnLButtonUp(Px(120), RowY(a, 8), 0);
    // Counted after the plain click on a, so the difference below belongs to the Ctrl-click alone.
    const std::size_t groups = document.Undo().GetGroupCount();
    Tree().OnLButtonDown(&window, false, Px(120), RowY(b, 8), kTreeKeyControl);
    Tree().OnLButtonUp(Px(120), RowY(b, 8), 0);
    EXPECT_TRUE(a->IsSelected() && b->IsSelected());
    EXPECT_EQ(document.Undo().GetGroupCount(), groups + 1);
    // One undo step takes back only the Ctrl-click, so a stays selected.
    document.Undo().Undo();
    EXPECT_TRUE(a->IsSelected());
    EXPECT_FALSE(b->IsSelected());

    // Lock and visibility buttons of a folder, at the right edge.
    const float w = 300.0f / 1.5f;
    Tree().OnLButtonDown(&window, false, Px(w - 46), RowY(group, 8), 0);
    // Both buttons act on the press, with no release sent, and reach the leaves below the folder.
    EXPECT_TRUE(group->IsHidden() && a->IsHidden());
    Tree().OnLButtonDown(&window, false, Px(w - 30), RowY(group, 8), 0);
    EXPECT_TRUE(group->IsLocked() && b->IsLocked());

    // A press on no row clears the selection.
    Tree().OnLButtonDown(&window, false, Px(120), RowY(layer, 8), 0);
    EXPECT_TRUE(layer->IsSelected());
    // Four rows of 30 pixels end at 120, so y 390 is below the last row and still inside the
    // 400-pixel view.
    Tree().OnLButtonDown(&window, false, Px(120), 390.0f, 0);
    EXPECT_FALSE(layer->IsSelected());
}

// Clicks in the layer palette that only choose (a row, another layer, no
// row, the expand button) are undone step by step but do not make the
// layout modified; locking a layer does.
TEST_F(TreeRowsTest, ClicksThatOnlySelectLeaveTheLayoutUnmodified)
{
    CTreeContent* second = Tree().GetFirstRoot();
    CTreeContent* a = Leaf(layer);
    Attach(96.0f);
    Tree().UpdateLayout();
    // Makes the freshly built tree the saved state, so only the clicks that follow can change
    // IsModified.
    document.Undo().MarkSaved();
    ASSERT_FALSE(document.Undo().IsModified());
    const std::size_t groups = document.Undo().GetGroupCount();
    const auto click = [&](float x, float y, std::uint32_t keys = 0) {
        Tree().OnLButtonDown(&window, false, x, y, keys);
        Tree().OnLButtonUp(x, y, keys);
    };
    click(Px(120), RowY(a, 8));
    EXPECT_TRUE(a->IsSelected());
    click(Px(120), RowY(second, 8));
    EXPECT_EQ(Tree().GetActiveLayer(), second->GetId());
    click(Px(120), RowY(a, 8), kTreeKeyControl);
    // Collapses the layer and so takes away the row of a, which is why it follows the clicks on a.
    click(Px(8), RowY(layer, 8));
    click(Px(120), 390.0f);
    EXPECT_FALSE(document.Undo().IsModified());
    // The choices are on the undo list although the layout counts as unmodified, so the number of
    // groups says nothing about whether there is something to save.
    EXPECT_GT(document.Undo().GetGroupCount(), groups);
    document.Undo().Undo();
    EXPECT_FALSE(document.Undo().IsModified());

    // The undo may have changed which rows are shown, and RowY needs their current positions.
    Tree().UpdateLayout();
    // 270 units lies in the lock cell, which starts at 300 - 36 = 264.
    click(Px(300.0f - 30), RowY(second, 8));
    ASSERT_TRUE(second->IsLocked());
    EXPECT_TRUE(document.Undo().IsModified());
}

TEST_F(TreeRowsTest, ColourBoxColoursTheSubtreeInOneUndoableGroup)
{
    CTreeContent* group = Group(layer);
    CTreeContent* a = Leaf(group);
    const float grey[3] = {0.5f, 0.25f, 1.0f};
    group->GetObject()->SetColor(grey);
    Attach(96.0f);
    const float w = 300.0f;
    const std::uint32_t red = 0x000000FF; // 0x00BBGGRR
    Tree().OnLButtonDown(&window, false, w - 62, RowY(group, 8), 0);
    // Each channel is multiplied by 255 and cut off, not rounded: 0.5 gives 127 = 7F, 0.25 gives
    // 63 = 3F and 1.0 gives FF, with blue in the highest of the three bytes. In this first press
    // chosen is still null, so the offer is declined.
    EXPECT_EQ(window.offeredColour, 0x00FF3F7Fu) << std::hex << window.offeredColour;
    window.chosen = &red;
    Tree().OnLButtonDown(&window, false, w - 62, RowY(group, 8), 0);
    float rgb[3];
    // Read from the leaf although the press was on its group, which shows that the colour goes
    // down the subtree.
    a->GetObject()->GetColor(rgb);
    EXPECT_EQ(rgb[0], 1.0f);
    EXPECT_EQ(rgb[1], 0.0f);
    EXPECT_EQ(document.Undo().GetNewestGroup()->kind, 6);
    document.Undo().Undo();
    group->GetObject()->GetColor(rgb);
    // Undo brings back the exact 0.5, not the 127/255 that the offered colour would give.
    EXPECT_EQ(rgb[0], 0.5f);
}

TEST_F(TreeRowsTest, ScrollIsClampedToTheRowsAndTheMetricsFollow)
{
    for (int i = 0; i < 40; ++i)
        Leaf(layer);
    Attach(96.0f); // 41 rows of 20 in a 400 pixel view
    std::int32_t minimum, range, position, page;
    EXPECT_TRUE(Tree().GetScrollMetrics(minimum, range, position, page));
    // 41 rows of 20 make 820 pixels; less the 400 of the view plus 24 gives a range of 444.
    EXPECT_EQ(range, 820 - 400 + 24);
    EXPECT_EQ(page, 400);
    Tree().ScrollBy(10000);
    // The furthest scroll position is 461, which is 17 beyond the range of 444 reported before the
    // scroll.
    EXPECT_EQ(Tree().GetScrollPos(), 820 + 17 - 400 + 24);
    EXPECT_FALSE(Tree().GetScrollMetrics(minimum, range, position, page));
    EXPECT_EQ(position, range);
    Tree().SetScrollPos(-5);
    EXPECT_EQ(Tree().GetScrollPos(), 0);
    Tree().SetScrollPos(200);
    // Hit tests count the scroll.
    std::int32_t code;
    // y 5 in the view is 205 in the content, which lies in the row from 200 to 220.
    CTreeContent* hit = Tree().HitTest(150.0f, 5.0f, code);
    ASSERT_NE(hit, nullptr);
    EXPECT_EQ(hit->m_rowTop, 200);
}

// [SECTION] Drag and drop inside the tree

TEST_F(TreeRowsTest, DraggingALeafOntoATopLevelLayerOnlyDropsIntoIt)
{
    CTreeContent* group = Group(layer);
    CTreeContent* leaf = Leaf(group);
    for (float dpi : {96.0f, 144.0f}) {
        Attach(dpi);
        const std::string before = Order(Tree().GetFirstRoot());
        // 3 and 17 units are near the upper and lower edge of the 20-unit row, where other nodes
        // take a drop before or after them. A top-level layer stays the target there but gives
        // position 0, and the release then changes nothing.
        for (float upperOrLower : {3.0f, 17.0f}) {
            Tree().OnLButtonDown(&window, false, Px(120), RowY(leaf, 8), 0);
            Tree().OnMouseMove(Px(120), RowY(layer, upperOrLower), 0x0001);
            EXPECT_EQ(Tree().GetDropTarget(), layer);
            EXPECT_EQ(Tree().GetDropPosition(), 0) << "no drop mark";
            Tree().OnLButtonUp(Px(120), RowY(layer, upperOrLower), 0);
            EXPECT_EQ(Order(Tree().GetFirstRoot()), before);
        }
        // The middle of the row drops into the layer, and the leaf becomes its first child, ahead
        // of the group it came from.
        Drag(leaf, layer, 10.0f);
        EXPECT_EQ(layer->FirstChild(), leaf) << dpi;
        document.Undo().Undo();
        EXPECT_EQ(Order(Tree().GetFirstRoot()), before) << dpi;
        EXPECT_EQ(leaf->Parent(), group);
    }
}

TEST_F(TreeRowsTest, DropPositionsReorderAndUndoRestoresOrderAndColour)
{
    CTreeContent* g1 = Group(layer);
    CTreeContent* g2 = Group(layer);
    const float blue[3] = {0.0f, 0.0f, 1.0f}, red[3] = {1.0f, 0.0f, 0.0f};
    g1->GetObject()->SetColor(blue);
    g2->GetObject()->SetColor(red);
    CTreeContent* a = Leaf(g1);
    CTreeContent* b = Leaf(g1);
    CTreeContent* c = Leaf(g2);
    // Gives the leaf a known colour, so the undo check at the end can tell the old blue from the
    // red of g2.
    a->GetObject()->SetColor(blue);
    Attach(96.0f);
    const std::string start = Order(Tree().GetFirstRoot());
    struct Case {
        CTreeContent* target;
        // Offset into the target row that chooses the position. On a leaf, 3 means before it and
        // 15 after it; on a folder, 10 means into it as first child and 17 after it as a sibling.
        // So a dropped on g2 at 17 leaves g1 and becomes the last child of the layer: "1{2{5} 3{6}
        // 4}".
        float units;
        std::string order;
    } cases[] = {
        // Before a node inside a group: first child of that group.
        {c, 3.0f, "1{2{5} 3{4 6}}"},   {c, 15.0f, "1{2{5} 3{6 4}}"}, {g2, 10.0f, "1{2{5} 3{4 6}}"},
        {g2, 17.0f, "1{2{5} 3{6} 4}"}, {b, 3.0f, "1{2{4 5} 3{6}}"},
    };
    // The expected strings spell out the ids, so the numbering is checked first and a different
    // one stops the test here.
    ASSERT_EQ(layer->GetId(), 1u);
    ASSERT_EQ(g1->GetId(), 2u);
    ASSERT_EQ(a->GetId(), 4u);
    for (const Case& k : cases) {
        Drag(a, k.target, k.units);
        EXPECT_EQ(Order(Tree().GetFirstRoot()), k.order) << k.target->GetId() << " at " << k.units;
        // Takes the move back, so the next case begins from the same order.
        document.Undo().Undo();
        EXPECT_EQ(Order(Tree().GetFirstRoot()), start);
    }
    // A moved leaf takes the colour of its new group; undo gives it back.
    Drag(a, g2, 10.0f);
    float rgb[3];
    a->GetObject()->GetColor(rgb);
    EXPECT_EQ(rgb[0], 1.0f);
    EXPECT_EQ(document.Undo().GetNewestGroup()->kind, 7);
    document.Undo().Undo();
    a->GetObject()->GetColor(rgb);
    EXPECT_EQ(rgb[2], 1.0f);
}

TEST_F(TreeRowsTest, AFolderIsNeverMovedIntoItsOwnSubtree)
{
    CTreeContent* outer = Group(layer);
    CTreeContent* inner = Group(outer);
    CTreeContent* deep = Leaf(inner);
    CTreeContent* other = Group(layer);
    Attach(96.0f);
    const std::string start = Order(Tree().GetFirstRoot());
    // Dragging the folder onto a node inside itself is refused.
    Drag(outer, inner, 10.0f);
    EXPECT_EQ(Order(Tree().GetFirstRoot()), start);
    Tree().OnLButtonDown(&window, false, 120, RowY(outer, 8), 0);
    Tree().OnMouseMove(120, RowY(deep, 10), 0x0001);
    // Over a node inside the dragged folder there is no target at all, unlike the edges of a
    // top-level layer, where the target stays and only the position is 0.
    EXPECT_EQ(Tree().GetDropTarget(), nullptr);
    Tree().OnLButtonUp(120, RowY(deep, 10), 0);

    // With two folders selected, dropping onto a node inside the first moves
    // only the second: the first would hang from itself.
    Tree().OnLButtonDown(&window, false, 120, RowY(outer, 8), 0);
    Tree().OnLButtonUp(120, RowY(outer, 8), 0);
    Tree().OnLButtonDown(&window, false, 120, RowY(other, 8), kTreeKeyControl);
    Tree().OnLButtonUp(120, RowY(other, 8), 0);
    ASSERT_TRUE(outer->IsSelected() && other->IsSelected());
    // Called directly with both folders selected. Nodes that contain the target are passed over
    // one by one instead of the whole move being refused.
    Tree().MoveSelectionTo(inner, kTreeDropInto);
    EXPECT_EQ(other->Parent(), inner);
    EXPECT_EQ(outer->Parent(), layer);
    EXPECT_EQ(inner->Parent(), outer);
    document.Undo().Undo();
    EXPECT_EQ(Order(Tree().GetFirstRoot()), start);
}

// [SECTION] Dragging a part out

class PartsTreeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        tree.SetStyle(0x500);
        category = tree.AddRootNode(0xF1000001);
        // With the category open, its row is at 0 to 19 and the part's at 20 to 39, so the tests
        // press at y 10 for the category and y 30 for the part.
        category->SetExpanded(true);
        part = tree.AddChildNode(category, 5001, false);
        tree.AttachWindow(&window);
        tree.SetDropTargetWindow(&drop);
    }
    CTreeController tree;
    CTreeContent* category = nullptr;
    CTreeContent* part = nullptr;
    FakeTreeWindow window;
    FakeDropWindow drop;
};

TEST_F(PartsTreeTest, APartDraggedOverTheWindowIsOfferedTurnedAndDropped)
{
    tree.OnLButtonDown(&window, false, 120, 30, 0);
    EXPECT_TRUE(part->IsSelected());
    ASSERT_EQ(tree.GetDragSource(), part);
    tree.OnMouseMove(1200, 40, 0x0001);
    // While the left button holds the part, a right-button release turns it: by 15 without keys,
    // by 1 with Ctrl and by -15 with Shift.
    tree.OnRButtonUp(1200, 40, 0x0001);
    tree.OnRButtonUp(1200, 40, 0x0001 | kTreeKeyControl);
    tree.OnRButtonUp(1200, 40, 0x0001 | kTreeKeyShift);
    // The middle button sends 13 and then offers the part again at the new point, 2210,541.
    tree.OnMButtonUp(1210, 41, 0x0001);
    tree.OnLButtonUp(1220, 42, 0);
    EXPECT_EQ(drop.log, (std::vector<std::string>{"8:5001@2200,540", "10:15", "10:1", "10:-15", "13", "8:5001@2210,541",
                                                  "11@2220,542"}));
    EXPECT_FALSE(tree.IsDragging());
}

TEST_F(PartsTreeTest, LeavingTheWindowCancelsAndFoldersAreNotOffered)
{
    tree.OnLButtonDown(&window, false, 120, 30, 0);
    tree.OnMouseMove(1200, 40, 0x0001);
    tree.OnMouseMove(200, 40, 0x0001);
    tree.OnLButtonUp(200, 40, 0);
    // The first 12 comes from moving back to screen x 1200, outside the drop window, and the
    // second from releasing the button there.
    EXPECT_EQ(drop.log, (std::vector<std::string>{"8:5001@2200,540", "12", "12"}));
    EXPECT_FALSE(tree.IsDragging());

    drop.log.clear();
    tree.OnLButtonDown(&window, false, 120, 10, 0);
    ASSERT_EQ(tree.GetDragSource(), category);
    tree.OnMouseMove(1200, 40, 0x0001);
    tree.OnRButtonUp(1200, 40, 0x0001);
    // The streamed text is evaluated only when the check fails, so front() is not called on an
    // empty log.
    EXPECT_TRUE(drop.log.empty()) << drop.log.front();
    tree.OnLButtonUp(1200, 40, 0);
    // The release still sends the drop point for a folder, so message 11 can arrive without an 8
    // before it.
    EXPECT_EQ(drop.log, (std::vector<std::string>{"11@2200,540"}));
    // A parts tree never reorders.
    EXPECT_EQ(Order(tree.GetFirstRoot()), std::to_string(0xF1000001u) + "{5001}");
}
