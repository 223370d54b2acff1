#include "shell/popup_menu.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "core/base/text.h"
#include "core/base/wformat.h"
#include "core/image/bitmap_utils.h"
#include "platform/input/keys.h"
#include "platform/paint/window_paint.h"

using namespace platform;

namespace {

constexpr std::uint32_t kBackground = 0xFFDCDCDC; // (220, 220, 220)
constexpr std::uint32_t kFrame = 0xFF000000;
constexpr std::uint32_t kHoverBar = 0xFFDCF0FA; // (220, 240, 250)
constexpr std::uint32_t kText = 0xFF000000;
constexpr std::uint32_t kHoverText = 0xFF0000C0; // (0, 0, 192)
constexpr std::uint32_t kGreyText = 0xFFF0F0F0;  // (240, 240, 240)
constexpr std::uint32_t kSeparatorDark = 0xFF404040;
constexpr std::uint32_t kSeparatorLight = 0xFFF0F0F0;

bool Greyed(const PopupMenuItem& e)
{
    return (e.flags & 1) != 0;
}

float ScaleOfWindow(HWND hwnd)
{
    UINT dpi = hwnd ? GetDpiForWindow(hwnd) : 0;
    return dpi ? dpi / 96.0f : 1.0f;
}

} // namespace

CPopupMenu::CPopupMenu(HINSTANCE instance) : CWindow(instance)
{
}

CPopupMenu::~CPopupMenu()
{
    if (m_hwnd)
        DestroyWindow(m_hwnd);
    m_items.clear();
}

void CPopupMenu::ReleaseIcons()
{
    for (Item& item : m_items)
        item.icon.reset();
}

void CPopupMenu::Create(int menuId, CWindow* owner, const PopupMenuItem* items)
{
    if (!owner)
        return;
    if (m_hwnd)
        DestroyWindow(m_hwnd);
    m_items.clear();
    for (const PopupMenuItem* p = items; p && p->commandId != 0; ++p) {
        Item item;
        item.entry = *p;
        if (p->icon != 0) {
            // A failed load leaves no icon; the row is drawn without one.
            item.icon = LoadImageResource(FormatW(u"%d", p->icon), u"PNG");
            if (item.icon && item.icon->IsNull())
                item.icon.reset();
        }
        m_items.push_back(std::move(item));
    }
    m_menuId = menuId;
    m_owner = owner;
    Place(0, 0);
    RegisterClass(CS_HREDRAW | CS_VREDRAW, 0, 0, nullptr, LoadCursorW(nullptr, IDC_ARROW), nullptr, nullptr,
                  u"ImgPOPUPMENUQJ", nullptr);
    m_hover = -1;
    CWindow::Create(WS_EX_TOPMOST, u"ImgPOPUPMENUQJ", u"imgPopupEX", WS_POPUP, CW_USEDEFAULT, 0, 640, 480,
                    owner->GetHandle(), nullptr, true);
}

void CPopupMenu::Popup(int x, int y, int context)
{
    if (!m_hwnd)
        return;
    m_context = context;
    m_openX = x;
    m_openY = y;
    m_awaitingOpeningRelease = true;
    Place(x, y);
    SetWindowPos(m_hwnd, nullptr, m_x, m_y, m_width, m_height, SWP_NOZORDER | SWP_NOACTIVATE);
    ShowWindow(m_hwnd, SW_SHOWNA);
    UpdateWindow(m_hwnd);
    SetCapture(m_hwnd);
}

bool CPopupMenu::IsOpen() const
{
    return m_hwnd && IsWindowVisible(m_hwnd);
}

void CPopupMenu::Close()
{
    m_awaitingOpeningRelease = false;
    m_hover = -1;
    if (!m_hwnd)
        return;
    if (GetCapture() == m_hwnd)
        ReleaseCapture();
    if (IsWindowVisible(m_hwnd))
        ShowWindow(m_hwnd, SW_HIDE);
}

