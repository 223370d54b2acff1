// CWindowTab: the tab strip's tabs, selection rules, closing, status line,
// timed messages, tab menu and painting.
//
// Index
//   [SECTION] Helpers
//   [SECTION] Window operations
//   [SECTION] What the frame calls
//   [SECTION] Selection and closing
//   [SECTION] Mouse
//   [SECTION] Drawing
#include "shell/window_tab.h"

#include <algorithm>

#include "core/base/wformat.h"
#include "core/image/bitmap_utils.h"
#include "platform/paint/window_paint.h"

using namespace platform;

// [SECTION] Helpers

namespace {

// Handed out by AddTab with a post-increment, so the first tab gets 0 and a number isn't used
// again when its tab closes. The counter sits outside the class and is shared by all strips of the
// process.
int g_tabSerial = 0;

// The limit counts UTF-16 units, not characters: 259 units or fewer come back unchanged, 300 are
// cut to the first 259.
std::u16string Cut(const std::u16string& text)
{
    return text.size() > static_cast<std::size_t>(CWindowTab::kMaxText) ? text.substr(0, CWindowTab::kMaxText) : text;
}

} // namespace

std::uint32_t OpaqueColour(float r, float g, float b)
{
    // The product is truncated, not rounded: 0.5 gives 127.5 and so 0x7F, which makes (0.5, 0.5,
    // 0.5) the colour 0xFF7F7F7F. The mask wraps a larger result instead of clamping it, so
    // components must lie between 0 and 1.
    auto c = [](float v) { return static_cast<std::uint32_t>(static_cast<int>(v * 255.0f)) & 0xFFu; };
    return 0xFF000000u | (c(r) << 16) | (c(g) << 8) | c(b);
}

// [SECTION] Window operations

CWindowTab::CWindowTab(HINSTANCE instance) : CWindow(instance)
{
}

CWindowTab::~CWindowTab()
{
    // The menu goes first because its items point into m_menuTexts, and member destruction would
    // free those texts before the menu. The tab pointers are nulled before the tabs are freed, so
    // a message handled during DestroyWindow finds an empty strip and no stale tab.
    m_menu.reset();
    m_status.clear();
    m_message.clear();
    m_active = m_hot = m_iconHot = nullptr;
    m_tabs.clear();
    if (m_hwnd)
        DestroyWindow(m_hwnd);
}

HRESULT CWindowTab::Create(CWindow* owner, const char16_t* className, int normalIcon, int flaggedIcon, int hotIcon,
                           int hotFlaggedIcon)
{
    if (!owner || !className)
        return E_FAIL;
    m_owner = owner;
    // A provisional size; Place sets the real one from the owner's rectangle.
    m_width = 640;
    m_height = 480;
    m_background = OpaqueColour(0.3f, 0.3f, 0.3f);
    m_activeColour = OpaqueColour(0.2f, 0.6f, 0.8f);
    m_normalColour = OpaqueColour(0.5f, 0.5f, 0.5f);
    m_textColour = OpaqueColour(1.0f, 1.0f, 1.0f);
    m_hotColour = OpaqueColour(0.24f, 0.72f, 0.96f);
    // The order is fixed by DrawTabs: index 0 or 1 for a tab at rest, 2 or 3 for one whose icon is
    // hovered, the odd one of each pair when iconFlag is set.
    const int ids[4] = {normalIcon, flaggedIcon, hotIcon, hotFlaggedIcon};
    for (int i = 0; i < 4; ++i) {
        // A missing picture leaves that icon undrawn.
        m_icons[i] = LoadImageResource(FormatW(u"%d", ids[i]), u"PNG");
        // An empty bitmap is turned into a null pointer here, so that DrawTabs has only the
        // pointer to test.
        if (m_icons[i] && m_icons[i]->IsNull())
            m_icons[i].reset();
    }
    RegisterClass(CS_HREDRAW | CS_VREDRAW, 0, 0, nullptr, LoadCursorW(nullptr, IDC_ARROW), nullptr, nullptr, className,
                  nullptr);
    CWindow::Create(0, className, u"tabwin", WS_CHILD, 0, 0, m_width, m_height, owner->GetHandle(), nullptr, true);
    return S_OK;
}

