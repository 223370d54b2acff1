// Points, signals and turntables while the viewer runs the layout.
//
// Index
//   [SECTION] Helpers
//   [SECTION] Points
//   [SECTION] Signals
//   [SECTION] Turntables
//   [SECTION] Flexible rails
#include "sim/track_run.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <limits>
#include <span>

#include <fmt/format.h>

#include "core/math/geometry.h"
#include "layout/objects/base/object/object_list.h"
#include "layout/objects/track/flexible_curve.h"
#include "layout/objects/track/rail_flexible.h"
#include "layout/objects/track/rail_point.h"
#include "layout/objects/track/rail_signal.h"
#include "layout/objects/track/rail_turntable.h"
#include "layout/objects/trains/train.h"
#include "layout/parts/parts.h"
#include "sim/command_params.h"
#include "sim/run_states.h"
#include "sim/run_world.h"
#include "sim/sim_run.h"
#include "sim/status_operators.h"
#include "sim/train_motion.h"

namespace {

// [SECTION] Helpers

void Send(CKZRData& object, std::string_view event, std::initializer_list<ScriptEventValue> values)
{
    // An object without a document, or a document without a sink, drops the event silently, so
    // callers send without checking first.
    CScriptEventSink* sink = object.document ? object.document->GetScriptEvents() : nullptr;
    if (sink)
        sink->SendEvent(object, event, std::span<const ScriptEventValue>(values.begin(), values.size()));
}

std::int32_t ToInt32(std::int64_t value)
{
    // Clamps instead of cutting off high bits: 5000000000 becomes 2147483647, where a plain cast
    // would give an unrelated number.
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, std::numeric_limits<std::int32_t>::min(),
                                                              std::numeric_limits<std::int32_t>::max()));
}

double Distance(const Vec3d& a, const Vec3d& b)
{
    const Vec3d d = a - b;
    return std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
}

// The part's stop angle when a turntable can use it, else 0.
float StopAngle(const CKZRRailTurntable& turntable)
{
    // A zero result stands for "cannot turn", and callers test for it before they divide by the
    // angle. A NaN fails the comparison with 0 and an infinite angle fails isfinite, so both end
    // up as 0 as well.
    const float a = turntable.part ? turntable.part->stopAngle : 0.0f;
    return a > 0.0f && std::isfinite(a) ? a : 0.0f;
}

// The bridge is the last track row of the turntable (the walk never leaves
// it through a joint); -1 without rows.
std::int32_t BridgeRow(const CKZRRailTurntable& turntable)
{
    return turntable.pathCount > 0 && turntable.paths ? turntable.pathCount - 1 : -1;
}

// The bridge row in layout coordinates at the current angle.
void RebuildBridgeRow(CKZRRailTurntable& turntable)
{
    // The part's polylines and the turntable's paths share the same row index, so the row is
    // checked against both before either is read.
    const std::int32_t row = BridgeRow(turntable);
    if (row < 0 || !turntable.part || static_cast<std::size_t>(row) >= turntable.part->GetPathPolylines().size())
        return;
    const std::vector<Vec3d>& local = turntable.part->GetPathPolylines()[static_cast<std::size_t>(row)].points;
    TrackPath& path = turntable.paths[row];
    // Both angles are in degrees: the turntable's own rotation in the layout plus the bridge's
    // turn within it. The points are worked out afresh from the part's local ones each time, so
    // rounding does not build up over a long turn.
    const double radians = (static_cast<double>(turntable.rotation) + turntable.bridge.angle) * kDegreesToRadians;
    const std::size_t n = std::min(local.size(), path.points.size());
    for (std::size_t l = 0; l < n; ++l) {
        Vec3d p = local[l];
        // The length scale applies along the part's own x axis, so it has to come before the
        // rotation.
        p.x *= turntable.lengthScale;
        // The height already stored in the path is kept; the turn changes x and z alone.
        const double y = path.points[l].y;
        path.points[l] = RotateY(p, radians) + turntable.position;
        path.points[l].y = y;
    }
}

} // namespace

