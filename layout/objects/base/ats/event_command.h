#pragma once
// Event commands at run time: the record an ATS hands to an object or to the
// layout (ATSRunCommand) with its parsed parameters (ATSParamToken), the
// queue of owned copies each object and the layout keep until a command is
// due (CommandQueue), and the part of an ATS program run that the executors
// see (ATSCommandProcess: its process status table).
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "core/math/virtual_data.h"

// One parsed parameter of a command.
struct ATSParamToken {
    enum Kind : std::int32_t { kInt = 1, kFloat = 2, kText = 3, kStatus = 4 };
    std::int32_t kind = 0;
    double floatValue = 0.0;   // kind 2
    std::int64_t intValue = 0; // kind 1
    std::string text;          // kind 3, or the status name of kind 4 (UTF-8)
};

// The part of a running ATS program that commands reach: the table of its
// process status values. The program run itself derives from it.
class ATSCommandProcess {
public:
    virtual ~ATSCommandProcess() = default;
    CVirtualDataTable& ProcessStatus() { return m_status; }

private:
    CVirtualDataTable m_status;
};

// Target type of commands aimed at the layout (target id 0).
constexpr std::int32_t kRunTargetLayout = 0xFFF1;

struct ATSRunCommand {
    std::int32_t targetId = 0;        // 0 = the layout
    std::int32_t targetType = 0;      // object type code, kRunTargetLayout for the layout
    std::int32_t directionFilter = 0; // 0 forward, 1 reverse, 2 both
    std::int32_t code = 0;
    std::vector<ATSParamToken> params;
    double delay = 0.0;        // ms after posting; 0 = none
    std::int32_t position = 0; // place (from 1) in the program run
    std::int32_t atsId = 0;
    bool programFlag = false; // issued by a program ATS
    std::string targetName;   // "LAYOUT" for the layout
    double postedTime = 0.0;  // ms of the viewer clock
    std::int32_t value = 0;   // the trigger's direction flag
    double startTime = 0.0;   // ms, when taken or started
    bool taken = false;
    ATSCommandProcess* process = nullptr; // null outside a program run
};

// The queue of one object or of the layout. Taken records leave the queue
// (at once, or with the delayed record before them): a train fed a command
// every lap would otherwise grow its queue all run and rescan every record
// taken before.
class CommandQueue {
public:
    // Appends a copy with the value and the posted time (clock in seconds);
    // false, nothing queued, for a null command.
    bool Push(const ATSRunCommand* command, std::int32_t value, double nowSeconds);
    // The first record not yet taken that is undelayed or whose delay has
    // passed, moved out with its start time set; false when none is due. A
    // later record can be due before an earlier delayed one.
    bool TakeDue(double nowSeconds, ATSRunCommand& out);
    void Clear() { m_records.clear(); }
    // Records held, taken ones waiting behind a delayed record included.
    std::size_t Size() const { return m_records.size(); }
    bool Empty() const { return m_records.empty(); }

private:
    std::deque<ATSRunCommand> m_records;
};
