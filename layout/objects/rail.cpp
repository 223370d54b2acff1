/*
 * Sets up a rail by running the base set-up first, then giving it its type and name and allocating
 * its track paths.
 */
#include "layout/objects/rail.h"

#include "core/wformat.h"

void CKZRRail::InitFromPart(std::uint32_t newId, CKZRParts* newPart, CXDevice* newDevice)
{
    CKZRData::InitFromPart(newId, newPart, newDevice);
    typeCode = kTypeRail;
    className = "CKZRRail";
    MakeDefaultName();
    AllocPaths();
}

void CKZRRail::MakeDefaultName() { SetName(FormatW(u"RAIL_%d", static_cast<int>(id))); }
