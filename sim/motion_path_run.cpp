// Motion paths while the viewer runs the layout.
//
// Index
//   [SECTION] Helpers
//   [SECTION] The path's record
//   [SECTION] Object operations
//   [SECTION] Runs
//   [SECTION] Placement
//   [SECTION] Settings
#include "sim/motion_path_run.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <span>

#include "layout/objects/base/object/object_list.h"
#include "layout/objects/structures/structure_car.h"
#include "layout/objects/system/sys_ats.h"
#include "layout/objects/system/sys_camera.h"
#include "layout/objects/system/sys_motion_path.h"
#include "layout/parts/parts.h"
#include "sim/ats_behaviour.h"
#include "sim/camera_run.h"
#include "sim/run_line_sink.h"
#include "sim/run_states.h"
#include "sim/run_world.h"
#include "sim/sim_run.h"
#include "sim/status_operators.h"

namespace {

// [SECTION] Helpers

constexpr int kPoints = CKZRSYSMotionPath::kPointsPerSegment;
constexpr double kDegToRad = 3.14159265358979323846 / 180.0;
constexpr double kRadToDeg = 180.0 / 3.14159265358979323846;

// The kinds of object a path may move. SetTarget refuses the rest, so the placement code can rely
// on the type code of a target it is given.
bool IsTargetType(std::int32_t typeCode)
{
    return typeCode == kTypeStructureCar || typeCode == kTypeSysBell || typeCode == kTypeSysCamera ||
           typeCode == kTypeSysEmitter;
}

CKZRData* FindObject(const CKZRSYSMotionPath& path, std::int32_t id)
{
    // Ids of 0 or below mean no object. They are turned away before the cast, which would make -1
    // the largest unsigned id.
    CKZRDataList* list = path.document ? path.document->GetObjectList() : nullptr;
    return list && id > 0 ? list->FindById(static_cast<std::uint32_t>(id)) : nullptr;
}

void SendPathEvent(CKZRSYSMotionPath& path, std::string_view event)
{
    CScriptEventSink* sink = path.document ? path.document->GetScriptEvents() : nullptr;
    if (!sink)
        return;
    // The event carries the id of the current target, or 0 when the path has none, so a script can
    // tell which object the run moves.
    const MotionPathRunState& run = RunRecordOrBlank(path);
    const ScriptEventValue values[] = {{"targetid", run.target ? run.targetId : 0}};
    sink->SendEvent(path, event, std::span<const ScriptEventValue>(values));
}

CKZRSYSCamera* TargetCamera(const MotionPathRunState& run)
{
    return run.target && run.target->typeCode == kTypeSysCamera ? dynamic_cast<CKZRSYSCamera*>(run.target) : nullptr;
}

void ViewCamera(CKZRSYSCamera& camera)
{
    if (CRunWorld* world = RunWorldOf(camera))
        world->CameraControl().SetView(&camera);
}

Vec3d SamplePoint(const CKZRSYSMotionPath& path, std::size_t k)
{
    // Samples are relative to the path's own position. Callers that need a place on the layout add
    // path.position, while lengths and directions need only differences.
    const Vec3f& p = path.curve[k];
    return Vec3d{p.x, p.y, p.z};
}

double Distance(const Vec3d& a, const Vec3d& b)
{
    const Vec3d d = b - a;
    return std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
}

// Degrees into [0, 360).
double Wrap360(double degrees)
{
    // An infinite or NaN angle becomes 0, so that it cannot reach the yaw handed to the target.
    if (!std::isfinite(degrees))
        return 0.0;
    // fmod keeps the sign of its input, hence the correction below: 450 gives 90, and -90 stays
    // -90 and then becomes 270.
    degrees = std::fmod(degrees, 360.0);
    return degrees < 0.0 ? degrees + 360.0 : degrees;
}

// Samples that make up whole segments (a curve of fewer than two nodes
// has none).
std::size_t SampleCount(const CKZRSYSMotionPath& path)
{
    // The integer division drops an incomplete segment at the end. If a segment had 10 samples, a
    // curve of 25 would count as 20.
    return path.curve.size() / kPoints * kPoints;
}

} // namespace

// [SECTION] The path's record

MotionPathRunState* CMotionPathRunBehaviour::Record(const CKZRSYSMotionPath& path)
{
    return RunRecordOf(path);
}

MotionPathRunState* CMotionPathRunBehaviour::FindRecord(const CKZRSYSMotionPath& path)
{
    return FindRunRecordOf(path);
}

// [SECTION] Object operations