void CPopupMenu::OnButtonPress(int x, int y)
{
    if (x < 0 || y < 0 || x >= m_width || y >= m_height)
        Close();
}

void CPopupMenu::Place(int x, int y)
{
    int widest = 0;
    for (const Item& item : m_items) {
        if (item.entry.type != 1 || !item.entry.text)
            continue;
        int narrow = 0, wide = 0;
        EstimateTextWidth(item.entry.text, &narrow, &wide);
        widest = std::max(widest, 2 * wide + narrow);
    }
    m_width = static_cast<int>((widest + 4.0) * 6 + 2 * kMargin);
    m_height = static_cast<int>(static_cast<double>(m_items.size()) * (kRowGap + kTextHeight) + 2 * kMargin);
    MonitorInfoRecord monitor;
    RECT bounds;
    GetMonitorForWindow(m_owner ? m_owner->GetHandle() : nullptr, &monitor, &bounds);
    const RECT& r = monitor.info.rcMonitor;
    if (x + m_width > r.right)
        x = r.right - m_width;
    if (y + m_height > r.bottom)
        y = r.bottom - m_height;
    m_x = std::max<int>(x, r.left);
    m_y = std::max<int>(y, r.top);
}

int CPopupMenu::RowAt(float y)
{
    // (y - margin / s) / (gap / s + text / s), multiplied through by s so
    // that row edges land exactly on whole pixels.
    double s = ScaleOfWindow(m_hwnd);
    double r = (y * s - kMargin) / (kRowGap + kTextHeight);
    if (r < 0.0)
        return -1;
    int row = static_cast<int>(r);
    return row < static_cast<int>(m_items.size()) ? row : -1;
}

int CPopupMenu::HoverAt(float x, float y)
{
    // x is in 96-dpi units: compare it with the width in the same units, so
    // a release to the right of the menu never counts as over a row.
    float s = ScaleOfWindow(m_hwnd);
    if (x < 0.0f || x >= m_width / s)
        return -1;
    return RowAt(y);
}

void CPopupMenu::Draw(Graphics& g)
{
    float s = ScaleOfWindow(m_hwnd);
    float m = std::trunc(kTextHeight / s);
    RECT client{};
    GetClientRect(&client);
    float left = client.left / s, top = client.top / s;
    float cw = (client.right - client.left) / s, ch = (client.bottom - client.top) / s;

    g.Clear(kBackground);
    g.DrawRectangle(kFrame, 1.0f, left, top, cw - 1.0f / s, ch - 1.0f / s);
    float x0 = left + kMargin / s;
    float w = cw - 2 * kMargin / s;
    for (std::size_t i = 0; i < m_items.size(); ++i) {
        const Item& item = m_items[i];
        const PopupMenuItem& e = item.entry;
        float u = static_cast<float>(i) * (m + kRowGap / s) + top + kMargin / s;
        bool hovered = static_cast<int>(i) == m_hover;
        bool commandLike = e.type == 1 || e.type == 4;
        if (hovered && commandLike && !Greyed(e))
            g.FillRectangle(kHoverBar, x0, u, w, m + kRowGap / s);
        if (item.icon)
            g.DrawImage(*item.icon, x0, u, item.icon->Width() / 2.0f, item.icon->Height() / 2.0f);
        if (commandLike && e.text) {
            std::uint32_t color = Greyed(e) ? kGreyText : hovered ? kHoverText : kText;
            g.DrawString(e.text, u"メイリオ", kTextHeight / s, color, x0 + m + kMargin / s, u, false);
        } else if (e.type == 3) {
            g.DrawLine(kSeparatorDark, 1.0f, x0 + m, u + m / 2, x0 + w, u + m / 2);
            g.DrawLine(kSeparatorLight, 1.0f, x0 + m + 1, u + m / 2 + 1, x0 + w + 1, u + m / 2 + 1);
        }
    }
}

