// The script operations of cameras, ATS points, emitters and motion paths.
// They read and set the objects' run-time state (never the layout's saved
// settings) and forward to the run's own operations.
//
// Index
//   [SECTION] Cameras
//   [SECTION] ATS points
//   [SECTION] Emitters
//   [SECTION] Motion paths
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

#include "core/base/text.h"
#include "layout/document/core/document.h"
#include "layout/objects/base/object/object_list.h"
#include "layout/objects/system/sys_ats.h"
#include "layout/objects/system/sys_camera.h"
#include "layout/objects/system/sys_emitter.h"
#include "layout/objects/system/sys_motion_path.h"
#include "layout/objects/trains/train.h"
#include "platform/encoding/utf.h"
#include "scripting/kzrapi_binding.h"
#include "scripting/script_runtime.h"
#include "scripting/wrap_bindings.h"
#include "scripting/wrap_objects.h"
#include "sim/ats_behaviour.h"
#include "sim/camera_run.h"
#include "sim/emitter_run.h"
#include "sim/motion_path_run.h"
#include "sim/run_states.h"
#include "sim/sim_view_runtime.h"
#include "viewer/viewer_world.h"

namespace py = pybind11;
using wrap_detail::Typed;

namespace {

// A script's number that is not finite counts as the fallback.
double Finite(double value, double fallback)
{
    // Has to run before std::clamp, which returns NaN unchanged because every comparison with NaN
    // is false.
    return std::isfinite(value) ? value : fallback;
}

// The viewer clock of the run, in seconds.
double RunNow()
{
    CScriptRuntime* runtime = CScriptRuntime::Running();
    // Without a run the clock reads 0, so callers need no check of their own.
    return runtime ? runtime->Now() : 0.0;
}

} // namespace

// [SECTION] Cameras

