// The replacement's dialogs driven as a user would: the pattern list with
// its check boxes selecting the ticked patterns in list order on OK and
// nothing on Cancel, and the report showing its caption and log.
#include "shell/dlg_replace.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "core/io/registry_settings.h"
#include "layout/document/replace_patterns.h"
#include "platform/windows/dialog.h"
#include "support/file_bytes.h"
#include "support/test_home.h"

using namespace platform;

namespace {

// Installs a dialog hook for the length of a scope. The hook is global, and the actions passed in
// capture the test's locals by reference, so the destructor must clear it before those locals go,
// even when a failed ASSERT leaves the test early.
struct HookScope {
    explicit HookScope(std::function<void(HWND)> act)
    {
        SetDialogInitHookForTesting([act](CDialog&, HWND hwnd) { act(hwnd); });
    }
    ~HookScope() { SetDialogInitHookForTesting(nullptr); }
};

// Posts the click, so it waits in the queue until the hook has returned and the dialog's message
// loop runs.
void Press(HWND dialog, int id)
{
    PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0);
}

// Makes a pattern file with a single unit that replaces id 1 by id 2. Title and guide go in
// unescaped, so they must not contain XML markup.
std::string Pattern(const std::string& title, const std::string& guide)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<qj_parts_replace><title>" + title + "</title><guide>" + guide +
           "</guide><unit><old_id>1</old_id><id>2</id><name>N</name></unit></qj_parts_replace>\n";
}

CReplacePatterns ThreePatterns()
{
    // The counter gives each call a folder of its own, so files from an earlier call cannot turn
    // up in the list.
    static int made = 0;
    const std::filesystem::path folder = kzr_test::TestFile("replace_dialog_" + std::to_string(++made));
    std::filesystem::create_directories(folder / "replace");
    // The files are written as b, a, c, so a list that shows a first does not simply follow the
    // order of writing. The file's base name becomes the pattern's name, while the title is what
    // the row shows.
    kzr_test::WriteFileBytes(folder / "replace" / "b.xml", Pattern("Second", "two"));
    kzr_test::WriteFileBytes(folder / "replace" / "a.xml", Pattern("First", "one"));
    kzr_test::WriteFileBytes(folder / "replace" / "c.xml", Pattern("Third", "three"));
    CReplacePatterns patterns;
    // LoadPatterns is given the parent folder with its trailing slash and finds the "replace"
    // folder inside it.
    EXPECT_TRUE(patterns.LoadPatterns(kzr_test::ToU16(folder) + u"/"));
    return patterns;
}

} // namespace

TEST(ReplaceDialog, TickedRowsAreSelectedInListOrderOnOkOnly)
{
    // The rows are ticked in the order given here. In the first case row 2 is ticked before row 0,
    // yet the selection must come out as a, c.
    struct Case {
        const char* what;
        std::vector<int> ticked;
        int button;
        bool ok;
        std::vector<std::u16string> selected;
    };
    const Case cases[] = {
        {"first and third", {2, 0}, IDOK, true, {u"a", u"c"}},
        {"none ticked", {}, IDOK, true, {}},
        {"cancel", {1}, IDCANCEL, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case loads its patterns anew, so a selection made by the case before cannot pass
        // for this one's.
        CReplacePatterns patterns = ThreePatterns();
        std::vector<std::u16string> firstRow;
        DWORD style = 0;
        int rows = 0;
        HookScope hook([&](HWND hwnd) {
            HWND list = GetDlgItem(hwnd, CDlgReplace::kList);
            style = ListViewGetExtendedStyle(list);
            rows = static_cast<int>(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
            // The index serves twice: as a column of row 0 and as a row whose box must start
            // unticked. This works because there are three columns and three patterns.
            for (int column = 0; column < 3; ++column) {
                firstRow.push_back(ListViewGetItemText(list, 0, column));
                EXPECT_FALSE(ListViewGetCheckState(list, column));
            }
            for (int row : c.ticked)
                ListViewSetCheckState(list, row, true);
            Press(hwnd, c.button);
        });
        CDlgReplace dialog(GetModuleHandleW(nullptr));
        EXPECT_EQ(dialog.Run(nullptr, patterns), c.ok);
        EXPECT_EQ(rows, 3);
        EXPECT_EQ(style, LVS_EX_FULLROWSELECT | LVS_EX_CHECKBOXES | LVS_EX_GRIDLINES);
        EXPECT_EQ(firstRow, (std::vector<std::u16string>{u"0", u"First", u"one"}));
        std::vector<std::u16string> selected;
        for (const ReplacePattern* p : patterns.Selection())
            selected.push_back(p->name);
        EXPECT_EQ(selected, c.selected);
    }
}

TEST(ReplaceDialog, KeepsItsPlaceAndSizeUnderItsName)
{
    // Resets the stored width, so the first dialog does not open with a size kept from an earlier
    // run.
    RegWriteDword(kProgramSubKey, u"DLGREPLACE_dx", 0);
    CReplacePatterns patterns = ThreePatterns();
    RECT first{};
    {
        HookScope hook([&](HWND hwnd) {
            GetWindowRect(hwnd, &first);
            // Widens the dialog by 120 and then cancels, so the placement has to be kept on Cancel
            // too. A dialog 500 wide must come back 620 wide at (60, 50).
            MoveWindow(hwnd, 60, 50, (first.right - first.left) + 120, (first.bottom - first.top) + 40, TRUE);
            Press(hwnd, IDCANCEL);
        });
        CDlgReplace(GetModuleHandleW(nullptr)).Run(nullptr, patterns);
    }
    RECT second{};
    {
        HookScope hook([&](HWND hwnd) {
            GetWindowRect(hwnd, &second);
            Press(hwnd, IDCANCEL);
        });
        CDlgReplace(GetModuleHandleW(nullptr)).Run(nullptr, patterns);
    }
    EXPECT_EQ(second.left, 60);
    EXPECT_EQ(second.top, 50);
    EXPECT_EQ(second.right - second.left, (first.right - first.left) + 120);
}

TEST(ReportDialog, ShowsTheLogUnderItsCaption)
{
    const std::u16string log = u"Replace LOG\r\n--------------------------\r\n >> Count = 2\r\n";
    std::u16string caption, shown;
    // The hook stays set for the two later calls as well. Should one of them open a dialog, it
    // would be closed with OK and Run would return true, so the test would fail and not hang.
    HookScope hook([&](HWND hwnd) {
        GetDlgItemString(hwnd, CDlgReport::kLog, shown);
        char16_t buffer[64] = {};
        GetWindowTextW(hwnd, buffer, 64);
        caption = buffer;
        Press(hwnd, IDOK);
    });
    CDlgReport dialog(GetModuleHandleW(nullptr));
    EXPECT_TRUE(dialog.Run(nullptr, u"Replace LOG", &log));
    EXPECT_EQ(caption, u"Replace LOG");
    EXPECT_EQ(shown, log);
    // Nothing to show: no dialog.
    EXPECT_FALSE(dialog.Run(nullptr, nullptr, &log));
    EXPECT_FALSE(dialog.Run(nullptr, u"Replace LOG", nullptr));
}
