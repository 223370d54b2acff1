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
#include "core/text/ui_text.h"
#include "editor/clone_windows.h"
#include "editor/document_view.h"
#include "layout/document/core/document.h"
#include "layout/objects/base/object/layout_object.h"
#include "platform/input/keys.h"
#include "platform/windows/window.h"
#include "shell/document_window.h"
#include "shell/main_win.h"
#include "shell/popup_menu.h"

using namespace platform;

namespace {

constexpr int kSeparatorId = 9999;
constexpr int kMenuCapacity = 128;

struct MenuRow {
    int id;
    // The row's text: a UI text number, so the text follows the user's
    // language, or a text of its own that stays as it is.
    int uiText;
    const char16_t* fixedText;
};

constexpr MenuRow Row(int id, int uiText)
{
    return {id, uiText, nullptr};
}
constexpr MenuRow FixedRow(int id, const char16_t* text)
{
    return {id, 0, text};
}
constexpr MenuRow kSeparator = {kSeparatorId, 0, nullptr};

constexpr MenuRow kEmptySelectionMenu[] = {
    Row(270, 1690), // 地形表示切替
    Row(271, 1691), // 全選択
    Row(272, 1692), // 範囲外選択
    Row(216, 1693), // ペースト
};

constexpr MenuRow kSeveralObjectsMenu[] = {
    Row(102, 1694), // 時計周り回転(15)
    Row(103, 1695), // 反時計周り回転(15)
    Row(112, 1696), // 時計周り回転(90)
    Row(113, 1697), // 反時計周り回転(90)
    Row(100, 1698), // 時計周り回転(1)
    Row(101, 1699), // 反時計周り回転(1)
    Row(104, 1700), // 時計周り回転(22.5)
    Row(105, 1701), // 反時計周り回転(22.5)
    Row(114, 1702), // 回転(180)
    kSeparator,
    Row(210, 1703), // 高度固定設定
    Row(211, 1704), // 高度固定解除
    Row(212, 1705), // 数値移動...
    FixedRow(226, u"地下ライト有効"),
    FixedRow(227, u"地下ライト無効"),
    kSeparator,
    Row(214, 1706), // 切り取り
    Row(215, 1707), // コピー
    Row(216, 1693), // ペースト
    Row(213, 1708), // 複製
    FixedRow(225, u"クローン"),
    Row(217, 1709), // レイヤー変更
    Row(218, 1710), // グループ作成
    Row(219, 1711), // グループ解除
    kSeparator,
    Row(220, 1712), // 削除
    kSeparator,
    Row(202, 1713), // 整列(左)
    Row(204, 1714), // 整列(左右中央)
    Row(203, 1715), // 整列(右)
    Row(206, 1716), // 整列(左右原点)
    Row(200, 1717), // 整列(上)
    Row(205, 1718), // 整列(上下中央)
    Row(201, 1719), // 整列(下)
    Row(207, 1720), // 整列(上下原点)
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
        if (row.id == kSeparatorId) {
            item.type = 3;
            continue;
        }
        item.type = 1;
        // The language's texts stay in place until the language changes,
        // and the table is filled anew before every popup.
        item.text = row.fixedText ? row.fixedText : UiTextOrBuiltin(row.uiText).c_str();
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

void CAPDocumentView::CloseContextMenuOnEscape()
{
    if (m_popup && m_popup->IsOpen() && ImGui::IsKeyPressed(VK_ESCAPE, false))
        m_popup->Close();
}

bool CAPDocumentView::TakePressClosingContextMenu(bool left, bool right, bool middle)
{
    const bool down[3] = {left, right, middle};
    const bool held[3] = {m_leftHeld, m_rightHeld, m_middleHeld};
    bool taken = false;
    for (int button = 0; button < 3; ++button) {
        if (!down[button]) {
            m_menuClosingPress[button] = false;
            continue;
        }
        // The menu never holds the mouse for sure (a display may refuse it
        // the grab): a press reaching the plan while it is up closes it.
        if (!held[button] && !m_menuClosingPress[button] && m_popup && m_popup->IsOpen()) {
            m_popup->Close();
            m_menuClosingPress[button] = true;
        }
        taken = taken || m_menuClosingPress[button];
    }
    return taken;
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