void CTrackRunBehaviour::NotifyActive(CKZRData& object, bool active)
{
    Send(object, "active", {{"focus", active ? 1 : 0}});
}

void CTrackRunBehaviour::NotifyView(CKZRData& object, bool view)
{
    Send(object, "view", {{"focus", view ? 1 : 0}});
}

// [SECTION] Points

void CPointRunBehaviour::OnInit(CKZRRailPoint& point)
{
    CBaseRunBehaviour::ViewerInit(point);
    // A starting branch outside 0 to the highest one leaves routeSetting as it was.
    if (point.initialBranch >= 0 && point.initialBranch <= point.HighestBranch())
        point.routeSetting = point.initialBranch;
    point.trainOnPoint = nullptr;
}

void CPointRunBehaviour::OnRelease(CKZRRailPoint& point)
{
    // The train may be gone (split off during the run): nothing keeps it.
    point.trainOnPoint = nullptr;
    CBaseRunBehaviour::ViewerRelease(point);
}

void CPointRunBehaviour::OnFrame(CKZRRailPoint& point, double)
{
    // Forgets the train once it reports that it has left the point, before the queued commands
    // run. SetBranch does not rely on this pointer; it searches the object list itself.
    if (point.trainOnPoint && !point.trainOnPoint->IsOnPoint(&point))
        point.trainOnPoint = nullptr;
    point.ProcessCommands();
}

CKZRSYSTrain* CPointRunBehaviour::TrainStandingOn(const CKZRRailPoint& point)
{
    CKZRDataList* list = point.document ? point.document->GetObjectList() : nullptr;
    if (!list)
        return nullptr;
    // Walks the whole object list on each call. The type code is compared first, so the
    // dynamic_cast runs for train objects alone.
    for (CKZRData* o = list->GetFirst(); o; o = static_cast<CKZRData*>(o->GetNext())) {
        if (o->typeCode != kTypeSysTrain)
            continue;
        // A train absorbed by a coupling keeps its head where it was but
        // no longer stands anywhere.
        auto* train = dynamic_cast<CKZRSYSTrain*>(o);
        if (train && !train->cars.empty() && CTrainMotion::OccupiesRail(*train, &point))
            return train;
    }
    return nullptr;
}

void CPointRunBehaviour::SetBranch(CKZRRailPoint& point, bool next, std::int32_t branch)
{
    if (TrainStandingOn(point))
        return;
    const std::int32_t highest = point.HighestBranch();
    if (next) {
        const std::int32_t following = point.routeSetting + 1;
        // With a highest branch of 2 the setting steps 0, 1, 2 and back to 0. A negative result
        // also restarts at 0.
        point.routeSetting = following > highest || following < 0 ? 0 : following;
    } else if (branch >= 0 && branch <= highest) {
        point.routeSetting = branch;
    }
    // The event carries the branch as it stands after the call; "order" is 1 for a step to the
    // next branch and 0 for a branch asked for by number.
    Send(point, "branch", {{"branchid", point.routeSetting}, {"order", next ? 1 : 0}});
}

bool CPointRunBehaviour::OnCommand(CKZRRailPoint& point, const ATSRunCommand& command, std::int32_t value)
{
    const char* message = nullptr;
    // Read before the switch so that the log line can show the old branch beside the new one.
    const std::int32_t before = point.routeSetting;
    switch (command.code) {
    case kSetStraight:
        SetBranch(point, false, 0);
        message = "Point : set branch 0";
        break;
    case kSetBranch1:
        SetBranch(point, false, 1);
        message = "Point : set branch 1";
        break;
    case kSetBranch2:
        SetBranch(point, false, 2);
        message = "Point : set branch 2";
        break;
    case kSwitchNext:
        SetBranch(point, true, 0);
        message = "Point : switch";
        break;
    default:
        // A code of another kind is left unhandled and leaves no log line.
        return false;
    }
    // A switch refused because of a train still counts as handled and is logged with the same
    // branch on both sides, such as "branch 1 -> 1".
    const CommandScope context{point.document, &command, &point};
    if (CommandLogOn(context))
        WriteCommandLog(context, message, fmt::format("branch {} -> {}", before, point.routeSetting));
    return true;
}

