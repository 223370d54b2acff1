// Ground cameras while the viewer runs the layout.
//
// Index
//   [SECTION] Helpers
//   [SECTION] The camera's record
//   [SECTION] Object operations
//   [SECTION] Aim
//   [SECTION] Train filter
#include "sim/camera_run.h"

#include <algorithm>
#include <cmath>
#include <span>

#include "layout/document/core/document.h"
#include "layout/objects/system/sys_camera.h"
#include "layout/objects/trains/train.h"
#include "layout/objects/trains/train_car.h"
#include "platform/encoding/utf.h"
#include "sim/run_states.h"
#include "sim/run_world.h"
#include "sim/sim_run.h"
#include "sim/status_operators.h"

namespace {

// [SECTION] Helpers

// The camera's angles as the offset controller follows them (roll, yaw,
// pitch).
Vec3d ControllerAngles(const CameraRunState& run)
{
    return Vec3d{0.0, run.yaw, run.pitch};
}

// What a camera outside a run reads: the record's defaults.
const CameraRunState kNoRun{};

// Reading makes no record: a camera that has not started gets the defaults, so its field of view
// is 45 and its filter mode 0, which lets every train through.
const CameraRunState& ReadRecord(const CKZRSYSCamera& camera)
{
    const CameraRunState* run = CCameraRunBehaviour::FindRecord(camera);
    return run ? *run : kNoRun;
}

// Null means either that there is no run world or that the world gave this camera no train;
// OnFrame treats both as the train being gone.
CKZRSYSTrain* TracedTrain(const CKZRSYSCamera& camera)
{
    CRunWorld* world = RunWorldOf(camera);
    return world ? world->GetFollowedTrain(&camera) : nullptr;
}

} // namespace

// [SECTION] The camera's record

CameraRunState* CCameraRunBehaviour::Record(const CKZRSYSCamera& camera)
{
    return RunRecordOf(camera);
}

CameraRunState* CCameraRunBehaviour::FindRecord(const CKZRSYSCamera& camera)
{
    return FindRunRecordOf(camera);
}

// [SECTION] Object operations

void CCameraRunBehaviour::OnInit(CKZRSYSCamera& camera)
{
    CTrackRunBehaviour::ViewerInit(camera);
    CameraRunState* record = Record(camera);
    if (!record)
        return;
    CameraRunState& run = *record;
    // A blank record first, so that nothing from an earlier start stays, such as the last
    // announced train. Everything below fills this same record, so the reset has to come before
    // it.
    run = CameraRunState{};
    run.fieldOfView = camera.fov;
    run.traceRange = std::max<double>(camera.traceRange, CameraRunState::kMinimumRange);
    // A range of 3 was raised to 10 above, but std::max hands back a NaN or an infinity in first
    // place unchanged, so those are caught here before the range is squared.
    if (!std::isfinite(run.traceRange))
        run.traceRange = CameraRunState::kMinimumRange;
    run.traceRangeSquared = run.traceRange * run.traceRange;
    run.trace = camera.traceMode;
    run.tail = camera.traceTailMode;
    run.stoppedTrains = camera.parkedTrainAct;
    run.returnToPrevious = camera.outViewMode;
    run.noPanning = camera.noPanning;
    run.switchOnApproach = camera.inViewMode;
    run.filterMode = camera.trainFilterMode;
    run.filterId = camera.trainFilterID;
    run.filterType = camera.trainFilterType;
    // This writes through Record into the record being filled. It must run before commandNumber is
    // copied below, so that the command value gets the text already cut to length.
    SetFilterNumber(camera, std::u16string_view(camera.trainFilterNumber));
    // The number, type and id filter commands switch to the filter values
    // set in the camera's panel, so a command list can turn a camera's own
    // filter off (0x6010) and on again.
    run.commandNumber = run.filterNumber;
    run.commandType = run.filterType;
    run.commandId = run.filterId;
    run.position = camera.position + Vec3d{0.0, CameraRunState::kHeight, 0.0};
    run.yaw = camera.rotation;
    run.pitch = 0.0;
    run.offsetInput = 1;
    run.tracing = 1;
    run.announced = nullptr;
    run.running = true;

    auto* document = dynamic_cast<CKZRDocument*>(camera.document);
    // A document of another type gives no gamepad flags, and the controller gets null in their
    // place.
    camera.offset.Init(1, document ? document->GamepadButtonFlags(0) : nullptr);
    // The controller starts from the record's position and angles, so both must be set by now.
    camera.offset.SetView(run.position, Vec3d{0.0, 0.0, 0.0}, Vec3d{400.0, 0.0, 0.0}, ControllerAngles(run), 0.5);
    camera.offset.Update();
}

