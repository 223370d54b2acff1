/*
 * Runs borderless popup panels that do without a system frame: presses in the client area are
 * turned into system move and size commands, and the title and border are painted by hand. Create
 * fixes the flags, sizes and first position, stacking each new panel below the last through a
 * shared offset. Messages enter through WindowProc; HitZone decides whether a press drags or
 * resizes, and the resulting WM_SIZE comes back to OnSize, which hands the new size to
 * SetClientSize. The collapsed flag ties these together, since mouse handling, size recording and
 * the minimum size each change while it is set.
 */
#include "shell/window_float.h"

#include <algorithm>
#include <cstring>

#include "core/io/registry_settings.h"
#include "platform/paint/window_paint.h"

using namespace platform;

namespace {

// Stops nested WM_SIZE handling of any floating panel.
bool g_sizing = false;

// Sent with WM_SYSCOMMAND, this starts the system's own move loop, which a window without a system
// caption would not otherwise enter.
constexpr WPARAM kCaptionDrag = 0xF012;

struct Zone {
    int hit;
    int cursor;
};

// Inside (left, top, right, bottom): left and top edges in, right and
// bottom out.
bool In(float x, float y, float l, float t, float r, float b)
{
    return x >= l && y >= t && x < r && y < b;
}

// Opposite corners share a diagonal cursor. OnMouseMove takes the 0 for no zone as a sign to leave
// the cursor alone.
int CursorOfZone(int hit)
{
    switch (hit) {
    case HTTOPLEFT:
    case HTBOTTOMRIGHT:
        return IDC_SIZENWSE;
    case HTTOPRIGHT:
    case HTBOTTOMLEFT:
        return IDC_SIZENESW;
    case HTTOP:
    case HTBOTTOM:
        return IDC_SIZENS;
    case HTLEFT:
    case HTRIGHT:
        return IDC_SIZEWE;
    default:
        return 0;
    }
}

// Mouse messages carry client coordinates, while WM_SYSCOMMAND and WM_NCLBUTTONDOWN expect screen
// ones. Each half keeps 16 bits, so a negative coordinate on a monitor left of or above the
// primary one survives when the half is read as signed.
LPARAM ScreenPoint(HWND hwnd, int x, int y)
{
    POINT p{x, y};
    ClientToScreen(hwnd, &p);
    return MAKELPARAM(p.x, p.y);
}

} // namespace

std::unique_ptr<Bitmap> CloneBitmap(const Bitmap* image)
{
    if (!image || image->IsNull())
        return nullptr;
    auto copy = std::make_unique<Bitmap>(image->Width(), image->Height());
    if (copy->IsNull())
        return nullptr;
    // Rows are copied one at a time because the two bitmaps may differ in stride; the 4 bytes of
    // each pixel are copied, not the padding after them.
    const int rowBytes = image->Width() * 4;
    for (int y = 0; y < image->Height(); ++y)
        std::memcpy(copy->Bits() + static_cast<std::size_t>(y) * copy->Stride(),
                    image->Bits() + static_cast<std::size_t>(y) * image->Stride(), rowBytes);
    return copy;
}

// [SECTION] CWindowRegion

LRESULT CWindowRegion::WindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    // CWindow sees just these creation and teardown messages. Painting and sizing get default
    // handling here, so a derived class that needs them must override this method, as CWindowFloat
    // does.
    switch (msg) {
    case WM_CREATE:
    case WM_DESTROY:
    case WM_CLOSE:
    case WM_NCDESTROY:
        return CWindow::WindowProc(hwnd, msg, wParam, lParam);
    case WM_LBUTTONDOWN:
        OnLButtonDown(hwnd, false, GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam), static_cast<UINT>(wParam));
        return 0;
    default:
        return DefWindowProcW(hwnd, msg, wParam, lParam);
    }
}

void CWindowRegion::OnLButtonDown(HWND hwnd, bool, int x, int y, UINT)
{
    // The call returns only when the drag is over, so code added after it would run late.
    SendMessageW(hwnd, WM_SYSCOMMAND, kCaptionDrag, ScreenPoint(hwnd, x, y));
}

