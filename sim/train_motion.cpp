// A train's run: start and end, the motion update with its speed sources,
// the walk ahead, and the program ATS under its bogies.
//
// Index
//   [SECTION] Helpers
//   [SECTION] Start and end of the run
//   [SECTION] Train operations
//   [SECTION] Steps of the motion update
#include "sim/train_motion.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>

#include "content/cars/car.h"
#include "core/base/text.h"
#include "core/math/virtual_data.h"
#include "layout/objects/base/models/layout_resources.h"
#include "layout/objects/base/object/object_list.h"
#include "layout/objects/base/run/object_run.h"
#include "layout/objects/system/sys_ats.h"
#include "layout/objects/trains/train.h"
#include "platform/encoding/utf.h"
#include "sim/ats_run_state.h"
#include "sim/object_run_record.h"
#include "sim/run_states.h"
#include "sim/run_world.h"
#include "sim/sim_run.h"
#include "sim/train_cameras.h"
#include "sim/train_drive_input.h"
#include "sim/view_runtime.h"

namespace {

// [SECTION] Helpers

// Layout units (model millimetres at 1:150) per second at 1 km/h.
constexpr double kUnitsPerKmh = 1000.0 * 1000.0 / 3600.0 / 150.0;
// The ratio 7 / 9. StartRun stores it as the gauge when wheelGauge is 1, and 1.0 otherwise.
constexpr double kGaugeSevenMillimetre = 0.7777778;
// Loss of speed factor per second while the upper limit brakes: at a brake factor of 1.0 a train
// goes from full speed to 0 in 27 seconds.
constexpr double kBrakePerSecond = 1.0 / 27.0;
constexpr double kDoneDistance = 0.3;
constexpr double kDoneFactor = 0.005;
// Smallest share of the change applied in distance mode. A train starting from 0 would otherwise
// get a factor of 0, cover no distance and so make no progress. The cube of the travelled share
// passes this floor after about 16 percent of the distance.
constexpr double kMinDistanceProgress = 0.004;
// Compared with squared distances, which saves the square root on each step of the walk.
constexpr double kMeetReachSquared = 256.0; // 16 units
// A walk that stops this short of its step met the end of the track (the
// walk sums its segments in floating point).
constexpr double kWalkTolerance = 1e-6;

// The event is dropped when the train has no document or the document has no sink. The span points
// into the caller's initializer list, which lives only until the call ends.
void Send(CKZRSYSTrain& train, std::string_view event, std::initializer_list<ScriptEventValue> values = {})
{
    CScriptEventSink* sink = train.document ? train.document->GetScriptEvents() : nullptr;
    if (sink)
        sink->SendEvent(train, event, std::span<const ScriptEventValue>(values.begin(), values.size()));
}

double Now(const CKZRSYSTrain& train)
{
    return ObjectRunTime(train);
}

double Clamp01(double value)
{
    return std::clamp(value, 0.0, 1.0);
}

// NaN and values outside the range come back inside it (NaN as `fallback`).
double ClampOr(double value, double low, double high, double fallback)
{
    return std::isnan(value) ? fallback : std::clamp(value, low, high);
}

// S-curve from 0 to 1 with a flat start and end, so a transition begins and finishes without a
// jolt. For example, t = 0.25 gives 0.0625 * 2.5 = 0.156.
double Smoothstep(double t)
{
    t = Clamp01(t);
    return t * t * (3.0 - 2.0 * t);
}

double DistanceSquared(const Vec3d& a, const Vec3d& b)
{
    const double dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    return dx * dx + dy * dy + dz * dz;
}

// The value the wait reads: an integer as it is, anything else 0.
std::int64_t WaitValue(const CVirtualData& value)
{
    return value.GetType() == CVirtualData::kTypeInt64 ? value.GetInt64() : 0;
}

void AddForward(std::vector<TrainForwardEntry>& list, std::int32_t kind, double distance, CKZRData* object,
                std::int32_t end = 0)
{
    list.push_back(TrainForwardEntry{kind, distance, object, end});
}

// The kind is part of the match, so the same object may still appear under another kind, such as a
// point that is also the end of the track.
bool Listed(const std::vector<TrainForwardEntry>& list, std::int32_t kind, const CKZRData* object)
{
    return std::any_of(list.begin(), list.end(),
                       [&](const TrainForwardEntry& e) { return e.kind == kind && e.object == object; });
}

// A point or turntable met by the walk, each listed once.
void ListTrackObject(std::vector<TrainForwardEntry>& list, CKZRData* rail, double distance)
{
    if (!rail)
        return;
    if (rail->typeCode == kTypeRailPoint && !Listed(list, TrainForwardEntry::kPoint, rail))
        AddForward(list, TrainForwardEntry::kPoint, distance, rail);
    else if (rail->typeCode == kTypeRailTurntable && !Listed(list, TrainForwardEntry::kTurntable, rail))
        AddForward(list, TrainForwardEntry::kTurntable, distance, rail);
}

const COptionResourceList* TrainResources(const CKZRSYSTrain& train)
{
    return &train.resources;
}

} // namespace

