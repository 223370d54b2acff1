/*
 * Runs the whole rail set-up first, then makes the object scriptable and replaces the rail's type
 * code and class name.
 */
#include "layout/objects/rail_point.h"

#include "core/wformat.h"

void CKZRRailPoint::InitFromPart(std::uint32_t newId, CKZRParts* newPart, CXDevice* newDevice)
{
    CKZRRail::InitFromPart(newId, newPart, newDevice);
    scriptable = 1;
    typeCode = kTypeRailPoint;
    className = "CKZRRailPoint";
    MakeDefaultName();
}

void CKZRRailPoint::MakeDefaultName()
{
    SetName(FormatW(u"RAILPOINT_%d", static_cast<int>(id)));
}
