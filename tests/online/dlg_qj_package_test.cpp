// The package list dialog as a user sees it: one "TITLE" column, one row
// per installed package in id order with its name, and the product page
// button only when a page is set.
#include <gtest/gtest.h>

#include <functional>

#include "core/app/app_settings.h"
#include "core/io/registry_settings.h"
#include "online/dlg_qj_package.h"
#include "platform/windows/dialog.h"
#include "shell/dialog.h"

using namespace platform;

namespace {

// What the dialog showed, copied out while its window exists, since the controls can no longer be
// asked once Run has returned.
struct Seen {
    std::u16string title;
    std::vector<std::u16string> rows;
    std::vector<LPARAM> ids;
    bool buttonEnabled = false;
};

// Opens the dialog, reads it from the init hook and closes it with a posted OK. The hook writes to
// the local `seen` by reference, so it must be removed before this function returns.
Seen ShowAndClose(const std::vector<PackEntry>& packages)
{
    Seen seen;
    SetDialogInitHookForTesting([&](CDialog&, HWND hwnd) {
        HWND list = GetDlgItem(hwnd, CDLGQJPackage::kList);
        seen.title = ListViewGetColumnTitle(list, 0);
        const int count = static_cast<int>(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
        for (int r = 0; r < count; ++r) {
            seen.rows.push_back(ListViewGetItemText(list, r, 0));
            seen.ids.push_back(ListViewGetItemData(list, r));
        }
        seen.buttonEnabled = IsWindowEnabled(GetDlgItem(hwnd, CDLGQJPackage::kProductPageButton));
        PostMessageW(hwnd, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    });
    CDLGQJPackage dialog(GetModuleHandleW(nullptr));
    // EXPECT rather than ASSERT: an ASSERT needs a void function, and its early return would also
    // skip removing the hook.
    EXPECT_TRUE(dialog.Run(nullptr, packages));
    SetDialogInitHookForTesting(nullptr);
    return seen;
}

PackEntry Entry(std::uint32_t id)
{
    PackEntry e;
    e.packageId = id;
    e.name = CKZRQJ2025Package::GetPackageName(id);
    return e;
}

TEST(PackageListDialog, ListsPackagesByIdWithTheirNames)
{
    // The setting is written before the dialog is built, so each of the two runs sees its own
    // value.
    RegWriteWString(kAppSettingsSubKey, u"NetProductPageUrl", u"");
    const Seen none = ShowAndClose({});
    EXPECT_EQ(none.title, u"TITLE");
    EXPECT_TRUE(none.rows.empty());
    EXPECT_FALSE(none.buttonEnabled) << "no product page set";

    RegWriteWString(kAppSettingsSubKey, u"NetProductPageUrl", u"https://example.invalid/products");
    // Given in falling order to show that the dialog sorts: 5000 must come first. The id 70001 has
    // no name of its own and gets the text for an undefined package.
    const Seen two = ShowAndClose({Entry(70001), Entry(5000)});
    EXPECT_EQ(two.title, u"TITLE");
    ASSERT_EQ(two.rows.size(), 2u);
    EXPECT_EQ(two.rows[0], CKZRQJ2025Package::GetPackageName(5000));
    EXPECT_EQ(two.rows[1], u"カゼミルQJ 未定義パッケージ");
    EXPECT_EQ(two.ids, (std::vector<LPARAM>{5000, 70001}));
    EXPECT_TRUE(two.buttonEnabled);
}

} // namespace
