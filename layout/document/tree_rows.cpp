// The rows of a tree: laying the visible nodes out in rows and cells,
// drawing a row, resolving a mouse point to a node and a cell, scrolling,
// and what the mouse buttons do (selection, cell buttons, reordering by drag
// and drop, dragging a part out to another window).
//
// Cells are kept in 96-dpi units and row tops in pixels. The paint surface
// scales 96-dpi units to pixels, so a point in pixels is divided by the
// scale before it is compared with a cell: the zones hit by the mouse are
// the ones drawn, at every DPI.
//
// Index
//   [SECTION] Cells and rows
//   [SECTION] Drawing
//   [SECTION] Hit testing and scrolling
//   [SECTION] Mouse
#include <algorithm>
#include <cmath>
#include <string>

#include "core/base/wformat.h"
#include "layout/document/tree_controller.h"
#include "layout/document/undo_history.h"
#include "layout/objects/base/layout_object.h"
#include "layout/parts/parts.h"
#include "platform/input/keys.h"
#include "platform/paint/bitmap.h"
#include "platform/windows/window.h"

namespace {
// Codes handed to CUndoGroupScope, one for each kind of user action here: changing the selection,
// recolouring a subtree, and moving nodes by drag and drop.
constexpr std::int32_t kGroupSelection = 1;
constexpr std::int32_t kGroupColour = 6;
constexpr std::int32_t kGroupMove = 7;
// Row and hit zone height in 96-dpi units.
constexpr std::int32_t kRowUnits = 20;
// Room below the last row when scrolled to the end.
constexpr std::int32_t kScrollSlack = 24;
// Counted with a terminator, so RowText keeps at most 259 UTF-16 units.
constexpr std::size_t kNameCapacity = 260;
// Left-button bit of the mouse key flags. During a drag its absence is taken as the release of the
// part.
constexpr std::uint32_t kMouseLeft = 0x0001;

// Packs three channels into an opaque ARGB value. Channels are expected in 0..1 and are truncated,
// not rounded, so 0.5 becomes 127; the mask keeps the low eight bits and does not clamp.
std::uint32_t ColourArgb(const float rgb[3])
{
    auto channel = [](float v) { return static_cast<std::uint32_t>(static_cast<std::int32_t>(v * 255.0f)) & 0xFF; };
    return 0xFF000000u | (channel(rgb[0]) << 16) | (channel(rgb[1]) << 8) | channel(rgb[2]);
}

// The node's row text: the id with style 0x4000, its own text, then the
// object's part template name and its name.
std::u16string RowText(CTreeContent& node, const TreeDrawContext& context)
{
    std::u16string text;
    if (context.style & kTreeStyleIdInText)
        text = FormatW(node.GetId() == context.activeLayer ? u"*[%d] " : u"[%d] ", static_cast<int>(node.GetId()));
    text += node.GetText();
    // An object without a name adds nothing, not even its part name. With part "Curve" and name
    // "Main" the text gains "Curve/Main".
    if (CKZRData* object = node.GetObject(); object && !object->name.empty()) {
        if (object->part) {
            text += object->part->name.GetWide();
            text += u"/";
        }
        text += object->name;
    }
    if (text.size() > kNameCapacity - 1)
        text.resize(kNameCapacity - 1);
    return text;
}

// The result is used as a divisor, so zero, negative and NaN scales all become 1.
float SafeScale(float scale)
{
    return scale > 0.0f ? scale : 1.0f;
}
} // namespace

// [SECTION] Cells and rows

void CTreeContent::LayoutRows(std::int32_t& top, float scale, std::int32_t width)
{
    // top is one running pixel position shared by the whole walk: each row takes it and moves it
    // on by its own height, so a child's row starts where the row before it ends. At scale 1.5 a
    // row is 30 pixels high.
    m_rowTop = top;
    m_rowHeight = static_cast<std::int32_t>(kRowUnits * scale);
    top += m_rowHeight;
    LayoutCells(width);
    // Nodes under a collapsed one keep the row tops of an earlier pass, which is why Draw and
    // HitTest also test m_expanded before they go down.
    if (!m_expanded)
        return;
    for (CTreeContent* child = FirstChild(); child; child = child->Next()) {
        // The level has to be set before the child lays itself out, because LayoutCells derives
        // the indent from it.
        child->m_level = m_level + 1;
        child->m_rootIndex = m_rootIndex;
        child->LayoutRows(top, scale, width);
    }
}

