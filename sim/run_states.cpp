// The store of what the objects keep while a layout runs.
#include "sim/run_states.h"

#include "content/cars/car.h"
#include "layout/objects/base/object/layout_object.h"
#include "layout/objects/system/sys_ats.h"
#include "layout/objects/system/sys_bell.h"
#include "layout/objects/system/sys_camera.h"
#include "layout/objects/system/sys_emitter.h"
#include "layout/objects/system/sys_motion_path.h"
#include "layout/objects/trains/train.h"

CRunStates::CRunStates(CObjectRunHost& document) : CRunStates(document, nullptr)
{
}

CRunStates::CRunStates(CObjectRunHost& document, CSimRun* run) : m_document(document), m_run(run)
{
    // Registering here is what lets RunStatesOf and FindObjectRecordOf reach the store from a
    // document.
    m_document.SetRun(this);
}

CRunStates::~CRunStates()
{
    // Another store may have registered with the document since; clearing without this test would
    // cut that one off.
    if (m_document.GetRun() == this)
        m_document.SetRun(nullptr);
}

// [SECTION] The records

namespace {

template <class Map, class Key>
auto* FindIn(Map& map, const Key* key)
{
    auto found = map.find(key);
    return found == map.end() ? nullptr : &found->second;
}

// The trains' and the cars' records: made in blocks that never move, in
// the order asked for, each filed by its object; the last one made is the
// one a sweep looks beside next.
template <class Record, class Slot, class Key, class IndexKey>
Record& AddBlockRecord(std::vector<Slot>& slots, std::vector<std::unique_ptr<Record[]>>& blocks,
                       std::unordered_map<IndexKey, std::size_t>& index, std::size_t& last, const Key* object,
                       std::size_t blockSize)
{
    // The position in slots also gives the place in the blocks: with a block size of 4, the fifth
    // record has position 4, opens a second block and takes its entry 0. This holds only while
    // slots are not removed one by one. The caller must have looked for the object first, as a
    // second record for it would get a slot but no index entry.
    const std::size_t at = slots.size();
    if (at % blockSize == 0)
        blocks.push_back(std::make_unique<Record[]>(blockSize));
    Record* record = &blocks.back()[at % blockSize];
    index.emplace(object, at);
    slots.push_back(Slot{object, record});
    last = at;
    return *record;
}

// The record filed for the object in the index, or null; a found one is
// where the next sweep starts.
template <class Slot, class IndexKey, class Key>
auto* FindIndexed(const std::vector<Slot>& slots, const std::unordered_map<IndexKey, std::size_t>& index,
                  std::size_t& last, const Key* object)
{
    auto found = index.find(object);
    // A miss leaves the last position as it was. The null is cast to the record pointer type
    // because both returns must deduce the same type.
    if (found == index.end())
        return decltype(slots.front().record){nullptr};
    last = found->second;
    return slots[last].record;
}

} // namespace

ObjectRunState& CRunStates::Record(const CKZRData& object)
{
    if (ObjectRunState* record = Find(object))
        return *record;
    // The tables below keep the address of this record, so the container must not move its
    // elements when it grows.
    ObjectRunState& record = m_objectRecords.emplace_back();
    const std::uint32_t id = object.id;
    // The table is indexed by id: id 7 in an empty table grows it to 8 slots. The limit keeps a
    // large id from growing it without bound.
    if (id < kObjectTableIds) {
        if (id >= m_objectsById.size())
            m_objectsById.resize(std::size_t(id) + 1);
        // When two objects share an id, the first keeps the slot and the second is filed by its
        // address.
        if (!m_objectsById[id].object) {
            m_objectsById[id] = ObjectSlot{&object, &record};
            return record;
        }
    }
    m_objectsOffTable.emplace(&object, &record);
    return record;
}

ObjectRunState* CRunStates::Find(const CKZRData& object)
{
    const std::uint32_t id = object.id;
    // The address is compared as well, so an object never gets the record of another with the same
    // id. An object's id must not change during the run, or its record in the table is no longer
    // found.
    if (id < m_objectsById.size() && m_objectsById[id].object == &object)
        return m_objectsById[id].record;
    if (m_objectsOffTable.empty())
        return nullptr;
    auto found = m_objectsOffTable.find(&object);
    return found == m_objectsOffTable.end() ? nullptr : found->second;
}

CameraRunState& CRunStates::Record(const CKZRSYSCamera& camera)
{
    return m_cameras[&camera];
}

CameraRunState* CRunStates::Find(const CKZRSYSCamera& camera)
{
    // Cameras, bells and emitters are filed under their base address, because RunningPlace and
    // SetEmitterStopped look them up from a plain CKZRData.
    return FindIn(m_cameras, static_cast<const CKZRData*>(&camera));
}