// With a run world its train list is taken as it stands; without one the document is searched for
// placed trains that have cars. The first way applies no such filter, so callers must check cars
// and placement themselves. The asking train can be in the result.
void CollectRunningTrains(const CKZRSYSTrain& asking, std::vector<CKZRSYSTrain*>& out)
{
    out.clear();
    if (CRunWorld* world = RunWorldOf(asking)) {
        out.assign(world->Trains().begin(), world->Trains().end());
        return;
    }
    CKZRDataList* list = asking.document ? asking.document->GetObjectList() : nullptr;
    if (!list)
        return;
    for (CKZRData* o = list->GetFirst(); o; o = static_cast<CKZRData*>(o->GetNext()))
        if (o->typeCode == kTypeSysTrain)
            if (auto* train = dynamic_cast<CKZRSYSTrain*>(o); train && !train->cars.empty() && train->placed)
                out.push_back(train);
}

// [SECTION] Start and end of the run

void CTrainMotion::StartRun(CKZRSYSTrain& train)
{
    // Fills the run record from the layout's settings. The record outlives single operations and
    // the other methods work on it alone, so a field left out here would carry its value over from
    // an earlier run.
    TrainRunState& m = RunRecordOrBlank(train);
    // The run moves the head; its end puts the train back where it stood.
    m.savedHead = train.headPosition;
    m.savedLayoutDirection = train.layoutDirection;
    m.saved = true;
    RememberCarTurns(train);
    train.PlaceCars();

    m.gauge = train.wheelGauge == 1 ? static_cast<float>(kGaugeSevenMillimetre) : 1.0f;
    std::string number;
    WCharToUtf8(number, train.trainNumber);
    // Cuts the UTF-8 text between characters: bytes of the form 10xxxxxx continue a character, so
    // the cut moves back until it stands before a first byte. With a limit of 63 and a three-byte
    // character at bytes 62 to 64, the cut goes from 63 to 62. The zeroed buffer supplies the
    // terminator.
    std::size_t fit = std::min(number.size(), static_cast<std::size_t>(TrainRunState::kTrainNumberBytes - 1));
    while (fit > 0 && fit < number.size() && (static_cast<unsigned char>(number[fit]) & 0xC0) == 0x80)
        --fit;
    std::memset(m.trainNumber, 0, sizeof m.trainNumber);
    std::memcpy(m.trainNumber, number.data(), fit);

    // Must come before the departure is armed below, which divides the target speed by this
    // maximum: 90 km/h under a maximum of 120 becomes a factor of 0.75.
    SetMaxSpeed(train, train.GetEffectiveMaxSpeed());
    for (int i = 0; i < TrainRunState::kAccelerationBands; ++i)
        m.acceleration[i] = std::isfinite(train.accelerationCurve[i]) ? train.accelerationCurve[i] : 0.0;

    m.reverseAtStart = train.reverseLayout != 0;
    m.turnAtStart = train.reverseDirection != 0;
    m.keyFlags = train.optionFlags;
    m.soundPlayMode = train.soundMode;
    m.typeCode = std::clamp(train.trainClass, 0, 7);
    m.dummyMode = train.dummy != 0;
    m.couplingEnabled = !train.IsCouplingForbidden();
    m.undergroundLightOff = train.undergroundLightOff != 0;
    m.accFactor = ClampOr(train.accelerationFactor, 0.1, 10.0, 1.0);
    m.brkFactor = ClampOr(train.decelerationFactor, 0.1, 10.0, 1.0);

    m.frontRunning = true;
    m.direction = 1;
    m.odometer = m.lastKeyTime = m.factor = m.frameStartFactor = m.lastMotionTime = m.lastNotchTime = 0.0;
    m.notch = m.previousNotch = 0;
    m.brkNotches = 3;
    m.accNotches = 5;
    std::fill(std::begin(m.notchFactors), std::end(m.notchFactors), 1.0f);
    // SetMaxSpeed above already built the table, but from the notch count the record held before;
    // it is built again now that the count is 5.
    BuildNotchTable(train);
    std::fill(std::begin(m.keyEdges), std::end(m.keyEdges), std::uint8_t(0));
    m.keyLatches = 0;
    m.keyLatchHold = false;
    m.arrowHolds = 0;
    m.inputMode = 0;
    // No layout setting turns them off; scripts may.
    m.homeKeyEnabled = true;
    m.endKeyEnabled = true;
    m.fixedVolume = false;
    CTrainCameras::BuildCameraModes(train);
    m.lower = {};
    m.upper = {};
    m.cruise = {};
    m.timed = {};
    m.autoSpeed = {};
    m.delayed = {};
    m.waiting = false;
    m.waitCommon.clear();
    m.waitData.clear();
    m.couplingATS = 0;
    m.splitNewId = 0;
    m.soundPriority = 0;
    m.forward.clear();

    // The viewer clock starts at 0 with the run: the departure is due at
    // the configured time after the start.
    if (train.autoDeparture)
        ArmDelayedAutoSpeed(train, train.departureTime / 1000.0 - Now(train),
                            static_cast<double>(train.targetSpeed) / m.maxSpeed, train.targetDistance, false);
    // The cars start last, when the train is placed and its record is filled.
    for (const auto& car : train.cars)
        car->RunStart();
}

