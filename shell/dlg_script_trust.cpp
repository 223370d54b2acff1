// CDlgScriptTrust: the question before scripts from elsewhere run.
#include "shell/dlg_script_trust.h"

#include "core/app/app_base.h"
#include "core/base/wformat.h"
#include "platform/windows/dialog.h"
#include "platform/windows/message_box.h"

using namespace platform;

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
    t.cx = 330;
    t.cy = 236;
    t.title = u"スクリプトの確認";
    t.fontName = u"MS UI Gothic";
    t.items = {
        {u"STATIC", kMessage, u"", kChild, 0, 7, 7, 316, 42},
        {u"EDIT", kScriptList, u"",
         kChild | WS_BORDER | WS_VSCROLL | WS_HSCROLL | ES_MULTILINE | ES_READONLY | ES_AUTOHSCROLL, 0, 7, 52, 316,
         140},
        {u"STATIC", kNote, u"", kChild, 0, 7, 197, 316, 10},
        // The default comes first: it takes the focus.
        {u"BUTTON", kDoNotRun, u"スクリプトを実行しない", kChild | WS_TABSTOP | BS_DEFPUSHBUTTON, 0, 111, 213, 104, 16},
        {u"BUTTON", kRun, u"スクリプトを実行する", kChild | WS_TABSTOP, 0, 219, 213, 104, 16},
    };
    RegisterDialogTemplate(kTemplateName, t);
}

std::u16string CDlgScriptTrust::MessageText(const ScriptQuestion& question)
{
    return FormatW(u"%sファイル「%s」は、このパソコンで保存されたものではありません。"
                   u"次のスクリプトが含まれています。スクリプトはこのプログラムと同じ権限で動き、"
                   u"ファイルの読み書きなども行えます。作成者を信頼できる場合だけ実行してください。",
                   question.fileKind.c_str(), question.fileName.c_str());
}

std::u16string CDlgScriptTrust::ListText(const ScriptQuestion& question)
{
    std::u16string text;
    for (const ScriptSummary& script : question.scripts) {
        text += u"[" + script.ownerKind;
        if (script.ownerKind != u"レイアウト")
            text += FormatW(u" ID %d", static_cast<int>(script.ownerId));
        text += u"]";
        if (!script.ownerName.empty())
            text += u" " + script.ownerName;
        text += u"\n";
        std::u16string lines = FirstLinesOfScript(script.text);
        std::size_t start = 0;
        while (start < lines.size()) {
            std::size_t end = lines.find(u'\n', start);
            if (end == std::u16string::npos)
                end = lines.size();
            text += u"    " + lines.substr(start, end - start) + u"\n";
            start = end + 1;
        }
        text += u"\n";
    }
    // The edit control shows CR LF as line ends.
    std::u16string out;
    for (char16_t c : text) {
        if (c == u'\n')
            out += u'\r';
        out += c;
    }
    return out;
}

bool CDlgScriptTrust::Run(HWND owner, const ScriptQuestion& question)
{
    RegisterTemplate();
    m_question = &question;
    m_run = false;
    DoModal(owner, kTemplateName);
    m_question = nullptr;
    return m_run;
}

INT_PTR CDlgScriptTrust::OnInitDialog(HWND hwnd, WPARAM, LPARAM)
{
    if (m_question) {
        SetDlgItemTextW(hwnd, kMessage, MessageText(*m_question).c_str());
        SetDlgItemTextW(hwnd, kScriptList, ListText(*m_question).c_str());
    }
    SetDlgItemTextW(hwnd, kNote, u"この答えはこのファイルについて記憶され、次からは聞かれません。");
    return 1;
}

LRESULT CDlgScriptTrust::OnCommand(HWND hwnd, int id, HWND, UINT)
{
    if (id == kRun || id == kDoNotRun || id == IDCANCEL) {
        m_run = id == kRun;
        EndDialog(hwnd, id);
    }
    return 0;
}

void InstallScriptQuestion()
{
    SetScriptQuestionFunction([](const ScriptQuestion& question) {
        // Nobody is there to answer while the desktop ends the program.
        if (AreDialogsRefused())
            return false;
        CDlgScriptTrust dialog(GetModuleHandleW(nullptr));
        return dialog.Run(static_cast<HWND>(CAppBase::MainWindowHandle()), question);
    });
}