MotionPathRunState& CRunStates::Record(const CKZRSYSMotionPath& path)
{
    return m_motionPaths[&path];
}

MotionPathRunState* CRunStates::Find(const CKZRSYSMotionPath& path)
{
    return FindIn(m_motionPaths, &path);
}

BellRunState& CRunStates::Record(const CKZRSYSBell& bell)
{
    return m_bells[&bell];
}

BellRunState* CRunStates::Find(const CKZRSYSBell& bell)
{
    return FindIn(m_bells, static_cast<const CKZRData*>(&bell));
}

EmitterRunState& CRunStates::Record(const CKZRSYSEmitter& emitter)
{
    return m_emitters[&emitter];
}

EmitterRunState* CRunStates::Find(const CKZRSYSEmitter& emitter)
{
    return FindIn(m_emitters, static_cast<const CKZRData*>(&emitter));
}

ATSRunState& CRunStates::Record(const CKZRSYSATS& ats)
{
    return m_ats[&ats];
}

ATSRunState* CRunStates::Find(const CKZRSYSATS& ats)
{
    return FindIn(m_ats, &ats);
}

TrainRunState& CRunStates::Record(const CKZRSYSTrain& train)
{
    // AddBlockRecord does not look for an existing record, so this has to.
    if (TrainRunState* record = Find(train))
        return *record;
    return AddBlockRecord(m_trains, m_trainBlocks, m_trainIndex, m_lastTrain, &train, kTrainBlock);
}

TrainRunState* CRunStates::FindTrainIndexed(const CKZRSYSTrain* train)
{
    return FindTrainIndexed(static_cast<const CKZRData*>(train));
}

TrainRunState* CRunStates::FindTrainIndexed(const CKZRData* object)
{
    return FindIndexed(m_trains, m_trainIndex, m_lastTrain, object);
}

// [SECTION] Cars

CarRunState& CRunStates::Record(const CKZRCar& car)
{
    if (CarRunState* record = Find(car))
        return *record;
    return AddBlockRecord(m_cars, m_carBlocks, m_carIndex, m_lastCar, &car, kCarBlock);
}

CarRunState* CRunStates::FindCarIndexed(const CKZRCar& car)
{
    return FindIndexed(m_cars, m_carIndex, m_lastCar, &car);
}

// [SECTION] Places

Vec3d* CRunStates::RunningPlace(const CKZRData& object)
{
    // Gives the place inside the record itself, so writing through the pointer moves the running
    // camera or bell. One that has a record but is not running gives null, as does any other kind
    // of object.
    if (!m_cameras.empty()) {
        auto camera = m_cameras.find(&object);
        if (camera != m_cameras.end())
            return camera->second.running ? &camera->second.position : nullptr;
    }
    if (!m_bells.empty()) {
        auto bell = m_bells.find(&object);
        if (bell != m_bells.end())
            return bell->second.running ? &bell->second.position : nullptr;
    }
    return nullptr;
}

// [SECTION] Emitters

void CRunStates::SetEmitterStopped(const CKZRData& emitter, bool stopped)
{
    // Without a record the call is dropped and not remembered, so it has no effect on an emitter
    // whose record is made later.
    auto found = m_emitters.find(&emitter);
    if (found != m_emitters.end())
        found->second.stopped = stopped;
}

// [SECTION] Trains

bool CRunStates::TrainStarted(const CKZRData& train)
{
    const TrainRunState* record = FindTrain(&train);
    // A record alone does not mean the train has started, since asking for one makes it; the saved
    // flag decides.
    return record && record->saved;
}

// [SECTION] Shown and underground

bool CRunStates::RunShown(const CKZRData& object)
{
    const ObjectRunState* record = Find(object);
    // An object without a record counts as shown, matching the record's own default and
    // IsViewerVisible.
    return !record || record->visible;
}

bool CRunStates::RunUnderground(const CKZRData& object)
{
    const ObjectRunState* record = Find(object);
    return record && record->underground != 0;
}

// [SECTION] Finding the store

CRunStates* RunStatesOf(CObjectRunHost* document)
{
    // Null means there is no document or it has no run. The cast relies on a CRunStates being the
    // only kind of run registered.
    return document ? static_cast<CRunStates*>(document->GetRun()) : nullptr;
}

CRunStates* RunStatesOf(const CKZRData& object)
{
    return RunStatesOf(object.document);
}

CRunStates* RunStatesOf(const CKZRCar& car)
{
    // A car reaches the store through its train, so one without a train has none.
    return car.train ? RunStatesOf(*car.train) : nullptr;
}