void CMotionPathRunBehaviour::OnInit(CKZRSYSMotionPath& path)
{
    CBaseRunBehaviour::ViewerInit(path);
    MotionPathRunState& run = RunRecordOrBlank(path);
    // The record is cleared before SetTarget fills in the target and its saved placement. Clearing
    // it later would lose both.
    run = MotionPathRunState{};
    run.running = true;
    SetTarget(path, path.targetID);

    run.autoStart = path.autoStart;
    // The path's times are stored in thousandths of a second, while the record works in seconds
    // like the viewer clock.
    run.startTime = path.startTime / 1000.0;
    run.endAction = path.nextMode;
    run.waitTime = path.waitTime / 1000.0;
    run.offsetAngle = path.offsetAngle;
    run.fixedAngle = path.fixAngle;
    run.switchAtStart = path.startViewSwitch;
    run.switchAtEnd = path.endViewSwitch;
    if (path.motionTime != 0) {
        run.motionTime = path.motionTime / 1000.0;
    } else {
        // The curve is on the 1:150 model; the speed is the full-size one.
        // A speed of 0 cannot cover the curve: such a run ends at once.
        const double kmh = path.speed;
        // The length is brought to full-size metres and the speed to metres per second. A
        // GetLength of 1000 at 54 km/h gives 1 * 150 / 15 = 10 seconds.
        run.motionTime = kmh > 0.0 && std::isfinite(kmh) ? (path.GetLength() / 1000.0) * 150.0 / (kmh / 3.6) : 0.0;
    }

    run.state = MotionPathRunState::kWaitingForStart;
    // Start time, run start and elapsed times are counted from this base, not from zero on the
    // viewer clock.
    run.timeBase = ObjectRunTime(path);
    // The motion time must be settled by now, because BuildPath spreads it over the samples.
    BuildPath(path);
    // A path without a whole segment starts from the place SetTarget saved. The first PlaceAt
    // takes its pitch from the move away from this position.
    run.position = SampleCount(path) > 0 ? SamplePoint(path, 0) + path.position : run.savedPosition;
    // Only an ATS and a motion path may follow a run: an id naming another
    // kind of path is ignored.
    CKZRData* ats = FindObject(path, path.nextATS);
    run.endATS = ats && ats->typeCode == kTypeSysATS ? dynamic_cast<CKZRSYSATS*>(ats) : nullptr;
    CKZRData* next = FindObject(path, path.nextPath);
    run.nextPath = next && next->typeCode == kTypeSysMotionPath ? dynamic_cast<CKZRSYSMotionPath*>(next) : nullptr;
    run.paused = false;
    run.waiting = false;
}

void CMotionPathRunBehaviour::OnRelease(CKZRSYSMotionPath& path)
{
    // The list of moved objects lives in the record, so they are put back before the record is
    // cleared. Each is looked up again by id, and one that no longer exists is passed over.
    MotionPathRunState& run = RunRecordOrBlank(path);
    // What the path moved goes back where it stood: the run never
    // changes the layout. Road vehicles and cameras put themselves back.
    for (const auto& [id, where] : run.movedObjects)
        if (CKZRData* moved = FindObject(path, id))
            moved->position = where;
    run = MotionPathRunState{};
    CBaseRunBehaviour::ViewerRelease(path);
}

void CMotionPathRunBehaviour::OnFrame(CKZRSYSMotionPath& path, double time)
{
    // Commands come before the motion step, so a start or stop carried out here already counts in
    // this frame.
    path.ProcessCommands();
    MotionPathRunState& run = RunRecordOrBlank(path);
    // StartMotion leaves the waiting state, so this fires once although autoStart stays on.
    // UpdateMotion then runs in the same frame with an elapsed time of 0.
    if (run.state == MotionPathRunState::kWaitingForStart && run.autoStart && run.startTime < time - run.timeBase)
        StartMotion(path, time);
    UpdateMotion(path, time);
}

bool CMotionPathRunBehaviour::OnCommand(CKZRSYSMotionPath& path, const ATSRunCommand& command, std::int32_t value)
{
    const char* message = nullptr;
    switch (command.code) {
    case kStart:
        Start(path, ObjectRunTime(path));
        message = "Motion Path : start";
        break;
    case kStop:
        Stop(path);
        message = "Motion Path : stop";
        break;
    default:
        // A code that is not the path's own returns before the log line is written, and false
        // tells the caller it was not handled.
        return false;
    }
    const CommandScope context{path.document, &command, &path};
    WriteCommandLog(context, message, "");
    return true;
}