void CTrainMotion::EndRun(CKZRSYSTrain& train)
{
    // Every car's turn goes back with the first train that ends its run,
    // wherever coupling and splitting took the cars.
    RestoreCarTurns();
    for (const auto& car : train.cars)
        car->RunRelease();
    TrainRunState& m = RunRecordOrBlank(train);
    // The flag lets the saved position be put back once for each StartRun; a further EndRun leaves
    // the head where it is.
    if (m.saved) {
        m.saved = false;
        train.headPosition = m.savedHead;
        train.layoutDirection = m.savedLayoutDirection;
    }
    m.forward.clear();
    CTrainCameras::ClearCameraModes(train);
}

void CTrainMotion::NotifyActive(CKZRSYSTrain& train, bool active)
{
    // Key edges noted before the train got the focus are dropped, so an old press does not act on
    // the newly active train.
    if (active)
        for (TrainKeyLatch latch : {kLatchHome, kLatchInsert, kLatchLeft, kLatchRight, kLatchNotchDown})
            RunRecordOrBlank(train).keyEdges[latch] = 0;
    Send(train, "active", {{"focus", active ? 1 : 0}});
}

// [SECTION] Train operations

void CTrainMotion::BeginFrame(CKZRSYSTrain& train)
{
    TrainRunState& m = RunRecordOrBlank(train);
    // Must run before the frame's keys and motion update change the factor, or the copy no longer
    // shows the speed the frame began with.
    m.frameStartFactor = m.factor;
}

// The speed sources write the same factor one after another, so the order decides who wins: the
// limits correct what the timed and automatic changes set, and cruise control has the last word.
// Only then does the train move, and the ATS are looked up at the new position. The time is read
// once so that each step works with the same moment.
void CTrainMotion::UpdateMotion(CKZRSYSTrain& train)
{
    const double now = Now(train);
    UpdateWait(train, now);
    UpdateTimedChange(train, now);
    if (!train.cars.empty()) {
        UpdateAutoSpeed(train, now);
        UpdateDelayedAutoSpeed(train, now);
        ApplySpeedLimits(train, now);
        UpdateCruiseControl(train, now);
    }
    Step(train, now);
    PickUpATS(train);
}

// Stops at once, without braking, and cancels the automatic and the timed change, which would
// otherwise set the factor again in the next frame. Speed limits, cruise control and an armed
// departure stay as they are. Status 0 halts without an event.
void CTrainMotion::Halt(CKZRSYSTrain& train, std::int32_t status)
{
    TrainRunState& m = RunRecordOrBlank(train);
    m.factor = 0.0;
    m.notch = 0;
    m.lastNotchTime = Now(train);
    m.autoSpeed.active = false;
    m.timed.active = false;
    if (status != 0)
        Send(train, "halt", {{"status", status}});
}

// Starts a change of the factor that UpdateAutoSpeed carries on frame by frame. There is one slot,
// so a new change replaces a running one; a NaN argument leaves the running one alone.
void CTrainMotion::AutoSpeed(CKZRSYSTrain& train, double target, double distance, bool timeMode)
{
    if (std::isnan(target) || std::isnan(distance))
        return;
    TrainRunState& m = RunRecordOrBlank(train);
    TrainRunState::AutoSpeedChange& a = m.autoSpeed;
    const double now = Now(train);
    a.active = true;
    a.startFactor = m.factor;
    a.targetFactor = target;
    a.travelled = 0.0;
    a.lastOdometer = m.odometer;
    a.distance = distance;
    a.lastTime = now;
    // The mean of start and target factor. It is 0 when a standing train is asked to stop; there
    // is nothing to do then, and the rate below would divide by it.
    const double mean = std::abs((target - a.startFactor) * 0.5 + a.startFactor);
    if (mean == 0.0) {
        a.active = false;
        return;
    }
    a.timeMode = timeMode;
    // No distance to spread the change over: the target applies at once and the event is sent
    // here, since UpdateAutoSpeed will not see the change.
    if (distance == 0.0) {
        a.rate = 0.0;
        m.factor = Clamp01(target);
        a.active = false;
        Send(train, "autospeed");
        return;
    }
    // The factor change per second that spreads the change over the time
    // the train needs for the distance at the mean factor.
    a.rate = (target - a.startFactor) / (distance / (m.maxSpeed * kUnitsPerKmh * mean));
}

// Only one delayed change is kept, so arming again replaces the earlier one. A delay of 0 or less
// falls due as soon as the clock has moved on.
void CTrainMotion::ArmDelayedAutoSpeed(CKZRSYSTrain& train, double delay, double target, double distance,
                                       bool turnFirst)
{
    if (std::isnan(delay) || std::isnan(target) || std::isnan(distance))
        return;
    TrainRunState::DelayedAutoSpeed& d = RunRecordOrBlank(train).delayed;
    d.targetFactor = target;
    d.distance = distance;
    d.turnFirst = turnFirst;
    d.dueTime = Now(train) + delay;
    d.armed = true;
}

