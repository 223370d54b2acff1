#pragma once
// CKZRRailTurntable: a rail whose bridge turns in a round pit. The track walk
// enters it only through the joints its bridge serves. The bridge state is
// the runtime's; divisions, end styles, records, panel and undo join as they
// are built.
#include "layout/objects/rail.h"
#include "layout/objects/turntable_joints.h"

class CKZRRailTurntable : public CKZRRail, public CTurntableJoints {
public:
    void InitFromPart(std::uint32_t newId, CKZRParts* newPart, CXDevice* newDevice) override;
    void MakeDefaultName() override;
    // False while the bridge turns; otherwise true for the two joints of the
    // bridge's current stop (stops of the second half turn serve the same
    // joints as the first half).
    bool TurntableJointUsable(int joint) const override;

    // Run-time bridge state.
    std::int32_t currentStop = 0;
    std::int32_t turnDirection = 0; // 0 at rest, +1 or -1 while turning
};