LRESULT CWindowTab::WindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    switch (msg) {
    // These go to the base class; this switch doesn't itself call OnSize, OnPaint or OnDestroy.
    case WM_CREATE:
    case WM_DESTROY:
    case WM_SIZE:
    case WM_PAINT:
    case WM_CLOSE:
    case WM_DISPLAYCHANGE:
    case WM_NCDESTROY:
        return CWindow::WindowProc(hwnd, msg, wParam, lParam);
    case WM_COMMAND:
        // The low word is the view id that OnRButtonDown stored as the item's command. It has 16
        // bits, so a view id must fit in them to come back whole.
        OnCommand(hwnd, LOWORD(wParam), reinterpret_cast<HWND>(lParam), HIWORD(wParam));
        return 0;
    case WM_TIMER:
        if (wParam == kTimerMessage) {
            // A Windows timer repeats until it is killed, so this makes it fire once per message.
            // Clearing the message is enough to bring the status line back, since DrawStatusRow
            // falls back to m_status.
            KillTimer(hwnd, kTimerMessage);
            m_message.clear();
            Redraw();
        }
        return 0;
    case WM_MOUSEMOVE:
        OnMouseMove(hwnd, GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam), static_cast<UINT>(wParam));
        return 0;
    case WM_LBUTTONDOWN:
        OnLButtonDown(hwnd, false, GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam), static_cast<UINT>(wParam));
        return 0;
    case WM_LBUTTONUP:
        OnLButtonUp(hwnd, GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam), static_cast<UINT>(wParam));
        return 0;
    case WM_RBUTTONDOWN:
        OnRButtonDown(hwnd, false, GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam), static_cast<UINT>(wParam));
        return 0;
    case WM_MOUSELEAVE:
        // Without this the last hovered tab would stay highlighted, as no further mouse move
        // arrives to clear it.
        m_hot = m_iconHot = nullptr;
        Redraw();
        DefWindowProcW(hwnd, msg, wParam, lParam);
        return 0;
    default:
        return DefWindowProcW(hwnd, msg, wParam, lParam);
    }
}

LRESULT CWindowTab::OnDestroy(HWND hwnd)
{
    // The placement is saved while the window still exists. The tabs are left alone here; the
    // destructor frees them.
    SavePlacement();
    for (auto& icon : m_icons)
        icon.reset();
    m_offscreen.Release();
    return DefWindowProcW(hwnd, WM_DESTROY, 0, 0);
}

LRESULT CWindowTab::OnSize(HWND hwnd, WPARAM sizeType, int width, int height)
{
    // A minimised size is not taken over, so UnitWidth and ScrollIntoView go on working with the
    // last usable width.
    if (sizeType != SIZE_MINIMIZED) {
        m_width = width;
        m_height = height;
    }
    return CWindow::OnSize(hwnd, sizeType, width, height);
}

LRESULT CWindowTab::OnPaint(HWND hwnd)
{
    WindowPaint paint(hwnd);
    if (Graphics* g = m_offscreen.Begin(&paint, true)) {
        // Draw expects 96-dpi units, so the surface's pixel width is multiplied by its inverse
        // scale first. When Begin gives no graphics, nothing is drawn in this pass.
        Draw(*g, static_cast<float>(m_offscreen.GetWidth()) * m_offscreen.GetInverseScale());
        m_offscreen.End();
    }
    return CWindow::OnPaint(hwnd);
}

LRESULT CWindowTab::OnCommand(HWND, int id, HWND, UINT)
{
    SelectFromMenu(id);
    return 0;
}

// [SECTION] What the frame calls

