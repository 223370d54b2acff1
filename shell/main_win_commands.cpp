// The main window's command table: the menu bar, the tool box buttons, the
// key shortcuts, what each command of the main window does, and the one list
// of commands whose owners are not built yet.
//
// Index
//   [SECTION] Tables
//   [SECTION] Commands not built yet
//   [SECTION] Menu bar and language texts
//   [SECTION] Key shortcuts
//   [SECTION] OnCommand
#include "shell/main_win_commands.h"

#include <algorithm>
#include <set>

#include "core/app/app_base.h"
#include "core/app/user_settings_file.h"
#include "core/base/app_log.h"
#include "core/image/bitmap_utils.h"
#include "core/io/file_paths.h"
#include "core/io/registry_settings.h"
#include "core/text/language.h"
#include "core/text/ui_text.h"
#include "layout/document/app_documents.h"
#include "layout/document/document.h"
#include "platform/input/keys.h"
#include "platform/system/desktop.h"
#include "platform/windows/file_dialog.h"
#include "platform/windows/menu.h"
#include "shell/container_dialogs.h"
#include "shell/dlg_about.h"
#include "shell/document_window.h"
#include "shell/main_win.h"
#include "shell/package_list_opener.h"
#include "shell/palettes.h"
#include "shell/small_dialogs.h"
#include "shell/window_tab.h"
#include "shell/window_toolbox.h"

using namespace platform;

// [SECTION] Tables

const std::vector<MainMenuEntry>& MainMenuEntries()
{
    // Row order carries the structure. A row with bar set starts a new menu, and the rows after it
    // belong to that menu until the next bar row. A row with id 0 and no bar is a blank entry
    // between groups. A uiText of 0, as on 32913, means no language text exists, so the resource
    // text stays on screen.
    static const std::vector<MainMenuEntry> entries = {
        {0, u"ファイル", 1858, true},
        {32774, u"新規レイアウト作成", 1864},
        {32776, u"レイアウトを開く", 1865},
        {32778, u"最近のレイアウト", 1866},
        {0},
        {32780, u"上書き保存", 1867},
        {32782, u"名前をつけて保存", 1868},
        {0},
        {32888, u"レイアウトを閉じる", 1870},
        {0},
        {32784, u"印刷", 1871},
        {32912, u"Export SVG", 1869},
        {32786, u"コンテナ管理", 1872},
        {0},
        {32790, u"レイアウター終了", 1873},
        {0, u"編集", 1859, true},
        {32792, u"元に戻す", 1874},
        {0},
        {32794, u"切り取り", 1875},
        {32805, u"コピー", 1876},
        {32806, u"貼り付け", 1877},
        {32807, u"複製", 1878},
        {32913, u"クローン", 0},
        {32808, u"削除", 1879},
        {0},
        {32809, u"全選択", 1880},
        {32866, u"範囲外選択", 1881},
        {32865, u"選択解除", 1882},
        {0, u"KZRCLOUD", 1860, true},
        {32822, u"アカウント", 1883},
        {0},
        {32823, u"自作車両管理", 1884},
        {0, u"レイアウト", 1861, true},
        {32841, u"レイアウトサイズ", 1889},
        {32895, u"地形テクスチャー管理", 1890},
        {0},
        {32849, u"部品リスト", 1891},
        {32850, u"製品リスト", 1892},
        {32896, u"極性試験", 1893},
        {32911, u"部品リプレース", 0},
        {0, u"表示", 1862, true},
        {32858, u"100%表示", 1894},
        {32863, u"拡大", 1895},
        {32864, u"縮小", 1896},
        {0},
        {32889, u"タブの複製", 1897},
        {32890, u"すべてのタブを閉じる", 1898},
        {0},
        {32914, u"パレット/ツール表示初期化", 0},
        {0, u"ヘルプ", 1863, true},
        {32855, u"操作マニュアル", 1899},
        {32856, u"スクリプトマニュアル", 1900},
        {0},
        {32902, u"Language (inactive)", 0},
        {32700, u"バージョン情報", 1901},
    };
    return entries;
}

