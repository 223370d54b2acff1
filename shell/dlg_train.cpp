// The formation editor dialog: its template, the category tree and part
// list it draws, the car strip with its overview, and the mouse, timer and
// button handling that edit the train through its commands.
//
// Index
//   [SECTION] Template
//   [SECTION] Run and start
//   [SECTION] Tree and list
//   [SECTION] Strip
//   [SECTION] Painting
//   [SECTION] Mouse and timer
//   [SECTION] Commands
#include "shell/dlg_train.h"

#include <algorithm>
#include <cmath>

#include "core/app/app_base.h"
#include "core/image/bitmap_utils.h"
#include "core/io/registry_settings.h"
#include "layout/objects/trains/train.h"
#include "layout/parts/parts_catalog.h"
#include "layout/parts/parts_library.h"
#include "layout/parts/train_parts.h"
#include "platform/input/keys.h"
#include "platform/paint/window_paint.h"
#include "shell/main_win.h"

using namespace platform;

namespace {

// Edits a train's cars in a dialog that draws its own tree, part list, car strip and overview.
// OnInitDialog takes their rectangles from placeholder controls; FillTree and FillPartList fill
// the two lists from the parts library. TreeIndexAt, ListIndexAt and CarIndexAt turn mouse
// positions into rows and cells, and changes go to the train at once through its Edit calls. After
// a change DrawStrip must render the strip bitmap anew and PaintStrip ask for a repaint, since
// OnPaint copies the strip from that bitmap. scrollOffset counts in bitmap pixels, the rectangles
// in client pixels.
constexpr std::uint32_t kTextColour = 0xFF000000;
constexpr std::uint32_t kSelectedText = 0xFFFFFFFF;
constexpr std::uint32_t kHighlight = 0xFF0078D7;
constexpr std::uint32_t kFace = 0xFFF0F0F0;
constexpr std::uint32_t kWindow = 0xFFFFFFFF;
constexpr std::uint32_t kFrame = 0xFF828790;
constexpr const char16_t* kFont = u"メイリオ";
// Cursors of the drags: over the strip, a part from the list, and outside
// the strip (the car is deleted when dropped there).
constexpr int kCursorMove = IDC_SIZEWE;
constexpr int kCursorPart = IDC_HAND;
constexpr int kCursorDelete = IDC_NO;
// A type with more parts than this is cut off in library order, before the sort by key.
constexpr std::size_t kMaxListParts = 1024;
// kCategories has 19 categories and the 0xFFFF entry that ends them, so a longer table needs this
// limit raised.
constexpr int kMaxCategories = 20;

// The right and bottom edges lie outside: from left 10 to right 20, x = 10 hits and x = 20 does
// not, so adjoining areas never share a point.
bool Inside(const RECT& r, int x, int y)
{
    return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
}
int Width(const RECT& r)
{
    return r.right - r.left;
}
int Height(const RECT& r)
{
    return r.bottom - r.top;
}

// Gives null when the program object, its resource store, the named data or a usable image is
// missing; DrawStrip tests for that and goes on without the picture.
std::unique_ptr<Bitmap> PackageImage(const char16_t* name)
{
    CAppBase* app = CAppBase::Get();
    std::uint64_t size = 0;
    const std::uint8_t* bytes = app && app->GetResource() ? app->GetResource()->GetData(name, &size) : nullptr;
    if (!bytes)
        return nullptr;
    std::unique_ptr<Bitmap> image = CreateBitmapFromMemory(bytes, static_cast<std::size_t>(size));
    return image && !image->IsNull() ? std::move(image) : nullptr;
}

} // namespace

// [SECTION] Template

const CDlgTrain::Category CDlgTrain::kCategories[] = {
    {0x01, u"蒸気機関車"}, {0x02, u"電気機関車"}, {0x04, u"ディーゼル機関車"}, {0x10, u"新幹線"},
    {0x21, u"特急電車"},   {0x22, u"急行電車"},   {0x20, u"普通電車"},         {0x31, u"特急気動車"},
    {0x32, u"急行気動車"}, {0x30, u"普通気動車"}, {0x40, u"特別列車"},         {0x41, u"寝台客車"},
    {0x42, u"客車"},       {0x50, u"貨車"},       {0x51, u"コンテナ"},         {0x60, u"試験車"},
    {0x61, u"事業車"},     {0x62, u"試作車"},     {0x70, u"都市交通"},         {0xFFFF, nullptr},
};