// Looks the record up with FindRecord, so that ending the run does not make a record for a camera
// that had none.
void CCameraRunBehaviour::OnRelease(CKZRSYSCamera& camera)
{
    CTrackRunBehaviour::ViewerRelease(camera);
    camera.offset.DetachInput();
    // Trains split off in the run are deleted with it.
    if (CameraRunState* run = FindRecord(camera)) {
        run->announced = nullptr;
        run->running = false;
    }
}

void CCameraRunBehaviour::OnFrame(CKZRSYSCamera& camera, double)
{
    // Due commands go first and the record is looked up after them, so a filter or view command
    // takes effect before this frame's aim.
    camera.ProcessCommands();
    CameraRunState* record = FindRecord(camera);
    if (!record)
        return;
    CameraRunState& run = *record;
    CKZRSYSTrain* traced = TracedTrain(camera);
    if (!traced) {
        // The viewer let the train go: a later pass announces it again.
        run.announced = nullptr;
        return;
    }
    // With tracing off the angles stay as they were last set. The check comes after the one for a
    // lost train, so the announced train is forgotten even for a camera that does not trace.
    if (!run.trace)
        return;
    // A fixed camera takes its yaw from the object again each frame, so turning the object turns
    // the view, and it looks level.
    if (run.noPanning) {
        run.yaw = camera.rotation;
        run.pitch = 0.0;
        return;
    }
    // The direction starts at the raised position, not at the object: a point 100 along x from the
    // object and level with it gives (100, -50, 0).
    SetDirection(camera, AimPoint(camera, *traced) - run.position);
}

void CCameraRunBehaviour::OnViewPoint(CKZRSYSCamera& camera, Vec3d& eye, Vec3d& target, Vec3d& up, float& fieldOfView)
{
    // The eye and target come from the offset controller, not from the record, so they show what
    // its last Update worked out.
    eye = camera.offset.GetFromPos();
    target = camera.offset.GetAtPos();
    up = camera.offset.GetUp();
    fieldOfView = ReadRecord(camera).fieldOfView;
}

// Carries the angles that OnFrame left in the record over to the controller. The base position and
// angles go in before Update, which OnViewPoint's results depend on.
bool CCameraRunBehaviour::OnViewControl(CKZRSYSCamera& camera)
{
    const CameraRunState& run = ReadRecord(camera);
    CCameraOffset& offset = camera.offset;
    offset.SetOffsetInputEnable(run.offsetInput);
    offset.SetBasePosition(run.position, ControllerAngles(run));
    offset.ClearLocalOffset(ControllerAngles(run));
    offset.Update();
    return false;
}

// Returns false, and logs nothing, for a code that is not the camera's own or when the layout is
// not running.
bool CCameraRunBehaviour::OnCommand(CKZRSYSCamera& camera, const ATSRunCommand& command, std::int32_t value)
{
    CameraRunState* record = Record(camera);
    if (!record)
        return false;
    CameraRunState& run = *record;
    // Every case that reaches the log call sets a message, since the default case returns; a new
    // case must set one too.
    const char* message = nullptr;
    switch (command.code) {
    case kActivate:
        if (CRunWorld* world = RunWorldOf(camera))
            world->CameraControl().SetView(&camera);
        message = "Camera : activate";
        break;
    case kFilterDefault:
        // Only the mode changes. The filter values stay, and the command values are kept apart
        // from them, so 0x6011 to 0x6013 can bring a filter back.
        run.filterMode = 0;
        message = "Camera : filter default";
        break;
    case kFilterNumber:
        run.filterMode = 1;
        // Goes through SetFilterNumber so that the UTF-8 copy changes along with the number.
        SetFilterNumber(camera, run.commandNumber);
        message = "Camera : enable train number filter";
        break;
    case kFilterType:
        run.filterMode = 2;
        run.filterType = run.commandType;
        message = "Camera : enable train type filter";
        break;
    case kFilterId:
        run.filterMode = 3;
        run.filterId = run.commandId;
        message = "Camera : enable train ID filter";
        break;
    case kFilterNone:
        run.filterMode = 3;
        // Id mode stays on with id 0, so only a train whose object id is 0 passes. commandId is
        // untouched, and 0x6013 puts it back.
        run.filterId = 0;
        message = "Camera : disable train ID filter";
        break;
    default:
        return false;
    }
    const CommandScope context{camera.document, &command, &camera};
    WriteCommandLog(context, message, "");
    return true;
}

