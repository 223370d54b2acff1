// KZRTrain: a running train as scripts see it. Every operation forwards to
// the train's run (motion, driving, cameras, contact) after conditioning
// its arguments; what is clamped and what is ignored is told per group.
//
// Index
//   [SECTION] Helpers
//   [SECTION] Cars and identity
//   [SECTION] Speed, power and driving
//   [SECTION] Notches
//   [SECTION] Cameras
//   [SECTION] Forward search
#include <pybind11/pybind11.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

#include "content/cars/car.h"
#include "layout/objects/trains/train.h"
#include "platform/encoding/utf.h"
#include "scripting/kzrapi_binding.h"
#include "scripting/script_runtime.h"
#include "scripting/wrap_rolling_stock.h"
#include "sim/car_door_events.h"
#include "sim/object_run_record.h"
#include "sim/run_states.h"
#include "sim/train_cameras.h"
#include "sim/train_driving.h"
#include "sim/train_motion.h"

namespace py = pybind11;

namespace {

// [SECTION] Helpers

using Motion = CTrainMotion;
using Drive = CTrainDriving;
using Cameras = CTrainCameras;
using W = pyKZRTrain;

// The typed object; a wrapper bound to anything but a train counts as
// bound to nothing.
CKZRSYSTrain& TrainOf(const W& w)
{
    // The object's real type is tested on every call, so the operations below can use the returned
    // reference without checking it again.
    auto* train = dynamic_cast<CKZRSYSTrain*>(&w.Object());
    if (!train)
        throw UnboundWrapperError();
    return *train;
}

// A NaN from a script stands for nothing: the value keeps its old state.
double Clamped(double value, double low, double high, double otherwise)
{
    // NaN has to be caught before the clamp: it compares false with both limits, so std::clamp
    // would hand it straight back. Infinities need no special case and end at a limit. With limits
    // 0 and 1 and an old value of 0.4, 1.7 gives 1 and NaN gives 0.4.
    return std::isnan(value) ? otherwise : std::clamp(value, low, high);
}

// A train is live when it has at least one car and has been placed. The position list and the horn
// depend on this, and scripts can ask for it themselves.
bool IsLive(const CKZRSYSTrain& train)
{
    return !train.cars.empty() && train.placed;
}

// Gives the script wrapper of any layout object, or None when the object is null, no runtime is
// running or the runtime returns an empty handle.
py::object WrapperOfObject(CKZRData* object)
{
    CScriptRuntime* runtime = CScriptRuntime::Running();
    if (!runtime || !object)
        return py::none();
    py::object wrapper = runtime->WrapObject(*object);
    return wrapper ? wrapper : py::none();
}

// Only cars that really are CKZRCar objects can have a wrapper. A null pointer and a car of
// another type both fail the cast and give None, so callers need no check of their own.
py::object WrapperOfCar(const std::shared_ptr<CTrainCar>& car)
{
    CScriptRuntime* runtime = CScriptRuntime::Running();
    auto* scripted = dynamic_cast<CKZRCar*>(car.get());
    if (!runtime || !scripted)
        return py::none();
    py::object wrapper = runtime->WrapperOf(scripted);
    return wrapper ? wrapper : py::none();
}

// The wrapper of the rail under the train's head when it is of that type.
py::object RailUnderHead(const CKZRSYSTrain& train, std::int32_t typeCode)
{
    CKZRData* rail = train.headPosition.object;
    // The null test comes first because the head may have no rail under it. The type code is
    // compared before wrapping, so a train on plain track answers None to both GetPoint and
    // GetTurntable.
    return rail && rail->typeCode == typeCode ? WrapperOfObject(rail) : py::none();
}

// Builds a new list of three numbers in the order x, y, z; a script that changes it does not move
// anything.
py::list Xyz(const Vec3d& at)
{
    py::list list;
    list.append(at.x);
    list.append(at.y);
    list.append(at.z);
    return list;
}

// The current camera mode, or null when the current id is not in the list.
CViewTrainCamera* CurrentMode(const CKZRSYSTrain& train)
{
    return Cameras::FindCameraMode(train, RunRecordOrBlank(train).cameraModeId);
}

// Applies one door command to every car of the train that scripts can address; cars of another
// type are skipped. Side and mode are passed on as the script gave them, and the flag chooses
// between opening and closing.
void DoorsOfEveryCar(CKZRSYSTrain& train, std::int32_t side, std::int32_t mode, bool open)
{
    for (const std::shared_ptr<CTrainCar>& car : train.cars)
        if (auto* scripted = dynamic_cast<CKZRCar*>(car.get()))
            open ? OpenCarDoorSide(*scripted, side, -1, mode) : CloseCarDoorSide(*scripted, side, -1, mode);
}

// The first entry of a kind in the walk ahead, or 0.
std::int32_t FirstAhead(CKZRSYSTrain& train, double distance, std::int32_t kind)
{
    // Written as a negated comparison so that NaN is turned away along with zero and negative
    // distances. The test distance <= 0 would let NaN through.
    if (!(distance > 0.0))
        return 0;
    std::vector<TrainForwardEntry> list;
    Motion::ListupForward(train, distance, list);
    // The first match in the order of the walk wins. An entry of the right kind without an object
    // is passed over, as it has no id to return, and the search goes on behind it.
    for (const TrainForwardEntry& entry : list)
        if (entry.kind == kind && entry.object)
            return entry.object->GetObjectId();
    return 0;
}

// A text argument that may be None (or anything else that is no text):
// null then.
const char* OptionalText(const py::object& value, std::string& holder)
{
    if (!py::isinstance<py::str>(value))
        return nullptr;
    // The returned pointer refers to the caller's holder, so it is good only while that string
    // lives and is not changed. An empty text gives a pointer to an empty string, not null, so
    // callers treat it as a text that was given.
    holder = value.cast<std::string>();
    return holder.c_str();
}

} // namespace

