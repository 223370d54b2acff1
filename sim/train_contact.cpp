// Trains meeting while the layout runs: the look-ahead that finds another
// train, coupling two trains into one, splitting one into two, and turning
// a train round (also as a start option).
#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <iterator>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "content/cars/car.h"
#include "core/math/geometry.h"
#include "layout/document/core/document.h"
#include "layout/objects/base/object/object_list.h"
#include "layout/objects/base/run/object_run.h"
#include "layout/objects/base/services/object_services.h"
#include "layout/objects/system/sys_ats.h"
#include "layout/objects/trains/train.h"
#include "sim/car_sound.h"
#include "sim/object_run_record.h"
#include "sim/run_states.h"
#include "sim/run_world.h"
#include "sim/sim_run.h"
#include "sim/train_cameras.h"
#include "sim/train_motion.h"
#include "sim/view_runtime.h"

namespace {

constexpr double kReachSquared = CTrainMotion::kContactReach * CTrainMotion::kContactReach;
constexpr double kApartDot = -0.1;
// The look-ahead probes, walked one after the other beyond the front.
constexpr double kProbeSteps[] = {9.0, 15.0, 18.0, 18.0};
constexpr double kWalkTolerance = 1e-6;
constexpr std::size_t kMaxNameUnits = 40;

std::vector<std::pair<std::shared_ptr<CTrainCar>, bool>> g_carTurns;

void Send(CKZRSYSTrain& train, std::string_view event, std::initializer_list<ScriptEventValue> values = {})
{
    CScriptEventSink* sink = train.document ? train.document->GetScriptEvents() : nullptr;
    if (sink)
        sink->SendEvent(train, event, std::span<const ScriptEventValue>(values.begin(), values.size()));
}

double DistanceSquared(const Vec3d& a, const Vec3d& b)
{
    const double dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    return dx * dx + dy * dy + dz * dz;
}

bool Runs(const CKZRSYSTrain& train)
{
    return !train.cars.empty() && train.rail;
}

// The list is refilled for every train that looks ahead: kept to spare an
// allocation per train and frame.
std::vector<CKZRSYSTrain*>& RunningTrains(const CKZRSYSTrain& asking)
{
    static std::vector<CKZRSYSTrain*> trains;
    CollectRunningTrains(asking, trains);
    return trains;
}

void MoveCars(CKZRSYSTrain& from, CKZRSYSTrain& to, std::size_t first)
{
    for (std::size_t i = first; i < from.cars.size(); ++i) {
        from.cars[i]->train = &to;
        to.cars.push_back(from.cars[i]);
        // Assigned waves were found among the old train's resources, which
        // go with it when it is deleted: look them up in the new train's.
        if (auto* car = dynamic_cast<CKZRCar*>(from.cars[i].get()))
            CCarSound::ResolveWaves(*car);
    }
    from.cars.erase(from.cars.begin() + static_cast<std::ptrdiff_t>(std::min(first, from.cars.size())),
                    from.cars.end());
}

} // namespace

void TrainContactTable::Gather(const std::vector<CKZRSYSTrain*>& list)
{
    trains.assign(list.begin(), list.end());
    fronts.resize(trains.size());
    rears.resize(trains.size());
    factors.resize(trains.size());
    runs.resize(trains.size());
    for (const CKZRSYSTrain* train : trains)
        Refresh(*train);
}

void TrainContactTable::Refresh(const CKZRSYSTrain& train)
{
    const auto at = std::find(trains.begin(), trains.end(), &train);
    if (at == trains.end())
        return;
    const std::size_t i = static_cast<std::size_t>(at - trains.begin());
    // The ends as the last placement kept them (the first car's front
    // coupler, the last car's rear coupler).
    fronts[i] = train.endPositions[0].point;
    rears[i] = train.endPositions[3].point;
    factors[i] = RunRecordOrBlank(train).factor;
    runs[i] = Runs(train) ? 1 : 0;
}

