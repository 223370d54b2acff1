// The camera modes of a running train.
//
// Index
//   [SECTION] Helpers
//   [SECTION] Modes
//   [SECTION] Pose and view
//   [SECTION] Keys
#include "sim/train_cameras.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "content/cars/car.h"
#include "core/text/ui_text.h"
#include "layout/document/core/document.h"
#include "layout/objects/trains/train.h"
#include "sim/run_states.h"
#include "sim/run_world.h"
#include "sim/sim_run.h"
#include "sim/train_drive_input.h"

namespace {

// [SECTION] Helpers

using Def = TrainCameraDefinition;

// id, name, tag, kind, anchor, offset mode, viewer flag, offset flag, eye, target, fov
const Def kBuiltin[CTrainCameras::kBuiltinModes] = {
    {1, 1924, "drive1", Def::kAttached, Def::kFrontCab, 1, false, false, {0, 0, 0}, {-400, 0, 0}, 50.0f},
    {2, 1925, "drive2", Def::kAttached, Def::kRearCab, 1, false, false, {0, 0, 0}, {400, 0, 0}, 50.0f},
    {10, 1926, "sky1", Def::kFollowing, Def::kFrontCar, 0, false, false, {-20, 45, 0}, {-400, -20, 0}, 45.0f},
    {11, 1927, "sky2", Def::kFollowing, Def::kFrontCar, 0, false, false, {-300, 60, 0}, {20, 30, 0}, 45.0f},
    {12, 1928, "sky3", Def::kFollowing, Def::kFrontCab, 0, false, false, {-150, 20, 0}, {0, 0, 0}, 45.0f},
    {13, 1929, "sky4", Def::kFollowing, Def::kRearCab, 0, false, false, {150, 60, 0}, {20, 30, 0}, 45.0f},
    {100, 1930, "side1", Def::kAttached, Def::kFrontCar, 1, false, true, {0, 30, -20}, {-400, 20, 0}, 45.0f},
    {101, 1931, "side2", Def::kAttached, Def::kFrontCar, 1, false, true, {0, 30, 20}, {-400, 20, 0}, 45.0f},
    {102, 1932, "side3", Def::kAttached, Def::kFrontCar, 1, false, true, {0, 20, -30}, {-400, 0, 0}, 45.0f},
    {103, 1933, "side4", Def::kAttached, Def::kFrontCar, 1, false, true, {0, 20, 30}, {-400, 0, 0}, 45.0f},
    {501, 1936, "out1", Def::kFollowing, Def::kFrontCab, 0, true, false, {0, 30, 80}, {0, 0, 0}, 45.0f},
    {502, 1937, "out2", Def::kFollowing, Def::kFrontCab, 0, true, false, {0, 60, 200}, {0, 0, 0}, 45.0f},
    {503, 1938, "out3", Def::kFollowing, Def::kRearCab, 0, true, false, {0, 30, 80}, {0, 0, 0}, 45.0f},
    {504, 1939, "out4", Def::kFollowing, Def::kFrontCab, 0, true, false, {-20, 10, 80}, {0, 0, 0}, 45.0f},
    {505, 1940, "out5", Def::kFollowing, Def::kRearCab, 0, true, false, {20, 10, 80}, {0, 0, 0}, 45.0f},
    {506, 1941, "out6", Def::kFollowing, Def::kFrontCab, 0, true, false, {0, 220, 300}, {0, 0, 0}, 40.0f},
    {200, 1942, "room1", Def::kAttached, Def::kFrontCar, 1, false, false, {0, 16, -3}, {0, 16, -400}, 45.0f},
    {201, 1943, "room2", Def::kAttached, Def::kFrontCar, 1, false, false, {0, 16, 3}, {0, 16, 400}, 45.0f},
    {-1, 1944, "global", Def::kGlobal, Def::kFrontCab, 0, true, false, {0, 0, 0}, {0, 0, 0}, 45.0f},
};

// The tag of every mode made from a definition without one. Such modes share it, so a lookup by
// this tag can reach only the first of them in list order.
constexpr const char* kUserTag = "tag-user";
// One counter for the modes of all trains. Rebuilding a train's list does not reset it, so an id
// that a script kept from before is not soon handed to another mode.
std::int32_t g_nextUserModeId = CTrainCameras::kFirstUserModeId;

std::u16string UiText(std::int32_t number)
{
    return UiTextOrBuiltin(number);
}

using ModeList = std::vector<std::shared_ptr<CViewTrainCamera>>;

// Gives an iterator rather than a pointer because the callers insert, erase or swap at the place
// found. It must be looked up afresh after an insert or erase.
ModeList::iterator FindMode(ModeList& list, std::int32_t id)
{
    return std::find_if(list.begin(), list.end(), [id](const auto& mode) { return mode->id == id; });
}

// Has to follow a change of the current mode id, so that the run world knows whether the global
// camera is being viewed. Any id but -1 switches that off; a train without a world is passed over.
void TellGlobal(const CKZRSYSTrain& train, std::int32_t id)
{
    if (CRunWorld* world = RunWorldOf(train))
        world->CameraControl().SetViewGlobal(id == CTrainCameras::kGlobalModeId);
}

const std::uint8_t* PadFlags(const CKZRSYSTrain& train)
{
    auto* document = dynamic_cast<CKZRDocument*>(train.document);
    return document ? document->GamepadButtonFlags(0) : nullptr;
}

// Builds an enabled mode around its own copy of the definition. The pose is taken from where the
// train stands now, so the offset controller starts at the train and not at the origin.
std::shared_ptr<CViewTrainCamera> MakeMode(const CKZRSYSTrain& train, const Def& definition, std::int32_t id,
                                           std::u16string name)
{
    auto mode = std::make_shared<CViewTrainCamera>();
    mode->id = id;
    mode->definition = definition;
    // The definition may come from a script with any id in it; the copy has to carry the id the
    // list knows the mode by.
    mode->definition.id = id;
    mode->tag = definition.tag ? definition.tag : kUserTag;
    mode->definition.tag = nullptr; // the mode's own copy is `tag`
    mode->name = std::move(name);
    mode->enabled = true;
    mode->fieldOfView = definition.fov;
    mode->up = Vec3d{0.0, 1.0, 0.0};
    mode->offset.Init(static_cast<std::uint8_t>(definition.offsetMode == 1 ? 1 : 0), PadFlags(train));
    mode->offset.SetOffsetInputEnable(definition.offsetFlag ? 1 : 0);
    const TrainCameraPose pose = CTrainCameras::ComputeCameraPose(train, definition);
    mode->offset.SetView(pose.base, pose.eye, pose.target, pose.attitude, pose.scale);
    return mode;
}

// The next enabled mode after (or before) the index, wrapping; -1 for
// none but the start.
int StepEnabled(const ModeList& list, int from, int step)
{
    // The start itself is not tried, so a list of one mode gives -1. An empty list skips the loop
    // and with it the division by zero.
    const int count = static_cast<int>(list.size());
    for (int i = 1; i < count; ++i) {
        // The remainder of a negative number is negative in C++, hence the added count. Stepping
        // back from index 0 of 19 modes: -1 % 19 is -1, plus 19 is 18, the last mode.
        const int at = ((from + step * i) % count + count) % count;
        if (list[std::size_t(at)]->enabled)
            return at;
    }
    return -1;
}

// Moves the current id along the list order and tells the world. It refuses to start from a mode
// that is missing or disabled, so callers about to delete or disable the current mode must step
// first.
bool Step(CKZRSYSTrain& train, int step)
{
    ModeList& list = RunRecordOrBlank(train).cameraModes;
    auto current = FindMode(list, RunRecordOrBlank(train).cameraModeId);
    if (current == list.end() || !(*current)->enabled)
        return false;
    const int next = StepEnabled(list, static_cast<int>(current - list.begin()), step);
    if (next < 0)
        return false;
    RunRecordOrBlank(train).cameraModeId = list[std::size_t(next)]->id;
    TellGlobal(train, RunRecordOrBlank(train).cameraModeId);
    return true;
}

// The front or last car, or null when the train is empty or the car is of another class. The pose
// then falls back to the train's own position.
CKZRCar* Car(const CKZRSYSTrain& train, bool last)
{
    if (train.cars.empty())
        return nullptr;
    return dynamic_cast<CKZRCar*>(last ? train.cars.back().get() : train.cars.front().get());
}

} // namespace