// Pairs command ids with text numbers for ApplyLanguageTexts. Bar rows are left out because they
// have no id of their own and are renamed by position instead.
const std::vector<MenuTextRow>& MenuTextRows()
{
    static const std::vector<MenuTextRow> rows = [] {
        std::vector<MenuTextRow> list;
        for (const MainMenuEntry& e : MainMenuEntries())
            if (!e.bar && e.id && e.uiText)
                list.push_back({e.id, e.uiText});
        // MainMenuEntries holds none of these four ids. Listing them is harmless to a menu without
        // them, because ApplyLanguageTexts checks that an id is present before it changes the
        // text.
        for (const MenuTextRow row :
             {MenuTextRow{32824, 1885}, MenuTextRow{32825, 1886}, MenuTextRow{32826, 1887}, MenuTextRow{32827, 1888}})
            list.push_back(row);
        return list;
    }();
    return rows;
}

const std::vector<ToolBoxEntry>& ToolBoxEntries()
{
    // A flags value of 8 marks a separator, whose small id (1 to 4) is no command. The label comes
    // from uiText when that text exists and otherwise from the fixed label: 501 has uiText 0 and
    // so shows its own label, while 517 has neither and stays without one.
    static const std::vector<ToolBoxEntry> entries = {
        {500, u"TOOLBOX_CONST0", u"TOOLBOX_CONST1", 0, 6},
        {501, u"TOOLBOX_SCALE0", u"TOOLBOX_SCALE1", 0, 0, u"計測"},
        {502, u"TOOLBOX_L_ADD0", u"TOOLBOX_L_ADD1", 0, 7},
        {503, u"TOOLBOX_L_DEC0", u"TOOLBOX_L_DEC1", 0, 8},
        {504, u"TOOLBOX_L_SMOOTH0", u"TOOLBOX_L_SMOOTH1", 0, 9},
        {505, u"TOOLBOX_L_PLANE0", u"TOOLBOX_L_PLANE1", 0, 10},
        {506, u"TOOLBOX_L_TEX0", u"TOOLBOX_L_TEX1", 0, 11},
        {507, u"TOOLBOX_L_ALPHA0", u"TOOLBOX_L_ALPHA1", 0, 12},
        {508, u"TOOLBOX_L_DRILL0", u"TOOLBOX_L_DRILL1", 0, 13},
        {509, u"TOOLBOX_LINE0", u"TOOLBOX_LINE1", 0, 14},
        {510, u"TOOLBOX_LABEL0", u"TOOLBOX_LABEL1", 0, 15},
        {1, u"TOOLBOX_SEPA", u"TOOLBOX_SEPA", 8},
        {511, u"TOOLBOX_TOOLS0", u"TOOLBOX_TOOLS1", 1, 16},
        {512, u"TOOLBOX_TOOLS0", u"TOOLBOX_TOOLS1", 1, 17},
        {2, u"TOOLBOX_SEPA", u"TOOLBOX_SEPA", 8},
        {513, u"TOOLBOX_TEST0", u"TOOLBOX_TEST1", 1, 18},
        {514, u"TOOLBOX_DRIVE0", u"TOOLBOX_DRIVE1", 1, 19},
        {3, u"TOOLBOX_SEPA", u"TOOLBOX_SEPA", 8},
        {515, u"TOOLBOX_SHOP0", u"TOOLBOX_SHOP1", 1, 20},
        {524, u"TOOLBOX_QJINFO0", u"TOOLBOX_QJINFO1", 1, 0, u"パッケージ"},
        {4, u"TOOLBOX_SEPA", u"TOOLBOX_SEPA", 8},
        {517, u"TOOLBOX_MANUAL0", u"TOOLBOX_MANUAL0", 1, 0, nullptr},
    };
    return entries;
}

