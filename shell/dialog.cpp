/*
 * Routes dialog messages to a C++ object and moves controls when the dialog's size changes.
 * DoModal sends the object's pointer along as the init parameter; SharedDialogProc picks it up on
 * WM_INITDIALOG and then forwards messages to the virtual DialogProc. Both layout classes measure
 * against rectangles recorded at set-up, so set-up belongs after the controls exist and before the
 * first resize. CDialogLayout is driven by OnSize and LoadWindowRect, while CControlePos lists
 * move only when a caller asks. The modeless table and the init hook are shared by the whole
 * process.
 */
#include "shell/dialog.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <string>

#include "core/base/wformat.h"
#include "core/io/registry_settings.h"

using namespace platform;

// [SECTION] CDialog

CDialog::CDialog(HINSTANCE instance) : CWindow(instance)
{
}

CDialog::~CDialog()
{
    // The window goes while this object is still a dialog: the base
    // destructor could no longer reach the dialog procedure.
    if (m_hwnd) {
        // Out of the table before the window dies, so the message loop is not offered a dying
        // handle. The second removal on WM_NCDESTROY finds nothing and does no harm.
        RemoveModelessDialog(m_hwnd);
        DestroyWindow(m_hwnd);
    }
}

// FALSE tells the system to go on with its default dialog handling, so most handlers run in
// addition to it and their own results are dropped. OnInitDialog is the exception: its result is
// passed on.
INT_PTR CDialog::DialogProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    switch (msg) {
    case WM_SIZE:
        OnSize(hwnd, wParam, GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
        return FALSE;
    case WM_GETMINMAXINFO:
        // The initial width stays 0 until the layout is attached, so size queries sent during
        // window creation get the default limits. The initial size covers the whole window with
        // its frame, which is what ptMinTrackSize expects.
        if (auto* info = reinterpret_cast<MINMAXINFO*>(lParam); info && m_layout && m_layout->GetInitialWidth() > 0) {
            info->ptMinTrackSize.x = m_layout->GetInitialWidth();
            info->ptMinTrackSize.y = m_layout->GetInitialHeight();
            return TRUE;
        }
        return FALSE;
    case WM_PAINT:
        OnPaint(hwnd);
        return FALSE;
    case WM_CLOSE:
        OnClose(hwnd);
        return FALSE;
    case WM_DISPLAYCHANGE:
        OnDisplayChange(hwnd, static_cast<int>(wParam), LOWORD(static_cast<std::uintptr_t>(lParam)),
                        HIWORD(static_cast<std::uintptr_t>(lParam)));
        return FALSE;
    // Also reached when something other than the destructor destroys the window, so no stale
    // handle stays in the modeless table.
    case WM_NCDESTROY:
        RemoveModelessDialog(hwnd);
        OnNcDestroy(hwnd);
        return FALSE;
    case WM_INITDIALOG:
        return OnInitDialog(hwnd, wParam, lParam);
    case WM_COMMAND:
        OnCommand(hwnd, LOWORD(wParam), reinterpret_cast<HWND>(lParam), HIWORD(wParam));
        return FALSE;
    default:
        return FALSE;
    }
}

LRESULT CDialog::OnSize(HWND hwnd, WPARAM sizeType, int, int)
{
    // A minimised client area is empty and would squash scaled controls. LoadWindowRect runs its
    // own relayout after its move, so doing it here as well would be double work.
    if (!m_layout || sizeType == SIZE_MINIMIZED || IsLoadingRect() || m_layout->GetInitialWidth() == 0)
        return 0;
    m_layout->Relayout();
    InvalidateRect(hwnd, nullptr, TRUE);
    UpdateWindow(hwnd);
    return 0;
}

INT_PTR CDialog::OnInitDialog(HWND, WPARAM, LPARAM)
{
    // Nonzero lets the system focus the default control; an override that sets the focus itself
    // returns 0.
    return 1;
}

LRESULT CDialog::OnCommand(HWND, int, HWND, UINT)
{
    return 0;
}

LRESULT CDialog::OnEraseBkgnd(HWND, HDC)
{
    return 1;
}

