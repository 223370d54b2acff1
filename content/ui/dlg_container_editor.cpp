/*
 * Runs a modal dialog that edits a car's container slots in place, with a snapshot taken
 * beforehand to put them back on Cancel. Two drags share m_dragState: one starts in the list and
 * arrives as drag-list notifications, the other starts on a loaded container and arrives as mouse
 * messages. Both finish by changing the slots, clearing the state, redrawing the fixed-size bitmap
 * in DrawPreview and invalidating its rectangle, so that WM_PAINT stretches it to the window. Hit
 * tests go the other way, from client pixels through ClientToCar, and therefore rely on the
 * rectangle and scale that OnInitDialog and OnSize keep current.
 */
#include "content/ui/dlg_container_editor.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "content/cars/container.h"
#include "content/ui/dlg_container_manager.h"
#include "core/app/app_base.h"
#include "core/app/app_settings.h"
#include "core/text/ui_text.h"
#include "layout/document/core/document.h"
#include "layout/parts/train_parts.h"
#include "platform/paint/bitmap.h"
#include "shell/dialog_anchors.h"

using namespace platform;

namespace {

constexpr DWORD kButton = WS_CHILD | WS_VISIBLE | WS_TABSTOP;
constexpr DWORD kLabel = WS_CHILD | WS_VISIBLE;
constexpr DWORD kEtchedLine = 0x10;
// Colours are 0xAARRGGBB: the olive outline has alpha 0x80, about half transparent, while the red
// one is opaque.
constexpr std::uint32_t kOlive = 0x80808000u;
constexpr std::uint32_t kRed = 0xFFFF0000u;

// Zero, negative and too large numbers give the empty string, which is static because the function
// returns a reference.
const std::u16string& Text(int number)
{
    static const std::u16string empty;
    return number > 0 && number < static_cast<int>(UiTextW.size()) ? UiTextW[number] : empty;
}

// A container node keeps its container type in the general `value` field.
std::int32_t TypeOf(const CTrainSrcModel& node)
{
    return static_cast<std::int32_t>(node.value);
}

std::u16string ListItemText(HWND list, int index)
{
    const LRESULT length = SendMessageW(list, LB_GETTEXTLEN, static_cast<WPARAM>(index), 0);
    if (length == LB_ERR || length < 0)
        return {};
    // LB_GETTEXT also writes a terminating null that LB_GETTEXTLEN does not count, so the buffer
    // gets one unit more and is cut back afterwards.
    std::u16string text(static_cast<std::size_t>(length) + 1, u'\0');
    SendMessageW(list, LB_GETTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(text.data()));
    text.resize(static_cast<std::size_t>(length));
    return text;
}

// The top-left w x h pixels of a picture (fewer when it is smaller).
std::unique_ptr<Bitmap> TopLeft(const Bitmap& image, int w, int h)
{
    // Clamping to the source size keeps the row copies below from reading past the picture; if
    // nothing is left, the caller gets null and must check for it.
    w = std::min(w, image.Width());
    h = std::min(h, image.Height());
    if (w <= 0 || h <= 0)
        return nullptr;
    auto out = std::make_unique<Bitmap>(w, h);
    // Rows are copied one at a time because the two bitmaps may have different strides; a pixel
    // takes 4 bytes.
    for (int y = 0; y < h; ++y)
        std::memcpy(out->Bits() + static_cast<std::ptrdiff_t>(y) * out->Stride(),
                    image.Bits() + static_cast<std::ptrdiff_t>(y) * image.Stride(), static_cast<std::size_t>(w) * 4);
    return out;
}

} // namespace

CDlgEditcont::CDlgEditcont(HINSTANCE instance, CContainerList& models) : CDialog(instance), m_models(models)
{
}

CDlgEditcont::~CDlgEditcont()
{
    m_layout.Destruct();
}