void BindCameraOperations(KzrapiClass<pyKZRCamera>& cls)
{
    using W = pyKZRCamera;
    // Outside a run the camera keeps nothing: reads give the record's
    // defaults and writes go nowhere.
    auto run = [](W& w) -> CameraRunState& { return RunRecordOrBlank(Typed<CKZRSYSCamera>(w)); };
    KzrapiBinder b(cls, "KZRCamera");
    // Each lambda keeps its own copy of run, which captures nothing, so the bindings stay valid
    // after this function returns.
    b.Def("GetFOV", [run](W& w) { return static_cast<double>(run(w).fieldOfView); })
        .Def("SetFOV",
             [run](W& w, double fov) {
                 // Out-of-range angles are clamped: 300 is stored as 270 and 2 as 5. NaN and the
                 // infinities count as 5, so even positive infinity gives the smallest angle, not
                 // the largest.
                 run(w).fieldOfView = static_cast<float>(std::clamp(Finite(fov, 5.0), 5.0, 270.0));
             })
        .Def("GetFocusTrainID",
             [](W& w) {
                 CKZRSYSCamera& camera = Typed<CKZRSYSCamera>(w);
                 CViewerWorld* world = ScriptRunWorld();
                 // The viewer's pointer goes through LiveTrain before it is used. No world and no
                 // train both give the script 0.
                 CKZRSYSTrain* train = world ? wrap_detail::LiveTrain(camera, world->GetFollowedTrain(&camera))
                                             : nullptr;
                 return train ? train->GetObjectId() : 0;
             })
        .Def("GetInViewMode", [run](W& w) { return run(w).switchOnApproach; })
        .Def("SetInViewMode", [run](W& w, bool on) { run(w).switchOnApproach = on; })
        .Def("GetOutViewMode", [run](W& w) { return run(w).returnToPrevious; })
        .Def("SetOutViewMode", [run](W& w, bool on) { run(w).returnToPrevious = on; })
        // Manual: the viewer's automatic choice leaves the camera alone.
        .Def("GetManualMode", [run](W& w, bool) { return run(w).tracing == 0; })
        .Def("SetManualMode", [run](W& w, bool on) { run(w).tracing = on ? 0 : 1; })
        .Def("GetParkedTrainAct", [run](W& w) { return run(w).stoppedTrains; })
        .Def("SetParkedTrainAct", [run](W& w, bool on) { run(w).stoppedTrains = on; })
        .Def("GetTraceMode", [run](W& w) { return run(w).trace; })
        .Def("SetTraceMode", [run](W& w, bool on) { run(w).trace = on; })
        .Def("GetTraceTailMode", [run](W& w) { return run(w).tail; })
        .Def("SetTraceTailMode", [run](W& w, bool on) { run(w).tail = on; })
        .Def("GetTraceRange", [run](W& w) { return run(w).traceRange; })
        .Def("SetTraceRange",
             [run](W& w, double range) {
                 CameraRunState& r = run(w);
                 r.traceRange = std::clamp(Finite(range, 1.0), 1.0, 2000.0);
                 // The square is stored beside the range and must be renewed with it: a range of
                 // 50 stores 2500. Code that writes traceRange alone would leave the two
                 // disagreeing.
                 r.traceRangeSquared = r.traceRange * r.traceRange;
             })
        .Def("GetTrainFilterID", [run](W& w) { return run(w).filterId; })
        .Def("SetTrainFilterID", [run](W& w, std::int32_t id) { run(w).filterId = id; })
        .Def("GetTrainFilterType", [run](W& w) { return run(w).filterType; })
        .Def("SetTrainFilterType", [run](W& w, std::int32_t type) { run(w).filterType = type; })
        .Def("GetTrainFilterMode", [run](W& w) { return run(w).filterMode; })
        .Def("SetTrainFilterMode", [run](W& w, std::int32_t mode) { run(w).filterMode = mode; })
        .Def("GetTrainFilterNumber", [run](W& w) { return run(w).filterNumberUtf8; })
        .Def("SetTrainFilterNumber",
             [](W& w, const std::string& number) {
                 CKZRSYSCamera& camera = Typed<CKZRSYSCamera>(w);
                 // An empty string changes nothing, so a script cannot clear the number filter
                 // this way.
                 if (number.empty())
                     return;
                 // The length is worked out by Utf8CutLength with a limit of 63, because a plain
                 // cut at a fixed byte could split a multi-byte character. Unlike the other train
                 // filters, this one is set through the run behaviour instead of by writing a
                 // field.
                 CCameraRunBehaviour::SetFilterNumberUtf8(camera, number.substr(0, Utf8CutLength(number, 63)));
             })
        .Def("ClearLocalOffset",
             [run](W& w) {
                 CKZRSYSCamera& camera = Typed<CKZRSYSCamera>(w);
                 const CameraRunState& r = run(w);
                 // The offset belongs to the camera object, while yaw and pitch come from the run
                 // record; outside a run they are the record's defaults.
                 camera.offset.ClearLocalOffset(Vec3d{0.0, r.yaw, r.pitch});
             })
        .Def("GetOffsetInputEnable", [run](W& w) { return run(w).offsetInput != 0; })
        .Def("SetOffsetInputEnable",
             [run](W& w, bool on) {
                 CKZRSYSCamera& camera = Typed<CKZRSYSCamera>(w);
                 CameraRunState& r = run(w);
                 r.offsetInput = on ? 1 : 0;
                 // The flag is held in two places: GetOffsetInputEnable reads the record, and the
                 // offset gets its own copy here. Outside a run the write to the record is lost,
                 // but the offset is still told.
                 camera.offset.SetOffsetInputEnable(r.offsetInput);
             })
        .Def("GetOffsetMode",
             [](W& w) { return static_cast<std::int32_t>(Typed<CKZRSYSCamera>(w).offset.GetOffsetMode()); })
        .Def("SetOffsetMode",
             [](W& w, std::int32_t mode) { Typed<CKZRSYSCamera>(w).offset.SetOffsetMode(mode == 1 ? 1 : 0); })
        .Def("SetOffsetFBEnable", [](W& w, bool) { Typed<CKZRSYSCamera>(w); });
}

// [SECTION] ATS points

