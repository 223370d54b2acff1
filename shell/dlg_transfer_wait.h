#pragma once
// CDlgTransferWait: a small window over the main window while the program
// waits for a server that is slow to answer: what it waits for, how much has
// come, and a button that stops the transfer. It never blocks anything: the
// owner opens it, sets its text while the transfer runs and closes it when
// the transfer ended; the button (or Esc) calls the owner's cancel.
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

    // Shows the window (modeless); false when it cannot be made.
    bool Open(platform::HWND owner, const std::u16string& text);
    void SetText(const std::u16string& text);
    void Close();
    bool IsOpen() const { return m_hwnd != nullptr; }
    const std::u16string& GetText() const { return m_text; }
    static void RegisterTemplate();

private:
    std::function<void()> m_cancel;
    std::u16string m_text;
};

// "12.3 KB" and the like, for the bytes of a transfer.
std::u16string FormatTransferBytes(std::uint64_t bytes);