// [SECTION] Signals

void CSignalRunBehaviour::OnInit(CKZRRailSignal& signal)
{
    CBaseRunBehaviour::ViewerInit(signal);
    // All heads start dark with a change time of 0; then the first head alone takes the layout's
    // starting aspect.
    std::fill(std::begin(signal.aspectSlots), std::end(signal.aspectSlots), 0);
    std::fill(std::begin(signal.slotTimes), std::end(signal.slotTimes), 0.0);
    signal.aspectSlots[0] = signal.initialAspect;
}

void CSignalRunBehaviour::SetSignalState(CKZRRailSignal& signal, int slot, std::int32_t state)
{
    if (slot < 0 || slot >= kSlots)
        return;
    // The time is stamped only on a real change, so setting the same state again does not restart
    // the blinking. The "set" event goes out in either case.
    if (signal.aspectSlots[slot] != state) {
        signal.aspectSlots[slot] = state;
        signal.slotTimes[slot] = ObjectRunTime(signal);
    }
    Send(signal, "set", {{"status", slot}, {"signal", state}});
}

bool CSignalRunBehaviour::LampShown(const CKZRRailSignal& signal, int slot, const PartSignalAspect& entry,
                                    bool blendPass, double now)
{
    return signal.LampShown(slot, entry, blendPass, now);
}

bool CSignalRunBehaviour::OnCommand(CKZRRailSignal& signal, const ATSRunCommand& command, std::int32_t value)
{
    const CommandScope context{signal.document, &command, &signal};
    int slot = 0;
    std::int32_t state = 0;
    std::string message;
    // The code picks the head and parameter 0 gives the state: 0x2001 with parameter 3 puts head 1
    // in state 3.
    if (command.code >= 0x2000 && command.code <= 0x2002) {
        slot = command.code - 0x2000;
        state = ToInt32(GetParamInt(context, 0));
        // Here the code itself holds the state and the head is always 0: 0x2014 sets state 4.
        message = fmt::format("Signal : set mode to #{}", slot);
    } else if (command.code >= 0x2011 && command.code <= 0x2016) {
        state = command.code - 0x2010;
        message = fmt::format("Signal : #0 set signal mode {}", state);
    } else {
        return false;
    }
    // Both ranges above yield a slot from 0 to 2, so this index stays inside the signal's heads.
    const std::int32_t before = signal.aspectSlots[slot];
    SetSignalState(signal, slot, state);
    if (CommandLogOn(context))
        WriteCommandLog(context, message, fmt::format("signal #{} {} -> {}", slot, before, signal.aspectSlots[slot]));
    return true;
}

// [SECTION] Turntables

std::int32_t CTurntableRunBehaviour::HalfStops(const CKZRRailTurntable& turntable)
{
    const float a = StopAngle(turntable);
    // The quotient is cut to a whole number before it is halved: a stop angle of 7.5 gives 48
    // stops and a result of 24.
    return a > 0.0f ? static_cast<std::int32_t>(360.0f / a) / 2 : 0;
}

