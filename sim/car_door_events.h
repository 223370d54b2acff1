#pragma once
// The door side operations of a running car as event commands and scripts
// use them: the matching doors open or close, the car's script hears
// "dooropen" or "doorclose" while the layout's scripts run, and the door
// sound plays. Both sounds play whether scripts run or not: a door that
// closes in silence only because no script is loaded would puzzle anyone.
#include <cstdint>

class CKZRCar;

// True when at least one door matched.
bool OpenCarDoorSide(CKZRCar& car, std::int32_t side, std::int32_t number, std::int32_t mode);
bool CloseCarDoorSide(CKZRCar& car, std::int32_t side, std::int32_t number, std::int32_t mode);
