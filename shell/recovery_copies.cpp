/*
 * Turns the recovery copies into one settings text and back, and lets the user work through them
 * in a box. Reading and writing meet in the same line format, where tab and line feed are
 * separators only and so can't occur inside a file name. The box works on its own vector, whose
 * index is also the list row, so each successful action changes the vector first and refills the
 * rows after it. The box itself doesn't write to the settings; what remains after it closes is
 * read through GetCopies.
 */
#include "shell/recovery_copies.h"

#include <algorithm>

#include "core/app/app_settings.h"
#include "core/base/app_log.h"
#include "core/io/file_paths.h"
#include "core/io/registry_settings.h"
#include "shell/dialog_description.h"
#include "shell/main_win.h"

using namespace platform;

// [SECTION] The list

std::vector<RecoveryCopy> ParseRecoveryCopies(std::u16string_view value)
{
    std::vector<RecoveryCopy> copies;
    for (std::size_t start = 0; start < value.size();) {
        std::size_t end = value.find(u'\n', start);
        // The last line needs no line feed: its end is the end of the text, and start then passes
        // the size, which ends the loop.
        if (end == std::u16string_view::npos)
            end = value.size();
        const std::u16string_view line = value.substr(start, end - start);
        start = end + 1;
        const std::size_t tab = line.find(u'\t');
        // Without a tab, substr(0, npos) takes the whole line as the copy. Only the first tab
        // splits: "a\tb" gives copy "a" and original "b".
        RecoveryCopy copy{std::u16string(line.substr(0, tab)),
                          tab == std::u16string_view::npos ? std::u16string() : std::u16string(line.substr(tab + 1))};
        // Empty lines are skipped. Going through AddRecoveryCopy keeps one entry per file: a later
        // line for the same copy replaces the earlier one but stays at its position.
        if (!copy.copy.empty())
            AddRecoveryCopy(copies, copy);
    }
    return copies;
}

// Gives "a\tb\nc" for the copy "a" of "b" and the copy "c" without an original. An empty list
// gives an empty text, which ParseRecoveryCopies reads back as an empty list.
std::u16string FormatRecoveryCopies(const std::vector<RecoveryCopy>& copies)
{
    std::u16string value;
    for (const RecoveryCopy& c : copies) {
        // A name with a line feed or a tab would read back as other names.
        if (c.copy.empty() || c.copy.find_first_of(u"\n\t") != std::u16string::npos ||
            c.original.find_first_of(u"\n\t") != std::u16string::npos) {
            BootLog().PrintW(u"recovery copy left out of the list: %s", c.copy.c_str());
            continue;
        }
        if (!value.empty())
            value += u'\n';
        value += c.copy;
        if (!c.original.empty())
            value += u'\t' + c.original;
    }
    return value;
}

std::vector<RecoveryCopy> ReadRecoveryCopies()
{
    // Read whole: a list cut at a buffer's end would read as no list.
    return ParseRecoveryCopies(RegReadText(kAppSettingsSubKey, CMainWin::kRecoveryCopiesValue));
}

bool WriteRecoveryCopies(const std::vector<RecoveryCopy>& copies)
{
    if (RegWriteString(kAppSettingsSubKey, CMainWin::kRecoveryCopiesValue, FormatRecoveryCopies(copies).c_str()))
        return true;
    BootLog().PrintW(u"the list of recovery copies could not be written");
    return false;
}

void AddRecoveryCopy(std::vector<RecoveryCopy>& copies, const RecoveryCopy& copy)
{
    // The copy's file name is the key and is compared exactly, so a new original replaces the old
    // one without adding a second row.
    for (RecoveryCopy& c : copies) {
        if (c.copy == copy.copy) {
            c = copy;
            return;
        }
    }
    copies.push_back(copy);
}

bool DropRecoveryCopy(std::vector<RecoveryCopy>& copies, std::u16string_view copy)
{
    return std::erase_if(copies, [&](const RecoveryCopy& c) { return c.copy == copy; }) > 0;
}

std::u16string DescribeRecoveryCopy(const RecoveryCopy& copy)
{
    if (!copy.original.empty())
        return copy.original + u"　→　" + copy.copy;
    // "<title>.recovery.kzrqj" or "<title>-<n>.recovery.kzrqj".
    std::u16string name = GetFileBaseName(copy.copy.c_str());
    // With the base name "Plan-2.recovery" the 9 units of the mark are cut and "Plan-2" is shown.
    // A name that is nothing but the mark stays whole, so the row never shows an empty title.
    constexpr std::u16string_view kMark = u".recovery";
    if (name.size() > kMark.size() && name.ends_with(kMark))
        name.resize(name.size() - kMark.size());
    return u"保存されていないレイアウト「" + name + u"」　→　" + copy.copy;
}

