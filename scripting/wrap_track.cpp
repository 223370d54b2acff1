// The script operations of points, signals, turntables, level crossings and
// bells. They read and set the objects' run-time state and forward to the
// run's own operations, so a script switches a point exactly as a command
// or the user does.
//
// Index
//   [SECTION] Shared helpers
//   [SECTION] Points
//   [SECTION] Signals
//   [SECTION] Turntables
//   [SECTION] Level crossings
//   [SECTION] Bells
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "layout/document/core/document.h"
#include "layout/objects/base/models/layout_resources.h"
#include "layout/objects/base/object/object_list.h"
#include "layout/objects/structures/structure_crossing.h"
#include "layout/objects/system/sys_bell.h"
#include "layout/objects/track/rail_point.h"
#include "layout/objects/track/rail_signal.h"
#include "layout/objects/track/rail_turntable.h"
#include "layout/objects/trains/train.h"
#include "layout/parts/parts.h"
#include "scripting/kzrapi_binding.h"
#include "scripting/script_runtime.h"
#include "scripting/wrap_bindings.h"
#include "scripting/wrap_objects.h"
#include "sim/crossing_run.h"
#include "sim/run_states.h"
#include "sim/track_run.h"

namespace py = pybind11;
using wrap_detail::Typed;

// [SECTION] Shared helpers

namespace wrap_detail {

// Logs a message for a script method under the wrapper's own name, or as "Data" when that name is
// empty. Both arms of the choice are turned into string views, so the text stays in the wrapper
// and no string is copied for the call.
void LogMessage(const pyKZRData& wrapper, const char* method, const char* message)
{
    CKZRData& object = wrapper.Object();
    const std::string& name = wrapper.GetNAME();
    LogScriptMethod(name.empty() ? std::string_view("Data") : std::string_view(name), object.GetObjectId(), method,
                    message);
}

// Turns a train pointer that may be stale into one that can be used. The given pointer is only
// compared with the objects of the owner's document and never followed, so a train that has been
// removed gives null. The cost is one lookup for each listed object up to the match.
CKZRSYSTrain* LiveTrain(const CKZRData& owner, const CKZRSYSTrain* train)
{
    if (!train || !owner.document)
        return nullptr;
    const CKZRDataList* list = owner.document->GetObjectList();
    if (!list)
        return nullptr;
    for (std::size_t i = 0, n = list->GetCount(); i < n; ++i) {
        CKZRData* object = list->FindById(list->GetIdAt(i));
        // The cast is made on the pointer that came from the list. Casting the argument instead
        // would read the object's type through a pointer not yet known to be alive.
        if (object == train)
            return dynamic_cast<CKZRSYSTrain*>(object);
    }
    return nullptr;
}

// Gives Python the wrapper of a train, or None when the train is null, is no longer in the
// document, or no script runtime is running. The train goes through LiveTrain first, so the
// runtime is never asked about a stale pointer.
py::object TrainWrapper(const CKZRData& owner, const CKZRSYSTrain* train)
{
    CKZRSYSTrain* live = LiveTrain(owner, train);
    CScriptRuntime* runtime = CScriptRuntime::Running();
    if (!live || !runtime)
        return py::none();
    py::object wrapper = runtime->WrapperOf(live);
    // An empty py::object is a null handle and not a Python value, so it is replaced by None
    // before it can reach a script.
    return wrapper ? wrapper : py::none();
}

} // namespace wrap_detail

namespace {

// A script's number that is not finite counts as the fallback.
double ToFiniteOr(double value, double fallback)
{
    return std::isfinite(value) ? value : fallback;
}

} // namespace

// [SECTION] Points

void BindPointOperations(KzrapiClass<pyKZRPoint>& cls)
{
    using W = pyKZRPoint;
    KzrapiBinder b(cls, "KZRPoint");
    // The getters read the point directly, while both writers go through the same run operation.
    // SetBranch passes false with the script's branch number; SwitchBranch passes true with a
    // fixed 0.
    b.Def("GetBranch", [](W& w) { return Typed<CKZRRailPoint>(w).routeSetting; })
        .Def("GetCountOfBranch", [](W& w) { return Typed<CKZRRailPoint>(w).HighestBranch(); })
        .Def("SetBranch",
             [](W& w, std::int32_t branch) { CPointRunBehaviour::SetBranch(Typed<CKZRRailPoint>(w), false, branch); })
        .Def("SwitchBranch", [](W& w) { CPointRunBehaviour::SetBranch(Typed<CKZRRailPoint>(w), true, 0); });
}

// [SECTION] Signals

