#pragma once
// What the object labels of a run show and do: which objects carry a label
// and where it stands, and what a click on one does. The viewer places the
// labels on the screen and draws them.
#include <vector>

#include "core/math/geometry.h"

class CKZRData;
class CRunWorld;

// An object that carries a label and the point its label stands over.
struct RunLabelAnchor {
    CKZRData* object = nullptr;
    Vec3d point;
};

// The running trains (cars on the track, placed and visible) at their
// heads, then the visible points and turntables, of the running world; `out`
// is emptied first.
void CollectRunLabelAnchors(CRunWorld& world, std::vector<RunLabelAnchor>& out);

// A click on the object's label: a point switches to its next branch, a
// turntable turns one stop, a train becomes the operated one. False when
// the object takes no click (or a train has no running world).
bool ClickRunLabel(CKZRData& object);
