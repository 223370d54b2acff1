/*
 * Shows a column of picture buttons in a child window and turns a press and release on one into a
 * WM_COMMAND posted to the owner. Pictures are drawn at half their pixel size in 96-dpi units;
 * Relayout, OnPaint and OnLButtonDown each add up the same half heights from the top and must stay
 * in step. A press moves the selection and remembers the previous one, and the release posts the
 * command and, for a command button, puts the previous one back. Create supplies the owner, from
 * which scale, position and the command's target come.
 */
#include "shell/window_toolbox.h"

#include <algorithm>

#include "core/image/bitmap_utils.h"
#include "platform/paint/window_paint.h"

using namespace platform;

// [SECTION] CToolBoxItem

int CToolBoxItem::GetImageWidth() const
{
    // The normal picture alone sets the item's size. An item without one has size 0, takes no room
    // in the column and can't be hit.
    return m_normal && !m_normal->IsNull() ? m_normal->Width() : 0;
}

int CToolBoxItem::GetImageHeight() const
{
    return m_normal && !m_normal->IsNull() ? m_normal->Height() : 0;
}

void CToolBoxItem::SetImages(std::unique_ptr<Bitmap> normal, std::unique_ptr<Bitmap> selected)
{
    m_normal = std::move(normal);
    m_selected = std::move(selected);
}

void CToolBoxItem::Draw(Graphics& g, float x, float y, bool selected) const
{
    // A separator keeps its normal picture even when selected. The selected picture is drawn at
    // the normal one's size.
    const Bitmap* image = IsSeparator() || !selected ? m_normal.get() : m_selected.get();
    const float w = static_cast<float>(GetImageWidth()) / 2.0f;
    const float h = static_cast<float>(GetImageHeight()) / 2.0f;
    if (image && !image->IsNull())
        g.DrawImage(*image, x, y, w, h);
    if (m_label.empty())
        return;
    // The label must not run over the symbol or out of the button: it gets
    // the button's width less the symbol square at the right, and a label
    // wider than that (a long translation) is drawn smaller until it fits.
    const LabelBox box = GetLabelBox();
    if (box.width <= 0.0f || box.height <= 0.0f)
        return;
    float size = kLabelPixels;
    // Measured at full size, then shrunk in proportion: a label 60 wide in a box of 45 gets three
    // quarters of the size, but not less than kSmallestLabelPixels.
    const float wide = g.MeasureString(m_label, kLabelFont, size);
    if (wide > box.width)
        size = std::max(kSmallestLabelPixels, size * box.width / wide);
    g.DrawString(m_label, kLabelFont, size, 0xFFFFFFFF, x + box.x, y + box.y, box.width, box.height);
}

CToolBoxItem::LabelBox CToolBoxItem::GetLabelBox() const
{
    const float w = static_cast<float>(GetImageWidth()) / 2.0f;
    const float h = static_cast<float>(GetImageHeight()) / 2.0f;
    // A picture of 192 by 96 pixels is drawn 96 by 48, so the label gets 96 - 24 = 72 by 48 - 10 =
    // 38. The lower bound of 0 lets Draw recognise a picture too small for a label.
    return LabelBox{0.0f, 10.0f, std::max(0.0f, w - h / 2.0f), std::max(0.0f, h - 10.0f)};
}

// [SECTION] CWindowToolBox

CWindowToolBox::CWindowToolBox(HINSTANCE instance) : CWindow(instance)
{
}

CWindowToolBox::~CWindowToolBox()
{
    // Done in the destructor's body, while the items and the surface that OnDestroy uses still
    // exist.
    if (m_hwnd)
        DestroyWindow(m_hwnd);
}

float CWindowToolBox::Scale() const
{
    const float dpi = m_owner ? m_owner->GetDpi() : 96.0f;
    return dpi > 0.0f ? dpi / 96.0f : 1.0f;
}

HRESULT CWindowToolBox::Create(CWindow* owner, const char16_t* className, float width)
{
    if (!owner || !className)
        return E_FAIL;
    m_owner = owner;
    const float s = Scale();
    // The width is cut to whole units before scaling: 64.9 becomes 64, which is 96 pixels at 144
    // dpi. Relayout replaces both sizes when an item is added.
    m_width = static_cast<int>(static_cast<float>(static_cast<int>(width)) * s);
    m_height = static_cast<int>(48.0f * s);
    m_x = 0;
    m_y = 0;
    RegisterClass(CS_HREDRAW | CS_VREDRAW, 0, 0, nullptr, LoadCursorW(nullptr, IDC_ARROW), nullptr, nullptr, className,
                  nullptr);
    CWindow::Create(0, className, u"toolbox_win", WS_CHILD, m_x, m_y, m_width, m_height, owner->GetHandle(), nullptr,
                    true);
    return S_OK;
}

CToolBoxItem* CWindowToolBox::AddItem(int id, int flags, const void* normal, std::size_t normalCount,
                                      const void* selected, std::size_t selectedCount)
{
    auto item = std::make_unique<CToolBoxItem>(id, flags);
    // Missing data leaves that picture null, which the drawing and size methods accept.
    item->SetImages(normal ? CreateBitmapFromMemory(normal, normalCount) : nullptr,
                    selected ? CreateBitmapFromMemory(selected, selectedCount) : nullptr);
    m_items.push_back(std::move(item));
    Relayout();
    // The pointer stays good while further items are added, since the vector moves its owning
    // pointers and not the items. ClearItems ends its life.
    return m_items.back().get();
}

CToolBoxItem* CWindowToolBox::FindItem(int id) const
{
    for (const auto& item : m_items)
        if (item->GetId() == id)
            return item.get();
    return nullptr;
}