namespace {

// text is compared with the operator string from the script; code is what SetFilterTokens receives
// in its place.
struct FilterOperator {
    const char* text;
    std::int32_t code;
};

// A new operator needs only a row here. Order does not matter, because whole strings are compared
// and "<" cannot match "<=".
constexpr FilterOperator kFilterOperators[] = {
    {"==", 0x9001}, {"!=", 0x900D}, {"<", 0x9002},  {">", 0x9003}, {"<=", 0x9004},
    {">=", 0x9005}, {"Z", 0x9006},  {"NZ", 0x9007}, {"&", 0x9008},
};

// Limits only the key. The value needs no limit, as a 64-bit integer written in decimal has at
// most 20 characters.
constexpr std::size_t kFilterKeyUnits = 259;

// Serves both SetStatusFilter and SetTrainFilter, with trainSlot choosing the slot. Both failures
// return before SetFilterTokens, so False means the earlier filter is still in place.
bool SetFilter(pyKZRATS& w, bool trainSlot, const std::string& key, const std::string& op, std::int64_t value)
{
    CKZRSYSATS& ats = Typed<CKZRSYSATS>(w);
    // The log entry has to name the method the script called, since both bindings end up here.
    const char* method = trainSlot ? "SetTrainFilter" : "SetStatusFilter";
    if (key.empty() || op.empty()) {
        wrap_detail::LogMessage(w, method, "param error");
        return false;
    }
    // The match is exact and case counts: "NZ" is found, but "nz" or "== " with a space ends in
    // "no command".
    const auto found = std::find_if(std::begin(kFilterOperators), std::end(kFilterOperators),
                                    [&](const FilterOperator& o) { return op == o.text; });
    if (found == std::end(kFilterOperators)) {
        wrap_detail::LogMessage(w, method, "no command");
        return false;
    }
    // The value travels as decimal text, so 10 is passed as "10". "Z" and "NZ" get the value in
    // the same way as the comparisons do.
    CATSRunBehaviour::SetFilterTokens(ats, trainSlot, found->code, ScriptTextUnits(key, kFilterKeyUnits),
                                      platform::Utf8ToUtf16(std::to_string(value)));
    return true;
}

void ResetFilter(pyKZRATS& w, int slot)
{
    // Assigning a fresh slot puts all its fields back to their defaults at once. slot is used as
    // an index without a test, so callers must pass one of the ATSRunState slot constants.
    RunRecordOrBlank(Typed<CKZRSYSATS>(w)).slots[slot] = ATSFilterSlot{};
}

} // namespace

