/*
 * Detects trains at an ATS and carries out what the ATS is set to do. OnInit copies the object's
 * settings into a run record, and the rest works on that record, so the layout's settings are not
 * altered by a run. A frame goes from BeginFrame through detection and Exec to EndFrame. Exec
 * holds the train, tests the filters, then either posts the commands of a classic ATS and applies
 * its status operations, or starts a program run that Frame goes on stepping. The hold,
 * heldTrainId, ties these steps together: while it is set, Exec refuses further trains.
 */
#include "sim/ats_behaviour.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <limits>
#include <optional>
#include <span>
#include <string>

#include "content/cars/car.h"
#include "core/math/geometry.h"
#include "core/math/virtual_data.h"
#include "layout/document/core/document.h"
#include "layout/objects/base/ats/ats_log.h"
#include "layout/objects/base/ats/ats_param_tokens.h"
#include "layout/objects/base/object/layout_object.h"
#include "layout/objects/base/object/object_list.h"
#include "layout/objects/system/ats_commands.h"
#include "layout/objects/system/sys_ats.h"
#include "layout/objects/trains/train.h"
#include "sim/ats_executor.h"
#include "sim/code_table.h"
#include "sim/command_params.h"
#include "sim/object_run_record.h"
#include "sim/run_line_sink.h"
#include "sim/run_states.h"
#include "sim/run_world.h"
#include "sim/sim_run.h"

