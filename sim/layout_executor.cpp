// The layout's own event commands: one table row per code, one small
// handler per command or family of commands.
//
// Index
//   [SECTION] Helpers
//   [SECTION] Weather, crossings and the ticker
//   [SECTION] Sky and terrain
//   [SECTION] System: time, ATS id, ATS calls, debug output
//   [SECTION] Table
//   [SECTION] Executor
#include "sim/layout_executor.h"

#include <algorithm>
#include <iterator>
#include <string_view>

#include <fmt/format.h>

#include "core/base/app_log.h"
#include "core/base/text.h"
#include "core/math/virtual_data.h"
#include "layout/document/core/document.h"
#include "layout/objects/base/ats/event_command.h"
#include "layout/objects/structures/structure_crossing.h"
#include "sim/code_table.h"
#include "sim/command_params.h"
#include "sim/status_operators.h"

// What a handler works on and what it reports: the log line (the row's
// unless the handler picks another), its detail, or no line at all.
struct LayoutCommandCall {
    CLayoutExecutor& executor;
    CKZRDocument& document;
    const ATSRunCommand& command;
    std::int32_t value; // the trigger's direction flag
    CLayoutRunServices& services;
    CommandScope scope; // the layout
    std::string_view line;
    std::string detail;
    bool writeLine = true;
};

namespace {

// [SECTION] Helpers

// An integer parameter used as an index: a negative 32-bit value is 0, and
// the result is at most `cap`.
std::int32_t IndexParam(const CommandScope& scope, std::size_t index, std::int32_t cap)
{
    const auto n = static_cast<std::int32_t>(static_cast<std::uint32_t>(GetParamInt(scope, index)));
    return std::min(std::max(n, 0), cap);
}

std::int32_t IntParam(const CommandScope& scope, std::size_t index)
{
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(GetParamInt(scope, index)));
}

// Milliseconds to seconds, not negative, at most `capSeconds`.
double SecondsParam(const CommandScope& scope, std::size_t index, double capSeconds)
{
    return std::clamp(GetParamDouble(scope, index) / 1000.0, 0.0, capSeconds);
}

// A percentage as a ratio 0..1.
double RatioParam(const CommandScope& scope, std::size_t index)
{
    return std::clamp(GetParamDouble(scope, index) / 100.0, 0.0, 1.0);
}

constexpr double kMaxLightSeconds = 1000.0;
constexpr double kMaxAnimationSeconds = 86400.0;

// The scope of the object the command carries (the layout's own status
// operators and reads look there too).
CommandScope CarriedScope(const LayoutCommandCall& c)
{
    CKZRData* carried = c.command.targetId != 0 ? c.document.GetObjectList()->FindById(c.command.targetId) : nullptr;
    return CommandScope{&c.document, &c.command, carried};
}

using Call = LayoutCommandCall;

// [SECTION] Weather, crossings and the ticker

// Only a layout with a weather emitter starts or stops the weather.
void StartWeather(Call& c, std::int32_t)
{
    c.writeLine = c.services.HasWeatherEmitter();
    if (c.writeLine)
        c.services.StartWeather();
}

void StopWeather(Call& c, std::int32_t)
{
    c.writeLine = c.services.HasWeatherEmitter();
    if (c.writeLine)
        c.services.StopWeather();
}

void GenerateWeather(Call& c, std::int32_t)
{
    c.services.GenerateWeather(IndexParam(c.scope, 0, 2));
}

// Opens the crossing group of parameter 0 when the trigger's value is the
// row's, closes it otherwise.
void OpenOrCloseCrossings(Call& c, std::int32_t openingValue)
{
    std::string group;
    if (!GetParamText(c.scope, 0, group)) {
        c.detail = kParamError;
        return;
    }
    const std::int32_t state = c.value == openingValue ? 1 : 2;
    std::u16string tag;
    Utf8ToWString(tag, group);
    c.document.CrossingGroupCTRL(tag, state);
    c.detail = fmt::format("open_close = {}", state);
}