// [SECTION] Modes

const TrainCameraDefinition* CTrainCameras::BuiltinModes()
{
    return kBuiltin;
}

// Starts the list over from the built-in table: script modes, a changed order and disabled flags
// are all lost. The names are looked up here, once, and kept in the modes.
void CTrainCameras::BuildCameraModes(CKZRSYSTrain& train)
{
    TrainRunState& m = RunRecordOrBlank(train);
    m.cameraModes.clear();
    for (const Def& definition : kBuiltin)
        m.cameraModes.push_back(MakeMode(train, definition, definition.id, UiText(definition.nameIndex)));
    m.cameraModeId = 1;
    m.globalCameraInUse = false;
    m.cameraViewerFlag = false;
    // Stands until the first GetViewPoint writes the current mode's name.
    m.cameraModeName = u"--";
}

// Leaves the current mode id as it is. With no mode to match it, GetViewPoint and
// UpdateViewControl return false and stepping does nothing until the modes are built again.
void CTrainCameras::ClearCameraModes(CKZRSYSTrain& train)
{
    RunRecordOrBlank(train).cameraModes.clear();
}

// The train's list owns the mode. The pointer survives inserts and reordering, since the list
// holds shared pointers, but not the deletion of the mode or a rebuild.
CViewTrainCamera* CTrainCameras::FindCameraMode(const CKZRSYSTrain& train, std::int32_t id)
{
    for (const auto& mode : RunRecordOrBlank(train).cameraModes)
        if (mode->id == id)
            return mode.get();
    return nullptr;
}