CKZRSYSTrain* CTrainMotion::CheckCollision(CKZRSYSTrain& train, int& result)
{
    result = 0;
    if (!Runs(train))
        return nullptr;
    static TrainContactTable table;
    table.Gather(RunningTrains(train));
    return CheckCollision(train, result, table);
}

CKZRSYSTrain* CTrainMotion::CheckCollision(CKZRSYSTrain& train, int& result, const TrainContactTable& table)
{
    result = 0;
    if (!Runs(train))
        return nullptr;
    const Vec3d front = train.endPositions[0].point;
    const double factor = RunRecordOrBlank(train).factor;
    // The probes ahead, walked one after the other until the track ends.
    // They count only when no train is within reach of the front; one pass
    // over the trains answers both.
    Vec3d probes[std::size(kProbeSteps)];
    std::size_t count = 0;
    // No probe lies farther from the front than the walks went: ends beyond
    // that and the reach are not compared with each probe.
    double probeReachSquared = 0.0;
    TrackPosition probe = train.headPosition;
    if (probe.object) {
        const double b = std::sqrt(DistanceSquared(front, probe.point));
        double walked = b;
        for (double step : kProbeSteps) {
            const double ask = b + step;
            if (MoveTrackPosition(ask, probe, nullptr) < ask - kWalkTolerance)
                break;
            probes[count++] = probe.point;
            walked += ask;
        }
        probeReachSquared = (walked + kContactReach) * (walked + kContactReach);
    }
    bool probeHit = false;
    const std::size_t n = table.trains.size();
    for (std::size_t i = 0; i < n; ++i) {
        if (!table.runs[i] || table.trains[i] == &train)
            continue;
        const Vec3d& otherFront = table.fronts[i];
        const Vec3d& otherRear = table.rears[i];
        const double hF = DistanceSquared(front, otherFront);
        const double hR = DistanceSquared(front, otherRear);
        if (hF <= kReachSquared || hR <= kReachSquared) {
            // The first train within reach decides.
            const Vec3d fromRear = UnitOrZero(front - otherRear);
            const Vec3d fromFront = UnitOrZero(front - otherFront);
            if (fromRear.x * fromFront.x + fromRear.y * fromFront.y + fromRear.z * fromFront.z >= kApartDot)
                return nullptr; // near, but not between its ends
            CKZRSYSTrain* other = table.trains[i];
            const bool couple = RunRecordOrBlank(train).couplingEnabled && RunRecordOrBlank(*other).couplingEnabled &&
                                train.GetCarCount() + other->GetCarCount() <= kMaxCoupledCars;
            if (!couple) {
                result = 1;
                return nullptr;
            }
            result = hF <= kReachSquared ? 2 : 3;
            return other;
        }
        // A train's end near a probe stops this train when the two run at
        // clearly different speeds.
        if (probeHit || (hF > probeReachSquared && hR > probeReachSquared) ||
            std::abs(table.factors[i] - factor) < kProbeFactorGap)
            continue;
        for (std::size_t k = 0; k < count && !probeHit; ++k)
            probeHit = DistanceSquared(probes[k], otherFront) < kReachSquared ||
                       DistanceSquared(probes[k], otherRear) < kReachSquared;
    }
    result = probeHit ? 1 : 0;
    return nullptr;
}

