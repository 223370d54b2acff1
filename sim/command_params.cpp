/*
 * Turns the parameter tokens of an event command into table keys, status values, numbers and
 * texts. Each reader fetches its token by index from the CommandScope; literals are converted
 * directly, while a status name is first resolved through FindStatusParam, which tries the
 * process, object and common tables in turn. The Get...StatusParam functions work on one table and
 * use the get-or-create key, whereas the Find functions only look and use a key of their own.
 * Nothing is kept between calls.
 */
#include "sim/command_params.h"
#include "sim/object_run_record.h"

#include <cmath>
#include <cstdio>
#include <limits>

#include <fmt/format.h>

#include "core/math/virtual_data.h"
#include "layout/objects/base/ats/event_command.h"
#include "layout/objects/base/object/layout_object.h"
#include "layout/objects/base/run/object_run.h"

namespace {

// Points into the command's own parameter list, so the result is good only while that list is
// unchanged.
const ATSParamToken* Param(const CommandScope& scope, std::size_t index)
{
    if (!scope.command || index >= scope.command->params.size())
        return nullptr;
    return &scope.command->params[index];
}

CVirtualDataTable* CommonTable(const CommandScope& scope)
{
    return scope.host ? scope.host->GetCommonStatus() : nullptr;
}

CVirtualDataTable* ProcessTable(const CommandScope& scope)
{
    return scope.command && scope.command->process ? &scope.command->process->ProcessStatus() : nullptr;
}

// The caller must have checked that ProcessTable is not null. The owner is set on every call, for
// values that already existed too; a value reached through Find doesn't pass here.
CVirtualData* GetProcessValue(const CommandScope& scope, const std::string& key)
{
    CVirtualData* value = ProcessTable(scope)->Get(key);
    value->SetOwnerProcess(scope.command->process);
    return value;
}

} // namespace

std::int64_t TruncateToInt64(double value)
{
    // NaN fails every comparison, so it would slip past both limits to a cast that is undefined
    // for it.
    if (std::isnan(value))
        return 0;
    // The literal rounds up to 2^63 as a double, one past the largest integer, so the test has to
    // be >= to keep 2^63 itself away from the cast.
    if (value >= 9223372036854775807.0)
        return std::numeric_limits<std::int64_t>::max();
    if (value <= -9223372036854775808.0)
        return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(value);
}

std::int32_t TruncateToInt32(double value)
{
    if (std::isnan(value))
        return 0;
    // Here the limit is exact as a double; 2147483647.5 gives the maximum, and -1.9 goes on to the
    // cast and gives -1.
    if (value >= 2147483647.0)
        return std::numeric_limits<std::int32_t>::max();
    if (value <= -2147483648.0)
        return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(value);
}

std::optional<std::string> StatusKeyForGet(const ATSParamToken& param)
{
    switch (param.kind) {
    case ATSParamToken::kInt:
        // Keeps all 64 bits: 4294967297 gives "4294967297" here but "1" in StatusKeyForFind.
        return fmt::format("{}", param.intValue);
    case ATSParamToken::kText:
    case ATSParamToken::kStatus:
        return param.text;
    default:
        return std::nullopt;
    }
}

std::optional<std::string> StatusKeyForFind(const ATSParamToken& param)
{
    switch (param.kind) {
    case ATSParamToken::kInt:
        // Going through unsigned keeps just the low 32 bits: 4294967295 becomes "-1".
        return fmt::format("{}", static_cast<std::int32_t>(static_cast<std::uint32_t>(param.intValue)));
    case ATSParamToken::kFloat:
        // 3.9 looks up "3"; StatusKeyForGet has no key for a real at all.
        return fmt::format("{}", TruncateToInt32(param.floatValue));
    case ATSParamToken::kText:
    case ATSParamToken::kStatus:
        return param.text;
    default:
        return std::nullopt;
    }
}

CVirtualData* GetCommonStatusParam(const CommandScope& scope, std::size_t index)
{
    const ATSParamToken* param = Param(scope, index);
    CVirtualDataTable* table = CommonTable(scope);
    if (!param || !table)
        return nullptr;
    const auto key = StatusKeyForGet(*param);
    return key ? table->Get(*key) : nullptr;
}

CVirtualData* GetDataStatusParam(const CommandScope& scope, std::size_t index)
{
    const ATSParamToken* param = Param(scope, index);
    if (!param || !scope.object)
        return nullptr;
    return GetParamStatus(*scope.object, *param);
}

CVirtualData* GetProcessStatusParam(const CommandScope& scope, std::size_t index)
{
    const ATSParamToken* param = Param(scope, index);
    if (!param || !ProcessTable(scope))
        return nullptr;
    const auto key = StatusKeyForGet(*param);
    return key ? GetProcessValue(scope, *key) : nullptr;
}

CVirtualData* GetAnyStatusParam(const CommandScope& scope, std::size_t index)
{
    // The first scope present decides alone. If the parameter gives no key there, the result is
    // null and the next table is not tried.
    if (ProcessTable(scope))
        return GetProcessStatusParam(scope, index);
    if (scope.object)
        return GetDataStatusParam(scope, index);
    return GetCommonStatusParam(scope, index);
}