// Builds the cells of one row for a view w units wide. The order matters: HitTest takes the first
// cell that contains the point, so the small buttons must come before the name and row cells that
// overlap them.
void CTreeContent::LayoutCells(std::int32_t w)
{
    const std::int32_t style = m_owner ? m_owner->GetStyle() : 0;
    const std::int32_t c = 20 * m_level;
    int n = 0;
    auto add = [&](std::int32_t code, std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1) {
        // Cells beyond the array's capacity are dropped instead of being written past its end.
        if (n < kMaxCells)
            m_cells[n++] = TreeCell{code, x0, y0, x1, y1};
    };
    if (m_level > 0)
        add(kTreeCellIndent, 0, 0, c, 20);
    // Distance from the indent to the text: 12 units on a leaf, 16 on a folder so that the text
    // clears the expand box, which ends at 14.
    std::int32_t d = 12;
    if (m_folder) {
        add(kTreeCellExpand, c + 2, 2, c + 14, 14);
        // r is the room already taken at the right edge; each button present moves the next one 16
        // units to the left. With w = 300 and all styles set, the lock spans 264 to 276,
        // visibility 248 to 260, colour 232 to 244 and the tag 216 to 228. Without the lock,
        // visibility moves into the slot at 264.
        std::int32_t r = 20;
        if (style & kTreeStyleFolderLock) {
            add(kTreeCellLock, w - 36, 2, w - 24, 14);
            r = 36;
        }
        if (style & kTreeStyleFolderVisibility) {
            add(kTreeCellVisibility, w - r - 16, 2, w - r - 4, 14);
            r += 16;
        }
        if (style & kTreeStyleFolderColour) {
            add(kTreeCellColour, w - r - 16, 2, w - r - 4, 14);
            r += 16;
        }
        if (style & kTreeStyleFolderTag)
            add(kTreeCellTag, w - r - 16, 2, w - r - 4, 14);
        d = 16;
    } else if (style & kTreeStyleLeafIcon) {
        // Uses the same slot as the lock button of a folder, so the icons line up in one column.
        add(kTreeCellLeafIcon, w - 36, 2, w - 24, 14);
    }
    // Both cells end at w + c, so they reach the right edge of the view at any depth. The row cell
    // is 18 units high in a row of 20, which leaves a gap between the drawn bands, while the name
    // cell covers the full height.
    add(kTreeCellName, c + d, 0, w + c, 20);
    add(kTreeCellRow, c, 0, w + c, 18);
    m_cellCount = n;
}

const TreeCell* CTreeContent::FindCell(std::int32_t code) const
{
    // Only the first m_cellCount entries belong to the current layout; those after them may be
    // left from a longer one.
    for (int i = 0; i < m_cellCount; ++i)
        if (m_cells[i].code == code)
            return &m_cells[i];
    return nullptr;
}

// Gives the cell as x, y, width and height in 96-dpi units, while rowOffset is in pixels. The
// row's offset is cut to a whole unit: 45 pixels at scale 1.5 give 30, and a cell with y0 = 2
// starts at 32. When the row has no such cell, rect is left untouched.
bool CTreeContent::GetCellRect(std::int32_t code, float scale, std::int32_t rowOffset, float rect[4]) const
{
    const TreeCell* cell = FindCell(code);
    if (!cell)
        return false;
    rect[0] = static_cast<float>(cell->x0);
    rect[1] = std::trunc(static_cast<float>(rowOffset) / SafeScale(scale)) + static_cast<float>(cell->y0);
    rect[2] = static_cast<float>(cell->x1 - cell->x0);
    rect[3] = static_cast<float>(cell->y1 - cell->y0);
    return true;
}

float CTreeController::GetLayoutScale() const
{
    // Without a window the layout counts as 96 dpi; a window at 144 dpi gives 1.5.
    if (!m_window)
        return 1.0f;
    return SafeScale(m_window->GetTreeDpi() / 96.0f);
}