INT_PTR CDialog::DoModal(HWND parent, const char16_t* templateNameOrId)
{
    return DialogBoxParamW(m_instance, templateNameOrId, parent, &CDialog::SharedDialogProc,
                           reinterpret_cast<LPARAM>(this));
}

namespace {
DialogInitHook g_initHook;
}

INT_PTR CDialog::SharedDialogProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    // The user data is null until WM_INITDIALOG. Earlier messages such as WM_SETFONT find no
    // object and get the default handling.
    auto* self = reinterpret_cast<CDialog*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (!self) {
        if (msg != WM_INITDIALOG || !lParam)
            return FALSE;
        self = reinterpret_cast<CDialog*>(lParam);
        self->AttachHandle(hwnd);
    }
    const INT_PTR result = self->DialogProc(hwnd, msg, wParam, lParam);
    // Runs after the dialog's own OnInitDialog, so the hook sees filled controls. The result was
    // taken before it and still decides the focus.
    if (msg == WM_INITDIALOG && g_initHook)
        g_initHook(*self, hwnd);
    return result;
}

void SetDialogInitHookForTesting(DialogInitHook hook)
{
    g_initHook = std::move(hook);
}

void CDialog::SaveWindowRect(const char16_t* prefix)
{
    RECT r;
    // When the rectangle cannot be read, the stored values stay as they were.
    if (!prefix || !platform::GetWindowRect(m_hwnd, &r))
        return;
    std::u16string p = prefix;
    // The unsigned cast keeps negative coordinates: a left edge of -8 is stored as 4294967288 and
    // becomes -8 again in LoadWindowRect.
    RegWriteDword(kProgramSubKey, (p + u"_x0").c_str(), static_cast<std::uint32_t>(r.left));
    RegWriteDword(kProgramSubKey, (p + u"_y0").c_str(), static_cast<std::uint32_t>(r.top));
    RegWriteDword(kProgramSubKey, (p + u"_dx").c_str(), static_cast<std::uint32_t>(r.right - r.left));
    RegWriteDword(kProgramSubKey, (p + u"_dy").c_str(), static_cast<std::uint32_t>(r.bottom - r.top));
}

void CDialog::LoadWindowRect(const char16_t* prefix)
{
    if (!prefix || !m_hwnd)
        return;
    // MoveWindow sends WM_SIZE before it returns, and OnSize checks this counter. A count rather
    // than a flag keeps nested loads correct.
    ++m_loadingRect;
    RECT r{};
    platform::GetWindowRect(m_hwnd, &r);
    std::u16string p = prefix;
    int x = static_cast<int>(RegReadDword(kProgramSubKey, (p + u"_x0").c_str(), static_cast<std::uint32_t>(r.left)));
    int y = static_cast<int>(RegReadDword(kProgramSubKey, (p + u"_y0").c_str(), static_cast<std::uint32_t>(r.top)));
    // A missing size reads as 0, which leaves the dialog where it is; a missing position alone
    // falls back to the current one.
    int dx = static_cast<int>(RegReadDword(kProgramSubKey, (p + u"_dx").c_str(), 0));
    int dy = static_cast<int>(RegReadDword(kProgramSubKey, (p + u"_dy").c_str(), 0));
    if (dx != 0 && dy != 0) {
        ClampToScreen(x, y);
        MoveWindow(m_hwnd, x, y, dx, dy, FALSE);
        if (m_layout)
            m_layout->Relayout();
    }
    --m_loadingRect;
}

// [SECTION] Modeless table

namespace {
std::vector<HWND> g_modeless;
}

void AddModelessDialog(HWND dialog)
{
    // Slots emptied by RemoveModelessDialog are reused first, so the table does not grow with each
    // dialog opened.
    for (HWND& h : g_modeless)
        if (!h) {
            h = dialog;
            return;
        }
    g_modeless.push_back(dialog);
}

void RemoveModelessDialog(HWND dialog)
{
    // Entries are nulled, not erased: IsModelessDialogMessage may be stepping through the table by
    // index, and shifting the entries would make it skip one.
    for (HWND& h : g_modeless)
        if (h == dialog)
            h = nullptr;
}