namespace {

constexpr double kDegreesToRadiansATS = 3.14159265358979323846 / 180.0;

// Object types a classic ATS posts commands to (besides the layout and the
// detected train).
constexpr std::int32_t kDispatchTypes[] = {0x1002, 0x1003, 0x1004, 0x2003, 0x3003, 0x3004, 0x3005, 0x3007, 0x3009};

double Dot(const Vec3d& a, const Vec3d& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

// A car's position: its first body node, or the middle of its tires before
// the body is placed.
Vec3d CarPosition(const CTrainCar& car)
{
    // The cast picks out the cars that have a body tree. Other cars, and those whose body node is
    // not there yet, fall through to the point halfway between their two tire positions.
    if (const auto* full = dynamic_cast<const CKZRCar*>(&car))
        if (const CKZRCarNode* body = full->GetList(CKZRCar::kBodyTree))
            return Vec3d{body->position[0], body->position[1], body->position[2]};
    return (car.tirePositions[0].point + car.tirePositions[1].point) * 0.5;
}

// The front bogie is the first tire position of the first car and the rear one the second of the
// last car. Both functions need a train with at least one car, so callers test for an empty list
// first.
Vec3d FrontBogie(const CKZRSYSTrain& train)
{
    return train.cars.front()->tirePositions[0].point;
}

Vec3d RearBogie(const CKZRSYSTrain& train)
{
    return train.cars.back()->tirePositions[1].point;
}

CVirtualDataTable* CommonTable(const CKZRSYSATS& ats)
{
    return ats.document ? ats.document->GetCommonStatus() : nullptr;
}

// The first name token as a status key: an integer by its decimal text, a
// text or status word by its text; none for other kinds.
std::optional<std::string> SlotKey(const ATSFilterSlot& slot)
{
    if (slot.names.empty())
        return std::nullopt;
    return StatusKeyForGet(slot.names.front());
}

// A slot counts as unnamed when it has no name token, or when the first one has neither text nor a
// nonzero integer. TestFilter lets such a slot pass.
bool SlotPassesUnnamed(const ATSFilterSlot& slot)
{
    if (slot.names.empty())
        return true;
    const ATSParamToken& name = slot.names.front();
    return name.text.empty() && name.intValue == 0;
}

// Gives null when the document, the table, a usable key or the status itself is missing. With
// create set, the status is asked for through the table's creating call; without it the table is
// only searched.
CVirtualData* CommonNamed(const CKZRSYSATS& ats, const ATSParamToken& param, bool create)
{
    CVirtualDataTable* table = CommonTable(ats);
    const auto key = StatusKeyForGet(param);
    if (!table || !key)
        return nullptr;
    return create ? table->Get(*key) : table->Find(*key);
}

CVirtualData* TrainNamed(CKZRSYSTrain* train, const ATSParamToken& param, bool create)
{
    const auto key = StatusKeyForGet(param);
    if (!train || !key)
        return nullptr;
    return create ? SetStatusData(*train, *key) : FindStatusData(*train, *key);
}

// A value of another type counts as 0 and is not converted: the real 2.5 and a text both read as
// 0. The arithmetic operations build on this.
std::int64_t AsInt(const CVirtualData& value)
{
    return value.GetType() == CVirtualData::kTypeInt64 ? value.GetInt64() : 0;
}

double AsFloat(const CVirtualData& value)
{
    return value.GetType() == CVirtualData::kTypeFloat ? value.GetDouble() : 0.0;
}

// 64-bit arithmetic that wraps instead of overflowing.
std::int64_t Wrap(std::uint64_t value)
{
    return static_cast<std::int64_t>(value);
}

// In a run, a train runs if the world finds this very object under its id; another object with the
// same id does not count. Outside a run, having cars is enough.
bool IsRunning(const CKZRSYSTrain& train)
{
    CRunWorld* world = RunWorldOf(train);
    if (!world)
        return !train.cars.empty();
    return world->FindTrain(train.GetObjectId()) == &train;
}

// Null means the command is dropped. During a run trains are looked up in the run world alone;
// other objects, and trains outside a run, come from the document. There the type must match as
// well, so an id that now belongs to another kind of object is not used.
CKZRData* FindDispatchTarget(const CKZRSYSATS& ats, std::int32_t typeCode, std::int32_t id)
{
    if (std::find(std::begin(kDispatchTypes), std::end(kDispatchTypes), typeCode) == std::end(kDispatchTypes))
        return nullptr;
    if (typeCode == kTypeSysTrain) {
        if (CRunWorld* world = RunWorldOf(ats))
            return world->FindTrain(id);
    }
    CKZRDataList* list = ats.document ? ats.document->GetObjectList() : nullptr;
    CKZRData* object = list ? list->FindById(static_cast<std::uint32_t>(id)) : nullptr;
    if (!object || object->typeCode != typeCode)
        return nullptr;
    if (typeCode == kTypeSysTrain && !IsRunning(*static_cast<CKZRSYSTrain*>(object)))
        return nullptr;
    return object;
}

ATSPresence* PresenceOf(const CKZRSYSATS& ats)
{
    CRunWorld* world = RunWorldOf(ats);
    return world ? &world->Presence(&ats) : nullptr;
}

void SendCatch(CKZRSYSATS& ats, CKZRSYSTrain* train, bool forward, std::int32_t bogie, bool& sent)
{
    CScriptEventSink* sink = ats.document ? ats.document->GetScriptEvents() : nullptr;
    // This reports whether there was somewhere to send the event, not whether a script did
    // something with it. Exec passes it on as its own result.
    sent = sink != nullptr;
    if (!sink)
        return;
    // The event values sit in a local array, and the span is good only while SendEvent runs. A
    // missing train is sent as id 0, and the direction as 1 or -1.
    const ScriptEventValue values[] = {
        {"trainid", train ? train->GetObjectId() : 0},
        {"dir", forward ? 1 : -1},
        {"tire", bogie},
    };
    sink->SendEvent(ats, "catch", std::span<const ScriptEventValue>(values));
}

// The ATS's record in its run, or outside a run a blank one that lasts for
// the call (a trigger that reaches the same ATS again gets its own).
template <class Step>
decltype(auto) WithRecord(const CKZRSYSATS& ats, Step&& step)
{
    // What a step writes to the blank record is gone when the call ends, so a step must not return
    // a reference into it.
    if (ATSRunState* run = CATSRunBehaviour::Record(ats))
        return step(*run);
    ATSRunState blank;
    return step(blank);
}

} // namespace

ATSRunState* CATSRunBehaviour::Record(const CKZRSYSATS& ats)
{
    return RunRecordOf(ats);
}

ATSRunState* CATSRunBehaviour::FindRecord(const CKZRSYSATS& ats)
{
    return FindRunRecordOf(ats);
}

// [SECTION] Object operations

void CATSRunBehaviour::OnInit(CKZRSYSATS& ats)
{
    CBaseRunBehaviour::ViewerInit(ats);
    // Outside a run there is nothing to keep.
    ATSRunState* record = Record(ats);
    if (!record)
        return;
    ATSRunState& st = *record;
    // A new run must not start with a hold, a train pointer or half-finished program runs left
    // from the last one; a leftover hold would make Exec refuse the first train.
    st.runs.clear();
    st.lastTrain = nullptr;
    st.heldTrainId = 0;
    st.holdTime = 0.0;
    st.detections = 0;
    st.triggerForward = 1;
    st.receivedBogie = 0;
    st.executing = false;

    // The run lists the commands by ascending delay (as unsigned
    // milliseconds); commands of equal delay keep their editor order. The
    // layout's own list stays as the author left it.
    std::vector<const ATSCommandRecord*> order;
    // These are pointers into the object's own command list, so that list must stay unchanged
    // until the copies below are made.
    order.reserve(ats.commands.size());
    for (const ATSCommandRecord& record : ats.commands)
        order.push_back(&record);
    // Compared unsigned, a time of -1 becomes 4294967295 ms and sorts last, not first. The same
    // conversion is used for the stored delay, so order and delay agree.
    std::stable_sort(order.begin(), order.end(), [](const ATSCommandRecord* a, const ATSCommandRecord* b) {
        return static_cast<std::uint32_t>(a->block.time) < static_cast<std::uint32_t>(b->block.time);
    });
    st.commands.clear();
    st.commands.reserve(order.size());
    for (const ATSCommandRecord* record : order) {
        const ATSCommandBlock& block = record->block;
        ATSRunCommand& command = st.commands.emplace_back();
        command.targetId = block.targetId;
        command.targetType = block.targetKind;
        command.code = block.code;
        command.delay = static_cast<double>(static_cast<std::uint32_t>(block.time));
        command.directionFilter = block.directionFlag;
        command.atsId = ats.GetObjectId();
        // The parameter field has a fixed length and may be full without a closing zero. The
        // search stops at the first zero or at the end of the field, so nothing beyond it is read.
        const std::u16string_view text(
            block.param, std::find(block.param, block.param + ATSCommandBlock::kParamUnits, u'\0') - block.param);
        ATSParamTokenList::Parse(text, command.params);
    }

    // The order must match the slot numbers of ATSRunState: common filter, common operation, train
    // filter, train operation.
    const ATSStatusRule* rules[ATSRunState::kSlots] = {&ats.commonStatusFilter, &ats.commonStatusOperation,
                                                       &ats.partStatusFilter, &ats.partStatusOperation};
    for (int i = 0; i < ATSRunState::kSlots; ++i) {
        const ATSStatusRule& rule = *rules[i];
        ATSFilterSlot& slot = st.slots[i];
        slot.code = rule.code;
        const auto fixed = [](const char16_t* text, int units) {
            return std::u16string_view(text, std::find(text, text + units, u'\0') - text);
        };
        ATSParamTokenList::Parse(fixed(rule.name, ATSStatusRule::kNameUnits), slot.names);
        ATSParamTokenList::Parse(fixed(rule.param, ATSStatusRule::kParamUnits), slot.params);
    }
    // The filters are copied so that SetTrainFilter and SetFilterTokens can change them for the
    // run without touching the layout's object.
    st.trainFilter = ats.trainFilter;
    st.speedFilterOn = ats.speedFilterOn;
    st.speedFilterKmh = ats.speedFilterSpeed;
    st.speedFilterCondition = ats.speedFilterCondition;
    st.bogieCondition = ats.snsMode;

    // The detection line: across the track at the ATS, 60 long for a program
    // ATS, the detection vector's length for a classic one.
    st.position = ats.position;
    const double half = ats.newEngine != 0 ? kProgramHalfLength : static_cast<double>(ats.sensorLength) / 2.0;
    // At rotation 0 and half length 20 the line runs from z - 20 to z + 20 at the same x. At 90
    // degrees it runs along x.
    const double theta = -static_cast<double>(ats.rotation) * kDegreesToRadiansATS;
    const double s = std::sin(theta), c = std::cos(theta);
    // The ends have height 0 because crossings are tested in the plan; heights are checked against
    // position.y instead.
    st.p1 = Vec3d{st.position.x - half * s, 0.0, st.position.z - half * c};
    st.p2 = Vec3d{st.position.x + half * s, 0.0, st.position.z + half * c};
    // The normal is the line turned by a quarter and is not of unit length: for the 40 long line
    // at rotation 0 it is (-40, 0, 0). That is enough, as only the sign of a dot product with it
    // is used. There, a train facing towards negative x counts as forward.
    st.normal = Vec3d{-(st.p2.z - st.p1.z), 0.0, st.p2.x - st.p1.x};
}

void CATSRunBehaviour::OnRelease(CKZRSYSATS& ats)
{
    // The train pointer and the hold are cleared with the rest, so the record keeps no reference
    // to a train that may be gone after the run. The base release follows even when there is no
    // record.
    if (ATSRunState* record = FindRecord(ats)) {
        ATSRunState& st = *record;
        st.runs.clear();
        for (ATSFilterSlot& slot : st.slots) {
            ATSParamTokenList::Free(slot.names);
            ATSParamTokenList::Free(slot.params);
        }
        st.commands.clear();
        st.commands.shrink_to_fit();
        st.lastTrain = nullptr;
        st.heldTrainId = 0;
    }
    CBaseRunBehaviour::ViewerRelease(ats);
}

void CATSRunBehaviour::OnFrame(CKZRSYSATS& ats, double time)
{
    // Only a program ATS has runs to step: a classic one needs no record.
    ATSRunState* record = ats.newEngine != 0 ? FindRecord(ats) : nullptr;
    if (record)
        Frame(ats, *record, time);
    else
        CBaseRunBehaviour::ViewerFrame(ats, time);
}

void CATSRunBehaviour::Frame(CKZRSYSATS& ats, ATSRunState& run, double)
{
    // What every object does each frame (CBaseRunBehaviour::ViewerFrame).
    ats.ProcessCommands();
    if (ats.newEngine != 0)
        ATSExecutor(ats, run).Run();
}

// [SECTION] Detection

bool CATSRunBehaviour::DetectTrain(CKZRSYSATS& ats, CKZRSYSTrain& train, bool& forward, bool& frontBogie)
{
    return WithRecord(ats, [&](ATSRunState& run) {
        return DetectTrain(ats, run, train, RunRecordOrBlank(train), forward, frontBogie);
    });
}

namespace {

// Whether a bogie is within a classic probe's reach of the ATS at `at`: in
// height first, then in the plan.
bool NearATS(const Vec3d& at, const Vec3d& bogie)
{
    // Both limits are exclusive. Written as a negated range, the test also turns away a height
    // that is not a number. The plan distance is compared squared, which saves a square root.
    const double dy = bogie.y - at.y;
    if (!(dy > -CATSRunBehaviour::kHeightReach && dy < CATSRunBehaviour::kHeightReach))
        return false;
    const double dx = bogie.x - at.x, dz = bogie.z - at.z;
    return dx * dx + dz * dz < CATSRunBehaviour::kPlanReachSquared;
}

// The bogies a classic ATS watches: condition 0 the front, 1 the rear, 2
// both.
struct WatchedBogies {
    bool front;
    bool rear;
};

WatchedBogies Watched(std::int32_t condition)
{
    return WatchedBogies{condition == 0 || condition == 2, condition == 1 || condition == 2};
}

bool FrontNear(const Vec3d& at, const ATSTrainView& t)
{
    // After a long move the frame's starting point counts too: a fast train may be out of reach by
    // the end of the frame and still have passed the line.
    return NearATS(at, t.front) || (t.movedFar && NearATS(at, t.frontStart));
}

bool RearNear(const Vec3d& at, const ATSTrainView& t)
{
    return NearATS(at, t.rear) || (t.movedFar && NearATS(at, t.rearStart));
}

// The detection of a train with cars once it is known which watched bogies
// are near: their probes, the hold of the train, the direction.
bool DetectNearBogies(ATSRunState& st, const ATSTrainView& t, bool frontNear, bool rearNear, bool& forward,
                      bool& frontBogie)
{
    // A bogie hits when a short segment from it along the train's facing direction cuts the line,
    // or, after a long move, when its path over the frame does. If the direction has no length,
    // the segment shrinks to the bogie's own point.
    auto probe = [&st, &t](const Vec3d& before, const Vec3d& bogie, const Vec3d& towards) {
        const Vec3d tip = bogie + UnitOrZero(towards) * CATSRunBehaviour::kProbeLength;
        return SegmentsIntersectXZ(bogie, tip, st.p1, st.p2) ||
               (t.movedFar && SegmentsIntersectXZ(before, bogie, st.p1, st.p2));
    };
    const bool frontHit = frontNear && probe(t.frontStart, t.front, t.frontMotion);
    const bool rearHit = rearNear && probe(t.rearStart, t.rear, t.rearMotion);
    // The rear bogie wins when both hit: 2 is stored, and frontBogie is then false.
    st.receivedBogie = rearHit ? 2 : frontHit ? 1 : 0;
    if (!frontHit && !rearHit) {
        // A miss releases the hold only if this train has it; a train elsewhere must not free the
        // ATS for the one standing on it.
        if (st.heldTrainId == t.id)
            st.heldTrainId = 0;
        return false;
    }
    // The held train is still reported as detected, but forward and frontBogie keep the false set
    // by the caller. The count shows EndFrame that the train is still there, and Exec turns it
    // away because of the hold.
    if (st.heldTrainId == t.id) {
        ++st.detections;
        return true;
    }
    // One hit bogie facing against the normal is enough for backward. A dot product of exactly 0
    // counts as forward.
    forward = !((frontHit && Dot(t.frontMotion, st.normal) < 0.0) || (rearHit && Dot(t.rearMotion, st.normal) < 0.0));
    frontBogie = st.receivedBogie == 1;
    return true;
}

bool DetectView(ATSRunState& st, const ATSTrainView& t, bool& forward, bool& frontBogie)
{
    forward = false;
    frontBogie = false;
    // A train without cars receives no bogie, but its hold is left alone.
    if (!t.hasCars) {
        st.receivedBogie = 0;
        return false;
    }
    const WatchedBogies watched = Watched(st.bogieCondition);
    const bool frontNear = watched.front && FrontNear(st.position, t);
    const bool rearNear = watched.rear && RearNear(st.position, t);
    return DetectNearBogies(st, t, frontNear, rearNear, forward, frontBogie);
}

} // namespace

bool CATSRunBehaviour::DetectTrain(CKZRSYSATS&, ATSRunState& st, CKZRSYSTrain& train, TrainRunState& m, bool& forward,
                                   bool& frontBogie)
{
    return DetectView(st, ViewTrain(train, &m), forward, frontBogie);
}

// Gathers what detection needs from a train, so that one view can be tested against many ATS. A
// train without cars gives a view with hasCars unset and no positions; a null record leaves out
// the movement over the frame.
ATSTrainView CATSRunBehaviour::ViewTrain(CKZRSYSTrain& train, TrainRunState* m)
{
    ATSTrainView view;
    view.train = &train;
    view.record = m;
    view.id = train.GetObjectId();
    if (train.cars.empty())
        return view;
    const CTrainCar& first = *train.cars.front();
    const CTrainCar& last = *train.cars.back();
    view.hasCars = true;
    view.front = first.tirePositions[0].point;
    view.rear = last.tirePositions[1].point;
    // Despite their names these are directions of facing, not speeds. One runs from the first
    // car's position to the front bogie, the other from the rear bogie to the last car's position,
    // so both point towards the train's front. A train backing over the line therefore gives the
    // same direction as one driving ahead.
    view.frontMotion = view.front - CarPosition(first);
    view.rearMotion = CarPosition(last) - view.rear;
    // Without a record the frame's start is not known.
    if (!m)
        return view;
    // A bogie that moved further than the probe reaches in one frame (a slow
    // frame, a fast train) has still passed the line when the way it came
    // from the frame's start crosses it. Whether the train moved that far is
    // worked out once a frame, by the frame's first look at it.
    if (!m->frameMoveChecked) {
        auto movedFar = [](const Vec3d& from, const Vec3d& to) {
            const double dx = to.x - from.x, dz = to.z - from.z;
            return dx * dx + dz * dz > kProbeLength * kProbeLength;
        };
        // One far-moved bogie sets the flag for the whole train, and the paths of both are then
        // tested. If the starting points are not known, the flag is false.
        m->frameMovedFar = m->frameStartBogiesKnown && (movedFar(m->frameStartBogies[0], view.front) ||
                                                        movedFar(m->frameStartBogies[1], view.rear));
        m->frameMoveChecked = true;
    }
    view.movedFar = m->frameMovedFar;
    view.frontStart = m->frameStartBogies[0];
    view.rearStart = m->frameStartBogies[1];
    return view;
}

// Returns the index of the first train detected from `from` on, or the size of the list if there
// is none. A caller can continue at the next index. The effect on the record is that of testing
// the trains one by one.
std::size_t CATSRunBehaviour::DetectNext(ATSRunState& st, std::span<const ATSTrainView> trains, std::size_t from,
                                         bool& forward, bool& frontBogie)
{
    forward = false;
    frontBogie = false;
    // Most trains are far from most ATS: the reach of their bogies is tested
    // on copies of the ATS's values, and only a train with a watched bogie
    // near is probed. What a train out of reach leaves (no bogie received,
    // its hold let go) is written back once.
    const Vec3d at = st.position;
    const WatchedBogies watched = Watched(st.bogieCondition);
    std::int32_t held = st.heldTrainId;
    bool missed = false;
    for (std::size_t i = from; i < trains.size(); ++i) {
        const ATSTrainView& t = trains[i];
        const bool frontNear = watched.front && t.hasCars && FrontNear(at, t);
        const bool rearNear = watched.rear && t.hasCars && RearNear(at, t);
        if (!frontNear && !rearNear) {
            missed = true;
            // A train without cars is not looked at: its hold stays.
            if (t.hasCars && held == t.id)
                held = 0;
            continue;
        }
        // The probe reads and changes the hold in the record, so the local copy is written before
        // the call and read back after it.
        st.heldTrainId = held;
        if (DetectNearBogies(st, t, frontNear, rearNear, forward, frontBogie))
            return i;
        held = st.heldTrainId;
        // The probe has already set receivedBogie itself; the final write is needed only when
        // trains out of reach follow it.
        missed = false;
    }
    st.heldTrainId = held;
    if (missed)
        st.receivedBogie = 0;
    return trains.size();
}

bool CATSRunBehaviour::DetectCrossing(CKZRSYSATS& ats, CKZRSYSTrain& train, bool& forward, bool& frontBogie)
{
    return WithRecord(ats, [&](ATSRunState& run) { return DetectCrossing(ats, run, train, forward, frontBogie); });
}

// The program ATS's detection. It looks at the path of each bogie over the frame and not at a
// probe ahead of it, and uses the presence record so that a bogie staying on the line counts once.
bool CATSRunBehaviour::DetectCrossing(CKZRSYSATS& ats, ATSRunState& st, CKZRSYSTrain& train, bool& forward,
                                      bool& frontBogie)
{
    forward = false;
    frontBogie = false;
    if (ats.newEngine == 0 || train.cars.empty())
        return false;
    ATSPresence* presence = PresenceOf(ats);
    const TrainRunState* m = FindRunRecordOf(train);
    const bool known = m && m->frameStartBogiesKnown;
    const Vec3d front = FrontBogie(train), rear = RearBogie(train);
    // Without a known start the path is the single point where the bogie is now.
    const Vec3d frontBefore = known ? m->frameStartBogies[0] : front;
    const Vec3d rearBefore = known ? m->frameStartBogies[1] : rear;

    bool frontCounts = false, rearCounts = false;
    Vec3d frontMotion, rearMotion;
    bool crossed = false;
    auto onSensor = [&](std::int32_t bogie) { return presence && presence->state == bogie; };
    auto record = [&](std::int32_t bogie) {
        // The bogie already noted on the line only raises the count and is not a new crossing.
        // Outside a run there is no presence, so a crossing counts as new each time.
        if (onSensor(bogie)) {
            ++presence->count;
            return false;
        }
        if (presence)
            *presence = ATSPresence{&train, &train, bogie, 1};
        return true;
    };
    if (SegmentsIntersectXZ(frontBefore, front, st.p1, st.p2)) {
        crossed = true;
        // record runs before the bogie condition is tested, so the presence is kept up to date for
        // a bogie the ATS does not watch.
        if (record(1) && (st.bogieCondition == 0 || st.bogieCondition == 2)) {
            frontCounts = true;
            frontMotion = front - CarPosition(*train.cars.front());
            st.receivedBogie = 1;
        }
    }
    if (SegmentsIntersectXZ(rearBefore, rear, st.p1, st.p2)) {
        crossed = true;
        if (record(2) && (st.bogieCondition == 1 || st.bogieCondition == 2)) {
            rearCounts = true;
            rearMotion = CarPosition(*train.cars.back()) - rear;
            st.receivedBogie = 2;
        }
    }
    // Once this train has neither bogie crossing, the state goes back to 0 and its next crossing
    // counts as new.
    if (!crossed && presence && presence->currentTrain == &train) {
        presence->currentTrain = nullptr;
        presence->state = 0;
        presence->count = 0;
    }
    const std::int32_t id = train.GetObjectId();
    if (!frontCounts && !rearCounts) {
        if (st.heldTrainId == id)
            st.heldTrainId = 0;
        return false;
    }
    // Unlike DetectTrain, this returns false for a train that is already held: it is counted, but
    // it is not reported a second time.
    if (st.heldTrainId == id) {
        ++st.detections;
        return false;
    }
    forward = true;
    if ((frontCounts && Dot(frontMotion, st.normal) < 0.0) || (rearCounts && Dot(rearMotion, st.normal) < 0.0))
        forward = false;
    // The rear bogie is handled second and overwrites the stored value, so when both count in one
    // frame this is false.
    frontBogie = st.receivedBogie == 1;
    return true;
}

bool CATSRunBehaviour::CrossesSegment(const CKZRSYSATS& ats, const Vec3d& a, const Vec3d& b, double tolerance)
{
    return WithRecord(ats, [&](const ATSRunState& run) { return CrossesSegment(run, a, b, tolerance); });
}

bool CATSRunBehaviour::CrossesSegment(const ATSRunState& st, const Vec3d& a, const Vec3d& b, double tolerance)
{
    if (!SegmentsIntersectXZ(a, b, st.p1, st.p2))
        return false;
    // The height is that of the segment's middle, not of the crossing point, and both limits are
    // inclusive. Ends at 2 and 6 give 4, which passes for an ATS at height 0 with a tolerance of
    // 5.
    const double height = (a.y + b.y) / 2.0;
    return height >= st.position.y - tolerance && height <= st.position.y + tolerance;
}

void CATSRunBehaviour::DrawMarker(const CKZRSYSATS& ats, CRunLineSink& lines)
{
    static constexpr float kRed[4] = {1.0f, 0.0f, 0.0f, 1.0f};
    static constexpr float kGreen[4] = {0.0f, 1.0f, 0.0f, 1.0f};
    static constexpr float kBlue[4] = {0.0f, 0.0f, 1.0f, 1.0f};
    // The marker's centre lies 7 above the ATS. It is a cross of three 60 long axes inside a cube
    // with edges of 30.
    const Vec3f c{static_cast<float>(ats.position.x), static_cast<float>(ats.position.y + 7.0),
                  static_cast<float>(ats.position.z)};
    auto line = [&](const Vec3f& a, const Vec3f& b, const float* colour) {
        lines.AddLine(c + a, c + b, colour, colour);
    };
    line({-30, 0, 0}, {30, 0, 0}, kRed);
    line({0, -30, 0}, {0, 30, 0}, kGreen);
    line({0, 0, -30}, {0, 0, 30}, kBlue);
    constexpr float h = 15.0f;
    // Corners 0 to 3 go round the bottom and 4 to 7 stand above them in the same order. The loop
    // below relies on this: a pass draws one bottom, one top and one upright edge, and the
    // remainder by 4 closes the rings.
    const Vec3f corner[8] = {{-h, -h, -h}, {h, -h, -h}, {h, -h, h}, {-h, -h, h},
                             {-h, h, -h},  {h, h, -h},  {h, h, h},  {-h, h, h}};
    for (int i = 0; i < 4; ++i) {
        line(corner[i], corner[(i + 1) % 4], kGreen);
        line(corner[i + 4], corner[(i + 1) % 4 + 4], kGreen);
        line(corner[i], corner[i + 4], kGreen);
    }
}

void CATSRunBehaviour::BeginFrame(CKZRSYSATS& ats)
{
    WithRecord(ats, [](ATSRunState& run) { BeginFrame(run); });
}

void CATSRunBehaviour::BeginFrame(ATSRunState& run)
{
    // Must run before the frame's detection, since EndFrame takes a count of 0 to mean that no
    // train was seen.
    run.detections = 0;
}

void CATSRunBehaviour::EndFrame(CKZRSYSATS& ats)
{
    WithRecord(ats, [&ats](ATSRunState& run) { EndFrame(ats, run); });
}

void CATSRunBehaviour::EndFrame(const CKZRSYSATS& ats, ATSRunState& run)
{
    // Frees a classic ATS whose held train was not detected in this frame, for example because it
    // was taken off the layout. A program ATS gives up its hold in DetectCrossing.
    if (ats.newEngine == 0 && run.detections == 0)
        run.heldTrainId = 0;
}

// [SECTION] Trigger

bool CATSRunBehaviour::Exec(CKZRSYSATS& ats, CKZRSYSTrain* train, bool forward, bool frontBogie)
{
    return WithRecord(ats, [&](ATSRunState& run) { return Exec(ats, run, train, forward, frontBogie); });
}

// Handles one trigger. The result says whether a script sink was there for the catch event, so
// false can mean a refused trigger or simply no sink. A trigger without a train skips the hold and
// the filters altogether.
bool CATSRunBehaviour::Exec(CKZRSYSATS& ats, ATSRunState& st, CKZRSYSTrain* train, bool forward, bool frontBogie)
{
    st.triggerForward = forward ? 1 : 0;
    // Counted before a refusal, so a train that is turned away still keeps a classic ATS's hold
    // past EndFrame.
    ++st.detections;
    st.lastTrain = train;
    if (train) {
        // A hold by another train refuses this one too. It also stops a command posted further
        // down from triggering the same ATS again with a train.
        if (st.heldTrainId != 0)
            return false;
        // A failed filter keeps the hold: the train is not tested again
        // until it has left.
        st.heldTrainId = train->GetObjectId();
        st.holdTime = ATSNowMs(ats);
        // The common filter comes first, and if it fails the train filter is not run. That matters
        // because TestFilter can create the status it asks for.
        if (!TestFilter(ats, st, ATSRunState::kCommonFilter, train, forward) ||
            !TestFilter(ats, st, ATSRunState::kTrainFilter, train, forward))
            return false;
        if (st.speedFilterOn) {
            const TrainRunState& m = RunRecordOrBlank(*train);
            const double maxKmh = m.maxSpeed;
            // The train's speed is a share of its top speed, so the limit is turned into one as
            // well. A limit of 60 with a top speed of 120 gives 0.5, and a factor of 0.4 then
            // passes 0x9002 and fails 0x9003. A top speed of 0 gives a limit of 0.
            const double r = maxKmh > 0.0 ? st.speedFilterKmh / maxKmh : 0.0;
            const double s = m.factor;
            bool pass = true;
            switch (st.speedFilterCondition) {
            case 0x9002:
                pass = s < r;
                break;
            case 0x9003:
                pass = s > r;
                break;
            case 0x9004:
                pass = s <= r;
                break;
            case 0x9005:
                pass = s >= r;
                break;
            // An unknown condition lets the train through, in contrast to an unknown filter code
            // in TestFilter.
            default:
                break;
            }
            if (!pass)
                return false;
        }
        const std::uint32_t w = st.trainFilter;
        // 0 means no filter. The top byte chooses the test: 0xF0000002 accepts trains of type 2,
        // 0xF1 the train that the camera control has as its active object, and 0xF2 the others.
        // With another top byte the whole word is a train's id. Without a run world no train is
        // active, so 0xF1 fails and 0xF2 passes.
        if (w != 0) {
            bool pass = false;
            CRunWorld* world = RunWorldOf(ats);
            const bool active = world && world->CameraControl().GetActiveObject() == train;
            switch (w >> 24) {
            case 0xF0:
                pass = static_cast<std::int32_t>(w & 0xF) == RunRecordOrBlank(*train).typeCode;
                break;
            case 0xF1:
                pass = active;
                break;
            case 0xF2:
                pass = !active;
                break;
            default:
                pass = w == static_cast<std::uint32_t>(train->GetObjectId());
                break;
            }
            if (!pass)
                return false;
        }
    }
    st.receivedBogie = frontBogie ? 1 : 2;
    if (ats.newEngine != 0) {
        // The new run is stepped straight away and does not wait for the next Frame.
        StartProgramRun(ats, st, forward ? 1 : 0, train);
        ATSExecutor(ats, st).Run();
    } else {
        // The commands are posted before the status operations, so a command that runs at once
        // still finds the old status values.
        Dispatch(ats, st, train, forward);
        ApplyStatusOperation(ats, st, ATSRunState::kCommonOperation, train, forward);
        ApplyStatusOperation(ats, st, ATSRunState::kTrainOperation, train, forward);
    }
    bool sent = false;
    SendCatch(ats, train, forward, st.receivedBogie, sent);
    return sent;
}

void CATSRunBehaviour::Dispatch(CKZRSYSATS& ats, ATSRunState& st, CKZRSYSTrain* train, bool forward)
{
    const std::int32_t value = forward ? 1 : 0;
    auto* document = dynamic_cast<CKZRDocument*>(ats.document);
    // A posted command may run at once and trigger this ATS again: walk by
    // index, the list itself never changes during a run.
    for (std::size_t i = 0; i < st.commands.size(); ++i) {
        ATSRunCommand& command = st.commands[i];
        const std::int32_t flag = command.directionFilter;
        // Flag 0 is for forward triggers and 1 for backward ones; another value lets both through.
        if ((flag == 0 && !forward) || (flag == 1 && forward))
            continue;
        // The same command records serve each trigger, so the fields a program run may have set
        // are put back first.
        command.programFlag = false;
        command.process = nullptr;
        if (command.targetType == kATSTargetSystem) {
            command.targetName = "LAYOUT";
            if (document)
                document->PostCommand(&command, value);
            continue;
        }
        if (command.targetType == kATSTargetDetectedTrain) {
            if (!train)
                continue;
            // The id is written into the record's command and replaced at the next trigger, since
            // the detected train is a different one each time.
            command.targetId = train->GetObjectId();
            command.targetName = train->nameUtf8;
            train->PostCommand(&command, value);
            continue;
        }
        if (command.targetId == 0)
            continue;
        // The target is looked up at each trigger and not kept, so an object that has gone is
        // passed over.
        CKZRData* target = FindDispatchTarget(ats, command.targetType, command.targetId);
        if (!target)
            continue;
        command.targetName = target->nameUtf8;
        target->PostCommand(&command, value);
    }
}

void CATSRunBehaviour::StartProgramRun(CKZRSYSATS& ats, ATSRunState& st, std::int32_t value, CKZRSYSTrain* train)
{
    ATSExecutor executor(ats, st);
    // The executor may refuse a further run; nothing has been changed by then.
    if (!executor.PushRun())
        return;
    CKZRDataList* list = ats.document ? ats.document->GetObjectList() : nullptr;
    for (ATSRunCommand& command : st.commands) {
        const std::int32_t flag = command.directionFilter;
        // bothDirections overrides the direction flags of the commands. Without it they are read
        // as in Dispatch.
        if (ats.bothDirections == 0 && ((flag == 0 && value == 0) || (flag == 1 && value != 0)))
            continue;
        command.programFlag = true;
        if (command.targetType == kATSTargetSystem) {
            executor.AddCommand(command, value, nullptr);
            continue;
        }
        if (command.targetType == kATSTargetDetectedTrain) {
            if (train)
                executor.AddCommand(command, value, train);
            continue;
        }
        if (command.targetId == 0)
            continue;
        // Here the id alone decides; the type stored with the command is not compared as it is in
        // Dispatch.
        CKZRData* target = list ? list->FindById(static_cast<std::uint32_t>(command.targetId)) : nullptr;
        if (target)
            executor.AddCommand(command, value, target);
    }
    // Sorting comes first so that the if blocks are compiled from the commands in their final
    // order.
    executor.SortNewestRun();
    executor.CompileIfBlocks();
}

// [SECTION] Filters and status operations

void CATSRunBehaviour::SetFilterTokens(CKZRSYSATS& ats, bool trainSlot, std::int32_t code, std::u16string_view name,
                                       std::u16string_view parameter)
{
    WithRecord(ats, [&](ATSRunState& run) {
        // The filter is chosen by trainSlot and its tokens are replaced. The change lives in the
        // run record: the layout's rule stays as it is, and OnInit reads that rule again for the
        // next run.
        ATSFilterSlot& slot = run.slots[trainSlot ? ATSRunState::kTrainFilter : ATSRunState::kCommonFilter];
        slot.code = code;
        ATSParamTokenList::Parse(name, slot.names);
        ATSParamTokenList::Parse(parameter, slot.params);
    });
}

void CATSRunBehaviour::SetTrainFilter(CKZRSYSATS& ats, std::uint32_t word)
{
    WithRecord(ats, [word](ATSRunState& run) { run.trainFilter = word; });
}

bool CATSRunBehaviour::TestFilter(CKZRSYSATS& ats, int slotIndex, CKZRSYSTrain* train, bool forward)
{
    return WithRecord(ats, [&](ATSRunState& run) { return TestFilter(ats, run, slotIndex, train, forward); });
}

bool CATSRunBehaviour::TestFilter(CKZRSYSATS& ats, const ATSRunState& run, int slotIndex, CKZRSYSTrain* train,
                                  bool forward)
{
    const ATSFilterSlot& slot = run.slots[slotIndex];
    const bool trainSlot = slotIndex == ATSRunState::kTrainFilter;
    // An unused slot (code 0) lets every trigger through.
    if (slot.code == 0 || SlotPassesUnnamed(slot))
        return true;
    if (trainSlot && !train)
        return false;
    const auto key = SlotKey(slot);
    if (!key)
        return true;
    CVirtualData* s = nullptr;
    if (trainSlot) {
        // The tested status is created if it is not there, while a status named as the parameter
        // is only searched for. A comparison with a missing one therefore fails.
        s = SetStatusData(*train, *key);
    } else if (CVirtualDataTable* table = CommonTable(ats)) {
        s = table->Get(*key);
    }
    if (!s)
        return false;
    // Stands in for a missing parameter. It is a named object because p refers to it until the
    // function ends.
    const ATSParamToken none{};
    const ATSParamToken& p = slot.params.empty() ? none : slot.params.front();
    // X: the status a status-word parameter names (the train's for slot 2).
    auto named = [&](const ATSParamToken& param) -> const CVirtualData* {
        return trainSlot ? TrainNamed(train, param, false) : CommonNamed(ats, param, false);
    };
    const std::int32_t type = s->GetType();
    const bool isInt = type == CVirtualData::kTypeInt64, isFloat = type == CVirtualData::kTypeFloat;
    // Ordered comparisons 0x9002-0x9005 of S against P or X.
    auto ordered = [&](int op) {
        auto cmp = [op](auto a, auto b) {
            switch (op) {
            case 0:
                return a < b;
            case 1:
                return a > b;
            case 2:
                return a <= b;
            default:
                return a >= b;
            }
        };
        if (p.kind == ATSParamToken::kInt)
            return isInt && cmp(s->GetInt64(), p.intValue);
        if (p.kind == ATSParamToken::kFloat)
            return isFloat && cmp(s->GetDouble(), p.floatValue);
        if (p.kind == ATSParamToken::kStatus) {
            const CVirtualData* x = named(p);
            if (!x)
                return false;
            switch (op) {
            case 0:
                return *s < *x;
            case 1:
                return *s > *x;
            case 2:
                return *s <= *x;
            default:
                return *s >= *x;
            }
        }
        return false;
    };
    // The deprecated codes compare X (left) with S.
    auto deprecated = [&](const CVirtualData* x, int op) {
        if (!x)
            return false;
        switch (op) {
        case 0:
            return *x == *s;
        case 1:
            return *x != *s;
        case 2:
            return *x < *s;
        default:
            return *x > *s;
        }
    };
    switch (slot.code) {
    case 0x9001:
    case 0x900d: {
        // Unequal is not the plain opposite of equal: a text status tested against the integer 5
        // fails both codes, because its type does not fit.
        const bool equalCode = slot.code == 0x9001;
        switch (p.kind) {
        case ATSParamToken::kInt:
            return isInt && (s->GetInt64() == p.intValue) == equalCode;
        case ATSParamToken::kFloat:
            return isFloat && (s->GetDouble() == p.floatValue) == equalCode;
        case ATSParamToken::kText:
            return type == CVirtualData::kTypeText && (s->GetTextSlot() == p.text) == equalCode;
        case ATSParamToken::kStatus: {
            const CVirtualData* x = named(p);
            return x && (equalCode ? *s == *x : *s != *x);
        }
        default:
            return false;
        }
    }
    case 0x9002:
        return ordered(0);
    case 0x9003:
        return ordered(1);
    case 0x9004:
        return ordered(2);
    case 0x9005:
        return ordered(3);
    case 0x9006:
        // A text status passes neither this test nor the next one.
        return (isInt && s->GetInt64() == 0) || (isFloat && s->GetDouble() == 0.0);
    case 0x9007:
        return (isInt && s->GetInt64() != 0) || (isFloat && s->GetDouble() != 0.0);
    case 0x9008:
        // One shared bit is enough: status 6 passes with parameter 4 but not with parameter 1.
        return p.kind == ATSParamToken::kInt && isInt && (s->GetInt64() & p.intValue) != 0;
    case 0x9009:
        // A positive status asks for a forward trigger and a negative one for backward. 0 matches
        // neither.
        return isInt && ((s->GetInt64() > 0 && forward) || (s->GetInt64() < 0 && !forward));
    case 0x900a:
        return train && isInt && s->GetInt64() == RunRecordOrBlank(*train).typeCode;
    case 0x900b:
        return train && isInt && s->GetInt64() == train->GetObjectId();
    case 0x900c:
        return isInt && s->GetInt64() == ats.GetObjectId();
    case 0x9010:
    case 0x9011:
    case 0x9012:
    case 0x9013:
        return deprecated(CommonNamed(ats, p, false), slot.code - 0x9010);
    case 0x9020:
    case 0x9021:
    case 0x9022:
    case 0x9023:
        // These codes need a train's status, so in the common slot they fail even when a train is
        // present.
        if (!trainSlot || !train)
            return false;
        return deprecated(TrainNamed(train, p, false), slot.code - 0x9020);
    default:
        return false;
    }
}

// The status operations of slots 1 and 3: one table row per code.

// The operator of an arithmetic status operation on an integer, a real and
// a status value operand; none leaves the value as it is.
struct ATSStatusArithmetic {
    std::optional<std::int64_t> (*onInt)(std::int64_t value, std::int64_t operand);
    std::optional<double> (*onFloat)(double value, double operand);
    // Changes the value in place with CVirtualData's own operator. The two forms above return a
    // result, or none to leave the value untouched.
    void (*onStatus)(CVirtualData& value, const CVirtualData& operand);
};

// What an operation works on: the status value it changes and the slot's
// first parameter.
struct ATSStatusOperationCall {
    // The members are references, valid for one call. The train can be null when the common slot
    // is worked on.
    CKZRSYSATS& ats;
    CKZRSYSTrain* train;
    CVirtualData& value;
    const ATSParamToken& param;
};

namespace {

using OperationCall = ATSStatusOperationCall;
using Operation = ATSStatusOperation;

void CopyFrom(OperationCall& c, const CVirtualData* source)
{
    if (source)
        c.value.CopyValueFrom(*source);
}

// The value takes on the parameter's type. A status word is looked up in the common table even
// when the value belongs to a train, and a missing one leaves the value as it was.
void AssignParam(OperationCall& c, const Operation&)
{
    const ATSParamToken& p = c.param;
    switch (p.kind) {
    case ATSParamToken::kInt:
        c.value.SetInt64(p.intValue);
        break;
    case ATSParamToken::kFloat:
        c.value.SetFloat(p.floatValue);
        break;
    case ATSParamToken::kText:
        c.value.SetText(p.text);
        break;
    case ATSParamToken::kStatus:
        CopyFrom(c, CommonNamed(c.ats, p, false));
        break;
    default:
        break;
    }
}

void AssignZero(OperationCall& c, const Operation&)
{
    c.value.SetInt64(0);
}

void Increment(OperationCall& c, const Operation&)
{
    // The addition is done unsigned, where overflow is defined: the highest integer plus 1 becomes
    // the lowest. A status that is not an integer starts from 0 and becomes 1.
    c.value.SetInt64(Wrap(static_cast<std::uint64_t>(AsInt(c.value)) + 1u));
}

void Decrement(OperationCall& c, const Operation&)
{
    c.value.SetInt64(Wrap(static_cast<std::uint64_t>(AsInt(c.value)) - 1u));
}

// The detection direction: only the forward form exists, so it is 1.
void AssignDirection(OperationCall& c, const Operation&)
{
    c.value.SetInt64(1);
}

void AssignTrainType(OperationCall& c, const Operation&)
{
    // Without a train the type is written as 0, as is the id below. AssignTrainStatus leaves the
    // value unchanged instead.
    c.value.SetInt64(c.train ? RunRecordOrBlank(*c.train).typeCode : 0);
}

void AssignTrainId(OperationCall& c, const Operation&)
{
    c.value.SetInt64(c.train ? c.train->GetObjectId() : 0);
}

void AssignCommonStatus(OperationCall& c, const Operation&)
{
    CopyFrom(c, CommonNamed(c.ats, c.param, false));
}

void AssignTrainStatus(OperationCall& c, const Operation&)
{
    if (c.train)
        CopyFrom(c, TrainNamed(c.train, c.param, false));
}

void AssignATSId(OperationCall& c, const Operation&)
{
    c.value.SetInt64(c.ats.GetObjectId());
}

// The row's operator with the parameter as operand: an integer, a real or
// a common status value; other parameters change nothing.
void ApplyArithmetic(OperationCall& c, const Operation& row)
{
    // The table must give an operator for each row that uses this function; the pointer is
    // followed without a test.
    const ATSStatusArithmetic& op = *row.arithmetic;
    // The operand's type decides the result's type, and a value of the other type counts as 0. The
    // real 2.5 plus the integer 3 becomes the integer 3; the integer 10 plus 1.5 becomes the real
    // 1.5.
    if (c.param.kind == ATSParamToken::kInt) {
        if (const auto result = op.onInt(AsInt(c.value), c.param.intValue))
            c.value.SetInt64(*result);
    } else if (c.param.kind == ATSParamToken::kFloat) {
        if (const auto result = op.onFloat(AsFloat(c.value), c.param.floatValue))
            c.value.SetFloat(*result);
    } else if (c.param.kind == ATSParamToken::kStatus) {
        if (const CVirtualData* operand = CommonNamed(c.ats, c.param, false))
            op.onStatus(c.value, *operand);
    }
}

using MaybeInt = std::optional<std::int64_t>;
using MaybeReal = std::optional<double>;

std::uint64_t Bits(std::int64_t value)
{
    return static_cast<std::uint64_t>(value);
}

// The bit operators and mod have no real form: a real value stays as it is
// (an integer value becomes the real 0).
MaybeReal KeepReal(double a, double)
{
    return a;
}

// Division by 0 leaves the value; -1 is negation, which must not trap on
// the lowest integer.
constexpr ATSStatusArithmetic kAdd{[](std::int64_t a, std::int64_t b) -> MaybeInt { return Wrap(Bits(a) + Bits(b)); },
                                   [](double a, double b) -> MaybeReal { return a + b; },
                                   [](CVirtualData& v, const CVirtualData& x) { v += x; }};
constexpr ATSStatusArithmetic kSubtract{
    [](std::int64_t a, std::int64_t b) -> MaybeInt { return Wrap(Bits(a) - Bits(b)); },
    [](double a, double b) -> MaybeReal { return a - b; }, [](CVirtualData& v, const CVirtualData& x) { v -= x; }};
constexpr ATSStatusArithmetic kMultiply{
    [](std::int64_t a, std::int64_t b) -> MaybeInt { return Wrap(Bits(a) * Bits(b)); },
    [](double a, double b) -> MaybeReal { return a * b; }, [](CVirtualData& v, const CVirtualData& x) { v *= x; }};
constexpr ATSStatusArithmetic kDivide{
    [](std::int64_t a, std::int64_t b) -> MaybeInt {
        if (b == 0)
            return std::nullopt;
        // The quotient is cut towards zero, so -7 / 2 gives -3. Negating through unsigned
        // arithmetic turns the lowest integer into itself, where the division by -1 would
        // overflow.
        return b == -1 ? Wrap(0u - Bits(a)) : a / b;
    },
    [](double a, double b) -> MaybeReal { return b != 0.0 ? MaybeReal(a / b) : std::nullopt; },
    [](CVirtualData& v, const CVirtualData& x) { v /= x; }};
constexpr ATSStatusArithmetic kAnd{[](std::int64_t a, std::int64_t b) -> MaybeInt { return a & b; }, KeepReal,
                                   [](CVirtualData& v, const CVirtualData& x) { v &= x; }};
constexpr ATSStatusArithmetic kOr{[](std::int64_t a, std::int64_t b) -> MaybeInt { return a | b; }, KeepReal,
                                  [](CVirtualData& v, const CVirtualData& x) { v |= x; }};
constexpr ATSStatusArithmetic kXor{[](std::int64_t a, std::int64_t b) -> MaybeInt { return a ^ b; }, KeepReal,
                                   [](CVirtualData& v, const CVirtualData& x) { v ^= x; }};
constexpr ATSStatusArithmetic kRemainder{[](std::int64_t a, std::int64_t b) -> MaybeInt {
                                             if (b == 0)
                                                 return std::nullopt;
                                             // The remainder by -1 is 0 for any integer; it is
                                             // written out because the lowest integer would
                                             // overflow in the division behind it. Otherwise the
                                             // sign follows the left side: -7 % 4 is -3.
                                             return b == -1 ? 0 : a % b;
                                         },
                                         KeepReal, [](CVirtualData& v, const CVirtualData& x) { v %= x; }};

// The codes count on in hexadecimal past 0x9109 to 0x9110 as if decimal.
// clang-format off
constexpr ATSStatusOperation kStatusOperations[] = {
    {0x9101, true,  AssignParam,        nullptr},
    {0x9102, true,  AssignZero,         nullptr},
    {0x9103, true,  Increment,          nullptr},
    {0x9104, true,  Decrement,          nullptr},
    {0x9105, true,  ApplyArithmetic,    &kAdd},
    {0x9106, true,  ApplyArithmetic,    &kSubtract},
    {0x9107, true,  ApplyArithmetic,    &kMultiply},
    {0x9108, true,  ApplyArithmetic,    &kDivide},
    {0x9109, true,  ApplyArithmetic,    &kAnd},
    {0x9110, true,  ApplyArithmetic,    &kOr},
    {0x9111, true,  ApplyArithmetic,    &kXor},
    {0x9112, true,  ApplyArithmetic,    &kRemainder},
    {0x9113, false, AssignDirection,    nullptr},
    {0x9114, true,  AssignTrainType,    nullptr},
    {0x9115, true,  AssignTrainId,      nullptr},
    {0x9116, true,  AssignCommonStatus, nullptr},
    {0x9117, true,  AssignTrainStatus,  nullptr},
    {0x9118, true,  AssignATSId,        nullptr},
};
// clang-format on

static_assert(StrictlyAscendingCodes(kStatusOperations),
              "status operations must be in ascending code order, each once");

} // namespace

std::span<const ATSStatusOperation> CATSRunBehaviour::StatusOperationTable()
{
    return kStatusOperations;
}

// Codes without a row give null, which ApplyStatusOperation treats as nothing to do.
const ATSStatusOperation* CATSRunBehaviour::FindStatusOperation(std::int32_t code)
{
    return FindCodeRow(kStatusOperations, code);
}

void CATSRunBehaviour::ApplyStatusOperation(CKZRSYSATS& ats, int slotIndex, CKZRSYSTrain* train, bool forward)
{
    WithRecord(ats, [&](ATSRunState& run) { ApplyStatusOperation(ats, run, slotIndex, train, forward); });
}

void CATSRunBehaviour::ApplyStatusOperation(CKZRSYSATS& ats, const ATSRunState& run, int slotIndex, CKZRSYSTrain* train,
                                            bool forward)
{
    const ATSFilterSlot& slot = run.slots[slotIndex];
    const bool trainSlot = slotIndex == ATSRunState::kTrainOperation;
    // A train operation needs a train; the common operation also works for a trigger without one.
    if (trainSlot && !train)
        return;
    const auto key = SlotKey(slot);
    if (!key)
        return;
    // Bit 0x80 marks the backward form of a code: 0x9105 adds on a forward trigger and 0x9185 adds
    // on a backward one. A code whose form does not fit the direction does nothing.
    const bool reverseCode = (slot.code & 0x80) != 0;
    if (reverseCode == forward)
        return;
    const std::int32_t code = slot.code & ~0x80;
    const ATSStatusOperation* row = FindStatusOperation(code);
    // Tested before the status is fetched, so a code outside the range, or a backward form the row
    // does not have, creates no status. 0x910A is in range without a row: it creates the status
    // and then stops.
    if (code < 0x9101 || code > 0x9118 || (reverseCode && row && !row->hasReverse))
        return;
    // A code in the operations' range with no operation still creates its
    // status value.
    CVirtualData* v = nullptr;
    if (trainSlot) {
        v = SetStatusData(*train, *key);
    } else if (CVirtualDataTable* table = CommonTable(ats)) {
        v = table->Get(*key);
    }
    if (!v || !row)
        return;
    // Must outlive the call below, since the call structure keeps a reference to the parameter and
    // not a copy.
    const ATSParamToken none{};
    ATSStatusOperationCall call{ats, train, *v, slot.params.empty() ? none : slot.params.front()};
    row->apply(call, *row);
}
