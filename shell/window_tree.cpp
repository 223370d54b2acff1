/*
 * Shows a controller's tree in a scrolling child window and turns window messages into controller
 * calls. Painting fills an off-screen buffer, loads the missing images and lets the controller
 * draw; mouse input is passed on once that buffer exists. Scrolling and menu commands change the
 * controller first and then bring the scroll bar and the picture into line with it. The controller
 * is borrowed, not owned, and it points back to its window, so both links are kept in step when a
 * controller is set, dropped or outlived. Wherever rows can change, the order is layout, scroll
 * bar, redraw.
 */
#include "shell/window_tree.h"

#include "core/base/popup_menu_item.h"
#include "core/base/wformat.h"
#include "core/image/bitmap_utils.h"
#include "platform/paint/window_paint.h"
#include "platform/windows/colour_dialog.h"
#include "shell/popup_menu.h"

using namespace platform;

namespace {

// These ids name the menus for GetMenu. They are separate from the command ids below, although 100
// occurs in both: a menu id is not handled by OnTreeCommand.
constexpr int kLeafMenuId = 100;
constexpr int kFolderMenuId = 101;
constexpr int kEmptyMenuId = 102;

// The values come back in the low word of WM_COMMAND and are matched in OnTreeCommand. A new entry
// needs a row in a menu table and a case there.
enum TreeCommand {
    kCommandCreateFolder = 100,
    kCommandDelete = 200,
    kCommandRename = 300,
    kCommandCreateSubFolder = 400,
    kCommandSelectAll = 500,
};

// The row with the null text ends the table, which is handed over without a count, so new rows go
// above it.
const PopupMenuItem kLeafMenu[] = {
    {kCommandCreateFolder, 1, u"フォルダ作成"},
    {kCommandSelectAll, 1, u"全選択"},
    {-1, 3, u""},
    {kCommandDelete, 1, u"削除"},
    {0, 0, nullptr},
};
const PopupMenuItem kFolderMenu[] = {
    {kCommandCreateFolder, 1, u"フォルダ作成"},
    {kCommandCreateSubFolder, 1, u"サブフォルダ作成"},
    {kCommandRename, 1, u"名前変更"},
    {kCommandSelectAll, 1, u"全選択"},
    {-1, 3, u""},
    {kCommandDelete, 1, u"削除"},
    {0, 0, nullptr},
};
// Shown where no node was hit. Delete and rename are left out because the node id passed with this
// menu is 0.
const PopupMenuItem kEmptyMenu[] = {
    {kCommandCreateFolder, 1, u"フォルダ作成"},
    {kCommandSelectAll, 1, u"全選択"},
    {0, 0, nullptr},
};

// Colours chosen in the colour dialog, kept for the program's run.
COLORREF g_customColours[16] = {};

} // namespace

CWindowTree::CWindowTree(HINSTANCE instance) : CWindow(instance)
{
}

// The controller is detached first, so it holds no pointer to a window that is going away. It is
// left alone if it has meanwhile been attached to another window. The window is destroyed here and
// not left to the base class, because messages sent during destruction can still reach this
// class's overrides while its members exist.
CWindowTree::~CWindowTree()
{
    if (m_controller && m_controller->GetWindow() == this)
        m_controller->AttachWindow(nullptr);
    if (m_hwnd)
        DestroyWindow(m_hwnd);
}

HRESULT CWindowTree::Create(CWindow* owner, const char16_t* className)
{
    if (!owner || !className)
        return E_FAIL;
    m_owner = owner;
    owner->GetClientSize(m_width, m_height);
    // CS_DBLCLKS is needed for double clicks: without it Windows sends a second plain button-down
    // message, and the doubleClick flag could not be told from it.
    RegisterClass(CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW, 0, 0, nullptr, LoadCursorW(nullptr, IDC_ARROW), nullptr,
                  nullptr, className, nullptr);
    // The owner's client size is in pixels already.
    CWindow::Create(0, className, u"treewin", WS_CHILD | WS_CLIPSIBLINGS | WS_VSCROLL | WS_HSCROLL, 0, 0, m_width,
                    m_height, owner->GetHandle(), nullptr, false);
    UpdateScrollBar();
    return S_OK;
}