CDlgTrain::CDlgTrain(HINSTANCE instance) : CDialog(instance)
{
}

CDlgTrain::~CDlgTrain() = default;

// The tree, list, strip and overview entries lack WS_VISIBLE, as they serve only to give
// positions. Their ids must match those OnInitDialog hands to the anchors.
void CDlgTrain::RegisterTemplate()
{
    DialogTemplate t;
    t.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | DS_MODALFRAME | DS_SETFONT;
    t.cx = 326;
    t.cy = 286;
    t.title = u"編成エディター";
    t.fontName = u"Yu Gothic UI Semibold";
    t.fontSize = 9;
    t.items = {
        {u"BUTTON", IDOK, u"OK", WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, 0, 272, 265, 50, 14},
        {u"STATIC", kTreeId, u"", WS_CHILD, 0, 6, 4, 313, 105},
        {u"STATIC", kListId, u"", WS_CHILD, 0, 6, 112, 313, 96},
        {u"BUTTON", kGroupId, u"編成", WS_CHILD | WS_VISIBLE | BS_GROUPBOX, 0, 3, 212, 320, 48},
        {u"STATIC", kStripId, u"", WS_CHILD, 0, 7, 222, 312, 22},
        {u"STATIC", kOverviewId, u"", WS_CHILD, 0, 7, 248, 312, 7},
        {u"BUTTON", kSaveId, u"編成セーブ", WS_CHILD | WS_VISIBLE | WS_TABSTOP, 0, 11, 265, 50, 14},
        {u"BUTTON", kLoadId, u"編成ロード", WS_CHILD | WS_VISIBLE | WS_TABSTOP, 0, 70, 265, 50, 14},
        {u"BUTTON", kClearId, u"編成クリア", WS_CHILD | WS_VISIBLE | WS_TABSTOP, 0, 134, 265, 50, 14},
    };
    RegisterDialogTemplate(MAKEINTRESOURCEW(kTemplateId), t);
}

// [SECTION] Run and start

bool CDlgTrain::Run(CKZRSYSTrain* editedTrain)
{
    // What an earlier run left is replaced before the test, so a null train returns false with no
    // old document or type rows behind it.
    train = editedTrain;
    document = train ? train->document : nullptr;
    typeRows.clear();
    result = false;
    if (!train)
        return false;
    RegisterTemplate();
    CAppBase* app = CAppBase::Get();
    CMainWin* main = app ? GetMainWin(*app) : nullptr;
    DoModal(main ? main->GetHandle() : nullptr, MAKEINTRESOURCEW(kTemplateId));
    return result;
}

