#pragma once
// The catalogue of commands an automatic sensor (ATS) can carry out, and the
// target kinds its command editor offers. The table is constant and its order
// is the order of the editor's command combo. Its rows are those of
// ats_commands.def, which the run's command tables are made from too.
#include <cstddef>
#include <cstdint>
#include <span>

// Target types of catalogue rows besides object type codes.
constexpr std::int32_t kATSScopeAnyObject = 1; // usable on any object
constexpr std::int32_t kATSScopeSystem = 2;    // acts on the layout itself

// Target kinds of a command besides object type codes.
constexpr std::int32_t kATSTargetDetectedTrain = 0xFFF0;
constexpr std::int32_t kATSTargetSystem = 0xFFF1;

// Direction flag: 2 = carried out for both detection directions, 0 = forward only.
constexpr std::int32_t kATSBothDirections = 2;

struct ATSCommandDef {
    std::int32_t targetType; // object type code, kATSScopeAnyObject or kATSScopeSystem
    std::int32_t code;
    std::int32_t directionFlag;
    const char* name;         // UTF-8
    const char* guide;        // parameter guide, empty without a parameter
    const char* defaultParam; // default parameter text, empty without a parameter
};

struct ATSTargetKind {
    std::int32_t kind;
    const char* name;
};

// Every catalogue row in table order (without an end row).
std::span<const ATSCommandDef> ATSCommandCatalogue();

// The first row with the code, or null.
const ATSCommandDef* FindATSCommandDef(std::int32_t code);

// True when a command of target kind `kind` may use the row.
bool ATSCommandAllowed(std::int32_t kind, const ATSCommandDef& row);

// The first row with the code that target kind `kind` may use, or null.
const ATSCommandDef* FindATSCommandDefForKind(std::int32_t kind, std::int32_t code);

// The eleven target kinds of the editor, in combo order.
std::span<const ATSTargetKind> ATSTargetKinds();
