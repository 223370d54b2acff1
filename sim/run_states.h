#pragma once
// CRunStates: what the objects of a layout keep while it runs, held by the
// run and not by the objects. The run (CSimRun) makes one when it starts
// and drops it, with every record in it, when it ends; a headless test makes
// its own for its document. While it lasts the document links to it
// (CObjectRunHost::GetRun), so a behaviour, a script wrapper or the viewer
// finds the record of an object through the object's document
// (RunStatesOf). A record is made the first time a behaviour asks for it
// and stays where it is until the run ends.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "content/cars/car_run_state.h"
#include "layout/objects/base/run/object_run.h"
#include "sim/ats_run_state.h"
#include "sim/bell_run_state.h"
#include "sim/camera_run_state.h"
#include "sim/emitter_run_state.h"
#include "sim/motion_path_run_state.h"
#include "sim/object_run_state.h"
#include "sim/train_run_state.h"

class CKZRCar;
class CKZRData;
class CKZRSYSATS;
class CKZRSYSBell;
class CKZRSYSCamera;
class CKZRSYSEmitter;
class CKZRSYSMotionPath;
class CKZRSYSTrain;
class CSimRun;

class CRunStates : public CObjectRun {
public:
    // Links the document to this store for as long as it lasts.
    explicit CRunStates(CObjectRunHost& document);
    ~CRunStates() override;
    CRunStates(const CRunStates&) = delete;
    CRunStates& operator=(const CRunStates&) = delete;

    // The run that holds the store; null for a test's own store.
    CSimRun* Run() const { return m_run; }

    // [SECTION] The records, by the object's kind: Record makes the object's
    // record the first time, Find gives null when there is none.
    // Every object's own record, whatever its kind (a kind's record is
    // beside it). Every step of every object asks for it: it is found by
    // the object's id (which stays while the run lasts) in a table,
    // without a search.
    ObjectRunState& Record(const CKZRData& object);
    ObjectRunState* Find(const CKZRData& object);
    CameraRunState& Record(const CKZRSYSCamera& camera);
    CameraRunState* Find(const CKZRSYSCamera& camera);
    MotionPathRunState& Record(const CKZRSYSMotionPath& path);
    MotionPathRunState* Find(const CKZRSYSMotionPath& path);
    BellRunState& Record(const CKZRSYSBell& bell);
    BellRunState* Find(const CKZRSYSBell& bell);
    EmitterRunState& Record(const CKZRSYSEmitter& emitter);
    EmitterRunState* Find(const CKZRSYSEmitter& emitter);
    ATSRunState& Record(const CKZRSYSATS& ats);
    ATSRunState* Find(const CKZRSYSATS& ats);
    // A train's record is asked for many times a frame: a sweep over the
    // running trains in the order they started (or its reverse) finds each
    // one beside the last found, without a hash look-up.
    TrainRunState& Record(const CKZRSYSTrain& train);
    TrainRunState* Find(const CKZRSYSTrain& train) { return FindTrain(&train); }

    // [SECTION] Cars
    // A car's record is made when the car starts running and asked for by
    // every step of the car: like the trains', a walk over the running
    // trains' cars finds each one beside the last found.
    CarRunState& Record(const CKZRCar& car);
    CarRunState* Find(const CKZRCar& car)
    {
        if (m_cars.empty())
            return nullptr;
        if (m_cars[m_lastCar].car == &car)
            return m_cars[m_lastCar].record;
        const std::size_t next = m_lastCar + 1 == m_cars.size() ? 0 : m_lastCar + 1;
        if (m_cars[next].car == &car) {
            m_lastCar = next;
            // The walk asks for the following car's record next: its first
            // lines (what every frame reads, and the beams) are on their
            // way meanwhile.
            if (next + 1 < m_cars.size()) {
                const auto* ahead = reinterpret_cast<const char*>(m_cars[next + 1].record);
                __builtin_prefetch(ahead);
                __builtin_prefetch(ahead + 64);
            }
            return m_cars[next].record;
        }
        return FindCarIndexed(car);
    }

    // CObjectRun: a running ground camera or bell stands where its record
    // says.
    Vec3d* RunningPlace(const CKZRData& object) override;
    // CObjectRun: the spawning switch of an emitter the run has started.
    void SetEmitterStopped(const CKZRData& emitter, bool stopped) override;
    // CObjectRun: the train's record says whether it started and has not
    // been put back yet. Found by the object itself, whatever its class.
    bool TrainStarted(const CKZRData& train) override;
    // CObjectRun: what the object's record says (shown, and underground).
    bool RunShown(const CKZRData& object) override;
    bool RunUnderground(const CKZRData& object) override;

protected:
    // The run that holds this store (CSimRun passes itself).
    CRunStates(CObjectRunHost& document, CSimRun* run);

private:
    struct ObjectSlot {
        const CKZRData* object = nullptr;
        ObjectRunState* record = nullptr;
    };
    // Ids from here on (and an id whose slot another object holds) are
    // looked up by the object instead: the table stays small.
    static constexpr std::uint32_t kObjectTableIds = 1u << 20;