INT_PTR CDlgTrain::OnInitDialog(HWND hwnd, WPARAM, LPARAM)
{
    const UINT dpi = GetDpiForWindow(hwnd);
    // At 144 dpi the scale is 1.5. A dpi of 0 falls back to 1, which keeps the sizes derived from
    // it above zero.
    scale = dpi > 0 ? static_cast<float>(dpi) / 96.0f : 1.0f;
    baseImage = PackageImage(u"TRAIN_BASE");
    revImage = PackageImage(u"TRAIN_REV");

    // The anchors must learn of the controls while these still have the template's positions,
    // before the window is moved to its saved size.
    anchors.Attach(this);
    anchors.AddControl(kTreeId, 1, 1, 3, 0);
    anchors.AddControl(kListId, 1, 1, 3, 3);
    anchors.AddControl(IDOK, 3, 3, 0, 0);
    anchors.AddControl(kSaveId, 1, 3, 0, 0);
    anchors.AddControl(kLoadId, 1, 3, 0, 0);
    anchors.AddControl(kClearId, 1, 3, 0, 0);
    anchors.AddControl(kGroupId, 1, 3, 3, 0);
    anchors.AddControl(kStripId, 1, 3, 3, 0);
    anchors.AddControl(kOverviewId, 1, 3, 3, 0);

    // The saved placement; a size of 100 or less is the template's size.
    RECT r{};
    GetWindowRect(hwnd, &r);
    // Positions are stored unsigned but can be negative on a monitor left of the main one: -8 is
    // written as 0xFFFFFFF8, and the cast brings -8 back.
    const int x = static_cast<int>(RegReadDword(kProgramSubKey, u"train_dlg_x0", static_cast<std::uint32_t>(r.left)));
    const int y = static_cast<int>(RegReadDword(kProgramSubKey, u"train_dlg_y0", static_cast<std::uint32_t>(r.top)));
    int width = static_cast<int>(RegReadDword(kProgramSubKey, u"train_dlg_dx", 0));
    int height = static_cast<int>(RegReadDword(kProgramSubKey, u"train_dlg_dy", 0));
    // Zero is the default for a value that was not saved, and then the saved x and y are ignored
    // too.
    if (width != 0 && height != 0) {
        if (width < 101)
            width = anchors.GetInitialWidth();
        if (height < 101)
            height = anchors.GetInitialHeight();
        // MoveWindow sends WM_SIZE before it returns. The flag makes OnSize ignore it, as the item
        // sizes and the strip are not set up yet; the Relayout below does the work instead.
        m_placing = true;
        MoveWindow(hwnd, x, y, width, height, FALSE);
        m_placing = false;
    }
    anchors.Relayout();

    FillTree();
    itemWidth = static_cast<int>(200 * scale);
    itemHeight = static_cast<int>(58 * scale);
    cellWidth = static_cast<int>(100 * scale);
    treeLineHeight = static_cast<int>(16 * scale);
    // The rectangles are read after Relayout so that they fit the restored size. OnSize asks the
    // anchors for them again when the placeholder windows are long gone, so the four ids must stay
    // registered.
    anchors.GetControlRect(kTreeId, &treeRect);
    anchors.GetControlRect(kListId, &listRect);
    anchors.GetControlRect(kStripId, &stripRect);
    anchors.GetControlRect(kOverviewId, &overviewRect);
    strip = std::make_unique<Bitmap>(kStripWidth, kStripHeight);
    DrawStrip();
    scrollOffset = 0;
    // The placeholders only mark where the dialog draws.
    for (int id : {kTreeId, kListId, kStripId, kOverviewId})
        DestroyWindow(GetDlgItem(hwnd, id));
    PaintStrip();
    return 1;
}

// [SECTION] Tree and list

void CDlgTrain::CollectTrainTypes()
{
    typeRows.clear();
    CPartsLibrary& library = PartsCatalog().GetTrainPartsLibrary();
    for (CLinkTree* node = library.GetHead(); node; node = node->GetNext()) {
        auto* part = static_cast<CKZRTrainParts*>(node);
        const auto typeId = static_cast<std::int32_t>(part->typeId);
        // The first part met with a type id speaks for the whole type: its key, category and texts
        // fill the row, and later parts of that type are skipped.
        if (std::any_of(typeRows.begin(), typeRows.end(), [&](const TrainTypeRow& r) { return r.typeId == typeId; }))
            continue;
        TrainTypeRow row;
        row.typeId = typeId;
        row.firstKey = part->key;
        row.category = static_cast<std::int32_t>(part->carType);
        row.typeName = part->typeName.GetWide();
        row.infoText = part->names[1].GetWide();
        typeRows.push_back(std::move(row));
    }
}

void CDlgTrain::FillTree()
{
    std::fill(std::begin(categoryCounts), std::end(categoryCounts), 0);
    CPartsLibrary& library = PartsCatalog().GetTrainPartsLibrary();
    // Only car types below 256 are counted, as the value is the index into categoryCounts. The
    // counts are per part, while CollectTrainTypes yields one row per type.
    for (CLinkTree* node = library.GetHead(); node; node = node->GetNext())
        if (auto* part = static_cast<CKZRTrainParts*>(node); part->carType < 256)
            ++categoryCounts[part->carType];
    CollectTrainTypes();
    treeItems.clear();
    // An old index would point into the former rows, so selection and scroll position start over.
    treeSelection = -1;
    treeScroll = 0;
    // The end mark is tested in the loop condition, so 0xFFFF is not used as an index into the
    // counts.
    for (int c = 0; c < kMaxCategories && kCategories[c].code != 0xFFFF; ++c) {
        const Category& category = kCategories[c];
        if (categoryCounts[category.code] == 0)
            continue;
        treeItems.push_back({category.text, kCategoryItem, 0});
        for (const TrainTypeRow& row : typeRows) {
            if (row.category != category.code)
                continue;
            std::u16string text = row.typeName;
            // A user-made train shows its maker's text beside the name.
            if (row.firstKey >= CKZRTrainParts::kFirstUserTrainKey)
                text = row.typeName + u" [" + row.infoText + u"]";
            treeItems.push_back({text, static_cast<std::uint32_t>(row.typeId), 1});
        }
    }
}