const std::vector<ShortcutEntry>& ShortcutEntries()
{
    // Each row gives key, Ctrl, Shift and command id. A key may appear twice when the Shift value
    // differs: S without Shift gives 32780, S with Shift gives 32782. The rows for G carry 32897
    // and 32898, which stand in neither the menu nor the tool box table.
    static const std::vector<ShortcutEntry> entries = {
        {'A', true, false, 32809},        {'C', true, false, 32805}, {'D', true, false, 32807},
        {'G', true, false, 32897},        {'N', true, false, 32774}, {'O', true, false, 32776},
        {'S', true, false, 32780},        {'V', true, false, 32806}, {'X', true, false, 32794},
        {'Z', true, false, 32792},        {'S', true, true, 32782},  {'G', true, true, 32898},
        {VK_DELETE, false, false, 32808},
    };
    return entries;
}

// [SECTION] Commands not built yet

const std::vector<UnavailableCommand>& UnavailableCommands()
{
    // Every command of the tables is built; an id listed here would answer
    // "Not available yet" with its owner and be greyed in the menu.
    static const std::vector<UnavailableCommand> commands;
    return commands;
}

// A null result means the id is not listed. RegisterMainMenu uses the answer to grey an item and
// OnCommand uses it to word the status text, so one row in the list drives both.
const char16_t* UnavailableCommandOwner(int id)
{
    for (const UnavailableCommand& c : UnavailableCommands())
        if (c.id == id)
            return c.owner;
    return nullptr;
}

std::vector<int> AllMainCommandIds()
{
    // These three ids appear in none of the tables but are handled in RunMainCommand, so they have
    // to be added by hand. The set drops ids that several tables share, such as 32809 in the menu
    // and the shortcuts, and returns them in ascending order.
    std::set<int> ids = {599, 32788, 32892};
    for (const MainMenuEntry& e : MainMenuEntries())
        if (!e.bar && e.id)
            ids.insert(e.id);
    // Separator rows are skipped because their ids 1 to 4 only tell the rows apart and would
    // otherwise be reported as commands.
    for (const ToolBoxEntry& e : ToolBoxEntries())
        if (e.flags != 8)
            ids.insert(e.id);
    for (const ShortcutEntry& e : ShortcutEntries())
        ids.insert(e.id);
    return {ids.begin(), ids.end()};
}

// [SECTION] Menu bar and language texts

namespace {

// Number 0 and numbers outside the loaded table give an empty string, which callers take as "keep
// the text already there". The empty string is static because the function returns a reference.
const std::u16string& Text(int number)
{
    static const std::u16string empty;
    return number > 0 && number < static_cast<int>(UiTextW.size()) ? UiTextW[number] : empty;
}

} // namespace

// The menu resource as a template, registered once.
void RegisterMainMenu()
{
    static bool registered = false;
    if (registered)
        return;
    registered = true;
    MenuTemplate bar;
    for (const MainMenuEntry& e : MainMenuEntries()) {
        if (e.bar) {
            // The item list starts empty and is filled by the rows that follow, through bar.back()
            // below.
            bar.push_back(MenuItemTemplate{e.resourceText, 0, 0, {}});
            continue;
        }
        // A row ahead of the first bar row has no menu to go into, and back() on an empty bar
        // would be undefined.
        if (bar.empty())
            continue;
        // For a row with id 0 the item is added just as constructed, without text or id, which
        // keeps the blank entry at its place between the groups.
        MenuItemTemplate item;
        if (e.id) {
            item.text = e.resourceText;
            item.id = static_cast<UINT>(e.id);
            // A command nothing carries out yet is shown greyed.
            if (UnavailableCommandOwner(e.id))
                item.flags = MF_GRAYED;
        }
        bar.back().items.push_back(item);
    }
    RegisterMenuTemplate(MAKEINTRESOURCEW(kMainMenuResource), bar);
}