std::int32_t CTurntableRunBehaviour::SeatRow(const CKZRRailTurntable& turntable, std::int32_t stop)
{
    const std::int32_t bridge = BridgeRow(turntable);
    const std::int32_t h = HalfStops(turntable);
    // With 16 divisions and a stop angle of 7.5 the cycle is 24 and the half turn is also 24
    // stops, so stop 30 uses row 6: the bridge lies on the same line after half a turn. A cycle of
    // 0 is kept out of the modulo below.
    const std::int32_t cycle = 3 * turntable.divisionCount / 2;
    std::int32_t row = cycle > 0 ? stop % cycle : stop;
    // Parts whose stop angle is not a third of their exit angle would seat
    // the train beyond their rows: the stop within the half turn instead.
    if (row < 0 || row > h || row >= bridge)
        row = h > 0 ? stop % h : 0;
    // Without rows the bridge row is -1; raising the upper bound to 0 keeps it from falling below
    // the lower one, which std::clamp does not allow.
    return std::clamp(row, 0, std::max(bridge, 0));
}

void CTurntableRunBehaviour::OnInit(CKZRRailTurntable& turntable)
{
    CBaseRunBehaviour::ViewerInit(turntable);
    turntable.routeSetting = 0;
    turntable.turnDirection = 0;
    turntable.bridge = TurntableBridgeRun{};
    // Set after the reset, which would otherwise wipe it. OnFrame multiplies it by elapsed run
    // time to get degrees.
    turntable.bridge.speed = kTurningSpeed;
}

void CTurntableRunBehaviour::OnRelease(CKZRRailTurntable& turntable)
{
    // The carried train may be gone (split off during the run).
    turntable.bridge = TurntableBridgeRun{};
    turntable.turnDirection = 0;
    turntable.routeSetting = 0;
    CBaseRunBehaviour::ViewerRelease(turntable);
    // The bridge row back where the layout has it.
    turntable.TransformPaths();
}

bool CTurntableRunBehaviour::CanTurn(const CKZRRailTurntable& turntable)
{
    const CKZRSYSTrain* train = turntable.bridge.carriedTrain;
    // No train, or one left without cars, does not hold the bridge.
    if (!train || train->cars.empty())
        return true;
    // Without a part the radius is 0, and no distance is below 0, so a carried train with cars
    // then blocks the turn. The test takes the outer couplers of the first and last car, and an
    // end lying exactly on the radius counts as outside.
    const double r = turntable.part ? turntable.part->turntableLength * 0.5 : 0.0;
    const Vec3d& front = train->cars.front()->couplerPositions[0].point;
    const Vec3d& rear = train->cars.back()->couplerPositions[1].point;
    return Distance(front, turntable.position) < r && Distance(rear, turntable.position) < r;
}

bool CTurntableRunBehaviour::IsJointConnected(const CKZRRailTurntable& turntable, int joint)
{
    return turntable.TurntableJointUsable(joint);
}

std::int32_t CTurntableRunBehaviour::GetStop(const CKZRRailTurntable& turntable)
{
    return turntable.routeSetting;
}

std::int32_t CTurntableRunBehaviour::GetTurnDirection(const CKZRRailTurntable& turntable)
{
    return turntable.turnDirection;
}