// Choosing a category heading only moves the highlight, and the part list keeps what it showed. An
// index outside the rows changes nothing.
void CDlgTrain::SelectTreeItem(int index)
{
    if (index < 0 || index >= static_cast<int>(treeItems.size()))
        return;
    treeSelection = index;
    const std::uint32_t data = treeItems[static_cast<std::size_t>(index)].data;
    if (data != 0 && data != kCategoryItem)
        FillPartList(data);
}

// The list holds plain pointers to the library's own nodes, so the library must keep these parts
// for as long as the list is in use.
void CDlgTrain::FillPartList(std::uint32_t typeId)
{
    listParts.clear();
    listSelection = -1;
    listScroll = 0;
    CPartsLibrary& library = PartsCatalog().GetTrainPartsLibrary();
    // Library order is the newest first; the list is by key, equal keys
    // keeping that order.
    for (CLinkTree* node = library.GetHead(); node && listParts.size() < kMaxListParts; node = node->GetNext())
        if (auto* part = static_cast<CKZRTrainParts*>(node); part->typeId == typeId)
            listParts.push_back(part);
    std::stable_sort(listParts.begin(), listParts.end(),
                     [](const CKZRTrainParts* a, const CKZRTrainParts* b) { return a->key < b->key; });
}

// With treeScroll 5, a line height of 16 and a point 40 pixels below the top, the row is 5 + 40 /
// 16 = 7. The height test avoids a division by zero, and the space under the last row gives -1.
int CDlgTrain::TreeIndexAt(int x, int y) const
{
    if (!Inside(treeRect, x, y) || treeLineHeight <= 0)
        return -1;
    const int index = treeScroll + (y - treeRect.top) / treeLineHeight;
    return index < static_cast<int>(treeItems.size()) ? index : -1;
}

// Works like TreeIndexAt but by itemHeight: with rows of 58 pixels, a point 130 pixels below the
// top lies in row listScroll + 2.
int CDlgTrain::ListIndexAt(int x, int y) const
{
    if (!Inside(listRect, x, y) || itemHeight <= 0)
        return -1;
    const int index = listScroll + (y - listRect.top) / itemHeight;
    return index < static_cast<int>(listParts.size()) ? index : -1;
}

void CDlgTrain::AppendSelectedPart()
{
    if (!train || listSelection < 0 || listSelection >= static_cast<int>(listParts.size()))
        return;
    // The car count is the index just past the last car, so the part goes to the end.
    train->EditInsertCar(train->GetCarCount(), listParts[static_cast<std::size_t>(listSelection)]);
    DrawStrip();
    PaintStrip();
}

// StopDrag runs whether or not the part landed on the strip. It also redraws the strip, so the
// insert needs no DrawStrip of its own.
void CDlgTrain::DropListPart(int x, int y)
{
    if (train && dragState == 2 && dragPart && Inside(stripRect, x, y))
        train->EditInsertCar(CarIndexAt(x), dragPart);
    StopDrag();
}

// [SECTION] Strip

int CDlgTrain::CarIndexAt(int x) const
{
    if (cellWidth <= 0)
        return 0;
    // The scroll offset is turned into client pixels before the division: at scale 1.5, with
    // offset 200 and a point 160 pixels into the strip, (300 + 160) / 150 gives cell 3. The result
    // can lie past the last car.
    return (static_cast<int>(static_cast<float>(scrollOffset) * scale) + x - stripRect.left) / cellWidth;
}