void CDlgEditcont::RegisterTemplate()
{
    // The template is registered once per process, however often the dialog is opened.
    static bool registered = false;
    if (registered)
        return;
    registered = true;
    DialogTemplate t;
    t.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME;
    t.cx = 275;
    t.cy = 240;
    t.title = u"コンテナエディター";
    t.fontName = u"Yu Gothic UI Semibold";
    t.fontSize = 9;
    // There is no LBS_SORT here, so rows stay in the order ApplySort adds them. LBS_HASSTRINGS
    // makes the owner-drawn list store the keys, which DrawListItem and the drag code read back.
    const DWORD listStyle = kButton | LBS_OWNERDRAWFIXED | LBS_HASSTRINGS | LBS_NOTIFY | LBS_NOINTEGRALHEIGHT |
                            WS_VSCROLL | WS_BORDER;
    t.items = {
        {u"BUTTON", IDOK, u"OK", kButton | BS_DEFPUSHBUTTON, 0, 215, 219, 50, 14},
        {u"STATIC", kPreviewFrame, u"", kLabel, 0, 7, 152, 260, 56},
        {u"STATIC", -1, u"", kLabel | kEtchedLine, 0, 0, 213, 275, 1},
        {u"LISTBOX", kList, u"", listStyle, 0, 7, 9, 260, 137},
        {u"COMBOBOX", kSortCombo, u"", kButton | CBS_DROPDOWNLIST | WS_VSCROLL, 0, 8, 219, 102, 80},
    };
    RegisterDialogTemplate(MAKEINTRESOURCEW(kTemplate), t);
}

int CDlgEditcont::Run(HWND owner, CKZRCar* car, CKZRDocument* document)
{
    if (!car)
        return 0;
    RegisterTemplate();
    m_car = car;
    m_document = document;
    m_result = false;
    // The drags write straight into the car while the dialog is open, so the snapshot has to be
    // taken before DoModal.
    m_savedCount = car->containerSlotCount;
    std::copy(car->containerSlots, car->containerSlots + CKZRCar::kContainerSlots, m_savedSlots);
    DoModal(owner, MAKEINTRESOURCEW(kTemplate));
    // The comparison must come before the restore below, which would hide any difference. It
    // covers the whole slot array, including entries past the count.
    const bool changed = car->containerSlotCount != m_savedCount ||
                         std::memcmp(car->containerSlots, m_savedSlots, sizeof(m_savedSlots)) != 0;
    if (!m_result) {
        // Cancel leaves the car as it was.
        car->containerSlotCount = m_savedCount;
        std::copy(m_savedSlots, m_savedSlots + CKZRCar::kContainerSlots, car->containerSlots);
    } else if (changed && document) {
        // Not undoable, but a change to save.
        document->Undo().MarkModified();
        document->OnUndoStateChanged();
    }
    return m_result ? 1 : 0;
}

INT_PTR CDlgEditcont::OnInitDialog(HWND hwnd, WPARAM, LPARAM)
{
    // The layout is set up first because the preview rectangle is read from it further down.
    LayOutDialog(*this, m_layout,
                 {{IDOK, 3, 3, 0, 0},
                  {kPreviewFrame, 0, 3, 3, 0},
                  {-1, 1, 3, 3, 0},
                  {kList, 0, 0, 3, 3},
                  {kSortCombo, 1, 3, 0, 0}},
                 kPlacement);
    m_list = GetDlgItem(hwnd, kList);
    m_combo = GetDlgItem(hwnd, kSortCombo);
    SetWindowTextW(hwnd, Text(1729).c_str());
    SetDlgItemTextW(hwnd, IDOK, Text(1730).c_str());
    // The position of each label is the order number ApplySort switches on, so the two must change
    // together: index 1 is ascending by name, index 2 descending.
    static const char16_t* const orders[] = {u"---", u"名前 -", u"名前 +", u"種別 -", u"種別 +", u"作者 -", u"作者 +"};
    for (const char16_t* order : orders)
        SendMessageW(m_combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(order));
    CAppBase* app = CAppBase::Get();
    // The stored setting is clamped because it selects a combo row, and there are seven, 0 to 6.
    const int sort = app ? std::clamp(app->Settings().contSort, 0, 6) : 0;
    SendMessageW(m_combo, CB_SETCURSEL, static_cast<WPARAM>(sort), 0);
    HDC dc = GetDC(hwnd);
    const int dpi = dc && GetDeviceCaps(dc, LOGPIXELSY) > 0 ? GetDeviceCaps(dc, LOGPIXELSY) : 96;
    ReleaseDC(hwnd, dc);
    // Rows are 44 pixels high at 96 dpi and grow with it: at 144 dpi 44 * 144 / 96 gives 66.
    SendMessageW(m_list, LB_SETITEMHEIGHT, 0, 44 * dpi / 96);
    // This needs m_list to be set already, since ApplySort returns before filling the list when it
    // is null.
    ApplySort(sort);
    // The static control merely marks where the side view goes. Its rectangle has to be known
    // before UpdateScale, and the scale before the first paint or hit test.
    m_layout.GetControlRect(kPreviewFrame, &m_previewRect);
    m_preview = std::make_unique<Bitmap>(kPreviewWidth, kPreviewHeight);
    UpdateScale();
    DrawPreview();
    // Makes the list box a drag list, which reports drags to this dialog through a registered
    // message whose number is known only at run time.
    MakeDragList(m_list);
    m_dragListMessage = RegisterWindowMessageW(DRAGLISTMSGSTRING);
    // The placeholder is removed once its rectangle is read, so that it does not cover the view
    // the dialog paints itself.
    DestroyWindow(GetDlgItem(hwnd, kPreviewFrame));
    return 1;
}

