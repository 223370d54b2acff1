#pragma once
// The recovery copies the desktop's end of a run left of layouts with
// unsaved changes: the list of them kept in the settings until each is
// opened and saved (or closed), or removed, and the box the start-up shows
// while any is left, which offers to open or to remove each one.
//
// Index
//   [SECTION] The list
//   [SECTION] CDlgRecovery
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/dialog.h"

// [SECTION] The list

struct RecoveryCopy {
    std::u16string copy;     // the copy's file
    std::u16string original; // the layout's own file; empty for a layout never saved
    bool operator==(const RecoveryCopy&) const = default;
};

// The settings value lists one copy a line: "<copy>\t<original>". Lines of
// earlier runs name only the copy; their original is unknown (empty).
std::vector<RecoveryCopy> ParseRecoveryCopies(std::u16string_view value);
std::u16string FormatRecoveryCopies(const std::vector<RecoveryCopy>& copies);
// The list in the program's settings (CMainWin::kRecoveryCopiesValue).
std::vector<RecoveryCopy> ReadRecoveryCopies();
bool WriteRecoveryCopies(const std::vector<RecoveryCopy>& copies);
// Puts the copy into the list, in place of an entry for the same file.
void AddRecoveryCopy(std::vector<RecoveryCopy>& copies, const RecoveryCopy& copy);
// Takes the copy's file out of the list; false when it was not listed.
bool DropRecoveryCopy(std::vector<RecoveryCopy>& copies, std::u16string_view copy);
// What a row of the box says about a copy: the layout it belongs to, then
// where the copy is.
std::u16string DescribeRecoveryCopy(const RecoveryCopy& copy);

// [SECTION] CDlgRecovery

// Lists the copies; "開く" and "削除" act on the chosen row through the
// owner's functions, and a row they succeed for leaves the list. The box
// closes by itself once the list is empty; "閉じる" leaves the rest for the
// next start.
class CDlgRecovery : public CDialog {
public:
    static constexpr int kTemplate = 340;
    static constexpr int kList = 1001;
    static constexpr int kOpen = 1002;
    static constexpr int kRemove = 1003;

    // True when the copy was opened (removed); it then leaves the list.
    using Action = std::function<bool(const RecoveryCopy& copy)>;

    CDlgRecovery(platform::HINSTANCE instance, Action open, Action remove);

    platform::INT_PTR OnInitDialog(platform::HWND hwnd, platform::WPARAM focusControl,
                                   platform::LPARAM initParam) override;
    platform::LRESULT OnCommand(platform::HWND hwnd, int id, platform::HWND control, platform::UINT code) override;

    // Shows the copies until the user closes the box or none is left.
    void Run(platform::HWND owner, std::vector<RecoveryCopy> copies);
    // The copies still in the box.
    const std::vector<RecoveryCopy>& GetCopies() const { return m_copies; }

private:
    void FillList(platform::HWND hwnd, int select);
    void ActOnChosen(platform::HWND hwnd, const Action& action);

    Action m_open, m_remove;
    std::vector<RecoveryCopy> m_copies;
};