void CTreeController::UpdateLayout()
{
    // Draw and HitTest rely on the row tops stored here, so this has to run after a change of
    // expansion, order or window size and before either of them is used.
    if (!m_window)
        return;
    const float scale = GetLayoutScale();
    int width = 0, height = 0;
    m_window->GetTreeClientSize(width, height);
    // Cells are laid out in units, so a client width of 600 pixels at scale 1.5 becomes 400.
    const std::int32_t units = static_cast<std::int32_t>(static_cast<float>(width) / scale);
    std::int32_t top = 0;
    std::int32_t index = 0;
    for (CTreeContent* root = GetFirstRoot(); root; root = root->Next()) {
        // Levels and root indices are written afresh on each pass, so a node that has changed
        // depth or place gets its new indent and index.
        root->m_level = 0;
        root->m_rootIndex = index++;
        root->LayoutRows(top, scale, units);
    }
    m_totalHeight = top;
    // Comes after the new total height is stored, since collapsing a node can leave the old scroll
    // position beyond the end.
    ClampScroll();
}

// [SECTION] Drawing

bool CTreeContent::Draw(platform::Graphics& g, TreeDrawContext& context)
{
    const float scale = SafeScale(context.scale);
    const std::int32_t offset = m_rowTop - context.scroll;
    // False tells the caller to stop the walk: rows are visited from top to bottom, so everything
    // after this one lies below the view too.
    if (offset >= context.height)
        return false;
    // Rows above the view are not drawn, but their children may reach into
    // it.
    if (offset + m_rowHeight > 0) {
        // The cells are rebuilt for the width being painted, which may differ from that of the
        // last UpdateLayout. HitTest then reads these same cells.
        LayoutCells(static_cast<std::int32_t>(static_cast<float>(context.width) / scale));
        float rect[4];
        if (m_level > 0 && GetCellRect(kTreeCellIndent, scale, offset, rect))
            g.FillRectangle(0xFF404040, rect[0], rect[1], rect[2], rect[3]);
        float row[4] = {};
        const bool hasRow = GetCellRect(kTreeCellRow, scale, offset, row);
        if (hasRow) {
            auto edges = [&] {
                g.DrawLine(0xFFFFFFFF, 1.0f, row[0], row[1], row[0], row[1] + row[3]);
                g.DrawLine(0xFFFFFFFF, 1.0f, row[0], row[1], row[0] + row[2], row[1]);
            };
            // The lock decides first: a locked row looks the same whether or not it is selected or
            // the active layer.
            if (m_locked) {
                g.FillRectangle(0xFF5A5A5A, row[0], row[1], row[2], row[3]);
                edges();
            } else if (m_folder) {
                std::uint32_t start;
                if (m_id == context.activeLayer)
                    start = m_selected ? 0xFF94EAFF : 0xFFCFF7FF;
                else
                    start = m_selected ? 0xFF7AC1FF : 0xFFD4E1F9;
                // The colour ramp is given the ends 0 and the full view width, not the edges of
                // the row, so it does not shift with the indent.
                if (m_object) {
                    float rgb[3];
                    m_object->GetColor(rgb);
                    g.FillRectangleGradient(start, 0.0f, ColourArgb(rgb), static_cast<float>(context.width) / scale,
                                            row[0], row[1], row[2], row[3]);
                } else {
                    g.FillRectangle(start, row[0], row[1], row[2], row[3]);
                }
                edges();
            } else {
                g.FillRectangle(m_selected ? 0xFF7AC1FF : 0xFFA2BFDB, row[0], row[1], row[2], row[3]);
            }
        }
        auto image = [&](std::int32_t code, const platform::Bitmap* bitmap) {
            float cell[4];
            // A missing or empty bitmap, or a cell the row does not have, leaves the spot blank.
            if (bitmap && !bitmap->IsNull() && GetCellRect(code, scale, offset, cell))
                g.DrawImage(*bitmap, cell[0], cell[1], cell[2], cell[3]);
        };
        if (m_folder) {
            image(kTreeCellExpand, m_expanded ? context.expanded : context.collapsed);
            if (context.style & kTreeStyleFolderLock)
                image(kTreeCellLock, m_locked ? context.locked : context.unlocked);
            if (context.style & kTreeStyleFolderVisibility)
                image(kTreeCellVisibility, m_hidden ? context.hidden : context.shown);
            if (m_object && (context.style & kTreeStyleFolderColour) &&
                GetCellRect(kTreeCellColour, scale, offset, rect)) {
                float rgb[3];
                m_object->GetColor(rgb);
                g.FillRectangle(ColourArgb(rgb), rect[0], rect[1], rect[2], rect[3]);
                g.DrawRectangle(0xFF404040, 1.0f, rect[0], rect[1], rect[2], rect[3]);
            }
            if (context.style & kTreeStyleFolderTag)
                image(kTreeCellTag, context.tag);
        } else if (context.style & kTreeStyleLeafIcon) {
            image(kTreeCellLeafIcon, context.leaf);
        }
        if (GetCellRect(kTreeCellName, scale, offset, rect))
            g.DrawString(RowText(*this, context), u"メイリオ", 12.0f, 0xFF101010, rect[0], rect[1], false);
        // The marker reuses the row rectangle, so it needs hasRow. A drop target of 0 means there
        // is none, hence a node with id 0 is not marked.
        if (hasRow && context.dropTarget == m_id && m_id != 0) {
            switch (context.dropPosition) {
            case kTreeDropBefore:
                g.FillRectangle(0x8000FFFF, row[0], row[1] - 1.0f, row[2], row[3] + 5.0f);
                break;
            case kTreeDropAfter:
                // A bar four units high across the lower edge of the row cell, from unit 16 to
                // unit 20 of the row.
                g.FillRectangle(0x8000FFFF, row[0], row[1] + row[3] - 2.0f, row[2], 4.0f);
                break;
            case kTreeDropInto:
                g.FillRectangle(0x8000FFFF, row[0], row[1] + 2.0f, row[2], row[3] - 4.0f);
                break;
            default:
                break;
            }
        }
    }
    if (m_expanded) {
        for (CTreeContent* child = FirstChild(); child; child = child->Next()) {
            // A child whose following sibling starts above the view lies
            // wholly above it.
            CTreeContent* next = child->Next();
            if (next && next->m_rowTop - context.scroll <= 0)
                continue;
            if (!child->Draw(g, context))
                return false;
        }
    }
    return true;
}