INT_PTR CDlgEditcont::DialogProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    // The number is not a constant, so it cannot be a case of the switch. The test for zero keeps
    // WM_NULL, which is 0, from matching before OnInitDialog has registered the message.
    if (m_dragListMessage && msg == m_dragListMessage) {
        OnDragList(hwnd, lParam);
        return 1;
    }
    switch (msg) {
    case WM_PAINT:
        PaintDialog(hwnd);
        return 1;
    case WM_SETCURSOR:
        // Once a drag has set a cursor, it is kept over the client area. The TRUE result stops
        // Windows from putting the default cursor back, and a dialog procedure has to hand it over
        // through DWLP_MSGRESULT.
        if (LOWORD(static_cast<std::uintptr_t>(lParam)) == HTCLIENT && m_cursor) {
            SetCursor(LoadCursorW(nullptr, m_cursor));
            SetWindowLongPtrW(hwnd, DWLP_MSGRESULT, TRUE);
            return 1;
        }
        return 0;
    case WM_DRAWITEM:
        if (wParam == static_cast<WPARAM>(kList))
            if (const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam)) {
                // An empty list that gets the focus sends item -1, which has no row to draw.
                if (static_cast<int>(item->itemID) < 0)
                    return 0;
                if (item->itemAction & ODA_DRAWENTIRE) {
                    if (item->itemState & ODS_SELECTED)
                        FillOwnerDrawBackground(*item);
                    DrawListItem(*item);
                    if (item->itemState & ODS_FOCUS)
                        DrawOwnerDrawFocus(*item);
                } else if (item->itemAction & ODA_SELECT) {
                    // The background is filled for both selecting and deselecting, since the old
                    // highlight has to be covered before the text is drawn again.
                    FillOwnerDrawBackground(*item);
                    DrawListItem(*item);
                } else if (item->itemAction & ODA_FOCUS) {
                    DrawListItem(*item);
                    DrawOwnerDrawFocus(*item);
                }
            }
        return 0;
    case WM_MOUSEMOVE:
        // The coordinates are taken as signed values: with the mouse captured, a point left of or
        // above the window is negative.
        OnMouseMove(hwnd, GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam), static_cast<UINT>(wParam));
        return 0;
    case WM_LBUTTONDOWN:
        OnLButtonDown(hwnd, false, GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam), static_cast<UINT>(wParam));
        return 0;
    case WM_LBUTTONUP:
        OnLButtonUp(hwnd, GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam), static_cast<UINT>(wParam));
        return 0;
    default:
        return CDialog::DialogProc(hwnd, msg, wParam, lParam);
    }
}

LRESULT CDlgEditcont::OnCommand(HWND hwnd, int id, HWND, UINT code)
{
    if (id == IDOK || id == IDCANCEL) {
        // OK and Cancel close the dialog the same way and both save its placement; m_result alone
        // tells Run whether to keep the edits.
        m_result = id == IDOK;
        SaveWindowRect(kPlacement);
        EndDialog(hwnd, 0);
    } else if (id == kSortCombo && code == CBN_SELCHANGE) {
        const LRESULT selected = SendMessageW(m_combo, CB_GETCURSEL, 0, 0);
        if (selected != CB_ERR)
            ApplySort(static_cast<int>(selected));
    }
    return 0;
}

