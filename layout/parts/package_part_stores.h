#pragma once
// The two part stores of the installed content packages, sector stores in
// the package folder: "qjstruct" holds each structure or track part's
// product data as entry (part id, 0), "qjtrain" each train part's train data
// as entry (train id, type id). The package manager owns one of these; the
// parts libraries and the model builder read the stores between
// OpenPartStores and ClosePartStores.
#include <string>

#include "core/store/sector_store.h"

class CPackagePartStores {
public:
    static constexpr const char16_t* kStructureStoreName = u"qjstruct";
    static constexpr const char16_t* kTrainStoreName = u"qjtrain";

    CPackagePartStores() = default;
    CPackagePartStores(const CPackagePartStores&) = delete;
    CPackagePartStores& operator=(const CPackagePartStores&) = delete;
    virtual ~CPackagePartStores() = default;

    // The folder of the stores; a trailing separator is added when missing.
    void SetPackageFolder(std::u16string folder);
    const std::u16string& GetPackageFolder() const { return m_folder; }

    // Opens both stores; true when both open.
    virtual bool OpenPartStores();
    // Closes both, writing a changed index back.
    virtual void ClosePartStores();

    CVDisk& GetStructureStore() { return m_structureStore; }
    CVDisk& GetTrainStore() { return m_trainStore; }

private:
    std::u16string m_folder;
    CVDisk m_structureStore;
    CVDisk m_trainStore;
};
