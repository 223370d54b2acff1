// Billboards and road vehicles while the viewer runs the layout.
#include "sim/structure_run.h"

#include "core/math/geometry.h"
#include "layout/objects/base/run/object_run.h"
#include "layout/objects/base/run/view_light.h"
#include "layout/objects/structures/structure_car.h"
#include "sim/object_run_record.h"
#include "sim/run_sky.h"
#include "sim/sim_run.h"

namespace {
constexpr double kRadiansPerDegree = 3.14159265358979323846 / 180.0;
} // namespace

bool CRoadVehicleRunBehaviour::LightsShown(const CKZRStructureCar& vehicle, bool daytime)
{
    return vehicle.RunLightsShown(daytime);
}

void CRoadVehicleRunBehaviour::UpdateLights(CKZRStructureCar& vehicle, bool daytime)
{
    const ObjectRunState* run = FindObjectRecordOf(vehicle);
    if (!run || !run->saved)
        return;
    const bool shown = LightsShown(vehicle, daytime);
    // The lamps were placed by the part where the vehicle stood at the
    // start: take them back onto the vehicle, then pitch and turn them as
    // the vehicle's model is drawn now (about z by its second angle, then
    // about y by its yaw) and put them where it is.
    const double startYaw = run->savedRotation[0] * kRadiansPerDegree;
    for (const ObjectRunLight& lamp : run->lights) {
        CViewLight* light = CViewLight::Get(lamp.handle);
        if (!light)
            continue;
        const Vec3d onVehicle = RotateY(lamp.position - vehicle.savedPosition, -startYaw);
        const Vec3d at = RotateByAngles(onVehicle, 0.0, vehicle.rotation, vehicle.rotationZ) + vehicle.position;
        Vec3d towards = light->direction;
        if (lamp.spot)
            towards = RotateByAngles(RotateY(lamp.direction, -startYaw), 0.0, vehicle.rotation, vehicle.rotationZ);
        light->SetPosition(at, towards);
        // The vehicle's settings say when its lamps shine, by day too.
        light->nightOnly = 0;
        light->enabled = shown ? 1 : 0;
    }
}

void CRoadVehicleRunBehaviour::OnFrame(CKZRStructureCar& vehicle, double)
{
    const CRunSky& sky = RunSkyOf(RunWorldOf(vehicle));
    UpdateLights(vehicle, !sky.IsRunning() || sky.IsSunVisible());
}
