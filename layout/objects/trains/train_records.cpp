// The train's own layout-file records (formation settings, the rail it
// stands on, its head and tail positions, its resource list), the frame of
// each car in the layout file, and the train's undo snapshots.
#include <algorithm>
#include <cstring>

#include "core/base/app_log.h"
#include "core/io/chunk_record.h"
#include "core/io/disk_file.h"
#include "core/math/byte_sum.h"
#include "layout/objects/base/object_list.h"
#include "layout/objects/base/undo_fields.h"
#include "layout/objects/trains/train.h"
#include "layout/objects/trains/train_undo.h"
#include "layout/parts/parts_catalog.h"
#include "layout/parts/parts_library.h"
#include "layout/parts/train_parts.h"
#include "platform/encoding/byte_order.h"

namespace {

// [SECTION] Tags

enum TrainChunk : std::uint32_t {
    kChunkRail = 0x20800,
    kChunkNumber = 0x20801,
    kChunkMemo = 0x20802,
    kChunkSpeed = 0x20803,
    kChunkPositions = 0x20804,
    kChunkDeparture = 0x20809,
    kChunkParam = 0x2080A,
    kChunkDirection = 0x2080B,
    // The begin and end records bracket the train's resource list: ReadTrainChunk sets
    // inResourceList at the first and clears it at the second.
    kChunkResourcesBegin = 0x20820,
    kChunkResourcesEnd = 0x2082F,
    kChunkSoundRadius = 0x20830,
    // WriteCarChunks frames one car with this pair, so the car's own records lie between them.
    kChunkCarBegin = 0x21000,
    kChunkCarEnd = 0x210FF,
};
// Tags of this range go to the resource list, but only while ReadTrainChunk is between the two
// list markers; outside them the train refuses them.
constexpr std::uint32_t kResourceTagFirst = 0x60000;
constexpr std::uint32_t kResourceTagLast = 0x601FF;

std::int32_t IdOf(const CKZRData* object)
{
    // Pointers are stored as object ids, with 0 for none. AfterLoad relies on that: it looks
    // nothing up for a zero id.
    return object ? static_cast<std::int32_t>(object->id) : 0;
}

// Copies at most `units - 1` UTF-16 units and terminates.
void CopyText(char16_t* out, int units, const char16_t* text)
{
    // At most units - 1 units are taken, so with units = 8 a longer text is cut after 7. The bound
    // is tested before text[n], so an unterminated source is not read past index units - 2.
    int n = 0;
    for (; n < units - 1 && text[n]; ++n)
        out[n] = text[n];
    // Zeroing the whole tail, not just one unit, matters because WriteTrainChunks writes the full
    // arrays: no remains of a longer earlier text reach the file.
    std::fill(out + n, out + units, u'\0');
}

// [SECTION] Track positions

void WritePosition(CChunkRecord& r, const TrackPosition& p)
{
    // The order and width of these fields are the format. ReadPosition takes them back in the same
    // sequence, so a field added, dropped or moved here must change there too.
    r.PutInt(p.segment);
    r.PutVector(p.movedTo.x, p.movedTo.y, p.movedTo.z);
    // The two 4-byte values travel as one 8-byte block: startValue in bytes 0 to 3, endValue in
    // bytes 4 to 7.
    std::uint8_t values[8];
    std::memcpy(values, &p.startValue, 4);
    std::memcpy(values + 4, &p.endValue, 4);
    r.PutBytes(values, 8);
    r.PutInt(p.direction);
    const std::int32_t joints[2] = {p.entryJoint, p.exitJoint};
    r.PutBytes(joints, 8);
    r.PutDouble(0.0); // the run-time step value: none in the editor
    r.PutInt(p.nextSegment);
    r.PutInt(p.nextDirection);
    const std::int32_t nextJoints[2] = {p.nextEntryJoint, p.nextExitJoint};
    r.PutBytes(nextJoints, 8);
    r.PutVector(0.0, 0.0, 0.0); // the run-time next point: none in the editor
    r.PutInt(IdOf(p.nextObject));
    r.PutInt(p.nextPath);
    r.PutVector(p.segDir.x, p.segDir.y, p.segDir.z);
    r.PutVector(p.point.x, p.point.y, p.point.z);
    const double ends[6] = {p.segStart.x, p.segStart.y, p.segStart.z, p.segEnd.x, p.segEnd.y, p.segEnd.z};
    r.PutBytes(ends, 48);
    r.PutInt(IdOf(p.object));
    r.PutInt(p.path);
}

Vec3d GetVec(CChunkRecord& r)
{
    // The components are copied out of the array the record returns, so the result does not depend
    // on later reads from the record.
    const double(&v)[3] = r.GetVector();
    return Vec3d{v[0], v[1], v[2]};
}

// The objects come back as ids, linked after the whole layout is read.
void ReadPosition(CChunkRecord& r, TrackPosition& p, std::int32_t& objectId, std::int32_t& nextId)
{
    // Mirrors WritePosition field by field. Nothing is checked for a short payload here; the
    // caller tests the record once both positions are read, and so passes in copies.
    p.segment = r.GetInt();
    p.movedTo = GetVec(r);
    std::uint8_t values[8];
    // A block that cannot be read leaves the values already in p, and the same holds for the joint
    // blocks below.
    if (r.GetBytes(values, sizeof values)) {
        std::memcpy(&p.startValue, values, 4);
        std::memcpy(&p.endValue, values + 4, 4);
    }
    p.direction = r.GetInt();
    std::int32_t joints[2] = {p.entryJoint, p.exitJoint};
    if (r.GetBytes(joints, sizeof joints)) {
        p.entryJoint = joints[0];
        p.exitJoint = joints[1];
    }
    // The value is dropped, but the read must stay: it moves past the step value so that
    // nextSegment is taken from the right place.
    r.GetDouble();
    p.nextSegment = r.GetInt();
    p.nextDirection = r.GetInt();
    std::int32_t nextJoints[2] = {p.nextEntryJoint, p.nextExitJoint};
    if (r.GetBytes(nextJoints, sizeof nextJoints)) {
        p.nextEntryJoint = nextJoints[0];
        p.nextExitJoint = nextJoints[1];
    }
    // Read only to pass over the saved next point.
    GetVec(r);
    // The id of the next object comes before the id of the object itself, the reverse of the
    // parameter order.
    nextId = r.GetInt();
    p.nextPath = r.GetInt();
    p.segDir = GetVec(r);
    p.point = GetVec(r);
    double ends[6];
    if (r.GetBytes(ends, sizeof ends)) {
        p.segStart = Vec3d{ends[0], ends[1], ends[2]};
        p.segEnd = Vec3d{ends[3], ends[4], ends[5]};
    }
    objectId = r.GetInt();
    p.path = r.GetInt();
    // previousPoint is not in the record, so it starts equal to the loaded point.
    p.previousPoint = p.point;
    // Both pointers are cleared until AfterLoad resolves the ids; with a zero id they simply stay
    // null.
    p.object = nullptr;
    p.nextObject = nullptr;
}

bool WriteRaw(CDiskFile& file, const std::vector<std::uint8_t>& bytes)
{
    // Having nothing to write counts as success; otherwise a partial write is a failure.
    return bytes.empty() || file.WriteBytes(bytes.data(), bytes.size()) == bytes.size();
}

} // namespace