// Starts a linear change from the present factor, carried out by UpdateTimedChange. With seconds
// at 0 or below, the target is taken over at the next update.
void CTrainMotion::SetTimerVoltage(CKZRSYSTrain& train, double target, double seconds)
{
    if (std::isnan(target) || std::isnan(seconds))
        return;
    TrainRunState& m = RunRecordOrBlank(train);
    const double now = Now(train);
    m.timed.startFactor = m.factor;
    m.timed.targetFactor = target;
    m.timed.startTime = now;
    m.timed.endTime = now + seconds;
    m.timed.active = true;
}

void CTrainMotion::SetMaxSpeed(CKZRSYSTrain& train, double kmh)
{
    // A stored 0 or NaN would stop the train for good and divide the
    // automatic changes by zero.
    TrainRunState& m = RunRecordOrBlank(train);
    // The factor is a share of this maximum, so changing it also changes the real speed of a
    // moving train while its factor stays the same.
    m.maxSpeed = ClampOr(kmh, 1.0, kMaxSpeedLimit, 1.0);
    m.speedPerSecond = m.maxSpeed * kUnitsPerKmh;
    // The notch speeds are shares of the maximum and have to follow it. The rebuild overwrites
    // every notch speed and threshold in the record.
    BuildNotchTable(train);
}

// Spreads the power notches evenly up to the maximum: with 5 notches and 120 km/h they pull to 24,
// 48, 72, 96 and 120. Entry 0 and the entries past the last notch stay 0.
void CTrainMotion::BuildNotchTable(CKZRSYSTrain& train)
{
    TrainRunState& m = RunRecordOrBlank(train);
    const int acc = std::clamp(m.accNotches, kMinNotches, kMaxNotches);
    std::fill(std::begin(m.notchSpeeds), std::end(m.notchSpeeds), 0.0);
    std::fill(std::begin(m.notchThresholds), std::end(m.notchThresholds), 0.0);
    for (int i = 1; i <= acc; ++i)
        m.notchSpeeds[i] = double(i) / double(acc) * m.maxSpeed;
    // A notch's threshold lies 70 percent of the way to the next notch's speed: 24 + 0.7 * 24 =
    // 40.8 km/h for the first of five at 120.
    for (int j = 1; j < acc; ++j)
        m.notchThresholds[j] = m.notchSpeeds[j] + 0.7 * (m.notchSpeeds[j + 1] - m.notchSpeeds[j]);
    // The top notch has no next one; its threshold lies above the maximum speed, out of reach of a
    // train within that maximum.
    m.notchThresholds[acc] = m.maxSpeed + 10.0;
}

void CTrainMotion::SetAutoSpeedMin(CKZRSYSTrain& train, double factor)
{
    if (std::isnan(factor))
        return;
    // The last value clears the ramp's clock, so ApplySpeedLimits begins timing afresh and does
    // not count time from an earlier limit.
    RunRecordOrBlank(train).lower = {true, factor, 0.0};
}

void CTrainMotion::SetAutoSpeedMax(CKZRSYSTrain& train, double factor)
{
    if (std::isnan(factor))
        return;
    RunRecordOrBlank(train).upper = {true, factor, 0.0};
}

void CTrainMotion::ResetAutoSpeedMin(CKZRSYSTrain& train)
{
    // Only the limit is switched off; the train keeps the factor it has reached.
    RunRecordOrBlank(train).lower.active = false;
}

void CTrainMotion::ResetAutoSpeedMax(CKZRSYSTrain& train)
{
    RunRecordOrBlank(train).upper.active = false;
}

// Stores the settings and clears the state of an earlier cruise; the speed itself changes in
// UpdateCruiseControl. The arguments are pulled into their ranges, with NaN taken as the lowest
// value.
void CTrainMotion::StartCruiseControl(CKZRSYSTrain& train, double targetKmh, double search, double stop,
                                      double baseTime)
{
    TrainRunState& m = RunRecordOrBlank(train);
    TrainRunState::CruiseControl& c = m.cruise;
    c.transition = false;
    c.stage = 0;
    c.hold = false;
    c.enabled = true;
    c.factor = std::min(ClampOr(targetKmh, 0.0, m.maxSpeed, 0.0), m.maxSpeed) / m.maxSpeed;
    c.searchDistance = ClampOr(search, 100.0, 10000.0, 100.0);
    // At most half the search distance, so a train ahead is met by the slower stages before the
    // stop: a search of 1000 with a stop of 800 stores 500.
    c.stopDistance = std::min(ClampOr(stop, 0.0, 10000.0, 0.0), c.searchDistance * 0.5);
    c.baseTime = ClampOr(baseTime, 0.1, 10.0, 0.1);
}

void CTrainMotion::StopCruiseControl(CKZRSYSTrain& train)
{
    TrainRunState& m = RunRecordOrBlank(train);
    // The factor is not touched, so the train runs on at its present speed.
    m.cruise.enabled = false;
    m.cruise.transition = false;
}

