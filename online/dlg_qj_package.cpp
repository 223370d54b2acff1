/*
 * Shows a modal list of installed packages and offers to open a product page. Run fills m_packages
 * with a sorted copy and reads the page address before DoModal, because OnInitDialog builds the
 * list and sets the button state from both. OnCommand then opens the page or ends the dialog,
 * leaving the outcome in m_result for Run to return. The shown packages stay readable after
 * closing, until the next Run or Destruct.
 */
#include "online/dlg_qj_package.h"

#include <algorithm>

#include "core/app/user_settings_file.h"
#include "core/io/file_paths.h"

using namespace platform;

CDLGQJPackage::CDLGQJPackage(HINSTANCE instance) : CDialog(instance)
{
}

CDLGQJPackage::~CDLGQJPackage()
{
    Destruct();
}

void CDLGQJPackage::Destruct()
{
    m_packages.clear();
    m_productPage.clear();
}

void CDLGQJPackage::RegisterTemplate()
{
    // Static, so the template is built once per process however often Run asks for it.
    static bool registered = false;
    if (registered)
        return;
    registered = true;
    constexpr DWORD kChild = WS_CHILD | WS_VISIBLE | WS_TABSTOP;
    DialogTemplate t;
    t.cx = 340;
    t.cy = 230;
    t.title = u"パッケージ";
    t.fontName = u"MS UI Gothic";
    t.items = {
        {u"STATIC", -1, u"KZRQJに組み込まれているパッケージです。", WS_CHILD | WS_VISIBLE, 0, 7, 7, 326, 12},
        {u"SysListView32", kList, u"", kChild | WS_BORDER, 0, 7, 22, 326, 168},
        {u"STATIC", -1, u"", WS_CHILD | WS_VISIBLE | SS_ETCHEDHORZ, 0, 7, 196, 326, 1},
        {u"BUTTON", kProductPageButton, u"公式サイト製品情報ページを開く", kChild, 0, 7, 205, 150, 16},
        {u"BUTTON", IDOK, u"OK", kChild | BS_DEFPUSHBUTTON, 0, 273, 205, 60, 16},
    };
    RegisterDialogTemplate(MAKEINTRESOURCEW(kTemplate), t);
}

bool CDLGQJPackage::Run(HWND owner, const std::vector<PackEntry>& packages)
{
    RegisterTemplate();
    m_packages.clear();
    m_packages.reserve(packages.size());
    for (const PackEntry& p : packages)
        m_packages.push_back({p.packageId, p.value, p.installTime, p.name, {}});
    // Stable, so entries with equal ids keep the order they were given: ids 7a, 3, 7b show as 3,
    // 7a, 7b.
    std::stable_sort(m_packages.begin(), m_packages.end(),
                     [](const ShownPackage& a, const ShownPackage& b) { return a.packageId < b.packageId; });
    m_productPage = ReadUserSettingText(u"NetProductPageUrl");
    m_result = false;
    DoModal(owner, MAKEINTRESOURCEW(kTemplate));
    return m_result;
}

INT_PTR CDLGQJPackage::OnInitDialog(HWND hwnd, WPARAM, LPARAM)
{
    HWND list = GetDlgItem(hwnd, kList);
    SendMessageW(list, LVM_DELETEALLITEMS, 0, 0);
    ListViewAddExtendedStyle(list, LVS_EX_GRIDLINES | LVS_EX_FULLROWSELECT);
    ListViewInsertColumn(list, 0, u"TITLE", kListColumnWidth);
    for (std::size_t i = 0; i < m_packages.size(); ++i) {
        ListViewSetItemText(list, static_cast<int>(i), 0, m_packages[i].name);
        // The package id travels with the row as item data, so a row can be identified without its
        // position.
        ListViewSetItemData(list, static_cast<int>(i), static_cast<LPARAM>(m_packages[i].packageId));
    }
    EnableWindow(GetDlgItem(hwnd, kProductPageButton), m_productPage.empty() ? FALSE : TRUE);
    return TRUE;
}

LRESULT CDLGQJPackage::OnCommand(HWND hwnd, int id, HWND, UINT)
{
    if (id == IDOK || id == IDCANCEL) {
        // Cancel ends the dialog too, but makes Run return false.
        m_result = id == IDOK;
        EndDialog(hwnd, id);
    } else if (id == kProductPageButton && !m_productPage.empty()) {
        OpenFileOrUrl(m_productPage.c_str(), hwnd);
    }
    return 0;
}
