// The train's event commands, one case per code or family of codes.
//
// Index
//   [SECTION] Helpers
//   [SECTION] Executor
#include "sim/train_commands.h"

#include <algorithm>
#include <cmath>
#include <string>

#include <fmt/format.h>

#include "content/car.h"
#include "core/math/virtual_data.h"
#include "layout/objects/track/rail_point.h"
#include "layout/objects/trains/train.h"
#include "platform/utf.h"
#include "sim/base_behaviour.h"
#include "sim/car_door_events.h"
#include "sim/sim_run.h"
#include "sim/status_operators.h"
#include "sim/track_run.h"
#include "sim/train_driving.h"
#include "sim/train_motion.h"
#include "viewer/viewer_world.h"

namespace {

// [SECTION] Helpers

using Motion = CTrainRunBehaviour;

constexpr double kMaxCommandDistance = 5000.0;
constexpr double kForwardReach = 500.0;
constexpr double kDepartureFactor = 0.25;
constexpr double kDepartureDistance = 200.0;
constexpr double kMaxDelaySeconds = 86400.0;
constexpr double kLimitDistance = 200.0;
constexpr double kCruiseSearchDefault = 1000.0;
constexpr double kCruiseBaseTimeDefault = 1.0;

std::int32_t ClampToInt32(std::int64_t value)
{
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, INT32_MIN, INT32_MAX));
}

CKZRCar* CarAt(const CKZRSYSTrain& train, std::size_t index)
{
    return index < train.cars.size() ? dynamic_cast<CKZRCar*>(train.cars[index].get()) : nullptr;
}

// Car number n counts from 1.
CKZRCar* CarNumber(const CKZRSYSTrain& train, std::int64_t number)
{
    return number >= 1 && number <= std::int64_t(train.cars.size()) ? CarAt(train, std::size_t(number - 1)) : nullptr;
}

template <class F>
void ForEachCar(const CKZRSYSTrain& train, F&& apply)
{
    for (std::size_t i = 0; i < train.cars.size(); ++i)
        if (CKZRCar* car = CarAt(train, i))
            apply(*car);
}

// The front and the last car (once for a train of one car).
template <class F>
void ForEndCars(const CKZRSYSTrain& train, F&& apply)
{
    if (train.cars.empty())
        return;
    if (CKZRCar* first = CarAt(train, 0))
        apply(*first);
    if (train.cars.size() > 1)
        if (CKZRCar* last = CarAt(train, train.cars.size() - 1))
            apply(*last);
}

double Distance(const CommandScope& scope)
{
    const double value = GetParamDouble(scope, 0);
    return std::isnan(value) ? 0.0 : std::clamp(value, 0.0, kMaxCommandDistance);
}

// A speed in km/h as a factor of the maximum: negative is 0, above the
// maximum is the maximum.
double SpeedFactor(const TrainRunState& m, double kmh)
{
    if (std::isnan(kmh))
        return 0.0;
    return std::min(std::max(kmh, 0.0), m.maxSpeed) / m.maxSpeed;
}

void RunATS(CKZRSYSTrain& train, std::int64_t trainId, std::int64_t atsId)
{
    (void)train;
    if (CViewerWorld* world = RunWorldOf(train))
        world->CallATS(ClampToInt32(trainId), ClampToInt32(atsId));
}

void SwitchPointAhead(CKZRSYSTrain& train, std::int32_t branch)
{
    Motion::ListupForward(train, kForwardReach, train.motion.forward);
    for (const TrainForwardEntry& entry : train.motion.forward) {
        if (entry.kind != TrainForwardEntry::kPoint)
            continue;
        if (auto* point = dynamic_cast<CKZRRailPoint*>(entry.object))
            CPointRunBehaviour::SetBranch(*point, false, branch);
        return;
    }
}

void ArmDeparture(CKZRSYSTrain& train, double seconds, bool turnFirst)
{
    const double delay = std::isnan(seconds) ? 0.0 : std::clamp(seconds, 0.0, kMaxDelaySeconds);
    Motion::ArmDelayedAutoSpeed(train, delay, kDepartureFactor, kDepartureDistance, turnFirst);
}

std::string Number(double value)
{
    return fmt::format("{}", value);
}

} // namespace

void SetTrainEndLights(CKZRSYSTrain& train, bool on)
{
    ForEndCars(train, [&](CKZRCar& car) {
        car.SetHeadlight(on);
        car.SetTaillight(on);
    });
}

