#include "sim/layout_executor.h"

#include <algorithm>

#include <fmt/format.h>

#include "core/base/app_log.h"
#include "core/base/text.h"
#include "core/math/virtual_data.h"
#include "layout/document/document.h"
#include "layout/objects/base/event_command.h"
#include "layout/objects/structures/structure_crossing.h"
#include "sim/command_params.h"
#include "sim/status_operators.h"

namespace {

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

enum LayoutCode : std::int32_t {
    kWeatherStart = 0x9100,
    kWeatherStop = 0x9101,
    kWeatherGenerate = 0x9102,
    kCrossingOpen = 0x9110,
    kCrossingClose = 0x9111,
    kCrossingAuto = 0x9112,
    kTickerMessage = 0x9200,
    kTickerClear = 0x9201,
    kFrameTime = 0x9320,
    kSunPosition = 0x9400,
    kLightType = 0x9401,
    kSkyTexture = 0x9410,
    kSkyLayer = 0x9411,
    kCloudTexture = 0x9412,
    kCloudLayer = 0x9413,
    kCloudBlend = 0x9414,
    kCloudVisible = 0x9415,
    kFog = 0x9416,
    kSkyAnimation = 0x9417,
    kCloudAnimation = 0x9418,
    kCloudLayerAnimation = 0x9419,
    kResetSkyTexture = 0x9420,
    kResetCloudTexture = 0x9421,
    kTerrainTexture = 0x9500,
    kTerrainReset = 0x9501,
    kGetATSId = 0x19140,
    kCallATSWithTrain = 0x19200,
    kCallATS = 0x19201,
    kDebugOutput = 0x19221,
};

constexpr double kMaxLightSeconds = 1000.0;
constexpr double kMaxAnimationSeconds = 86400.0;

} // namespace

void CLayoutExecutor::SetServices(CLayoutRunServices* services)
{
    m_services = services ? services : &m_noServices;
}

void CLayoutExecutor::CallATS(CKZRDocument& document, const ATSRunCommand& command, bool withTrain)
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
    WriteCommandLog(scope, withTrain ? "System : call ATS (with train)" : "System : call ATS (without train)", "");
    ++m_callDepth;
    m_services->RunATS(atsId, withTrain ? command.targetId : 0);
    --m_callDepth;
}