HRESULT CTrainMotion::Couple(CKZRSYSTrain& moving, CKZRSYSTrain& other, bool frontToFront)
{
    if (&moving == &other || moving.GetCarCount() + other.GetCarCount() > kMaxCoupledCars)
        return E_FAIL;
    for (CKZRSYSTrain* t : {&moving, &other})
        if (!RunRecordOrBlank(*t).frontRunning)
            SetFrontRunning(*t, true);
    if (frontToFront) {
        Turn(other);
        MoveCars(moving, other, 0);
        other.PlaceCars();
    } else {
        MoveCars(moving, other, 0);
        Turn(other);
    }
    Halt(other, 1);
    TrainRunState& kept = RunRecordOrBlank(other);
    TrainRunState& gone = RunRecordOrBlank(moving);
    kept.keyLatches = gone.keyLatches;
    kept.keyLatchHold = true;
    gone.keyLatchHold = true;
    kept.arrowHolds = 3;
    kept.lastKeyTime = ObjectRunTime(other);

    // Focus and view pass to the train that keeps the cars, without events.
    if (CRunWorld* world = RunWorldOf(moving))
        world->CameraControl().ReplaceTrain(&other, &moving);
    if (CScriptEventSink* sink = moving.document ? moving.document->GetScriptEvents() : nullptr)
        sink->RemoveObjectEvents(moving);
    CommandQueueOf(moving).Clear();
    StopCruiseControl(moving);
    StopCruiseControl(other);

    const std::int32_t atsId = kept.couplingATS != 0 ? kept.couplingATS : gone.couplingATS;
    kept.couplingATS = gone.couplingATS = 0;
    if (atsId != 0)
        if (CRunWorld* world = RunWorldOf(moving))
            if (CKZRSYSATS* ats = world->FindATS(atsId))
                GetViewRuntime().Exec(*ats, &other, 1, 1);

    Send(other, "couple", {{"delid", moving.GetObjectId()}});
    Send(moving, "delete");
    return S_OK;
}

std::u16string CTrainMotion::SplitName(const std::u16string& name, std::int32_t number)
{
    std::u16string base = name.substr(0, name.find(u'@'));
    if (base.size() > kMaxNameUnits) {
        std::size_t cut = kMaxNameUnits;
        // Never between the halves of a surrogate pair.
        if (base[cut] >= 0xDC00 && base[cut] <= 0xDFFF)
            --cut;
        base.resize(cut);
    }
    base += u'@';
    for (char c : std::to_string(number))
        base += static_cast<char16_t>(c);
    return base;
}

CKZRSYSTrain* CTrainMotion::SplitTrain(CKZRSYSTrain& train, int keep)
{
    const int count = train.GetCarCount();
    CRunWorld* world = RunWorldOf(train);
    CKZRDataList* list = train.document ? train.document->GetObjectList() : nullptr;
    if (keep < 1 || keep >= count || !world || !list)
        return nullptr;
    // The copy takes the formation's settings but none of its cars: they
    // move over below. Nor does it copy the script the way an edit would:
    // that would take an id from the layout's own counter, which the file
    // saves, and a run must leave the layout as it was.
    std::vector<std::shared_ptr<CTrainCar>> cars;
    cars.swap(train.cars);
    CObjectScript* script = std::exchange(train.script, nullptr);
    auto* copy = dynamic_cast<CKZRSYSTrain*>(list->CreateCopy(train, static_cast<std::uint32_t>(world->NextRunId())));
    train.script = script;
    train.cars.swap(cars);
    if (!copy)
        return nullptr;
    if (script)
        if (auto* document = dynamic_cast<CKZRDocument*>(train.document))
            copy->script = ObjectScriptServices().CopyScript(*script, document->NextRuntimeScriptId(), copy);
    // The copy's resources are copies of the train's (the same ids): its
    // sounds are the waves the run already holds for the train's.
    copy->soundIndex.BuildSounds(
        copy->resources, copy->GetObjectId(),
        [&train](std::int32_t, const COptionResource& item) { return train.soundIndex.FindDataById(item.id); });
    copy->ClearCars();
    // Both records live in the run (there is a world): the copy's starts as
    // the train's.
    TrainRunState& copyRun = RunRecordOrBlank(*copy);
    copyRun = RunRecordOrBlank(train);
    copyRun.forward.clear();
    copyRun.keyLatches = 0;
    copyRun.keyLatchHold = false;
    copyRun.arrowHolds = 0;
    copyRun.carriedByTurntable = false;
    copyRun.couplingATS = 0;
    SetViewerVisible(*copy, true);
    copy->SetName(SplitName(train.name, train.GetObjectId() + 1));
    copy->rail = train.rail;
    copy->railPath = train.railPath;
    copy->layoutDirection = train.layoutDirection;

    const TrackPosition firstMoved = train.cars[static_cast<std::size_t>(keep)]->couplerPositions[0];
    MoveCars(train, *copy, static_cast<std::size_t>(keep));
    // The moved cars start facing the way the train ran; turning them puts
    // their head at the far end, running away from the train they left.
    ReverseTrackPosition(copy->headPosition, firstMoved);
    if (copy->layoutDirection == 0)
        ReverseTrackPosition(copy->headPosition, copy->headPosition);
    copy->PlaceCars();
    Turn(*copy);
    train.PlaceCars();
    // Its own camera modes, not the shared ones of the train it left.
    CTrainCameras::BuildCameraModes(*copy);

    TrainRunState& trainRun = RunRecordOrBlank(train);
    trainRun.splitSourceId = copyRun.splitSourceId = train.GetObjectId();
    trainRun.splitNewId = copyRun.splitNewId = copy->GetObjectId();
    world->AddTrain(copy);
    StopCruiseControl(train);
    StopCruiseControl(*copy);

    // The copy's script joins the running scripts before either train hears
    // of the split, so that "create" reaches the new train's own handler.
    if (copy->script)
        if (CScriptEventSink* sink = copy->document ? copy->document->GetScriptEvents() : nullptr)
            sink->AddScript(*copy, *copy->script);

    const bool live = !copy->cars.empty() && copy->placed;
    Send(train, "split", {{"newid", copy->GetObjectId()}, {"live", live ? 1 : 0}});
    Send(*copy, "create", {{"srcid", train.GetObjectId()}});
    return copy;
}