void CWindowTree::SetExpandImages(int collapsed, int expanded)
{
    // Changing a number does not replace a picture already loaded, since LoadImages skips filled
    // slots. Call ReleaseImages to have the new number take effect on the next paint.
    m_imageIds[kCollapsed] = collapsed;
    m_imageIds[kExpanded] = expanded;
}

void CWindowTree::SetLockImages(int unlocked, int locked)
{
    m_imageIds[kUnlocked] = unlocked;
    m_imageIds[kLocked] = locked;
}

void CWindowTree::SetVisibilityImages(int shown, int hidden)
{
    m_imageIds[kShown] = shown;
    m_imageIds[kHidden] = hidden;
}

void CWindowTree::SetLeafTagImages(int leaf, int tag)
{
    m_imageIds[kLeaf] = leaf;
    m_imageIds[kTag] = tag;
}

void CWindowTree::SetPaletteImage(int palette)
{
    m_imageIds[kPalette] = palette;
}

void CWindowTree::SetController(CTreeController* controller)
{
    // Setting the same controller again skips the detach. A different one loses its link to this
    // window only if it still points here, so a tree that has moved to another window keeps its
    // new host.
    if (m_controller && m_controller != controller && m_controller->GetWindow() == this)
        m_controller->AttachWindow(nullptr);
    m_controller = controller;
    if (m_controller) {
        // Attached before the layout is worked out, so the controller already has this window as
        // its host when it places its rows.
        m_controller->AttachWindow(this);
        m_controller->UpdateLayout();
    }
    UpdateScrollBar();
    Redraw();
}

void CWindowTree::DetachController()
{
    if (m_controller && m_controller->GetWindow() == this)
        m_controller->AttachWindow(nullptr);
    m_controller = nullptr;
    UpdateScrollBar();
    Redraw();
}

void CWindowTree::Place(const RECT& rect)
{
    m_x = rect.left;
    m_y = rect.top;
    MoveTo(m_x, m_y);
    // A rectangle from (10, 20) to (210, 320) puts the window at (10, 20) with a size of 199 by
    // 299.
    Resize(rect.right - rect.left - 1, rect.bottom - rect.top - 1);
}

void CWindowTree::UpdateScrollBar()
{
    if (!m_hwnd)
        return;
    SCROLLINFO horizontal;
    // SIF_DISABLENOSCROLL keeps a bar visible but greyed when there is nothing to scroll. Without
    // it the bar would vanish and the client area would change size, which would bring on another
    // layout.
    horizontal.fMask = SIF_RANGE | SIF_PAGE | SIF_POS | SIF_DISABLENOSCROLL;
    horizontal.nPage = 1;
    SetScrollInfo(m_hwnd, SB_HORZ, &horizontal, TRUE);
    SCROLLINFO vertical;
    vertical.fMask = SIF_RANGE | SIF_PAGE | SIF_POS | SIF_DISABLENOSCROLL;
    if (m_controller) {
        std::int32_t minimum = 0, range = 0, position = 0, page = 0;
        m_controller->GetScrollMetrics(minimum, range, position, page);
        vertical.nMin = minimum;
        // Windows takes the page off the end of the thumb's travel, so the page is added to the
        // scroll range here. A page of 100 and a range of 300 give a maximum of 400.
        vertical.nMax = page + range;
        vertical.nPage = static_cast<UINT>(page);
        vertical.nPos = position;
    }
    SetScrollInfo(m_hwnd, SB_VERT, &vertical, TRUE);
}

void CWindowTree::ReleaseImages()
{
    m_offscreen.Release();
    for (auto& image : m_images)
        image.reset();
}