void BindSignalOperations(KzrapiClass<pyKZRSignal>& cls)
{
    using W = pyKZRSignal;
    KzrapiBinder b(cls, "KZRSignal");
    // A slot the signal does not have reads 0, as the other index-taking
    // getters answer.
    b.Def("GetStat", [](W& w, std::int32_t slot) {
         const CKZRRailSignal& signal = Typed<CKZRRailSignal>(w);
         // The range is tested before the array is indexed because a script can pass any integer.
         // Slot -1 and slot kSlots both read 0, and the last real slot is kSlots - 1.
         return slot >= 0 && slot < CSignalRunBehaviour::kSlots ? signal.aspectSlots[slot] : 0;
     }).Def("SetStat", [](W& w, std::int32_t slot, std::int32_t status) {
        CSignalRunBehaviour::SetSignalState(Typed<CKZRRailSignal>(w), slot, status);
    });
}

// [SECTION] Turntables

namespace {

// The train on the bridge, found by the id the bridge keeps: null when no
// train of the layout has that id any more, or when the one that has it now
// is not the train the bridge took (a new train in a removed one's place).
CKZRSYSTrain* CarriedTrain(const CKZRRailTurntable& turntable)
{
    const TurntableBridgeRun& b = turntable.bridge;
    const CKZRDataList* list = turntable.document ? turntable.document->GetObjectList() : nullptr;
    // An id of 0 counts as no train, so the list is not searched for it.
    if (!b.carriedTrain || b.carriedTrainId == 0 || !list)
        return nullptr;
    CKZRData* object = list->FindById(static_cast<std::uint32_t>(b.carriedTrainId));
    // The id finds the candidate and the pointer comparison confirms it. Both are needed: the kept
    // pointer alone may be stale, and the id alone may by now belong to another train. Only the
    // object from the list is cast.
    return object == b.carriedTrain ? dynamic_cast<CKZRSYSTrain*>(object) : nullptr;
}

// Bit 0 turning, bit 1 a train on it, bit 2 that train does not fit.
std::int32_t TurntableStat(CKZRRailTurntable& turntable)
{
    // The parts are combined bit by bit. A turning bridge with a train that fits gives 1 + 2 = 3,
    // and a resting one with a train that does not fit gives 2 + 4 = 6. Bit 2 never appears
    // without bit 1, as CanTurn is only asked once a carried train has been found.
    std::int32_t stat = turntable.turnDirection != 0 ? 1 : 0;
    if (CarriedTrain(turntable)) {
        stat |= 2;
        if (!CTurntableRunBehaviour::CanTurn(turntable))
            stat |= 4;
    }
    return stat;
}

} // namespace

void BindTurntableOperations(KzrapiClass<pyKZRTurntable>& cls)
{
    using W = pyKZRTurntable;
    KzrapiBinder b(cls, "KZRTurntable");
    b.Def("GetMaxRails",
          [](W& w) {
              const CKZRRailTurntable& turntable = Typed<CKZRRailTurntable>(w);
              const double angle = turntable.part ? ToFiniteOr(turntable.part->stopAngle, 0.0) : 0.0;
              // The number of stops in a full circle, cut down to a whole number: a stop angle of
              // 15 gives 24, and 7 gives 51. A missing part, or an angle that is zero, negative or
              // not finite, gives 0. The cap of a million keeps a tiny angle from producing a
              // quotient too large for the 32-bit cast.
              return angle > 0.0 ? static_cast<std::int32_t>(std::min(360.0 / angle, 1.0e6)) : 0;
          })
        .Def("GetTurntablePos", [](W& w) { return CTurntableRunBehaviour::GetStop(Typed<CKZRRailTurntable>(w)); })
        .Def(
            "SetTurntablePos",
            [](W& w, std::int32_t stop) { CTurntableRunBehaviour::SetTurntablePos(Typed<CKZRRailTurntable>(w), stop); })
        // One stop at a time, whatever the count.
        .Def("MoveTurntable",
             [](W& w, std::int32_t steps) {
                 // The sign of the count is what survives: 5 becomes 1, -3 becomes -1, and 0 is
                 // passed on as 0.
                 CTurntableRunBehaviour::MoveTurntable(Typed<CKZRRailTurntable>(w), std::clamp(steps, -1, 1));
             })
        .Def("MoveTurntablePos",
             [](W& w, std::int32_t stop) {
                 CKZRRailTurntable& turntable = Typed<CKZRRailTurntable>(w);
                 // Stops run from 0 to three times the division count less one, so 12 divisions
                 // allow 0 to 35. The product is formed in 64 bits because it could overflow 32,
                 // and the outer max keeps the upper bound from falling below the lower one when
                 // the count is 0.
                 const std::int64_t highest = std::max<std::int64_t>(
                     3 * static_cast<std::int64_t>(turntable.divisionCount) - 1, 0);
                 // The cast back to 32 bits cannot lose anything, since the result is either 0 or
                 // no larger than the stop that was passed in.
                 const auto target = static_cast<std::int32_t>(std::clamp<std::int64_t>(stop, 0, highest));
                 // The step is counted from the stop the bridge is heading for, not from where it
                 // stands now. With 12 divisions and a target of 30, a request for 40 is limited
                 // to 35 and moves by 5. A request for the present target starts no move.
                 if (target != turntable.bridge.targetStop)
                     CTurntableRunBehaviour::MoveTurntable(turntable, target - turntable.bridge.targetStop);
             })
        .Def("GetStat", [](W& w) { return TurntableStat(Typed<CKZRRailTurntable>(w)); })
        .Def("IsExistTrain",
             [](W& w) {
                 CKZRRailTurntable& turntable = Typed<CKZRRailTurntable>(w);
                 return CarriedTrain(turntable) != nullptr;
             })
        .Def("GetTrain",
             [](W& w) {
                 CKZRRailTurntable& turntable = Typed<CKZRRailTurntable>(w);
                 // CarriedTrain's answer goes through TrainWrapper, so an empty bridge reads as
                 // None.
                 return wrap_detail::TrainWrapper(turntable, CarriedTrain(turntable));
             })
        .Def("TrainIn", [](W& w) {
            CKZRRailTurntable& turntable = Typed<CKZRRailTurntable>(w);
            // An empty bridge answers true as well; the answer is false only while a train is
            // carried and CanTurn refuses it.
            return !CarriedTrain(turntable) || CTurntableRunBehaviour::CanTurn(turntable);
        });
}

