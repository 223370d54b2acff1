/*
 * Runs a side operation of CCarRun on the car's record and, only when a door matched, passes the
 * result to Announce for the script event and the sound. A matching door that already stands open
 * or closed counts as well, so repeating a command announces it again.
 */
#include "sim/car_door_events.h"

#include "content/cars/car.h"
#include "layout/objects/base/run/object_run.h"
#include "layout/objects/base/services/object_document.h"
#include "layout/objects/trains/train.h"
#include "sim/car_run.h"
#include "sim/car_sound.h"
#include "sim/run_states.h"

namespace {

void Announce(CKZRCar& car, bool open)
{
    CObjectDocument* document = car.train ? car.train->document : nullptr;
    if (CScriptEventSink* scripts = document ? document->GetScriptEvents() : nullptr)
        scripts->SendCarEvent(car, open ? "dooropen" : "doorclose", {});
    // A car without a train has no document for the event above, but still gets its sound, at
    // priority 0.
    CCarSound::PlayDoorSound(car, open, car.train ? RunRecordOrBlank(*car.train).soundPriority : 0);
}

} // namespace

bool OpenCarDoorSide(CKZRCar& car, std::int32_t side, std::int32_t number, std::int32_t mode)
{
    if (!CCarRun::OpenDoorSide(car, RunRecordOrBlank(car), side, number, mode))
        return false;
    Announce(car, true);
    return true;
}

bool CloseCarDoorSide(CKZRCar& car, std::int32_t side, std::int32_t number, std::int32_t mode)
{
    if (!CCarRun::CloseDoorSide(car, RunRecordOrBlank(car), side, number, mode))
        return false;
    Announce(car, false);
    return true;
}
