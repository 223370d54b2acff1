#pragma once
// CDlgTrqjCheck: the modal check shown before a formation file is loaded
// into a train: the file name, its memo and its cars, with the choice
// whether the train takes the object name stored in the file.
#include <string>

#include "shell/dialog.h"

struct FormationPreview;

class CDlgTrqjCheck : public CDialog {
public:
    static constexpr int kTemplateId = 332;
    static constexpr int kReportId = 1029;
    static constexpr int kTakeNameId = 1048;

    explicit CDlgTrqjCheck(platform::HINSTANCE instance);
    ~CDlgTrqjCheck() override;

    // True when the user confirmed, with the check box's state in takeName;
    // false when cancelled or closed.
    bool Run(platform::HWND owner, const std::u16string& path, const FormationPreview& preview, bool& takeName);

    platform::INT_PTR OnInitDialog(platform::HWND hwnd, platform::WPARAM focusControl,
                                   platform::LPARAM initParam) override;
    platform::LRESULT OnCommand(platform::HWND hwnd, int id, platform::HWND control, platform::UINT code) override;

    // The report the dialog shows, one line per CR LF.
    static std::u16string BuildReport(const std::u16string& path, const FormationPreview& preview);
    // Registers dialog 332 (once is enough; again does no harm).
    static void RegisterTemplate();

    bool result = false;
    bool takeName = true;
    std::u16string fileName;
    std::u16string report;
};
