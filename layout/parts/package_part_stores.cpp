#include "layout/parts/package_part_stores.h"

#include "core/base/app_log.h"

void CPackagePartStores::SetPackageFolder(std::u16string folder)
{
    if (!folder.empty() && folder.back() != u'/' && folder.back() != u'\\')
        folder.push_back(u'/');
    m_folder = std::move(folder);
}

bool CPackagePartStores::OpenPartStores()
{
    // Both are opened even when the first fails, so that Close finds them
    // in a known state.
    bool structure = m_structureStore.Open(m_folder + kStructureStoreName, &BootLog());
    bool train = m_trainStore.Open(m_folder + kTrainStoreName, &BootLog());
    return structure && train;
}

void CPackagePartStores::ClosePartStores()
{
    m_structureStore.Close(&BootLog());
    m_trainStore.Close(&BootLog());
}
