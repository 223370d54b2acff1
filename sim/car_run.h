#pragma once
// CCarRun: a car of a running train, stepped with its record in the run
// (CRunStates::Record(car)): its start and end, the wheel turn, the roll
// from the cant and the tilt into curves, the beams of its light
// definitions, the carried objects and emitters, the switches scripts and
// event commands set, the texture replacement, and its doors and door
// indicators (car_doors.cpp), all kept in the record; what it reads of its
// train's run. The car's run hooks reach it through the steps Install puts
// in (SetCarRunSteps).
//
// Index
//   [SECTION] Hooks
//   [SECTION] The car's train
//   [SECTION] Start and end
//   [SECTION] Per frame
//   [SECTION] Switches
//   [SECTION] Texture replacement
//   [SECTION] Doors
#include <cstdint>
#include <string>

#include "content/cars/car_run_state.h"

class CKZRCar;
class CKZRCarDoor;
class COptionResourceList;

class CCarRun {
public:
    // [SECTION] Hooks
    // Installs the car's run steps, which find the car's record in the run
    // of its train's layout (made at the car's start); Remove takes them
    // out again.
    static void Install();
    static void Remove();
    // The car's record in the run of its layout, made on first ask; null
    // when the layout is not running or the car has no train.
    static CarRunState* RecordOf(const CKZRCar& car);

    // [SECTION] The car's train
    // The run's clock (seconds) of the car's layout; 0 for a car without a
    // train.
    static double Now(const CKZRCar& car);
    // As the record of the car's train in the run gives them; a car without
    // a train, or outside a run, reads a train at rest: running direction
    // 1 (-1 backwards), gauge factor 1 (the wider gauge), tilting on.
    static int Direction(const CKZRCar& car);
    static float GaugeFactor(const CKZRCar& car);
    static bool TiltOff(const CKZRCar& car);
    // Where the car's textures are looked up: its train's resources, or in
    // system-resource mode the layout's; null for a car without a train.
    static const COptionResourceList* Resources(const CKZRCar& car, bool systemResources);

    // [SECTION] Start and end
    // The run's start: switches from the formation, beams, carried objects,
    // wave slots cleared, the doors closed and the pantographs as saved,
    // the saved texture replacement applied (its result returned).
    static bool Start(CKZRCar& car, CarRunState& run);
    // The run's end: the texture, beams and carried objects dropped, the
    // model buffers released and the saved turn put back.
    static void Release(CKZRCar& car, CarRunState& run);

    // [SECTION] Per frame
    static void Frame(CKZRCar& car, CarRunState& run);
    static void RotateWheels(const CKZRCar& car, CarRunState& run, double step);
    static void UpdateTilt(const CKZRCar& car, CarRunState& run, double voltage);
    // Curve side, roll from the cant, doors and indicators, beams.
    static void UpdateFrame(CKZRCar& car, CarRunState& run, double now);
    static void UpdateCurveSide(const CKZRCar& car, CarRunState& run);
    static void UpdateCantRoll(const CKZRCar& car, CarRunState& run);
    // Switches and moves the beams; nothing while they are off and the
    // light pass drew no head light.
    static void UpdateBeamLights(const CKZRCar& car, CarRunState& run);
    static void MoveCarriedObjects(const CKZRCar& car, CarRunState& run);
    // Places the car's emitters; with the smoke switch off they stay put.
    static void UpdateEmitters(CKZRCar& car, const CarRunState& run, double voltage, bool keepRunning);

    // [SECTION] Switches
    static void SetHeadlight(CarRunState& run, bool on);
    static void SetTaillight(CarRunState& run, bool on);
    static void SetNDHeadlight(CarRunState& run, int index, bool on);
    static void SetNDTaillight(CarRunState& run, int index, bool on);
    static void SetOptionDisp(CarRunState& run, int slot, bool on);
    static bool GetHeadmarkDisp(const CarRunState& run, int index);
    static const CarLightParam& GetLightColor(const CarRunState& run, int index);
    // The beams take the run's light colours again.
    static void UpdateLightColors(CarRunState& run);

    // [SECTION] Texture replacement
    // The replacement of the part's second texture: a resource of kind 1
    // (image) found by id, else by name. False, nothing changed, otherwise.
    static bool SetTexture(const CKZRCar& car, CarRunState& run, std::int32_t resourceId,
                           const std::u16string& resourceName);
    static void ResetTexture(CarRunState& run) { run.texture.reset(); }

    // [SECTION] Doors (car_doors.cpp)
    // A door node with its state in the run: the definition read from the
    // part and the speeds and signs of the door or its leaves, every leaf
    // closed; the state machine; one animation step of `dt` seconds (the
    // time since the car's last door step). A door of a car's record is
    // worked through the car's operations below, which tell the car's door
    // step to look at it.
    static void StartDoor(CKZRCarDoor& door, CarDoorRunState& state);
    static void OpenDoor(const CKZRCarDoor& door, CarDoorRunState& state);
    static void CloseDoor(const CKZRCarDoor& door, CarDoorRunState& state);
    static void PauseDoor(const CKZRCarDoor& door, CarDoorRunState& state);
    static void AnimateDoor(const CKZRCarDoor& door, CarDoorRunState& state, double dt);
    // The car's door with the number, in the car's record.
    static void OpenDoor(const CKZRCar& car, CarRunState& run, std::int32_t number);
    static void CloseDoor(const CKZRCar& car, CarRunState& run, std::int32_t number);
    static void PauseDoor(const CKZRCar& car, CarRunState& run, std::int32_t number);
    // The matching doors the record keeps the state of; true when at least
    // one matched (the caller then sends the script event and plays the
    // door sound). Outside a run none does.
    static bool OpenDoorSide(const CKZRCar& car, CarRunState& run, std::int32_t side, std::int32_t number,
                             std::int32_t mode);
    static bool CloseDoorSide(const CKZRCar& car, CarRunState& run, std::int32_t side, std::int32_t number,
                              std::int32_t mode);
    static bool PauseDoorSide(const CKZRCar& car, CarRunState& run, std::int32_t side, std::int32_t number,
                              std::int32_t mode);
    static void SetDoorIndicatorMode(const CKZRCar& car, CarRunState& run, std::int32_t mode, double now);
    // The frame's door step: the doors animated to `now` and the indicators
    // updated. While no door moves and none of the car's operations above
    // changed one since the last step, only indicators of their own mode
    // change.
    static void UpdateDoors(const CKZRCar& car, CarRunState& run, double now);
    static void UpdateDoorIndicators(const CKZRCar& car, CarRunState& run, double now);
    // Indicators of a mode of their own (off, blinking, on) set by it; false
    // for automatic ones, which show the doors.
    static bool SetIndicatorsOfTheirOwnMode(CarRunState& run, double now);
};