bool IsModelessDialogMessage(MSG* msg)
{
    // The table may change while a dialog handles the message: index it
    // afresh on every step.
    for (std::size_t i = 0; i < g_modeless.size(); ++i) {
        HWND h = g_modeless[i];
        // The first dialog that takes the message ends the search. True means it has been handled,
        // so the loop must not dispatch it again.
        if (h && IsDialogMessageW(h, msg))
            return true;
    }
    return false;
}

// [SECTION] CDialogLayout

namespace {

RECT ControlRectInClient(HWND dialog, HWND control)
{
    RECT r{};
    // A control that cannot be measured gives an all-zero rectangle.
    if (!platform::GetWindowRect(control, &r))
        return r;
    POINT a{r.left, r.top}, b{r.right, r.bottom};
    ScreenToClient(dialog, &a);
    ScreenToClient(dialog, &b);
    return RECT{a.x, a.y, b.x, b.y};
}

// One edge under an anchor mode; `size0`/`size` are the initial and
// current client extent, `ratio` their quotient.
double AnchorEdge(int mode, double recorded, double size0, double size, double ratio)
{
    // With an initial extent of 200, a current one of 300 and an edge recorded at 150, mode 2
    // gives 225, mode 3 gives 250, mode 4 gives 300 - 50 * 1.5 = 225, and other modes leave 150.
    switch (mode) {
    case 2:
        return recorded * ratio;
    case 3:
        return size - (size0 - recorded);
    case 4:
        return size - (size0 - recorded) * ratio;
    default:
        return recorded;
    }
}

} // namespace

// Takes the baseline, so the dialog must still have its template size. The window rectangle serves
// as the minimum size, the client rectangle as the base for anchors. Null clears the baseline and
// makes Relayout do nothing. Anchors already added are kept.
void CDialogLayout::Attach(CWindow* dialog)
{
    m_dialog = dialog;
    m_initialWindow = RECT{};
    m_initialClient = RECT{};
    if (!dialog)
        return;
    platform::GetWindowRect(dialog->GetHandle(), &m_initialWindow);
    platform::GetClientRect(dialog->GetHandle(), &m_initialClient);
}

// Call after Attach and before any resize, since the control's present position becomes the one
// later layouts start from. An id without a control still gets an entry.
void CDialogLayout::AddControl(int id, int leftMode, int topMode, int rightMode, int bottomMode)
{
    DialogAnchor a;
    a.id = id;
    HWND dialog = m_dialog ? m_dialog->GetHandle() : nullptr;
    a.control = dialog ? GetDlgItem(dialog, id) : nullptr;
    if (a.control)
        a.recorded = ControlRectInClient(dialog, a.control);
    a.current = a.recorded;
    a.leftMode = leftMode;
    a.topMode = topMode;
    a.rightMode = rightMode;
    a.bottomMode = bottomMode;
    m_anchors.push_back(a);
}

