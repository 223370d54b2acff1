#pragma once
// The parts replacement's two dialogs: CDlgReplace, the check-box list of
// the replace patterns (resizable, reopening where it was closed), and
// CDlgReport, a read-only text report under a caption.
#include <string>

#include "shell/dialog.h"

class CReplacePatterns;

class CDlgReplace : public CDialog {
public:
    static constexpr int kTemplate = 320;
    static constexpr int kList = 1030;
    static constexpr const char16_t* kRectName = u"DLGREPLACE";

    explicit CDlgReplace(platform::HINSTANCE instance);
    ~CDlgReplace() override;

    platform::LRESULT OnCommand(platform::HWND hwnd, int id, platform::HWND control, platform::UINT code) override;
    platform::INT_PTR OnInitDialog(platform::HWND hwnd, platform::WPARAM focusControl,
                                   platform::LPARAM initParam) override;

    // Lists the loaded patterns; on OK the ticked rows are selected in
    // list order. The OK flag.
    bool Run(platform::HWND owner, CReplacePatterns& patterns);

private:
    platform::HWND m_list = nullptr;
    bool m_ok = false;
    CDialogLayout m_layout;
    CReplacePatterns* m_patterns = nullptr;
};

class CDlgReport : public CDialog {
public:
    static constexpr int kTemplate = 322;
    static constexpr int kLog = 1069;

    explicit CDlgReport(platform::HINSTANCE instance);

    platform::LRESULT OnCommand(platform::HWND hwnd, int id, platform::HWND control, platform::UINT code) override;
    platform::INT_PTR OnInitDialog(platform::HWND hwnd, platform::WPARAM focusControl,
                                   platform::LPARAM initParam) override;

    // False at once without a caption or a log; else true when closed
    // with OK.
    bool Run(platform::HWND owner, const char16_t* caption, const std::u16string* log);

private:
    bool m_ok = false;
    std::u16string m_caption;
    const std::u16string* m_log = nullptr;
};