// Brakes the train to a stand and makes it wait until the value becomes 0. A value that is already
// 0 succeeds without waiting, and one that is not an integer fails.
HRESULT CTrainMotion::WaitForStatus(CKZRSYSTrain& train, const CVirtualData* value, bool useDataStatus)
{
    if (!value || value->GetType() != CVirtualData::kTypeInt64)
        return E_FAIL;
    if (value->GetInt64() == 0)
        return S_OK;
    TrainRunState& m = RunRecordOrBlank(train);
    AutoSpeed(train, 0.0, kWaitBrakeDistance, true);
    m.waiting = true;
    // The name is kept, not the pointer, because UpdateWait looks the value up again in each
    // frame. The other name is cleared, as the filled one tells which table to search.
    if (useDataStatus) {
        m.waitData = value->GetName();
        m.waitCommon.clear();
    } else {
        m.waitCommon = value->GetName();
        m.waitData.clear();
    }
    return S_OK;
}

// Walks a copy of the head position along the track in fixed steps and lists what it meets,
// nearest first. Distances are those at the beginning of a step, so they are multiples of the step
// length. The result is true even when the list stays empty, as it does for a train off the track
// or a distance that is not above 0.
bool CTrainMotion::ListupForward(CKZRSYSTrain& train, double distance, std::vector<TrainForwardEntry>& list)
{
    list.clear();
    if (!train.headPosition.object || !(distance > 0.0))
        return true;
    std::vector<CKZRSYSTrain*> trains;
    CollectRunningTrains(train, trains);
    const CKZRData* ownRail = train.headPosition.object;
    const CKZRData* previous = ownRail;
    TrackPosition walk = train.headPosition;
    for (double remaining = distance; remaining > 0.0; remaining -= kForwardStep) {
        const double at = distance - remaining;
        CKZRData* rail = walk.object;
        // Only a change of rail is looked at, and the rail the train stands on is left out.
        if (rail != previous && rail != ownRail)
            ListTrackObject(list, rail, at);
        previous = rail;
        for (CKZRSYSTrain* other : trains) {
            if (other == &train || other->cars.empty() || !other->placed)
                continue;
            std::int32_t end = -1;
            // The reach is measured in a straight line from the walk's point. It has to cover the
            // gaps between steps, or the walk could pass a train's end unseen. When both ends are
            // in reach, end 1 is taken.
            if (DistanceSquared(walk.point, other->endPositions[3].point) <= kMeetReachSquared)
                end = 1;
            else if (DistanceSquared(walk.point, other->endPositions[0].point) <= kMeetReachSquared)
                end = 0;
            // Several steps can fall within reach of the same end; it is listed once, at the first
            // and so shortest distance.
            if (end < 0 || std::any_of(list.begin(), list.end(), [&](const TrainForwardEntry& e) {
                    return e.kind == TrainForwardEntry::kTrain && e.object == other && e.end == end;
                }))
                continue;
            AddForward(list, TrainForwardEntry::kTrain, at, other, end);
        }
        // The walk got less far than asked, so the track ends here. A point or turntable entered
        // within this last step has not been seen by the check above and is listed before the end
        // itself.
        if (MoveTrackPosition(kForwardStep, walk, nullptr) < kForwardStep - kWalkTolerance) {
            ListTrackObject(list, walk.object, at);
            AddForward(list, TrainForwardEntry::kTrackEnd, at, walk.object);
            break;
        }
    }
    return true;
}

void CTrainMotion::SetDummyMode(CKZRSYSTrain& train, bool on)
{
    // A dummy train is not drivable (see IsDrivable), so switching the mode on also takes the
    // camera off the train if it is the active one.
    RunRecordOrBlank(train).dummyMode = on;
    if (!on)
        return;
    if (CRunWorld* world = RunWorldOf(train))
        if (world->CameraControl().GetActiveObject() == &train)
            world->CameraControl().SetView(nullptr);
}

bool CTrainMotion::IsDrivable(const CKZRSYSTrain& train)
{
    return !train.cars.empty() && train.placed && !RunRecordOrBlank(train).dummyMode &&
           std::all_of(train.cars.begin(), train.cars.end(), [](const auto& car) { return car->IsRunReady(); });
}

// Tests the head and both bogies of each car. A rail that lies wholly between two bogies does not
// count as occupied.
bool CTrainMotion::OccupiesRail(const CKZRSYSTrain& train, const CKZRData* rail)
{
    if (!rail)
        return false;
    if (train.headPosition.object == rail)
        return true;
    return std::any_of(train.cars.begin(), train.cars.end(), [&](const auto& car) {
        return car->tirePositions[0].object == rail || car->tirePositions[1].object == rail;
    });
}

// Gives -1 for a resource the train does not have.
std::int32_t CTrainMotion::GetResourceType(const CKZRSYSTrain& train, std::int32_t resourceId)
{
    const COptionResourceList* list = TrainResources(train);
    const COptionResource* item = list ? list->FindById(resourceId) : nullptr;
    return item ? item->kind : -1;
}

