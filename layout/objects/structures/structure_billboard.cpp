// The billboard object: the base object under its own class and name.
#include "layout/objects/structures/structure_billboard.h"

#include "core/base/wformat.h"

void CKZRStructureBillboard::InitFromPart(std::uint32_t newId, CKZRParts* newPart, RenderDeviceHandle newDevice)
{
    CKZRData::InitFromPart(newId, newPart, newDevice);
    // Billboards take no script.
    typeCode = kTypeStructureBillboard;
    className = "CKZRStructureBillboard";
    MakeDefaultName();
}

void CKZRStructureBillboard::MakeDefaultName()
{
    SetDefaultName(u"STRBB_");
}

void CKZRStructureBillboard::OnObjectRemoved(CKZRData*)
{
}