// The head's position as x, y, z, or an empty list for a train that is not live. It stands outside
// the unnamed namespace, so it can be called from elsewhere.
py::list TrainPositionList(const pyKZRTrain& wrapper)
{
    const CKZRSYSTrain& train = TrainOf(wrapper);
    return IsLive(train) ? Xyz(train.headPosition.point) : py::list();
}

namespace {

using TrainBinder = KzrapiBinder<py::class_<W, std::shared_ptr<W>>>;

// [SECTION] Cars and identity

void BindTrainIdentity(TrainBinder& b)
{
    // Plain values are read and written in the train's run record, while changes that involve more
    // than one value go to Motion or Drive. GetResourceType is registered twice, and pybind11
    // picks the number or the tag form by the argument's type.
    b.Def("GetCar",
          [](W& w, int index) {
              CKZRSYSTrain& train = TrainOf(w);
              // The check comes before the cast to an unsigned index, where -1 would turn into a
              // huge number. A train of three cars accepts 0 to 2; anything else reaches Python as
              // a RuntimeError.
              if (index < 0 || index >= train.GetCarCount())
                  throw std::runtime_error("ERROR : No Car");
              return WrapperOfCar(train.cars[static_cast<std::size_t>(index)]);
          })
        .Def("GetCarList",
             [](W& w) {
                 // Cars without a wrapper are left out here, while GetCar returns None for them.
                 // The list can therefore be shorter than GetNumberOfCars, and its positions then
                 // no longer match GetCar's indices.
                 py::list list;
                 for (const std::shared_ptr<CTrainCar>& car : TrainOf(w).cars)
                     if (py::object wrapper = WrapperOfCar(car); !wrapper.is_none())
                         list.append(wrapper);
                 return list;
             })
        .Def("GetNumberOfCars", [](W& w) { return TrainOf(w).GetCarCount(); })
        .Def("IsLive", [](W& w) { return IsLive(TrainOf(w)); })
        .Def("GetPoint", [](W& w) { return RailUnderHead(TrainOf(w), kTypeRailPoint); })
        .Def("GetTurntable", [](W& w) { return RailUnderHead(TrainOf(w), kTypeRailTurntable); })
        .Def("IsVisible", [](W& w) { return IsViewerVisible(TrainOf(w)); })
        .Def("SetVisible", [](W& w, bool on) { SetViewerVisible(TrainOf(w), on); })
        .Def("SplitTrain",
             [](W& w, int index) {
                 // A null result means that no new train was made, and the script gets 0 in place
                 // of an id.
                 CKZRSYSTrain* made = Motion::SplitTrain(TrainOf(w), index);
                 if (!made)
                     return 0;
                 // Scripts reach the new train from here on.
                 WrapperOfObject(made);
                 return made->GetObjectId();
             })
        .Def("GetSplitOrgID", [](W& w) { return RunRecordOrBlank(TrainOf(w)).splitSourceId; })
        .Def("GetSplitNewID", [](W& w) { return RunRecordOrBlank(TrainOf(w)).splitNewId; })
        .Def("GetTrainCode", [](W& w) { return RunRecordOrBlank(TrainOf(w)).typeCode; })
        .Def("SetTrainCode", [](W& w, std::int32_t code) { RunRecordOrBlank(TrainOf(w)).typeCode = code; })
        .Def("GetTrainNumber", [](W& w) { return std::string(RunRecordOrBlank(TrainOf(w)).trainNumber); })
        // None is refused by the argument's type (a TypeError), never read.
        .Def("SetTrainNumber", [](W& w, const std::string& text) { Drive::SetTrainNumberUtf8(TrainOf(w), text); })
        .Def("GetResourceType", [](W& w, std::int32_t id) { return Motion::GetResourceType(TrainOf(w), id); })
        .Def("GetResourceType",
             [](W& w, const std::string& tag) { return Motion::GetResourceType(TrainOf(w), std::string_view(tag)); })
        .Def("DisableUndergroundLight", [](W& w, bool on) { RunRecordOrBlank(TrainOf(w)).undergroundLightOff = on; })
        .Def("GetModuleUserEventFunction", [](W& w) { return GetUserEventModule(TrainOf(w)); });
}

// [SECTION] Speed, power and driving

void BindTrainDriving(TrainBinder& b)
{
    // The level is a share from 0 to 1. Setters that only store a value write the run record here;
    // those that go to Motion or Drive pass their argument on unchanged unless it is limited
    // below.
    b.Def("GetVoltage", [](W& w) { return RunRecordOrBlank(TrainOf(w)).factor; })
        .Def("SetVoltage",
             [](W& w, double level) {
                 TrainRunState& m = RunRecordOrBlank(TrainOf(w));
                 // A NaN puts the present level back, so the assignment then changes nothing.
                 // Levels outside the range end at 0 or 1.
                 m.factor = Clamped(level, 0.0, 1.0, m.factor);
             })
        .Def("SetTimerVoltage",
             [](W& w, double seconds, double level) {
                 // One NaN cancels the whole call: a time without a level, or a level without a
                 // time, gives no change to carry out.
                 if (std::isnan(seconds) || std::isnan(level))
                     return;
                 // Scripts give the time first, but the run takes the level first, so the two
                 // change places here. A call with -5 seconds and level 1.5 becomes level 1 over 0
                 // seconds; the time is limited to 3600.
                 Motion::SetTimerVoltage(TrainOf(w), std::clamp(level, 0.0, 1.0), std::clamp(seconds, 0.0, 3600.0));
             })
        .Def("AutoSpeedCTRL",
             [](W& w, double distance, double level) {
                 if (std::isnan(distance) || std::isnan(level))
                     return;
                 // The order is swapped here too. The distance has a lower limit of 1 but no upper
                 // one, so 0 and negative distances become 1 and a long one is kept.
                 Motion::AutoSpeed(TrainOf(w), std::clamp(level, 0.0, 1.0), std::max(distance, 1.0), false);
             })
        .Def("GetSpeed",
             [](W& w) {
                 const TrainRunState& m = RunRecordOrBlank(TrainOf(w));
                 // The speed is worked out from the level and the maximum, not stored: level 0.5
                 // with a maximum of 120 gives 60. Changing the maximum therefore changes this
                 // answer at once, even when the level stays the same.
                 return m.factor * m.maxSpeed;
             })
        .Def("GetMaxSpeed", [](W& w) { return RunRecordOrBlank(TrainOf(w)).maxSpeed; })
        .Def("SetMaxSpeed", [](W& w, double kmh) { Motion::SetMaxSpeed(TrainOf(w), kmh); })
        .Def("SetAutoSpeedMax", [](W& w, double value) { Motion::SetAutoSpeedMax(TrainOf(w), value); })
        .Def("SetAutoSpeedMin", [](W& w, double value) { Motion::SetAutoSpeedMin(TrainOf(w), value); })
        .Def("ResetAutoSpeedMax", [](W& w) { Motion::ResetAutoSpeedMax(TrainOf(w)); })
        .Def("ResetAutoSpeedMin", [](W& w) { Motion::ResetAutoSpeedMin(TrainOf(w)); })
        .Def("GetSpeedFactorACC", [](W& w) { return RunRecordOrBlank(TrainOf(w)).accFactor; })
        .Def("GetSpeedFactorBRK", [](W& w) { return RunRecordOrBlank(TrainOf(w)).brkFactor; })
        .Def("SetSpeedFactor", [](W& w, double acc, double brk) { Drive::SetSpeedFactor(TrainOf(w), acc, brk); })
        .Def("GetDirection", [](W& w) { return RunRecordOrBlank(TrainOf(w)).direction; })
        .Def("Turn", [](W& w) { Motion::Turn(TrainOf(w)); })
        .Def("GetInputMode", [](W& w) { return RunRecordOrBlank(TrainOf(w)).inputMode; })
        .Def("SetInputMode", [](W& w, int mode) { Drive::SetInputMode(TrainOf(w), mode); })
        .Def("GetDummyMode", [](W& w) { return RunRecordOrBlank(TrainOf(w)).dummyMode; })
        .Def("SetDummyMode", [](W& w, bool on) { Motion::SetDummyMode(TrainOf(w), on); })
        .Def("IsEnableCoupling", [](W& w) { return RunRecordOrBlank(TrainOf(w)).couplingEnabled; })
        .Def("SetEnableCoupling", [](W& w, bool on) { RunRecordOrBlank(TrainOf(w)).couplingEnabled = on; })
        .Def("IsEnableEndKey", [](W& w) { return RunRecordOrBlank(TrainOf(w)).endKeyEnabled; })
        .Def("SetEnableEndKey", [](W& w, bool on) { RunRecordOrBlank(TrainOf(w)).endKeyEnabled = on; })
        .Def("IsEnableHomeKey", [](W& w) { return RunRecordOrBlank(TrainOf(w)).homeKeyEnabled; })
        .Def("SetEnableHomeKey", [](W& w, bool on) { RunRecordOrBlank(TrainOf(w)).homeKeyEnabled = on; })
        // The train keeps the inverse: tilting off.
        .Def("GetTiltMode", [](W& w) { return !RunRecordOrBlank(TrainOf(w)).tiltDisabled; })
        .Def("SetTiltMode", [](W& w, bool on) { RunRecordOrBlank(TrainOf(w)).tiltDisabled = !on; })
        .Def("OpenDoor",
             [](W& w, std::int32_t side, std::int32_t mode) { DoorsOfEveryCar(TrainOf(w), side, mode, true); })
        .Def("CloseDoor",
             [](W& w, std::int32_t side, std::int32_t mode) { DoorsOfEveryCar(TrainOf(w), side, mode, false); })
        .Def("PlayHorn",
             [](W& w, int kind) {
                 CKZRSYSTrain& train = TrainOf(w);
                 // Kinds other than 0 and 1 are ignored without an error, and so is a horn on a
                 // train that has no cars or is not placed.
                 if ((kind == 0 || kind == 1) && IsLive(train))
                     Drive::PlayHorn(train, kind);
             })
        .Def("SetFixVolumeMode", [](W& w, bool on) { RunRecordOrBlank(TrainOf(w)).fixedVolume = on; })
        .Def("GetSoundPlayMode", [](W& w) { return RunRecordOrBlank(TrainOf(w)).soundPlayMode; })
        .Def("SetSoundPlayMode", [](W& w, int mode) { Drive::SetSoundPlayMode(TrainOf(w), mode); })
        .Def("GetSoundRange", [](W& w) { return static_cast<double>(TrainOf(w).soundRadius); })
        .Def("SetSoundRange", [](W& w, double range) {
            CKZRSYSTrain& train = TrainOf(w);
            // The radius belongs to the train itself and not to its run record. It is held between
            // 1 and 10000, and NaN keeps the old value. It is stored as a float, so a script that
            // sets 100.1 reads back about 100.09999847.
            train.soundRadius = static_cast<float>(Clamped(range, 1.0, 10000.0, train.soundRadius));
        });
}

// [SECTION] Notches

void BindTrainNotches(TrainBinder& b)
{
    // The getters read the run record; counts, notch numbers and factors being set go to Drive as
    // given. InitNotchSpeed is the exception among the writers, as it has Motion build the notch
    // table.
    b.Def("GetNotchACC", [](W& w) { return RunRecordOrBlank(TrainOf(w)).accNotches; })
        .Def("GetNotchBRK", [](W& w) { return RunRecordOrBlank(TrainOf(w)).brkNotches; })
        .Def("SetNotchACC", [](W& w, int count) { Drive::SetNotchACC(TrainOf(w), count); })
        .Def("SetNotchBRK", [](W& w, int count) { Drive::SetNotchBRK(TrainOf(w), count); })
        .Def("GetCurrentNotch", [](W& w) { return RunRecordOrBlank(TrainOf(w)).notch; })
        .Def("SetCurrentNotch", [](W& w, int notch) { Drive::SetCurrentNotch(TrainOf(w), notch); })
        .Def("GetNotchFactor", [](W& w, int notch) { return Drive::GetNotchFactor(TrainOf(w), notch); })
        .Def("SetNotchFactor", [](W& w, int notch, double factor) { Drive::SetNotchFactor(TrainOf(w), notch, factor); })
        .Def("SetNotchSpeed",
             [](W& w, int notch, double speed, double upper) { Drive::SetNotchSpeed(TrainOf(w), notch, speed, upper); })
        .Def("InitNotchSpeed", [](W& w) { Motion::BuildNotchTable(TrainOf(w)); });
}

// [SECTION] Cameras

void BindTrainCameras(TrainBinder& b)
{
    // ResetCameraMode is simply the choice of mode 1. LinkCameraMode hands on the opposite of the
    // script's flag, because the camera code takes it in the reverse sense; dropping the negation
    // would swap the two directions.
    b.Def("GetCameraMode", [](W& w) { return RunRecordOrBlank(TrainOf(w)).cameraModeId; })
        .Def("SetCameraMode", [](W& w, std::int32_t id) { Cameras::SetCameraMode(TrainOf(w), id); })
        .Def("ResetCameraMode", [](W& w) { Cameras::SetCameraMode(TrainOf(w), 1); })
        .Def("NextCameraMode", [](W& w) { Cameras::NextCameraMode(TrainOf(w)); })
        .Def("PrevCameraMode", [](W& w) { Cameras::PrevCameraMode(TrainOf(w)); })
        .Def("GetCameraModeTAG",
             [](W& w) -> py::object {
                 const char* tag = Cameras::GetCameraModeTAG(TrainOf(w));
                 // Both arms are made py::object because the conditional needs one common type. A
                 // null tag becomes None, while an empty one stays an empty string.
                 return tag ? py::object(py::str(tag)) : py::object(py::none());
             })
        .Def("SetCameraModeTAG",
             [](W& w, const py::object& tag) {
                 // Resolved before the tag is looked at, so a wrapper that is not bound to a train
                 // raises its error even when the tag is None.
                 CKZRSYSTrain& train = TrainOf(w);
                 std::string holder;
                 // Without a text the camera mode stays as it is. The holder is declared outside
                 // the condition so that the text outlives the call that reads it.
                 if (const char* text = OptionalText(tag, holder))
                     Cameras::SetCameraModeTAG(train, text);
             })
        .Def("ListupCameraMode",
             [](W& w) {
                 // The array has room for the largest number of modes, and only the first count
                 // entries are filled. The rest are still 0 and must not reach the list.
                 std::int32_t ids[Cameras::kMaxModes] = {};
                 const int count = Cameras::ListupCameraMode(TrainOf(w), ids);
                 py::list list;
                 for (int i = 0; i < count; ++i)
                     list.append(ids[i]);
                 return list;
             })
        .Def("LinkCameraMode",
             [](W& w, std::int32_t id, bool up) { return Cameras::LinkCameraMode(TrainOf(w), id, !up); })
        .Def("GetCameraModeParam",
             [](W& w, std::int32_t id) {
                 py::dict params;
                 const CViewTrainCamera* mode = Cameras::FindCameraMode(TrainOf(w), id);
                 // An unknown id gives an empty dictionary, which a script can test for as false.
                 if (!mode)
                     return params;
                 const TrainCameraDefinition& d = mode->definition;
                 // The key names differ from the fields: camera_type is the kind, org_type the
                 // anchor, offset_lock the offset flag and tag_disp the viewer flag.
                 // CreateUserCameraMode uses the same pairs the other way round, so a change to
                 // one side has to be made on the other.
                 params["cameraID"] = mode->id;
                 params["name"] = platform::Utf16ToUtf8(mode->name);
                 params["tag"] = mode->tag;
                 params["camera_type"] = d.kind;
                 params["org_type"] = d.anchor;
                 params["offset_type"] = d.offsetMode;
                 params["offset_lock"] = d.offsetFlag;
                 params["tag_disp"] = d.viewerFlag;
                 params["fx"] = d.eye.x;
                 params["fy"] = d.eye.y;
                 params["fz"] = d.eye.z;
                 params["ax"] = d.target.x;
                 params["ay"] = d.target.y;
                 params["az"] = d.target.z;
                 // Taken from the mode itself and not from its definition, unlike the eye and
                 // target values above.
                 params["fov"] = static_cast<double>(mode->fieldOfView);
                 return params;
             })
        .Def("CreateUserCameraMode",
             [](W& w, std::int32_t id, const py::object& name, const py::object& tag, std::int32_t cameraType,
                std::int32_t orgType, std::int32_t offsetType, bool offsetLock, bool tagDisp, double fx, double fy,
                double fz, double ax, double ay, double az, double fov) -> std::int32_t {
                 CKZRSYSTrain& train = TrainOf(w);
                 // Types are compared unsigned: a negative one counts as too large.
                 std::string nameText, tagText;
                 // Everything is checked before anything is created, and a refusal returns 0. Name
                 // and tag must be texts, though they may be empty. A camera type of -1 becomes
                 // 4294967295 and fails the test against 2. The angle test is negated so that NaN
                 // fails too; 10 and 220 themselves are accepted.
                 if (!OptionalText(name, nameText) || !OptionalText(tag, tagText) ||
                     static_cast<std::uint32_t>(cameraType) > 2 || static_cast<std::uint32_t>(orgType) > 2 ||
                     static_cast<std::uint32_t>(offsetType) > 1 || !(fov >= 10.0 && fov <= 220.0))
                     return 0;
                 TrainCameraDefinition definition;
                 // The definition carries 0, and the id the script asked for goes to
                 // CreateUserCameraMode as a separate argument.
                 definition.id = 0;
                 definition.tag = tagText.c_str();
                 definition.kind = cameraType;
                 definition.anchor = orgType;
                 definition.offsetMode = offsetType;
                 definition.offsetFlag = offsetLock;
                 definition.viewerFlag = tagDisp;
                 definition.eye = Vec3d{fx, fy, fz};
                 definition.target = Vec3d{ax, ay, az};
                 definition.fov = static_cast<float>(fov);
                 return Cameras::CreateUserCameraMode(train, id, definition, platform::Utf8ToUtf16(nameText));
             })
        .Def("DeleteUserCameraMode",
             [](W& w, std::int32_t id) { return Cameras::DeleteUserCameraMode(TrainOf(w), id); })
        .Def("GetCameraEnable", [](W& w, std::int32_t id) { return Cameras::GetCameraEnable(TrainOf(w), id); })
        .Def("SetCameraEnable", [](W& w, std::int32_t id, bool on) { Cameras::SetCameraEnable(TrainOf(w), id, on); })
        .Def("ResetCameraEnable", [](W& w) { Cameras::ResetCameraEnable(TrainOf(w)); })
        .Def("GetOffsetMode",
             [](W& w) {
                 const CViewTrainCamera* mode = CurrentMode(TrainOf(w));
                 // A script cannot tell a missing current mode from offset mode 0, as both give 0.
                 return mode ? static_cast<int>(mode->offset.GetOffsetMode()) : 0;
             })
        .Def("SetOffsetMode",
             [](W& w, int value) {
                 if (CViewTrainCamera* mode = CurrentMode(TrainOf(w)))
                     mode->offset.SetOffsetMode(value == 1 ? 1 : 0);
             })
        .Def("GetOffsetInputEnable",
             [](W& w) {
                 const CViewTrainCamera* mode = CurrentMode(TrainOf(w));
                 // The null test comes first, so the answer is false when the current id has no
                 // mode.
                 return mode && mode->offset.GetOffsetInputEnable() != 0;
             })
        .Def("SetOffsetInputEnable",
             [](W& w, bool on) {
                 if (CViewTrainCamera* mode = CurrentMode(TrainOf(w)))
                     mode->offset.SetOffsetInputEnable(on ? 1 : 0);
             })
        .Def("SetOffsetFBEnable", [](W& w, bool) { TrainOf(w); });
}

// [SECTION] Forward search

void BindTrainForwardSearch(TrainBinder& b)
{
    b.Def("ListupForward",
          [](W& w, double distance) {
              py::list list;
              CKZRSYSTrain& train = TrainOf(w);
              // As in FirstAhead, NaN, zero and negative distances are refused before the walk
              // starts; here the script gets an empty list.
              if (!(distance > 0.0))
                  return list;
              std::vector<TrainForwardEntry> entries;
              Motion::ListupForward(train, distance, entries);
              for (const TrainForwardEntry& entry : entries) {
                  pyKZRTrainSearchList item;
                  item.DATATYPE = entry.kind;
                  // The end of the track reports 0 even when its entry names an object, so scripts
                  // do not take that object for something found ahead. An entry without an object
                  // reports 0 as well.
                  item.UNITID = entry.object && entry.kind != TrainForwardEntry::kTrackEnd ? entry.object->GetObjectId()
                                                                                           : 0;
                  item.DISTANCE = entry.distance;
                  // Set only for a train whose end is 0. Points and other kinds give 0 whatever
                  // their end value is, so this field means something only together with DATATYPE.
                  item.FRONT = entry.kind == TrainForwardEntry::kTrain && entry.end == 0 ? 1 : 0;
                  // The cast copies the local item into a new Python object, so each list element
                  // stays valid after the loop moves on.
                  list.append(py::cast(item));
              }
              return list;
          })
        .Def("SearchForwardPointID",
             [](W& w, double distance) { return FirstAhead(TrainOf(w), distance, TrainForwardEntry::kPoint); })
        .Def("SearchForwardTrainID",
             [](W& w, double distance) { return FirstAhead(TrainOf(w), distance, TrainForwardEntry::kTrain); });
}

} // namespace

void BindTrainOperations(py::class_<W, std::shared_ptr<W>>& cls)
{
    // One binder serves all the groups and is passed to them by reference. Its deduced type has to
    // be the TrainBinder named above, or the calls would not compile.
    KzrapiBinder b(cls, "KZRTrain");
    BindTrainIdentity(b);
    BindTrainDriving(b);
    BindTrainNotches(b);
    BindTrainCameras(b);
    BindTrainForwardSearch(b);
}
