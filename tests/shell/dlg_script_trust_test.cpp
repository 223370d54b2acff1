// The question before scripts from elsewhere run, driven as a user would:
// it names the file and shows each script whole under its owner; Enter and
// the default button (drawn as the default) refuse them, only the "run"
// button lets them, and Esc cancels without an answer.
#include "shell/dlg_script_trust.h"

#include <gtest/gtest.h>

#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <functional>

#include "platform/encoding/utf.h"
#include "platform/windows/dialog.h"
#include "platform/windows/window_qt.h"

using namespace platform;

namespace {

// Text beyond the buffer is cut off by GetDlgItemTextW. The question built below fits easily; one
// with much longer scripts would need a larger buffer for the checks to see its end.
std::u16string ItemText(HWND dialog, int id)
{
    char16_t text[4096] = {};
    GetDlgItemTextW(dialog, id, text, 4096);
    return text;
}

// Builds a question with two scripts that cover both forms of heading: an owner without id or
// name, shown as its kind alone, and one with id 12 and the name P1.
ScriptQuestion Question()
{
    ScriptQuestion q;
    q.fileName = u"よその.kzrqj";
    q.fileKind = u"レイアウト";
    q.scripts.push_back({u"レイアウト", 0, u"", "import kzrapi\ndef kzrevent(obj,ev,param):\n    pass\n"});
    // What acts comes after twenty lines of a template.
    std::string text;
    for (int i = 1; i <= 20; ++i)
        text += "# template line " + std::to_string(i) + "\n";
    text += "import os\nos.remove('/tmp/x')\n";
    q.scripts.push_back({u"ポイント", 12, u"P1", text});
    return q;
}

// Runs the dialog once for each way of leaving it and checks the answer together with the texts
// and the buttons.
TEST(ScriptQuestionDialog, ShowsEveryLineAndRunsOnlyOnItsRunButtonEscCancels)
{
    struct Case {
        const char* what;
        std::function<void(HWND)> act;
        ScriptAnswer answer;
    };
    // The key is sent from a zero timer, so it arrives once the dialog's event loop runs and not
    // during initialisation. It goes to the dialog's own widget, not to a button, so the answer
    // depends on how the dialog itself treats Enter and Esc. With the widget as context, the timer
    // does nothing if the widget is gone.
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
        {"Enter", key(Qt::Key_Return), ScriptAnswer::kDoNotRun},
        {"Esc", key(Qt::Key_Escape), ScriptAnswer::kCancel},
        {"closing the window", press(IDCANCEL), ScriptAnswer::kCancel},
        {"the default button", press(CDlgScriptTrust::kDoNotRun), ScriptAnswer::kDoNotRun},
        {"the run button", press(CDlgScriptTrust::kRun), ScriptAnswer::kRun},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::u16string message, list, doNotRun, run;
        // Both flags start at the opposite of what is expected, so a button that is missing or is
        // not a QPushButton fails the checks below.
        bool drawnAsDefault = false, runDrawnAsDefault = true;
        SetDialogInitHookForTesting([&](CDialog&, HWND hwnd) {
            message = ItemText(hwnd, CDlgScriptTrust::kMessage);
            list = ItemText(hwnd, CDlgScriptTrust::kScriptList);
            doNotRun = ItemText(hwnd, CDlgScriptTrust::kDoNotRun);
            run = ItemText(hwnd, CDlgScriptTrust::kRun);
            if (auto* button = qobject_cast<QPushButton*>(
                    detail::WidgetOfWindow(GetDlgItem(hwnd, CDlgScriptTrust::kDoNotRun))))
                drawnAsDefault = button->isDefault();
            if (auto* button = qobject_cast<QPushButton*>(
                    detail::WidgetOfWindow(GetDlgItem(hwnd, CDlgScriptTrust::kRun))))
                runDrawnAsDefault = button->isDefault();
            // Each action only queues its key or click, so the dialog is still open when the hook
            // returns.
            c.act(hwnd);
        });
        CDlgScriptTrust dialog(GetModuleHandleW(nullptr));
        const ScriptQuestion question = Question();
        EXPECT_EQ(dialog.Run(nullptr, question), c.answer);
        // The hook captures this iteration's locals by reference and has to be cleared before they
        // go out of scope.
        SetDialogInitHookForTesting(nullptr);
        EXPECT_EQ(doNotRun, u"スクリプトを実行しない");
        EXPECT_EQ(run, u"スクリプトを実行する");
        EXPECT_TRUE(drawnAsDefault);
        EXPECT_FALSE(runDrawnAsDefault);
        EXPECT_NE(message.find(u"よその.kzrqj"), std::u16string::npos);
        EXPECT_NE(list.find(u"[レイアウト]"), std::u16string::npos);
        EXPECT_NE(list.find(u"[ポイント ID 12] P1"), std::u16string::npos);
        // Every line, the acting ones after the template too.
        for (int i = 1; i <= 20; ++i)
            EXPECT_NE(list.find(u"    # template line " + platform::Utf8ToUtf16(std::to_string(i)) + u"\r\n"),
                      std::u16string::npos);
        EXPECT_NE(list.find(u"    import os\r\n    os.remove('/tmp/x')\r\n"), std::u16string::npos);
    }
}

} // namespace