void BindATSOperations(KzrapiClass<pyKZRATS>& cls)
{
    using W = pyKZRATS;
    KzrapiBinder b(cls, "KZRATS");
    // The ATS's record in the run; outside a run a blank one.
    auto run = [](W& w) -> ATSRunState& { return RunRecordOrBlank(Typed<CKZRSYSATS>(w)); };
    b.Def("Exec",
          [](W& w, std::int32_t trainId, bool forward) {
              CKZRSYSATS& ats = Typed<CKZRSYSATS>(w);
              const CKZRDataList* list = ats.document ? ats.document->GetObjectList() : nullptr;
              // The sign is tested before the cast, because -1 would become the id 4294967295. A
              // missing document gives a null list and ends in the same "no train" answer as an
              // unknown id.
              CKZRData* object = list && trainId > 0 ? list->FindById(static_cast<std::uint32_t>(trainId)) : nullptr;
              // Ids are looked up in the list of all objects, so a valid id may belong to
              // something that is not a train. Such an object is refused like a missing one.
              auto* train = object && object->typeCode == kTypeSysTrain ? dynamic_cast<CKZRSYSTrain*>(object) : nullptr;
              if (!train) {
                  wrap_detail::LogMessage(w, "Exec", "no train");
                  return false;
              }
              // The script chooses the direction here, whereas ExecDirect passes no train and a
              // fixed forward direction.
              return CATSRunBehaviour::Exec(ats, train, forward, true);
          })
        .Def("ExecDirect", [](W& w) { return CATSRunBehaviour::Exec(Typed<CKZRSYSATS>(w), nullptr, true, true); })
        .Def("GetForward", [run](W& w) { return run(w).triggerForward != 0 ? 1 : 0; })
        .Def("GetReceiveTire", [run](W& w) { return run(w).receivedBogie; })
        .Def("GetTrain", [run](W& w) { return wrap_detail::TrainWrapper(Typed<CKZRSYSATS>(w), run(w).lastTrain); })
        .Def("GetTrainID", [run](W& w) { return run(w).heldTrainId; })
        .Def("GetSNSMode", [run](W& w) { return run(w).bogieCondition; })
        .Def("SetSNSMode", [run](W& w, std::int32_t mode) { run(w).bogieCondition = std::clamp(mode, 0, 2); })
        .Def("SetTrainFilterID",
             [](W& w, std::int32_t id) {
                 CKZRSYSATS& ats = Typed<CKZRSYSATS>(w);
                 // 0 is the one value that clears the filter. A negative id, an unknown id or the
                 // id of another kind of object leaves the present filter as it is, without a log
                 // entry.
                 if (id == 0) {
                     CATSRunBehaviour::ClearTrainFilter(ats);
                     return;
                 }
                 const CKZRDataList* list = ats.document ? ats.document->GetObjectList() : nullptr;
                 const CKZRData* object = list && id > 0 ? list->FindById(static_cast<std::uint32_t>(id)) : nullptr;
                 if (object && object->typeCode == kTypeSysTrain)
                     CATSRunBehaviour::SetTrainFilter(ats, static_cast<std::uint32_t>(id));
             })
        .Def("SetTrainFilterType",
             [](W& w, std::int32_t code) {
                 // The same SetTrainFilter takes either a train's id or, as here, a class joined
                 // to kATSFilterTrainClass. The mask keeps the low four bits, so 18 becomes 2 and
                 // -1 becomes 15, and no script value reaches the higher bits.
                 CATSRunBehaviour::SetTrainFilter(Typed<CKZRSYSATS>(w),
                                                  kATSFilterTrainClass | (static_cast<std::uint32_t>(code) & 0xF));
             })
        .Def("SetStatusFilter", [](W& w, const std::string& key, const std::string& op,
                                   std::int64_t value) { return SetFilter(w, false, key, op, value); })
        .Def("SetTrainFilter", [](W& w, const std::string& key, const std::string& op,
                                  std::int64_t value) { return SetFilter(w, true, key, op, value); })
        .Def("ResetStatusFilter", [](W& w) { ResetFilter(w, ATSRunState::kCommonFilter); })
        .Def("ResetTrainFilter", [](W& w) { ResetFilter(w, ATSRunState::kTrainFilter); });
}

// [SECTION] Emitters

void BindEmitterOperations(KzrapiClass<pyKZREmitter>& cls)
{
    using W = pyKZREmitter;
    KzrapiBinder b(cls, "KZREmitter");
    // Outside a run the emitter keeps nothing: reads give the record's
    // defaults and writes go nowhere.
    auto record = [](W& w) -> EmitterRunState& { return RunRecordOrBlank(Typed<CKZRSYSEmitter>(w)); };
    // Start and Stop only switch the stopped flag and leave the rest of the record alone, so the
    // create factor survives a stop. Kick works on the emitter itself and does not look at the
    // flag here.
    b.Def("Start", [record](W& w) { record(w).stopped = false; })
        .Def("Stop", [record](W& w) { record(w).stopped = true; })
        .Def("Kick", [](W& w) { KickEmitter(Typed<CKZRSYSEmitter>(w)); })
        .Def("GetPCreateFactor", [record](W& w) { return record(w).createFactor; })
        .Def("SetPCreateFactor", [record](W& w, double factor) {
            // Values outside 0 to 1 are ignored, not clamped: 1.5 leaves the earlier factor in
            // place. NaN fails both comparisons, so it needs no test of its own.
            if (factor >= 0.0 && factor <= 1.0)
                record(w).createFactor = factor;
        });
}

// [SECTION] Motion paths