// Puts the texts of the current language on the tab title, the tool box and the menu. It can be
// called again after each language change: the menu template is registered only the first time,
// and the tool box is emptied before it is refilled.
void CMainWin::ApplyLanguageTexts()
{
    RegisterMainMenu();
    UpdateTabTitle();
    if (GetMainWin(*CAppBase::Get()))
        BuildToolBox();
    // The tab title and tool box are already done here, so a window not yet created, or one
    // without a menu, only misses the menu part.
    HMENU menu = m_hwnd ? GetMenu(m_hwnd) : nullptr;
    if (!menu)
        return;
    // Counts the menus of the bar from 0, so the second bar row is changed at position 1. Every
    // bar row needs a uiText number, since a row without one is skipped before the count moves on.
    int position = 0;
    for (const MainMenuEntry& e : MainMenuEntries()) {
        if (!e.bar || !e.uiText)
            continue;
        if (!Text(e.uiText).empty())
            ModifyMenuW(menu, static_cast<UINT>(position), MF_BYPOSITION | MF_STRING, 0, Text(e.uiText).c_str());
        // Moves on even when the text was empty and nothing was changed, so that the later menus
        // still get their own texts.
        ++position;
    }
    for (const MenuTextRow& row : MenuTextRows()) {
        if (Text(row.uiText).empty())
            continue;
        // An id the menu does not hold takes no text.
        const UINT state = GetMenuState(menu, static_cast<UINT>(row.id), MF_BYCOMMAND);
        if (state == 0xFFFFFFFFu)
            continue;
        // ModifyMenuW replaces the item's state along with its text, so the grey bit is carried
        // over from the old state. Without it a greyed command would look available after a
        // language change. The id is passed a second time as the id of the changed item.
        ModifyMenuW(menu, static_cast<UINT>(row.id), MF_BYCOMMAND | MF_STRING | (state & MF_GRAYED),
                    static_cast<UINT_PTR>(row.id), Text(row.uiText).c_str());
    }
    // Windows does not repaint the menu bar by itself after its items change.
    DrawMenuBar(m_hwnd);
}

void CMainWin::BuildToolBox()
{
    if (!m_toolBox)
        return;
    // A second call, as after a language change, would otherwise add every button again behind the
    // old ones.
    m_toolBox->ClearItems();
    // Both buffers are refilled for every row, so the pointers handed to AddItem hold only until
    // the next row is loaded. The two flags decide whether a pointer is passed at all; a missing
    // normal picture is logged and the item is still added.
    std::vector<unsigned char> normal, selected;
    for (const ToolBoxEntry& e : ToolBoxEntries()) {
        const bool hasNormal = LoadImageResourceBytes(e.image0, u"PNG", normal);
        const bool hasSelected = LoadImageResourceBytes(e.image1, u"PNG", selected);
        if (!hasNormal)
            BootLog().PrintW(u"tool box picture %s not found", e.image0);
        CToolBoxItem* item = m_toolBox->AddItem(e.id, e.flags, hasNormal ? normal.data() : nullptr, normal.size(),
                                                hasSelected ? selected.data() : nullptr, selected.size());
        if (e.flags == CToolBoxItem::kSeparator)
            continue;
        // The language text wins over the fixed label, which serves as the fallback when the text
        // is missing or empty. With neither, the item gets no label.
        if (e.uiText && !Text(e.uiText).empty())
            item->SetLabel(Text(e.uiText));
        else if (e.label)
            item->SetLabel(e.label);
    }
    // Emptying the box discarded the old items, so each rebuild ends with the first button, 500,
    // selected.
    m_toolBox->Select(500);
    m_toolBox->Redraw();
}

// [SECTION] Key shortcuts

