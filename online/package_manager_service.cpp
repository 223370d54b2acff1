/*
 * Drives one package manager object through the application's start-up and install pass. SetPaths
 * and Start come first, then PrepareInstall opens a pass and RunInstallStep is called until it
 * returns Done, which closes the pass and keeps its outcome. The running flag guards stepping and
 * cancelling, so either call outside a pass leaves the manager alone. LoadPartsLists afterwards
 * fills the parts libraries from the part stores.
 */
#include "online/package_manager_service.h"

#include "core/app/app_base.h"
#include "core/base/app_log.h"
#include "layout/parts/parts_catalog.h"
#include "layout/parts/parts_library.h"
#include "online/dlg_qj_package.h"

bool CContentPackageService::SetPaths(std::u16string_view dataFolder, bool skipCounters, std::u16string_view serverBase,
                                      std::u16string_view settingsSubKey)
{
    m_packages.SetPaths(std::u16string(dataFolder), skipCounters, std::u16string(serverBase),
                        std::u16string(settingsSubKey));
    return true;
}

bool CContentPackageService::Start()
{
    // The server's lists come with the install pass, which never waits.
    m_packages.ReadInstalledLists();
    return false;
}

void CContentPackageService::ClearLists()
{
    m_packages.ClearLists();
    // With the flag down, a later RunInstallStep returns Done without calling EndPackageInstall
    // for the dropped lists.
    m_passRunning = false;
}

bool CContentPackageService::PrepareInstall(std::function<void()> wake)
{
    // The result of the pass before must not show through InstallFailed while the new one runs.
    m_failed = false;
    m_passRunning = true;
    m_packages.BeginPass(true, std::move(wake));
    return true;
}

PackageInstallStep CContentPackageService::RunInstallStep()
{
    if (!m_passRunning)
        return PackageInstallStep::Done;
    switch (m_packages.RunPass()) {
    case CKZRQJ2025Package::PassStep::kRan:
        return PackageInstallStep::Ran;
    case CKZRQJ2025Package::PassStep::kWaiting:
        return PackageInstallStep::Waiting;
    case CKZRQJ2025Package::PassStep::kDone:
        break;
    }
    // Lowered before the pass is closed, so EndPackageInstall runs once per pass, however often a
    // step is asked for after that.
    m_passRunning = false;
    m_failed = m_packages.EndPackageInstall();
    return PackageInstallStep::Done;
}

void CContentPackageService::GetInstallProgress(PackageInstallProgress& progress) const
{
    // Phases other than the two below set no step counts, so they report the defaults.
    progress = {};
    progress.waiting = m_packages.IsPassWaiting();
    progress.bytes = m_packages.GetPassBytes();
    if (m_packages.GetPassPhase() == CKZRQJ2025Package::PassPhase::kParts) {
        progress.downloading = true;
        m_packages.GetInstallProgress(progress.step, progress.steps);
    } else if (m_packages.GetPassPhase() == CKZRQJ2025Package::PassPhase::kPackParts) {
        m_packages.GetPackPartsProgress(progress.step, progress.steps);
    }
}

void CContentPackageService::CancelInstall()
{
    if (m_passRunning)
        m_packages.CancelPass();
}

bool CContentPackageService::PackagesChecked() const
{
    return m_packages.WerePackagesChecked();
}

bool CContentPackageService::LoadPartsLists()
{
    CPackagePartStores& stores = m_packages.GetPartStores();
    if (stores.GetPackageFolder().empty())
        stores.SetPackageFolder(CAppBase::Get()->GetAppDataFolder());
    CPartsCatalog& catalog = PartsCatalog();
    // Both results are taken before the "or" below; joined directly, a successful parts load would
    // skip the trains.
    const bool parts = catalog.GetPartsLibrary().LoadPackageParts(stores);
    const bool trains = catalog.GetTrainPartsLibrary().LoadPackageTrains(stores);
    BootLog().PrintW(u"parts lists: %d parts, %d trains from %s",
                     static_cast<int>(catalog.GetPartsLibrary().GetCount()),
                     static_cast<int>(catalog.GetTrainPartsLibrary().GetCount()), stores.GetPackageFolder().c_str());
    return parts || trains;
}

void OpenPackageListDialog(platform::HINSTANCE instance, platform::HWND owner)
{
    std::vector<PackEntry> packages;
    // Another kind of package service makes the cast null, and the dialog then opens with an empty
    // list.
    if (auto* service = dynamic_cast<CContentPackageService*>(&CAppBase::Get()->PackageManager()))
        packages = service->GetPackageManager().GetPackages();
    CDLGQJPackage dialog(instance);
    dialog.Run(owner, packages);
}