void CLayoutExecutor::ExecLayoutCommand(CKZRDocument& document, const ATSRunCommand& command, std::int32_t value)
{
    CKZRData* carried = command.targetId != 0 ? document.GetObjectList()->FindById(command.targetId) : nullptr;
    const CommandScope scope{&document, &command, nullptr};
    CLayoutRunServices& s = *m_services;
    auto line = [&](std::string_view message, std::string_view detail = {}) {
        WriteCommandLog(scope, message, detail);
    };

    StatusScope statusScope = StatusScope::Common;
    int offset = 0;
    if (DecodeStatusOperator(command.code, statusScope, offset) && statusScope != StatusScope::Data) {
        if (statusScope == StatusScope::Process && !command.programFlag)
            return;
        ExecStatusOperator(CommandScope{&document, &command, carried}, statusScope, offset);
        return;
    }

    switch (command.code) {
    case kWeatherStart:
        if (s.HasWeatherEmitter()) {
            s.StartWeather();
            line("Sky : weather start");
        }
        break;
    case kWeatherStop:
        if (s.HasWeatherEmitter()) {
            s.StopWeather();
            line("Sky : weather stop");
        }
        break;
    case kWeatherGenerate:
        s.GenerateWeather(IndexParam(scope, 0, 2));
        line("Sky : weather generate");
        break;
    case kCrossingOpen:
    case kCrossingClose: {
        std::string group;
        if (!GetParamText(scope, 0, group)) {
            line("Crossing : Open Group", kParamError);
            break;
        }
        const bool open = command.code == kCrossingOpen ? value == 0 : value == 1;
        const std::int32_t state = open ? 1 : 2;
        std::u16string tag;
        Utf8ToWString(tag, group);
        document.CrossingGroupCTRL(tag, state);
        line("Crossing : Open Group", fmt::format("open_close = {}", state));
        break;
    }
    case kCrossingAuto: {
        std::string group;
        if (!GetParamText(scope, 0, group)) {
            line("Crossing : automatic control of groups / ", kParamError);
            break;
        }
        std::u16string tag;
        Utf8ToWString(tag, group);
        if (value == 1)
            CrossingGroupRegistry::Up(tag);
        else if (value == 0)
            CrossingGroupRegistry::Down(tag);
        line(value == 1   ? "Crossing : automatic control of groups / UP"
             : value == 0 ? "Crossing : automatic control of groups / DOWN"
                          : "Crossing : automatic control of groups / ",
             "");
        break;
    }
    case kTickerMessage: {
        std::string text;
        GetParamText(scope, 0, text);
        std::u16string message;
        Utf8ToWString(message, text);
        s.ShowTickerMessage(message, document.GetRunTime());
        line("Ticker : message");
        break;
    }
    case kTickerClear:
        s.ClearTicker();
        line("Ticker : clear");
        break;
    case kFrameTime:
        if (command.programFlag) {
            CVirtualData* target = GetAnyStatusParam(scope, 0);
            if (target)
                target->SetFloat(document.GetRunTime());
            line("System : get frame time", DetailOf(target));
        }
        break;
    case kSunPosition:
        s.SetSunPosition(GetParamDouble(scope, 0), GetParamDouble(scope, 1));
        line("Sky : set sun postion");
        break;
    case kLightType:
        s.SetLightType(IndexParam(scope, 0, 6), SecondsParam(scope, 1, kMaxLightSeconds));
        line("Sky : set light type");
        break;
    case kSkyTexture:
        s.SetSkyTexture(IndexParam(scope, 0, 1), IntParam(scope, 1));
        line("Sky : set sky texture");
        break;
    case kSkyLayer:
        s.SetSkyBlend(RatioParam(scope, 0));
        line("Sky : set sky layer");
        break;
    case kCloudTexture:
        s.SetCloudTexture(IndexParam(scope, 0, 1), IntParam(scope, 1));
        line("Sky : set cloud texture");
        break;
    case kCloudLayer:
        s.SetCloudTransparency(RatioParam(scope, 0));
        line("Sky : cloud layer");
        break;
    case kCloudBlend:
        s.SetCloudBlendMode(IndexParam(scope, 0, 1), std::clamp(IntParam(scope, 1), 0, 2));
        line("Sky : cloud blend mode");
        break;
    case kCloudVisible:
        s.SetCloudVisible(IndexParam(scope, 0, 1), IntParam(scope, 1) != 0);
        line("Sky : cloud visible");
        break;
    case kFog:
        s.SetFog(IntParam(scope, 0), GetParamDouble(scope, 1) / 100.0, SecondsParam(scope, 2, kMaxLightSeconds));
        line("Sky : set fog");
        break;
    case kSkyAnimation:
        s.AnimateSkyBlend(RatioParam(scope, 0), SecondsParam(scope, 1, kMaxAnimationSeconds));
        line("Sky : sky layer animation");
        break;
    case kCloudAnimation:
        s.AnimateCloudTransparency(RatioParam(scope, 0), SecondsParam(scope, 1, kMaxAnimationSeconds));
        line("Sky : cloud animation");
        break;
    case kCloudLayerAnimation:
        s.AnimateCloudLayer(IntParam(scope, 0), RatioParam(scope, 1), SecondsParam(scope, 2, kMaxAnimationSeconds));
        line("Sky : cloud layer animation");
        break;
    case kResetSkyTexture:
        s.ResetSkyTexture(IndexParam(scope, 0, 1));
        line("Sky : reset sky texture");
        break;
    case kResetCloudTexture:
        s.ResetCloudTexture(IndexParam(scope, 0, 1));
        line("Sky : reset cloud texture");
        break;
    case kTerrainTexture:
        s.SetTerrainTexture(IndexParam(scope, 0, 3), IntParam(scope, 1));
        line("Terrain : set texture");
        break;
    case kTerrainReset:
        s.ResetTerrainTexture(IndexParam(scope, 0, 3));
        line("Terrain : reset texture");
        break;
    case kGetATSId:
        if (command.programFlag) {
            CVirtualData* target = GetAnyStatusParam(CommandScope{&document, &command, carried}, 0);
            if (target)
                target->SetInt64(command.atsId);
            line("System : get ATS ID", DetailOf(target));
        }
        break;
    case kCallATSWithTrain:
    case kCallATS:
        if (command.programFlag)
            CallATS(document, command, command.code == kCallATSWithTrain);
        break;
    case kDebugOutput: {
        if (!document.GetATSLogRef().IsEnabled())
            break;
        std::string detail;
        if (!command.params.empty()) {
            const ATSParamToken& p = command.params[0];
            switch (p.kind) {
            case ATSParamToken::kInt:
                detail = fmt::format("INT64 : {0:}({0:#X})", p.intValue);
                break;
            case ATSParamToken::kFloat:
                detail = fmt::format("FLOAT : {}", p.floatValue);
                break;
            case ATSParamToken::kText:
                detail = "TEXT : " + p.text;
                break;
            case ATSParamToken::kStatus:
                if (const CVirtualData* found = FindStatusParam(CommandScope{&document, &command, carried}, 0))
                    found->GetLogText(detail);
                break;
            default:
                break;
            }
        }
        line("System : debug output", detail);
        break;
    }
    default:
        break;
    }
}