void CWindowToolBox::Select(int id)
{
    // An unknown id leaves the selection alone. No command is posted from here, unlike a click.
    if (FindItem(id)) {
        m_previousId = m_selectedId;
        m_selectedId = id;
    }
    Redraw();
}

void CWindowToolBox::SetEnabled(bool enabled)
{
    // Affects mouse presses and releases only; Select still works, and the items are painted the
    // same way.
    m_enabled = enabled;
    Redraw();
}

void CWindowToolBox::ClearItems()
{
    // Item pointers handed out earlier are dead after this. The window's size and the selected id
    // are left as they are.
    m_items.clear();
}

void CWindowToolBox::Reposition()
{
    // The docking position is taken from the top-left of the owner's client
    // area, which starts below the menu bar.
    RECT client{};
    if (m_owner)
        m_owner->GetClientRect(&client);
    MoveTo(client.left + m_x, client.top + m_y);
}

void CWindowToolBox::Relayout()
{
    int height = 0;
    int width = 0;
    // Heights add up, while the width is that of the last item. Two items of 192 by 96 pixels give
    // 96 by 96 units, or 144 by 144 pixels at 144 dpi.
    for (const auto& item : m_items) {
        height += item->GetImageHeight() / 2;
        width = item->GetImageWidth() / 2;
    }
    const float s = Scale();
    m_width = static_cast<int>(static_cast<float>(width) * s);
    m_height = static_cast<int>(static_cast<float>(height) * s);
    Resize(m_width, m_height);
    Reposition();
}

// A double click is not told apart from a press.
LRESULT CWindowToolBox::WindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    switch (msg) {
    case WM_CREATE:
    case WM_DESTROY:
    case WM_SIZE:
    case WM_PAINT:
    case WM_CLOSE:
    case WM_DISPLAYCHANGE:
    case WM_NCDESTROY:
        return CWindow::WindowProc(hwnd, msg, wParam, lParam);
    case WM_LBUTTONDOWN:
        OnLButtonDown(hwnd, false, GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam), static_cast<UINT>(wParam));
        return 0;
    case WM_LBUTTONUP:
        OnLButtonUp(hwnd, GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam), static_cast<UINT>(wParam));
        return 0;
    default:
        return DefWindowProcW(hwnd, msg, wParam, lParam);
    }
}

LRESULT CWindowToolBox::OnPaint(HWND hwnd)
{
    WindowPaint paint(hwnd);
    if (Graphics* g = m_offscreen.Begin(&paint, true)) {
        float y = 0.0f;
        for (const auto& item : m_items) {
            item->Draw(*g, 0.0f, y, item->GetId() == m_selectedId);
            // Uses the same whole-number half as the bands in OnLButtonDown, so a press finds the
            // item painted at that height.
            y += static_cast<float>(item->GetImageHeight() / 2);
        }
        m_offscreen.End();
    }
    return CWindow::OnPaint(hwnd);
}

void CWindowToolBox::OnLButtonDown(HWND hwnd, bool, int, int y, UINT)
{
    if (!m_enabled)
        return;
    // Cleared first, so that a press on a separator or below the last item doesn't lead to a
    // command on release.
    m_pressed = false;
    // Bands are in 96-dpi units; only the height is tested.
    const float dpi = static_cast<float>(GetDpiForWindow(hwnd));
    // At 144 dpi a press at pixel 100 is unit 66; with bands of 48 units that falls in the second,
    // 48 to 95.
    const int at = static_cast<int>(static_cast<float>(y) / (dpi > 0.0f ? dpi / 96.0f : 1.0f));
    int top = 0;
    for (const auto& item : m_items) {
        const int band = item->GetImageHeight() / 2;
        if (top <= at && at < top + band) {
            if (!item->IsSeparator()) {
                // The old selection is kept for OnLButtonUp, which returns to it after a command
                // button.
                m_previousId = m_selectedId;
                m_selectedId = item->GetId();
                Redraw();
                SetCapture(hwnd);
                m_pressed = true;
            }
            break;
        }
        top += band;
    }
    Redraw();
}

void CWindowToolBox::OnLButtonUp(HWND, int, int, UINT)
{
    if (!m_enabled || !m_pressed)
        return;
    // The command goes out wherever the button is released.
    if (CToolBoxItem* item = FindItem(m_selectedId)) {
        // Posted, not sent, so this handler goes on to restore the selection without waiting for
        // the owner. The id is read before that and must fit in 16 bits.
        if (m_owner && m_owner->GetHandle())
            PostMessageW(m_owner->GetHandle(), WM_COMMAND, MAKEWPARAM(m_selectedId, 0), 0);
        // With tool 3 selected, pressing command button 8 selects 8; the release posts 8 and goes
        // back to 3. An ordinary item stays selected.
        if (item->IsCommandButton())
            m_selectedId = m_previousId;
    }
    m_pressed = false;
    ReleaseCapture();
    Redraw();
}

LRESULT CWindowToolBox::OnSize(HWND hwnd, WPARAM sizeType, int width, int height)
{
    if (sizeType != SIZE_MINIMIZED) {
        m_width = width;
        m_height = height;
    }
    return CWindow::OnSize(hwnd, sizeType, width, height);
}

LRESULT CWindowToolBox::OnDestroy(HWND hwnd)
{
    // The placement is saved while the window still exists; the surface and the items are released
    // after that.
    SavePlacement();
    m_offscreen.Release();
    ClearItems();
    return DefWindowProcW(hwnd, WM_DESTROY, 0, 0);
}
