#pragma once
// The event commands a train carries out (codes 0x3000 to 0x31B1 and
// 0x9300 to 0x9311): speed changes over a distance, departures, splitting,
// points ahead, lights, doors, pantographs, textures, status values, ATS
// calls and cruise control. Each executed command writes its line to the
// layout's ATS log while the log is on.
#include <cstdint>

class CKZRSYSTrain;
struct ATSRunCommand;

// False for a code that is not a train command.
bool ExecTrainCommand(CKZRSYSTrain& train, const ATSRunCommand& command);

// The car groups the commands and the train panel share.
void SetTrainEndLights(CKZRSYSTrain& train, bool on);     // head and tail lights of the front and last car
void SetTrainShuntingSigns(CKZRSYSTrain& train, bool on); // of the front and last car
void SetTrainPantographs(CKZRSYSTrain& train, bool up);   // pantographs 0..3 of every car
void SetTrainRoomLights(CKZRSYSTrain& train, bool on);    // of every car