bool CTurntableRunBehaviour::SeatOnRow(const CKZRData& rail, std::int32_t row, const Vec3d& head, const Vec3d& tail,
                                       TrackPosition& position)
{
    if (row < 0 || row >= rail.pathCount || !rail.paths)
        return false;
    const TrackPath& path = rail.paths[row];
    // The count is bounded by the stored number of points as well as by pointCount, so the segment
    // loop cannot read past the vector. The cap keeps the size within the range of the cast.
    const std::int32_t n = std::min(path.pointCount,
                                    static_cast<std::int32_t>(std::min(path.points.size(), std::size_t{1} << 20)));
    if (n < 2)
        return false;
    // Tests the point against the segment's bounding box in x and z; height plays no part.
    auto contains = [&](std::int32_t i, const Vec3d& p) {
        const Vec3d& a = path.points[static_cast<std::size_t>(i)];
        const Vec3d& b = path.points[static_cast<std::size_t>(i) + 1];
        double x0 = std::min(a.x, b.x), x1 = std::max(a.x, b.x);
        double z0 = std::min(a.z, b.z), z1 = std::max(a.z, b.z);
        // A segment running along an axis has a box with almost no width, so it is widened by 0.1
        // on both sides: x from 0.5 to 0.5 becomes 0.4 to 0.6. Otherwise a point slightly off the
        // line would be missed.
        if (x1 - x0 < 0.01)
            x0 -= 0.1, x1 += 0.1;
        if (z1 - z0 < 0.01)
            z0 -= 0.1, z1 += 0.1;
        return p.x >= x0 && p.x <= x1 && p.z >= z0 && p.z <= z1;
    };
    std::int32_t c = -1, d = -1;
    // The loop runs to the end, so the last matching segment wins: a point on the vertex shared by
    // segments 2 and 3 is placed on 3.
    for (std::int32_t i = 0; i + 1 < n; ++i) {
        if (contains(i, head))
            c = i;
        if (contains(i, tail))
            d = i;
    }
    if (c < 0)
        return false;
    // A head on segment 1 with its tail on segment 4 faces the row's start.
    const bool towardsStart = c < d;
    const std::size_t a = static_cast<std::size_t>(c), b = a + 1;
    TrackPosition seated;
    seated.object = const_cast<CKZRData*>(&rail);
    seated.path = row;
    seated.segment = c;
    // Each row owns two joint numbers, the even one at its start and the odd one at its end. On
    // row 3, facing the start, the position enters at joint 7 and leaves at joint 6.
    seated.entryJoint = 2 * row + (towardsStart ? 1 : 0);
    seated.exitJoint = 2 * row + (towardsStart ? 0 : 1);
    seated.direction = towardsStart ? -1 : 1;
    // The segment's ends are stored in the order of travel, so segDir below points the way the
    // head faces.
    seated.segStart = path.points[towardsStart ? b : a];
    seated.segEnd = path.points[towardsStart ? a : b];
    // The point values may be shorter than the points; they are read only when both ends of the
    // segment have one.
    if (path.pointValues.size() > b) {
        seated.startValue = path.pointValues[towardsStart ? b : a];
        seated.endValue = path.pointValues[towardsStart ? a : b];
    }
    seated.point = head;
    seated.previousPoint = head;
    const Vec3d step = seated.segEnd - seated.segStart;
    const double length = std::sqrt(step.x * step.x + step.y * step.y + step.z * step.z);
    // Two coinciding points give no direction, so a unit vector along x takes its place instead of
    // a division by zero.
    seated.segDir = length > 0.0 ? step * (1.0 / length) : Vec3d{1.0, 0.0, 0.0};
    position = seated;
    return true;
}

// Seats the carried train on the row from its offsets turned by the bridge's
// turn since it was attached, and lays its cars out there.
void CTurntableRunBehaviour::Carry(CKZRRailTurntable& turntable, std::int32_t row)
{
    TurntableBridgeRun& b = turntable.bridge;
    CKZRSYSTrain* train = b.carriedTrain;
    if (!train)
        return;
    CTrainMotion::Halt(*train, 0);
    // The turn since the train was attached: linked at 30 and now at 37.5, the stored offsets turn
    // by 7.5 degrees. They are turned from their stored values each frame, so errors do not add
    // up, and a wrap of the angle by 360 changes nothing.
    const double delta = (static_cast<double>(b.angle) - b.linkAngle) * kDegreesToRadians;
    const Vec3d head = RotateY(b.headOffset, delta) + turntable.position;
    const Vec3d tail = RotateY(b.tailOffset, delta) + turntable.position;
    TrackPosition seated;
    // When no segment holds the head, the train keeps its former head position and its cars are
    // still laid out from it.
    if (SeatOnRow(turntable, row, head, tail, seated)) {
        // A train laid out ahead of its head walks the other way.
        if (train->layoutDirection == 0)
            ReverseTrackPosition(seated, seated);
        train->headPosition = seated;
    }
    train->PlaceCars();
}

