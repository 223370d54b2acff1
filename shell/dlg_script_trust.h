#pragma once
// CDlgScriptTrust: the question before scripts from elsewhere run. It names
// the file and lists every script it brings (owner kind, id, name and the
// first lines of the text); "スクリプトを実行しない" is the default (Enter,
// Esc and the focus all take it), "スクリプトを実行する" stands beside it.
#include <string>

#include "core/app/script_trust.h"
#include "shell/dialog.h"

class CDlgScriptTrust : public CDialog {
public:
    static constexpr const char16_t* kTemplateName = u"KZR_SCRIPT_TRUST";
    static constexpr int kMessage = 1201;
    static constexpr int kScriptList = 1202;
    static constexpr int kNote = 1203;
    // "Do not run" is IDOK, so that Enter chooses it; "run" has its own id.
    static constexpr int kDoNotRun = platform::IDOK;
    static constexpr int kRun = 1204;

    explicit CDlgScriptTrust(platform::HINSTANCE instance);

    platform::INT_PTR OnInitDialog(platform::HWND hwnd, platform::WPARAM focusControl,
                                   platform::LPARAM initParam) override;
    platform::LRESULT OnCommand(platform::HWND hwnd, int id, platform::HWND control, platform::UINT code) override;

    // True when the user chose to run the scripts.
    bool Run(platform::HWND owner, const ScriptQuestion& question);
    static void RegisterTemplate();

    // The texts the dialog shows.
    static std::u16string MessageText(const ScriptQuestion& question);
    static std::u16string ListText(const ScriptQuestion& question);

private:
    const ScriptQuestion* m_question = nullptr;
    bool m_run = false;
};

// Installs the question over the main window as the one that decides
// whether scripts from elsewhere run.
void InstallScriptQuestion();