int ShortcutCommand(int virtualKey, bool ctrl, bool shift, bool alt, bool imguiWantsKeyboard)
{
    // Save is the one shortcut that still works while ImGui wants the keyboard. Every other match,
    // Ctrl+Shift+S (32782) included, then gives 0.
    constexpr int kSave = 32780;
    // "Ctrl" is Ctrl down with Alt up.
    const bool ctrlOnly = ctrl && !alt;
    // A row whose key fits but whose modifiers do not must not end the search. For Ctrl+Shift+S
    // the first S row fails on Shift, and the loop goes on to the second S row and returns 32782.
    for (const ShortcutEntry& e : ShortcutEntries()) {
        if (e.virtualKey != virtualKey)
            continue;
        // Ctrl rows need Ctrl without Alt and an exact Shift match, so Ctrl+Alt+C, which is also
        // what AltGr+C reports, gives 0. Rows without Ctrl accept no modifier at all: Shift+Delete
        // does not delete.
        if (e.ctrl ? (ctrlOnly && e.shift == shift) : (!ctrl && !shift && !alt))
            return !imguiWantsKeyboard || e.id == kSave ? e.id : 0;
    }
    return 0;
}

bool CMainWin::MapShortcutKey(int virtualKey)
{
    // A missing document window counts as ImGui not wanting the keyboard.
    const int id = ShortcutCommand(virtualKey, IsModifierKeyDown(VK_CONTROL), IsModifierKeyDown(VK_SHIFT),
                                   IsModifierKeyDown(VK_MENU), m_docWin && m_docWin->ImGuiWantsKeyboard());
    // False tells the caller that the key is no shortcut at this moment.
    if (!id)
        return false;
    // The shortcut takes the same WM_COMMAND route as a menu choice, so the checks in OnCommand
    // apply to it too. SendMessageW returns only after the command has run. The result is true
    // even if OnCommand ignored the command.
    SendMessageW(m_hwnd, WM_COMMAND, static_cast<WPARAM>(id), 0);
    return true;
}

// [SECTION] OnCommand

namespace {

// The web pages of the help menu and the tool box. Their addresses are
// settings, like every address of the program's servers; a page that is not
// set or that the desktop does not open is logged and nothing else is said.
struct WebPage {
    int id;
    const char16_t* setting;
};
// Several commands may share a setting: the manual in the help menu (32855) and the tool box
// button 517 read the same one. These ids are taken before the switch in RunMainCommand, so a case
// for them there would never run.
constexpr WebPage kWebPages[] = {
    {32855, u"NetManualPageUrl"},
    {32856, u"NetScriptManualPageUrl"},
    {515, u"NetShopPageUrl"},
    {517, u"NetManualPageUrl"},
};

// The result says whether the id belongs to a web page, not whether the page opened. A failure
// therefore still counts as handled, and the id is not offered to the later handlers.
bool OpenWebPageOfCommand(int id)
{
    for (const WebPage& page : kWebPages) {
        if (page.id != id)
            continue;
        const std::u16string url = ReadUserSettingText(page.setting);
        if (url.empty())
            BootLog().PrintW(u"command %d: no web page address in the setting %s", id, page.setting);
        else if (!OpenWebUrl(url))
            BootLog().PrintW(u"command %d: the web page was not opened [%s]", id, url.c_str());
        return true;
    }
    return false;
}

} // namespace

// Offers the command to its handlers in a fixed order: the main window, the document window's
// view, the list of unavailable commands and last the default window procedure. The first one that
// accepts it ends the search, so an id handled in RunMainCommand never reaches the view.
LRESULT CMainWin::OnCommand(HWND hwnd, int id, HWND control, UINT code)
{
    // While the tools are disabled every command is swallowed here, including save and exit,
    // whether it came from the menu, the tool box or a shortcut.
    if (!m_toolsEnabled) {
        BootLog().PrintW(u"command %d ignored: tools disabled", id);
        return 0;
    }
    if (RunMainCommand(id))
        return 0;
    // Ids without a case in RunMainCommand, such as undo (32792) or the tool buttons 500 to 510,
    // get their chance here.
    if (m_docWin && m_docWin->OnViewCommand(id))
        return 0;
    if (const char16_t* owner = UnavailableCommandOwner(id)) {
        BootLog().PrintW(u"command %d not available yet: needs %s", id, owner);
        const std::u16string text = u"Not available yet (" + std::u16string(owner) + u")";
        SetStatusText(text.c_str(), 2.0f);
        return 0;
    }
    // The id and the notification code were split before this call, so they are packed again into
    // the low and high word that DefWindowProcW expects.
    return DefWindowProcW(hwnd, WM_COMMAND, MAKEWPARAM(id, static_cast<int>(code)), reinterpret_cast<LPARAM>(control));
}