// [SECTION] CWindowFloat

CWindowFloat::CWindowFloat(HINSTANCE instance) : CWindowRegion(instance)
{
}

CWindowFloat::~CWindowFloat()
{
    // The window has to go while the members still exist, because DestroyWindow sends WM_DESTROY
    // before it returns and OnDestroy uses the images and the offscreen buffer.
    if (m_hwnd)
        DestroyWindow(m_hwnd);
}

int& CWindowFloat::StackingOffset()
{
    static int offset = 0;
    return offset;
}

// Records the size without touching the window. An override has to call this or set both fields
// itself, or DrawFrame and GetContentRect work with a stale size.
void CWindowFloat::SetClientSize(int width, int height)
{
    m_width = width;
    m_height = height;
}

int CWindowFloat::Create(int flags, CWindow* owner, const char16_t* className, const Bitmap* title, int width,
                         int height, int captionHeight)
{
    m_titleImage = CloneBitmap(title);
    m_owner = owner;
    m_flags = flags;
    if (flags & kExplicitSize) {
        m_explicitWidth = width;
        m_explicitHeight = height;
    }
    int w = 0, h = 0;
    if (flags & kCaption) {
        h = captionHeight;
        m_captionHeight = captionHeight;
    }
    // A skinned panel with a caption of 16 and an explicit 200 by 300 gets h = 16 + 300, then 4
    // more each way, so 204 by 320. An unskinned panel without an explicit size takes the title
    // image's size, which replaces the caption height instead of adding to it.
    if (flags & kExplicitSize) {
        w = m_explicitWidth;
        h += m_explicitHeight;
    } else if (IsSkinned() || !m_titleImage) {
        w = m_explicitWidth;
    } else {
        w = m_titleImage->Width();
        h = m_titleImage->Height();
    }
    if (IsSkinned()) {
        w += 4;
        h += 4;
        // The creation size doubles as the smallest size a skinned panel can be dragged to;
        // OnGetMinMaxInfo reads it back.
        m_minTrackWidth = w;
        m_minTrackHeight = h;
    }
    RECT ownerRect{};
    if (owner && owner->GetHandle())
        GetWindowRect(owner->GetHandle(), &ownerRect);
    // The right edges of panel and owner line up. With the owner's top at 100 and right at 1000, a
    // first panel of 204 by 320 lands at (796, 148) and the next at y 468, as the offset grows by
    // each panel's height.
    m_y = ownerRect.top + StackingOffset() + 48;
    m_x = ownerRect.right - w;
    StackingOffset() += h;
    m_width = w;
    m_height = h;
    RegisterClass(CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW, 0, 0, nullptr, LoadCursorW(nullptr, IDC_ARROW), nullptr,
                  nullptr, className, nullptr);
    CWindow::Create(WS_EX_LAYERED | WS_EX_TOOLWINDOW, className, u"float_win", WS_POPUP | WS_CLIPCHILDREN, m_x, m_y, w,
                    h, owner ? owner->GetHandle() : nullptr, nullptr, true);
    m_expandedHeight = 0;
    return 0;
}

// A null argument keeps the image set earlier, so one part can be replaced alone.
void CWindowFloat::SetTitleImages(const Bitmap* centre, const Bitmap* right)
{
    if (centre)
        m_centreImage = CloneBitmap(centre);
    if (right)
        m_rightImage = CloneBitmap(right);
}

void CWindowFloat::GetContentRect(RECT* rect)
{
    if (!rect)
        return;
    // The border takes 2 units at the left, right and bottom but none at the top, where the
    // caption height is added afterwards. At 96 dpi a skinned 204 by 320 panel with a caption of
    // 16 leaves (2, 16, 202, 318).
    if (IsSkinned())
        *rect = RECT{ScaleToPixels(2), 0, m_width - ScaleToPixels(2), m_height - ScaleToPixels(2)};
    else
        *rect = RECT{0, 0, m_width, m_height};
    if (m_flags & kCaption)
        rect->top += ScaleToPixels(static_cast<float>(m_captionHeight));
}