void CDlgEditcont::ApplySort(int order)
{
    order = std::clamp(order, 0, 6);
    // The order is stored as soon as it is applied, which includes the first call from
    // OnInitDialog.
    if (CAppBase* app = CAppBase::Get())
        app->SetContSort(order);
    std::vector<const CContainer*> models;
    // Pointers are sorted here, so the model list itself keeps its own order, and choice 0 shows
    // exactly that order.
    for (CContainer* model = m_models.GetFirst(); model; model = model->NextModel())
        models.push_back(model);
    // Names compare by UTF-16 code unit, not by the rules of a language.
    auto byName = [](const CContainer* a, const CContainer* b) {
        return std::u16string_view(a->name) < std::u16string_view(b->name);
    };
    auto byAuthor = [](const CContainer* a, const CContainer* b) {
        return std::u16string_view(a->author) < std::u16string_view(b->author);
    };
    auto byType = [](const CContainer* a, const CContainer* b) { return a->type < b->type; };
    switch (order) {
    case 1:
        std::stable_sort(models.begin(), models.end(), byName);
        break;
    case 2:
        // Descending orders swap the arguments instead of reversing the result, so models that
        // compare equal still keep their list order.
        std::stable_sort(models.begin(), models.end(), [&](auto a, auto b) { return byName(b, a); });
        break;
    case 3:
        std::stable_sort(models.begin(), models.end(), byType);
        break;
    case 4:
        std::stable_sort(models.begin(), models.end(), [&](auto a, auto b) { return byType(b, a); });
        break;
    case 5:
        std::stable_sort(models.begin(), models.end(), byAuthor);
        break;
    case 6:
        std::stable_sort(models.begin(), models.end(), [&](auto a, auto b) { return byAuthor(b, a); });
        break;
    default:
        break;
    }
    if (!m_list)
        return;
    SendMessageW(m_list, LB_RESETCONTENT, 0, 0);
    int index = 0;
    for (const CContainer* model : models) {
        const std::u16string key = model->GetKey();
        const LRESULT at = SendMessageW(m_list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(key.c_str()));
        if (at != LB_ERR)
            SendMessageW(m_list, LB_SETITEMDATA, static_cast<WPARAM>(at), index);
        ++index;
    }
}

void CDlgEditcont::DrawListItem(const DRAWITEMSTRUCT& item)
{
    // The row's text is the model's key, looked up again at each draw; a key that is no longer in
    // the list leaves the row without content.
    const std::u16string key = ListItemText(item.hwndItem, static_cast<int>(item.itemID));
    if (const CContainer* model = m_models.Find(key.c_str()))
        DrawContainerRow(item, *model, model->comment);
}

// [SECTION] Side view

int CDlgEditcont::PreviewX(float x)
{
    // 227 is half of the 455 pixel width, so car x = 0 lies in the middle. For x = 10, 27.2 is cut
    // to 27 and the result is 254.
    return 227 + static_cast<int>(x * kPixelsPerUnit);
}

int CDlgEditcont::PreviewY(float y)
{
    // Car y grows upwards from the bitmap's bottom edge: y = 0 gives 84 and y = 10 gives 84 - 27 =
    // 57.
    return kPreviewHeight - static_cast<int>(y * kPixelsPerUnit);
}

void CDlgEditcont::ClientToCar(int mx, int my, float& x, float& y) const
{
    // The size is truncated just as in PaintDialog, so the centre and bottom match the picture on
    // screen. With scale 2 and left = 10, mx = 519 gives (519 - 10 - 455) / 2 = 27 pixels, or
    // about 9.9 car units.
    const int t = static_cast<int>(kPreviewWidth * m_scale);
    const int u = static_cast<int>(kPreviewHeight * m_scale);
    const float scale = m_scale > 0 ? m_scale : 1.0f;
    x = static_cast<float>(mx - m_previewRect.left - t / 2) / scale / kPixelsPerUnit;
    y = static_cast<float>(m_previewRect.top + u - my) / scale / kPixelsPerUnit;
}

