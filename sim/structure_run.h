#pragma once
// Billboards and road vehicles while the viewer runs the layout. Neither
// does anything of its own in a frame: a command queued for one runs when
// another command is posted to it. A road vehicle keeps its place and turn
// from the start of the run (a motion path may drive it) and shows its
// lights by its two light settings; its lamps light the scene from where
// it stands now.
#include "layout/objects/structures/structure_car.h"
#include "sim/base_behaviour.h"
#include "sim/typed_behaviour.h"

class CBillboardRunBehaviour : public CBaseRunBehaviour {
public:
    void ViewerFrame(CKZRData& object, double time) override {}
};

class CRoadVehicleRunBehaviour : public CTypedRunBehaviour<CKZRStructureCar> {
public:
    // Its lamps follow it; its command queue is left alone.
    void OnFrame(CKZRStructureCar& vehicle, double time) override;
    // Whether the blended pass draws the vehicle's light models: its lights
    // are on, and it is night, or it stands underground, or it keeps its
    // lights on by day.
    static bool LightsShown(const CKZRStructureCar& vehicle, bool daytime);
    // The vehicle's lamps in the run's light list: placed by its part where
    // the vehicle stands, pitched and turned as it is now, lit while its
    // lights show.
    static void UpdateLights(CKZRStructureCar& vehicle, bool daytime);
};