void CDlgTrain::DrawStrip()
{
    if (!strip)
        return;
    Graphics g(*strip);
    g.Clear(0xFFFFFFFF);
    if (baseImage)
        g.DrawImage(*baseImage, 0, 0);
    const int count = train ? train->GetCarCount() : 0;
    // The strip holds 40 cars; the others are not drawn.
    for (int i = 0; i < count && i * kCarWidth < kStripWidth; ++i) {
        CTrainCar* car = train->GetCar(i);
        CKZRTrainParts* part = car ? car->part : nullptr;
        // A car without a picture leaves its cell blank instead of closing the gap, so cell
        // numbers stay equal to car indices.
        if (!part || !part->GetThumbnail())
            continue;
        const float x = static_cast<float>(i * kCarWidth);
        if (car->IsReversed()) {
            // Without a reversed picture the normal one is used; the mark drawn over it, if it was
            // loaded, still shows that the car is turned.
            const Bitmap* picture = part->GetReversedThumbnail() ? part->GetReversedThumbnail() : part->GetThumbnail();
            g.DrawImage(*picture, x, 0, kCarWidth, kStripHeight);
            if (revImage)
                g.DrawImage(*revImage, x + 80, 0, 16, 16);
        } else {
            g.DrawImage(*part->GetThumbnail(), x, 0, kCarWidth, kStripHeight);
        }
        g.DrawString(part->names[0].GetWide(), kFont, 10.0f, kTextColour, x + 6, 1, false);
    }
}

// Invalidates the whole client area, not the strip alone, which is why the tree and list handlers
// use it as well. Without a window it does nothing.
void CDlgTrain::PaintStrip()
{
    if (m_hwnd)
        InvalidateRect(m_hwnd, nullptr, FALSE);
}

bool CDlgTrain::OnOverviewClick(int x, int y)
{
    if (!Inside(overviewRect, x, y) || Width(overviewRect) <= 0)
        return false;
    // The click is mapped onto the bitmap's width, and the view starts 50 bitmap pixels before
    // that point, so a little of what precedes it is visible.
    scrollOffset = (x - overviewRect.left) * kStripWidth / Width(overviewRect) - 50;
    scrollOffset = std::clamp(scrollOffset, 0, std::max(0, kStripWidth - Width(stripRect)));
    PaintStrip();
    return true;
}

// [SECTION] Painting