void CDialogLayout::Relayout()
{
    if (!m_dialog)
        return;
    double w0 = m_initialClient.right - m_initialClient.left;
    double h0 = m_initialClient.bottom - m_initialClient.top;
    // Guards the divisions below; an unattached or empty client area has no usable ratio.
    if (w0 <= 0 || h0 <= 0)
        return;
    HWND dialog = m_dialog->GetHandle();
    RECT client{};
    platform::GetClientRect(dialog, &client);
    double w = client.right - client.left;
    double h = client.bottom - client.top;
    double rx = w / w0, ry = h / h0;
    for (DialogAnchor& a : m_anchors) {
        if (a.id == 0)
            continue;
        // Each pass starts from the recorded rectangle, not the last result, so rounding does not
        // build up over many resizes.
        const RECT& r = a.recorded;
        double left = AnchorEdge(a.leftMode, r.left, w0, w, rx);
        double top = AnchorEdge(a.topMode, r.top, h0, h, ry);
        // An edge without a mode from 1 to 4 follows the opposite edge. With left mode 3, right
        // mode 0, a control at 100 to 180 and a client growing from 200 to 260, left becomes 160
        // and right 160 + 80 = 240.
        double right = (a.rightMode >= 1 && a.rightMode <= 4) ? AnchorEdge(a.rightMode, r.right, w0, w, rx)
                                                              : left + (r.right - r.left);
        double bottom = (a.bottomMode >= 1 && a.bottomMode <= 4) ? AnchorEdge(a.bottomMode, r.bottom, h0, h, ry)
                                                                 : top + (r.bottom - r.top);
        a.current = RECT{static_cast<LONG>(left), static_cast<LONG>(top), static_cast<LONG>(right),
                         static_cast<LONG>(bottom)};
        // The handle is looked up by id again instead of using the one AddControl stored. The
        // computed rectangle is kept even when no such control exists.
        if (HWND control = GetDlgItem(dialog, a.id))
            MoveWindow(control, a.current.left, a.current.top, a.current.right - a.current.left + 1,
                       a.current.bottom - a.current.top + 1, TRUE);
    }
}

// Answers from the last computed rectangle, or the recorded one before any Relayout, without
// asking the window. A null `rect` just tests whether the id is anchored; for a duplicate id the
// first entry wins.
bool CDialogLayout::GetControlRect(int id, RECT* rect) const
{
    for (const DialogAnchor& a : m_anchors)
        if (a.id == id) {
            if (rect)
                *rect = a.current;
            return true;
        }
    return false;
}

// [SECTION] CControlePos

CControlePos* CControlePos::Add(CLinkTree** listHead, CWindow* dialog, int id, int leftFlags, int rightFlags,
                                int topFlags, int bottomFlags, bool skip)
{
    // Nothing here frees the record. Without a list head the returned pointer is the sole way to
    // reach it.
    auto* p = new CControlePos;
    p->m_dialog = dialog;
    p->m_id = id;
    p->m_skip = skip;
    p->m_left = leftFlags;
    p->m_right = rightFlags;
    p->m_top = topFlags;
    p->m_bottom = bottomFlags;
    HWND hwnd = dialog ? dialog->GetHandle() : nullptr;
    p->m_control = hwnd ? GetDlgItem(hwnd, id) : nullptr;
    if (p->m_control) {
        p->m_rect = ControlRectInClient(hwnd, p->m_control);
        p->m_width = p->m_rect.right - p->m_rect.left;
        p->m_height = p->m_rect.bottom - p->m_rect.top;
    }
    RECT dr{};
    if (hwnd && platform::GetWindowRect(hwnd, &dr)) {
        // ComputeRect measures with the same extra 1, so it cancels out when the sizes are
        // subtracted.
        p->m_dialogWidth = dr.right - dr.left + 1;
        p->m_dialogHeight = dr.bottom - dr.top + 1;
    }
    if (listHead)
        p->InsertHead(listHead);
    return p;
}

void CControlePos::ComputeRect(RECT* out) const
{
    if (!out)
        return;
    HWND hwnd = m_dialog ? m_dialog->GetHandle() : nullptr;
    RECT dr{};
    platform::GetWindowRect(hwnd, &dr);
    // Starts from where the control is now, so an edge without flags stays at its current place,
    // while flagged edges are worked out from the recorded rectangle.
    RECT r = IsWindow(m_control) ? ControlRectInClient(hwnd, m_control) : m_rect;
    // Change in window size since Add: recorded at 401 and now 451 gives 50, so a left edge at 300
    // with flag 0x2 lands at 350.
    int dw = (dr.right - dr.left + 1) - m_dialogWidth;
    int dh = (dr.bottom - dr.top + 1) - m_dialogHeight;
    // Top and left must be settled before bottom and right, because the size rules below measure
    // from them. If both flags of an edge are set, staying wins over moving.
    if (m_top & 0x4)
        r.top = m_rect.top;
    else if (m_top & 0x8)
        r.top = m_rect.top + dh;
    if (m_left & 0x1)
        r.left = m_rect.left;
    else if (m_left & 0x2)
        r.left = m_rect.left + dw;
    if (m_bottom & 0x4)
        r.bottom = m_rect.bottom;
    else if (m_bottom & 0x8)
        r.bottom = m_rect.bottom + dh;
    // With top fixed at 10, a recorded height of 40, bottom flags 0x208 and a dialog 30 shorter,
    // the bottom moves from 50 to 20 and is then pushed back to 50.
    if (m_bottom & 0x200)
        r.bottom = std::max<LONG>(r.bottom, r.top + m_height);
    // Comes after the minimum so that the exact height wins when both flags are set.
    if (m_bottom & 0x20)
        r.bottom = r.top + m_height;
    if (m_right & 0x1)
        r.right = m_rect.right;
    else if (m_right & 0x2)
        r.right = m_rect.right + dw;
    if (m_right & 0x100)
        r.right = std::max<LONG>(r.right, r.left + m_width);
    if (m_right & 0x10)
        r.right = r.left + m_width;
    *out = r;
}