void SetTrainShuntingSigns(CKZRSYSTrain& train, bool on)
{
    ForEndCars(train, [&](CKZRCar& car) { car.run.scIndicator = on; });
}

void SetTrainPantographs(CKZRSYSTrain& train, bool up)
{
    ForEachCar(train, [&](CKZRCar& car) {
        for (int p = 0; p < 4; ++p)
            car.SetPantograph(p, up);
    });
}

void SetTrainRoomLights(CKZRSYSTrain& train, bool on)
{
    ForEachCar(train, [&](CKZRCar& car) { car.run.roomLight = on; });
}

// [SECTION] Executor

bool ExecTrainCommand(CKZRSYSTrain& train, const ATSRunCommand& command)
{
    TrainRunState& m = train.motion;
    const CommandScope scope{train.document, &command, &train};
    const std::int32_t code = command.code;
    const double now = ObjectRunTime(train);
    std::string message;
    std::string detail;
    bool failed = false;
    auto fail = [&] { failed = true; };

    if (code >= 0x3000 && code <= 0x3007) {
        static const double kTargets[] = {0.10, 0.25, 0.50, 0.75};
        const double dist = Distance(scope);
        switch (code) {
        case 0x3000:
            Motion::AutoSpeed(train, 0.0, dist, true);
            message = "Train : stop";
            break;
        case 0x3001:
            Motion::AutoSpeed(train, m.factor * 0.5, dist, false);
            message = "Train : set speed (x1/2)";
            break;
        case 0x3002:
            Motion::AutoSpeed(train, std::min(1.0, m.factor * 2.0), dist, false);
            message = "Train : set speed (x2)";
            break;
        case 0x3003:
            Motion::AutoSpeed(train, 1.0, dist, false);
            message = "Train : set speed (max)";
            break;
        default:
            Motion::AutoSpeed(train, kTargets[code - 0x3004], dist, false);
            message = fmt::format("Train : set speed ({}%)", int(std::lround(kTargets[code - 0x3004] * 100.0)));
            break;
        }
    } else if (code >= 0x3008 && code <= 0x300C) {
        static const int kDistances[] = {100, 300, 500, 1000, 2000};
        const int distance = kDistances[code - 0x3008];
        Motion::AutoSpeed(train, SpeedFactor(m, GetParamDouble(scope, 0)), distance, false);
        message = fmt::format("Train : set speed ({}mm)", distance);
    } else if (code == 0x300F) {
        const double limit = SpeedFactor(m, GetParamDouble(scope, 0));
        if (m.factor * m.maxSpeed > limit * m.maxSpeed)
            Motion::AutoSpeed(train, limit, kLimitDistance, false);
        message = "Train : auto speed (limit)";
    } else if (code >= 0x3010 && code <= 0x3016) {
        static const int kSpeeds[] = {25, 50, 75, 90, 110, 160, 230};
        const int kmh = kSpeeds[code - 0x3010];
        Motion::AutoSpeed(train, std::min(1.0, kmh / m.maxSpeed), Distance(scope), false);
        message = fmt::format("Train : auto speed ({}km/h)", kmh);
    } else if (code >= 0x3020 && code <= 0x3022) {
        SwitchPointAhead(train, code - 0x3020);
        message = fmt::format("Train : forward branch ({})", code - 0x3020);
    } else if (code >= 0x3120 && code <= 0x3123) {
        const std::int32_t side = ClampToInt32(GetParamInt(scope, 0));
        const std::int32_t mode = code >= 0x3122 ? 1 : 0; // passenger doors, crew doors
        const bool open = code == 0x3120 || code == 0x3122;
        ForEachCar(train, [&](CKZRCar& car) {
            if (open)
                OpenCarDoorSide(car, side, -1, mode);
            else
                CloseCarDoorSide(car, side, -1, mode);
        });
        static const char* const kMessages[] = {"Train : door open", "Train : door close", "Train : clew door open",
                                                "Train : clew door close"};
        message = kMessages[code - 0x3120];
    } else {
        switch (code) {
        case 0x3023:
            Motion::TurnAndNotify(train);
            message = "Train : turn";
            break;
        case 0x3025:
        case 0x3026:
            ArmDeparture(train, GetParamDouble(scope, 0) / 1000.0, code == 0x3026);
            message = code == 0x3025 ? "Train : delayed departure" : "Train : delayed departure & turn";
            break;
        case 0x3027:
            if (train.cars.empty()) {
                fail();
            } else {
                CTrainDriving::PlayHorn(train, 0);
                ArmDeparture(train, GetParamDouble(scope, 0) / 1000.0, false);
            }
            message = "Train : delayed departure & whistle";
            break;
        case 0x3028:
            if (train.cars.size() >= 2)
                Motion::SplitTrain(train, 1);
            else
                fail();
            ArmDeparture(train, GetParamDouble(scope, 0) / 1000.0, false);
            message = "Train : delayed departure & split";
            break;
        case 0x3029: {
            const double at = GetParamDouble(scope, 0) / 1000.0;
            if (at >= now)
                ArmDeparture(train, at - now, false);
            else
                fail();
            message = "Train : timer departure";
            break;
        }
        case 0x3030: {
            const std::int64_t car = GetParamInt(scope, 0);
            if (car >= 2 && car <= std::int64_t(train.cars.size()))
                Motion::SplitTrain(train, static_cast<int>(car - 1));
            else
                fail();
            message = "Train : split";
            break;
        }
        case 0x3031:
            if (CViewerWorld* world = RunWorldOf(train)) {
                world->CameraControl().SetActive(&train);
                world->CameraControl().SetView(&train);
            }
            message = "Train : activate";
            break;
        case 0x3032:
        case 0x3170:
            CTrainDriving::PlayHorn(train, code == 0x3032 ? 0 : 1);
            message = code == 0x3032 ? "Train : main whistle " : "Train : sub whistle ";
            break;
        case 0x3033:
            if (Motion::WaitForStatus(train, FindProcessOrCommonParam(scope, 0), false) != S_OK)
                fail();
            message = "Train : Aautomatic departure by common status";
            break;
        case 0x3037:
            if (Motion::WaitForStatus(train, FindStatusParam(scope, 0), true) != S_OK)
                fail();
            message = "Train : automatic departure by data status";
            break;
        case 0x3034:
        case 0x303D: {
            const std::int32_t old = m.typeCode;
            const std::int64_t type = GetParamInt(scope, 0);
            if (type >= 0 && type <= 7)
                m.typeCode = static_cast<std::int32_t>(type);
            else if (code == 0x303D)
                fail();
            message = "Train : set type";
            detail = fmt::format("type {} -> {}", old, m.typeCode);
            break;
        }
        case 0x3035:
        case 0x3036: {
            CVirtualData* value = GetCommonStatusParam(scope, 0);
            if (value)
                value->SetInt64(code == 0x3035 ? m.typeCode : train.GetObjectId());
            message = code == 0x3035 ? "Train : get type" : "Train : get ID";
            detail = DetailOf(value);
            break;
        }
        case 0x303E:
            m.couplingEnabled = GetParamInt(scope, 0) != 0;
            message = "Train : set split mode";
            break;
        case 0x3050:
        case 0x3052: {
            TrainRunState::SpeedLimit& limit = code == 0x3050 ? m.lower : m.upper;
            const double old = limit.factor;
            const double factor = SpeedFactor(m, GetParamDouble(scope, 0));
            if (code == 0x3050)
                Motion::SetAutoSpeedMin(train, factor);
            else
                Motion::SetAutoSpeedMax(train, factor);
            message = code == 0x3050 ? "Train : set lower limit of range" : "Train : set upper limit of range";
            detail = fmt::format("{} {} -> {}", code == 0x3050 ? "lower" : "upper", Number(old), Number(limit.factor));
            break;
        }
        case 0x3051:
            Motion::ResetAutoSpeedMin(train);
            message = "Train : reset lower limit of range";
            break;
        case 0x3053:
            Motion::ResetAutoSpeedMax(train);
            message = "Train : reset upper limit of range";
            break;
        case 0x305F: {
            const double old = m.factor * m.maxSpeed;
            m.factor = SpeedFactor(m, GetParamDouble(scope, 0));
            message = "Train : set speed";
            detail = fmt::format("speed {} -> {}", Number(old), Number(m.factor * m.maxSpeed));
            break;
        }
        case 0x3060:
            if (m.splitNewId != 0)
                RunATS(train, m.splitNewId, GetParamInt(scope, 0));
            message = "Train : call ATS (split)";
            break;
        case 0x3061:
            RunATS(train, train.GetObjectId(), GetParamInt(scope, 0));
            message = "Train : call ATS";
            break;
        case 0x3062:
            // A program clears its own queue otherwise: the line is
            // written only when the queue is cleared.
            if (command.programFlag)
                return true;
            train.ResetStoreCMD();
            message = "Train : clear";
            break;
        case 0x3063:
            m.couplingATS = ClampToInt32(GetParamInt(scope, 0));
            message = "Train : call ATS (coupling)";
            break;
        case 0x3070:
        case 0x3071:
            m.tiltDisabled = code == 0x3071;
            message = code == 0x3070 ? "Train : tilt on" : "Train : tilt off";
            break;
        case 0x3128:
        case 0x3129:
            ForEachCar(train, [&](CKZRCar& car) { car.SetDoorIndicatorMode(code == 0x3128 ? 1 : 0, now); });
            message = code == 0x3128 ? "Train : doorlight off" : "Train : doorlight on";
            break;
        case 0x312A:
        case 0x312B: {
            const std::int32_t state = code == 0x312A ? 2 : 3;
            const std::int64_t number = GetParamInt(scope, 0);
            if (number == 0)
                ForEachCar(train, [&](CKZRCar& car) { car.SetDoorIndicatorMode(state, now); });
            else if (CKZRCar* car = CarNumber(train, number))
                car->SetDoorIndicatorMode(state, now);
            else
                fail();
            message = code == 0x312A ? "Train : doorlight err1" : "Train : doorlight err2";
            break;
        }
        case 0x3150:
        case 0x3151:
            if (CKZRCar* car = CarNumber(train, GetParamInt(scope, 0))) {
                const std::int64_t option = GetParamInt(scope, 1);
                if (option >= 0 && option < 16)
                    car->SetOptionDisp(static_cast<int>(option), code == 0x3150);
            } else {
                fail();
            }
            message = code == 0x3150 ? "Train : option on" : "Train : option off";
            break;
        case 0x3160:
        case 0x3161:
            SetTrainEndLights(train, code == 0x3160);
            message = code == 0x3160 ? "Train : head/taillight on" : "Train : head/taillight off";
            break;
        case 0x3164:
        case 0x3165:
            SetTrainShuntingSigns(train, code == 0x3164);
            message = code == 0x3164 ? "Train : shunting sign on" : "Train : shunting sign off";
            break;
        case 0x3166:
        case 0x3167:
            SetTrainPantographs(train, code == 0x3166);
            message = code == 0x3166 ? "Train : pantograph up" : "Train : pantograph down";
            break;
        case 0x3168:
        case 0x3169:
            SetTrainRoomLights(train, code == 0x3168);
            message = code == 0x3168 ? "Train : roomlight on" : "Train : roomlight off";
            break;
        case 0x316A:
        case 0x316B:
            ForEndCars(train, [&](CKZRCar& car) { car.run.egIndicator = code == 0x316A; });
            message = code == 0x316A ? "Train : EG on" : "Train : EG off";
            break;
        case 0x3180:
        case 0x3181: {
            const bool up = code == 0x3180;
            const std::int64_t number = GetParamInt(scope, 0);
            const std::int64_t pantograph = GetParamInt(scope, 1);
            if (number == 0) {
                SetTrainPantographs(train, up);
            } else if (CKZRCar* car = CarNumber(train, number)) {
                if (pantograph >= 0 && pantograph < 4)
                    car->SetPantograph(static_cast<int>(pantograph), up);
            } else {
                fail();
            }
            message = up ? "Train : pantograph up" : "Train : pantograph down";
            break;
        }
        case 0x3190:
            if (CKZRCar* car = CarNumber(train, GetParamInt(scope, 0)))
                car->ResetTexture();
            else
                fail();
            message = "Train : reset texture";
            break;
        case 0x3191:
            if (CKZRCar* car = CarNumber(train, GetParamInt(scope, 0))) {
                const std::int64_t id = GetParamInt(scope, 1);
                if (id > 0)
                    car->SetTexture(ClampToInt32(id), std::u16string());
            } else {
                fail();
            }
            message = "Train : set texture ID";
            break;
        case 0x3192: {
            std::string name;
            CKZRCar* car = CarNumber(train, GetParamInt(scope, 0));
            if (car && GetParamText(scope, 1, name) && !name.empty())
                car->SetTexture(0, platform::Utf8ToUtf16(name));
            else
                fail();
            message = "Train : set texture name";
            break;
        }
        case 0x31A0:
        case 0x31A1:
        case 0x31A3:
        case 0x31A5:
        case 0x31A7:
        case 0x31A8:
        case 0x31A9:
        case 0x31AA: {
            CVirtualData* value = GetAnyStatusParam(scope, 0);
            if (value) {
                switch (code) {
                case 0x31A0:
                    value->SetInt64(std::int64_t(train.cars.size()));
                    break;
                case 0x31A1:
                    value->SetText(platform::Utf16ToUtf8(m.trainNumberWide));
                    break;
                case 0x31A3:
                    value->SetFloat(m.factor * m.maxSpeed);
                    break;
                case 0x31A5:
                    value->SetFloat(m.factor);
                    break;
                case 0x31A7:
                    value->SetFloat(m.maxSpeed);
                    break;
                case 0x31A8:
                    value->SetInt64(m.direction);
                    break;
                case 0x31A9:
                    value->SetInt64(m.typeCode);
                    break;
                default:
                    value->SetInt64(train.GetObjectId());
                    break;
                }
            }
            static const struct {
                std::int32_t code;
                const char* text;
            } kGetters[] = {{0x31A0, "Train : get number of cars"}, {0x31A1, "Train : get train number"},
                            {0x31A3, "Train : get speed"},          {0x31A5, "Train : get voltage"},
                            {0x31A7, "Train : get max. speed"},     {0x31A8, "Train : get direction"},
                            {0x31A9, "Train : get type"},           {0x31AA, "Train : get ID"}};
            for (const auto& g : kGetters)
                if (g.code == code)
                    message = g.text;
            detail = DetailOf(value);
            break;
        }
        case 0x31A2: {
            const std::string old = m.trainNumber;
            std::string text;
            if (GetParamText(scope, 0, text))
                CTrainDriving::SetTrainNumberUtf8(train, text);
            else
                fail();
            message = "Train : set train number";
            detail = fmt::format("train number {} -> {}", old, m.trainNumber);
            break;
        }
        case 0x31A4: {
            const double old = m.factor * m.maxSpeed;
            const double kmh = GetParamDouble(scope, 0);
            if (kmh >= 0.0 && kmh <= m.maxSpeed)
                m.factor = kmh / m.maxSpeed;
            message = "Train : set speed";
            detail = fmt::format("speed {} -> {}", Number(old), Number(m.factor * m.maxSpeed));
            break;
        }
        case 0x31A6: {
            const double old = m.factor;
            const double v = GetParamDouble(scope, 0);
            if (v >= 0.0 && v <= 1.0)
                m.factor = v;
            message = "Train : set voltage";
            detail = fmt::format("V {} -> {}", Number(old), Number(m.factor));
            break;
        }
        case 0x31B0: {
            if (!command.programFlag)
                return true;
            const double search = GetParamDouble(scope, 1);
            const double baseTime = GetParamDouble(scope, 3);
            Motion::StartCruiseControl(train, GetParamDouble(scope, 0), search == 0.0 ? kCruiseSearchDefault : search,
                                       GetParamDouble(scope, 2), baseTime == 0.0 ? kCruiseBaseTimeDefault : baseTime);
            message = "Train : cruise control ON";
            break;
        }
        case 0x31B1:
            if (!command.programFlag)
                return true;
            Motion::StopCruiseControl(train);
            message = "Train : cruise control OFF";
            break;
        case 0x9300:
        case 0x9301:
        case 0x9310:
        case 0x9311: {
            const bool dataScope = code >= 0x9310;
            const bool wantZero = code == 0x9300 || code == 0x9310;
            const CVirtualData* value = dataScope ? FindStatusParam(scope, 0) : FindProcessOrCommonParam(scope, 0);
            if (value && (value->GetInt64() == 0) == wantZero)
                RunATS(train, train.GetObjectId(), GetParamInt(scope, 1));
            else
                fail();
            static const char* const kMessages[] = {
                "Train : call ATS (common status zero)", "Train : call ATS (common status non zero)",
                "Train : call ATS (data status zero)", "Train : call ATS (data status non zero)"};
            message = kMessages[(dataScope ? 2 : 0) + (wantZero ? 0 : 1)];
            break;
        }
        default:
            return false;
        }
    }
    if (CommandLogOn(scope))
        WriteCommandLog(scope, message, failed ? std::string(kParamError) : detail);
    return true;
}