void CTurntableRunBehaviour::UpdateBridge(CKZRRailTurntable& turntable)
{
    // The row has to be rebuilt before the train is carried, because SeatOnRow looks for the
    // turned head among the row's points; against the points of the previous angle it could miss.
    RebuildBridgeRow(turntable);
    Carry(turntable, BridgeRow(turntable));
}

void CTurntableRunBehaviour::Attach(CKZRRailTurntable& turntable)
{
    TurntableBridgeRun& b = turntable.bridge;
    CKZRSYSTrain* train = b.carriedTrain;
    if (!train || train->cars.empty())
        return;
    // The offsets are measured from the turntable's centre and paired with the bridge's current
    // angle, from which Carry counts the turn.
    b.headOffset = train->headPosition.point - turntable.position;
    b.tailOffset = train->cars.back()->couplerPositions[1].point - turntable.position;
    b.linkAngle = b.angle;
    RunRecordOrBlank(*train).carriedByTurntable = true;
    UpdateBridge(turntable);
}

void CTurntableRunBehaviour::Release(CKZRRailTurntable& turntable, std::int32_t stop)
{
    CKZRSYSTrain* train = turntable.bridge.carriedTrain;
    if (!train)
        return;
    RunRecordOrBlank(*train).carriedByTurntable = false;
    // During a turn the train sits on the bridge row, which the track walk does not leave through
    // a joint. Seating it on the stop's own row lets it drive off again.
    Carry(turntable, SeatRow(turntable, stop));
}

HRESULT CTurntableRunBehaviour::MoveTurntable(CKZRRailTurntable& turntable, std::int32_t steps)
{
    if (steps == 0)
        return S_OK;
    const float stopAngle = StopAngle(turntable);
    if (stopAngle == 0.0f || !CanTurn(turntable))
        return E_FAIL;
    TurntableBridgeRun& b = turntable.bridge;
    // Three stops to a division make one full turn, 48 for 16 divisions. A target of 97 is brought
    // back to 49, and one of -49 to -1, which keeps the running stop number from growing turn
    // after turn.
    const std::int64_t e3 = 3 * static_cast<std::int64_t>(std::max(turntable.divisionCount, 0));
    std::int64_t target = static_cast<std::int64_t>(b.targetStop) + steps;
    if (target > 2 * e3)
        target -= e3;
    if (target < -e3)
        target += e3;
    b.targetStop = ToInt32(target);
    // The target may lie beyond a full turn, so that the bridge keeps to the direction asked for:
    // stop 50 at 7.5 degrees is 375. OnFrame brings it back into one turn when the bridge arrives.
    b.targetAngle = static_cast<float>(b.targetStop) * stopAngle;
    b.startTime = ObjectRunTime(turntable);
    // The sweep starts again from the present angle, so a new order during a turn continues
    // without a jump.
    b.startAngle = b.angle;
    // Read before turnDirection changes below: the train is attached only when the bridge starts
    // from rest. During a turn it keeps its first offsets and link angle.
    const bool attach = turntable.turnDirection == 0 && b.carriedTrain;
    // If the angles are equal the direction stays as it was: a standing bridge stays at rest, and
    // one under way finishes at its next frame.
    if (b.angle < b.targetAngle)
        turntable.turnDirection = 1;
    else if (b.angle > b.targetAngle)
        turntable.turnDirection = -1;
    if (attach && turntable.turnDirection != 0)
        Attach(turntable);
    // In this event "pos" holds the number of steps asked for, whereas in "stop" and "direct" it
    // holds the stop.
    Send(turntable, "start", {{"dir", turntable.turnDirection}, {"pos", steps}});
    return S_OK;
}