void CWindowTab::Place(const RECT& rect)
{
    // The rectangle is in the owner's client pixels already: the strip is
    // exactly as wide as it (scaling the width again would reach past the
    // owner's edge at high DPI and scroll tabs out of sight).
    m_x = rect.left;
    m_y = rect.top;
    m_width = rect.right - rect.left;
    // The rectangle's bottom is ignored. At 144 dpi the scale is 1.5 and the 40 units become 60
    // pixels.
    m_height = static_cast<int>(static_cast<float>(kStripHeight) * Scale());
    MoveTo(m_x, m_y);
    Resize(m_width, m_height);
}

void CWindowTab::AddTab(int documentId, int viewId, double viewX, double viewZ, double zoom, const std::u16string& name,
                        const std::u16string& title)
{
    auto tab = std::make_unique<CTabList>();
    tab->serial = g_tabSerial++;
    tab->documentId = documentId;
    tab->viewId = viewId;
    tab->viewX = viewX;
    tab->viewZ = viewZ;
    tab->zoom = zoom;
    tab->documentName = Cut(name);
    tab->title = Cut(title);
    // The raw pointer is taken before the move. It stays valid because the vector holds owning
    // pointers: growing or inserting moves those, not the tabs, which also keeps m_active and
    // m_hot good.
    CTabList* added = tab.get();
    // With tabs A, B, C and B active the new tab goes to index 2, giving A, B, new, C. With no
    // active tab it goes to the front.
    const int at = m_active ? IndexOf(m_active) + 1 : 0;
    m_tabs.insert(m_tabs.begin() + at, std::move(tab));
    // This sends kMsgSelected before NumberDuplicates has run, so during that message the new
    // tab's duplicate number is still 0.
    SelectTab(added, 0, nullptr);
    NumberDuplicates();
    Redraw();
}

void CWindowTab::SetTabTitle(int documentId, const std::u16string& text)
{
    // The loop doesn't stop at the first match, because a document has one tab for each of its
    // views.
    for (auto& tab : m_tabs)
        if (tab->documentId == documentId)
            tab->title = Cut(text);
    UpdateStatus();
    Redraw();
}

void CWindowTab::SetDocumentName(int documentId, const std::u16string& text)
{
    // The document name shows in the status line and in the tab menu; the tab itself shows the
    // title.
    for (auto& tab : m_tabs)
        if (tab->documentId == documentId)
            tab->documentName = Cut(text);
    UpdateStatus();
    Redraw();
}

void CWindowTab::SetModified(int documentId, bool modified)
{
    for (auto& tab : m_tabs)
        if (tab->documentId == documentId)
            tab->modified = modified;
    Redraw();
}

void CWindowTab::SetUndoIcon(int documentId, bool on)
{
    for (auto& tab : m_tabs)
        if (tab->documentId == documentId)
            tab->iconFlag = on;
    Redraw();
}

void CWindowTab::SetViewState(int documentId, double viewX, double viewZ, double zoom)
{
    // Position and zoom belong to a view, not to the document, so other tabs of the same document
    // keep their own values. A call for a document that isn't active stores nothing.
    if (m_active && m_active->documentId == documentId) {
        m_active->viewX = viewX;
        m_active->viewZ = viewZ;
        m_active->zoom = zoom;
    }
    UpdateStatus();
    Redraw();
}

void CWindowTab::ShowMessage(const std::u16string& text, float seconds)
{
    // An empty text brings the status line back at once. The time is converted to whole
    // milliseconds, 2.5 seconds to 2500, and a negative one is raised to 0, as the unsigned cast
    // would turn it into a very long wait.
    m_message = Cut(text);
    // A second message before the first is over restarts the time.
    if (m_hwnd)
        SetTimer(m_hwnd, kTimerMessage, static_cast<UINT>(std::max(0, static_cast<int>(seconds * 1000.0f))), nullptr);
    Redraw();
}

void CWindowTab::ClearStatus()
{
    // Doesn't redraw, so the old text stays on screen until the next paint. A running timer is
    // left alone; when it fires it finds the message already empty.
    m_status.clear();
    m_message.clear();
}

