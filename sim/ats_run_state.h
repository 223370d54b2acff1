#pragma once
// What an ATS keeps while the viewer runs the layout: its command list as
// run-time records with parsed parameters, the four status slots as tokens,
// the speed filter, the detection line across the track, the train it holds
// between detections, what the last trigger saw, and the open program runs
// of a program ATS. The run holds it (CRunStates) and fills it when the ATS
// starts; the layout file never holds it.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "core/math/geometry.h"
#include "layout/objects/base/ats/event_command.h"

class CKZRSYSTrain;
class CVirtualData;

// One status slot (filter or operation): its code and its two texts as tokens.
struct ATSFilterSlot {
    std::int32_t code = 0;
    std::vector<ATSParamToken> names;
    std::vector<ATSParamToken> params;
};

// One if-block of a program run: indices into the run's commands (0 = none
// for else and endif).
struct ATSIfEntry {
    std::int32_t ifIndex = 0;
    std::int32_t elseIndex = 0;
    std::int32_t endifIndex = 0;
    std::int32_t depth = 0;
};

// One program run: private copies of the ATS's commands for one trigger,
// executed command by command across frames. Its process status table is
// the base class's.
class ATSProgramRun : public ATSCommandProcess {
public:
    enum WaitKind : std::int32_t { kWaitStatus = 0, kWaitFrontBogie = 1, kWaitRearBogie = 2 };

    std::vector<std::unique_ptr<ATSRunCommand>> commands;
    std::size_t counter = 0;
    std::deque<std::int32_t> ifStack;
    std::vector<ATSIfEntry> ifTable;
    bool waiting = false;
    std::int32_t waitKind = kWaitStatus;
    CVirtualData* waitStatus = nullptr;
    double waitStart = 0.0;  // ms
    double timeOffset = 0.0; // ms
    double waitLimit = 0.0;  // ms, 0 = none
    bool ended = false;
};

struct ATSRunState {
    enum Slot { kCommonFilter = 0, kCommonOperation = 1, kTrainFilter = 2, kTrainOperation = 3 };
    static constexpr int kSlots = 4;

    std::vector<ATSRunCommand> commands;
    ATSFilterSlot slots[kSlots];
    std::uint32_t trainFilter = 0;
    bool speedFilterOn = false;
    double speedFilterKmh = 0.0;
    std::int32_t speedFilterCondition = 0;
    std::int32_t bogieCondition = 0;

    // The detection line across the track (y = 0) and its normal in the
    // plan; the ATS position as it was at the start.
    Vec3d position;
    Vec3d p1, p2, normal;

    CKZRSYSTrain* lastTrain = nullptr;
    std::int32_t heldTrainId = 0;
    double holdTime = 0.0; // ms
    std::int32_t detections = 0;
    std::uint8_t triggerForward = 1;
    std::int32_t receivedBogie = 0;

    // The program runs, oldest first.
    std::vector<std::unique_ptr<ATSProgramRun>> runs;
    // The executor is stepping the runs: a trigger from one of their
    // commands adds a run that the same pass reaches.
    bool executing = false;
};
