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

// The run's columns of the train's rows of the ATS commands, sorted by code
// for the lookup.
constexpr TrainCommand kTrainCommandRows[] = {
#define KZR_TRAIN_COMMAND(code, name, guide, defaultParam, logLine, argument, handler) \
    {code, logLine, argument, handler},
#include "layout/objects/system/ats_commands.def"
};
constexpr auto kTrainCommands = SortedByCode(kTrainCommandRows);

static_assert(StrictlyAscendingCodes(kTrainCommands), "a code has one train row at most");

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