std::int32_t CTrainMotion::GetResourceType(const CKZRSYSTrain& train, std::string_view nameUtf8)
{
    const COptionResourceList* list = TrainResources(train);
    const COptionResource* item = list ? list->FindByName(platform::Utf8ToUtf16(nameUtf8)) : nullptr;
    return item ? item->kind : -1;
}

void CTrainMotion::UpdateCars(CKZRSYSTrain& train)
{
    const double factor = RunRecordOrBlank(train).factor;
    for (const auto& car : train.cars) {
        // The speed is handed over before the car's frame runs, so the frame works with the factor
        // of this update.
        car->RunSpeed(factor, 1);
        car->RunFrame();
    }
}

// [SECTION] Steps of the motion update

void CTrainMotion::UpdateWait(CKZRSYSTrain& train, double)
{
    TrainRunState& m = RunRecordOrBlank(train);
    if (!m.waiting)
        return;
    // Searched by name in every frame, so a value removed meanwhile is simply not found. One that
    // has changed to another type reads as 0 and ends the wait.
    const CVirtualData* value = nullptr;
    if (!m.waitCommon.empty()) {
        CVirtualDataTable* common = train.document ? train.document->GetCommonStatus() : nullptr;
        value = common ? common->Find(m.waitCommon) : nullptr;
    } else if (!m.waitData.empty()) {
        value = FindStatusData(train, m.waitData);
    }
    // A value that is missing keeps the train waiting.
    if (!value || WaitValue(*value) != 0)
        return;
    // Takes the place of the braking change in the single automatic slot, so the train pulls away
    // even if it had not come to a stand yet.
    if (m.factor < kWaitRestartFactor)
        AutoSpeed(train, kWaitRestartFactor, kWaitBrakeDistance, true);
    m.waiting = false;
}

void CTrainMotion::UpdateTimedChange(CKZRSYSTrain& train, double now)
{
    TrainRunState& m = RunRecordOrBlank(train);
    TrainRunState::TimedChange& t = m.timed;
    if (!t.active)
        return;
    // A change over no time takes effect at once (and never divides by 0).
    if (now > t.endTime || t.endTime <= t.startTime) {
        m.factor = t.targetFactor;
        t.active = false;
        // Only a target of exactly 0 counts as a stop.
        if (t.targetFactor == 0.0)
            Send(train, "stop", {{"auto", 1}});
        return;
    }
    const double was = m.factor;
    // Straight line between the two factors: from 0.2 to 0.8 over 3 seconds, the factor is 0.4
    // after 1 second.
    m.factor = t.startFactor + (t.targetFactor - t.startFactor) * (now - t.startTime) / (t.endTime - t.startTime);
    if (was == 0.0 && m.factor > 0.0)
        Send(train, "start", {{"auto", 1}});
}

void CTrainMotion::UpdateAutoSpeed(CKZRSYSTrain& train, double now)
{
    TrainRunState& m = RunRecordOrBlank(train);
    TrainRunState::AutoSpeedChange& a = m.autoSpeed;
    if (!a.active)
        return;
    // The odometer runs backwards in some directions of travel, so the absolute difference is
    // added up.
    a.travelled += std::abs(m.odometer - a.lastOdometer);
    a.lastOdometer = m.odometer;
    // Ends on distance or on factor, whichever comes first. A distance of 0.3 or less, negative
    // ones included, is finished at the first update.
    const bool done = a.distance - a.travelled <= kDoneDistance || a.travelled / a.distance >= 1.0 ||
                      std::abs(a.targetFactor - m.factor) <= kDoneFactor;
    if (done) {
        m.factor = a.targetFactor;
        a.active = false;
        Send(train, "autospeed");
    } else if (a.timeMode) {
        // Time mode adds to the present factor, so it starts a standing train and keeps what other
        // sources changed in between. The bound at the target stops a long frame from
        // overshooting.
        double next = m.factor + (now - a.lastTime) * a.rate;
        if (a.targetFactor >= a.startFactor)
            next = std::min(next, a.targetFactor);
        else
            next = std::max(next, a.targetFactor);
        m.factor = next;
        a.lastTime = now;
    } else {
        // Distance mode follows the cube of the travelled share, gentle at first and steep at the
        // end: from 0.2 to 1.0, half the distance gives 0.2 + 0.8 * 0.125 = 0.3.
        const double p = a.travelled / a.distance;
        m.factor = a.startFactor + (a.targetFactor - a.startFactor) * std::max(kMinDistanceProgress, p * p * p);
    }
    m.factor = Clamp01(m.factor);
}

void CTrainMotion::UpdateDelayedAutoSpeed(CKZRSYSTrain& train, double now)
{
    TrainRunState::DelayedAutoSpeed& d = RunRecordOrBlank(train).delayed;
    if (!d.armed || !(now > d.dueTime))
        return;
    // Disarmed first, so the change fires once. It runs after UpdateAutoSpeed in the frame, so its
    // first step comes with the next update.
    d.armed = false;
    if (d.turnFirst)
        TurnAndNotify(train);
    AutoSpeed(train, d.targetFactor, d.distance, true);
}

