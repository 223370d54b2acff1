#pragma once
// The event commands a train carries out (codes 0x3000 to 0x31B1 and
// 0x9300 to 0x9311): speed changes over a distance, departures, splitting,
// points ahead, lights, doors, pantographs, textures, status values, ATS
// calls and cruise control. Each executed command writes its line to the
// layout's ATS log while the log is on.
//
// The commands are one table, a row per code: its log line, the value the
// row hands its handler (a speed, a distance, a car group's on or off …)
// and the handler, made from the train's rows of the ATS commands
// (layout/objects/system/ats_commands.def), which the editor's catalogue is
// made from too.
#include <cstdint>
#include <span>

class CKZRSYSTrain;
struct ATSRunCommand;
struct TrainCommandCall;

using TrainCommandHandler = void (*)(TrainCommandCall& call, double argument);

struct TrainCommand {
    std::int32_t code;
    const char* logLine; // the ATS log's command text
    double argument;     // handed to the handler; what it means is the handler's
    TrainCommandHandler handler;
};

// Every row, in ascending code order, each code once.
std::span<const TrainCommand> TrainCommandTable();
// The row of the code, or null for a code that is not a train command.
const TrainCommand* FindTrainCommand(std::int32_t code);

// False for a code that is not a train command.
bool ExecTrainCommand(CKZRSYSTrain& train, const ATSRunCommand& command);

// The car groups the commands and the train panel share.
void SetTrainEndLights(CKZRSYSTrain& train, bool on);     // head and tail lights of the front and last car
void SetTrainShuntingSigns(CKZRSYSTrain& train, bool on); // of the front and last car
void SetTrainPantographs(CKZRSYSTrain& train, bool up);   // pantographs 0..3 of every car
void SetTrainRoomLights(CKZRSYSTrain& train, bool on);    // of every car