void CWindowFloat::SetPosition(int x, int y)
{
    m_x = x;
    m_y = y;
    MoveTo(x, y);
}

void CWindowFloat::SetSize(int width, int height)
{
    // Set directly because OnSize records a size only for a skinned panel that is not collapsed.
    m_width = width;
    m_height = height;
    Resize(width, height);
}

// True means that a lookup was made, not that values were stored; without a placement name or key,
// x and y stay untouched. The unsigned casts preserve negative positions: -8 is passed as
// 0xFFFFFFF8 and converts back to -8.
bool CWindowFloat::LoadPosition(int& x, int& y)
{
    if (m_placementName.empty() || m_subKey.empty())
        return false;
    const char16_t* key = m_subKey.c_str();
    x = static_cast<int>(RegReadDword(key, (m_placementName + u"_x").c_str(), static_cast<std::uint32_t>(x)));
    y = static_cast<int>(RegReadDword(key, (m_placementName + u"_y").c_str(), static_cast<std::uint32_t>(y)));
    return true;
}

bool CWindowFloat::LoadSize(int& width, int& height)
{
    if (m_placementName.empty() || m_subKey.empty())
        return false;
    const char16_t* key = m_subKey.c_str();
    int w = static_cast<int>(RegReadDword(key, (m_placementName + u"_w").c_str(), static_cast<std::uint32_t>(width)));
    int h = static_cast<int>(RegReadDword(key, (m_placementName + u"_h").c_str(), static_cast<std::uint32_t>(height)));
    // One unusable side discards both, so a stored width is not mixed with a default height.
    if (w < 1 || h < 1) {
        w = 640;
        h = 480;
    }
    HDC dc = GetDC(nullptr);
    w = std::min(w, GetDeviceCaps(dc, HORZRES));
    h = std::min(h, GetDeviceCaps(dc, VERTRES));
    // With a caption of 16 at 144 dpi the collapsed limit is (16 + 4) * 144 / 96 = 30 pixels, so a
    // saved height of 24 opens at 324.
    const int dpi = GetDeviceCaps(dc, LOGPIXELSX);
    ReleaseDC(nullptr, dc);
    // A panel saved while collapsed opens with room for its content. The
    // caption is compared in pixels, as the collapsed height was saved.
    if ((m_captionHeight + 4) * (dpi > 0 ? dpi : 96) / 96 >= h)
        h += 300;
    width = w;
    height = h;
    return true;
}

int CWindowFloat::HitZone(float x, float y)
{
    RECT client{};
    platform::GetClientRect(m_hwnd, &client);
    const float scale = GetDpi() / 96.0f > 0.0f ? GetDpi() / 96.0f : 1.0f;
    const float W = static_cast<float>(client.right - client.left) / scale;
    const float H = static_cast<float>(client.bottom - client.top) / scale;
    // Each corner is an L with arms 20 units long and 2 thick: the square minus its inner part.
    // Corners must be tested before the edges, which overlap them. In a 200 by 200 panel (10, 1)
    // is HTTOPLEFT, (30, 1) is HTTOP and (10, 10) is no zone, so it drags.
    if (In(x, y, 0, 0, 20, 20) && !In(x, y, 2, 2, 20, 20))
        return HTTOPLEFT;
    if (In(x, y, W - 20, 0, W, 20) && !In(x, y, W - 20, 2, W - 2, 20))
        return HTTOPRIGHT;
    if (In(x, y, 0, H - 20, 20, H) && !In(x, y, 2, H - 20, 20, H - 2))
        return HTBOTTOMLEFT;
    if (In(x, y, W - 20, H - 20, W, H) && !In(x, y, W - 20, H - 20, W - 2, H - 2))
        return HTBOTTOMRIGHT;
    if (In(x, y, 0, 0, W, 2))
        return HTTOP;
    if (In(x, y, 0, H - 2, W, H))
        return HTBOTTOM;
    if (In(x, y, 0, 0, 2, H))
        return HTLEFT;
    if (In(x, y, W - 2, 0, W, H))
        return HTRIGHT;
    return 0;
}

