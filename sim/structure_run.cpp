// Billboards and road vehicles while the viewer runs the layout.
#include "sim/structure_run.h"

#include "layout/objects/base/object_run.h"
#include "layout/objects/structures/structure_car.h"

bool CRoadVehicleRunBehaviour::LightsShown(const CKZRStructureCar& vehicle, bool daytime)
{
    if (!vehicle.runLightsOn)
        return false;
    const ObjectRunState* run = vehicle.FindRunState();
    const bool underground = run && run->underground != 0;
    return !daytime || underground || !vehicle.runLightsOffByDay;
}
