#pragma once
// CKZRRailPoint: a point (turnout) or crossing: a rail whose part offers more
// than one route through it. The track walk follows `routeSetting`. Its
// settings, records, panel and undo join as they are built.
#include "layout/objects/rail.h"

class CKZRRailPoint : public CKZRRail {
public:
    void InitFromPart(std::uint32_t newId, CKZRParts* newPart, CXDevice* newDevice) override;
    void MakeDefaultName() override;
};