void CWindowFloat::DrawFrame(Graphics& g)
{
    const float scale = m_offscreen.GetScale() > 0.0f ? m_offscreen.GetScale() : 1.0f;
    const float W = static_cast<float>(m_width) / scale;
    const float H = static_cast<float>(m_height) / scale;
    if (m_titleImage) {
        const float titleWidth = static_cast<float>(m_titleImage->Width());
        if (IsSkinned() && m_centreImage) {
            const float rightWidth = m_rightImage ? static_cast<float>(m_rightImage->Width()) : 0.0f;
            g.DrawImage(*m_titleImage, 0, 0, titleWidth, static_cast<float>(m_titleImage->Height()));
            // The centre image is stretched to 4 units beyond the start of the right image, which
            // is drawn afterwards and covers the overlap. With W 300, a title of 80 and a right
            // part of 20, it spans 80 to 284 and the right image starts at 280.
            g.DrawImage(*m_centreImage, titleWidth, 0, W - titleWidth - rightWidth + 4,
                        static_cast<float>(m_titleImage->Height()));
            if (m_rightImage)
                g.DrawImage(*m_rightImage, W - rightWidth, 0, rightWidth, static_cast<float>(m_rightImage->Height()));
        } else {
            g.DrawImage(*m_titleImage, 0, 0, titleWidth, static_cast<float>(m_titleImage->Height()));
        }
    }
    // Drawn last so that the title images do not cover the border.
    g.DrawRectangle(0xFF0000FF, 2.0f, 1, 1, W - 1, H - 1);
}

LRESULT CWindowFloat::WindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    // Keyboard shortcuts work while a palette has the focus.
    if (msg == WM_KEYDOWN || msg == WM_KEYUP)
        return m_owner && m_owner->GetHandle() ? SendMessageW(m_owner->GetHandle(), msg, wParam, lParam) : 0;
    // These halves are the pointer for mouse messages, the client origin for WM_MOVE, and the new
    // width and height for WM_SIZE.
    const int x = GET_X_LPARAM(lParam), y = GET_Y_LPARAM(lParam);
    switch (msg) {
    case WM_CREATE:
    case WM_CLOSE:
    case WM_DISPLAYCHANGE:
    case WM_NCDESTROY:
        return CWindow::WindowProc(hwnd, msg, wParam, lParam);
    case WM_DESTROY:
        OnDestroy(hwnd);
        return 0;
    case WM_MOVE:
        OnMove(hwnd, x, y);
        return 0;
    case WM_SIZE:
        OnSize(hwnd, wParam, x, y);
        return 0;
    case WM_PAINT:
        OnPaint(hwnd);
        return 0;
    // OnEraseBkgnd reports the background as erased without drawing, which avoids flicker; OnPaint
    // therefore has to clear the surface itself.
    case WM_ERASEBKGND:
        return OnEraseBkgnd(hwnd, reinterpret_cast<HDC>(wParam));
    case WM_GETMINMAXINFO:
        OnGetMinMaxInfo(hwnd, reinterpret_cast<MINMAXINFO*>(lParam));
        return 0;
    case WM_MOUSEMOVE:
        OnMouseMove(hwnd, x, y, static_cast<UINT>(wParam));
        return 0;
    case WM_LBUTTONDOWN:
        OnLButtonDown(hwnd, false, x, y, static_cast<UINT>(wParam));
        return 0;
    // Arrives because Create registers the class with CS_DBLCLKS; the first click of the pair has
    // already come in as WM_LBUTTONDOWN.
    case WM_LBUTTONDBLCLK:
        OnLButtonDown(hwnd, true, x, y, static_cast<UINT>(wParam));
        return 0;
    default:
        return DefWindowProcW(hwnd, msg, wParam, lParam);
    }
}

LRESULT CWindowFloat::OnMouseMove(HWND, int x, int y, UINT)
{
    if (m_collapsed)
        return 0;
    const float scale = GetDpi() / 96.0f;
    if (int cursor = CursorOfZone(HitZone(x / scale, y / scale)))
        SetCursor(LoadCursorW(nullptr, cursor));
    return 0;
}