LRESULT CDlgTrain::OnPaint(HWND hwnd)
{
    WindowPaint paint(hwnd);
    paint.BeginPaint();
    const int width = std::max(1, paint.ClientWidth());
    const int height = std::max(1, paint.ClientHeight());
    // Everything is drawn into a bitmap first and shown in one step, which avoids flicker. The
    // inner block ends the Graphics before EndPaint uses the bitmap.
    Bitmap back(width, height);
    {
        Graphics g(back);
        g.Clear(kFace);
        // Tree.
        g.FillRectangle(kWindow, treeRect.left, treeRect.top, Width(treeRect), Height(treeRect));
        for (int i = treeScroll; i < static_cast<int>(treeItems.size()); ++i) {
            const int y = treeRect.top + (i - treeScroll) * treeLineHeight;
            // Only whole lines are drawn, because the tree, unlike the part list, sets no clip.
            if (y + treeLineHeight > treeRect.bottom)
                break;
            const TreeItem& item = treeItems[static_cast<std::size_t>(i)];
            const float x = static_cast<float>(treeRect.left) + (4 + 16 * item.depth) * scale;
            if (i == treeSelection)
                g.FillRectangle(kHighlight, x - 2, y, Width(treeRect) - (x - treeRect.left), treeLineHeight);
            g.DrawString(item.text, u"Yu Gothic UI", 12 * scale, i == treeSelection ? kSelectedText : kTextColour, x,
                         y + 1, false);
        }
        g.DrawRectangle(kFrame, 1, treeRect.left, treeRect.top, Width(treeRect) - 1, Height(treeRect) - 1);
        // Part list: a row cut by the bottom edge shows only what lies inside.
        g.FillRectangle(kWindow, listRect.left, listRect.top, Width(listRect), Height(listRect));
        g.SetClip(listRect.left, listRect.top, Width(listRect), Height(listRect));
        for (int i = listScroll; i < static_cast<int>(listParts.size()); ++i) {
            const int top = listRect.top + (i - listScroll) * itemHeight;
            if (top >= listRect.bottom)
                break;
            CKZRTrainParts* part = listParts[static_cast<std::size_t>(i)];
            const bool selected = i == listSelection;
            if (selected)
                g.FillRectangle(kHighlight, listRect.left, top, Width(listRect), itemHeight);
            if (const Bitmap* picture = part->GetThumbnail())
                g.DrawImage(*picture, listRect.left + 4, top, itemWidth, itemHeight);
            const std::uint32_t colour = selected ? kSelectedText : kTextColour;
            const float tx = listRect.left + 204 * scale;
            const float ty = top + 2 * scale;
            g.DrawString(part->typeName.GetWide(), kFont, 10 * scale, colour, tx, ty, false);
            g.DrawString(part->name.GetWide(), kFont, 12 * scale, colour, tx, ty + 10 * scale, false);
            g.DrawString(part->names[2].GetWide(), kFont, 10 * scale, colour, tx, ty + 22 * scale, false);
            g.DrawString(part->names[1].GetWide(), kFont, 10 * scale, colour, tx, ty + 32 * scale, false);
        }
        g.ResetClip();
        g.DrawRectangle(kFrame, 1, listRect.left, listRect.top, Width(listRect) - 1, Height(listRect) - 1);
        // Strip: the visible part of the bitmap, then the whole of it in the
        // overview bar.
        if (strip && Width(stripRect) > 0) {
            // The strip is cut in bitmap pixels and enlarged on drawing: 600 client pixels at
            // scale 1.5 show 400. Near the bitmap's end less may be left, and the max below keeps
            // the cut-out at least one pixel wide.
            const int visible = std::min(kStripWidth - scrollOffset, static_cast<int>(Width(stripRect) / scale));
            Bitmap part(std::max(1, visible), kStripHeight);
            {
                Graphics pg(part);
                pg.DrawImage(*strip, static_cast<float>(-scrollOffset), 0);
            }
            g.DrawImage(part, stripRect.left, stripRect.top, static_cast<float>(visible) * scale, kStripHeight * scale);
            g.DrawImage(*strip, overviewRect.left, overviewRect.top, Width(overviewRect) - 1, Height(overviewRect) - 1);
            // Where a dragged car would go.
            if (dragState == 1) {
                // This is CarIndexAt reversed: cell 3 at scale 1.5 and offset 200 puts the mark 3
                // * 150 - 300 = 150 pixels from the strip's left edge.
                const float mark = stripRect.left + dragTo * cellWidth - scrollOffset * scale;
                g.FillRectangle(0xFFFF0000, mark - 1, stripRect.top, 2, kStripHeight * scale);
            }
            // The part of the formation the strip shows.
            const float ox = overviewRect.left + static_cast<float>(scrollOffset) * Width(overviewRect) / kStripWidth;
            const float ow = static_cast<float>(visible) * Width(overviewRect) / kStripWidth;
            g.DrawRectangle(0xFF0000FF, 1, ox, overviewRect.top, ow, Height(overviewRect) - 1);
        }
    }
    paint.EndPaint(back);
    return 0;
}

LRESULT CDlgTrain::OnSize(HWND hwnd, WPARAM sizeType, int, int)
{
    if (sizeType == SIZE_MINIMIZED || m_placing || IsLoadingRect())
        return 0;
    anchors.Relayout();
    anchors.GetControlRect(kTreeId, &treeRect);
    anchors.GetControlRect(kListId, &listRect);
    anchors.GetControlRect(kStripId, &stripRect);
    anchors.GetControlRect(kOverviewId, &overviewRect);
    // A wider strip shows more of the bitmap, so an offset that was valid may now run past the
    // end; it is pulled back to the last position that still fills the view.
    scrollOffset = std::clamp(scrollOffset, 0, std::max(0, kStripWidth - static_cast<int>(Width(stripRect) / scale)));
    InvalidateRect(hwnd, nullptr, FALSE);
    return 0;
}

// [SECTION] Mouse and timer

void CDlgTrain::StopDrag()
{
    // Ends both kinds of drag. The timer must go too, or the strip would keep scrolling with no
    // button held. The mouse capture is not released here, as LeftButtonUp does that before it
    // gets this far.
    dragState = 0;
    dragPart = nullptr;
    cursor = 0;
    if (m_hwnd)
        KillTimer(m_hwnd, kScrollTimer);
    DrawStrip();
    PaintStrip();
}

