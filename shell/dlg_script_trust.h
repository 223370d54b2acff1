#pragma once
// CDlgScriptTrust: the question before scripts from elsewhere run. It names
// the file and shows every script in question whole (owner kind, id and name
// above each text) in a scrollable, read-only view; "スクリプトを実行しない"
// is the default button (drawn as such; Enter and the focus take it),
// "スクリプトを実行する" stands beside it, and Esc (or closing the window)
// cancels: what was about to start does not, and nothing is remembered.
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

    ScriptAnswer Run(platform::HWND owner, const ScriptQuestion& question);
    static void RegisterTemplate();

    // The texts the dialog shows.
    static std::u16string MessageText(const ScriptQuestion& question);
    static std::u16string ListText(const ScriptQuestion& question);

private:
    const ScriptQuestion* m_question = nullptr;
    ScriptAnswer m_answer = ScriptAnswer::kCancel;
};

// Installs the question over the main window as the one that decides
// whether scripts from elsewhere run.
void InstallScriptQuestion();