CPopupMenu* CWindowTree::GetMenu(int menuId) const
{
    switch (menuId) {
    case kLeafMenuId:
        return m_leafMenu.get();
    case kFolderMenuId:
        return m_folderMenu.get();
    case kEmptyMenuId:
        return m_emptyMenu.get();
    default:
        return nullptr;
    }
}

void CWindowTree::LoadImages()
{
    // A number of 0 means no picture. One that fails to load, or loads as a null bitmap, leaves
    // its slot empty, so it is tried again on the next paint.
    for (int i = 0; i < kImageCount; ++i) {
        if (m_imageIds[i] == 0 || m_images[i])
            continue;
        m_images[i] = LoadImageResource(FormatW(u"%d", m_imageIds[i]), u"PNG");
        if (m_images[i] && m_images[i]->IsNull())
            m_images[i].reset();
    }
}

// [SECTION] Messages

LRESULT CWindowTree::WindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    LRESULT result = 0;
    // Mouse messages go first to the shared router, which ends in the On... overrides below; what
    // it does not take falls through to the switch.
    if (RouteMouseMessage(hwnd, msg, wParam, lParam, result))
        return result;
    switch (msg) {
    case WM_ERASEBKGND:
        return OnEraseBkgnd(hwnd, reinterpret_cast<HDC>(wParam));
    case WM_COMMAND:
        OnTreeCommand(LOWORD(wParam), lParam);
        return 0;
    case WM_HSCROLL:
        return 0;
    case WM_VSCROLL:
        OnVScroll(LOWORD(wParam), static_cast<std::int16_t>(HIWORD(wParam)));
        return 0;
    default:
        return CWindow::WindowProc(hwnd, msg, wParam, lParam);
    }
}

int CWindowTree::OnCreate(HWND hwnd, CREATESTRUCTW*, WPARAM)
{
    // The handle is stored before the menus are made, since they get this window as their owner
    // while its creation is still under way.
    m_hwnd = hwnd;
    m_leafMenu = std::make_unique<CPopupMenu>(m_instance);
    m_leafMenu->Create(kLeafMenuId, this, kLeafMenu);
    m_folderMenu = std::make_unique<CPopupMenu>(m_instance);
    m_folderMenu->Create(kFolderMenuId, this, kFolderMenu);
    m_emptyMenu = std::make_unique<CPopupMenu>(m_instance);
    m_emptyMenu->Create(kEmptyMenuId, this, kEmptyMenu);
    return 1;
}

LRESULT CWindowTree::OnDestroy(HWND hwnd)
{
    SavePlacement();
    ReleaseImages();
    m_emptyMenu.reset();
    m_leafMenu.reset();
    m_folderMenu.reset();
    return DefWindowProcW(hwnd, WM_DESTROY, 0, 0);
}

LRESULT CWindowTree::OnPaint(HWND hwnd)
{
    WindowPaint paint(hwnd);
    if (Graphics* g = m_offscreen.Begin(&paint, true)) {
        const float scale = m_offscreen.GetScale() > 0.0f ? m_offscreen.GetScale() : 1.0f;
        // The buffer's size is in pixels while drawing is in scaled units: 300 pixels at a scale
        // of 1.5 are filled as 200 units. The controller gets the pixel size together with the
        // scale.
        g->FillRectangle(0xFF404040, 0.0f, 0.0f, static_cast<float>(m_offscreen.GetWidth()) / scale,
                         static_cast<float>(m_offscreen.GetHeight()) / scale);
        if (m_controller) {
            LoadImages();
            TreeDrawContext context;
            context.width = m_offscreen.GetWidth();
            context.height = m_offscreen.GetHeight();
            context.scale = scale;
            // The context borrows the pictures for this one draw; they stay owned by m_images. An
            // empty slot is passed as null.
            context.collapsed = m_images[kCollapsed].get();
            context.expanded = m_images[kExpanded].get();
            context.unlocked = m_images[kUnlocked].get();
            context.locked = m_images[kLocked].get();
            context.shown = m_images[kShown].get();
            context.hidden = m_images[kHidden].get();
            context.leaf = m_images[kLeaf].get();
            context.tag = m_images[kTag].get();
            context.palette = m_images[kPalette].get();
            m_controller->Draw(*g, context);
        }
        m_offscreen.End();
    }
    return CWindow::OnPaint(hwnd);
}