// [SECTION] Level crossings

namespace {

// Unit counts that the SetWave operations below hand to ScriptTextUnits together with the tag.
// Crossings and bells have different ones, so the two are not interchangeable.
constexpr std::size_t kCrossingWaveTagUnits = 63;
constexpr std::size_t kBellTagUnits = 259;

// Number and tag are stored together, so each call replaces both. SetWave with a number clears an
// earlier tag, and SetWave with a tag sets the number to 0.
void SetCrossingWave(pyKZRCrossing& w, std::int32_t id, const std::u16string& tag)
{
    CKZRStructureCrossingQJ& crossing = Typed<CKZRStructureCrossingQJ>(w);
    crossing.soundId = id;
    crossing.soundName = tag;
    crossing.wave = FindLayoutSound(crossing, id, tag);
    // Set whatever the lookup returned, because the lookup for this number and tag has now been
    // made.
    crossing.waveLookedUp = true;
}

} // namespace

void BindCrossingOperations(KzrapiClass<pyKZRCrossing>& cls)
{
    using W = pyKZRCrossing;
    using Run = CCrossingRunBehaviour;
    KzrapiBinder b(cls, "KZRCrossing");
    b.Def("GetCrossingStatus", [](W& w) { return Typed<CKZRStructureCrossingQJ>(w).status; })
        .Def("SetCrossingStatus",
             [](W& w, std::int32_t status) { Run::SetCrossingStatus(Typed<CKZRStructureCrossingQJ>(w), status); })
        .Def("GetCrossingSign", [](W& w) { return Typed<CKZRStructureCrossingQJ>(w).directionDisplay; })
        .Def("SetCrossingSign",
             [](W& w, std::int32_t sign) { Run::SetDirectionDisplay(Typed<CKZRStructureCrossingQJ>(w), sign); })
        .Def("GetCrossingTime",
             [](W& w) {
                 const CKZRStructureCrossingQJ& crossing = Typed<CKZRStructureCrossingQJ>(w);
                 // Starting from 0 makes an empty or all-negative set of times read 0, and a NaN
                 // is passed over because it compares greater than nothing. Times of 2.5, 4 and 3
                 // give 4.
                 double longest = 0.0;
                 for (double t : crossing.elementTimes)
                     if (t > longest)
                         longest = t;
                 return longest;
             })
        .Def("SetCrossingTime",
             [](W& w, double seconds) { Run::SetDurations(Typed<CKZRStructureCrossingQJ>(w), seconds); })
        .Def("GetAutoSignStatus",
             [](W& w, std::int32_t index) {
                 const CKZRStructureCrossingQJ& crossing = Typed<CKZRStructureCrossingQJ>(w);
                 // There are two counters, 0 and 1; another index reads 0 here and is ignored by
                 // the two operations that change them.
                 return index == 0 || index == 1 ? crossing.directionCounters[index] : 0;
             })
        .Def("IncAutoSignStatus",
             [](W& w, std::int32_t index) {
                 CKZRStructureCrossingQJ& crossing = Typed<CKZRStructureCrossingQJ>(w);
                 // The count stops at the largest 32-bit value, as going past it would be signed
                 // overflow, which C++ leaves undefined.
                 if ((index == 0 || index == 1) && crossing.directionCounters[index] < INT32_MAX)
                     ++crossing.directionCounters[index];
             })
        .Def("DecAutoSignStatus",
             [](W& w, std::int32_t index) {
                 CKZRStructureCrossingQJ& crossing = Typed<CKZRStructureCrossingQJ>(w);
                 // The count stops at 0, so a surplus decrement leaves no debt: one increment, two
                 // decrements and another increment end at 1.
                 if ((index == 0 || index == 1) && crossing.directionCounters[index] > 0)
                     --crossing.directionCounters[index];
             })
        .Def("ResetAutoSignStatus",
             [](W& w) {
                 CKZRStructureCrossingQJ& crossing = Typed<CKZRStructureCrossingQJ>(w);
                 crossing.directionCounters[0] = crossing.directionCounters[1] = 0;
             })
        .Def("SetWave",
             [](W& w, const std::string& tag) {
                 if (tag.empty()) {
                     // The result is dropped. The call makes an empty tag go through the same
                     // access to the wrapped crossing as a real one, before the message is logged
                     // and the old sound is left as it was.
                     Typed<CKZRStructureCrossingQJ>(w);
                     wrap_detail::LogMessage(w, "SetWave", "no tag");
                     return;
                 }
                 SetCrossingWave(w, 0, ScriptTextUnits(tag, kCrossingWaveTagUnits));
             })
        .Def("SetWave", [](W& w, std::int32_t id) { SetCrossingWave(w, id, {}); });
}