// The trigger's value 1 raises the group's automatic control, 0 lowers it.
void ControlCrossingsAutomatically(Call& c, std::int32_t)
{
    std::string group;
    if (!GetParamText(c.scope, 0, group)) {
        c.detail = kParamError;
        return;
    }
    std::u16string tag;
    Utf8ToWString(tag, group);
    if (c.value == 1) {
        CrossingGroupRegistry::Up(tag);
        c.line = "Crossing : automatic control of groups / UP";
    } else if (c.value == 0) {
        CrossingGroupRegistry::Down(tag);
        c.line = "Crossing : automatic control of groups / DOWN";
    }
}

void ShowTickerMessage(Call& c, std::int32_t)
{
    std::string text;
    GetParamText(c.scope, 0, text);
    std::u16string message;
    Utf8ToWString(message, text);
    c.services.ShowTickerMessage(message, c.document.GetRunTime());
}

void ClearTicker(Call& c, std::int32_t)
{
    c.services.ClearTicker();
}

// [SECTION] Sky and terrain

void SetSunPosition(Call& c, std::int32_t)
{
    c.services.SetSunPosition(GetParamDouble(c.scope, 0), GetParamDouble(c.scope, 1));
}

void SetLightType(Call& c, std::int32_t)
{
    c.services.SetLightType(IndexParam(c.scope, 0, 6), SecondsParam(c.scope, 1, kMaxLightSeconds));
}

void SetSkyTexture(Call& c, std::int32_t)
{
    c.services.SetSkyTexture(IndexParam(c.scope, 0, 1), IntParam(c.scope, 1));
}

void SetSkyBlend(Call& c, std::int32_t)
{
    c.services.SetSkyBlend(RatioParam(c.scope, 0));
}

void SetCloudTexture(Call& c, std::int32_t)
{
    c.services.SetCloudTexture(IndexParam(c.scope, 0, 1), IntParam(c.scope, 1));
}

void SetCloudTransparency(Call& c, std::int32_t)
{
    c.services.SetCloudTransparency(RatioParam(c.scope, 0));
}

void SetCloudBlendMode(Call& c, std::int32_t)
{
    c.services.SetCloudBlendMode(IndexParam(c.scope, 0, 1), std::clamp(IntParam(c.scope, 1), 0, 2));
}

void SetCloudVisible(Call& c, std::int32_t)
{
    c.services.SetCloudVisible(IndexParam(c.scope, 0, 1), IntParam(c.scope, 1) != 0);
}

void SetFog(Call& c, std::int32_t)
{
    c.services.SetFog(IntParam(c.scope, 0), GetParamDouble(c.scope, 1) / 100.0,
                      SecondsParam(c.scope, 2, kMaxLightSeconds));
}

void AnimateSkyBlend(Call& c, std::int32_t)
{
    c.services.AnimateSkyBlend(RatioParam(c.scope, 0), SecondsParam(c.scope, 1, kMaxAnimationSeconds));
}

void AnimateCloudTransparency(Call& c, std::int32_t)
{
    c.services.AnimateCloudTransparency(RatioParam(c.scope, 0), SecondsParam(c.scope, 1, kMaxAnimationSeconds));
}

void AnimateCloudLayer(Call& c, std::int32_t)
{
    c.services.AnimateCloudLayer(IntParam(c.scope, 0), RatioParam(c.scope, 1),
                                 SecondsParam(c.scope, 2, kMaxAnimationSeconds));
}

void ResetSkyTexture(Call& c, std::int32_t)
{
    c.services.ResetSkyTexture(IndexParam(c.scope, 0, 1));
}

void ResetCloudTexture(Call& c, std::int32_t)
{
    c.services.ResetCloudTexture(IndexParam(c.scope, 0, 1));
}

void SetTerrainTexture(Call& c, std::int32_t)
{
    c.services.SetTerrainTexture(IndexParam(c.scope, 0, 3), IntParam(c.scope, 1));
}

void ResetTerrainTexture(Call& c, std::int32_t)
{
    c.services.ResetTerrainTexture(IndexParam(c.scope, 0, 3));
}

// [SECTION] System: time, ATS id, ATS calls, debug output

// Only a program's command reads the time into a status value.
void GetFrameTime(Call& c, std::int32_t)
{
    c.writeLine = c.command.programFlag;
    if (!c.writeLine)
        return;
    CVirtualData* target = GetAnyStatusParam(c.scope, 0);
    if (target)
        target->SetFloat(c.document.GetRunTime());
    c.detail = DetailOf(target);
}

