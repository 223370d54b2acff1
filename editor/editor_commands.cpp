// The construction tool's context menu and the route of editor command ids:
// a menu, tool box or key command reaches the document's editor command
// table first, then the single selected object's own commands, then the
// view's table (document_view.cpp). The menu is the owner-drawn popup; the
// chosen id comes back to the main window as a window command and takes the
// same route.
#include <imgui.h>

#include <iterator>

#include "core/app/app_base.h"
#include "core/app/app_settings.h"
#include "editor/clone_windows.h"
#include "editor/document_view.h"
#include "layout/document/document.h"
#include "layout/objects/base/layout_object.h"
#include "platform/window.h"
#include "shell/document_window.h"
#include "shell/main_win.h"
#include "shell/popup_menu.h"

using namespace platform;

namespace {

constexpr int kSeparatorId = 9999;
constexpr int kMenuCapacity = 128;

struct MenuRow {
    int id;
    const char16_t* text; // null: a separator
};

constexpr MenuRow kEmptySelectionMenu[] = {
    {270, u"地形表示切替"},
    {271, u"全選択"},
    {272, u"範囲外選択"},
    {216, u"ペースト"},
};

constexpr MenuRow kSeveralObjectsMenu[] = {
    {102, u"時計周り回転(15)"},   {103, u"反時計周り回転(15)"},
    {112, u"時計周り回転(90)"},   {113, u"反時計周り回転(90)"},
    {100, u"時計周り回転(1)"},    {101, u"反時計周り回転(1)"},
    {104, u"時計周り回転(22.5)"}, {105, u"反時計周り回転(22.5)"},
    {114, u"回転(180)"},          {kSeparatorId, nullptr},
    {210, u"高度固定設定"},       {211, u"高度固定解除"},
    {212, u"数値移動..."},        {226, u"地下ライト有効"},
    {227, u"地下ライト無効"},     {kSeparatorId, nullptr},
    {214, u"切り取り"},           {215, u"コピー"},
    {216, u"ペースト"},           {213, u"複製"},
    {225, u"Clone..."},           {217, u"レイヤー変更"},
    {218, u"グループ作成"},       {219, u"グループ解除"},
    {kSeparatorId, nullptr},      {220, u"削除"},
    {kSeparatorId, nullptr},      {202, u"整列(左)"},
    {204, u"整列(左右中央)"},     {203, u"整列(右)"},
    {206, u"整列(左右原点)"},     {200, u"整列(上)"},
    {205, u"整列(上下中央)"},     {201, u"整列(下)"},
    {207, u"整列(上下原点)"},
};

// The one table every view refills before its popup.
PopupMenuItem g_menuItems[kMenuCapacity];

template <std::size_t N>
int FillRows(const MenuRow (&rows)[N], PopupMenuItem* items, int capacity)
{
    int n = 0;
    for (const MenuRow& row : rows) {
        if (n + 1 >= capacity)
            break;
        PopupMenuItem& item = items[n++];
        item = PopupMenuItem{};
        item.commandId = row.id;
        item.type = row.text ? 1 : 3;
        item.text = row.text;
    }
    items[n] = PopupMenuItem{};
    return n;
}

CKZRData* SingleSelectedObject(CKZRDocument& document)
{
    CTreeContent* leaf = nullptr;
    if (document.Tree().GetSingleSelection(&leaf) != 1 || !leaf)
        return nullptr;
    return leaf->GetObject();
}

} // namespace

const PopupMenuItem* CAPDocumentView::GetContextMenuItems()
{
    return g_menuItems;
}

void ShowNumericMoveWindow(bool on)
{
    if (CAppBase* app = CAppBase::Get())
        app->MutableSettings().dispMoveWin = on;
}

int CAPDocumentView::FillContextMenu(bool forSelection, PopupMenuItem* items, int capacity)
{
    if (!items || capacity < 1)
        return 0;
    items[0] = PopupMenuItem{};
    if (!m_document)
        return 0;
    CTreeContent* leaf = nullptr;
    const int selected = forSelection ? m_document->Tree().GetSingleSelection(&leaf) : 0;
    if (selected == 1 && leaf && leaf->GetObject()) {
        // The object writes its own rows (the longest tables objects write
        // stay well under our capacity).
        for (int i = 0; i < capacity; ++i)
            items[i] = PopupMenuItem{};
        PopupMenuItem* end = leaf->GetObject()->GetPopupMenu(items);
        const int n = end ? static_cast<int>(end - items) : 0;
        if (n >= 0 && n < capacity)
            items[n] = PopupMenuItem{};
        return n < 0 ? 0 : (n < capacity ? n : capacity - 1);
    }
    if (selected >= 1)
        return FillRows(kSeveralObjectsMenu, items, capacity);
    return FillRows(kEmptySelectionMenu, items, capacity);
}

void CAPDocumentView::ShowContextMenu(bool forSelection)
{
    if (m_drag.inProgress)
        return;
    // ImGui must not see the press that opened the menu. The view keeps the
    // button as held, so the menu opens once per press.
    ImGui::GetIO().MouseDown[1] = false;
    if (!m_document)
        return;
    FillContextMenu(forSelection, g_menuItems, kMenuCapacity);
    CAppBase* app = CAppBase::Get();
    CMainWin* main = app ? GetMainWin(*app) : nullptr;
    if (!main) {
        // Without a main window the menu has no owner to send its command
        // to; the table stays filled for whoever asks.
        return;
    }
    if (!m_popup)
        m_popup = std::make_unique<CPopupMenu>(static_cast<HINSTANCE>(app->GetInstance()));
    m_popup->Create(200, main, g_menuItems);
    const RECT& place = m_host.GetPlaceRect();
    POINT at{place.left + CursorX(), place.top + CursorY()};
    ClientToScreen(main->GetHandle(), &at);
    m_popup->Popup(at.x, at.y, 0);
}

void CAPDocumentView::RequestGeometryPanel()
{
    if (CAppBase* app = CAppBase::Get()) {
        app->SetToolWindowRequest(true);
        app->AutoShowToolWindow(2);
    }
    m_openToolOptions = true;
    m_openGeometryPanel = true;
    m_openPropertyPanel = false;
}

void CAPDocumentView::RequestPropertyPanel()
{
    if (CAppBase* app = CAppBase::Get()) {
        app->SetToolWindowRequest(true);
        app->AutoShowToolWindow(2);
    }
    m_openToolOptions = true;
    m_openPropertyPanel = true;
    m_openGeometryPanel = false;
}

bool CAPDocumentView::ExecDocumentCommand(int id)
{
    if (!m_document)
        return false;
    switch (id) {
    case 212:
        ShowNumericMoveWindow(true);
        return true;
    case 221:
        RequestPropertyPanel();
        return true;
    case 222:
        RequestGeometryPanel();
        return true;
    case 217:
        OpenLayerChangeWindow();
        return true;
    case 225:
        // The id still goes on to the selected object, which ignores it.
        OpenCloneWindow();
        break;
    case 270:
        m_landDisplayWanted = !m_landDisplayWanted;
        m_landDisplay = m_document->GetEditMode() == kModeLand ? true : m_landDisplayWanted;
        return true;
    default:
        break;
    }
    if (m_document->RunKeyCommand(id))
        return true;
    CKZRData* single = SingleSelectedObject(*m_document);
    return single && single->OnCommand(id);
}