void CTreeController::Draw(platform::Graphics& g, TreeDrawContext& context)
{
    // The caller supplies the size, scale and bitmaps; the fields set here are overwritten from
    // the controller's state on each paint.
    context.scroll = m_scroll;
    context.style = m_style;
    context.activeLayer = m_activeLayer;
    // The marker is shown only while a drag is under way and has a target.
    context.dropTarget = m_dragSource && m_dropTarget ? m_dropTarget->GetId() : 0;
    context.dropPosition = m_dragSource && m_dropTarget ? m_dropPosition : 0;
    for (CTreeContent* root = GetFirstRoot(); root; root = root->Next()) {
        if (root->m_rowTop > m_scroll + context.height)
            break;
        CTreeContent* next = root->Next();
        if (next && next->m_rowTop - m_scroll <= 0)
            continue;
        if (!root->Draw(g, context))
            break;
    }
}

// [SECTION] Hit testing and scrolling

CTreeContent* CTreeContent::HitTest(float x, float y, float scale, std::int32_t& code)
{
    // y is in content pixels, with the scroll position already added, and so compares directly
    // with m_rowTop. x is in client pixels.
    const float local = y - static_cast<float>(m_rowTop);
    // A row whose height is zero still answers for one pixel.
    if (local >= 0.0f && local < static_cast<float>(std::max(m_rowHeight, 1))) {
        const float ux = x / scale;
        const float uy = local / scale;
        for (int i = 0; i < m_cellCount; ++i) {
            const TreeCell& cell = m_cells[i];
            if (ux >= static_cast<float>(cell.x0) && ux <= static_cast<float>(cell.x1) &&
                uy >= static_cast<float>(cell.y0) && uy <= static_cast<float>(cell.y1)) {
                code = cell.code;
                return this;
            }
        }
        // A point inside the row but in no cell is a miss, and the children are not searched since
        // they lie below. On a leaf at level 1, x = 25 and y = 19 units is such a point: past the
        // indent, left of the name and under the row cell.
        return nullptr;
    }
    if (!m_expanded)
        return nullptr;
    for (CTreeContent* child = FirstChild(); child; child = child->Next()) {
        CTreeContent* next = child->Next();
        // If the next sibling starts at or above the point, the point cannot lie in this child's
        // subtree. A point exactly on the border belongs to the lower node.
        if (next && static_cast<float>(next->m_rowTop) <= y)
            continue;
        if (CTreeContent* found = child->HitTest(x, y, scale, code))
            return found;
    }
    return nullptr;
}

