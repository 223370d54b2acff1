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
    return m_packages.QJPackageInit();
}

void CContentPackageService::ClearLists()
{
    m_packages.ClearLists();
}

bool CContentPackageService::PrepareInstall()
{
    m_failed = false;
    return m_packages.BeginPackageInstall(true);
}

bool CContentPackageService::RunInstallStep(int& step, int& steps)
{
    if (m_packages.PackageInstallStep(step, steps))
        return true;
    m_failed = m_packages.EndPackageInstall();
    return false;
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
    if (auto* service = dynamic_cast<CContentPackageService*>(&CAppBase::Get()->PackageManager()))
        packages = service->GetPackageManager().GetPackages();
    CDLGQJPackage dialog(instance);
    dialog.Run(owner, packages);
}