// True means the id belongs to the main window, even if the present state kept it from doing
// anything. Select all in viewer mode, for example, does nothing and still returns true, so
// OnCommand does not pass it on to the view.
bool CMainWin::RunMainCommand(int id)
{
    CAppBase* app = CAppBase::Get();
    if (OpenWebPageOfCommand(id))
        return true;
    // Editor only: over the document window while it is not running a layout.
    const bool editor = m_docWin && !m_docWin->IsViewerMode();
    switch (id) {
    case 32788:
        if (editor)
            m_docWin->EnvironmentSettings(true);
        return true;
    case 32809:
        if (editor)
            m_docWin->SelectAll();
        return true;
    case 32841:
        // Without a layout there is nothing to size; a request kept for
        // later would open the popup over the next layout unasked.
        if (editor && m_docWin->GetDocument())
            m_docWin->LayoutSizePopup(true);
        return true;
    case 511:
        app->SetToolWindowRequest(!app->GetToolWindowRequest());
        return true;
    case 32774:
        NewLayout();
        return true;
    case 32776:
        OpenLayoutFromDialog();
        return true;
    case 32780:
        // Set before the save starts, so the text does not have to wait for the save to end.
        SetStatusText(Text(1786).c_str(), 2.0f);
        SaveLayout();
        return true;
    case 32782:
        SetStatusText(Text(1786).c_str(), 2.0f);
        SaveLayoutAs();
        return true;
    case 32790:
        ExitProgram();
        return true;
    case 32865:
        // Without a current document the command does nothing but still counts as handled; the
        // other cases that fetch the document work the same way.
        if (CKZRDocument* doc = GetCurrentDocument(*app))
            doc->ClearSelection();
        return true;
    case 32866:
        if (CKZRDocument* doc = GetCurrentDocument(*app))
            doc->SelectObjectsOutside();
        return true;
    case 32700:
        CDlgAbout::Run(m_instance, m_hwnd);
        return true;
    case 32786:
        // Only over an open document in its editing mode.
        if (m_docWin && !m_docWin->IsViewerMode())
            if (ContainerManagerOpener open = GetContainerManagerOpener())
                open(m_instance, m_hwnd);
        return true;
    case 32778:
        OpenRecentLayout();
        return true;
    case 524:
        // With no opener set, the button does nothing.
        if (PackageListOpener open = GetPackageListOpener())
            open(m_instance, m_hwnd);
        return true;
    case 32822:
        app->CloudLogout();
        return true;
    case 32823:
        app->RunCloudAccountDialog();
        return true;
    case 32902:
        ChooseLanguage();
        return true;
    case 32888:
        CloseCurrentLayout();
        return true;
    case 32911:
        if (CKZRDocument* doc = GetCurrentDocument(*app))
            doc->ReplaceParts();
        return true;
    case 32889:
        if (m_docWin)
            DuplicateTab(m_docWin->GetCurrentViewId());
        return true;
    case 32890:
        CloseEveryLayout();
        return true;
    case 32892:
        OpenHandedOverLayouts();
        return true;
    case 32912:
        if (CKZRDocument* doc = GetCurrentDocument(*app))
            doc->ExportSvg();
        return true;
    case 32914:
        ResetPalettePlaces();
        return true;
    case 512:
        TogglePalettesHiddenByUser();
        return true;
    // Both buttons use the same toggle; 513 passes true and 514 passes false.
    case 513:
    case 514:
        ToggleViewer(id == 513);
        return true;
    // Only ever leaves the viewer. Without the mode check the toggle would also run while no
    // layout is running.
    case 599:
        if (m_docWin && m_docWin->IsViewerMode())
            ToggleViewer(false);
        return true;
    // False lets OnCommand go on to the document window.
    default:
        return false;
    }
}

