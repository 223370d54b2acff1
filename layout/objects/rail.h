#pragma once
// CKZRRail: a piece of track, the base of every track class. What makes a
// rail a rail here: it gets track paths from its part. Trains on the rail,
// its menu item and its older-format reader join as they are built.
#include "layout/objects/layout_object.h"

class CKZRRail : public CKZRData
{
  public:
    void InitFromPart(std::uint32_t newId, CKZRParts* newPart, CXDevice* newDevice) override;
    void MakeDefaultName() override;
};