void CDlgEditcont::UpdateScale()
{
    const float h = static_cast<float>(m_previewRect.bottom - m_previewRect.top) / kPreviewHeight;
    const float w = static_cast<float>(m_previewRect.right - m_previewRect.left) / kPreviewWidth;
    // The smaller ratio fits the whole picture into the frame: a 910 x 126 frame gives 2.0 and
    // 1.5, so 1.5 is used. The lower limit keeps the scale positive, as ClientToCar divides by it.
    m_scale = std::max(0.01f, std::min(h, w));
}

bool CDlgEditcont::InPreview(int x, int y) const
{
    // The right and bottom edges are outside. The test uses the whole frame, which can be larger
    // than the stretched picture in one direction.
    return x >= m_previewRect.left && x < m_previewRect.right && y >= m_previewRect.top && y < m_previewRect.bottom;
}

void CDlgEditcont::OutlineFreePlaces(std::int32_t type)
{
    if (!m_car || !m_car->part)
        return;
    // This draws over the finished bitmap, so it has to run after DrawPreview has cleared and
    // filled it.
    Graphics g(*m_preview);
    const ContainerTypeRow& row = GetContainerType(type);
    for (auto* node = static_cast<CTrainSrcModel*>(m_car->part->containerList); node; node = node->NextNode()) {
        if (TypeOf(*node) != type)
            continue;
        // The place is tested at half the type's height above its node, with the same search the
        // drop uses; a negative result means nothing free was found there.
        if (m_car->FindFreeContainerNode(node->local[0], node->local[1] + row.height / 2, type) < 0)
            continue;
        const int w = row.previewWidth, h = row.previewHeight;
        g.DrawRectangle(kRed, 1.0f, static_cast<float>(PreviewX(node->local[0]) - w / 2),
                        static_cast<float>(PreviewY(node->local[1]) - h), static_cast<float>(w),
                        static_cast<float>(h - 2));
    }
}

void CDlgEditcont::DrawPreview()
{
    if (!m_preview || !m_car)
        return;
    CKZRTrainParts* part = m_car->part;
    {
        // The inner block ends this Graphics before OutlineFreePlaces opens another on the same
        // bitmap.
        Graphics g(*m_preview);
        g.Clear(0xFFFFFFFFu);
        static const std::u16string family = u"メイリオ";
        if (part)
            g.DrawString(part->name.GetWide(), family, 10.0f, 0xFF000000u, 0, 0, false);
        int counts[kContainerTypeCount] = {};
        if (part)
            for (auto* node = static_cast<CTrainSrcModel*>(part->containerList); node; node = node->NextNode())
                if (TypeOf(*node) >= 0 && TypeOf(*node) < kContainerTypeCount)
                    ++counts[TypeOf(*node)];
        std::u16string labels;
        // A type is named once however many places it has, with commas between the labels.
        for (int t = 0; t < kContainerTypeCount; ++t)
            if (counts[t]) {
                if (!labels.empty())
                    labels += u",";
                labels += GetContainerTypeLabel(t);
            }
        g.DrawString(labels, family, 10.0f, 0xFF000000u, 0, 72, false);
        // An empty car shows its places in olive. While a model is dragged from the list they are
        // left out, as the red outlines then mark the places that can take it.
        if (part && m_car->containerSlotCount == 0 && m_dragState != kFromList)
            for (auto* node = static_cast<CTrainSrcModel*>(part->containerList); node; node = node->NextNode()) {
                const ContainerTypeRow& row = GetContainerType(TypeOf(*node));
                g.DrawRectangle(kOlive, 1.0f, static_cast<float>(PreviewX(node->local[0]) - row.previewWidth / 2),
                                static_cast<float>(PreviewY(node->local[1]) - row.previewHeight),
                                static_cast<float>(row.previewWidth), static_cast<float>(row.previewHeight - 2));
            }
        for (int i = 0; part && i < std::min(m_car->containerSlotCount, int(CKZRCar::kContainerSlots)); ++i) {
            // Slots refer to models by key and to places by node number. If either is not found,
            // or the model has no picture, the slot is skipped here but stays in the car.
            const CContainer* model = m_models.Find(m_car->containerSlots[i].name);
            const CTrainSrcModel* node = part->FindContainerNode(m_car->containerSlots[i].nodeNumber);
            if (!model || !model->preview || model->preview->IsNull() || !node)
                continue;
            const ContainerTypeRow& row = GetContainerType(model->type);
            // The picture is cropped to the size of its type, then centred on the node with its
            // bottom edge at the node's height.
            std::unique_ptr<Bitmap> piece = TopLeft(*model->preview, row.previewWidth, row.previewHeight);
            if (piece)
                g.DrawImage(*piece, static_cast<float>(PreviewX(node->local[0]) - row.previewWidth / 2),
                            static_cast<float>(PreviewY(node->local[1]) - row.previewHeight));
        }
    }
    // The outlines come last so that the loaded containers do not cover them. The type comes from
    // the dragged model or, for a loaded container, from the place it was picked up at.
    if (m_dragState == kFromList && m_dragModel)
        OutlineFreePlaces(m_dragModel->type);
    else if (m_dragState == kMovingLoaded)
        OutlineFreePlaces(m_dragType);
}