void BindMotionPathOperations(KzrapiClass<pyKZRMotionPath>& cls)
{
    using W = pyKZRMotionPath;
    using Run = CMotionPathRunBehaviour;
    // path gives the object for operations that CMotionPathRunBehaviour carries out, while record
    // below gives the run state for fields that are read or set directly.
    auto path = [](W& w) -> CKZRSYSMotionPath& { return Typed<CKZRSYSMotionPath>(w); };
    // Outside a run the path keeps nothing: reads give the record's
    // defaults and writes go nowhere.
    auto record = [](W& w) -> MotionPathRunState& { return RunRecordOrBlank(Typed<CKZRSYSMotionPath>(w)); };
    // Times from scripts: a value that is not finite sets 0.
    auto seconds = [](double value, double scale) { return Finite(value, 0.0) * scale; };
    // The behaviour receives times in seconds. Setters whose names end in S pass the number with
    // scale 1, the others take milliseconds and scale by 0.001, so SetWaitTime(1500) and
    // SetWaitTimeS(1.5) mean the same.
    KzrapiBinder b(cls, "KZRMotionPath");
    // RunNow is read inside the lambda, so the clock is that of the script's call and not of the
    // binding. Start, Wait, Pause and Resume hand it on; Stop needs no time.
    b.Def("Start", [path](W& w) { Run::Start(path(w), RunNow()); })
        .Def("Stop", [path](W& w) { Run::Stop(path(w)); })
        .Def("Wait", [path](W& w) { Run::Wait(path(w), RunNow()); })
        .Def("Pause", [path](W& w) { Run::Pause(path(w), RunNow()); })
        .Def("Resume", [path](W& w) { Run::Resume(path(w), RunNow()); })
        .Def("InitTragetPos", [path](W& w) { Run::ResetTargetPlacement(path(w)); })
        .Def("GetLength", [path](W& w) { return static_cast<double>(path(w).GetLength()); })
        .Def("GetMotionTime", [record](W& w) { return record(w).motionTime; })
        .Def("GetWaitTime", [record](W& w) { return record(w).waitTime; })
        .Def("GetStartTime", [record](W& w) { return record(w).startTime; })
        .Def("SetMotionTime", [path, seconds](W& w, double ms) { Run::SetMotionTime(path(w), seconds(ms, 0.001)); })
        .Def("SetWaitTime", [path, seconds](W& w, double ms) { Run::SetWaitTime(path(w), seconds(ms, 0.001)); })
        .Def("SetMotionTimeS", [path, seconds](W& w, double s) { Run::SetMotionTime(path(w), seconds(s, 1.0)); })
        .Def("SetWaitTimeS", [path, seconds](W& w, double s) { Run::SetWaitTime(path(w), seconds(s, 1.0)); })
        .Def("SetStartTime",
             [path, seconds](W& w, double ms) { Run::SetStartTime(path(w), RunNow(), seconds(ms, 0.001)); })
        .Def("SetStartTimeS",
             [path, seconds](W& w, double s) { Run::SetStartTime(path(w), RunNow(), seconds(s, 1.0)); })
        .Def("GetOffset", [record](W& w) { return static_cast<double>(record(w).offsetAngle); })
        .Def("SetOffset",
             [record](W& w, double angle) {
                 // The angle is clamped and does not wrap: 400 is stored as 360, not 40, and -10
                 // as 0. A value that is not finite counts as 0.
                 record(w).offsetAngle = static_cast<float>(std::clamp(Finite(angle, 0.0), 0.0, 360.0));
             })
        .Def("GetTargetID",
             [record](W& w) {
                 const MotionPathRunState& run = record(w);
                 // The pointer decides, not the stored id: while no target object is set the
                 // script gets 0, even if targetId still holds a number.
                 return run.target ? run.targetId : 0;
             })
        .Def("SetTargetID", [path](W& w, std::int32_t id) { return Run::SetTargetId(path(w), id); })
        .Def("ResetTargetID",
             [record](W& w) {
                 MotionPathRunState& run = record(w);
                 // Pointer and id are cleared together, so that code reading either one sees that
                 // there is no target.
                 run.target = nullptr;
                 run.targetId = 0;
             })
        .Def("SetNextMode", [record](W& w, std::int32_t mode) { record(w).endAction = mode; })
        .Def("SetNextMode", [record](W& w) { return record(w).endAction; });
}