void CWindowFloat::OnLButtonDown(HWND hwnd, bool doubleClick, int x, int y, UINT)
{
    if (doubleClick) {
        if (!(m_flags & kCaption))
            return;
        // Flipped before Resize because OnSize and OnGetMinMaxInfo read it. Collapsing then
        // neither squeezes the content through SetClientSize nor stops at the minimum height.
        m_collapsed = !m_collapsed;
        int height;
        if (m_collapsed) {
            m_expandedHeight = m_height;
            height = ScaleToPixels(static_cast<float>(m_captionHeight));
        } else {
            height = m_expandedHeight;
        }
        m_height = height;
        Resize(m_width, height);
        return;
    }
    const LPARAM screen = ScreenPoint(hwnd, x, y);
    if (m_collapsed) {
        SendMessageW(hwnd, WM_SYSCOMMAND, kCaptionDrag, screen);
        return;
    }
    const float scale = GetDpi() / 96.0f;
    const int hit = HitZone(x / scale, y / scale);
    // The hit code makes the system run its sizing loop for that edge. The posted message starts
    // it after this handler has returned, while the sent ones return when the loop ends.
    switch (hit) {
    case HTLEFT:
    case HTRIGHT:
        SetCursor(LoadCursorW(nullptr, IDC_SIZEWE));
        PostMessageW(hwnd, WM_NCLBUTTONDOWN, static_cast<WPARAM>(hit), screen);
        break;
    case 0:
        SendMessageW(hwnd, WM_SYSCOMMAND, kCaptionDrag, screen);
        break;
    default:
        SetCursor(LoadCursorW(nullptr, CursorOfZone(hit)));
        SendMessageW(hwnd, WM_NCLBUTTONDOWN, static_cast<WPARAM>(hit), screen);
        break;
    }
}

LRESULT CWindowFloat::OnDestroy(HWND hwnd)
{
    // Placement is saved first, while the window handle is still valid.
    SavePlacement();
    m_offscreen.Release();
    m_rightImage.reset();
    m_centreImage.reset();
    m_titleImage.reset();
    return DefWindowProcW(hwnd, WM_DESTROY, 0, 0);
}

LRESULT CWindowFloat::OnPaint(HWND hwnd)
{
    // Lives until the method returns, so the base class's OnPaint still runs inside this paint
    // cycle.
    WindowPaint paint(hwnd);
    if (Graphics* g = m_offscreen.Begin(&paint, true)) {
        g->Clear(0xFF404040);
        DrawFrame(*g);
        m_offscreen.End();
    }
    return CWindow::OnPaint(hwnd);
}

LRESULT CWindowFloat::OnMove(HWND hwnd, int x, int y)
{
    m_x = x;
    m_y = y;
    return CWindow::OnMove(hwnd, x, y);
}

LRESULT CWindowFloat::OnSize(HWND hwnd, WPARAM sizeType, int width, int height)
{
    if (sizeType == SIZE_MINIMIZED || g_sizing)
        return CWindow::OnSize(hwnd, sizeType, width, height);
    // An override of SetClientSize may cause another WM_SIZE; with the flag up, that one goes
    // straight to the base class instead of recursing.
    g_sizing = true;
    if (IsSkinned() && !m_collapsed)
        SetClientSize(width, height);
    g_sizing = false;
    return CWindow::OnSize(hwnd, sizeType, width, height);
}

LRESULT CWindowFloat::OnGetMinMaxInfo(HWND hwnd, MINMAXINFO* info)
{
    // Applied to a collapsed panel, the minimum would keep it from shrinking to its caption.
    if (info && IsSkinned() && !m_collapsed) {
        info->ptMinTrackSize.x = ScaleToPixels(static_cast<float>(m_minTrackWidth));
        info->ptMinTrackSize.y = ScaleToPixels(static_cast<float>(m_minTrackHeight));
    }
    return 0;
}