// [SECTION] CDlgRecovery

namespace {

// The list box has no LBS_SORT on purpose of indexing: rows stay in the order they are added,
// which lets ActOnChosen use the row number as an index into m_copies.
const DialogDescription kRecoveryDialog{
    .number = CDlgRecovery::kTemplate,
    .cx = 360,
    .cy = 160,
    .title = u"KZRQJ - レイアウトの復元",
    .items =
        {
            {u"STATIC", -1,
             u"前回の終了時に保存されていなかったレイアウトを、復元用のコピーに保存しました。\n"
             u"コピーを選んで、開くか削除してください。残したコピーは次の起動時にもう一度表示します。",
             kDialogChildStyle, 0, 7, 7, 346, 24},
            {u"LISTBOX", CDlgRecovery::kList, u"", kDialogControlStyle | WS_BORDER | WS_VSCROLL | WS_HSCROLL, 0, 7, 34,
             346, 98},
            {u"BUTTON", CDlgRecovery::kOpen, u"開く", kDialogControlStyle, 0, 7, 139, 60, 15},
            {u"BUTTON", CDlgRecovery::kRemove, u"削除", kDialogControlStyle, 0, 73, 139, 60, 15},
            CancelButton(293, 139, 60, u"閉じる"),
        },
    .fontName = u"MS Shell Dlg"};

} // namespace

CDlgRecovery::CDlgRecovery(HINSTANCE instance, Action open, Action remove)
    : CDialog(instance), m_open(std::move(open)), m_remove(std::move(remove))
{
}

// Takes the list by value, so the caller's own list doesn't shrink with the box. An empty list
// shows no box at all.
void CDlgRecovery::Run(HWND owner, std::vector<RecoveryCopy> copies)
{
    m_copies = std::move(copies);
    if (m_copies.empty())
        return;
    RunDescribedDialog(*this, owner, kRecoveryDialog);
}

INT_PTR CDlgRecovery::OnInitDialog(HWND hwnd, WPARAM, LPARAM)
{
    FillList(hwnd, 0);
    return TRUE;
}

void CDlgRecovery::FillList(HWND hwnd, int select)
{
    HWND list = GetDlgItem(hwnd, kList);
    SendMessageW(list, LB_RESETCONTENT, 0, 0);
    for (const RecoveryCopy& c : m_copies) {
        const std::u16string row = DescribeRecoveryCopy(c);
        SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(row.c_str()));
    }
    if (!m_copies.empty()) {
        // After a removal the same row number points at the entry that moved up. When the last of
        // three rows goes, 2 is clamped to 1, the new last row.
        const int last = static_cast<int>(m_copies.size()) - 1;
        SendMessageW(list, LB_SETCURSEL, static_cast<WPARAM>(std::clamp(select, 0, last)), 0);
    }
}

void CDlgRecovery::ActOnChosen(HWND hwnd, const Action& action)
{
    const LRESULT at = SendMessageW(GetDlgItem(hwnd, kList), LB_GETCURSEL, 0, 0);
    // LB_ERR means no row is chosen; then, or without an action function, the click does nothing.
    if (at == LB_ERR || at < 0 || at >= static_cast<LRESULT>(m_copies.size()) || !action)
        return;
    // Held by value: DropRecoveryCopy gets a view of this name while it erases the entry from
    // m_copies, and a reference into the vector would change under it.
    const RecoveryCopy chosen = m_copies[static_cast<std::size_t>(at)];
    // A failed action leaves both the entry and its row in place, so the user can try again.
    if (!action(chosen))
        return;
    DropRecoveryCopy(m_copies, chosen.copy);
    if (m_copies.empty()) {
        EndDialog(hwnd, IDOK);
        return;
    }
    FillList(hwnd, static_cast<int>(at));
}

LRESULT CDlgRecovery::OnCommand(HWND hwnd, int id, HWND, UINT)
{
    switch (id) {
    case kOpen:
        ActOnChosen(hwnd, m_open);
        break;
    case kRemove:
        ActOnChosen(hwnd, m_remove);
        break;
    case IDCANCEL:
        EndDialog(hwnd, IDCANCEL);
        break;
    default:
        break;
    }
    return 0;
}
