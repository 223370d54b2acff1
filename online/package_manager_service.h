#pragma once
// The package manager as the application object and the main window use
// it: the start-up's package init, the install pass one step per message,
// and the parts libraries filled from the part stores afterwards. Also the
// main window's package command, which shows the installed packages.
#include <memory>

#include "core/app/app_services.h"
#include "online/content_packages.h"
#include "platform/windows/window.h"

class CContentPackageService : public PackageManagerService {
public:
    CContentPackageService() = default;

    bool SetPaths(std::u16string_view dataFolder, bool skipCounters, std::u16string_view serverBase,
                  std::u16string_view settingsSubKey) override;
    bool Start() override;
    void ClearLists() override;
    bool PrepareInstall(std::function<void()> wake) override;
    PackageInstallStep RunInstallStep() override;
    void GetInstallProgress(PackageInstallProgress& progress) const override;
    void CancelInstall() override;
    bool InstallCancelled() const override { return m_packages.WasPassCancelled(); }
    bool InstallFailed() const override { return m_failed; }
    bool PackagesChecked() const override;
    bool LoadPartsLists() override;

    CKZRQJ2025Package& GetPackageManager() { return m_packages; }

private:
    CKZRQJ2025Package m_packages;
    bool m_failed = false;
    bool m_passRunning = false;
};

// Runs the package list dialog over the owner with the installed packages
// of the application object's package manager.
void OpenPackageListDialog(platform::HINSTANCE instance, platform::HWND owner);