HRESULT CTurntableRunBehaviour::SetTurntablePos(CKZRRailTurntable& turntable, std::int32_t stop)
{
    if (stop == turntable.routeSetting)
        return S_OK;
    // The range and the train are tested before the turn under way, so a stop out of range fails
    // even while the bridge moves.
    if (stop < 0 || stop > HalfStops(turntable) || !CanTurn(turntable))
        return E_FAIL;
    // A valid stop asked for during a turn returns S_OK and leaves the turn to run on.
    if (turntable.turnDirection != 0)
        return S_OK;
    TurntableBridgeRun& b = turntable.bridge;
    b.targetStop = stop;
    turntable.routeSetting = stop;
    b.targetAngle = b.angle = b.startAngle = static_cast<float>(stop) * StopAngle(turntable);
    b.startTime = ObjectRunTime(turntable);
    if (b.carriedTrain) {
        turntable.turnDirection = 1;
        Attach(turntable);
        Release(turntable, stop);
    } else {
        // With no train to move, the bridge row's points are all that has to follow the new angle.
        RebuildBridgeRow(turntable);
    }
    turntable.turnDirection = 0;
    Send(turntable, "direct", {{"pos", stop}});
    return S_OK;
}

void CTurntableRunBehaviour::OnFrame(CKZRRailTurntable& turntable, double)
{
    TurntableBridgeRun& b = turntable.bridge;
    // A train that has left is let go first, so the steps below neither report nor carry it.
    if (b.carriedTrain && !b.carriedTrain->IsOnTurntable(&turntable)) {
        RunRecordOrBlank(*b.carriedTrain).carriedByTurntable = false;
        turntable.SetCarriedTrain(nullptr);
        b.trainInside = false;
    }
    if (CKZRSYSTrain* train = b.carriedTrain) {
        // With a train carried, CanTurn tells whether both its ends lie within the bridge.
        // trainInside remembers the last answer, so "trainin" and "trainout" are sent once per
        // change and not every frame.
        const bool inside = CanTurn(turntable);
        if (b.trainInside && !inside) {
            b.trainInside = false;
            Send(turntable, "trainout", {{"trainid", train->GetObjectId()}});
        } else if (!b.trainInside && inside) {
            b.trainInside = true;
            Send(turntable, "trainin", {{"trainid", train->GetObjectId()}, {"route", train->headPosition.path}});
        }
    }
    if (turntable.turnDirection != 0) {
        const double now = ObjectRunTime(turntable);
        // The angle comes from the time since the start and not from a sum over frames, so the
        // frame rate does not affect it: at a speed of 4, a stop of 7.5 degrees is reached after
        // 1.875.
        const double swept = (now - b.startTime) * b.speed;
        double angle = 0.0;
        bool finished = false;
        if (turntable.turnDirection > 0) {
            angle = b.startAngle + swept;
            finished = angle >= b.targetAngle;
        } else {
            angle = b.startAngle - swept;
            finished = angle <= b.targetAngle;
        }
        if (!finished) {
            b.angle = static_cast<float>(angle);
            UpdateBridge(turntable);
        } else {
            // Takes the exact target and drops any overshoot of the last frame, then brings it
            // back by one turn where needed: 375 becomes 15 and -7.5 becomes 352.5.
            b.angle = b.targetAngle;
            if (b.angle < 0.0f)
                b.angle += 360.0f;
            else if (b.angle >= 360.0f)
                b.angle -= 360.0f;
            const float stopAngle = StopAngle(turntable);
            // The angle is a whole number of stops; the small allowance keeps
            // a quotient that rounds just below it on its stop.
            const std::int32_t stop = stopAngle > 0.0f
                                          ? static_cast<std::int32_t>(std::floor(b.angle / stopAngle + 1e-4))
                                          : 0;
            // The target is renumbered together with the stop, so the next MoveTurntable counts
            // from here: a turn to stop 50 of 48 ends as stop 2.
            turntable.routeSetting = b.targetStop = stop;
            // The bridge row goes to the final angle first, then the train moves to the stop's
            // row. The direction is cleared before "stop" is sent, so a script that reacts to it
            // finds the bridge at rest.
            RebuildBridgeRow(turntable);
            Release(turntable, stop);
            turntable.turnDirection = 0;
            Send(turntable, "stop", {{"pos", stop}});
        }
    }
    // Commands run after the turning step, so a turn ordered here first moves the bridge in the
    // next frame.
    turntable.ProcessCommands();
}

