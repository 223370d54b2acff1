// CDlgScriptTrust: the question before scripts from elsewhere run.
#include "shell/dlg_script_trust.h"

#include <algorithm>

#include "core/app/app_base.h"
#include "core/base/wformat.h"
#include "platform/encoding/utf.h"
#include "platform/windows/dialog.h"
#include "platform/windows/message_box.h"

using namespace platform;

// Asks the user whether the scripts of a file may run and returns one of three answers.
// InstallScriptQuestion registers a function that builds the dialog for each question. Run keeps a
// borrowed pointer to the question while the modal loop lasts, OnInitDialog turns it into text
// through MessageText and ListText, and OnCommand stores the answer and closes. The answer starts
// as cancel, so a dialog that ends without a choice gives cancel.
CDlgScriptTrust::CDlgScriptTrust(HINSTANCE instance) : CDialog(instance)
{
}

void CDlgScriptTrust::RegisterTemplate()
{
    static bool registered = false;
    if (registered)
        return;
    registered = true;
    constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;
    DialogTemplate t;
    t.cx = 400;
    t.cy = 300;
    t.title = u"スクリプトの確認";
    t.fontName = u"MS UI Gothic";
    t.items = {
        {u"STATIC", kMessage, u"", kChild, 0, 7, 7, 386, 34},
        {u"EDIT", kScriptList, u"",
         kChild | WS_BORDER | WS_VSCROLL | WS_HSCROLL | ES_MULTILINE | ES_READONLY | ES_AUTOHSCROLL, 0, 7, 44, 386,
         200},
        {u"STATIC", kNote, u"", kChild, 0, 7, 249, 386, 22},
        // The default comes first: it takes the focus.
        {u"BUTTON", kDoNotRun, u"スクリプトを実行しない", kChild | WS_TABSTOP | BS_DEFPUSHBUTTON, 0, 181, 277, 104, 16},
        {u"BUTTON", kRun, u"スクリプトを実行する", kChild | WS_TABSTOP, 0, 289, 277, 104, 16},
    };
    RegisterDialogTemplate(kTemplateName, t);
}

std::u16string CDlgScriptTrust::MessageText(const ScriptQuestion& question)
{
    // The file kind and name go in as arguments, so a percent sign in a name is shown as it is.
    return FormatW(u"%sファイル「%s」の次のスクリプトは、このパソコンで作られたものではありません。"
                   u"スクリプトはこのプログラムと同じ権限で動き、ファイルの読み書きなども行えます。"
                   u"作成者を信頼できる場合だけ実行してください。",
                   question.fileKind.c_str(), question.fileName.c_str());
}

// An owner kind X with ID 5, name A and a text of two lines a and b gives the lines "[X ID 5] A",
// "    a" and "    b", each ended by CR LF. A layout's heading has no ID.
std::u16string CDlgScriptTrust::ListText(const ScriptQuestion& question)
{
    std::u16string text;
    for (const ScriptSummary& script : question.scripts) {
        // The previous script ended with a line feed, so this one leaves a blank line between the
        // scripts.
        if (!text.empty())
            text += u"\n";
        text += u"[" + script.ownerKind;
        if (script.ownerKind != u"レイアウト")
            text += FormatW(u" ID %d", static_cast<int>(script.ownerId));
        text += u"]";
        if (!script.ownerName.empty())
            text += u" " + script.ownerName;
        text += u"\n";
        // The whole text, every line of it: the lines that act may come
        // after many lines of a template.
        const std::u16string whole = platform::Utf8ToUtf16(script.text);
        std::size_t start = 0;
        while (start < whole.size()) {
            // The last line may lack a line feed; end is then the text's length, and start = end +
            // 1 finishes the loop. A text that does end with one adds no empty line.
            std::size_t end = whole.find(u'\n', start);
            if (end == std::u16string::npos)
                end = whole.size();
            std::u16string line = whole.substr(start, end - start);
            if (!line.empty() && line.back() == u'\r')
                line.pop_back();
            std::replace(line.begin(), line.end(), u'\t', u' ');
            text += u"    " + line + u"\n";
            start = end + 1;
        }
    }
    // The edit control shows CR LF as line ends.
    std::u16string out;
    // Each line feed gains its CR here, which is why the CRs of the script's own line ends were
    // removed above; otherwise they would come out doubled.
    for (char16_t c : text) {
        if (c == u'\n')
            out += u'\r';
        out += c;
    }
    return out;
}

ScriptAnswer CDlgScriptTrust::Run(HWND owner, const ScriptQuestion& question)
{
    RegisterTemplate();
    m_question = &question;
    m_answer = ScriptAnswer::kCancel;
    DoModal(owner, kTemplateName);
    m_question = nullptr;
    return m_answer;
}

INT_PTR CDlgScriptTrust::OnInitDialog(HWND hwnd, WPARAM, LPARAM)
{
    if (m_question) {
        SetDlgItemTextW(hwnd, kMessage, MessageText(*m_question).c_str());
        SetDlgItemTextW(hwnd, kScriptList, ListText(*m_question).c_str());
    }
    SetDlgItemTextW(hwnd, kNote,
                    u"答えはこのファイルのこれらのスクリプトについて記憶されます（レイアウトツールで忘れられます）。"
                    u"Esc: 何も始めず、何も記憶しません。");
    // A nonzero result lets the system give the focus to the first control with WS_TABSTOP, the
    // button that does not run the scripts.
    return 1;
}

LRESULT CDlgScriptTrust::OnCommand(HWND hwnd, int id, HWND, UINT)
{
    if (id == kRun || id == kDoNotRun || id == IDCANCEL) {
        m_answer = id == kRun ? ScriptAnswer::kRun : id == kDoNotRun ? ScriptAnswer::kDoNotRun : ScriptAnswer::kCancel;
        EndDialog(hwnd, id);
    }
    return 0;
}

void InstallScriptQuestion()
{
    SetScriptQuestionFunction([](const ScriptQuestion& question) {
        // Nobody is there to answer while the desktop ends the program.
        if (AreDialogsRefused())
            return ScriptAnswer::kCancel;
        CDlgScriptTrust dialog(GetModuleHandleW(nullptr));
        // The owner window is asked for at each question, so the function may be installed before
        // the main window exists.
        return dialog.Run(static_cast<HWND>(CAppBase::MainWindowHandle()), question);
    });
}