// [SECTION] Aim

void CCameraRunBehaviour::SetDirection(CKZRSYSCamera& camera, const Vec3d& direction)
{
    const double length = std::sqrt(direction.x * direction.x + direction.y * direction.y + direction.z * direction.z);
    // Dividing by a zero or infinite length would put NaN into the angles, so a zero vector stands
    // in for the direction.
    const Vec3d unit = length > 0.0 && std::isfinite(length) ? direction * (1.0 / length) : Vec3d{};
    double yaw = 0.0, pitch = 0.0;
    VectorToAngles(unit, &yaw, &pitch);
    // A yaw of -30 becomes 330, while exactly 360 stays 360.
    if (yaw < 0.0)
        yaw += 360.0;
    else if (yaw > 360.0)
        yaw -= 360.0;
    CameraRunState* run = Record(camera);
    if (!run)
        return;
    run->yaw = yaw;
    // The limit keeps the camera from looking straight up or down: a pitch of -90 is stored as
    // -80.
    run->pitch = std::clamp(pitch, -CameraRunState::kPitchLimit, CameraRunState::kPitchLimit);
}

Vec3d CCameraRunBehaviour::AimPoint(const CKZRSYSCamera& camera, const CKZRSYSTrain& train)
{
    // A train without cars has no bogies to aim at, so its own position serves. With three cars,
    // tail mode takes the second tire position of cars[2], otherwise the first of cars[0].
    if (train.cars.empty())
        return train.position;
    if (ReadRecord(camera).tail)
        return train.cars.back()->tirePositions[1].point;
    return train.cars.front()->tirePositions[0].point;
}

void CCameraRunBehaviour::OnTrainApproach(CKZRSYSCamera& camera, CKZRSYSTrain* traced)
{
    CameraRunState* record = FindRecord(camera);
    if (!record || !record->switchOnApproach)
        return;
    CameraRunState& run = *record;
    // The view switches on each call, even for a null train or one already announced; only the
    // event below is limited to new trains.
    if (CRunWorld* world = RunWorldOf(camera))
        world->CameraControl().SetView(&camera);
    if (!traced || traced == run.announced)
        return;
    // Noted before the sink is looked up, so a train met without scripts counts as announced too.
    // Only the last train is remembered: A, then B, then A again gives three events.
    run.announced = traced;
    CScriptEventSink* sink = camera.document ? camera.document->GetScriptEvents() : nullptr;
    if (!sink)
        return;
    const ScriptEventValue values[] = {{"trainid", traced->GetObjectId()}};
    sink->SendEvent(camera, "catch", std::span<const ScriptEventValue>(values));
}

// [SECTION] Train filter

bool CCameraRunBehaviour::PassesTrainFilter(const CKZRSYSCamera& camera, const CKZRSYSTrain& train)
{
    const CameraRunState& run = ReadRecord(camera);
    switch (run.filterMode) {
    case 0:
        return true;
    case 1:
        return std::u16string_view(train.trainNumber) == run.filterNumber;
    case 2:
        return train.trainClass == run.filterType;
    case 3:
        return train.GetObjectId() == run.filterId;
    // The mode is copied from the camera's settings unchecked, so a value outside 0 to 3 ends here
    // and lets no train through.
    default:
        return false;
    }
}

void CCameraRunBehaviour::SetFilterNumber(CKZRSYSCamera& camera, std::u16string_view text)
{
    constexpr std::size_t kUnits = CKZRSYSCamera::kNumberUnits - 1;
    std::size_t n = std::min(text.size(), kUnits);
    const std::size_t end = text.find(u'\0');
    // Without a terminator find returns npos, the largest value, and the minimum leaves n as it
    // was.
    n = std::min(n, end);
    // Never half a surrogate pair.
    if (n > 0 && n < text.size() && text[n - 1] >= 0xD800 && text[n - 1] < 0xDC00)
        --n;
    CameraRunState* run = Record(camera);
    if (!run)
        return;
    // Both forms of the number are set together here and must stay equal; code that writes only
    // one of them would break that.
    run->filterNumber.assign(text.substr(0, n));
    run->filterNumberUtf8 = platform::Utf16ToUtf8(run->filterNumber);
}

void CCameraRunBehaviour::SetFilterNumberUtf8(CKZRSYSCamera& camera, std::string_view text)
{
    // Converting first makes the length limit count UTF-16 units, not UTF-8 bytes.
    SetFilterNumber(camera, platform::Utf8ToUtf16(text));
}
