// What the object labels of a run show and do.
#include "sim/run_labels.h"

#include "layout/objects/base/object/object_list.h"
#include "layout/objects/track/rail_point.h"
#include "layout/objects/track/rail_turntable.h"
#include "layout/objects/trains/train.h"
#include "sim/object_run_record.h"
#include "sim/run_world.h"
#include "sim/sim_run.h"
#include "sim/track_run.h"
#include "sim/view_runtime.h"

void CollectRunLabelAnchors(CRunWorld& world, std::vector<RunLabelAnchor>& out)
{
    out.clear();
    CViewRuntime& runtime = GetViewRuntime();
    // A train is asked for through the view runtime, while the fixed objects below use the visible
    // flag of their run record.
    for (CKZRSYSTrain* train : world.Trains())
        if (!train->cars.empty() && train->placed && runtime.IsVisible(*train))
            out.push_back(RunLabelAnchor{train, train->headPosition.point});
    auto addFixed = [&](CKZRData* object) {
        // An object without a position gets no label. The point is copied into the anchor, so it
        // does not follow later movement until the anchors are collected again.
        const Vec3d* at = object->GetPosition();
        if (at && IsViewerVisible(*object))
            out.push_back(RunLabelAnchor{object, *at});
    };
    for (CKZRRailPoint* point : world.Points())
        addFixed(point);
    for (CKZRRailTurntable* turntable : world.Turntables())
        addFixed(turntable);
}

bool ClickRunLabel(CKZRData& object)
{
    switch (object.typeCode) {
    case kTypeRailPoint:
        // The cast guards against an object whose type code does not match its class; such a click
        // falls through to false.
        if (auto* point = dynamic_cast<CKZRRailPoint*>(&object)) {
            CPointRunBehaviour::SetBranch(*point, true, 0);
            return true;
        }
        break;
    case kTypeRailTurntable:
        if (auto* turntable = dynamic_cast<CKZRRailTurntable*>(&object)) {
            CTurntableRunBehaviour::MoveTurntable(*turntable, 1);
            return true;
        }
        break;
    case kTypeSysTrain:
        // The active object belongs to the world's camera control, so a train outside a running
        // world has nothing to switch.
        if (CRunWorld* world = RunWorldOf(object)) {
            world->CameraControl().SetActive(&object);
            return true;
        }
        break;
    default:
        break;
    }
    return false;
}