// [SECTION] Records

HRESULT CKZRSYSTrain::SaveKZR(CDiskFile& file)
{
    // The base class's records go first, and the train's are not started if those fail.
    if (CKZRData::SaveKZR(file) != S_OK)
        return E_FAIL;
    return WriteTrainChunks(file);
}

bool CKZRSYSTrain::LoadKZR(CChunkRecord& record)
{
    // The base class is offered the record first, so a tag it accepts never reaches
    // ReadTrainChunk.
    if (CKZRData::LoadKZR(record))
        return true;
    // Once loading of this object has been stopped, the train takes no more of its own records and
    // reports them as not handled.
    if (chunkLoadStopped)
        return false;
    return ReadTrainChunk(record);
}

HRESULT CKZRSYSTrain::WriteTrainChunks(CDiskFile& file)
{
    // One record object serves for all chunks: Begin starts the next one, the Put calls fill it
    // and write() sends it out.
    CChunkRecord r;
    bool ok = true;
    // The write stands left of the &&, so later chunks are still written after a failure, while ok
    // stays false once it has become false.
    auto write = [&]() { ok = r.Write(file) >= 0 && ok; };
    r.Begin(kChunkRail);
    r.PutInt(IdOf(rail));
    r.PutInt(railPath);
    write();
    r.Begin(kChunkNumber);
    // The whole fixed array is written, not just the text, because the reader asks for exactly
    // sizeof trainNumber bytes.
    r.PutBytes(trainNumber, sizeof trainNumber);
    write();
    r.Begin(kChunkMemo);
    r.PutBytes(memo, sizeof memo);
    write();
    r.Begin(kChunkParam);
    r.PutInt(soundMode);
    r.PutInt(trainClass);
    r.PutInt(optionFlags);
    r.PutInt(reservedSetting);
    r.PutBool(dummy != 0);
    r.PutInt(wheelGauge);
    write();
    r.Begin(kChunkSoundRadius);
    r.PutFloat(soundRadius);
    write();
    r.Begin(kChunkSpeed);
    r.PutFloat(maxSpeed);
    r.PutFloat(maxSpeedOverride);
    r.PutBytes(accelerationCurve, sizeof accelerationCurve);
    r.PutBool(reverseLayout != 0);
    r.PutFloat(accelerationFactor);
    r.PutFloat(decelerationFactor);
    r.PutBool(voltageControl != 0);
    write();
    r.Begin(kChunkDirection);
    r.PutBool(reverseDirection != 0);
    r.PutBool(undergroundLightOff != 0);
    // Two filler integers; ReadTrainChunk reads and drops them, so they count towards the payload
    // length it expects.
    r.PutInt(0);
    r.PutInt(0);
    write();
    r.Begin(kChunkDeparture);
    r.PutBool(autoDeparture != 0);
    r.PutInt(departureTime);
    r.PutInt(targetSpeed);
    r.PutInt(targetDistance);
    write();
    r.Begin(kChunkPositions);
    WritePosition(r, headPosition);
    WritePosition(r, tailPosition);
    write();
    // The begin marker has no payload. It must come before the resource records, which the reader
    // accepts only after it.
    r.Begin(kChunkResourcesBegin);
    write();
    // As in write(), the call comes first so that the list is written even when an earlier chunk
    // failed.
    ok = resources.WriteChunks(file) == S_OK && ok;
    r.Begin(kChunkResourcesEnd);
    // The train's id is written with the end marker, but ReadTrainChunk does not look at it.
    r.PutInt(static_cast<std::int32_t>(id));
    write();
    return ok ? S_OK : E_FAIL;
}

