// Billboards and road vehicles while the viewer runs the layout.
#include "sim/structure_run.h"

#include "core/math/geometry.h"
#include "layout/objects/base/object_run.h"
#include "layout/objects/base/view_light.h"
#include "layout/objects/structures/structure_car.h"
#include "viewer/view_sky.h"

namespace {
constexpr double kRadiansPerDegree = 3.14159265358979323846 / 180.0;
} // namespace

bool CRoadVehicleRunBehaviour::LightsShown(const CKZRStructureCar& vehicle, bool daytime)
{
    if (!vehicle.runLightsOn)
        return false;
    const ObjectRunState* run = vehicle.FindRunState();
    const bool underground = run && run->underground != 0;
    return !daytime || underground || !vehicle.runLightsOffByDay;
}

void CRoadVehicleRunBehaviour::UpdateLights(CKZRStructureCar& vehicle, bool daytime)
{
    const ObjectRunState* run = vehicle.FindRunState();
    if (!run || !run->saved)
        return;
    const bool shown = LightsShown(vehicle, daytime);
    // The lamps were placed by the part where the vehicle stood at the
    // start: take them back onto the vehicle, then to where it is now.
    const double startYaw = run->savedRotation[0] * kRadiansPerDegree;
    const double yaw = vehicle.rotation * kRadiansPerDegree;
    for (const ObjectRunLight& lamp : run->lights) {
        CViewLight* light = CViewLight::Get(lamp.handle);
        if (!light)
            continue;
        const Vec3d onVehicle = RotateY(lamp.position - vehicle.savedPosition, -startYaw);
        const Vec3d at = RotateY(onVehicle, yaw) + vehicle.position;
        Vec3d towards = light->direction;
        if (lamp.spot)
            towards = RotateY(RotateY(lamp.direction, -startYaw), yaw);
        light->SetPosition(at, towards);
        // The vehicle's settings say when its lamps shine, by day too.
        light->nightOnly = 0;
        light->enabled = shown ? 1 : 0;
    }
}

void CRoadVehicleRunBehaviour::ViewerFrame(CKZRData& object, double)
{
    auto* vehicle = dynamic_cast<CKZRStructureCar*>(&object);
    if (!vehicle)
        return;
    const CViewSky& sky = GetViewSky();
    UpdateLights(*vehicle, !sky.IsRunning() || sky.IsSunVisible());
}