void GetATSId(Call& c, std::int32_t)
{
    c.writeLine = c.command.programFlag;
    if (!c.writeLine)
        return;
    CVirtualData* target = GetAnyStatusParam(CarriedScope(c), 0);
    if (target)
        target->SetInt64(c.command.atsId);
    c.detail = DetailOf(target);
}

// The executor writes the line once the call is allowed.
void CallATS(Call& c, std::int32_t withTrain)
{
    c.writeLine = false;
    if (c.command.programFlag)
        c.executor.CallATS(c.document, c.command, withTrain != 0, c.line);
}

// Parameter 0 as it stands, or the status value it names.
void DebugOutput(Call& c, std::int32_t)
{
    c.writeLine = c.document.GetATSLogRef().IsEnabled();
    if (!c.writeLine || c.command.params.empty())
        return;
    const ATSParamToken& p = c.command.params[0];
    switch (p.kind) {
    case ATSParamToken::kInt:
        c.detail = fmt::format("INT64 : {0:}({0:#X})", p.intValue);
        break;
    case ATSParamToken::kFloat:
        c.detail = fmt::format("FLOAT : {}", p.floatValue);
        break;
    case ATSParamToken::kText:
        c.detail = "TEXT : " + p.text;
        break;
    case ATSParamToken::kStatus:
        if (const CVirtualData* found = FindStatusParam(CarriedScope(c), 0))
            found->GetLogText(c.detail);
        break;
    default:
        break;
    }
}

// [SECTION] Table

// The run's columns of the layout's rows of the ATS commands, sorted by code
// for the lookup.
constexpr LayoutCommand kLayoutCommandRows[] = {
#define KZR_LAYOUT_COMMAND(code, flag, name, guide, defaultParam, logLine, argument, handler) \
    {code, logLine, argument, handler},
#include "layout/objects/system/ats_commands.def"
};
constexpr auto kLayoutCommands = SortedByCode(kLayoutCommandRows);

static_assert(StrictlyAscendingCodes(kLayoutCommands), "a code has one layout row at most");

} // namespace

std::span<const LayoutCommand> LayoutCommandTable()
{
    return kLayoutCommands;
}

const LayoutCommand* FindLayoutCommand(std::int32_t code)
{
    return FindCodeRow(kLayoutCommands, code);
}

// [SECTION] Executor

void CLayoutExecutor::SetServices(CLayoutRunServices* services)
{
    m_services = services ? services : &m_noServices;
}

void CLayoutExecutor::CallATS(CKZRDocument& document, const ATSRunCommand& command, bool withTrain,
                              std::string_view logLine)
{
    const CommandScope scope{&document, &command, nullptr};
    const std::int32_t atsId = IntParam(scope, 0);
    if (!m_services->HasATS(atsId))
        return;
    // An ATS that calls itself (or a ring of ATS calling each other) would
    // nest without end: stop the chain at a fixed depth.
    if (m_callDepth >= kMaxCallDepth) {
        BootLog().Print("ATS %d: call of ATS %d refused, calls nested deeper than %d\n", command.atsId, atsId,
                        kMaxCallDepth);
        return;
    }
    WriteCommandLog(scope, logLine, "");
    ++m_callDepth;
    m_services->RunATS(atsId, withTrain ? command.targetId : 0);
    --m_callDepth;
}

void CLayoutExecutor::ExecLayoutCommand(CKZRDocument& document, const ATSRunCommand& command, std::int32_t value)
{
    LayoutCommandCall call{*this, document, command, value, *m_services, CommandScope{&document, &command, nullptr}};

    StatusScope statusScope = StatusScope::Common;
    int offset = 0;
    if (DecodeStatusOperator(command.code, statusScope, offset) && statusScope != StatusScope::Data) {
        if (statusScope == StatusScope::Process && !command.programFlag)
            return;
        ExecStatusOperator(CarriedScope(call), statusScope, offset);
        return;
    }

    const LayoutCommand* row = FindLayoutCommand(command.code);
    if (!row)
        return;
    call.line = row->logLine;
    row->handler(call, row->argument);
    if (call.writeLine)
        WriteCommandLog(call.scope, call.line, call.detail);
}

CLayoutExecutor& SimLayoutExecutor()
{
    static CLayoutExecutor executor;
    return executor;
}