LRESULT CWindowTree::OnSize(HWND hwnd, WPARAM sizeType, int width, int height)
{
    // Minimizing reports a size of 0 by 0. Skipping it keeps the last real size and spares the
    // tree a layout for no space.
    if (sizeType != SIZE_MINIMIZED) {
        m_width = width;
        m_height = height;
        if (m_controller) {
            m_controller->UpdateLayout();
            UpdateScrollBar();
        }
    }
    return CWindow::OnSize(hwnd, sizeType, width, height);
}

void CWindowTree::OnLButtonDown(HWND, bool doubleClick, int x, int y, UINT keys)
{
    if (AcceptsInput())
        m_controller->OnLButtonDown(this, doubleClick, static_cast<float>(x), static_cast<float>(y), keys);
}

void CWindowTree::OnLButtonUp(HWND, int x, int y, UINT keys)
{
    if (AcceptsInput())
        m_controller->OnLButtonUp(static_cast<float>(x), static_cast<float>(y), keys);
}

void CWindowTree::OnRButtonUp(HWND, int x, int y, UINT keys)
{
    if (AcceptsInput())
        m_controller->OnRButtonUp(static_cast<float>(x), static_cast<float>(y), keys);
}

void CWindowTree::OnMButtonUp(HWND, int x, int y, UINT keys)
{
    if (AcceptsInput())
        m_controller->OnMButtonUp(static_cast<float>(x), static_cast<float>(y), keys);
}

LRESULT CWindowTree::OnMouseMove(HWND, int x, int y, UINT keys)
{
    if (AcceptsInput())
        m_controller->OnMouseMove(static_cast<float>(x), static_cast<float>(y), keys);
    return 0;
}

LRESULT CWindowTree::OnMouseWheel(HWND hwnd, int, int, int delta, UINT keys)
{
    // One notch moves five lines, or one page with Shift or Ctrl, whatever
    // the size of the delta.
    if (keys & (MK_SHIFT | MK_CONTROL)) {
        // Sent to the window itself so that the wheel takes the same path as the scroll bar. Five
        // lines of 8 units move the tree by 40 units.
        SendMessageW(hwnd, WM_VSCROLL, delta > 0 ? SB_PAGEUP : SB_PAGEDOWN, 0);
        return 0;
    }
    for (int i = 0; i < 5; ++i)
        SendMessageW(hwnd, WM_VSCROLL, delta > 0 ? SB_LINEUP : SB_LINEDOWN, 0);
    return 0;
}

void CWindowTree::OnRButtonDown(HWND hwnd, bool, int x, int y, UINT)
{
    if (!AcceptsInput() || !(m_controller->GetStyle() & kTreeStyleContextMenu))
        return;
    std::int32_t code = 0;
    CTreeContent* node = m_controller->HitTest(static_cast<float>(x), static_cast<float>(y), code);
    CPopupMenu* menu = m_emptyMenu.get();
    int context = 0;
    if (node) {
        // A node that is locked, itself or through its path, gets no menu at all.
        if (node->IsLockedInPath())
            return;
        // A node without a parent gets the folder menu even when it is not a folder.
        menu = !node->Parent() || node->IsFolder() ? m_folderMenu.get() : m_leafMenu.get();
        context = static_cast<int>(node->GetId());
    }
    POINT screen{x, y};
    ClientToScreen(hwnd, &screen);
    if (menu)
        menu->Popup(screen.x, screen.y, context);
}

