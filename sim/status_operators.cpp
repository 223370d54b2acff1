/*
 * Splits a command code into a scope and an operator offset, applies that operator to a status
 * value and reports the outcome in the ATS log. DecodeStatusOperator yields the scope and offset
 * that ExecStatusOperator expects; the latter finds the target through parameter 0, takes a second
 * operand from parameter 1 where the operator needs one, and logs success and failure alike. The
 * offset alone selects the operand count, the operation and the message text, so a new operator
 * has to be entered at each of those places. Nothing is kept between calls: the state lives in the
 * CommandScope and the values it leads to.
 */
#include "sim/status_operators.h"

#include <fmt/format.h>

#include "core/math/virtual_data.h"
#include "layout/objects/base/ats/ats_log.h"
#include "layout/objects/base/ats/event_command.h"
#include "layout/objects/base/run/object_run.h"

namespace {

// The numbering carries meaning: kAdd to kRemainder must stay contiguous, because
// ExecStatusOperator finds the two-operand operators by that range. DecodeStatusOperator likewise
// tests two ranges and rejects the gap from 0x0C to 0x0F.
enum Offset : int {
    kAssign = 0x01,
    kZero = 0x02,
    kAdd = 0x03,
    kSubtract = 0x04,
    kMultiply = 0x05,
    kDivide = 0x06,
    kAnd = 0x07,
    kOr = 0x08,
    kXor = 0x09,
    kRemainder = 0x0A,
    kNot = 0x0B,
    kToFloat = 0x10,
    kToInt = 0x11,
    kToText = 0x12,
};

const char* ScopeWord(StatusScope scope)
{
    switch (scope) {
    case StatusScope::Common:
        return "common";
    case StatusScope::Data:
        return "data";
    default:
        return "process";
    }
}

std::int64_t IntegerOperand(const ATSParamToken& param)
{
    if (param.kind == ATSParamToken::kInt)
        return param.intValue;
    if (param.kind == ATSParamToken::kFloat)
        return TruncateToInt64(param.floatValue);
    // A text parameter counts as 0: adding it leaves the number alone, while dividing by it is
    // refused in ApplyNumber.
    return 0;
}

double RealOperand(const ATSParamToken& param)
{
    if (param.kind == ATSParamToken::kFloat)
        return param.floatValue;
    if (param.kind == ATSParamToken::kInt)
        return static_cast<double>(param.intValue);
    return 0.0;
}

// The operator `offset` applied to the value; false for an offset that is
// no operator (the value is unchanged).
bool ApplyValue(CVirtualData& target, int offset, const CVirtualData& operand)
{
    // Only the two-operand arithmetic and bit operators are here; assignment, zero, not and the
    // conversions are carried out by ExecStatusOperator itself.
    switch (offset) {
    case kAdd:
        target += operand;
        break;
    case kSubtract:
        target -= operand;
        break;
    case kMultiply:
        target *= operand;
        break;
    case kDivide:
        target /= operand;
        break;
    case kAnd:
        target &= operand;
        break;
    case kOr:
        target |= operand;
        break;
    case kXor:
        target ^= operand;
        break;
    case kRemainder:
        target %= operand;
        break;
    default:
        return false;
    }
    return true;
}

// The operator with a number from the parameter itself; false when the
// value's type or the operand does not allow it (the value is unchanged).
bool ApplyNumber(CVirtualData& target, int offset, const ATSParamToken& param)
{
    // The operand is built in the target's own type, so the target's type decides how the
    // parameter is read, not the other way round.
    CVirtualData operand;
    if (target.GetType() == CVirtualData::kTypeInt64) {
        const std::int64_t n = IntegerOperand(param);
        // Tested after the conversion to an integer: a parameter of 0.5 becomes 0 and is refused
        // as a divisor, though it would divide a float target.
        if ((offset == kDivide || offset == kRemainder) && n == 0)
            return false;
        operand.SetInt64(n);
    } else if (target.GetType() == CVirtualData::kTypeFloat) {
        const double x = RealOperand(param);
        if (offset == kDivide && x == 0.0)
            return false;
        // Bit operators and the remainder are not offered for float values.
        if (offset != kAdd && offset != kSubtract && offset != kMultiply && offset != kDivide)
            return false;
        operand.SetFloat(x);
    } else {
        // A target that is neither integer nor float, such as text, takes no number.
        return false;
    }
    return ApplyValue(target, offset, operand);
}

} // namespace

bool DecodeStatusOperator(std::int32_t code, StatusScope& scope, int& offset)
{
    const struct {
        std::int32_t base;
        StatusScope scope;
    } bases[] = {{kStatusBaseCommon, StatusScope::Common},
                 {kStatusBaseData, StatusScope::Data},
                 {kStatusBaseProcess, StatusScope::Process}};
    for (const auto& b : bases) {
        // The bases lie further apart than the largest offset, 0x12, so at most one can match. For
        // 0x19105 the common base leaves 0x105, which fits no range; the data base leaves 5, which
        // is kMultiply. The outputs are written only on a match.
        const std::int32_t o = code - b.base;
        if ((o >= kAssign && o <= kNot) || (o >= kToFloat && o <= kToText)) {
            scope = b.scope;
            offset = o;
            return true;
        }
    }
    return false;
}