// [SECTION] Runs

void CMotionPathRunBehaviour::StartMotion(CKZRSYSMotionPath& path, double now)
{
    MotionPathRunState& run = RunRecordOrBlank(path);
    // The elapsed time is now - timeBase - runStart throughout. With a base of 100 and a start at
    // 130, runStart is 30.
    run.runStart = now - run.timeBase;
    if (run.paused) {
        run.paused = false;
        // Moving the start back by the time already run lets the target go on where it paused.
        // Paused after 4 seconds and resumed at 150 with a base of 100, runStart becomes 46 and
        // the elapsed time is 4 again.
        run.runStart = now - run.timeBase - run.pausedElapsed;
    }
    run.waiting = false;
    run.state = MotionPathRunState::kMoving;
    if (CKZRSYSCamera* camera = TargetCamera(run); camera && run.switchAtStart)
        ViewCamera(*camera);
    SendPathEvent(path, "start");
}

void CMotionPathRunBehaviour::Start(CKZRSYSMotionPath& path, double now)
{
    RunRecordOrBlank(path).autoStart = true;
    StartMotion(path, now);
}

void CMotionPathRunBehaviour::Pause(CKZRSYSMotionPath& path, double now)
{
    MotionPathRunState& run = RunRecordOrBlank(path);
    // A second pause must not measure again, or the time spent paused would count as motion.
    if (run.paused)
        return;
    run.paused = true;
    run.pausedElapsed = now - run.timeBase - run.runStart;
}

void CMotionPathRunBehaviour::Resume(CKZRSYSMotionPath& path, double now)
{
    if (RunRecordOrBlank(path).paused || RunRecordOrBlank(path).waiting)
        StartMotion(path, now);
}

void CMotionPathRunBehaviour::Wait(CKZRSYSMotionPath& path, double now)
{
    MotionPathRunState& run = RunRecordOrBlank(path);
    // Calling this again while waiting must not restart the wait.
    if (run.waiting)
        return;
    run.waiting = true;
    run.state = MotionPathRunState::kWaiting;
    // While waiting, runStart marks the beginning of the wait, and UpdateMotion compares the
    // elapsed time with waitTime instead of motionTime.
    run.runStart = now - run.timeBase;
}

void CMotionPathRunBehaviour::Stop(CKZRSYSMotionPath& path)
{
    // Only the state changes. The target stays where it is, and the "stop" event, the ATS and the
    // next path are left to a run that reaches its end.
    RunRecordOrBlank(path).state = MotionPathRunState::kStopped;
}

void CMotionPathRunBehaviour::UpdateMotion(CKZRSYSMotionPath& path, double now)
{
    MotionPathRunState& run = RunRecordOrBlank(path);
    // The pause is a flag beside the state, so it is tested separately. In these cases the target
    // is left as it was last placed.
    if (run.paused || run.state == MotionPathRunState::kStopped || run.state == MotionPathRunState::kWaitingForStart)
        return;
    const double e = now - run.timeBase - run.runStart;
    if (run.state == MotionPathRunState::kMoving) {
        if (e > run.motionTime) {
            EndRun(path, now);
            return;
        }
        // The curve and the tables of BuildPath may differ in size, so the search stays within the
        // shorter one.
        const std::size_t samples = std::min(SampleCount(path), run.times.size());
        for (std::size_t s = 0; s < samples; s += kPoints) {
            // Pairs are formed inside one segment only, never from the last sample of one to the
            // first of the next. The sample times do not decrease, so the first one at or after e
            // closes the interval the target is in.
            for (int k = 0; k + 1 < kPoints; ++k) {
                if (run.times[s + static_cast<std::size_t>(k) + 1] >= e) {
                    PlaceAt(path, static_cast<int>(s) + k, e);
                    return;
                }
            }
        }
        // Reached when no sample time is as late as e, for example on a curve of length 0, whose
        // times are all 0. The target then stays put until the motion time is over.
        return;
    }
    if (run.state == MotionPathRunState::kWaiting && e > run.waitTime)
        StartMotion(path, now);
}