// Disabled modes are listed too. The caller's array needs room for kMaxModes ids, as its size is
// not passed in.
int CTrainCameras::ListupCameraMode(const CKZRSYSTrain& train, std::int32_t* ids)
{
    int count = 0;
    for (const auto& mode : RunRecordOrBlank(train).cameraModes) {
        if (count >= kMaxModes)
            break;
        ids[count++] = mode->id;
    }
    return count;
}

// Adds an enabled mode without making it current. With the 19 built-in modes in place, 13 more fit
// under the limit of 32.
std::int32_t CTrainCameras::CreateUserCameraMode(CKZRSYSTrain& train, std::int32_t positionId,
                                                 const TrainCameraDefinition& definition, const std::u16string& name)
{
    ModeList& list = RunRecordOrBlank(train).cameraModes;
    if (list.size() >= std::size_t(kMaxModes))
        return 0;
    ModeList::iterator at;
    if (positionId == 0) {
        // An empty list has no second place, and begin() + 1 would point past its end.
        at = list.empty() ? list.end() : list.begin() + 1;
    } else {
        at = FindMode(list, positionId);
        if (at == list.end())
            return 0;
        // insert() puts the new mode before the iterator, so one step on places it behind the
        // named mode. After the last mode this is end(), which insert() accepts.
        ++at;
    }
    // Taken only after the checks above, so a refused call uses up no id.
    const std::int32_t id = g_nextUserModeId++;
    if (g_nextUserModeId < kFirstUserModeId) // after two billion modes
        g_nextUserModeId = kFirstUserModeId;
    list.insert(at, MakeMode(train, definition, id, name));
    return id;
}

// Built-in modes are refused by their id alone, which lies below kFirstUserModeId; they can be
// disabled but not deleted.
bool CTrainCameras::DeleteUserCameraMode(CKZRSYSTrain& train, std::int32_t id)
{
    if (id < kFirstUserModeId)
        return false;
    ModeList& list = RunRecordOrBlank(train).cameraModes;
    auto found = FindMode(list, id);
    if (found == list.end())
        return false;
    // The step comes before the erase because it needs the current mode's place in the list to
    // find its neighbour.
    if (RunRecordOrBlank(train).cameraModeId == id)
        Step(train, 1);
    list.erase(FindMode(list, id));
    if (RunRecordOrBlank(train).cameraModeId == id)
        SetCameraMode(train, 1);
    return true;
}

void CTrainCameras::SetCameraEnable(CKZRSYSTrain& train, std::int32_t id, bool enable)
{
    ModeList& list = RunRecordOrBlank(train).cameraModes;
    auto found = FindMode(list, id);
    if (found == list.end())
        return;
    // Counted so that the last enabled mode cannot be switched off here. For that mode the call
    // ends early whatever is asked, as enabling it again would change nothing.
    const auto enabledCount = std::count_if(list.begin(), list.end(), [](const auto& mode) { return mode->enabled; });
    if (enabledCount == 1 && (*found)->enabled)
        return;
    // Step would refuse if the flag were already cleared. The count above ensures a second enabled
    // mode, so the step finds somewhere to go.
    if (!enable && (*found)->enabled && RunRecordOrBlank(train).cameraModeId == id)
        Step(train, 1); // the view moves on before its mode is switched off
    (*found)->enabled = enable;
}

bool CTrainCameras::GetCameraEnable(const CKZRSYSTrain& train, std::int32_t id)
{
    const CViewTrainCamera* mode = FindCameraMode(train, id);
    return mode && mode->enabled;
}

// The current mode stays as it is; only what stepping and selecting can reach grows.
void CTrainCameras::ResetCameraEnable(CKZRSYSTrain& train)
{
    for (const auto& mode : RunRecordOrBlank(train).cameraModes)
        mode->enabled = true;
}