void CDlgEditcont::PaintPreview()
{
    // The background is not erased first, which avoids flicker during a drag.
    if (m_hwnd)
        InvalidateRect(m_hwnd, &m_previewRect, FALSE);
}

void CDlgEditcont::PaintDialog(HWND hwnd)
{
    // BeginPaint and EndPaint are called even with no picture to draw; otherwise the area would
    // stay invalid and WM_PAINT would keep coming.
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(hwnd, &paint);
    if (dc && m_preview)
        DrawBitmapOnDc(dc, *m_preview, m_previewRect.left, m_previewRect.top, static_cast<int>(kPreviewWidth * m_scale),
                       static_cast<int>(kPreviewHeight * m_scale));
    EndPaint(hwnd, &paint);
}

void CDlgEditcont::ShowCursor(int id)
{
    // The id is remembered for WM_SETCURSOR and also set at once, because Windows sends no
    // WM_SETCURSOR while the mouse is captured.
    m_cursor = id;
    SetCursor(LoadCursorW(nullptr, id));
}

// [SECTION] Dragging

void CDlgEditcont::OnDragList(HWND hwnd, LPARAM lParam)
{
    const auto* info = reinterpret_cast<const DRAGLISTINFO*>(lParam);
    if (!info)
        return;
    switch (info->uNotification) {
    case DL_BEGINDRAG: {
        const LRESULT selected = SendMessageW(m_list, LB_GETCURSEL, 0, 0);
        CContainer* model = selected == LB_ERR
                                ? nullptr
                                : m_models.Find(ListItemText(m_list, static_cast<int>(selected)).c_str());
        if (model) {
            m_dragModel = model;
            m_dragState = kFromList;
            ShowCursor(IDC_DRAG_FROM_LIST);
        }
        // TRUE lets the drag go on and FALSE refuses it, as when no row is selected or its key is
        // not found.
        SetWindowLongPtrW(hwnd, DWLP_MSGRESULT, model ? TRUE : FALSE);
        break;
    }
    case DL_DRAGGING:
        DrawPreview();
        PaintPreview();
        break;
    case DL_DROPPED: {
        // The notification gives the cursor in screen coordinates, while the hit tests expect
        // client ones.
        POINT p = info->ptCursor;
        ScreenToClient(hwnd, &p);
        if (InPreview(p.x, p.y) && m_dragState == kFromList && m_dragModel && m_car) {
            float x = 0, y = 0;
            ClientToCar(p.x, p.y, x, y);
            // Only a free place of the model's own type is accepted; with a negative result the
            // car stays unchanged.
            const std::int32_t place = m_car->FindFreeContainerNode(x, y, m_dragModel->type);
            if (place >= 0)
                m_car->AddContainerSlot(place, m_dragModel->key);
        }
        // The state is cleared before DrawPreview, or the red outlines would be drawn once more.
        m_dragState = kNoDrag;
        m_dragModel = nullptr;
        DrawPreview();
        PaintPreview();
        ShowCursor(IDC_ARROW);
        break;
    }
    default:
        break;
    }
}

