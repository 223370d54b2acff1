/*
 * Adds the turntable's identity to the rail set-up and works out from the current stop which two
 * joints the bridge serves.
 */
#include "layout/objects/rail_turntable.h"

#include <cmath>

#include "core/wformat.h"
#include "layout/objects/parts.h"

void CKZRRailTurntable::InitFromPart(std::uint32_t newId, CKZRParts* newPart, CXDevice* newDevice)
{
    CKZRRail::InitFromPart(newId, newPart, newDevice);
    scriptable = 1;
    typeCode = kTypeRailTurntable;
    className = "CKZRRailTurntable";
    MakeDefaultName();
}

void CKZRRailTurntable::MakeDefaultName()
{
    SetName(FormatW(u"RAILTT_%d", static_cast<int>(id)));
}

bool CKZRRailTurntable::TurntableJointUsable(int joint) const
{
    if (turnDirection != 0 || joint < 0)
        return false;
    const float step = part ? part->stopAngle : 0.0f;
    // A part without a stop angle has no stops to fold.
    const int stops = step > 0.0f && std::isfinite(step) ? static_cast<int>(360.0f / step) : 0;
    const int half = stops / 2;
    int stop = currentStop;
    // A stop angle of 10 gives 36 stops and a half of 18, so stop 20 folds to 2 and joints 4 and 5
    // are usable.
    if (half > 0 && stop >= half)
        stop -= half;
    return joint / 2 == stop;
}