bool CKZRSYSTrain::ReadTrainChunk(CChunkRecord& record)
{
    // Returns true when the tag belongs to the train, even if the payload was too short to use,
    // and false only for a tag it does not know.
    const std::uint32_t tag = record.GetTag();
    if (inResourceList && tag >= kResourceTagFirst && tag <= kResourceTagLast) {
        // A record of the range the list does not know is passed over.
        resources.ReadChunk(record);
        return true;
    }
    // Most cases below read their fields into locals, call this once and store only if it returns
    // false. A short record thus changes no setting halfway: a kChunkParam cut before its last
    // integer leaves all six members as they were.
    auto tooShort = [&]() {
        if (!record.IsReadPastEnd())
            return false;
        StopChunkLoad(record, "payload too short");
        return true;
    };
    switch (tag) {
    case kChunkRail: {
        const std::int32_t railId = record.GetInt();
        const std::int32_t path = record.GetInt();
        if (!tooShort()) {
            // Only the id is known at this point, as the rail may not have been read yet;
            // AfterLoad turns it into a pointer.
            pendingRailId = railId;
            railPath = path;
        }
        return true;
    }
    case kChunkNumber: {
        // The buffer is zeroed and one unit longer than the number, so the text ends in a zero
        // even if the stored array is full to its last unit.
        char16_t text[kTrainNumberUnits + 1] = {};
        if (record.GetBytes(text, sizeof trainNumber))
            SetTrainNumber(text);
        // The text was stored only if its bytes could be read; this call is made just to stop the
        // load when they could not.
        tooShort();
        return true;
    }
    case kChunkMemo: {
        char16_t text[kMemoUnits + 1] = {};
        // At most kMemoUnits - 1 units are kept, and the rest of the memo is zeroed.
        if (record.GetBytes(text, sizeof memo))
            CopyText(memo, kMemoUnits, text);
        tooShort();
        return true;
    }
    case kChunkParam: {
        const std::int32_t mode = record.GetInt();
        const std::int32_t code = record.GetInt();
        const std::int32_t flags = record.GetInt();
        const std::int32_t flags2 = record.GetInt();
        const bool isDummy = record.GetBool();
        const std::int32_t gauge = record.GetInt();
        if (!tooShort()) {
            soundMode = mode;
            trainClass = code;
            optionFlags = flags;
            reservedSetting = flags2;
            dummy = isDummy ? 1 : 0;
            wheelGauge = gauge;
        }
        return true;
    }
    case kChunkSoundRadius: {
        const float radius = record.GetFloat();
        if (!tooShort())
            soundRadius = radius;
        return true;
    }
    case kChunkSpeed: {
        // The two speeds are separate here, whereas the older stream holds one value that
        // ApplyOldTrainSetting puts into both members.
        const float catalog = record.GetFloat();
        const float user = record.GetFloat();
        float curve[kCurveEntries];
        std::copy(std::begin(accelerationCurve), std::end(accelerationCurve), curve);
        const bool curveRead = record.GetBytes(curve, sizeof curve);
        const bool reverse = record.GetBool();
        const float accel = record.GetFloat();
        const float decel = record.GetFloat();
        const bool voltage = record.GetBool();
        if (!tooShort()) {
            maxSpeed = catalog;
            maxSpeedOverride = user;
            if (curveRead)
                std::copy(std::begin(curve), std::end(curve), accelerationCurve);
            reverseLayout = reverse ? 1 : 0;
            accelerationFactor = accel;
            decelerationFactor = decel;
            voltageControl = voltage ? 1 : 0;
        }
        return true;
    }
    case kChunkDirection: {
        const bool reverse = record.GetBool();
        const bool lightOff = record.GetBool();
        record.GetInt();
        record.GetInt();
        if (!tooShort()) {
            reverseDirection = reverse ? 1 : 0;
            undergroundLightOff = lightOff ? 1 : 0;
        }
        return true;
    }
    case kChunkDeparture: {
        const bool autoStart = record.GetBool();
        const std::int32_t time = record.GetInt();
        const std::int32_t speed = record.GetInt();
        const std::int32_t distance = record.GetInt();
        if (!tooShort()) {
            autoDeparture = autoStart ? 1 : 0;
            departureTime = time;
            targetSpeed = speed;
            targetDistance = distance;
        }
        return true;
    }
    case kChunkPositions: {
        // Both positions are read into copies, so a record that breaks off within the tail leaves
        // the current head untouched as well.
        TrackPosition head = headPosition, tail = tailPosition;
        std::int32_t ids[4] = {};
        // The ids fill the array as head object, head next, tail object, tail next, which is the
        // order the pending members are taken from below.
        ReadPosition(record, head, ids[0], ids[1]);
        ReadPosition(record, tail, ids[2], ids[3]);
        if (!tooShort()) {
            headPosition = head;
            tailPosition = tail;
            pendingHeadObjectId = ids[0];
            pendingHeadNextId = ids[1];
            pendingTailObjectId = ids[2];
            pendingTailNextId = ids[3];
        }
        return true;
    }
    case kChunkResourcesBegin:
        // The loaded list replaces the present one instead of adding to it.
        resources.Clear();
        inResourceList = 1;
        return true;
    case kChunkResourcesEnd:
        inResourceList = 0;
        return true;
    default:
        return false;
    }
}

