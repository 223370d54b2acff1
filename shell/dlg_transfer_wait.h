#pragma once
// CDlgTransferWait: a small window over the main window while the program
// waits for a server that is slow to answer: what it waits for, how much has
// come, and a button that stops the transfer. It never blocks anything: the
// owner opens it, sets its text while the transfer runs and closes it when
// the transfer ended; the button (or Esc, or closing the window) calls the
// owner's cancel.
//
// RunModal serves an owner that cannot go on before the transfer ended (a
// command the user gave): the window shows at once, over an owner that takes
// no input meanwhile, and returns when the transfer ended or was stopped.
// The window system's loop runs throughout: every window repaints, timers
// and posted messages run, and the stop answers at once.
#include <cstdint>
#include <functional>
#include <string>

#include "shell/dialog.h"

class CDlgTransferWait : public CDialog {
public:
    static constexpr const char16_t* kTemplateName = u"KZR_TRANSFER_WAIT";
    static constexpr int kText = 1101;

    CDlgTransferWait(platform::HINSTANCE instance, std::function<void()> cancel);

    platform::INT_PTR OnInitDialog(platform::HWND hwnd, platform::WPARAM focusControl,
                                   platform::LPARAM initParam) override;
    platform::LRESULT OnCommand(platform::HWND hwnd, int id, platform::HWND control, platform::UINT code) override;
    platform::INT_PTR DialogProc(platform::HWND hwnd, platform::UINT msg, platform::WPARAM wParam,
                                 platform::LPARAM lParam) override;

    // Shows the window (modeless); false when it cannot be made.
    bool Open(platform::HWND owner, const std::u16string& text);
    void SetText(const std::u16string& text);
    void Close();
    // Shows the window modally until `ended` is true (returns true) or the
    // user stopped the transfer (false; the cancel has run and ended it).
    // `text` is asked for again while the window shows, for the bytes so far.
    bool RunModal(platform::HWND owner, std::function<std::u16string()> text, std::function<bool()> ended);
    // How often RunModal looks at the transfer.
    static constexpr platform::UINT kPollMs = 50;
    bool IsOpen() const { return m_hwnd != nullptr; }
    const std::u16string& GetText() const { return m_text; }
    static void RegisterTemplate();

private:
    static constexpr platform::UINT_PTR kPollTimer = 100;
    void Stop(platform::HWND hwnd);

    std::function<void()> m_cancel;
    std::u16string m_text;
    bool m_modal = false;
    std::function<std::u16string()> m_textNow;
    std::function<bool()> m_ended;
};

// "12.3 KB" and the like, for the bytes of a transfer.
std::u16string FormatTransferBytes(std::uint64_t bytes);