void CWindowTab::UpdateStatus()
{
    // With no active tab a timed message is dropped as well, not just the status.
    if (!m_active) {
        m_status.clear();
        m_message.clear();
        return;
    }
    // For example position 12.5 and -3, zoom 1.5 and the name Yard give "[   12.5,   -3.0](150%)
    // Yard". The percentage is truncated to a whole number.
    m_status = FormatW(u"[%7.1f,%7.1f](%d%%) %s", static_cast<double>(static_cast<float>(m_active->viewX)),
                       static_cast<double>(static_cast<float>(m_active->viewZ)),
                       static_cast<int>(m_active->zoom * 100.0), m_active->documentName.c_str());
    Redraw();
}

std::u16string CWindowTab::TabText(const CTabList& tab)
{
    // A modified tab titled Yard with duplicate number 2 reads "*Yard#2".
    std::u16string text = tab.modified ? u"*" : u"";
    text += tab.title;
    if (tab.duplicate != 0)
        text += FormatW(u"#%d", tab.duplicate);
    return text;
}

CTabList* CWindowTab::GetTab(int index) const
{
    // Next depends on the range check: for the last tab it asks for one index too many and gets
    // null.
    return index >= 0 && index < GetTabCount() ? m_tabs[static_cast<std::size_t>(index)].get() : nullptr;
}

CTabList* CWindowTab::FindTabOfView(int viewId) const
{
    for (const auto& tab : m_tabs)
        if (tab->viewId == viewId)
            return tab.get();
    return nullptr;
}

// [SECTION] Selection and closing

int CWindowTab::IndexOf(const CTabList* tab) const
{
    // Compares addresses without reading through the pointer, so null or a tab not in the list
    // simply gives -1. CloseTab uses this as its guard.
    for (std::size_t i = 0; i < m_tabs.size(); ++i)
        if (m_tabs[i].get() == tab)
            return static_cast<int>(i);
    return -1;
}

CTabList* CWindowTab::Next(const CTabList* tab) const
{
    const int i = IndexOf(tab);
    // The check on i matters: for an unknown tab -1 + 1 would be 0 and return the first tab.
    return i >= 0 ? GetTab(i + 1) : nullptr;
}

CTabList* CWindowTab::Prev(const CTabList* tab) const
{
    const int i = IndexOf(tab);
    return i > 0 ? GetTab(i - 1) : nullptr;
}

void CWindowTab::SelectTab(CTabList* tab, int viewId, CTabList* excluded)
{
    CTabList* remembered = m_active;
    CTabList* candidate = nullptr;
    // With viewId 0 the choice is the given tab, else the right neighbour, else the left. A viewId
    // other than the active one's keeps the active tab. The active one's own id picks the given
    // tab or the right neighbour, without trying the left.
    if (m_active) {
        if (viewId != 0 && viewId != m_active->viewId)
            candidate = m_active;
        else if (viewId != 0)
            candidate = tab ? tab : Next(m_active);
        else
            candidate = tab ? tab : (Next(m_active) ? Next(m_active) : Prev(m_active));
    }
    m_active = candidate;
    if (candidate == excluded)
        m_active = nullptr;
    // Reached when nothing was active, no neighbour was found or the choice was the excluded tab.
    // The given tab is then taken, else the first tab that isn't excluded. When the excluded tab
    // is the last one left, m_active ends up null.
    if (!candidate || candidate == excluded) {
        m_active = tab;
        if (!m_active)
            for (auto& t : m_tabs)
                if (t.get() != excluded) {
                    m_active = t.get();
                    break;
                }
    }
    // Choosing the tab that is already active sends no message, so the frame isn't told of a
    // change that didn't happen.
    if (m_active == remembered)
        return;
    UpdateStatus();
    ScrollIntoView();
    // Sent once selection, status and scroll agree, because the frame's handler runs inside this
    // call and may call back into the strip.
    NotifySelected();
    Redraw();
}