void CDlgEditcont::OnLButtonDown(HWND hwnd, bool, int x, int y, UINT)
{
    if (!m_car || !InPreview(x, y))
        return;
    float cx = 0, cy = 0;
    ClientToCar(x, y, cx, cy);
    const int slot = m_car->HitTestContainerSlot(cx, cy);
    if (slot < 0)
        return;
    const CTrainSrcModel* node = m_car->part ? m_car->part->FindContainerNode(m_car->containerSlots[slot].nodeNumber)
                                             : nullptr;
    if (!node)
        return;
    // The state and type are set before the redraw, which uses them to outline the possible
    // targets.
    m_dragState = kMovingLoaded;
    m_dragSlot = slot;
    m_dragType = TypeOf(*node);
    DrawPreview();
    PaintPreview();
    // The capture brings the button release here even outside the window, which is needed to
    // unload a container by dragging it out.
    SetCapture(hwnd);
    ShowCursor(IDC_DRAG_MOVE);
}

LRESULT CDlgEditcont::OnMouseMove(HWND, int x, int y, UINT)
{
    if (m_dragState != kMovingLoaded)
        return 0;
    if (InPreview(x, y)) {
        ShowCursor(IDC_DRAG_MOVE);
        DrawPreview();
        PaintPreview();
    } else {
        ShowCursor(IDC_DRAG_REMOVE);
    }
    return 0;
}

void CDlgEditcont::OnLButtonUp(HWND, int x, int y, UINT keys)
{
    if (m_dragState != kMovingLoaded || !m_car)
        return;
    // The capture taken in OnLButtonDown is given back whatever the drop leads to.
    ReleaseCapture();
    float cx = 0, cy = 0;
    ClientToCar(x, y, cx, cy);
    // Leaving the view is tested first, so it unloads the container even with Ctrl held.
    if (!InPreview(x, y)) {
        m_car->RemoveContainerSlot(m_dragSlot);
    } else if (keys & MK_CONTROL) {
        const std::int32_t place = m_car->FindFreeContainerNode(cx, cy, m_dragType);
        if (place >= 0) {
            // The key is copied out first, so the argument does not point into the slot array that
            // is being added to. The buffer must be at least as long as a slot's name.
            char16_t key[48];
            std::copy(std::begin(m_car->containerSlots[m_dragSlot].name),
                      std::end(m_car->containerSlots[m_dragSlot].name), key);
            m_car->AddContainerSlot(place, key);
        }
    } else {
        // A loaded container under the pointer takes precedence and is exchanged; the search for a
        // free place follows only when none is hit.
        const int hit = m_car->HitTestContainerSlot(cx, cy);
        if (hit >= 0) {
            m_car->SwapSlotContainers(hit, m_dragSlot);
        } else {
            const std::int32_t place = m_car->FindFreeContainerNode(cx, cy, m_dragType);
            if (place >= 0)
                m_car->containerSlots[m_dragSlot].nodeNumber = place;
        }
    }
    m_dragState = kNoDrag;
    m_dragSlot = -1;
    DrawPreview();
    PaintPreview();
    ShowCursor(IDC_ARROW);
}

LRESULT CDlgEditcont::OnSize(HWND hwnd, WPARAM type, int, int)
{
    // Minimizing keeps the last rectangle and scale instead of computing them from a window
    // without a useful size.
    if (IsLoadingRect() || type == SIZE_MINIMIZED)
        return 0;
    CDialog::OnSize(hwnd, type, 0, 0);
    m_layout.GetControlRect(kPreviewFrame, &m_previewRect);
    UpdateScale();
    // The bitmap is not redrawn, since its own size is fixed and only the stretching in
    // PaintDialog changes.
    PaintPreview();
    return 0;
}

int EditCarContainers(HINSTANCE instance, HWND owner, CKZRCar* car, CKZRDocument* document)
{
    CAppBase* app = CAppBase::Get();
    // The cast gives null if the application's container object is of another type. The result 0
    // therefore means either that no dialog was opened or that it was cancelled.
    auto* list = app ? dynamic_cast<CContainerList*>(&app->Containers()) : nullptr;
    if (!list || !car)
        return 0;
    CDlgEditcont dialog(instance, *list);
    return dialog.Run(owner, car, document);
}