CTreeContent* CTreeController::HitTest(float x, float y, std::int32_t& code)
{
    // Node tests write the code only on a hit, so after a miss the caller reads 0.
    code = 0;
    const float scale = GetLayoutScale();
    const float at = y + static_cast<float>(m_scroll);
    for (CTreeContent* root = GetFirstRoot(); root; root = root->Next()) {
        CTreeContent* next = root->Next();
        if (next && static_cast<float>(next->m_rowTop) <= at)
            continue;
        if (CTreeContent* found = root->HitTest(x, at, scale, code))
            return found;
    }
    code = 0;
    return nullptr;
}

CTreeContent* CTreeController::NodeAtPoint(float x, float y)
{
    // Serves drops only: outside a drag there is no answer, and a locked node or the indent in
    // front of a node does not count as a target.
    if (!m_dragSource)
        return nullptr;
    std::int32_t code = 0;
    CTreeContent* node = HitTest(x, y, code);
    if (!node || node->IsLocked() || code == kTreeCellIndent)
        return nullptr;
    return node;
}

void CTreeController::ClampScroll()
{
    // Also refreshes m_viewHeight, which GetScrollMetrics reads. With 1000 pixels of rows, a
    // scroll bar of 17 and a view of 400, the limit is 1000 + 17 - 400 + 24 = 641.
    if (m_window) {
        int width = 0;
        m_window->GetTreeClientSize(width, m_viewHeight);
        const std::int32_t maximum = m_totalHeight + platform::GetSystemMetrics(platform::SM_CYHSCROLL) - m_viewHeight +
                                     kScrollSlack;
        m_scroll = std::min(m_scroll, maximum);
    }
    // Must come after the upper limit, which is negative when the rows are much shorter than the
    // view; the position then ends at 0.
    m_scroll = std::max(m_scroll, 0);
}

void CTreeController::ScrollBy(std::int32_t delta)
{
    m_scroll += delta;
    ClampScroll();
}

void CTreeController::SetScrollPos(std::int32_t position)
{
    m_scroll = position;
    ClampScroll();
}

bool CTreeController::GetScrollMetrics(std::int32_t& minimum, std::int32_t& range, std::int32_t& position,
                                       std::int32_t& page)
{
    // Clamping first brings the view height up to date for the figures below.
    ClampScroll();
    minimum = 0;
    const std::int32_t over = m_totalHeight - m_viewHeight;
    // 1000 pixels of rows in a view of 400 give 624. ClampScroll allows a little more than that,
    // so the reported position is cut to the range.
    range = over > 0 ? over + kScrollSlack : 0;
    position = std::min(m_scroll, range);
    page = m_viewHeight;
    // True while part of the last rows still lies below the view.
    return m_scroll + m_viewHeight < m_totalHeight;
}

// [SECTION] Mouse