LRESULT CPopupMenu::WindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    switch (msg) {
    case WM_CREATE:
    case WM_DESTROY:
    case WM_SIZE:
    case WM_PAINT:
    case WM_CLOSE:
    case WM_NCDESTROY:
        return CWindow::WindowProc(hwnd, msg, wParam, lParam);
    case WM_NCLBUTTONUP:
    case WM_NCRBUTTONUP:
        OnNcRButtonUp(hwnd, GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam), static_cast<int>(wParam));
        return 0;
    case WM_MOUSEMOVE:
        OnMouseMove(hwnd, GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam), static_cast<UINT>(wParam));
        return 0;
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
        // While the menu holds the mouse, a press anywhere else comes here.
        OnButtonPress(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
        return 0;
    case WM_KEYDOWN:
        if (wParam == static_cast<WPARAM>(VK_ESCAPE)) {
            Close();
            return 0;
        }
        return DefWindowProcW(hwnd, msg, wParam, lParam);
    case WM_LBUTTONUP:
    case WM_RBUTTONUP:
        // Either button's release chooses, as the right button's does.
        OnRButtonUp(hwnd, GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam), static_cast<UINT>(wParam));
        return 0;
    default:
        return DefWindowProcW(hwnd, msg, wParam, lParam);
    }
}

int CPopupMenu::OnMouseMoveAt(HWND, float x, float y, UINT)
{
    m_hover = HoverAt(x, y);
    Redraw();
    return 1;
}

int CPopupMenu::OnRButtonUpAt(HWND hwnd, float x, float y, UINT)
{
    // A menu already closed (Esc, a press elsewhere) chooses nothing, also
    // when a release still reaches its window.
    if (!IsWindowVisible(hwnd))
        return 1;
    m_hover = HoverAt(x, y);
    // The release of the quick click that opened the menu comes where the
    // menu was asked to open: the menu stays up (and keeps the capture) so
    // that a second click chooses, instead of vanishing before the user saw
    // it. That point lies over a row when the menu had to move up to fit on
    // the screen; the release chooses nothing there either. A press held
    // and released elsewhere behaves as before.
    if (m_awaitingOpeningRelease) {
        m_awaitingOpeningRelease = false;
        const float s = ScaleOfWindow(m_hwnd);
        const float screenX = static_cast<float>(m_x) + x * s, screenY = static_cast<float>(m_y) + y * s;
        if (std::fabs(screenX - static_cast<float>(m_openX)) <= kOpeningSlop &&
            std::fabs(screenY - static_cast<float>(m_openY)) <= kOpeningSlop)
            return 1;
    }
    if (m_hover >= 0 && m_hover < static_cast<int>(m_items.size())) {
        const PopupMenuItem& e = m_items[static_cast<std::size_t>(m_hover)].entry;
        if (e.type == 1 && !Greyed(e) && m_owner)
            PostMessageW(m_owner->GetHandle(), WM_COMMAND, MAKEWPARAM(e.commandId, 0), m_context);
    }
    ReleaseCapture();
    ShowWindow(hwnd, SW_HIDE);
    return 1;
}

LRESULT CPopupMenu::OnNcRButtonUp(HWND, int, int, int)
{
    Close();
    return 0;
}

LRESULT CPopupMenu::OnActivate(HWND, int, HWND, BOOL)
{
    return 0;
}

LRESULT CPopupMenu::OnPaint(HWND hwnd)
{
    WindowPaint paint(hwnd);
    if (Graphics* g = m_offscreen.Begin(&paint, true)) {
        Draw(*g);
        m_offscreen.End();
    }
    return CWindow::OnPaint(hwnd);
}

LRESULT CPopupMenu::OnDestroy(HWND hwnd)
{
    ReleaseIcons();
    m_offscreen.Release();
    SavePlacement();
    return DefWindowProcW(hwnd, WM_DESTROY, 0, 0);
}