    struct TrainSlot {
        const CKZRSYSTrain* train = nullptr;
        TrainRunState* record = nullptr;
    };
    // Records are made in blocks, side by side in the order the trains
    // start, and never move: a frame walks them like the trains' own list.
    static constexpr std::size_t kTrainBlock = 16;
    // The sweep beside the last train found, then the index. `Object` is
    // the train's class or its base (which needs the train's class whole
    // where it is used).
    template <class Object>
    TrainRunState* FindTrain(const Object* train)
    {
        if (m_trains.empty())
            return nullptr;
        if (m_trains[m_lastTrain].train == train)
            return m_trains[m_lastTrain].record;
        const std::size_t next = m_lastTrain + 1 == m_trains.size() ? 0 : m_lastTrain + 1;
        if (m_trains[next].train == train) {
            m_lastTrain = next;
            return m_trains[next].record;
        }
        const std::size_t previous = m_lastTrain == 0 ? m_trains.size() - 1 : m_lastTrain - 1;
        if (m_trains[previous].train == train) {
            m_lastTrain = previous;
            return m_trains[previous].record;
        }
        return FindTrainIndexed(train);
    }
    TrainRunState* FindTrainIndexed(const CKZRSYSTrain* train);
    TrainRunState* FindTrainIndexed(const CKZRData* object);

    // [SECTION] Cars
    struct CarSlot {
        const CKZRCar* car = nullptr;
        CarRunState* record = nullptr;
    };
    static constexpr std::size_t kCarBlock = 16;
    CarRunState* FindCarIndexed(const CKZRCar& car);

    CObjectRunHost& m_document;
    CSimRun* m_run = nullptr;
    // The objects' own records: made side by side and never moved; the
    // table by id, and those it does not hold by the object.
    std::deque<ObjectRunState> m_objectRecords;
    std::vector<ObjectSlot> m_objectsById;
    std::unordered_map<const CKZRData*, ObjectRunState*> m_objectsOffTable;
    // Keyed by the object, whatever its class: RunningPlace asks for any.
    std::unordered_map<const CKZRData*, CameraRunState> m_cameras;
    std::unordered_map<const CKZRData*, BellRunState> m_bells;
    std::unordered_map<const CKZRSYSMotionPath*, MotionPathRunState> m_motionPaths;
    std::unordered_map<const CKZRData*, EmitterRunState> m_emitters;
    // A record stays where it is until the run ends: the track paths and
    // the viewer's ATS list hold it beside the ATS.
    std::unordered_map<const CKZRSYSATS*, ATSRunState> m_ats;
    // The trains' records in the order they were made, and where each is.
    std::vector<TrainSlot> m_trains;
    std::vector<std::unique_ptr<TrainRunState[]>> m_trainBlocks;
    std::unordered_map<const CKZRData*, std::size_t> m_trainIndex;
    std::size_t m_lastTrain = 0;
    // [SECTION] Cars: the records in the order the cars started, made in
    // blocks that never move, and where each is.
    std::vector<CarSlot> m_cars;
    std::vector<std::unique_ptr<CarRunState[]>> m_carBlocks;
    std::unordered_map<const CKZRCar*, std::size_t> m_carIndex;
    std::size_t m_lastCar = 0;
};

// The store of the run the object's (or the document's) layout takes part
// in; null between runs and for an object without a document.
CRunStates* RunStatesOf(CObjectRunHost* document);
CRunStates* RunStatesOf(const CKZRData& object);
// A car's run is its train's.
CRunStates* RunStatesOf(const CKZRCar& car);

// The record of `object` in the run of its layout, made on first ask; null
// when the layout is not running.
template <class Object>
auto* RunRecordOf(const Object& object)
{
    CRunStates* states = RunStatesOf(object);
    return states ? &states->Record(object) : nullptr;
}

// The record of `object` if the run has made one, else null.
template <class Object>
auto* FindRunRecordOf(const Object& object)
{
    CRunStates* states = RunStatesOf(object);
    return states ? states->Find(object) : nullptr;
}

// The record of `object` in the run, or outside a run a blank one that
// nothing keeps (made afresh on each call): reads give the record's
// defaults and writes change nothing that lasts.
template <class Object>
auto& RunRecordOrBlank(const Object& object)
{
    auto* record = RunRecordOf(object);
    using Record = std::remove_pointer_t<decltype(record)>;
    if (record)
        return *record;
    thread_local Record blank;
    blank = Record{};
    return blank;
}