void CKZRSYSTrain::AfterLoad()
{
    CKZRData::AfterLoad();
    CKZRDataList* list = document ? document->GetObjectList() : nullptr;
    // A zero id leaves the member as it is; an unknown one stores none.
    auto link = [&](std::int32_t& pending, CKZRData*& member) {
        // For example, a pending 12 is looked up as object 12; if there is no such object, or no
        // document to search, the member becomes null.
        if (pending != 0)
            member = list ? list->FindById(static_cast<std::uint32_t>(pending)) : nullptr;
        // Clearing the id keeps a later AfterLoad from linking the member again.
        pending = 0;
    };
    CKZRData* loadedRail = rail;
    link(pendingRailId, loadedRail);
    link(pendingHeadNextId, headPosition.nextObject);
    link(pendingHeadObjectId, headPosition.object);
    link(pendingTailNextId, tailPosition.nextObject);
    link(pendingTailObjectId, tailPosition.object);
    // Closes the list even if its end marker never came, so that resource tags are not taken
    // outside a list later.
    inResourceList = 0;
    for (const auto& car : cars)
        if (car)
            car->BindLoadedScript();
    // The rail's own link is set when the train stands on it again
    // (FinishLoadPlacement), after every object has been read.
    rail = loadedRail;
}

void CKZRSYSTrain::FinishLoadPlacement()
{
    // Needs the pointers AfterLoad has linked. A train saved without a rail, or whose rail id was
    // not found, ends here.
    if (!rail)
        return;
    // A rail already held by this very train is accepted; one without paths or held by another
    // train is not. In that case the rail and both positions are reset together, so none of them
    // still refers to it.
    if (rail->pathCount <= 0 || (rail->railTrain && rail->railTrain != this)) {
        BootLog().Print("train %u: rail %u cannot take it; the train stands nowhere", id, rail->id);
        rail = nullptr;
        headPosition = TrackPosition{};
        tailPosition = TrackPosition{};
        placed = 0;
        return;
    }
    rail->SetRailTrain(this);
    // The saved head is taken as it stands when it lies on the rail; a head
    // that does not (an older or damaged record) starts at the path again.
    if (headPosition.object != rail || railPath < 0 || railPath >= rail->pathCount) {
        // The path is corrected only if it is out of range. With pathCount 2, a railPath of 5
        // becomes 0, while a railPath of 1 is kept and the head merely starts over on it.
        if (railPath < 0 || railPath >= rail->pathCount)
            railPath = 0;
        rail->InitTrackPosition(headPosition, railPath, -1);
    }
    PlaceCars();
}