void CTrainMotion::SetFrontRunning(CKZRSYSTrain& train, bool front)
{
    RunRecordOrBlank(train).frontRunning = front;
    ReverseTrackPosition(train.headPosition, train.headPosition);
}

void CTrainMotion::ReverseFormation(CKZRSYSTrain& train)
{
    std::reverse(train.cars.begin(), train.cars.end());
    for (const auto& car : train.cars)
        car->SetReversed(!car->IsReversed());
    TrainRunState& m = RunRecordOrBlank(train);
    m.direction = -m.direction;
}

void CTrainMotion::Turn(CKZRSYSTrain& train)
{
    TrainRunState& m = RunRecordOrBlank(train);
    if (!m.frontRunning)
        SetFrontRunning(train, true);
    m.fixedVolume = false;
    Halt(train, 5);
    if (!train.cars.empty()) {
        // The walk that laid the cars out ends at the last car's rear
        // coupler, facing away from the train: the head of the turned train
        // (a train laid out ahead of its head takes it facing back).
        TrackPosition end = train.cars.back()->couplerPositions[1];
        if (train.layoutDirection == 0)
            ReverseTrackPosition(end, end);
        if (end.object)
            train.headPosition = end;
    }
    ReverseFormation(train);
    train.PlaceCars();
}

void CTrainMotion::TurnAndNotify(CKZRSYSTrain& train)
{
    Turn(train);
    Send(train, "homekey");
}

void CTrainMotion::ApplyStartOptions(CKZRSYSTrain& train)
{
    TrainRunState& m = RunRecordOrBlank(train);
    if (m.reverseAtStart) {
        const std::int32_t direction = m.direction;
        ReverseFormation(train);
        m.direction = direction;
        train.PlaceCars();
    }
    if (m.turnAtStart)
        TurnAndNotify(train);
}

void CTrainMotion::RememberCarTurns(const CKZRSYSTrain& train)
{
    for (const auto& car : train.cars)
        g_carTurns.emplace_back(car, car->IsReversed());
}

void CTrainMotion::RestoreCarTurns()
{
    // Noted once per start: the first note of a car is its state before
    // the run, so they are put back newest first.
    for (auto it = g_carTurns.rbegin(); it != g_carTurns.rend(); ++it)
        it->first->SetReversed(it->second);
    g_carTurns.clear();
}