CVirtualData* FindStatusParam(const CommandScope& scope, std::size_t index)
{
    const ATSParamToken* param = Param(scope, index);
    if (!param)
        return nullptr;
    const auto key = StatusKeyForFind(*param);
    if (!key)
        return nullptr;
    // Unlike GetAnyStatusParam, a table without the key passes the search on to the next one, so a
    // process value hides an object or common value of the same name.
    if (CVirtualDataTable* process = ProcessTable(scope))
        if (CVirtualData* value = process->Find(*key))
            return value;
    if (scope.object)
        if (CVirtualData* value = FindStatusData(*scope.object, *key))
            return value;
    CVirtualDataTable* common = CommonTable(scope);
    return common ? common->Find(*key) : nullptr;
}

CVirtualData* FindProcessOrCommonParam(const CommandScope& scope, std::size_t index)
{
    // Clearing the object in a copy skips the middle step of the search and leaves the caller's
    // scope as it was.
    CommandScope withoutObject = scope;
    withoutObject.object = nullptr;
    return FindStatusParam(withoutObject, index);
}

// A text is not parsed: it gives 0, as does a status name that is not found.
double GetParamDouble(const CommandScope& scope, std::size_t index)
{
    const ATSParamToken* param = Param(scope, index);
    if (!param)
        return 0.0;
    switch (param->kind) {
    case ATSParamToken::kFloat:
        return param->floatValue;
    case ATSParamToken::kInt:
        return static_cast<double>(param->intValue);
    case ATSParamToken::kStatus:
        if (const CVirtualData* value = FindStatusParam(scope, index))
            return value->GetDouble();
        return 0.0;
    default:
        return 0.0;
    }
}

std::int64_t GetParamInt(const CommandScope& scope, std::size_t index)
{
    const ATSParamToken* param = Param(scope, index);
    if (!param)
        return 0;
    switch (param->kind) {
    case ATSParamToken::kInt:
        return param->intValue;
    case ATSParamToken::kFloat:
        // Drops the fraction toward zero, so -2.7 gives -2.
        return TruncateToInt64(param->floatValue);
    case ATSParamToken::kStatus:
        if (const CVirtualData* value = FindStatusParam(scope, index))
            return value->GetInt64();
        return 0;
    default:
        return 0;
    }
}

// Replaces a status name by its current value as a literal token, so the caller sees an int, real
// or text. It fails only for an absent parameter or an unknown status name, and then out is
// untouched.
bool GetParamValue(const CommandScope& scope, std::size_t index, ATSParamToken& out)
{
    const ATSParamToken* param = Param(scope, index);
    if (!param)
        return false;
    switch (param->kind) {
    case ATSParamToken::kInt:
    case ATSParamToken::kFloat:
    case ATSParamToken::kText:
        out = *param;
        return true;
    case ATSParamToken::kStatus: {
        const CVirtualData* value = FindStatusParam(scope, index);
        if (!value)
            return false;
        switch (value->GetType()) {
        case CVirtualData::kTypeInt64:
            out = ATSParamToken{ATSParamToken::kInt, 0.0, value->GetInt64(), {}};
            break;
        case CVirtualData::kTypeFloat:
            out = ATSParamToken{ATSParamToken::kFloat, value->GetDouble(), 0, {}};
            break;
        case CVirtualData::kTypeText:
            out = ATSParamToken{ATSParamToken::kText, 0.0, 0, value->GetTextSlot()};
            break;
        // A value of another type leaves out as it was and still returns true, as do the other
        // parameter kinds below, so the caller should set out beforehand.
        default:
            break;
        }
        return true;
    }
    default:
        return true;
    }
}

bool GetParamText(const CommandScope& scope, std::size_t index, std::string& out)
{
    const ATSParamToken* param = Param(scope, index);
    if (!param)
        return false;
    switch (param->kind) {
    case ATSParamToken::kText:
        out = param->text;
        return true;
    case ATSParamToken::kFloat: {
        // The first call only measures, since "%f" can run to hundreds of digits for a large
        // value. 1.5 gives "1.500000", 8 characters; the buffer gets 9 for the terminator, which
        // pop_back then removes.
        const int length = std::snprintf(nullptr, 0, "%f", param->floatValue);
        out.assign(static_cast<std::size_t>(length > 0 ? length : 0) + 1, '\0');
        std::snprintf(out.data(), out.size(), "%f", param->floatValue);
        out.pop_back();
        return true;
    }
    case ATSParamToken::kInt:
        out = fmt::format("{}", param->intValue);
        return true;
    case ATSParamToken::kStatus: {
        const CVirtualData* value = FindStatusParam(scope, index);
        if (!value)
            return false;
        out = value->ToString();
        return true;
    }
    default:
        // Other kinds count as an empty text, whereas GetParamValue leaves out alone.
        out.clear();
        return true;
    }
}