// Moves skipped records too and asks for no repaint, unlike RelayoutAll. The cast requires a list
// that holds nothing but CControlePos nodes.
void CControlePos::MoveAll(CLinkTree* head)
{
    for (CLinkTree* n = head; n; n = n->GetNext()) {
        auto* p = static_cast<CControlePos*>(n);
        RECT r;
        p->ComputeRect(&r);
        MoveWindow(p->m_control, r.left, r.top, r.right - r.left, r.bottom - r.top, FALSE);
    }
}

void CControlePos::RelayoutAll(CLinkTree* head, bool repaint)
{
    for (CLinkTree* n = head; n; n = n->GetNext()) {
        auto* p = static_cast<CControlePos*>(n);
        if (p->m_skip)
            continue;
        RECT r;
        p->ComputeRect(&r);
        MoveWindow(p->m_control, r.left, r.top, r.right - r.left, r.bottom - r.top, repaint ? TRUE : FALSE);
    }
}

// [SECTION] Control texts

float GetDlgItemFloat(HWND dialog, int id, bool* ok)
{
    // Cleared first, so the early return below also reports failure.
    if (ok)
        *ok = false;
    char16_t text[30] = {};
    GetDlgItemTextW(dialog, id, text, 30);
    // The number parser reads plain ASCII; any other unit stops it where a
    // wide parser would stop too.
    char narrow[30] = {};
    // The replacement unit 0x01 cannot be part of a number, so strtod stops there and the text
    // counts as not fully consumed.
    for (int i = 0; i < 30 && text[i]; ++i)
        narrow[i] = text[i] < 0x80 ? static_cast<char>(text[i]) : '\x01';
    errno = 0;
    char* end = nullptr;
    double d = std::strtod(narrow, &end);
    float value = static_cast<float>(d);
    // Out of range for a double: 1e400 gives 0 and `ok` stays false.
    if (errno == ERANGE)
        return std::isinf(d) && d > 0 ? 0.0f : value;
    // An empty text (nothing converted) is no number, not a valid 0.
    bool consumedAll = end != narrow && *end == '\0';
    // 1e39 fits a double but not a float, so the finite check is made on the narrowed value.
    if (ok && consumedAll && std::isfinite(value))
        *ok = true;
    return value;
}

int GetDlgItemString(HWND dialog, int id, std::u16string& out)
{
    out.clear();
    // Room for 65535 units and the terminator, held on the heap because it is too large to put
    // comfortably on the stack.
    std::u16string buffer(65536, u'\0');
    int n = static_cast<int>(GetDlgItemTextW(dialog, id, buffer.data(), 65536));
    if (n > 0)
        out.assign(buffer.data(), static_cast<std::size_t>(n));
    return n;
}

void SetDlgItemFloat(HWND dialog, int id, const char16_t* format, float value)
{
    char16_t text[64] = {};
    // A null format leaves the buffer empty, which clears the control's text.
    if (format)
        FormatWBuf(text, 64, format, static_cast<double>(value));
    SetDlgItemTextW(dialog, id, text);
}