void CDlgTrain::LeftButtonDown(int x, int y, bool doubleClick)
{
    OnOverviewClick(x, y);
    if (Inside(stripRect, x, y)) {
        dragState = 1;
        dragFrom = dragTo = CarIndexAt(x);
        cursor = kCursorMove;
        if (m_hwnd) {
            // The capture lets moves and the release reach the dialog from outside its window,
            // which deleting a car by dragging it away depends on.
            SetCapture(m_hwnd);
            SetTimer(m_hwnd, kScrollTimer, 140, nullptr);
        }
        return;
    }
    if (const int line = TreeIndexAt(x, y); line >= 0) {
        SelectTreeItem(line);
        PaintStrip();
        return;
    }
    if (const int item = ListIndexAt(x, y); item >= 0) {
        listSelection = item;
        // The first press of a double click has already started a drag, and its release ended it.
        // This second press starts none, so the release that follows is ignored.
        if (doubleClick) {
            AppendSelectedPart();
            return;
        }
        // A press on a part starts its drag towards the strip.
        dragPart = listParts[static_cast<std::size_t>(item)];
        dragState = 2;
        cursor = kCursorPart;
        if (m_hwnd) {
            SetCapture(m_hwnd);
            SetTimer(m_hwnd, kScrollTimer, 250, nullptr);
        }
        PaintStrip();
    }
}

void CDlgTrain::PointerMove(int x, int y)
{
    if (dragState == 1) {
        if (Inside(stripRect, x, y)) {
            dragTo = CarIndexAt(x);
            cursor = kCursorMove;
            PaintStrip();
        } else {
            // dragTo is left alone, so the insertion mark stays at the last cell while the pointer
            // is outside.
            cursor = kCursorDelete;
        }
    } else if (dragState == 2 && Inside(stripRect, x, y)) {
        PaintStrip();
    }
}

void CDlgTrain::LeftButtonUp(int x, int y, bool control)
{
    if (dragState == 2) {
        ReleaseCapture();
        DropListPart(x, y);
        return;
    }
    if (dragState != 1)
        return;
    ReleaseCapture();
    if (train) {
        if (!Inside(stripRect, x, y)) {
            train->EditDeleteCar(dragFrom);
        } else {
            // After a press on cell 2 and a release on cell 4 the car moves from 2 to 4. With Ctrl
            // a new car with the same part goes in at 4 and the first one stays. A release on cell
            // 2 itself does nothing without Ctrl.
            dragTo = CarIndexAt(x);
            if (CTrainCar* car = train->GetCar(dragFrom)) {
                if (control)
                    train->EditInsertCar(dragTo, car->part);
                else if (dragTo != dragFrom)
                    train->EditMoveCar(dragFrom, dragTo);
            }
        }
    }
    StopDrag();
}

void CDlgTrain::RightButtonDown(int x, int y)
{
    OnOverviewClick(x, y);
    if (train && Inside(stripRect, x, y))
        train->EditTurnCar(CarIndexAt(x));
    dragState = 0;
    DrawStrip();
    PaintStrip();
}

void CDlgTrain::WheelTurn(int x, int y, int delta)
{
    // Only the wheel's direction counts, not its distance: a message moves the tree by three lines
    // or the list by one part. The limits let the last row reach the top but not leave, and for an
    // empty list max(0, -1) gives 0.
    const int steps = delta > 0 ? -1 : 1;
    if (Inside(treeRect, x, y))
        treeScroll = std::clamp(treeScroll + steps * 3, 0, std::max(0, static_cast<int>(treeItems.size()) - 1));
    else if (Inside(listRect, x, y))
        listScroll = std::clamp(listScroll + steps, 0, std::max(0, static_cast<int>(listParts.size()) - 1));
    PaintStrip();
}

// Scrolls while a drag holds the pointer at or beyond the left or right end of the strip, level
// with it, so that hidden cells can be reached.
void CDlgTrain::OnTimerTick(int cursorX, int cursorY)
{
    if (cursorY < stripRect.top || cursorY > stripRect.bottom)
        return;
    const int step = static_cast<int>(50 * scale);
    if (cursorX <= stripRect.left)
        scrollOffset = std::max(0, scrollOffset - step);
    else if (cursorX >= stripRect.right)
        scrollOffset = std::min(std::max(0, kStripWidth - static_cast<int>(Width(stripRect) / scale)),
                                scrollOffset + step);
    PaintStrip();
}