// [SECTION] Bells

namespace {

// The bell's record in the run. Outside a run the bell keeps nothing: reads
// give the record's defaults and writes go nowhere.
BellRunState& BellRecord(pyKZRBell& w)
{
    return RunRecordOrBlank(Typed<CKZRSYSBell>(w));
}

// Replaces number and tag together, as for crossings, but in the bell's run record instead of the
// layout object. The bell itself is still needed, because the sound is looked up from it.
void SetBellWave(pyKZRBell& w, std::int32_t id, const std::u16string& tag)
{
    CKZRSYSBell& bell = Typed<CKZRSYSBell>(w);
    BellRunState& run = BellRecord(w);
    run.soundId = id;
    run.soundName = tag;
    run.wave = FindLayoutSound(bell, id, tag);
    // The first frame still looks the sound up again (with this number or
    // tag) and starts a bell that plays by itself.
}

} // namespace

void BindBellOperations(KzrapiClass<pyKZRBell>& cls)
{
    using W = pyKZRBell;
    KzrapiBinder b(cls, "KZRBell");
    // Play and Stop act on the bell through its run behaviour; the other settings are read and
    // written straight in its record. The range is held between 1 and 10000, so 0.2 becomes 1 and
    // 50000 becomes 10000, while any value that is not finite becomes 1.
    b.Def("Play", [](W& w) { CBellRunBehaviour::Play(Typed<CKZRSYSBell>(w)); })
        .Def("Stop", [](W& w) { CBellRunBehaviour::Stop(Typed<CKZRSYSBell>(w)); })
        .Def("IsPlay", [](W& w) { return BellRecord(w).playing; })
        .Def("GetSound3D", [](W& w) { return BellRecord(w).sound3D; })
        .Def("SetSound3D", [](W& w, bool on) { BellRecord(w).sound3D = on; })
        .Def("GetSoundLoop", [](W& w) { return BellRecord(w).loop; })
        .Def("SetSoundLoop", [](W& w, bool on) { BellRecord(w).loop = on; })
        .Def("GetSoundRange", [](W& w) { return BellRecord(w).audibleRadius; })
        .Def("SetSoundRange",
             [](W& w, double range) {
                 // A NaN is no range: the nearest end.
                 BellRecord(w).audibleRadius = std::clamp(ToFiniteOr(range, 1.0), 1.0, 10000.0);
             })
        .Def("SetWave",
             [](W& w, const std::string& tag) {
                 // An empty tag is logged and changes nothing, so the present sound stays. To
                 // choose a sound by number, a script uses the integer overload below.
                 if (tag.empty()) {
                     Typed<CKZRSYSBell>(w);
                     wrap_detail::LogMessage(w, "SetWave", "no tag");
                     return;
                 }
                 SetBellWave(w, 0, ScriptTextUnits(tag, kBellTagUnits));
             })
        .Def("SetWave", [](W& w, std::int32_t id) { SetBellWave(w, id, {}); });
}
