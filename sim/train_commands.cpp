// The train's event commands: one table row per code, one small handler per
// command or family of commands.
//
// Index
//   [SECTION] Helpers
//   [SECTION] Speed
//   [SECTION] Departure, direction and splitting
//   [SECTION] Status values and ATS calls
//   [SECTION] Cars: doors, lights, pantographs, textures
//   [SECTION] Getters and setters
//   [SECTION] Table
//   [SECTION] Executor
#include "sim/train_commands.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <span>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "content/cars/car.h"
#include "core/math/virtual_data.h"
#include "layout/objects/track/rail_point.h"
#include "layout/objects/trains/train.h"
#include "platform/encoding/utf.h"
#include "sim/base_behaviour.h"
#include "sim/car_door_events.h"
#include "sim/car_run.h"
#include "sim/code_table.h"
#include "sim/run_states.h"
#include "sim/run_world.h"
#include "sim/sim_run.h"
#include "sim/status_operators.h"
#include "sim/track_run.h"
#include "sim/train_driving.h"
#include "sim/train_motion.h"

// What a handler works on and what it reports: the detail of its log line,
// a failure ("param error"), or that it did nothing and writes no line.
struct TrainCommandCall {
    CKZRSYSTrain& train;
    TrainRunState& m;
    const ATSRunCommand& command;
    CommandScope scope;
    std::string detail;
    bool failed = false;
    bool silent = false;
};

namespace {

// [SECTION] Helpers

using Motion = CTrainMotion;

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
    if (CRunWorld* world = RunWorldOf(train))
        world->CallATS(ClampToInt32(trainId), ClampToInt32(atsId));
}

void SwitchPointAhead(CKZRSYSTrain& train, std::int32_t branch)
{
    Motion::ListupForward(train, kForwardReach, RunRecordOrBlank(train).forward);
    for (const TrainForwardEntry& entry : RunRecordOrBlank(train).forward) {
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
        CarRunState& run = RunRecordOrBlank(car);
        CCarRun::SetHeadlight(run, on);
        CCarRun::SetTaillight(run, on);
    });
}

void SetTrainShuntingSigns(CKZRSYSTrain& train, bool on)
{
    ForEndCars(train, [&](CKZRCar& car) { RunRecordOrBlank(car).scIndicator = on; });
}

void SetTrainPantographs(CKZRSYSTrain& train, bool up)
{
    ForEachCar(train, [&](CKZRCar& car) {
        CarRunState& run = RunRecordOrBlank(car);
        for (int p = 0; p < 4; ++p)
            car.SetPantograph(run, p, up);
    });
}

void SetTrainRoomLights(CKZRSYSTrain& train, bool on)
{
    ForEachCar(train, [&](CKZRCar& car) { RunRecordOrBlank(car).roomLight = on; });
}