void CWindowTab::NotifySelected()
{
    // View id 0 tells the frame that no tab is active.
    if (m_owner && m_owner->GetHandle())
        SendMessageW(m_owner->GetHandle(), kMsgSelected, static_cast<WPARAM>(m_active ? m_active->viewId : 0), 0);
}

void CWindowTab::ScrollIntoView()
{
    const int i = IndexOf(m_active);
    if (i < 0)
        return;
    // Works on the tab's right edge. With a width of 400 units, no scroll and tab index 3, the
    // edge is 640, so m_scroll becomes -240 and the tab fills 240 to 400. Going back to tab 0
    // gives an edge of -80, below 160, and m_scroll returns to 0.
    const int right = m_scroll + kTabWidth * (i + 1);
    const int width = static_cast<int>(UnitWidth());
    if (right < kTabWidth)
        m_scroll += kTabWidth - right;
    else if (width < right)
        m_scroll += width - right;
}

void CWindowTab::SelectFromMenu(int viewId)
{
    // A command for a view no tab has any more is ignored.
    CTabList* tab = FindTabOfView(viewId);
    if (!tab || tab == m_active)
        return;
    // The state is completed before the message goes out, in the same order as in SelectTab.
    m_active = tab;
    UpdateStatus();
    ScrollIntoView();
    NotifySelected();
    Redraw();
}

void CWindowTab::DeleteTab(CTabList* tab)
{
    // All three pointers are cleared before the erase frees the tab, otherwise painting or
    // GetActiveTab would use freed memory. No successor is chosen here, so callers that want one
    // set it beforehand. The caller's own pointer is dead afterwards.
    if (m_hot == tab)
        m_hot = nullptr;
    if (m_iconHot == tab)
        m_iconHot = nullptr;
    if (m_active == tab)
        m_active = nullptr;
    const int i = IndexOf(tab);
    if (i >= 0)
        m_tabs.erase(m_tabs.begin() + i);
}

void CWindowTab::CloseTab(CTabList* tab)
{
    if (IndexOf(tab) < 0)
        return;
    m_hot = nullptr;
    // The frame is asked only when no other tab shows the same document. With two views of one
    // document the first closes without a question and the second asks; IDCANCEL leaves the
    // strip's tabs and selection as they were.
    bool shared = false;
    for (const auto& t : m_tabs)
        if (t.get() != tab && t->documentId == tab->documentId)
            shared = true;
    if (!shared && m_owner && m_owner->GetHandle() &&
        SendMessageW(m_owner->GetHandle(), kMsgConfirmLastTab, static_cast<WPARAM>(tab->documentId), 0) == IDCANCEL)
        return;
    // The successor is chosen while the closing tab is still in the list, because its neighbours
    // are found through its index. Closing B of A, B, C activates C, and closing C activates B.
    // The frame thus hears of the new selection before the closing.
    if (tab == m_active)
        SelectTab(nullptr, 0, tab);
    // Copied now, as DeleteTab frees the tab. kMsgClosed goes out after the deletion, so the
    // frame's handler no longer finds this tab in the strip.
    const int viewId = tab->viewId;
    DeleteTab(tab);
    NumberDuplicates();
    if (m_owner && m_owner->GetHandle())
        SendMessageW(m_owner->GetHandle(), kMsgClosed, static_cast<WPARAM>(viewId), 0);
    Redraw();
}

void CWindowTab::RemoveDocumentTabs(int documentId)
{
    // The index advances only past a tab that stays; after a deletion the next tab has moved into
    // the same place.
    for (std::size_t i = 0; i < m_tabs.size();) {
        CTabList* tab = m_tabs[i].get();
        if (tab->documentId != documentId) {
            ++i;
            continue;
        }
        if (tab == m_active) {
            CTabList* next = Next(tab);
            CTabList* first = GetTab(0);
            // Without a right neighbour the first tab takes over. If it isn't the tab being
            // removed, it was passed earlier in the loop and belongs to another document, so it
            // stays.
            m_active = next ? next : (first != tab ? first : nullptr);
        }
        // A following tab of the same document that took over is deleted
        // in its turn and hands on the same way.
        DeleteTab(tab);
    }
    NumberDuplicates();
    ScrollIntoView();
    // Sent once for the whole removal, even if the active tab didn't change; the passing choices
    // of the loop aren't announced. No kMsgClosed is sent and nothing is asked.
    NotifySelected();
    UpdateStatus();
    Redraw();
}

