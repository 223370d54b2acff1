// CDlgTransferWait: the wait for a slow server, with its stop button.
#include "shell/dlg_transfer_wait.h"

#include <cstdio>

#include "platform/encoding/utf.h"
#include "platform/windows/dialog.h"

using namespace platform;

CDlgTransferWait::CDlgTransferWait(HINSTANCE instance, std::function<void()> cancel)
    : CDialog(instance), m_cancel(std::move(cancel))
{
}

// Both Open and RunModal come through here, so the static flag lets only the first call in the
// process register the template.
void CDlgTransferWait::RegisterTemplate()
{
    static bool registered = false;
    if (registered)
        return;
    registered = true;
    constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;
    DialogTemplate t;
    t.style = WS_POPUP | WS_CAPTION | DS_MODALFRAME | WS_VISIBLE;
    t.cx = 260;
    t.cy = 74;
    t.title = u"サーバーとの通信";
    t.fontName = u"MS UI Gothic";
    t.items = {
        {u"STATIC", kText, u"", kChild, 0, 7, 7, 246, 38},
        // The only button, so Enter and Esc both stop the transfer.
        {u"BUTTON", IDCANCEL, u"中止", kChild | WS_TABSTOP | BS_DEFPUSHBUTTON, 0, 203, 52, 50, 15},
    };
    RegisterDialogTemplate(kTemplateName, t);
}

bool CDlgTransferWait::Open(HWND owner, const std::u16string& text)
{
    // A second Open on a window that is already up only changes its text and reports success; no
    // second window is made.
    if (m_hwnd) {
        SetText(text);
        return true;
    }
    RegisterTemplate();
    // The text is stored before the window is created, because OnInitDialog fills the control from
    // m_text.
    m_text = text;
    HWND hwnd = CreateDialogParamW(m_instance, kTemplateName, owner, &CDialog::SharedDialogProc,
                                   reinterpret_cast<LPARAM>(this));
    if (!hwnd)
        return false;
    AddModelessDialog(hwnd);
    ShowWindow(hwnd, SW_SHOW);
    return true;
}

bool CDlgTransferWait::RunModal(HWND owner, std::function<std::u16string()> text, std::function<bool()> ended)
{
    if (m_hwnd || !ended)
        return false;
    // A transfer that has already ended returns true at once, without showing a window.
    if (ended())
        return true;
    RegisterTemplate();
    m_textNow = std::move(text);
    m_ended = std::move(ended);
    m_text = m_textNow ? m_textNow() : std::u16string();
    // Set before DoModal, since OnInitDialog starts the poll timer only for a modal run;
    // DialogProc, Stop and Close also choose their path by it.
    m_modal = true;
    const INT_PTR end = DoModal(owner, kTemplateName);
    m_modal = false;
    const bool finished = end == IDOK;
    // Dropping both callbacks releases whatever they captured, so nothing of this caller stays
    // behind for a later run.
    m_textNow = nullptr;
    m_ended = nullptr;
    return finished;
}

INT_PTR CDlgTransferWait::OnInitDialog(HWND hwnd, WPARAM, LPARAM)
{
    SetDlgItemTextW(hwnd, kText, m_text.c_str());
    if (m_modal)
        SetTimer(hwnd, kPollTimer, kPollMs, nullptr);
    return 1;
}

INT_PTR CDlgTransferWait::DialogProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg == WM_TIMER && wParam == kPollTimer && m_modal) {
        // The end is tested before the text is asked for, so the tick that finds the transfer
        // ended closes the window without another text call.
        if (m_ended && m_ended()) {
            KillTimer(hwnd, kPollTimer);
            EndDialog(hwnd, IDOK);
        } else if (m_textNow) {
            SetText(m_textNow());
        }
        return TRUE;
    }
    // Closing the window stops the transfer like the button: the window
    // never goes while the transfer runs on unseen.
    if (msg == WM_CLOSE) {
        Stop(hwnd);
        return TRUE;
    }
    return CDialog::DialogProc(hwnd, msg, wParam, lParam);
}

void CDlgTransferWait::SetText(const std::u16string& text)
{
    // The poll comes here every 50 ms; skipping equal text spares the control needless updates.
    if (text == m_text)
        return;
    m_text = text;
    if (m_hwnd)
        SetDlgItemTextW(m_hwnd, kText, m_text.c_str());
}

LRESULT CDlgTransferWait::OnCommand(HWND hwnd, int id, HWND, UINT)
{
    if (id == IDCANCEL || id == IDOK)
        Stop(hwnd);
    return 0;
}

// A transfer that ended between two polls counts as finished: the modal run returns IDOK and the
// cancel isn't called. Otherwise the cancel runs first and the window ends after it. A modeless
// window stays up here until its owner calls Close.
void CDlgTransferWait::Stop(HWND hwnd)
{
    // The owner closes the modeless window once the transfer has stopped;
    // the modal run ends here, with what came when it ended meanwhile.
    if (m_modal && m_ended && m_ended()) {
        KillTimer(hwnd, kPollTimer);
        EndDialog(hwnd, IDOK);
        return;
    }
    if (m_cancel)
        m_cancel();
    if (m_modal) {
        KillTimer(hwnd, kPollTimer);
        EndDialog(hwnd, IDCANCEL);
    }
}

void CDlgTransferWait::Close()
{
    // The modal run ends only through the transfer's end or the stop.
    if (!m_hwnd || m_modal)
        return;
    HWND hwnd = m_hwnd;
    // Taken off the modeless list, where Open put it, while the handle is still valid. Clearing
    // m_hwnd afterwards lets Open create a new window.
    RemoveModelessDialog(hwnd);
    DestroyWindow(hwnd);
    m_hwnd = nullptr;
}

// Units change at 1024 and 1048576 bytes: 1023 gives "1023 B", 1536 gives "1.5 KB" and 1048576
// gives "1.0 MB". Rounding comes after the unit is chosen, so 1048575 reads "1024.0 KB".
std::u16string FormatTransferBytes(std::uint64_t bytes)
{
    char text[32];
    if (bytes < 1024)
        std::snprintf(text, sizeof text, "%u B", static_cast<unsigned>(bytes));
    else if (bytes < (1u << 20))
        std::snprintf(text, sizeof text, "%.1f KB", static_cast<double>(bytes) / 1024.0);
    else
        std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / (1024.0 * 1024.0));
    return platform::Utf8ToUtf16(text);
}
