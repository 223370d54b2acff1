#pragma once
// CKZRStructureBillboard: the structure made from the billboard structure
// kinds. It adds no data, records or panel of its own; it is a class of its
// own so that the factory and the viewer can tell billboards apart.
#include <cstdint>

#include "layout/objects/base/object/layout_object.h"

class CKZRStructureBillboard : public CKZRData {
public:
    void InitFromPart(std::uint32_t newId, CKZRParts* newPart, RenderDeviceHandle newDevice) override;
    void MakeDefaultName() override;
    void OnObjectRemoved(CKZRData* removed) override;

    // Run-time chain of billboards in the viewer (by id, 0: none).
    std::uint32_t nextBillboardId = 0;
};