// Pulls the factor towards the lower limit with the acceleration curve and down to the upper limit
// with the brake. A lastUpdate of 0 means that no ramp is running: the first frame outside a limit
// only notes the time, and the factor moves from the next frame on.
void CTrainMotion::ApplySpeedLimits(CKZRSYSTrain& train, double now)
{
    TrainRunState& m = RunRecordOrBlank(train);
    double lowerLimit = m.lower.factor;
    double upperLimit = m.upper.factor;
    if (m.lower.active) {
        // When the limits cross, the upper one wins: a lower limit of 0.6 with an upper of 0.4
        // holds the train at 0.4.
        if (m.upper.active && upperLimit <= lowerLimit)
            lowerLimit = upperLimit;
        if (lowerLimit > m.factor) {
            if (m.lower.lastUpdate != 0.0) {
                const double kmh = std::floor(m.factor * m.maxSpeed);
                // One band for each 10 km/h: 47.9 km/h is floored to 47 and falls in band 4.
                // Speeds beyond the curve use its last band.
                const int band = std::clamp(static_cast<int>(std::max(kmh, 0.0)) / 10, 0,
                                            TrainRunState::kAccelerationBands - 1);
                // The curve is in km/h per second, so dividing by the maximum turns it into a
                // factor: 3 at a maximum of 120 adds 0.0125 in half a second.
                m.factor += m.acceleration[band] * m.accFactor / m.maxSpeed * (now - m.lower.lastUpdate);
                m.factor = std::min({m.factor, 1.0, lowerLimit});
            }
            m.lower.lastUpdate = now;
        }
        if (m.factor >= lowerLimit)
            m.lower.lastUpdate = 0.0;
    }
    if (m.upper.active) {
        if (m.lower.active && lowerLimit >= upperLimit)
            upperLimit = lowerLimit;
        if (m.factor > upperLimit) {
            if (m.upper.lastUpdate != 0.0) {
                // Braking is a share of the maximum speed per second, the same at every speed: 2.7
                // seconds take off 0.1 at a brake factor of 1.0.
                m.factor -= (now - m.upper.lastUpdate) * kBrakePerSecond * m.brkFactor;
                m.factor = std::max({m.factor, 0.0, upperLimit});
            }
            m.upper.lastUpdate = now;
        }
        if (m.factor <= upperLimit)
            m.upper.lastUpdate = 0.0;
    }
}

// Looks ahead, picks a stage from the nearest train or track end, and glides to that stage's
// factor. It works from the state of earlier frames: a glide goes on until it arrives or the stage
// changes.
void CTrainMotion::UpdateCruiseControl(CKZRSYSTrain& train, double now)
{
    TrainRunState& m = RunRecordOrBlank(train);
    TrainRunState::CruiseControl& c = m.cruise;
    if (!c.enabled)
        return;
    // After a stop behind a train, cruise control rests for the hold time, which keeps it from
    // creeping up again at once.
    if (c.hold) {
        if (now - c.holdStart <= TrainRunState::CruiseControl::kHoldSeconds)
            return;
        c.hold = false;
    }
    ListupForward(train, c.searchDistance, m.forward);
    const TrainForwardEntry* found = nullptr;
    for (const TrainForwardEntry& e : m.forward)
        if (e.kind == TrainForwardEntry::kTrain || e.kind == TrainForwardEntry::kTrackEnd) {
            found = &e;
            break;
        }
    double aim = c.factor;
    int stage = 0;
    if (!found || (found->kind == TrainForwardEntry::kTrain && !found->object)) {
        stage = m.factor == aim ? 0 : 1;
    } else {
        // The nearer the obstacle, the lower the aim. With a search distance of 1000 and a cruise
        // factor of 0.8, a train at 400 gives r = 0.4, stage 3 and an aim of 0.32.
        const double r = found->distance / c.searchDistance;
        if (r < 0.25) {
            stage = 4, aim *= 0.1;
        } else if (r < 0.5) {
            stage = 3, aim *= 0.4;
        } else if (r < 0.75) {
            stage = 2, aim *= 0.6;
        } else {
            stage = m.factor == c.factor ? 0 : 1;
        }
        // The full stop applies to trains only; towards a track end the train slows to a tenth and
        // Step halts it there.
        if (c.stopDistance > 0.0 && found->kind == TrainForwardEntry::kTrain && found->distance < c.stopDistance) {
            stage = 5;
            aim = 0.0;
        }
    }
    // During a glide only a new stage restarts it; otherwise the start time would be reset in each
    // frame and the glide would not get anywhere.
    const bool start = stage != 0 && (c.transition ? stage != c.stage : m.factor != aim);
    if (start) {
        static constexpr double kDurationScale[6] = {0.0, 3.0, 3.0, 2.0, 1.0, 0.0};
        c.transition = true;
        c.stage = stage;
        c.startTime = now;
        c.startFactor = m.factor;
        c.endFactor = aim;
        // With a base time of 2 seconds, stages 1 and 2 take 6 seconds, stage 3 takes 4 and stage
        // 4 takes 2. A stop behind a train is all but immediate.
        c.duration = stage == 5 ? 0.02 : c.baseTime * kDurationScale[stage];
    }
    if (!c.transition)
        return;
    const double t = c.duration > 0.0 ? (now - c.startTime) / c.duration : 2.0;
    m.factor = t > 1.0 ? c.endFactor : c.startFactor + (c.endFactor - c.startFactor) * Smoothstep(t);
    if (std::abs(m.factor - c.endFactor) < kDoneFactor) {
        // Set to the exact end value, since the checks above compare the factor with the aim by
        // equality; a small remainder would start another glide.
        m.factor = c.endFactor;
        c.transition = false;
        if (c.stage == 5) {
            c.hold = true;
            c.holdStart = now;
        } else if (c.factor == 0.0) {
            // A cruise speed of 0 has been reached, so there is nothing left to hold.
            c.enabled = false;
        }
    }
}