namespace {

using Call = TrainCommandCall;

// [SECTION] Speed

void StopOverDistance(Call& c, double)
{
    Motion::AutoSpeed(c.train, 0.0, Distance(c.scope), true);
}

void HalveSpeedOverDistance(Call& c, double)
{
    Motion::AutoSpeed(c.train, c.m.factor * 0.5, Distance(c.scope), false);
}

void DoubleSpeedOverDistance(Call& c, double)
{
    Motion::AutoSpeed(c.train, std::min(1.0, c.m.factor * 2.0), Distance(c.scope), false);
}

// The row's factor of the maximum speed, reached over the parameter's distance.
void FactorOverDistance(Call& c, double factor)
{
    Motion::AutoSpeed(c.train, factor, Distance(c.scope), false);
}

// The parameter's speed, reached over the row's distance.
void SpeedOverFixedDistance(Call& c, double distance)
{
    Motion::AutoSpeed(c.train, SpeedFactor(c.m, GetParamDouble(c.scope, 0)), distance, false);
}

// The row's speed in km/h, reached over the parameter's distance.
void FixedSpeedOverDistance(Call& c, double kmh)
{
    Motion::AutoSpeed(c.train, std::min(1.0, kmh / c.m.maxSpeed), Distance(c.scope), false);
}

void SlowDownToLimit(Call& c, double)
{
    const double limit = SpeedFactor(c.m, GetParamDouble(c.scope, 0));
    if (c.m.factor * c.m.maxSpeed > limit * c.m.maxSpeed)
        Motion::AutoSpeed(c.train, limit, kLimitDistance, false);
}

void SetSpeedRange(Call& c, bool upper)
{
    TrainRunState::SpeedLimit& limit = upper ? c.m.upper : c.m.lower;
    const double old = limit.factor;
    const double factor = SpeedFactor(c.m, GetParamDouble(c.scope, 0));
    if (upper)
        Motion::SetAutoSpeedMax(c.train, factor);
    else
        Motion::SetAutoSpeedMin(c.train, factor);
    c.detail = fmt::format("{} {} -> {}", upper ? "upper" : "lower", Number(old), Number(limit.factor));
}

void SetLowerSpeedLimit(Call& c, double)
{
    SetSpeedRange(c, false);
}

void SetUpperSpeedLimit(Call& c, double)
{
    SetSpeedRange(c, true);
}

void ResetLowerSpeedLimit(Call& c, double)
{
    Motion::ResetAutoSpeedMin(c.train);
}

void ResetUpperSpeedLimit(Call& c, double)
{
    Motion::ResetAutoSpeedMax(c.train);
}

// At once, to the parameter's speed in km/h (clamped to the maximum).
void SetSpeedNow(Call& c, double)
{
    const double old = c.m.factor * c.m.maxSpeed;
    c.m.factor = SpeedFactor(c.m, GetParamDouble(c.scope, 0));
    c.detail = fmt::format("speed {} -> {}", Number(old), Number(c.m.factor * c.m.maxSpeed));
}

void StartCruiseControl(Call& c, double)
{
    if (!c.command.programFlag) {
        c.silent = true;
        return;
    }
    const double search = GetParamDouble(c.scope, 1);
    const double baseTime = GetParamDouble(c.scope, 3);
    Motion::StartCruiseControl(c.train, GetParamDouble(c.scope, 0), search == 0.0 ? kCruiseSearchDefault : search,
                               GetParamDouble(c.scope, 2), baseTime == 0.0 ? kCruiseBaseTimeDefault : baseTime);
}

void StopCruiseControl(Call& c, double)
{
    if (!c.command.programFlag) {
        c.silent = true;
        return;
    }
    Motion::StopCruiseControl(c.train);
}

void SetTilt(Call& c, double disabled)
{
    c.m.tiltDisabled = disabled != 0.0;
}

// [SECTION] Departure, direction and splitting

void BranchAhead(Call& c, double branch)
{
    SwitchPointAhead(c.train, static_cast<std::int32_t>(branch));
}

void Turn(Call& c, double)
{
    Motion::TurnAndNotify(c.train);
}

// After the parameter's milliseconds; turning first when the row says so.
void DelayedDeparture(Call& c, double turnFirst)
{
    ArmDeparture(c.train, GetParamDouble(c.scope, 0) / 1000.0, turnFirst != 0.0);
}

void WhistleAndDepart(Call& c, double)
{
    if (c.train.cars.empty()) {
        c.failed = true;
    } else {
        CTrainDriving::PlayHorn(c.train, 0);
        ArmDeparture(c.train, GetParamDouble(c.scope, 0) / 1000.0, false);
    }
}

void SplitAndDepart(Call& c, double)
{
    if (c.train.cars.size() >= 2)
        Motion::SplitTrain(c.train, 1);
    else
        c.failed = true;
    ArmDeparture(c.train, GetParamDouble(c.scope, 0) / 1000.0, false);
}

// At the parameter's time of the viewer clock in milliseconds.
void DepartAtTime(Call& c, double)
{
    const double now = ObjectRunTime(c.train);
    const double at = GetParamDouble(c.scope, 0) / 1000.0;
    if (at >= now)
        ArmDeparture(c.train, at - now, false);
    else
        c.failed = true;
}

// Before the parameter's car number (2 or more).
void Split(Call& c, double)
{
    const std::int64_t car = GetParamInt(c.scope, 0);
    if (car >= 2 && car <= std::int64_t(c.train.cars.size()))
        Motion::SplitTrain(c.train, static_cast<int>(car - 1));
    else
        c.failed = true;
}

void SetCouplingEnabled(Call& c, double)
{
    c.m.couplingEnabled = GetParamInt(c.scope, 0) != 0;
}

void Activate(Call& c, double)
{
    if (CRunWorld* world = RunWorldOf(c.train)) {
        world->CameraControl().SetActive(&c.train);
        world->CameraControl().SetView(&c.train);
    }
}

void Horn(Call& c, double horn)
{
    CTrainDriving::PlayHorn(c.train, static_cast<int>(horn));
}

// A program clears its own queue otherwise: the line is written only when
// the queue is cleared.
void ClearQueue(Call& c, double)
{
    if (c.command.programFlag) {
        c.silent = true;
        return;
    }
    c.train.ResetStoreCMD();
}

// [SECTION] Status values and ATS calls

void DepartOnCommonStatus(Call& c, double)
{
    if (Motion::WaitForStatus(c.train, FindProcessOrCommonParam(c.scope, 0), false) != S_OK)
        c.failed = true;
}

void DepartOnDataStatus(Call& c, double)
{
    if (Motion::WaitForStatus(c.train, FindStatusParam(c.scope, 0), true) != S_OK)
        c.failed = true;
}

// The type code 0..7; out of range leaves it, and is an error where the
// row says so.
void SetTypeCode(Call& c, double strict)
{
    const std::int32_t old = c.m.typeCode;
    const std::int64_t type = GetParamInt(c.scope, 0);
    if (type >= 0 && type <= 7)
        c.m.typeCode = static_cast<std::int32_t>(type);
    else if (strict != 0.0)
        c.failed = true;
    c.detail = fmt::format("type {} -> {}", old, c.m.typeCode);
}

void StoreInCommonStatus(Call& c, std::int64_t number)
{
    CVirtualData* value = GetCommonStatusParam(c.scope, 0);
    if (value)
        value->SetInt64(number);
    c.detail = DetailOf(value);
}

void TypeCodeToCommonStatus(Call& c, double)
{
    StoreInCommonStatus(c, c.m.typeCode);
}

void IdToCommonStatus(Call& c, double)
{
    StoreInCommonStatus(c, c.train.GetObjectId());
}

void CallATSOfSplitTrain(Call& c, double)
{
    if (c.m.splitNewId != 0)
        RunATS(c.train, c.m.splitNewId, GetParamInt(c.scope, 0));
}

void CallATSOfTrain(Call& c, double)
{
    RunATS(c.train, c.train.GetObjectId(), GetParamInt(c.scope, 0));
}

void SetCouplingATS(Call& c, double)
{
    c.m.couplingATS = ClampToInt32(GetParamInt(c.scope, 0));
}

// Calls the ATS of parameter 1 when the status value of parameter 0 is zero
// (or not zero, as the row says).
void CallATSIfStatus(Call& c, const CVirtualData* value, bool wantZero)
{
    if (value && (value->GetInt64() == 0) == wantZero)
        RunATS(c.train, c.train.GetObjectId(), GetParamInt(c.scope, 1));
    else
        c.failed = true;
}

void CallATSIfCommonStatus(Call& c, double wantZero)
{
    CallATSIfStatus(c, FindProcessOrCommonParam(c.scope, 0), wantZero != 0.0);
}

void CallATSIfDataStatus(Call& c, double wantZero)
{
    CallATSIfStatus(c, FindStatusParam(c.scope, 0), wantZero != 0.0);
}

// [SECTION] Cars: doors, lights, pantographs, textures

// Doors of the parameter's side of every car; the row gives the door kind
// (0 passenger doors, 1 crew doors).
void OpenDoors(Call& c, double mode)
{
    const std::int32_t side = ClampToInt32(GetParamInt(c.scope, 0));
    ForEachCar(c.train, [&](CKZRCar& car) { OpenCarDoorSide(car, side, -1, static_cast<std::int32_t>(mode)); });
}

void CloseDoors(Call& c, double mode)
{
    const std::int32_t side = ClampToInt32(GetParamInt(c.scope, 0));
    ForEachCar(c.train, [&](CKZRCar& car) { CloseCarDoorSide(car, side, -1, static_cast<std::int32_t>(mode)); });
}

// The door indicator mode of every car.
void SetDoorLights(Call& c, double mode)
{
    const double now = ObjectRunTime(c.train);
    ForEachCar(c.train, [&](CKZRCar& car) {
        CCarRun::SetDoorIndicatorMode(car, RunRecordOrBlank(car), static_cast<int>(mode), now);
    });
}

// A warning mode of the door indicators of car n, or of every car for 0.
void WarnWithDoorLights(Call& c, double mode)
{
    const double now = ObjectRunTime(c.train);
    const auto state = static_cast<std::int32_t>(mode);
    const std::int64_t number = GetParamInt(c.scope, 0);
    if (number == 0)
        ForEachCar(c.train,
                   [&](CKZRCar& car) { CCarRun::SetDoorIndicatorMode(car, RunRecordOrBlank(car), state, now); });
    else if (CKZRCar* car = CarNumber(c.train, number))
        CCarRun::SetDoorIndicatorMode(*car, RunRecordOrBlank(*car), state, now);
    else
        c.failed = true;
}

void ShowOption(Call& c, double on)
{
    if (CKZRCar* car = CarNumber(c.train, GetParamInt(c.scope, 0))) {
        const std::int64_t option = GetParamInt(c.scope, 1);
        if (option >= 0 && option < 16)
            CCarRun::SetOptionDisp(RunRecordOrBlank(*car), static_cast<int>(option), on != 0.0);
    } else {
        c.failed = true;
    }
}

void EndLights(Call& c, double on)
{
    SetTrainEndLights(c.train, on != 0.0);
}

void ShuntingSigns(Call& c, double on)
{
    SetTrainShuntingSigns(c.train, on != 0.0);
}

void Pantographs(Call& c, double up)
{
    SetTrainPantographs(c.train, up != 0.0);
}

void RoomLights(Call& c, double on)
{
    SetTrainRoomLights(c.train, on != 0.0);
}

void EGIndicators(Call& c, double on)
{
    ForEndCars(c.train, [&](CKZRCar& car) { RunRecordOrBlank(car).egIndicator = on != 0.0; });
}

// Pantograph p of car n, or every pantograph for car 0.
void CarPantograph(Call& c, double up)
{
    const std::int64_t number = GetParamInt(c.scope, 0);
    const std::int64_t pantograph = GetParamInt(c.scope, 1);
    if (number == 0) {
        SetTrainPantographs(c.train, up != 0.0);
    } else if (CKZRCar* car = CarNumber(c.train, number)) {
        if (pantograph >= 0 && pantograph < 4)
            car->SetPantograph(RunRecordOrBlank(*car), static_cast<int>(pantograph), up != 0.0);
    } else {
        c.failed = true;
    }
}

void ResetTexture(Call& c, double)
{
    if (CKZRCar* car = CarNumber(c.train, GetParamInt(c.scope, 0)))
        CCarRun::ResetTexture(RunRecordOrBlank(*car));
    else
        c.failed = true;
}

void TextureById(Call& c, double)
{
    if (CKZRCar* car = CarNumber(c.train, GetParamInt(c.scope, 0))) {
        const std::int64_t id = GetParamInt(c.scope, 1);
        if (id > 0)
            CCarRun::SetTexture(*car, RunRecordOrBlank(*car), ClampToInt32(id), std::u16string());
    } else {
        c.failed = true;
    }
}

void TextureByName(Call& c, double)
{
    std::string name;
    CKZRCar* car = CarNumber(c.train, GetParamInt(c.scope, 0));
    if (car && GetParamText(c.scope, 1, name) && !name.empty())
        CCarRun::SetTexture(*car, RunRecordOrBlank(*car), 0, platform::Utf8ToUtf16(name));
    else
        c.failed = true;
}

// [SECTION] Getters and setters

// Stores a value of the train in the status value named by parameter 0.
template <void (*Store)(CVirtualData&, CKZRSYSTrain&)>
void GetIntoStatus(Call& c, double)
{
    CVirtualData* value = GetAnyStatusParam(c.scope, 0);
    if (value)
        Store(*value, c.train);
    c.detail = DetailOf(value);
}

void StoreCarCount(CVirtualData& v, CKZRSYSTrain& t)
{
    v.SetInt64(std::int64_t(t.cars.size()));
}

void StoreTrainNumber(CVirtualData& v, CKZRSYSTrain& t)
{
    v.SetText(platform::Utf16ToUtf8(RunRecordOrBlank(t).trainNumberWide));
}

void StoreSpeed(CVirtualData& v, CKZRSYSTrain& t)
{
    v.SetFloat(RunRecordOrBlank(t).factor * RunRecordOrBlank(t).maxSpeed);
}

void StoreVoltage(CVirtualData& v, CKZRSYSTrain& t)
{
    v.SetFloat(RunRecordOrBlank(t).factor);
}

void StoreMaxSpeed(CVirtualData& v, CKZRSYSTrain& t)
{
    v.SetFloat(RunRecordOrBlank(t).maxSpeed);
}

void StoreDirection(CVirtualData& v, CKZRSYSTrain& t)
{
    v.SetInt64(RunRecordOrBlank(t).direction);
}

void StoreTypeCode(CVirtualData& v, CKZRSYSTrain& t)
{
    v.SetInt64(RunRecordOrBlank(t).typeCode);
}

void StoreId(CVirtualData& v, CKZRSYSTrain& t)
{
    v.SetInt64(t.GetObjectId());
}

void SetTrainNumber(Call& c, double)
{
    const std::string old = c.m.trainNumber;
    std::string text;
    if (GetParamText(c.scope, 0, text))
        CTrainDriving::SetTrainNumberUtf8(c.train, text);
    else
        c.failed = true;
    c.detail = fmt::format("train number {} -> {}", old, c.m.trainNumber);
}

// The parameter's speed in km/h; one above the maximum or below 0 is ignored.
void SetSpeedIfInRange(Call& c, double)
{
    const double old = c.m.factor * c.m.maxSpeed;
    const double kmh = GetParamDouble(c.scope, 0);
    if (kmh >= 0.0 && kmh <= c.m.maxSpeed)
        c.m.factor = kmh / c.m.maxSpeed;
    c.detail = fmt::format("speed {} -> {}", Number(old), Number(c.m.factor * c.m.maxSpeed));
}

void SetVoltage(Call& c, double)
{
    const double old = c.m.factor;
    const double v = GetParamDouble(c.scope, 0);
    if (v >= 0.0 && v <= 1.0)
        c.m.factor = v;
    c.detail = fmt::format("V {} -> {}", Number(old), Number(c.m.factor));
}

// [SECTION] Table

// clang-format off
constexpr TrainCommand kTrainCommands[] = {
    {0x3000, "Train : stop",                          0,    StopOverDistance},
    {0x3001, "Train : set speed (x1/2)",              0,    HalveSpeedOverDistance},
    {0x3002, "Train : set speed (x2)",                0,    DoubleSpeedOverDistance},
    {0x3003, "Train : set speed (max)",               1.0,  FactorOverDistance},
    {0x3004, "Train : set speed (10%)",               0.10, FactorOverDistance},
    {0x3005, "Train : set speed (25%)",               0.25, FactorOverDistance},
    {0x3006, "Train : set speed (50%)",               0.50, FactorOverDistance},
    {0x3007, "Train : set speed (75%)",               0.75, FactorOverDistance},
    {0x3008, "Train : set speed (100mm)",             100,  SpeedOverFixedDistance},
    {0x3009, "Train : set speed (300mm)",             300,  SpeedOverFixedDistance},
    {0x300A, "Train : set speed (500mm)",             500,  SpeedOverFixedDistance},
    {0x300B, "Train : set speed (1000mm)",            1000, SpeedOverFixedDistance},
    {0x300C, "Train : set speed (2000mm)",            2000, SpeedOverFixedDistance},
    {0x300F, "Train : auto speed (limit)",            0,    SlowDownToLimit},
    {0x3010, "Train : auto speed (25km/h)",           25,   FixedSpeedOverDistance},
    {0x3011, "Train : auto speed (50km/h)",           50,   FixedSpeedOverDistance},
    {0x3012, "Train : auto speed (75km/h)",           75,   FixedSpeedOverDistance},
    {0x3013, "Train : auto speed (90km/h)",           90,   FixedSpeedOverDistance},
    {0x3014, "Train : auto speed (110km/h)",          110,  FixedSpeedOverDistance},
    {0x3015, "Train : auto speed (160km/h)",          160,  FixedSpeedOverDistance},
    {0x3016, "Train : auto speed (230km/h)",          230,  FixedSpeedOverDistance},
    {0x3020, "Train : forward branch (0)",            0,    BranchAhead},
    {0x3021, "Train : forward branch (1)",            1,    BranchAhead},
    {0x3022, "Train : forward branch (2)",            2,    BranchAhead},
    {0x3023, "Train : turn",                          0,    Turn},
    {0x3025, "Train : delayed departure",             0,    DelayedDeparture},
    {0x3026, "Train : delayed departure & turn",      1,    DelayedDeparture},
    {0x3027, "Train : delayed departure & whistle",   0,    WhistleAndDepart},
    {0x3028, "Train : delayed departure & split",     0,    SplitAndDepart},
    {0x3029, "Train : timer departure",               0,    DepartAtTime},
    {0x3030, "Train : split",                         0,    Split},
    {0x3031, "Train : activate",                      0,    Activate},
    {0x3032, "Train : main whistle ",                 0,    Horn},
    {0x3033, "Train : Aautomatic departure by common status", 0, DepartOnCommonStatus},
    {0x3034, "Train : set type",                      0,    SetTypeCode},
    {0x3035, "Train : get type",                      0,    TypeCodeToCommonStatus},
    {0x3036, "Train : get ID",                        0,    IdToCommonStatus},
    {0x3037, "Train : automatic departure by data status", 0, DepartOnDataStatus},
    {0x303D, "Train : set type",                      1,    SetTypeCode},
    {0x303E, "Train : set split mode",                0,    SetCouplingEnabled},
    {0x3050, "Train : set lower limit of range",      0,    SetLowerSpeedLimit},
    {0x3051, "Train : reset lower limit of range",    0,    ResetLowerSpeedLimit},
    {0x3052, "Train : set upper limit of range",      0,    SetUpperSpeedLimit},
    {0x3053, "Train : reset upper limit of range",    0,    ResetUpperSpeedLimit},
    {0x305F, "Train : set speed",                     0,    SetSpeedNow},
    {0x3060, "Train : call ATS (split)",              0,    CallATSOfSplitTrain},
    {0x3061, "Train : call ATS",                      0,    CallATSOfTrain},
    {0x3062, "Train : clear",                         0,    ClearQueue},
    {0x3063, "Train : call ATS (coupling)",           0,    SetCouplingATS},
    {0x3070, "Train : tilt on",                       0,    SetTilt},
    {0x3071, "Train : tilt off",                      1,    SetTilt},
    {0x3120, "Train : door open",                     0,    OpenDoors},
    {0x3121, "Train : door close",                    0,    CloseDoors},
    {0x3122, "Train : clew door open",                1,    OpenDoors},
    {0x3123, "Train : clew door close",               1,    CloseDoors},
    {0x3128, "Train : doorlight off",                 1,    SetDoorLights},
    {0x3129, "Train : doorlight on",                  0,    SetDoorLights},
    {0x312A, "Train : doorlight err1",                2,    WarnWithDoorLights},
    {0x312B, "Train : doorlight err2",                3,    WarnWithDoorLights},
    {0x3150, "Train : option on",                     1,    ShowOption},
    {0x3151, "Train : option off",                    0,    ShowOption},
    {0x3160, "Train : head/taillight on",             1,    EndLights},
    {0x3161, "Train : head/taillight off",            0,    EndLights},
    {0x3164, "Train : shunting sign on",              1,    ShuntingSigns},
    {0x3165, "Train : shunting sign off",             0,    ShuntingSigns},
    {0x3166, "Train : pantograph up",                 1,    Pantographs},
    {0x3167, "Train : pantograph down",               0,    Pantographs},
    {0x3168, "Train : roomlight on",                  1,    RoomLights},
    {0x3169, "Train : roomlight off",                 0,    RoomLights},
    {0x316A, "Train : EG on",                         1,    EGIndicators},
    {0x316B, "Train : EG off",                        0,    EGIndicators},
    {0x3170, "Train : sub whistle ",                  1,    Horn},
    {0x3180, "Train : pantograph up",                 1,    CarPantograph},
    {0x3181, "Train : pantograph down",               0,    CarPantograph},
    {0x3190, "Train : reset texture",                 0,    ResetTexture},
    {0x3191, "Train : set texture ID",                0,    TextureById},
    {0x3192, "Train : set texture name",              0,    TextureByName},
    {0x31A0, "Train : get number of cars",            0,    GetIntoStatus<StoreCarCount>},
    {0x31A1, "Train : get train number",              0,    GetIntoStatus<StoreTrainNumber>},
    {0x31A2, "Train : set train number",              0,    SetTrainNumber},
    {0x31A3, "Train : get speed",                     0,    GetIntoStatus<StoreSpeed>},
    {0x31A4, "Train : set speed",                     0,    SetSpeedIfInRange},
    {0x31A5, "Train : get voltage",                   0,    GetIntoStatus<StoreVoltage>},
    {0x31A6, "Train : set voltage",                   0,    SetVoltage},
    {0x31A7, "Train : get max. speed",                0,    GetIntoStatus<StoreMaxSpeed>},
    {0x31A8, "Train : get direction",                 0,    GetIntoStatus<StoreDirection>},
    {0x31A9, "Train : get type",                      0,    GetIntoStatus<StoreTypeCode>},
    {0x31AA, "Train : get ID",                        0,    GetIntoStatus<StoreId>},
    {0x31B0, "Train : cruise control ON",             0,    StartCruiseControl},
    {0x31B1, "Train : cruise control OFF",            0,    StopCruiseControl},
    {0x9300, "Train : call ATS (common status zero)",     1, CallATSIfCommonStatus},
    {0x9301, "Train : call ATS (common status non zero)", 0, CallATSIfCommonStatus},
    {0x9310, "Train : call ATS (data status zero)",       1, CallATSIfDataStatus},
    {0x9311, "Train : call ATS (data status non zero)",   0, CallATSIfDataStatus},
};
// clang-format on

static_assert(StrictlyAscendingCodes(kTrainCommands), "train commands must be in ascending code order, each code once");

} // namespace

std::span<const TrainCommand> TrainCommandTable()
{
    return kTrainCommands;
}

const TrainCommand* FindTrainCommand(std::int32_t code)
{
    return FindCodeRow(kTrainCommands, code);
}

// [SECTION] Executor

bool ExecTrainCommand(CKZRSYSTrain& train, const ATSRunCommand& command)
{
    const TrainCommand* row = FindTrainCommand(command.code);
    if (!row)
        return false;
    TrainCommandCall call{train, RunRecordOrBlank(train), command, CommandScope{train.document, &command, &train}};
    row->handler(call, row->argument);
    if (!call.silent && CommandLogOn(call.scope))
        WriteCommandLog(call.scope, row->logLine, call.failed ? kParamError : std::string_view(call.detail));
    return true;
}