void CWindowTab::NumberDuplicates()
{
    // Numbering starts afresh, so when a document's first tab has gone, the next one loses its
    // number and becomes the plain one.
    for (auto& tab : m_tabs)
        tab->duplicate = 0;
    for (std::size_t i = 0; i < m_tabs.size(); ++i) {
        // A tab numbered already isn't used as a start. Documents 7, 9, 7, 7 give 0, 0, 2, 3;
        // without this check the third tab would renumber the fourth to 2.
        if (m_tabs[i]->duplicate != 0)
            continue;
        int n = 2;
        for (std::size_t j = i + 1; j < m_tabs.size(); ++j)
            if (m_tabs[j]->documentId == m_tabs[i]->documentId)
                m_tabs[j]->duplicate = n++;
    }
}

// [SECTION] Mouse

float CWindowTab::Scale() const
{
    const float dpi = m_owner ? m_owner->GetDpi() : 96.0f;
    // A dpi of 0 counts as 96, which keeps UnitWidth from dividing by zero.
    return dpi > 0.0f ? dpi / 96.0f : 1.0f;
}

float CWindowTab::UnitWidth() const
{
    // The width is kept in pixels; tab edges are in 96-dpi units.
    return static_cast<float>(m_width) / Scale();
}

CTabList* CWindowTab::HitTest(int x, int y, bool* onIcon)
{
    if (onIcon)
        *onIcon = false;
    float s = m_hwnd ? static_cast<float>(GetDpiForWindow(m_hwnd)) / 96.0f : Scale();
    if (s <= 0.0f)
        s = 1.0f;
    // Pixels become units first. At 144 dpi the point (270, 15) is (180, 10): without scroll that
    // is tab 1, which covers 160 to 319, but not its icon, which covers 162 to 177. Rows 2 to 19
    // are the visible part of a tab, and the icon area matches the 16-unit picture in DrawTabs.
    const int ux = static_cast<int>(static_cast<float>(x) / s);
    const int uy = static_cast<int>(static_cast<float>(y) / s);
    for (int i = 0; i < GetTabCount(); ++i) {
        const int left = m_scroll + kTabWidth * i;
        if (left <= ux && ux < left + kTabWidth && 2 <= uy && uy <= 19) {
            if (onIcon)
                *onIcon = left + 2 <= ux && ux < left + 18 && uy <= 17;
            return GetTab(i);
        }
    }
    return nullptr;
}

LRESULT CWindowTab::OnMouseMove(HWND hwnd, int x, int y, UINT)
{
    CTabList* oldHot = m_hot;
    CTabList* oldIconHot = m_iconHot;
    bool onIcon = false;
    CTabList* tab = HitTest(x, y, &onIcon);
    m_hot = tab;
    m_iconHot = onIcon ? tab : nullptr;
    // Redraws only when the hovered tab or icon changes, not for each mouse move.
    if (m_iconHot != oldIconHot || m_hot != oldHot)
        Redraw();
    // Asked for again on each move, because Windows ends a leave request once WM_MOUSELEAVE has
    // been delivered.
    TrackMouseLeave(hwnd);
    return 0;
}

void CWindowTab::OnLButtonDown(HWND hwnd, bool, int, int, UINT)
{
    // The action happens on release; the capture makes that release arrive here even when the
    // mouse has left the strip.
    SetCapture(hwnd);
}

