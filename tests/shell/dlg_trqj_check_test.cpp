// The formation check dialog: the report it shows, and what confirming,
// unchecking the name box, cancelling and closing answer.
#include <gtest/gtest.h>

#include <functional>

#include "layout/objects/trains/formation_file.h"
#include "platform/windows/dialog.h"
#include "shell/dlg_trqj_check.h"

using namespace platform;

namespace {

// Acts as the user once the dialog is up, and keeps what it showed.
class DrivenCheck : public CDlgTrqjCheck {
public:
    // The callback is stored and runs later, inside OnInitDialog, so whatever it captures has to
    // live until Run returns.
    explicit DrivenCheck(std::function<void(HWND)> act) : CDlgTrqjCheck(GetModuleHandleW(nullptr)), m_act(act) {}
    INT_PTR OnInitDialog(HWND hwnd, WPARAM focus, LPARAM init) override
    {
        // The base call comes first because it puts the report and the box state into the
        // controls. Reading them earlier would record an empty dialog.
        const INT_PTR r = CDlgTrqjCheck::OnInitDialog(hwnd, focus, init);
        char16_t text[4096] = {};
        GetDlgItemTextW(hwnd, kReportId, text, 4096);
        shown = text;
        // Read before m_act runs, since one of the acts unchecks this box and the recorded value
        // has to be the starting one.
        boxChecked = SendMessageW(GetDlgItem(hwnd, kTakeNameId), BM_GETCHECK, 0, 0) == BST_CHECKED;
        m_act(hwnd);
        return r;
    }
    std::u16string shown;
    bool boxChecked = false;

private:
    std::function<void(HWND)> m_act;
};

FormationPreview ThreeCars()
{
    FormationPreview preview;
    preview.memo = u"冬の臨時";
    preview.cars.resize(3);
    preview.cars[0].partName = "キハ40";
    preview.cars[1].partName = "オハフ50";
    // The four UTF-8 bytes are U+1D11E, which takes two UTF-16 units in the report. This is also
    // the one car with a custom name, so its line reads custom name first and part name in
    // parentheses.
    preview.cars[1].customName = "増結\xF0\x9D\x84\x9E"; // a character outside the basic plane
    preview.cars[2].partName = "スハフ44";
    return preview;
}

} // namespace

TEST(CDlgTrqjCheckTest, ReportListsTheFileMemoAndCarsExactly)
{
    EXPECT_EQ(CDlgTrqjCheck::BuildReport(u"/home/u/a.qjtrn", ThreeCars()), u"ファイル名 : /home/u/a.qjtrn\r\n"
                                                                           u"メモ : \r\n冬の臨時\r\n"
                                                                           u"車両編成\r\n"
                                                                           u"[1]\tキハ40\r\n"
                                                                           u"[2]\t増結\U0001D11E(オハフ50)\r\n"
                                                                           u"[3]\tスハフ44\r\n");
    EXPECT_EQ(CDlgTrqjCheck::BuildReport(u"x", FormationPreview{}), u"ファイル名 : x\r\nメモ : \r\n\r\n車両編成\r\n");
    // A line longer than its buffer is cut before the character that does
    // not fit whole.
    FormationPreview longName;
    longName.cars.resize(1);
    longName.cars[0].partName = std::string(4091, 'a') + "あい"; // "[1]\t" + 4091 + 3 = 4098 bytes
    const std::u16string report = CDlgTrqjCheck::BuildReport(u"x", longName);
    // The letters run straight into the line break, so the cut drops the whole three-byte
    // character and the line still ends properly. With the prefix, 4095 bytes come before that
    // character.
    EXPECT_NE(report.find(u"a\r\n"), std::u16string::npos);
    EXPECT_EQ(report.find(u"あ"), std::u16string::npos);
}

TEST(CDlgTrqjCheckTest, AnswersOfTheUser)
{
    struct Case {
        const char* what;
        std::function<void(HWND)> act;
        bool result;
        // Compared with the dialog's answer when result is true; for cancel and close it just sets
        // the starting value.
        bool takeName;
    };
    const Case cases[] = {
        {"OK", [](HWND h) { PostMessageW(h, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0); }, true, true},
        {"box unchecked, OK",
         [](HWND h) {
             // Sent, not posted, so the box is already unchecked when the queued OK is handled. OK
             // itself is posted because this runs inside OnInitDialog, and the dialog should
             // finish opening before it is answered.
             SendMessageW(GetDlgItem(h, CDlgTrqjCheck::kTakeNameId), BM_SETCHECK, BST_UNCHECKED, 0);
             PostMessageW(h, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
         },
         true, false},
        {"cancel", [](HWND h) { PostMessageW(h, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0); }, false, true},
        {"close box", [](HWND h) { PostMessageW(h, WM_CLOSE, 0, 0); }, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DrivenCheck dialog(c.act);
        // Starts as the opposite of the expected answer, so a Run that confirms without writing
        // takeName fails. For plain OK it goes in false and must come back true.
        bool takeName = !c.takeName;
        EXPECT_EQ(dialog.Run(nullptr, u"/f.qjtrn", ThreeCars(), takeName), c.result);
        if (c.result) {
            EXPECT_EQ(takeName, c.takeName);
        }
        // Holds for the unchecked case too, because the state was recorded before the act.
        EXPECT_TRUE(dialog.boxChecked) << "the box starts checked";
        EXPECT_EQ(dialog.shown, CDlgTrqjCheck::BuildReport(u"/f.qjtrn", ThreeCars()));
    }
}
