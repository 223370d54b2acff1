#pragma once
// The package list dialog (template 328): the installed content packages by
// name, and a button that opens the product information page in the
// browser. The page's address is the setting "NetProductPageUrl"; without
// one the button is disabled.
#include <cstdint>
#include <string>
#include <vector>

#include "online/content_packages.h"
#include "shell/dialog.h"

class CDLGQJPackage : public CDialog {
public:
    static constexpr int kTemplate = 328;
    static constexpr int kList = 1016;
    static constexpr int kProductPageButton = 1058;
    static constexpr int kListColumnWidth = 480;

    struct ShownPackage {
        std::uint32_t packageId = 0;
        std::uint32_t value = 0;
        std::uint64_t installTime = 0;
        std::u16string name;
        std::u16string secondText;
    };

    explicit CDLGQJPackage(platform::HINSTANCE instance);
    ~CDLGQJPackage() override;

    platform::LRESULT OnCommand(platform::HWND hwnd, int id, platform::HWND control, platform::UINT code) override;
    platform::INT_PTR OnInitDialog(platform::HWND hwnd, platform::WPARAM focusControl,
                                   platform::LPARAM initParam) override;

    // Shows the given installed packages, sorted by id; true when closed
    // with OK.
    bool Run(platform::HWND owner, const std::vector<PackEntry>& packages);
    void Destruct();
    static void RegisterTemplate();

    const std::vector<ShownPackage>& GetShownPackages() const { return m_packages; }

private:
    bool m_result = false;
    std::vector<ShownPackage> m_packages;
    std::u16string m_productPage;
};