void CTreeController::OnLButtonDown(CTreeHostWindow* window, bool doubleClick, float x, float y, std::uint32_t keyFlags)
{
    // With the mouse captured, the moves and the release of a drag arrive even when the pointer is
    // outside the tree. OnLButtonUp gives the capture back.
    if (window)
        window->CaptureTreeMouse(true);
    // Each press starts without a drag; only a press on a row or name cell can set the source
    // again.
    m_dragSource = nullptr;
    std::int32_t code = 0;
    CTreeContent* node = HitTest(x, y, code);
    if (!node) {
        {
            // The inner block closes the undo group before the repaint.
            CUndoGroupScope group(GetUndo(), kGroupSelection);
            DeselectAll();
        }
        Refresh();
        return;
    }
    // Pressing any cell of an unlocked top-level node, its buttons included, makes that node the
    // active layer.
    if (!node->Parent() && !node->IsLocked())
        SetActiveLayer(node->GetId());
    const bool dragStyle = (m_style & (kTreeStyleDragOut | kTreeStyleDragReorder)) != 0;
    switch (code) {
    case kTreeCellRow:
    case kTreeCellName:
        if (doubleClick) {
            node->SetExpanded(!node->IsExpanded());
            // Expansion moves the rows below, so their tops are renewed before the next hit test.
            UpdateLayout();
        }
        // Selecting a single node takes precedence when both click styles are set.
        if (m_style & kTreeStyleClickSelectsOne) {
            SelectNode(node);
            if (dragStyle) {
                m_dragSource = node;
                m_dropTarget = nullptr;
                m_dropPosition = 0;
            }
        } else if (m_style & kTreeStyleClickModifiers) {
            {
                CUndoGroupScope group(GetUndo(), kGroupSelection);
                SelectWithModifiers(node, keyFlags);
            }
            Refresh();
        }
        // Tested after the selection has changed, so it sees the new state: with modifiers in use,
        // only a plain press on a row that ends up selected can start a drag. The single-selection
        // branch has already set the source, whatever the keys.
        if (!(keyFlags & (kTreeKeyShift | kTreeKeyControl)) && node->IsSelected() && dragStyle)
            m_dragSource = node;
        break;
    case kTreeCellExpand:
        ToggleExpand(node);
        break;
    case kTreeCellLock:
        ToggleLock(node);
        break;
    case kTreeCellVisibility:
        ToggleHidden(node);
        break;
    case kTreeCellColour: {
        if (node->IsLocked())
            break;
        // The capture is given up before the colour chooser opens, because the capturing window
        // would otherwise keep receiving the mouse input.
        if (window)
            window->CaptureTreeMouse(false);
        std::uint32_t colour = 0;
        if (CKZRData* object = node->GetObject()) {
            float rgb[3];
            object->GetColor(rgb);
            const std::uint32_t argb = ColourArgb(rgb);
            // The chooser has red in the lowest byte, so red and blue change places: 0xFFFF8000
            // becomes 0x000080FF. The conversion after the choice undoes this.
            colour = ((argb >> 16) & 0xFF) | (argb & 0xFF00) | ((argb & 0xFF) << 16);
        }
        if (window && window->ChooseTreeColour(colour) && m_document) {
            const float rgb[3] = {static_cast<float>(colour & 0xFF) / 255.0f,
                                  static_cast<float>((colour >> 8) & 0xFF) / 255.0f,
                                  static_cast<float>((colour >> 16) & 0xFF) / 255.0f};
            // One group, so recolouring the whole subtree is undone in a single step.
            CUndoGroupScope group(GetUndo(), kGroupColour);
            ApplyEditParamSubtree(node, 1, rgb);
        }
        Refresh();
        break;
    }
    case kTreeCellTag:
        if (!node->IsLocked()) {
            if (window)
                window->CaptureTreeMouse(false);
            Refresh();
        }
        break;
    default:
        break;
    }
}

void CTreeController::OnLButtonUp(float x, float y, std::uint32_t keyFlags)
{
    // Done even when nothing is dragged, since every press takes the capture.
    if (m_window)
        m_window->CaptureTreeMouse(false);
    if (!m_dragSource)
        return;
    if ((m_style & kTreeStyleDragOut) && m_dropTargetWindow) {
        int sx = static_cast<int>(x), sy = static_cast<int>(y);
        if (m_window)
            m_window->TreeClientToScreen(sx, sy);
        if (!m_dropTargetWindow->IsDropWindowAt(sx, sy)) {
            m_dropTargetWindow->OnTreeDragMessage(kMsgTreePartLeave, 0);
        } else {
            // Static, because its address is handed over as an integer and stays valid after this
            // call returns. The next drop overwrites the contents.
            static TreeDropPointRecord drop;
            drop = TreeDropPointRecord{sx, sy};
            m_dropTargetWindow->OnTreeDragMessage(kMsgTreePartDrop, reinterpret_cast<std::uintptr_t>(&drop));
        }
    } else {
        // NodeAtPoint and UpdateDropTarget answer only while m_dragSource is set, so the drag
        // state is cleared after them, at the end.
        CTreeContent* node = NodeAtPoint(x, y);
        if (node && node != m_dragSource) {
            // The target is worked out again for the release point instead of relying on the last
            // mouse move.
            UpdateDropTarget(node, x, y);
            if (m_dropTarget) {
                MoveSelectionTo(m_dropTarget, m_dropPosition);
                UpdateLayout();
            }
        }
    }
    m_dropTarget = nullptr;
    m_dropPosition = 0;
    m_dragSource = nullptr;
    Refresh();
}