HRESULT CKZRSYSTrain::WriteCarChunks(CDiskFile& file)
{
    CChunkRecord r;
    // Unlike WriteTrainChunks, this stops at the first failure. The entries of cars are
    // dereferenced without a test, so none may be null.
    for (int i = 0; i < GetCarCount(); ++i) {
        CTrainCar& car = *cars[static_cast<std::size_t>(i)];
        r.Begin(kChunkCarBegin);
        // The frame holds the position in the train, the car's id, its part key and the id of the
        // owning train, in that order.
        r.PutInt(i);
        r.PutInt(car.id);
        r.PutInt(static_cast<std::int32_t>(car.GetPartKey()));
        r.PutInt(static_cast<std::int32_t>(id));
        // The car's own chunks come first, then the raw bytes in keptChunks, both inside the frame
        // and before the end record.
        if (r.Write(file) < 0 || car.SaveChunks(file) != S_OK || !WriteRaw(file, car.keptChunks))
            return E_FAIL;
        r.Begin(kChunkCarEnd);
        if (r.Write(file) < 0)
            return E_FAIL;
    }
    return S_OK;
}

// [SECTION] Undo

namespace {

using Train = CKZRSYSTrain;

// The fields each train snapshot keeps, for its pusher and its undo alike
// (the number and the memo are cut and terminated when they come back).
constexpr auto kNumberFields = std::tuple{UndoField(&Train::trainNumber, &KZRTRAINUndoInfo_NUMBER::trainNumber)};
constexpr auto kMemoFields = std::tuple{UndoField(&Train::memo, &KZRTRAINUndoInfo_MEMO::memo)};
constexpr auto kTrainCodeFields = std::tuple{UndoField(&Train::trainClass, &KZRTRAINUndoInfo_TRAINCODE::trainTypeCode)};
constexpr auto kParamFields = std::tuple{
    UndoField(&Train::soundRadius, &KZRTRAINUndoInfo_PARAM::soundRadius),
    UndoField(&Train::soundMode, &KZRTRAINUndoInfo_PARAM::soundMode),
    UndoField(&Train::wheelGauge, &KZRTRAINUndoInfo_PARAM::gauge),
    UndoField(&Train::optionFlags, &KZRTRAINUndoInfo_PARAM::flags),
    UndoField(&Train::reservedSetting, &KZRTRAINUndoInfo_PARAM::flags2),
    UndoField(&Train::undergroundLightOff, &KZRTRAINUndoInfo_PARAM::undergroundLightOff),
    UndoField(&Train::dummy, &KZRTRAINUndoInfo_PARAM::dummy),
};
// The names cross over here: the snapshot's catalogMaxSpeed holds the train's maxSpeed, and its
// maxSpeed holds maxSpeedOverride. Pairing them by name would swap the two speeds on undo. The
// dummy flag is kept both here and in kParamFields.
constexpr auto kSpeedFields = std::tuple{
    UndoField(&Train::maxSpeed, &KZRTRAINUndoInfo_SPEED::catalogMaxSpeed),
    UndoField(&Train::maxSpeedOverride, &KZRTRAINUndoInfo_SPEED::maxSpeed),
    UndoField(&Train::reverseLayout, &KZRTRAINUndoInfo_SPEED::reverseFormation),
    UndoField(&Train::reverseDirection, &KZRTRAINUndoInfo_SPEED::reverseDirection),
    UndoField(&Train::accelerationFactor, &KZRTRAINUndoInfo_SPEED::accelFactor),
    UndoField(&Train::decelerationFactor, &KZRTRAINUndoInfo_SPEED::decelFactor),
    UndoField(&Train::voltageControl, &KZRTRAINUndoInfo_SPEED::factorOnVoltage),
    UndoField(&Train::autoDeparture, &KZRTRAINUndoInfo_SPEED::autoStart),
    UndoField(&Train::departureTime, &KZRTRAINUndoInfo_SPEED::startTime),
    UndoField(&Train::targetSpeed, &KZRTRAINUndoInfo_SPEED::targetSpeed),
    UndoField(&Train::targetDistance, &KZRTRAINUndoInfo_SPEED::targetDistance),
    UndoField(&Train::dummy, &KZRTRAINUndoInfo_SPEED::dummy),
};
constexpr auto kGraphFields = std::tuple{UndoField(&Train::accelerationCurve, &KZRTRAINUndoInfo_GRAPH::accelCurve)};

} // namespace

