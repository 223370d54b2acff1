#pragma once
// CDlgFeeder: the DC feeder polarity report over a document. It runs the
// check when it opens, shows the report in its edit control and paints the
// picture where its placeholder was.
#include "layout/document/checks/feeder_check.h"
#include "shell/dialog.h"

class CKZRDocument;

class CDlgFeeder : public CDialog {
public:
    static constexpr int kTemplate = 316;
    static constexpr int kPicture = 1059;
    static constexpr int kReport = 1072;

    explicit CDlgFeeder(platform::HINSTANCE instance);

    platform::LRESULT OnCommand(platform::HWND hwnd, int id, platform::HWND control, platform::UINT code) override;
    platform::INT_PTR OnInitDialog(platform::HWND hwnd, platform::WPARAM focusControl,
                                   platform::LPARAM initParam) override;
    platform::LRESULT OnPaint(platform::HWND hwnd) override;

    // The OK flag.
    bool Run(platform::HWND owner, CKZRDocument& document);
    static void RegisterTemplate();

    const FeederCheckResult& GetResult() const { return m_result; }
    const std::u16string& GetReport() const { return m_report; }
    const platform::RECT& GetPictureRect() const { return m_pictureRect; }

private:
    bool m_ok = false;
    CKZRDocument* m_document = nullptr;
    FeederCheckResult m_result;
    std::u16string m_report;
    platform::RECT m_pictureRect{};
};