void CMotionPathRunBehaviour::EndRun(CKZRSYSMotionPath& path, double now)
{
    MotionPathRunState& run = RunRecordOrBlank(path);
    const std::size_t samples = std::min(SampleCount(path), run.times.size());
    // A frame seldom falls exactly on the end, so the target is put on the last sample by asking
    // for the last pair at the full motion time. With fewer than two samples the subtraction would
    // wrap around or give no pair.
    if (samples >= 2)
        PlaceAt(path, static_cast<int>(samples) - 2, run.motionTime);
    // An end action of 1 waits and runs again; other values stop the path.
    if (run.endAction == 1) {
        run.runStart = now - run.timeBase;
        run.state = MotionPathRunState::kWaiting;
    } else {
        run.state = MotionPathRunState::kStopped;
    }
    if (CKZRSYSCamera* camera = TargetCamera(run); camera && run.switchAtStart && run.switchAtEnd) {
        CRunWorld* world = RunWorldOf(path);
        if (world && world->CameraControl().GetViewObject() == camera)
            ViewCamera(*camera);
    }
    // The new state is set before the event, the ATS and the next path, so whatever they do to
    // this path comes after it and is not overwritten.
    SendPathEvent(path, "stop");
    if (run.endATS)
        CATSRunBehaviour::Exec(*run.endATS, nullptr, true, true);
    // The next path starts at the time of this frame, so the little this run overshot its motion
    // time is not carried over. A path that names itself as next is set moving again here.
    if (CKZRSYSMotionPath* next = run.nextPath) {
        RunRecordOrBlank(*next).autoStart = true;
        StartMotion(*next, now);
    }
}

// [SECTION] Placement

void CMotionPathRunBehaviour::BuildPath(CKZRSYSMotionPath& path)
{
    MotionPathRunState& run = RunRecordOrBlank(path);
    const std::size_t samples = SampleCount(path);
    // Both tables are sized and zeroed first, so they match the curve even when the function
    // returns early below.
    run.times.assign(samples, 0.0);
    run.directions.assign(samples, Vec3d{});
    std::vector<double> along(samples, 0.0);
    double length = 0.0;
    for (std::size_t s = 0; s < samples; s += kPoints) {
        // A segment's first sample takes the length reached so far. A gap between it and the end
        // of the segment before would add no length and no time.
        along[s] = length;
        for (std::size_t k = 1; k < static_cast<std::size_t>(kPoints); ++k) {
            length += Distance(SamplePoint(path, s + k - 1), SamplePoint(path, s + k));
            along[s + k] = length;
        }
    }
    run.totalLength = length;
    // Without a length there is nothing to divide by, and the times stay 0. The negated test also
    // catches NaN.
    if (!(length > 0.0))
        return;
    for (std::size_t s = 0; s < samples; s += kPoints) {
        for (std::size_t k = 0; k < static_cast<std::size_t>(kPoints); ++k) {
            const std::size_t i = s + k;
            // Time is shared out by distance, which gives an even speed along the curve. On a
            // curve of length 200 with a motion time of 10 seconds, the sample at 50 is passed at
            // 2.5.
            run.times[i] = along[i] * run.motionTime / length;
            const Vec3d p = SamplePoint(path, i);
            // The ends of a segment use their one neighbour inside it, which keeps the index in
            // range and one segment's direction out of the next. Samples between take the mean of
            // both steps. The lengths are left as they are, since PlaceAt normalises after
            // blending.
            if (k == 0) {
                run.directions[i] = SamplePoint(path, i + 1) - p;
            } else if (k + 1 == static_cast<std::size_t>(kPoints)) {
                run.directions[i] = p - SamplePoint(path, i - 1);
            } else {
                const Vec3d before = p - SamplePoint(path, i - 1);
                const Vec3d after = SamplePoint(path, i + 1) - p;
                run.directions[i] = (before + after) * 0.5;
            }
        }
    }
}