void CWindowTree::OnVScroll(int code, int position)
{
    if (!m_controller)
        return;
    const float scale = GetTreeDpi() / 96.0f;
    // The window height in units sets the page step, an eighth of it: 800 pixels at 150 percent
    // are 533 units, so a page moves 66.
    const int height = static_cast<int>(static_cast<float>(m_height) / (scale > 0.0f ? scale : 1.0f));
    switch (code) {
    case SB_LINEUP:
        m_controller->ScrollBy(-8);
        break;
    case SB_LINEDOWN:
        m_controller->ScrollBy(8);
        break;
    case SB_PAGEUP:
        m_controller->ScrollBy(-(height / 8));
        break;
    case SB_PAGEDOWN:
        m_controller->ScrollBy(height / 8);
        break;
    case SB_THUMBPOSITION:
    case SB_THUMBTRACK:
        m_controller->SetScrollPos(position);
        break;
    default:
        return;
    }
    SCROLLINFO info;
    // The position is read back from the controller, not taken from the request, so the thumb
    // shows where the tree really is. SIF_POS leaves the range and the page as they are.
    info.fMask = SIF_POS;
    info.nPos = m_controller->GetScrollPos();
    SetScrollInfo(m_hwnd, SB_VERT, &info, TRUE);
    Redraw();
}

void CWindowTree::OnTreeCommand(int id, LPARAM context)
{
    if (!m_controller)
        return;
    // The id went into the menu as a signed int; cutting it to 32 bits gives back the same
    // unsigned id even if it was negative on the way.
    const std::uint32_t node = static_cast<std::uint32_t>(context);
    switch (id) {
    case kCommandCreateFolder:
        m_controller->CreateFolder(node);
        break;
    case kCommandDelete:
        m_controller->DeleteEntryById(node, false);
        break;
    case kCommandRename:
        // Renaming and selecting all return after a redraw, without the new layout and scroll
        // range that the other commands get at the end.
        m_controller->RenameNode(node);
        Redraw();
        return;
    case kCommandCreateSubFolder:
        m_controller->CreateSubFolder(node);
        break;
    case kCommandSelectAll:
        m_controller->SelectAll();
        Redraw();
        return;
    default:
        if (m_hwnd)
            DefWindowProcW(m_hwnd, WM_COMMAND, static_cast<WPARAM>(id), context);
        return;
    }
    m_controller->UpdateLayout();
    UpdateScrollBar();
    Redraw();
}

// [SECTION] The tree's host

void CWindowTree::RefreshTree(CTreeController& tree)
{
    tree.UpdateLayout();
    UpdateScrollBar();
    Redraw();
}

float CWindowTree::GetTreeDpi()
{
    // Without a window, or when Windows reports 0, the tree is measured at 96 dpi, a scale of 1.
    const UINT dpi = m_hwnd ? GetDpiForWindow(m_hwnd) : 0;
    return dpi ? static_cast<float>(dpi) : 96.0f;
}

void CWindowTree::GetTreeClientSize(int& width, int& height)
{
    RECT rect{};
    if (m_hwnd && platform::GetClientRect(m_hwnd, &rect)) {
        width = rect.right - rect.left;
        height = rect.bottom - rect.top;
    } else {
        width = m_width;
        height = m_height;
    }
}

void CWindowTree::CaptureTreeMouse(bool capture)
{
    if (!m_hwnd)
        return;
    // ReleaseCapture drops the capture of whichever window in the thread holds it, so it is called
    // only while the capture is this window's own.
    if (capture)
        SetCapture(m_hwnd);
    else if (GetCapture() == m_hwnd)
        ReleaseCapture();
}

void CWindowTree::TreeClientToScreen(int& x, int& y)
{
    POINT point{x, y};
    if (m_hwnd)
        ClientToScreen(m_hwnd, &point);
    x = point.x;
    y = point.y;
}

bool CWindowTree::ChooseTreeColour(std::uint32_t& colour)
{
    // A copy goes to the dialog, so the caller's colour is unchanged when the dialog returns
    // false. The custom colours are shared by the tree windows.
    COLORREF chosen = colour;
    if (!ChooseColourDialog(m_hwnd, chosen, g_customColours))
        return false;
    colour = chosen;
    return true;
}