void CTreeController::OnRButtonUp(float x, float y, std::uint32_t keyFlags)
{
    // A right click while the left button holds a part turns that part: Control selects the fine
    // step and Shift the opposite direction. If the left button is already up, DragToWindow
    // handles the call as a drop.
    if (!m_dragSource || !(m_style & kTreeStyleDragOut) || !m_dropTargetWindow)
        return;
    DragToWindow(x, y, (keyFlags & kMouseLeft) != 0, true, false, (keyFlags & kTreeKeyControl) != 0,
                 (keyFlags & kTreeKeyShift) != 0);
}

void CTreeController::OnMButtonUp(float x, float y, std::uint32_t keyFlags)
{
    // The middle button sends a reset instead of a turn, under the same conditions as the right
    // button.
    if (!m_dragSource || !(m_style & kTreeStyleDragOut) || !m_dropTargetWindow)
        return;
    DragToWindow(x, y, (keyFlags & kMouseLeft) != 0, false, true, (keyFlags & kTreeKeyControl) != 0,
                 (keyFlags & kTreeKeyShift) != 0);
}

void CTreeController::OnMouseMove(float x, float y, std::uint32_t keyFlags)
{
    if (!m_dragSource)
        return;
    if ((m_style & kTreeStyleDragOut) && m_dropTargetWindow &&
        DragToWindow(x, y, (keyFlags & kMouseLeft) != 0, false, false, false, false))
        return;
    if (m_style & kTreeStyleDragReorder) {
        UpdateDropTarget(NodeAtPoint(x, y), x, y);
        Refresh();
    }
}

void CTreeController::UpdateDropTarget(CTreeContent* node, float x, float y)
{
    // Cleared first, so every early return below leaves no target behind.
    m_dropTarget = nullptr;
    m_dropPosition = 0;
    if (!node || !m_dragSource || !(m_style & kTreeStyleDragReorder) || node == m_dragSource)
        return;
    // A target inside the dragged node's own subtree is refused, since the move would make the
    // node its own ancestor.
    for (CTreeContent* up = node->Parent(); up; up = up->Parent())
        if (up == m_dragSource)
            return;
    m_dropTarget = node;
    const float top = static_cast<float>(node->m_rowTop - m_scroll);
    // The row top is brought to client pixels to match y, and the difference then to units, so the
    // zones are the same at every DPI.
    const float local = (y - top) / GetLayoutScale();
    if (local < 0.0f || local >= static_cast<float>(kRowUnits))
        return;
    // The zones are 0 to 6, 6 to 13 and 13 to 20 units. At scale 1.5 a point 12 pixels below the
    // row top is at 8 units: into a folder, but after a leaf, which has no middle zone.
    const int zone = local < 6.0f ? 0 : local < 13.0f ? 1 : 2;
    if (node->IsFolder())
        m_dropPosition = zone == 0 ? kTreeDropBefore : zone == 1 ? kTreeDropInto : kTreeDropAfter;
    else
        m_dropPosition = zone == 0 ? kTreeDropBefore : kTreeDropAfter;
    // A leaf never lands at the top level.
    if (!m_dragSource->IsFolder() && !node->Parent() && m_dropPosition != kTreeDropInto)
        m_dropPosition = 0;
}