bool CTurntableRunBehaviour::OnCommand(CKZRRailTurntable& turntable, const ATSRunCommand& command, std::int32_t value)
{
    if (command.code != kTurn)
        return false;
    const CommandScope context{turntable.document, &command, &turntable};
    // With 16 divisions the stops run from 0 to 47, and a parameter of 60 is taken as 47. Without
    // divisions only stop 0 is left.
    const std::int64_t highest = std::max<std::int64_t>(3 * static_cast<std::int64_t>(turntable.divisionCount) - 1, 0);
    const std::int32_t target = ToInt32(std::clamp<std::int64_t>(GetParamInt(context, 0), 0, highest));
    // The steps count from the pending target, not from the last stop reached, so an order during
    // a turn still ends at the stop it names. The way is not shortened: from stop 2 to stop 40 the
    // bridge turns 38 steps forward.
    if (target != turntable.bridge.targetStop)
        MoveTurntable(turntable, target - turntable.bridge.targetStop);
    // The line is written and the command counts as handled even when the turn was refused.
    if (CommandLogOn(context))
        WriteCommandLog(context, "Turntable : set number", "");
    return true;
}

// [SECTION] Flexible rails

void CFlexibleRunBehaviour::BuildBentModels(CKZRRailFlexible& rail)
{
    // Slots 1 to 8, 10 and 11: the ninth is not used at run time.
    static constexpr int kSlots[CKZRRailFlexible::kBentModelCount] = {0, 1, 2, 3, 4, 5, 6, 7, 9, 10};
    // Cleared before the checks, so a rail that cannot be bent keeps no old models and a second
    // call does not add to the first.
    rail.bentModels.clear();
    const CKZRParts* part = rail.part;
    CRunWorld* world = RunWorldOf(rail);
    if (!part || !part->GetModels() || !world)
        return;
    const CurveControlPoints curve = rail.GetCurveControlPoints();
    RunModelBend bend;
    bend.ends[0] = {static_cast<float>(curve.start.x), static_cast<float>(curve.start.y),
                    static_cast<float>(curve.start.z)};
    bend.ends[1] = {static_cast<float>(curve.end.x), static_cast<float>(curve.end.y), static_cast<float>(curve.end.z)};
    bend.controls[0] = {static_cast<float>(curve.startHandle.x), static_cast<float>(curve.startHandle.y),
                        static_cast<float>(curve.startHandle.z)};
    bend.controls[1] = {static_cast<float>(curve.endHandle.x), static_cast<float>(curve.endHandle.y),
                        static_cast<float>(curve.endHandle.z)};
    bend.samples = rail.CurveSampleCount();
    const float rise = static_cast<float>(rail.secondHeight() - rail.position.y);
    // The rise is negative when the second end lies lower. On a part without slopes, or with a
    // height that is not finite, the bend keeps its default rise.
    if (part->slopedFlag && rise != 0.0f && std::isfinite(rise))
        bend.rise = rise;
    // One entry is added per listed slot, in order, so an index into bentModels is a place in
    // kSlots and not a slot number: entry 8 holds slot index 9.
    for (int slot : kSlots)
        rail.bentModels.push_back(world->BentModel(*part, slot, bend));
}

void CFlexibleRunBehaviour::OnInit(CKZRRailFlexible& rail)
{
    CBaseRunBehaviour::ViewerInit(rail);
    BuildBentModels(rail);
}

void CFlexibleRunBehaviour::OnRelease(CKZRRailFlexible& rail)
{
    CBaseRunBehaviour::ViewerRelease(rail);
    rail.bentModels.clear();
}