void CMotionPathRunBehaviour::PlaceAt(CKZRSYSMotionPath& path, int k, double e)
{
    MotionPathRunState& run = RunRecordOrBlank(path);
    const std::size_t a = static_cast<std::size_t>(k), b = a + 1;
    // Guards against a negative index and against a curve that has changed size since BuildPath.
    if (k < 0 || b >= run.times.size() || b >= run.directions.size() || b >= path.curve.size())
        return;
    const double t0 = run.times[a], t1 = run.times[b];
    // The share of the way from sample a to b: times 2 and 4 with e = 3 give 0.5. Equal times
    // count as arrived, which avoids a division by zero, and e is capped so the target does not
    // pass the end.
    const double f = t1 == t0 ? 1.0 : (std::min(run.motionTime, e) - t0) / (t1 - t0);
    const Vec3d p0 = SamplePoint(path, a), p1 = SamplePoint(path, b);
    // Kept before the position is overwritten, because the pitch below comes from the move between
    // the two placements.
    const Vec3d previous = run.position;
    run.position = p0 + (p1 - p0) * f + path.position;
    Vec3d direction = run.directions[a] + (run.directions[b] - run.directions[a]) * f;
    const double length = std::sqrt(direction.x * direction.x + direction.y * direction.y + direction.z * direction.z);
    // Two opposite directions can blend to zero, and such a vector is left unscaled.
    if (length > 0.0)
        direction = direction * (1.0 / length);
    if (!run.fixedAngle) {
        run.look = RotateY(direction, run.offsetAngle * kDegToRad);
        // Yaw is measured from +x towards +z. A direction along +z gives 90, and an offset of 300
        // then makes 390, wrapped to 30.
        const double yaw = Wrap360(std::atan2(direction.z, direction.x) * kRadToDeg);
        run.yaw = static_cast<float>(Wrap360(yaw + run.offsetAngle));
        const Vec3d move = run.position - previous;
        // The slope of the actual move since the last placement, not of the curve's direction. A
        // rise of 1 over a level distance of 10 gives about 5.7 degrees, and no move gives 0.
        double pitch = std::atan2(move.y, std::sqrt(move.x * move.x + move.z * move.z)) * kRadToDeg;
        // The part's steering limit bounds the pitch both ways. A target without a part gets a
        // limit of 0 and so stays level.
        const double limit = run.target && run.target->part
                                 ? std::fabs(static_cast<double>(run.target->part->steeringLimit))
                                 : 0.0;
        pitch = std::clamp(pitch, -limit, limit);
        // Turned more than 90 degrees from the path, the target travels tail first, so its nose
        // must dip where the path climbs.
        if (run.offsetAngle < -90.0f || run.offsetAngle > 90.0f)
            pitch = -pitch;
        run.pitch = static_cast<float>(pitch);
    }
    ApplyPlacement(path);
}

void CMotionPathRunBehaviour::ApplyPlacement(CKZRSYSMotionPath& path)
{
    MotionPathRunState& run = RunRecordOrBlank(path);
    CKZRData* target = run.target;
    if (!target)
        return;
    // The position is applied to every kind of target. Only cameras and road vehicles are turned
    // as well: a camera takes the look vector, a vehicle the yaw and pitch. Bells and emitters are
    // just moved.
    target->SetPosition(run.position);
    if (run.fixedAngle)
        return;
    if (target->typeCode == kTypeSysCamera) {
        if (auto* camera = dynamic_cast<CKZRSYSCamera*>(target))
            CCameraRunBehaviour::SetDirection(*camera, run.look);
    } else if (target->typeCode == kTypeStructureCar) {
        if (auto* vehicle = dynamic_cast<CKZRStructureCar*>(target))
            vehicle->SetRotation(run.yaw, run.pitch);
    }
}

void CMotionPathRunBehaviour::ResetTargetPlacement(CKZRSYSMotionPath& path)
{
    MotionPathRunState& run = RunRecordOrBlank(path);
    // The record goes back along with the target, so a later ApplyPlacement does not bring the old
    // placement back. This happens even without a target.
    run.position = run.savedPosition;
    run.yaw = run.savedYaw;
    run.pitch = run.savedPitch;
    CKZRData* target = run.target;
    if (!target)
        return;
    target->SetPosition(run.savedPosition);
    if (target->typeCode == kTypeStructureCar) {
        if (auto* vehicle = dynamic_cast<CKZRStructureCar*>(target))
            vehicle->SetRotation(run.savedYaw, run.savedPitch);
    } else if (target->typeCode == kTypeSysCamera) {
        if (auto* camera = dynamic_cast<CKZRSYSCamera*>(target))
            CCameraRunBehaviour::SetDirection(*camera, RotateY(Vec3d{1.0, 0.0, 0.0}, run.savedYaw * kDegToRad));
    }
}