// An unknown or disabled id is ignored without a report, and the view stays where it was.
void CTrainCameras::SetCameraMode(CKZRSYSTrain& train, std::int32_t id)
{
    const CViewTrainCamera* mode = FindCameraMode(train, id);
    if (!mode || !mode->enabled)
        return;
    RunRecordOrBlank(train).cameraModeId = id;
    TellGlobal(train, id);
}

void CTrainCameras::SetCameraModeTAG(CKZRSYSTrain& train, const char* tag)
{
    if (!tag)
        return;
    for (const auto& mode : RunRecordOrBlank(train).cameraModes) {
        // Compares the characters, not the pointers, so a script's own copy of the text matches.
        if (mode->tag != tag)
            continue;
        if (mode->enabled) {
            RunRecordOrBlank(train).cameraModeId = mode->id;
            TellGlobal(train, mode->id);
        }
        // The first match ends the search even when it is disabled. Of two modes with the same
        // tag, the second is not tried.
        return;
    }
}

// The text belongs to the mode: the pointer must not be kept past the mode's deletion or a rebuild
// of the list.
const char* CTrainCameras::GetCameraModeTAG(const CKZRSYSTrain& train)
{
    const CViewTrainCamera* mode = FindCameraMode(train, RunRecordOrBlank(train).cameraModeId);
    return mode ? mode->tag.c_str() : nullptr;
}

bool CTrainCameras::NextCameraMode(CKZRSYSTrain& train)
{
    return Step(train, 1);
}

bool CTrainCameras::PrevCameraMode(CKZRSYSTrain& train)
{
    return Step(train, -1);
}

// Swaps the mode with its direct neighbour, disabled or not, and does not wrap at the ends. The
// view is unaffected because the current mode is held by id, not by place; only the stepping and
// listing order changes.
bool CTrainCameras::LinkCameraMode(CKZRSYSTrain& train, std::int32_t id, bool later)
{
    ModeList& list = RunRecordOrBlank(train).cameraModes;
    auto found = FindMode(list, id);
    if (found == list.end())
        return false;
    if (later) {
        if (found + 1 == list.end())
            return false;
        std::iter_swap(found, found + 1);
    } else {
        if (found == list.begin())
            return false;
        std::iter_swap(found, found - 1);
    }
    return true;
}

// [SECTION] Pose and view

void CTrainCameras::GetCabEye(const CKZRSYSTrain& train, bool rearEnd, Vec3d& offset)
{
    // In the car's own frame the front end lies towards negative x. An empty train gets this value
    // unchanged.
    offset = Vec3d{rearEnd ? 70.0 : -70.0, 22.0, 0.0};
    if (train.cars.empty())
        return;
    const CTrainCar* car = rearEnd ? train.cars.back().get() : train.cars.front().get();
    // A reversed car leads with its other end: as front car its eye moves from x = -70 to x = 70
    // in its own frame. ComputeCameraPose turns that back into the track's frame.
    if (const auto* built = dynamic_cast<const CKZRCar*>(car); built && built->reversed)
        offset.x = -offset.x;
}

// Works out where a mode's camera is based and how it is turned, without changing the mode. Eye
// and target are passed on in the definition's units, with the scale beside them for the offset
// controller.
TrainCameraPose CTrainCameras::ComputeCameraPose(const CKZRSYSTrain& train, const TrainCameraDefinition& definition)
{
    TrainCameraPose pose;
    if (const Vec3d* at = const_cast<CKZRSYSTrain&>(train).GetPosition())
        pose.base = *at;
    pose.eye = definition.eye;
    pose.target = definition.target;
    // The global camera rides on no car, so it keeps the train's position, no turn and a scale of
    // 1.
    if (definition.kind == Def::kGlobal)
        return pose;

    const bool last = definition.anchor == Def::kRearCab || definition.anchor == Def::kRearPoint;
    const CKZRCar* car = Car(train, last);
    Vec3d offset;
    if (car) {
        switch (definition.anchor) {
        case Def::kFrontCab:
        case Def::kRearCab:
            GetCabEye(train, last, offset);
            break;
        default:
            // Cars carry no camera points of their own yet: the car's
            // position itself.
            break;
        }
        // Replaces the train's position set above, which remains only when there is no usable car.
        pose.base = car->GetCarPosition();
        // A car that has not started running yet stands level.
        const CarRunState* run = FindRunRecordOf(*car);
        pose.attitude = Vec3d{run ? car->GetRotateX(*run) : 0.0f, car->GetRotateY(), car->GetRotateZ()};
        if (car->reversed) {
            // The offset and the car's roll and pitch are the turned car's
            // own, its model end -1 facing back along the track, while its
            // yaw is the track's. Turning them half round about the
            // vertical puts them in the track's frame, so that the cab eye
            // lands at the end that leads (or trails), not at the coupling,
            // and the view looks along the track.
            offset.x = -offset.x;
            // For a reversed front car GetCabEye gave x = 70; negating it here gives -70, the
            // leading end along the track. Both sign changes are needed together.
            offset.z = -offset.z;
            pose.attitude.x = -pose.attitude.x;
            pose.attitude.z = -pose.attitude.z;
        }
    }
    // Must come before the attitude is cleared below: a following view also starts from the cab of
    // the turned car, even though its own axes do not turn.
    pose.base = pose.base + RotateByAngles(offset, pose.attitude.x, pose.attitude.y, pose.attitude.z);
    if (definition.kind == Def::kAttached) {
        pose.scale = 0.02;
    } else {
        // A following view keeps its own axes: only its base moves.
        pose.attitude = Vec3d{};
        pose.scale = 0.1;
    }
    return pose;
}