void CTreeController::MoveSelectionTo(CTreeContent* target, std::int32_t position)
{
    if (!target || target->IsLocked() || position == kTreeDropNone)
        return;
    // The group lasts to the end of the method, so all the moves, the colour changes and the
    // change of active layer form one step.
    CUndoGroupScope group(GetUndo(), kGroupMove);
    CTreeContent* top = target->GetLayerNode();
    // The selected nodes are chained through m_collectLink, apart from the sibling links that
    // change as nodes are moved.
    for (CTreeContent* node = CollectSelected(target->GetId()); node; node = node->m_collectLink) {
        // A selected folder that holds the target cannot move into itself.
        bool holdsTarget = false;
        // The walk starts at the target itself, so a selected target is skipped as well and stays
        // in place as the anchor for the others.
        for (CTreeContent* up = target; up; up = up->Parent())
            holdsTarget |= up == node;
        if (holdsTarget)
            continue;
        // Beside the target the new parent is the target's own parent, which is null at the top
        // level; the object then keeps its colour.
        CTreeContent* parent = target->Parent();
        if (position == kTreeDropInto)
            parent = target;
        CKZRData* object = node->GetObject();
        CKZRData* parentObject = m_document && parent ? parent->GetObject() : nullptr;
        if (object) {
            // The colour goes first: undo applies newest first, and the
            // links restored take the old parent's colour, which the colour
            // record then puts right.
            if (parentObject)
                object->PushUndoSetColor();
            object->PushUndoLinkId();
        }
        bool moved = false;
        switch (position) {
        case kTreeDropBefore:
            moved = target->Parent() ? node->Relink(nullptr, nullptr, target->Parent())
                                     : node->Relink(nullptr, target, nullptr);
            break;
        case kTreeDropAfter:
            moved = node->Relink(target, nullptr, nullptr);
            break;
        case kTreeDropInto:
            moved = node->Relink(nullptr, nullptr, target);
            break;
        default:
            break;
        }
        // Only a node that really moved takes the colour of its new parent.
        if (moved && object && parentObject) {
            float rgb[3];
            parentObject->GetColor(rgb);
            object->SetColor(rgb);
        }
    }
    SetActiveLayer(top->GetId());
}

// Passes the drag on to the drop window in screen coordinates: a leave message when the point is
// outside it, a drop when the button is up, otherwise a turn or a new position. True means that a
// leave or drop was sent, and OnMouseMove then skips its reordering; after a turn or position
// message it is false.
bool CTreeController::DragToWindow(float x, float y, bool buttonDown, bool turn, bool reset, bool fine, bool negative)
{
    if (!(m_style & kTreeStyleDragOut) || !m_dropTargetWindow || !m_dragSource)
        return false;
    int sx = static_cast<int>(x), sy = static_cast<int>(y);
    if (m_window)
        m_window->TreeClientToScreen(sx, sy);
    if (!m_dropTargetWindow->IsDropWindowAt(sx, sy)) {
        m_dropTargetWindow->OnTreeDragMessage(kMsgTreePartLeave, 0);
        return true;
    }
    if (!buttonDown) {
        static TreeDropPointRecord drop;
        drop = TreeDropPointRecord{sx, sy};
        m_dropTargetWindow->OnTreeDragMessage(kMsgTreePartDrop, reinterpret_cast<std::uintptr_t>(&drop));
        return true;
    }
    if (m_dragSource->IsFolder())
        return false;
    // The reset is sent before the position: with turn false, the drag record below follows it in
    // the same call.
    if (reset)
        m_dropTargetWindow->OnTreeDragMessage(kMsgTreePartReset, 0);
    if (turn) {
        static float degrees;
        // Control wins over Alt: 1 degree with Control, 90 with Alt, otherwise 15. Alt is read
        // from the keyboard because the mouse key flags do not carry it. Shift turns the sign, so
        // Shift with Alt gives -90.
        degrees = fine ? 1.0f : platform::IsModifierKeyDown(platform::VK_MENU) ? 90.0f : 15.0f;
        if (negative)
            degrees = -degrees;
        m_dropTargetWindow->OnTreeDragMessage(kMsgTreePartTurn, reinterpret_cast<std::uintptr_t>(&degrees));
    } else {
        static TreePartDragRecord drag;
        drag = TreePartDragRecord{m_dragSource->GetId(), sx, sy};
        m_dropTargetWindow->OnTreeDragMessage(kMsgTreePartDrag, reinterpret_cast<std::uintptr_t>(&drag));
    }
    return false;
}
