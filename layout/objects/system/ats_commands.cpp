// The editor's catalogue of ATS commands, made from the rows of
// ats_commands.def, its lookups and the editor's target kinds.
#include "layout/objects/system/ats_commands.h"

namespace {

// The type code the train rows of the catalogue carry. kTargetKinds lists the same 0x3009 as a
// kind of its own, so both must stay equal for a train target to find its commands.
constexpr std::int32_t kTrainType = 0x3009;

// The editor's columns of every row of ats_commands.def, in its order.
constexpr ATSCommandDef kCatalogue[] = {
#define KZR_COMMAND(target, code, flag, name, guide, defaultParam) {target, code, flag, name, guide, defaultParam},
#define KZR_TRAIN_COMMAND(code, name, guide, defaultParam, logLine, argument, handler) \
    {kTrainType, code, 0, name, guide, defaultParam},
#define KZR_LAYOUT_COMMAND(code, flag, name, guide, defaultParam, logLine, argument, handler) \
    {kATSScopeSystem, code, flag, name, guide, defaultParam},
#include "layout/objects/system/ats_commands.def"
};

constexpr ATSTargetKind kTargetKinds[] = {
    {kATSTargetDetectedTrain, "検出した編成"},
    {0x3009, "編成"},
    {0x1002, "ポイント"},
    {0x1004, "ターンテーブル"},
    {0x1003, "信号機"},
    {0x2003, "踏切"},
    {0x3004, "カメラ"},
    {0x3003, "音源"},
    {0x3005, "エミッター"},
    {0x3007, "モーションパス"},
    {kATSTargetSystem, "システム"},
};

} // namespace

std::span<const ATSCommandDef> ATSCommandCatalogue()
{
    return kCatalogue;
}

// Looks at the code alone. When a code stands in rows of several target types, the first row wins
// whatever the target is.
const ATSCommandDef* FindATSCommandDef(std::int32_t code)
{
    for (const ATSCommandDef& row : kCatalogue) {
        if (row.code == code)
            return &row;
    }
    return nullptr;
}

// A detected train is matched as a train, so it gets the 0x3009 rows and the any-object rows. The
// system kind gets system rows and no any-object rows. Kind 0x1002, for example, accepts rows of
// type 0x1002 or 1, but not 2.
bool ATSCommandAllowed(std::int32_t kind, const ATSCommandDef& row)
{
    if (kind == kATSTargetDetectedTrain)
        return row.targetType == kTrainType || row.targetType == kATSScopeAnyObject;
    if (kind == kATSTargetSystem)
        return row.targetType == kATSScopeSystem;
    return row.targetType == kind || row.targetType == kATSScopeAnyObject;
}

// A row with the right code but a type the kind may not use is passed over and the search goes on,
// so a later row with the same code can still match.
const ATSCommandDef* FindATSCommandDefForKind(std::int32_t kind, std::int32_t code)
{
    for (const ATSCommandDef& row : kCatalogue) {
        if (row.code == code && ATSCommandAllowed(kind, row))
            return &row;
    }
    return nullptr;
}

std::span<const ATSTargetKind> ATSTargetKinds()
{
    return kTargetKinds;
}