// Besides the view it records the mode's name, its viewer flag and whether the global camera is in
// use, so these match the mode last viewed.
bool CTrainCameras::GetViewPoint(CKZRSYSTrain& train, Vec3d& eye, Vec3d& target, Vec3d& up, float& fieldOfView)
{
    TrainRunState& m = RunRecordOrBlank(train);
    CViewTrainCamera* mode = FindCameraMode(train, m.cameraModeId);
    if (!mode)
        return false;
    m.cameraViewerFlag = mode->definition.viewerFlag;
    m.cameraModeName = mode->name;
    if (mode->definition.kind == Def::kGlobal) {
        m.globalCameraInUse = true;
        // Without a run world the four outputs keep the caller's values, and the answer is still
        // true.
        if (CRunWorld* world = RunWorldOf(train)) {
            CViewCameraControl& control = world->CameraControl();
            eye = control.GetGlobalEye();
            target = control.GetGlobalTarget();
            up = control.GlobalCamera().GetUp();
            fieldOfView = control.GetFOV();
        }
        return true;
    }
    m.globalCameraInUse = false;
    // Eye and target are as the last UpdateViewControl left them; that call has to come first for
    // the view to keep up with the train.
    eye = mode->offset.GetFromPos();
    target = mode->offset.GetAtPos();
    up = mode->up;
    fieldOfView = mode->fieldOfView;
    if (mode->definition.kind == Def::kAttached) {
        // The camera leans with the car it rides on.
        const TrainCameraPose pose = ComputeCameraPose(train, mode->definition);
        // Computed from the car's present attitude. A turn about the vertical alone leaves {0, 1,
        // 0} unchanged; only roll and pitch tilt the picture.
        up = RotateByAngles(mode->up, pose.attitude.x, pose.attitude.y, pose.attitude.z);
    }
    return true;
}

// Moves only the current mode's offset controller to the train's new pose. The other modes keep
// their old base until they become current. The result is false in every case.
bool CTrainCameras::UpdateViewControl(CKZRSYSTrain& train)
{
    CViewTrainCamera* mode = FindCameraMode(train, RunRecordOrBlank(train).cameraModeId);
    if (!mode)
        return false;
    const TrainCameraPose pose = ComputeCameraPose(train, mode->definition);
    mode->offset.SetBasePosition(pose.base, pose.attitude);
    mode->offset.ClearLocalOffset(pose.attitude);
    mode->offset.Update();
    return false;
}

// [SECTION] Keys

bool CTrainCameras::ProcessCameraKeys(CKZRSYSTrain& train)
{
    const CTrainDriveInput& input = GetTrainDriveInput(train);
    const bool free = KeysFree(input);
    // TakeEdge stands before the test of the modifiers so that it runs on every call. Were it
    // skipped while Shift is held, the latch would miss the key going down.
    const bool left = TakeEdge(train, kLatchLeft, input.IsKeyDown(37)) && free;
    const bool right = TakeEdge(train, kLatchRight, input.IsKeyDown(39)) && free;
    // The pad button does not depend on the keyboard's modifiers.
    const bool back = TakeEdge(train, kLatchPadBack, IsPadButtonDown(train, input, kPadButtonBack));
    bool switched = false;
    // One call makes one step at most; left wins when several are pressed together.
    if (left)
        switched = PrevCameraMode(train);
    else if (right || back)
        switched = NextCameraMode(train);
    if (!switched)
        return false;
    // The new mode's controller was not updated while another mode was current. Without this its
    // first view would show the place where the train was when the mode was last used or built.
    UpdateViewControl(train);
    return true;
}