void CWindowTab::OnLButtonUp(HWND, int x, int y, UINT)
{
    m_hot = nullptr;
    bool onIcon = false;
    // The point of release decides: outside the tabs nothing happens, on the icon the tab closes,
    // elsewhere on it the tab is selected.
    if (CTabList* tab = HitTest(x, y, &onIcon)) {
        if (onIcon)
            CloseTab(tab);
        else
            SelectTab(tab, 0, nullptr);
    }
    ReleaseCapture();
}

void CWindowTab::OnRButtonDown(HWND hwnd, bool, int x, int y, UINT)
{
    m_menuItems = {};
    // The old menu is destroyed before the texts its items point to are cleared.
    m_menu.reset();
    m_menuTexts.clear();
    const int count = std::min(GetTabCount(), kMaxMenuItems);
    // Needed for the pointers taken below: if the vector grew while being filled, its strings
    // would move and the c_str() pointers of earlier items could dangle.
    m_menuTexts.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        m_menuTexts.push_back(m_tabs[static_cast<std::size_t>(i)]->documentName);
        PopupMenuItem& item = m_menuItems[static_cast<std::size_t>(i)];
        item.commandId = m_tabs[static_cast<std::size_t>(i)]->viewId;
        item.type = 1;
        item.text = m_menuTexts.back().c_str();
    }
    m_menu = std::make_unique<CPopupMenu>(m_instance);
    m_menu->Create(kMenuId, this, m_menuItems.data());
    POINT screen{x, y};
    // The mouse position is in client pixels, while the popup is placed by screen position.
    ClientToScreen(hwnd, &screen);
    m_menu->Popup(screen.x, screen.y, 0);
}

// [SECTION] Drawing

void CWindowTab::Draw(Graphics& g, float unitWidth)
{
    g.Clear(m_background);
    // The tabs must come before the status row: they are filled from 2 to 22, and the row painted
    // from 20 on covers their last two units.
    DrawTabs(g, unitWidth);
    DrawStatusRow(g, unitWidth);
}

void CWindowTab::DrawTabs(Graphics& g, float unitWidth)
{
    for (int i = 0; i < GetTabCount(); ++i) {
        const CTabList& tab = *m_tabs[static_cast<std::size_t>(i)];
        const int x = m_scroll + kTabWidth * i;
        // Skips tabs wholly outside the surface; one that is partly visible is still drawn.
        if (x + kTabWidth <= 0 || static_cast<float>(x) >= unitWidth)
            continue;
        const float fx = static_cast<float>(x);
        const std::uint32_t fill = &tab == m_active ? m_activeColour : &tab == m_hot ? m_hotColour : m_normalColour;
        g.FillRectangle(fill, fx, 2.0f, static_cast<float>(kTabWidth), 20.0f);
        const bool hovered = &tab == m_hot && &tab == m_iconHot;
        const Bitmap* first = m_icons[hovered ? 2 : 0].get();
        const Bitmap* second = m_icons[hovered ? 3 : 1].get();
        // Both pictures of a pair must be present, otherwise neither is drawn.
        if (first && second)
            g.DrawImage(tab.iconFlag ? *second : *first, fx + 2.0f, 2.0f, 16.0f, 16.0f);
        // The text box runs from 20 to 156 of the tab's 160 units, clear of the icon on the left
        // and of the next tab on the right.
        g.DrawString(TabText(tab), u"メイリオ", 12.0f, m_textColour, fx + 20.0f, 0.0f, 136.0f, 20.0f);
    }
}

void CWindowTab::DrawStatusRow(Graphics& g, float unitWidth)
{
    g.FillRectangle(m_activeColour, 0.0f, 20.0f, unitWidth, 20.0f);
    // The message hides the status without replacing it. m_status goes on being updated meanwhile,
    // so it is current when the message ends.
    const std::u16string& text = !m_message.empty() ? m_message : m_status;
    if (!text.empty())
        g.DrawString(text, u"メイリオ", 12.0f, m_textColour, 0.0f, 20.0f, false);
}