void CTrainMotion::Step(CKZRSYSTrain& train, double now)
{
    TrainRunState& m = RunRecordOrBlank(train);
    if (!(now > m.lastMotionTime))
        return;
    const double dt = now - m.lastMotionTime;
    // Noted even when the train stands, so that the time spent standing is not made up in one jump
    // when it starts.
    m.lastMotionTime = now;
    const double d = m.speedPerSecond * m.factor * dt;
    if (d == 0.0 || std::isnan(d))
        return;
    double moved = 0.0;
    if (!train.headPosition.object) {
        Halt(train, 4);
    } else {
        // Tries the track ahead on a copy of the head, so the train halts with status 4 while some
        // track is still left and its real position is unchanged.
        TrackPosition probe = train.headPosition;
        if (MoveTrackPosition(kProbeDistance, probe, nullptr) < kProbeDistance - kWalkTolerance) {
            Halt(train, 4);
        } else {
            moved = MoveTrackPosition(d, train.headPosition, nullptr);
            train.PlaceCars();
        }
    }
    // Also reached after the two halts above, so those send status 4 and then status 2. Cruise
    // control is stopped too, or it would set the factor again in the next frame.
    if (moved == 0.0) {
        Halt(train, 2);
        StopCruiseControl(train);
        return;
    }
    // The sign depends on direction and frontRunning together: direction 1 with the front running
    // counts down, and changing just one of them counts up.
    double signedDistance = moved;
    if (m.direction != 1)
        signedDistance = -signedDistance;
    if (m.frontRunning)
        signedDistance = -signedDistance;
    m.odometer += signedDistance;
    for (const auto& car : train.cars)
        car->RunDistance(signedDistance);
}

// Asks the ATS linked to the track path under the first bogie of the front car and the last bogie
// of the rear car, then queues those that detect the train, nearest first.
void CTrainMotion::PickUpATS(CKZRSYSTrain& train)
{
    if (train.cars.empty())
        return;
    struct Hit {
        CKZRSYSATS* ats;
        double distance;
        std::uint8_t direction;
        std::uint8_t direct;
    };
    // Each hit belongs to an ATS entered in tested, so the limit checked for that array also keeps
    // this one within its bounds.
    Hit hits[2 * 16];
    std::size_t count = 0;
    CKZRSYSATS* tested[2 * 16];
    std::size_t testedCount = 0;
    CViewRuntime& runtime = GetViewRuntime();
    const TrackPosition* ends[2] = {&train.cars.front()->tirePositions[0], &train.cars.back()->tirePositions[1]};
    for (const TrackPosition* end : ends) {
        const ObjectRunState* run = end->object ? FindObjectRecordOf(*end->object) : nullptr;
        // The path number indexes the rail's ATS table, so an end off the track or a number
        // outside the table is passed over.
        if (!run || end->path < 0 || static_cast<std::size_t>(end->path) >= run->pathATS.size())
            continue;
        for (const PathATS& link : run->pathATS[static_cast<std::size_t>(end->path)]) {
            CKZRSYSATS* ats = link.ats;
            // An ATS under both bogies is asked once a frame: it sees the
            // whole train and answers for both.
            if (std::find(tested, tested + testedCount, ats) != tested + testedCount ||
                testedCount == std::size(tested))
                continue;
            tested[testedCount++] = ats;
            std::uint8_t direction = 0, direct = 0;
            if (runtime.DetectTrain(*ats, link.record, train, direction, direct))
                hits[count++] = Hit{ats, std::sqrt(DistanceSquared(ats->position, end->point)), direction, direct};
        }
    }
    if (count == 0)
        return;
    // The stable sort leaves ATS at equal distances in the order they were found, those under the
    // front bogie first.
    std::stable_sort(hits, hits + count, [](const Hit& a, const Hit& b) { return a.distance < b.distance; });
    CRunWorld* world = RunWorldOf(train);
    if (!world)
        return;
    // The triggers are only queued here; the run world decides when they are carried out.
    for (std::size_t i = 0; i < count; ++i)
        world->QueueATSTrigger(hits[i].ats, &train, hits[i].direction, hits[i].direct);
}