void CKZRSYSTrain::PushUndoNumber()
{
    // The snapshot takes the value the train has now, so it must be pushed before the edit; the
    // same goes for the other pushers.
    PushSnapshot(MakeUndoSnapshot<KZRTRAINUndoInfo_NUMBER>(*this, kNumberFields));
}

void CKZRSYSTrain::PushUndoMemo()
{
    PushSnapshot(MakeUndoSnapshot<KZRTRAINUndoInfo_MEMO>(*this, kMemoFields));
}

void CKZRSYSTrain::PushUndoTrainCode()
{
    PushSnapshot(MakeUndoSnapshot<KZRTRAINUndoInfo_TRAINCODE>(*this, kTrainCodeFields));
}

void CKZRSYSTrain::PushUndoParam()
{
    // undergroundLightOff is restored with these settings, although the layout file stores it in
    // the direction record.
    PushSnapshot(MakeUndoSnapshot<KZRTRAINUndoInfo_PARAM>(*this, kParamFields));
}

void CKZRSYSTrain::PushUndoSpeed()
{
    PushSnapshot(MakeUndoSnapshot<KZRTRAINUndoInfo_SPEED>(*this, kSpeedFields));
}

void CKZRSYSTrain::PushUndoGraph()
{
    PushSnapshot(MakeUndoSnapshot<KZRTRAINUndoInfo_GRAPH>(*this, kGraphFields));
}

void CKZRSYSTrain::PushUndoCarList()
{
    // Unused slots stay 0, which ApplyUndo skips. A train of more than kCars cars has only the
    // first kCars recorded.
    KZRTRAINUndoInfo_CARLIST info{};
    const int n = std::min(GetCarCount(), KZRTRAINUndoInfo_CARLIST::kCars);
    for (int i = 0; i < n; ++i)
        info.carIds[i] = cars[static_cast<std::size_t>(i)]->id;
    PushSnapshot(info);
}

void CKZRSYSTrain::PushUndoCarCreate(std::int32_t carId)
{
    KZRDTRAINUndoInfo_CARCREATE info{};
    // The id is enough, since undoing a creation just removes the car with that id.
    info.carId = carId;
    PushSnapshot(info);
}

void CKZRSYSTrain::PushUndoCarDelete(CTrainCar& car)
{
    // The car's own state goes in before the deletion record. With the last record undone first,
    // the car exists again by the time its state is restored.
    car.PushUndoAll();
    KZRTRAINUndoInfo_CARDelete info{};
    info.carId = car.id;
    info.partKey = static_cast<std::int32_t>(car.GetPartKey());
    const int index = FindCarIndex(car.id);
    // The car in front is kept by id, not by index. In a train of cars 11, 12, 13, deleting 12
    // records 11; the first car, or one not found, records 0.
    info.frontCarId = index > 0 ? cars[static_cast<std::size_t>(index - 1)]->id : 0;
    PushSnapshot(info);
}