std::string StatusOperatorMessage(StatusScope scope, int offset)
{
    const char* w = ScopeWord(scope);
    switch (offset) {
    case kAssign:
        return fmt::format("{} status = param", w);
    case kZero:
        return fmt::format("{} status = 0", w);
    case kAdd:
        return fmt::format("{} status += param", w);
    case kSubtract:
        return fmt::format("{} status -= param", w);
    case kMultiply:
        return fmt::format("{} status *= param", w);
    case kDivide:
        return fmt::format("{} status /= param", w);
    case kAnd:
        return fmt::format("{} status &= param", w);
    case kOr:
        return fmt::format("{} status |= param", w);
    case kXor:
        return fmt::format("{} status ^= param", w);
    case kRemainder:
        return fmt::format("{} status %= param", w);
    case kNot:
        return fmt::format("not({} status)", w);
    case kToFloat:
        return fmt::format("convert {} status to float", w);
    case kToInt:
        return fmt::format("convert {} status to int", w);
    case kToText:
        return fmt::format("convert {} status to text", w);
    default:
        return {};
    }
}

std::string DetailOf(const CVirtualData* value)
{
    if (!value)
        return std::string(kParamError);
    std::string text;
    value->GetLogText(text);
    return text;
}

bool CommandLogOn(const CommandScope& scope)
{
    // A true result also guarantees a host, a command and a log, which WriteCommandLog relies on
    // when it dereferences them.
    if (!scope.host || !scope.command)
        return false;
    const ATSLog* log = scope.host->GetATSLog();
    return log && log->IsEnabled();
}

void WriteCommandLog(const CommandScope& scope, std::string_view message, std::string_view detail)
{
    if (!CommandLogOn(scope))
        return;
    scope.host->GetATSLog()->WriteCommand(*scope.command, message, detail, scope.host->GetRunTime());
}

bool ExecStatusOperator(const CommandScope& scope, StatusScope which, int offset)
{
    CVirtualData* target = nullptr;
    switch (which) {
    case StatusScope::Common:
        target = GetCommonStatusParam(scope, 0);
        break;
    case StatusScope::Data:
        target = GetDataStatusParam(scope, 0);
        break;
    case StatusScope::Process:
        target = GetProcessStatusParam(scope, 0);
        break;
    }
    const std::size_t count = scope.command ? scope.command->params.size() : 0;
    // The operators that read parameter 1; the others work on the target alone and need just one
    // parameter.
    const bool binary = offset == kAssign || (offset >= kAdd && offset <= kRemainder);
    // Checked before params[1] is touched, so a command with too few parameters changes nothing
    // and ends as a parameter error.
    bool done = target != nullptr && count >= (binary ? 2u : 1u);
    if (done) {
        // Null for the one-operand operators, whose cases never read it. The default case does
        // read it, so the offset must be one that DecodeStatusOperator accepts.
        const ATSParamToken* operand = binary ? &scope.command->params[1] : nullptr;
        switch (offset) {
        case kAssign:
            // Assignment follows the parameter's kind, unlike the arithmetic below, which converts
            // the parameter to suit the target.
            switch (operand->kind) {
            case ATSParamToken::kInt:
                target->SetInt64(operand->intValue);
                break;
            case ATSParamToken::kFloat:
                target->SetFloat(operand->floatValue);
                break;
            case ATSParamToken::kText:
                target->SetText(operand->text);
                break;
            case ATSParamToken::kStatus:
                // The source is looked up in the same way whichever scope the target belongs to;
                // if it isn't found, the target keeps its value.
                if (const CVirtualData* source = FindProcessOrCommonParam(scope, 1))
                    target->CopyValueFrom(*source);
                else
                    done = false;
                break;
            default:
                done = false;
                break;
            }
            break;
        case kZero:
            target->SetInt64(0);
            break;
        case kNot:
            target->Invert();
            break;
        case kToFloat:
            target->ToFloat();
            break;
        case kToInt:
            target->ToInt64();
            break;
        case kToText:
            target->ToText();
            break;
        default:
            if (operand->kind == ATSParamToken::kStatus) {
                if (const CVirtualData* source = FindProcessOrCommonParam(scope, 1))
                    ApplyValue(*target, offset, *source);
                else
                    done = false;
            } else {
                // False here means the target was left unchanged, for example on an integer
                // division by 0.
                done = ApplyNumber(*target, offset, *operand);
            }
            break;
        }
    }
    // Comes after the operation, so the detail shows the new value: 7 with 2 added is logged as
    // the sum, not as 7.
    if (CommandLogOn(scope))
        WriteCommandLog(scope, StatusOperatorMessage(which, offset),
                        done ? DetailOf(target) : std::string(kParamError));
    return done;
}