INT_PTR CDlgTrain::DialogProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    // The signed macros matter during a capture, where a point left of or above the client area
    // has negative coordinates: -5 must not turn into 65531. For messages that carry no position
    // the two values mean nothing.
    const int x = GET_X_LPARAM(lParam);
    const int y = GET_Y_LPARAM(lParam);
    switch (msg) {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
        LeftButtonDown(x, y, msg == WM_LBUTTONDBLCLK);
        return TRUE;
    case WM_LBUTTONUP:
        LeftButtonUp(x, y, (wParam & MK_CONTROL) != 0 || IsModifierKeyDown(VK_CONTROL));
        return TRUE;
    case WM_MOUSEMOVE:
        PointerMove(x, y);
        return TRUE;
    case WM_RBUTTONDOWN:
        RightButtonDown(x, y);
        return TRUE;
    case WM_MOUSEWHEEL: {
        POINT p{x, y};
        // Unlike the button and move messages, the wheel message carries screen coordinates.
        ScreenToClient(hwnd, &p);
        WheelTurn(p.x, p.y, GET_WHEEL_DELTA_WPARAM(wParam));
        return TRUE;
    }
    case WM_TIMER:
        if (wParam == kScrollTimer) {
            POINT p{};
            // A timer message has no position, so the pointer is asked for its own.
            GetCursorPos(&p);
            ScreenToClient(hwnd, &p);
            OnTimerTick(p.x, p.y);
        }
        return TRUE;
    case WM_GETMINMAXINFO: {
        auto* info = reinterpret_cast<MINMAXINFO*>(lParam);
        // Until the anchors know the initial size, the limits stay as the system set them;
        // afterwards the window cannot be dragged smaller than it first was.
        if (info && anchors.GetInitialWidth() > 0) {
            info->ptMinTrackSize.x = anchors.GetInitialWidth();
            info->ptMinTrackSize.y = anchors.GetInitialHeight();
        }
        return TRUE;
    }
    case WM_SETCURSOR:
        if (cursor != 0) {
            SetCursor(LoadCursorW(nullptr, cursor));
            return TRUE;
        }
        return FALSE;
    default:
        return CDialog::DialogProc(hwnd, msg, wParam, lParam);
    }
}

// [SECTION] Commands

LRESULT CDlgTrain::OnCommand(HWND hwnd, int id, HWND, UINT)
{
    switch (id) {
    case IDOK: {
        RECT r{};
        // The outer rectangle in screen pixels is stored, the same measure MoveWindow takes when
        // OnInitDialog restores it.
        GetWindowRect(hwnd, &r);
        RegWriteDword(kProgramSubKey, u"train_dlg_dx", static_cast<std::uint32_t>(r.right - r.left));
        RegWriteDword(kProgramSubKey, u"train_dlg_dy", static_cast<std::uint32_t>(r.bottom - r.top));
        RegWriteDword(kProgramSubKey, u"train_dlg_x0", static_cast<std::uint32_t>(r.left));
        RegWriteDword(kProgramSubKey, u"train_dlg_y0", static_cast<std::uint32_t>(r.top));
        if (train)
            train->UpdateFormation();
        result = true;
        EndDialog(hwnd, IDOK);
        return 0;
    }
    case IDCANCEL:
        // Cancel only changes the returned flag: edits already passed to the train are not taken
        // back here, and the placement is not saved.
        result = false;
        EndDialog(hwnd, IDCANCEL);
        return 0;
    case kSaveId:
        if (train)
            train->SaveFormationDialog(hwnd);
        // Saving needs no new strip, so the redraw after the switch is skipped; loading and
        // clearing break out to reach it.
        return 0;
    case kLoadId:
        if (train)
            train->OpenFormationDialog(hwnd);
        break;
    case kClearId:
        if (train)
            train->EditClearCars();
        break;
    default:
        return 0;
    }
    DrawStrip();
    PaintStrip();
    return 0;
}