bool CMotionPathRunBehaviour::SetTarget(CKZRSYSMotionPath& path, std::int32_t id)
{
    MotionPathRunState& run = RunRecordOrBlank(path);
    CKZRData* target = FindObject(path, id);
    // A refused id also clears the target the path had, so a failed change leaves the path moving
    // nothing.
    if (!target || target == &path || !IsTargetType(target->typeCode)) {
        run.target = nullptr;
        run.targetId = 0;
        return false;
    }
    run.target = target;
    run.targetId = id;
    const Vec3d* at = target->GetPosition();
    // This is the placement ResetTargetPlacement returns to, so it must be read before the path
    // moves the new target.
    run.savedPosition = at ? *at : target->position;
    run.savedYaw = target->rotation;
    run.savedPitch = target->rotationZ;
    if (target->typeCode == kTypeSysCamera) {
        if (const auto* camera = dynamic_cast<const CKZRSYSCamera*>(target)) {
            // A camera stands 50 above its object, also before its own start.
            const CameraRunState* cameraRun = CCameraRunBehaviour::FindRecord(*camera);
            // A running camera supplies its own yaw and pitch; one not yet running takes the
            // object's rotation, a pitch of 0 and the added height.
            const bool cameraRunning = cameraRun && cameraRun->running;
            if (!cameraRunning)
                run.savedPosition.y += CameraRunState::kHeight;
            run.savedYaw = static_cast<float>(cameraRunning ? cameraRun->yaw : target->rotation);
            run.savedPitch = static_cast<float>(cameraRunning ? cameraRun->pitch : 0.0);
        }
    }
    if (target->typeCode == kTypeSysBell || target->typeCode == kTypeSysEmitter) {
        // Only the first position is remembered. If the same bell is targeted again after the path
        // has moved it, its position by then is no longer the one OnRelease must restore.
        const bool known = std::any_of(run.movedObjects.begin(), run.movedObjects.end(),
                                       [id](const auto& moved) { return moved.first == id; });
        if (!known)
            run.movedObjects.emplace_back(id, target->position);
    }
    return true;
}

bool CMotionPathRunBehaviour::SetTargetId(CKZRSYSMotionPath& path, std::int32_t id)
{
    if (!SetTarget(path, id))
        return false;
    MotionPathRunState& run = RunRecordOrBlank(path);
    // The new target jumps to the path's current place at once, even if the path is paused or
    // stopped. SetTarget has saved its old placement by then.
    ApplyPlacement(path);
    if (CKZRSYSCamera* camera = TargetCamera(run); camera && !run.fixedAngle && run.switchAtStart)
        ViewCamera(*camera);
    return true;
}

void CMotionPathRunBehaviour::DrawOutline(const CKZRSYSMotionPath& path, CRunLineSink& lines)
{
    static constexpr float kGreen[4] = {0.0f, 1.0f, 0.0f, 1.0f};
    const std::size_t n = path.curve.size();
    int drawn = 0;
    // Lines join neighbouring samples, so n samples give n - 1 lines up to the limit, and an empty
    // curve gives none. Written as k + 1 < n, the test cannot wrap around at n = 0.
    for (std::size_t k = 0; k + 1 < n && drawn < kOutlineLines; ++k, ++drawn) {
        const Vec3d a = SamplePoint(path, k) + path.position, b = SamplePoint(path, k + 1) + path.position;
        lines.AddLine(Vec3f{float(a.x), float(a.y), float(a.z)}, Vec3f{float(b.x), float(b.y), float(b.z)}, kGreen,
                      kGreen);
    }
}

// [SECTION] Settings

bool CMotionPathRunBehaviour::SetStartTime(CKZRSYSMotionPath& path, double now, double seconds)
{
    MotionPathRunState& run = RunRecordOrBlank(path);
    // The start time counts from the run's time base. With a base of 100 and a clock of 130, 20 is
    // refused and 40 starts at 140. The negated test also refuses NaN.
    if (!(seconds >= now - run.timeBase))
        return false;
    run.startTime = seconds;
    run.autoStart = true;
    run.state = MotionPathRunState::kWaitingForStart;
    BuildPath(path);
    return true;
}

void CMotionPathRunBehaviour::SetMotionTime(CKZRSYSMotionPath& path, double seconds)
{
    MotionPathRunState& run = RunRecordOrBlank(path);
    // Negative, infinite and NaN times become 0, so the sample times built from this stay finite.
    run.motionTime = std::isfinite(seconds) && seconds > 0.0 ? seconds : 0.0;
    run.autoStart = true;
    run.state = MotionPathRunState::kWaitingForStart;
    // The sample times are shares of the motion time and must be worked out anew, or the target
    // would keep its old pace.
    BuildPath(path);
}

void CMotionPathRunBehaviour::SetWaitTime(CKZRSYSMotionPath& path, double seconds)
{
    MotionPathRunState& run = RunRecordOrBlank(path);
    run.waitTime = std::isfinite(seconds) && seconds > 0.0 ? seconds : 0.0;
    run.autoStart = true;
    // If the start time has already passed, the next OnFrame starts the path again without further
    // waiting.
    run.state = MotionPathRunState::kWaitingForStart;
    BuildPath(path);
}