void CMainWin::ResetPalettePlaces()
{
    RECT frame{};
    GetWindowRect(m_hwnd, &frame);
    // With the frame's top at 0 and its right edge at 1920, both palettes go to x 1560 and end at
    // 1880, 40 short of the edge. The layer palette sits at y 100 and the parts palette at y 500,
    // which leaves 100 between them at a height of 300.
    int top = frame.top + 100;
    for (CWindowFloat* palette :
         {static_cast<CWindowFloat*>(m_layerPalette.get()), static_cast<CWindowFloat*>(m_partsPalette.get())}) {
        if (palette) {
            palette->SetSize(320, 300);
            palette->SetPosition(frame.right - 360, top);
        }
        // Advances even for a palette that does not exist, so the parts palette lands at the same
        // place with or without the layer palette.
        top += 400;
    }
    // The tool window is not moved here; the application object only receives a request to reset
    // its place.
    CAppBase::Get()->SetToolWindowPlaceReset(true);
}

void CMainWin::TogglePalettesHiddenByUser()
{
    // Hiding takes effect in any mode, but showing is limited to construction mode. In other modes
    // the second press only clears the flag and leaves the palettes as they are.
    m_palettesHiddenByUser = !m_palettesHiddenByUser;
    if (m_palettesHiddenByUser)
        ShowPalettes(false);
    else if (m_editMode == kConstructionMode)
        ShowPalettes(true);
}

void CMainWin::OpenLayoutFromDialog()
{
    CAppBase* app = CAppBase::Get();
    SetStatusText(Text(1785).c_str(), 2.0f);
    FileDialogRequest request;
    request.owner = m_hwnd;
    request.filterName = u"Layout File (*.kzrqj,*.krx)";
    request.filterPattern = u"*.kzrqj;*.krx";
    request.title = Text(1799);
    request.initialFolder = DialogStartFolder();
    request.defaultExtension = u"kzrqj";
    request.fileMustExist = true;
    std::u16string path;
    // A cancelled dialog leaves the last folder unchanged.
    if (!ChooseFile(request, path))
        return;
    // Stored before the layout is opened, so the folder is remembered even if opening fails.
    app->SetLastFolder(path);
    OpenLayout(path);
}

void CMainWin::OpenRecentLayout()
{
    // The zeroed buffer makes the test of path[0] valid even if the dialog reports success without
    // writing a path.
    char16_t path[kMaxPathChars] = {};
    if (CAppBase::Get()->RunHistoryDialog(path, kMaxPathChars) && path[0])
        OpenLayout(path);
}

void CMainWin::ChooseLanguage()
{
    CLanguage* language = GetLanguageDic();
    // Goes into the dialog as the current language and is read again afterwards as the choice. An
    // empty name then stands for the default language.
    std::u16string name = language->GetLanguage();
    CDlgSelectLANG dialog(m_instance);
    if (!dialog.Run(m_hwnd, name))
        return;
    if (name.empty())
        language->SetDefault();
    else if (!language->SetLanguage(name))
        BootLog().PrintW(u"language %s could not be loaded", name.c_str());
    // Has to follow the language change, since it reads the texts now loaded. It also runs when
    // loading failed, after the log entry.
    ApplyLanguageTexts();
    // RDW_FRAME includes the border and menu area, and RDW_UPDATENOW paints at once, so the window
    // already shows the new texts while the palettes are being rebuilt.
    RedrawWindow(m_hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_UPDATENOW);
    SetWaitCursor(true);
    if (m_partsPalette)
        m_partsPalette->Rebuild();
    if (m_layerPalette)
        m_layerPalette->Redraw();
    SetWaitCursor(false);
}