void CKZRSYSTrain::PushUndoFormation()
{
    // The list is pushed before the deletions so that it is undone after them. For cars 11, 12, 13
    // the undo brings back 13 first, when its front car 12 may still be missing; the list then
    // puts the order right once all three exist.
    PushUndoCarList();
    PushUndoNumber();
    PushUndoMemo();
    PushUndoTrainCode();
    PushUndoParam();
    PushUndoSpeed();
    PushUndoGraph();
    for (const std::shared_ptr<CTrainCar>& car : cars)
        PushUndoCarDelete(*car);
}

void CKZRSYSTrain::PushUndo()
{
    // The train's records lie below the base class's, which are therefore undone first.
    PushUndoFormation();
    CKZRData::PushUndo();
}

bool CKZRSYSTrain::ApplyUndo(const UndoRecord& record)
{
    // Each test below asks the record for one snapshot type and goes on to the next if it holds
    // another. True means the record was dealt with, even if nothing could be restored.
    if (CKZRData::ApplyUndo(record))
        return true;
    if (KZRTRAINUndoInfo_NUMBER info; record.Get(info)) {
        info.trainNumber[kTrainNumberUnits - 1] = u'\0';
        CopyText(trainNumber, kTrainNumberUnits, info.trainNumber);
        // The label follows the number, or a train brought back by undo
        // would list its default number.
        UpdateListLabel();
        return true;
    }
    if (KZRTRAINUndoInfo_MEMO info; record.Get(info)) {
        info.memo[kMemoUnits - 1] = u'\0';
        CopyText(memo, kMemoUnits, info.memo);
        return true;
    }
    if (KZRTRAINUndoInfo_TRAINCODE info; record.Get(info)) {
        RestoreUndoSnapshot(*this, info, kTrainCodeFields);
        return true;
    }
    if (KZRTRAINUndoInfo_PARAM info; record.Get(info)) {
        RestoreUndoSnapshot(*this, info, kParamFields);
        return true;
    }
    if (KZRTRAINUndoInfo_SPEED info; record.Get(info)) {
        RestoreUndoSnapshot(*this, info, kSpeedFields);
        return true;
    }
    if (KZRTRAINUndoInfo_GRAPH info; record.Get(info)) {
        RestoreUndoSnapshot(*this, info, kGraphFields);
        return true;
    }
    if (KZRTRAINUndoInfo_CARLIST info; record.Get(info)) {
        // The recorded cars go to the end in the recorded order, behind any
        // car the record does not name.
        for (std::int32_t carId : info.carIds) {
            // A zero is an unused slot, not a car.
            if (carId == 0)
                continue;
            const int index = FindCarIndex(carId);
            // Moving each named car to the end in turn rebuilds the order. From 12, 11, 13 with
            // 11, 12, 13 recorded, the steps give 12, 13, 11, then 13, 11, 12, then 11, 12, 13.
            // Cars that no longer exist are passed over.
            if (index >= 0)
                MoveCar(index, GetCarCount());
        }
        // Done once after all the moves, not after each one.
        UpdateFormation();
        return true;
    }
    if (KZRDTRAINUndoInfo_CARCREATE info; record.Get(info)) {
        RemoveCarById(info.carId);
        return true;
    }
    if (KZRTRAINUndoInfo_CARDelete info; record.Get(info)) {
        // A group whose edit failed before it removed the car (a formation
        // file refused at its header) still holds the record: the car is
        // there and must not be made twice.
        if (FindCarIndex(info.carId) >= 0)
            return true;
        CKZRTrainParts* carPart = PartsCatalog().GetTrainPartsLibrary().FindTrainKey(
            static_cast<std::uint32_t>(info.partKey));
        if (!carPart) {
            BootLog().Print("undo: car %d of train %u not restored, its train part %08x is not installed", info.carId,
                            id, static_cast<unsigned>(info.partKey));
            // The record counts as handled, so the rest of the undo can go on without this car.
            return true;
        }
        // Gives -1 both when no front car was recorded and when that car is not in the train now.
        const int front = info.frontCarId != 0 ? FindCarIndex(info.frontCarId) : -1;
        // The car goes right behind its former front car: a front at index 0 gives position 1. It
        // gets its old id back, so that other undo records naming that id still find it.
        InsertCarWithId(front >= 0 ? front + 1 : -1, carPart, info.carId);
        return true;
    }
    return false;
}
