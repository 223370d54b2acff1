// The question before scripts from elsewhere run, driven as a user would:
// it names the file and lists each script with its owner and first lines;
// Enter, Esc and the default button all keep the scripts from running, and
// only the "run" button lets them.
#include "shell/dlg_script_trust.h"

#include <gtest/gtest.h>

#include <QTest>
#include <QTimer>
#include <QWidget>

#include <functional>

#include "platform/windows/dialog.h"
#include "platform/windows/window_qt.h"

using namespace platform;

namespace {

std::u16string ItemText(HWND dialog, int id)
{
    char16_t text[4096] = {};
    GetDlgItemTextW(dialog, id, text, 4096);
    return text;
}

ScriptQuestion Question()
{
    ScriptQuestion q;
    q.fileName = u"よその.kzrqj";
    q.fileKind = u"レイアウト";
    q.scripts.push_back({u"レイアウト", 0, u"", "import kzrapi\ndef kzrevent(obj,ev,param):\n    pass\n"});
    q.scripts.push_back(
        {u"ポイント", 12, u"P1", "import os\nos.remove('/tmp/x')\nline3\nline4\nline5\nline6\nline7\nline8\nline9\n"});
    return q;
}

TEST(ScriptQuestionDialog, ListsTheScriptsAndRunsThemOnlyOnItsRunButton)
{
    struct Case {
        const char* what;
        std::function<void(HWND)> act;
        bool run;
    };
    const auto key = [](Qt::Key k) {
        return [k](HWND hwnd) {
            QWidget* widget = detail::WidgetOfWindow(hwnd);
            QTimer::singleShot(0, widget, [widget, k] { QTest::keyClick(widget, k); });
        };
    };
    const auto press = [](int id) {
        return [id](HWND hwnd) { PostMessageW(hwnd, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0); };
    };
    const Case cases[] = {
        {"Enter", key(Qt::Key_Return), false},
        {"Esc", key(Qt::Key_Escape), false},
        {"the default button", press(CDlgScriptTrust::kDoNotRun), false},
        {"the run button", press(CDlgScriptTrust::kRun), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::u16string message, list, doNotRun, run;
        SetDialogInitHookForTesting([&](CDialog&, HWND hwnd) {
            message = ItemText(hwnd, CDlgScriptTrust::kMessage);
            list = ItemText(hwnd, CDlgScriptTrust::kScriptList);
            doNotRun = ItemText(hwnd, CDlgScriptTrust::kDoNotRun);
            run = ItemText(hwnd, CDlgScriptTrust::kRun);
            c.act(hwnd);
        });
        CDlgScriptTrust dialog(GetModuleHandleW(nullptr));
        const ScriptQuestion question = Question();
        EXPECT_EQ(dialog.Run(nullptr, question), c.run);
        SetDialogInitHookForTesting(nullptr);
        EXPECT_EQ(doNotRun, u"スクリプトを実行しない");
        EXPECT_EQ(run, u"スクリプトを実行する");
        EXPECT_NE(message.find(u"よその.kzrqj"), std::u16string::npos);
        EXPECT_NE(list.find(u"[レイアウト]"), std::u16string::npos);
        EXPECT_NE(list.find(u"[ポイント ID 12] P1"), std::u16string::npos);
        EXPECT_NE(list.find(u"    os.remove('/tmp/x')"), std::u16string::npos);
        // Only the first eight lines.
        EXPECT_NE(list.find(u"line8"), std::u16string::npos);
        EXPECT_EQ(list.find(u"line9"), std::u16string::npos);
    }
}

} // namespace