void CMainWin::OpenHandedOverLayouts()
{
    // Paths queued by later starts come first; a hand-over that only wrote
    // the settings value is read from there.
    std::deque<std::u16string> paths;
    // Swapping empties the member queue and leaves the loop a private list, so a path queued while
    // a layout is being opened cannot disturb the iteration and stays for the next call.
    paths.swap(m_handOvers);
    if (paths.empty()) {
        char16_t value[kMaxPathChars] = {};
        RegReadString(kAppSettingsSubKey, u"cmdline", u"", value, kMaxPathChars);
        // A missing settings value arrives as an empty string, which the loop below skips.
        paths.push_back(value);
    }
    CAppBase* app = CAppBase::Get();
    // Each path is copied because its quotation marks are removed: "D:\a b.kzrqj" in quotes
    // becomes the bare path, which the extension test and the comparison with open layouts need.
    for (std::u16string path : paths) {
        std::erase(path, u'"');
        if (path.empty())
            continue;
        // A hand-over that is not opened is said, not dropped in silence.
        if (!HasFileExtension(path.c_str(), u".kzrqj")) {
            // Only .kzrqj is accepted on this route, so a .krx path ends here although the open
            // dialog lists it. The loop then goes on with the remaining paths.
            BootLog().PrintW(u"hand-over refused, not a layout file: %s", path.c_str());
            ShowFailure(u"レイアウトファイル (.kzrqj) ではないため開きません", path, {});
            continue;
        }
        if (app->IsLayoutOpen(path)) {
            BootLog().PrintW(u"hand-over already open: %s", path.c_str());
            // The layout is not loaded a second time; the tab of the document with this path is
            // brought to the front instead.
            for (CAppDocument* d = app->GetDocumentList(); d; d = static_cast<CAppDocument*>(d->GetNext()))
                if (d->GetLayoutPath() == path)
                    ShowDocumentTab(d->GetDocumentNumber());
            SetStatusText(u"このレイアウトはすでに開いています", 5.0f);
            continue;
        }
        OpenLayout(path);
    }
}

void CMainWin::ShowDocumentTab(int documentId)
{
    // Without a tab strip the document is selected directly. With one, the choice goes through the
    // strip, and a document that has no tab changes nothing.
    if (!m_tabStrip) {
        CAppBase::Get()->SelectDocument(documentId);
        return;
    }
    for (int i = 0; i < m_tabStrip->GetTabCount(); ++i)
        if (m_tabStrip->GetTab(i)->documentId == documentId) {
            m_tabStrip->SelectTab(m_tabStrip->GetTab(i), 0, nullptr);
            return;
        }
}

void CMainWin::CloseCurrentLayout()
{
    CKZRDocument* doc = GetCurrentDocument(*CAppBase::Get());
    if (!doc)
        return;
    // Unsaved changes are asked about as the frame's own close does.
    if (!ConfirmCloseDocument(*doc))
        return;
    CloseLayout(doc->GetDocumentNumber());
}

void CMainWin::CloseEveryLayout()
{
    CAppBase* app = CAppBase::Get();
    // Asks about every document before closing any, so a single refusal leaves all layouts open.
    for (CAppDocument* d = app->GetDocumentList(); d; d = static_cast<CAppDocument*>(d->GetNext()))
        if (!ConfirmCloseDocument(*AsKZRDocument(d)))
            return;
    // Takes the head of the list afresh each time, because the closed document can no longer be
    // asked for its successor. A failed close must end the loop, or the same head would come back
    // forever.
    while (CAppDocument* d = app->GetDocumentList())
        if (CloseLayout(d->GetDocumentNumber()) != S_OK)
            return;
}

void CMainWin::ExitProgram()
{
    // Any result other than S_OK keeps the window, and with it the program, open.
    if (CloseAllLayouts() == S_OK)
        DestroyWindow(m_hwnd);
}
