// The layout-file records of CKZRData (SaveKZR, LoadKZR, AfterLoad, the older
// stream reader), the records kept for the object when no reader takes them,
// and the reader of objects' blocks.
//
// Index
//   [SECTION] Helpers
//   [SECTION] Saving
//   [SECTION] Loading
//   [SECTION] Kept records
//   [SECTION] Older stream format
//   [SECTION] Object blocks
#include "layout/objects/base/file/object_chunks.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

#include "core/base/app_log.h"
#include "core/io/chunk_record.h"
#include "core/io/disk_file.h"
#include "core/math/byte_sum.h"
#include "layout/objects/base/object/layout_object.h"
#include "layout/objects/base/object/object_list.h"
#include "layout/objects/base/plan/object_grid.h"
#include "layout/objects/base/services/object_services.h"
#include "layout/parts/parts.h"
#include "platform/encoding/byte_order.h"

// Path points go into and out of their byte block as they lie in memory.
static_assert(std::endian::native == std::endian::little);
// The path records copy points as blocks of 24 bytes each, and IsAllZeroBits compares points
// bytewise. Padding or another member in Vec3d would break both.
static_assert(sizeof(Vec3d) == 24);

namespace {

// [SECTION] Helpers

constexpr std::size_t kPathPointBytes = 24;

// One record object builds all records of an object, as the layout writer
// does; the finished records are gathered and leave in one file write per
// object, byte for byte what a write per record gives.
class RecordWriter {
public:
    // Nothing is written on destruction: records gathered here are lost unless Flush is called.
    // The reserved 2048 bytes are a starting capacity, not a limit.
    explicit RecordWriter(CDiskFile& file) : m_file(file) { m_block.reserve(2048); }
    CChunkRecord& Begin(std::uint32_t tag)
    {
        m_tag = tag;
        m_record.Begin(tag);
        return m_record;
    }
    // Appends the record built since Begin: tag at byte 0, payload size at 4, byte sum at 8,
    // payload from 12, so a 4-byte payload takes 16 bytes. SaveKeptChunks builds the same head by
    // hand, so a change here must be made there too.
    void Write()
    {
        const std::size_t size = m_record.GetWriteSize();
        const std::size_t at = m_block.size();
        m_block.resize(at + 12 + size);
        // Taken after the resize, which may move the block in memory.
        std::uint8_t* out = m_block.data() + at;
        StoreLE32(out, m_tag);
        StoreLE32(out + 4, static_cast<std::uint32_t>(size));
        StoreLE32(out + 8, CopyAndByteSum(out + 12, m_record.GetWriteData(), size));
    }
    void Bool(std::uint32_t tag, bool value)
    {
        Begin(tag).PutBool(value);
        Write();
    }
    void Int(std::uint32_t tag, std::int32_t value)
    {
        Begin(tag).PutInt(value);
        Write();
    }
    // Writes what was gathered; false when the file did not take all of it.
    bool Flush()
    {
        // An empty block counts as written. The block is cleared even after a short write, so a
        // second Flush would not repeat the records and the result of this one must not be
        // ignored.
        const bool written = m_block.empty() || m_file.WriteBytes(m_block.data(), m_block.size()) == m_block.size();
        m_block.clear();
        return written;
    }

private:
    CDiskFile& m_file;
    CChunkRecord m_record;
    std::uint32_t m_tag = 0;
    std::vector<std::uint8_t> m_block;
};

void PutVector(CChunkRecord& record, const Vec3d& v)
{
    record.PutVector(v.x, v.y, v.z);
}

Vec3d GetVector(CChunkRecord& record)
{
    // The values are copied out of the record at once, so that callers can read several vectors in
    // a row.
    const double(&v)[3] = record.GetVector();
    return Vec3d{v[0], v[1], v[2]};
}

bool Finite(const Vec3d& v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

template <typename... T>
bool Finite(T... values)
{
    return (std::isfinite(values) && ...);
}

// A damaged or foreign file may hold NaN or an infinity where a number
// belongs; such a record is skipped whole, so the object keeps what it had.
bool RefuseNotFinite(std::uint32_t objectId, const CChunkRecord& record, bool finite)
{
    // Returns true when the record is refused, so that readers can chain it behind ShortRecord
    // with ||. It leaves chunkLoadStopped alone: the object's later records are still read.
    if (!finite)
        BootLog().Print("object %u: record 0x%X at offset %lld holds a number that is not finite; skipped", objectId,
                        record.GetTag(), static_cast<long long>(record.GetOffset()));
    return !finite;
}

// A bounds-checked cursor over a payload held in memory (older stream format).
class PayloadCursor {
public:
    PayloadCursor(const std::uint8_t* data, std::size_t size) : m_data(data), m_size(size) {}
    // m_at does not pass m_size, so the subtraction cannot wrap; adding `bytes` to m_at instead
    // could overflow for a huge request.
    bool Has(std::size_t bytes) const { return bytes <= m_size - m_at; }
    std::int32_t Int()
    {
        std::int32_t v = 0;
        Copy(&v, 4);
        return v;
    }
    float Float()
    {
        float v = 0;
        Copy(&v, 4);
        return v;
    }
    void Copy(void* out, std::size_t bytes)
    {
        // A read that does not fit leaves `out` as it was and moves the cursor to the end, so
        // later values cannot be taken from the wrong place. Int and Float then return 0.
        if (!Has(bytes)) {
            m_at = m_size;
            return;
        }
        std::memcpy(out, m_data + m_at, bytes);
        m_at += bytes;
    }

private:
    const std::uint8_t* m_data;
    std::size_t m_size;
    std::size_t m_at = 0;
};

// Pairs the tag that opens a class section in the older stream with the code LoadOldFormat returns
// for it, which leaves the section's own records to the caller.
struct OldSectionTag {
    std::uint32_t tag;
    int code;
};

constexpr OldSectionTag kOldSections[] = {
    {0x20301, kOldSectionRail},      {0x20401, kOldSection20401},      {0x20501, kOldSectionTrain},
    {0x20701, kOldSectionPier},      {0x20801, kOldSectionCamera},     {0x20901, kOldSectionPoint},
    {0x20A01, kOldSection20A01},     {0x20A11, kOldSectionATS},        {0x20B01, kOldSectionBell},
    {0x20C01, kOldSectionTurntable}, {0x20D01, kOldSectionCrossing},   {0x20D81, kOldSection20D81},
    {0x20E01, kOldSectionSignal},    {0x20F01, kOldSectionMotionPath}, {0x21001, kOldSectionEmitter},
};

// Older records larger than any base record are refused rather than read.
constexpr std::int32_t kOldRecordLimit = 1 << 24;

} // namespace

// [SECTION] Saving

HRESULT CKZRData::SaveKZR(CDiskFile& file)
{
    // The base records are gathered here and flushed before the script and the kept records, which
    // go to the file directly. Flushing later would put those ahead of the base records.
    RecordWriter out(file);
    // An unnamed object gets no name record. Otherwise both forms are stored, although ReadName
    // uses the UTF-8 one and merely reads past the wide one.
    if (!name.empty()) {
        CChunkRecord& r = out.Begin(ObjectChunk::kName);
        r.PutWString(name);
        r.PutString(nameUtf8);
        out.Write();
    }
    {
        CChunkRecord& r = out.Begin(ObjectChunk::kTransform);
        // The order of the fields is the format: ReadTransform takes them back by position, so a
        // field added, removed or moved here needs the same change there.
        PutVector(r, position);
        PutVector(r, secondPoint);
        r.PutFloat(rotation);
        r.PutFloat(rotationZ);
        r.PutFloat(lengthScale);
        r.PutBool(manualHeight != 0);
        r.PutFloat(fitOffsetX);
        r.PutFloat(fitOffsetZ);
        r.PutFloat(fitLength);
        out.Write();
    }
    out.Bool(ObjectChunk::kScriptable, scriptable != 0);
    if (script)
        out.Int(ObjectChunk::kScriptId, ObjectScriptServices().GetScriptId(*script));
    out.Bool(ObjectChunk::kHideModel, hideModel != 0);
    out.Bool(ObjectChunk::kLevelTagRule, noJointAcrossLevelTags != 0);
    out.Bool(ObjectChunk::kUndergroundLight, undergroundLight != 0);
    for (std::int32_t k = 0; k < jointCount; ++k) {
        const JointRecord& joint = joints[k];
        CChunkRecord& r = out.Begin(ObjectChunk::kJoint);
        // The index is stored with the joint, so ReadJoint finds its target without relying on the
        // order of the records.
        r.PutInt(k);
        r.PutInt(joint.linkedJoint);
        r.PutInt(joint.linkedId);
        r.PutBool(joint.secondEnd != 0);
        PutVector(r, joint.position);
        r.PutFloat(joint.angle);
        out.Write();
    }
    for (std::int32_t i = 0; i < pathCount; ++i) {
        const TrackPath& path = paths[i];
        // A pointCount beyond the array would make PutBytes read past its end. The clamped count
        // is also the one stored, so that count and block length agree when ReadPath compares
        // them.
        const std::int32_t count = std::clamp<std::int32_t>(path.pointCount, 0,
                                                            static_cast<std::int32_t>(path.points.size()));
        CChunkRecord& r = out.Begin(ObjectChunk::kPath);
        r.PutInt(i);
        r.PutInt(path.subdivisions);
        r.PutInt(count);
        r.PutBytes(path.points.data(), static_cast<std::int32_t>(count * kPathPointBytes));
        out.Write();
    }
    out.Int(ObjectChunk::kRouteSetting, routeSetting);
    {
        CChunkRecord& r = out.Begin(ObjectChunk::kColour);
        r.PutBytes(colour, static_cast<std::int32_t>(sizeof colour));
        out.Write();
    }
    if (treeNode && document) {
        const ObjectTreeLinks links = document->GetTreeLinks(treeNode);
        CChunkRecord& r = out.Begin(ObjectChunk::kTreeBinding);
        // ReadTreeBinding binds by this id alone; it reads the four neighbour ids but does not use
        // them.
        r.PutInt(static_cast<std::int32_t>(id));
        r.PutInt(static_cast<std::int32_t>(links.parent));
        r.PutInt(static_cast<std::int32_t>(links.previous));
        r.PutInt(static_cast<std::int32_t>(links.next));
        r.PutInt(static_cast<std::int32_t>(links.firstChild));
        out.Write();
    }
    {
        CChunkRecord& r = out.Begin(ObjectChunk::kBounds);
        r.PutFloat(boundsMinX);
        r.PutFloat(boundsMinZ);
        r.PutFloat(boundsMaxX);
        r.PutFloat(boundsMaxZ);
        out.Write();
    }
    {
        CChunkRecord& r = out.Begin(ObjectChunk::kCurve);
        // Written for objects that are not curves too. The flag is followed by four points and
        // then four handles, the order ReadCurve expects.
        r.PutBool(isCurve != 0);
        for (const Vec3d& p : std::as_const(curvePoints))
            PutVector(r, p);
        for (const Vec3d& p : std::as_const(curveHandles))
            PutVector(r, p);
        out.Write();
    }
    out.Int(ObjectChunk::kTrainOnRail, trainOnRail);
    // A failure is remembered instead of returned at once, so the script and the kept records are
    // still tried and the result covers all three parts.
    bool failed = !out.Flush();
    if (script && ObjectScriptServices().SaveScript(*script, file, static_cast<std::int32_t>(id)) != S_OK)
        failed = true;
    if (SaveKeptChunks(file) != S_OK)
        failed = true;
    // A record the file did not take leaves a damaged layout behind: the
    // caller must learn that the save failed.
    return failed ? E_FAIL : S_OK;
}

// [SECTION] Loading

void CKZRData::StopChunkLoad(const CChunkRecord& record, const char* what)
{
    // With the flag set, LoadKZR refuses the object's later records and KeepUnknownChunk does not
    // store them, so the rest is neither applied nor saved again.
    chunkLoadStopped = 1;
    BootLog().Print("object %u: record 0x%X at offset %lld: %s; the rest of the object's records are dropped", id,
                    record.GetTag(), static_cast<long long>(record.GetOffset()), what);
}

namespace {

// Values are taken into locals first and applied only when the payload held
// all of them, so a short record changes nothing.
bool ShortRecord(CKZRData& o, const CChunkRecord& record)
{
    // Must be asked after the last Get call and before the first assignment to the object. A true
    // result also means that the object has been stopped, so the reader has nothing left to do but
    // return.
    if (!record.IsReadPastEnd())
        return false;
    o.StopChunkLoad(record, "payload too short");
    return true;
}

// One reader per record tag of the base records. Each returns true when the
// record moved the object, which must then be filed in the grid again.
using BaseChunkReader = bool (*)(CKZRData& o, CChunkRecord& record);

bool ReadName(CKZRData& o, CChunkRecord& record)
{
    (void)record.GetWCString();
    // The wide name before it has to be read, though its value is dropped, because that moves the
    // read position on to this string.
    const char* text = record.GetCString();
    if (!ShortRecord(o, record))
        o.SetNameUtf8(text);
    return false;
}

bool ReadRouteSetting(CKZRData& o, CChunkRecord& record)
{
    const std::int32_t value = record.GetInt();
    if (!ShortRecord(o, record))
        o.routeSetting = value;
    return false;
}

bool ReadTransform(CKZRData& o, CChunkRecord& record)
{
    const Vec3d p = GetVector(record);
    const Vec3d second = GetVector(record);
    const float rot = record.GetFloat();
    const float rotZ = record.GetFloat();
    const float scale = record.GetFloat();
    const bool manual = record.GetBool();
    const float offsetX = record.GetFloat();
    const float offsetZ = record.GetFloat();
    const float length = record.GetFloat();
    // The two refusals differ in reach: a short payload stops the whole object, while a number
    // that is not finite costs this record alone. ShortRecord comes first, so the values are
    // judged only when the payload held them all.
    if (ShortRecord(o, record) ||
        RefuseNotFinite(o.id, record,
                        Finite(p) && Finite(second) && Finite(rot, rotZ, scale, offsetX, offsetZ, length)))
        return false;
    // Must come before the new position is stored, or the old one is lost.
    o.previousPosition = o.position;
    o.position = p;
    o.secondPoint = second;
    // Files of other writers may hold any angle; ours stay in [0, 360).
    o.rotation = CKZRData::NormalizeAngle(rot);
    o.rotationZ = rotZ;
    o.lengthScale = scale;
    o.manualHeight = manual ? 1 : 0;
    o.fitOffsetX = offsetX;
    o.fitOffsetZ = offsetZ;
    o.fitLength = length;
    return true;
}

bool ReadJoint(CKZRData& o, CChunkRecord& record)
{
    const std::int32_t index = record.GetInt();
    JointRecord joint;
    joint.linkedJoint = record.GetInt();
    joint.linkedId = record.GetInt();
    joint.secondEnd = record.GetBool() ? 1 : 0;
    joint.position = GetVector(record);
    joint.angle = record.GetFloat();
    if (ShortRecord(o, record) || RefuseNotFinite(o.id, record, Finite(joint.position) && Finite(joint.angle)))
        return false;
    if (index < 0 || index >= o.jointCount)
        return false; // a joint the part does not give the object
    // The fields are copied one by one so that what the record does not hold, such as
    // linkedObject, keeps its value in the object's joint.
    JointRecord& target = o.joints[index];
    target.linkedJoint = joint.linkedJoint;
    target.linkedId = joint.linkedId;
    target.secondEnd = joint.secondEnd;
    target.position = joint.position;
    target.angle = joint.angle;
    return false;
}

bool ReadPath(CKZRData& o, CChunkRecord& record)
{
    const std::int32_t index = record.GetInt();
    const std::int32_t subdivisions = record.GetInt();
    const std::int32_t count = record.GetInt();
    if (ShortRecord(o, record))
        return false;
    if (index < 0 || index >= o.pathCount)
        return false; // a path the part does not give the object
    TrackPath& path = o.paths[index];
    // The point array was sized from the part template: a stored count
    // beyond it must not write past its end.
    if (count < 0 || static_cast<std::size_t>(count) > path.points.size()) {
        o.StopChunkLoad(record, "path point count does not fit the path");
        return false;
    }
    // The block's own length (the next int32) must be the count's points.
    std::int32_t blockBytes = -1;
    // Looks at the next four bytes without moving the read position: length minus remaining is how
    // far the record has been read. With fewer than four bytes left blockBytes stays -1, which
    // matches no count.
    if (record.GetRemaining() >= 4)
        std::memcpy(&blockBytes, record.GetReadData() + (record.GetLength() - record.GetRemaining()), 4);
    // Three points need a block of 72 bytes. The count was checked against the array above, so the
    // product is small enough for the cast.
    if (blockBytes != static_cast<std::int32_t>(count * kPathPointBytes)) {
        o.StopChunkLoad(record, "path point block does not match its count");
        return false;
    }
    const bool taken = record.GetBytes(path.points.data(), path.points.size() * kPathPointBytes);
    if (ShortRecord(o, record) || !taken)
        return false;
    // Set last, so a refused block leaves the old count and subdivisions in place.
    path.subdivisions = subdivisions;
    path.pointCount = count;
    return false;
}

bool ReadScriptable(CKZRData& o, CChunkRecord& record)
{
    const bool value = record.GetBool();
    if (!ShortRecord(o, record))
        o.scriptable = value ? 1 : 0;
    return false;
}

bool ReadBounds(CKZRData& o, CChunkRecord& record)
{
    const float minX = record.GetFloat();
    const float minZ = record.GetFloat();
    const float maxX = record.GetFloat();
    const float maxZ = record.GetFloat();
    if (ShortRecord(o, record) || RefuseNotFinite(o.id, record, Finite(minX, minZ, maxX, maxZ)))
        return false;
    o.boundsMinX = minX;
    o.boundsMinZ = minZ;
    o.boundsMaxX = maxX;
    o.boundsMaxZ = maxZ;
    return false;
}

bool ReadTreeBinding(CKZRData& o, CChunkRecord& record)
{
    std::int32_t ids[5];
    for (std::int32_t& v : ids)
        v = record.GetInt();
    // All five ids are read so that a short record is noticed, though only the first is used
    // below. Without a document there is no tree to bind to and the record is passed over.
    if (ShortRecord(o, record) || !o.document)
        return false;
    const auto nodeId = static_cast<std::uint32_t>(ids[0]);
    CObjectTreeNode* node = o.document->FindTreeNode(nodeId);
    if (!node) {
        BootLog().PrintW(u"ERROR NULL: LoadKZR() / [%d] / no tree_ID[%d]", static_cast<int>(o.id), ids[0]);
        return false;
    }
    CKZRData* holder = o.document->GetTreeNodeObject(node);
    // A node already bound to another object stays with it, and this object goes without a node
    // from this record. Finding the object itself there is fine: the binding is simply made again.
    if (holder && holder != &o) {
        BootLog().PrintW(u"ERROR EXIST: LoadKZR() / [%d] / dup tree_ID[%d]", static_cast<int>(o.id), ids[0]);
        return false;
    }
    // The link has two sides, node to object and object to node; both are set here so that they
    // agree.
    o.document->BindTreeNode(node, &o);
    o.SetTreeNode(node);
    return false;
}

bool ReadColour(CKZRData& o, CChunkRecord& record)
{
    float rgba[4];
    const bool fits = record.GetBytes(rgba, sizeof rgba);
    if (ShortRecord(o, record) || (fits && RefuseNotFinite(o.id, record, Finite(rgba[0], rgba[1], rgba[2], rgba[3]))))
        return false;
    // A complete colour record is 20 bytes, the int32 block length and four floats. A shorter one
    // leaves the object's colour as it is.
    if (fits && record.GetLength() >= 4 + sizeof rgba)
        std::copy(std::begin(rgba), std::end(rgba), o.colour);
    return false;
}

bool ReadScriptId(CKZRData& o, CChunkRecord& record)
{
    const std::int32_t value = record.GetInt();
    if (ShortRecord(o, record))
        return false;
    // Only the id is kept here; AfterLoad looks the script itself up and attaches it.
    o.loadedScriptId = value;
    if (o.document)
        o.document->ReserveScriptId(value);
    return false;
}

bool ReadHideModel(CKZRData& o, CChunkRecord& record)
{
    const bool value = record.GetBool();
    if (!ShortRecord(o, record))
        o.hideModel = value ? 1 : 0;
    return false;
}

bool IsAllZeroBits(const Vec3d (&points)[4])
{
    // Comparing bytes instead of values makes -0.0 count as not zero, since its sign bit is set;
    // == would treat it as zero.
    static constexpr Vec3d kZero[4] = {};
    return std::memcmp(points, kZero, sizeof kZero) == 0;
}

bool ReadCurve(CKZRData& o, CChunkRecord& record)
{
    const bool curve = record.GetBool();
    Vec3d points[4], handles[4];
    for (Vec3d& p : points)
        p = GetVector(record);
    for (Vec3d& p : handles)
        p = GetVector(record);
    bool finite = true;
    for (int i = 0; i < 4; ++i)
        finite = finite && Finite(points[i]) && Finite(handles[i]);
    if (ShortRecord(o, record) || RefuseNotFinite(o.id, record, finite))
        return false;
    // The heights are cleared before the test for all-zero points, so a record that differs from
    // zero in its heights alone also ends in Reset.
    o.isCurve = curve ? 1 : 0;
    // The curve lies in the plan; its heights come from the joints.
    for (int i = 0; i < 4; ++i)
        points[i].y = handles[i].y = 0.0;
    // Every object's block carries the record; only curve objects fill it.
    // All-zero points are what an object without its own holds (a -0.0 is
    // kept: the bytes saved back must be the ones read).
    if (IsAllZeroBits(points) && IsAllZeroBits(handles)) {
        o.curvePoints.Reset();
        o.curveHandles.Reset();
    } else {
        std::copy(std::begin(points), std::end(points), std::begin(o.curvePoints));
        std::copy(std::begin(handles), std::end(handles), std::begin(o.curveHandles));
    }
    return false;
}

bool ReadTrainOnRail(CKZRData& o, CChunkRecord& record)
{
    const std::int32_t value = record.GetInt();
    if (!ShortRecord(o, record))
        o.trainOnRail = value;
    return false;
}

bool ReadLevelTagRule(CKZRData& o, CChunkRecord& record)
{
    const bool value = record.GetBool();
    if (!ShortRecord(o, record))
        o.noJointAcrossLevelTags = value ? 1 : 0;
    return false;
}

bool ReadUndergroundLight(CKZRData& o, CChunkRecord& record)
{
    const bool value = record.GetBool();
    if (!ShortRecord(o, record))
        o.undergroundLight = value ? 1 : 0;
    return false;
}

struct BaseChunkTag {
    std::uint32_t tag;
    BaseChunkReader read;
};

// A record added to SaveKZR needs a row here. Without one LoadKZR returns false, the block reader
// keeps the record as unknown, and the next save writes it twice: once fresh and once from
// keptChunks.
constexpr BaseChunkTag kBaseChunkReaders[] = {
    {ObjectChunk::kName, ReadName},
    {ObjectChunk::kRouteSetting, ReadRouteSetting},
    {ObjectChunk::kTransform, ReadTransform},
    {ObjectChunk::kJoint, ReadJoint},
    {ObjectChunk::kPath, ReadPath},
    {ObjectChunk::kScriptable, ReadScriptable},
    {ObjectChunk::kBounds, ReadBounds},
    {ObjectChunk::kTreeBinding, ReadTreeBinding},
    {ObjectChunk::kColour, ReadColour},
    {ObjectChunk::kScriptId, ReadScriptId},
    {ObjectChunk::kHideModel, ReadHideModel},
    {ObjectChunk::kCurve, ReadCurve},
    {ObjectChunk::kTrainOnRail, ReadTrainOnRail},
    {ObjectChunk::kLevelTagRule, ReadLevelTagRule},
    {ObjectChunk::kUndergroundLight, ReadUndergroundLight},
};

} // namespace

// True means that the tag belongs to the base records, not that its values were applied. A refused
// record also gives true, so it is not kept as unknown and saved back next to the fresh one.
bool CKZRData::LoadKZR(CChunkRecord& record)
{
    if (chunkLoadStopped)
        return false;
    for (const BaseChunkTag& entry : kBaseChunkReaders) {
        if (entry.tag != record.GetTag())
            continue;
        // A reader's true result asks for the object to be filed again; among the readers above,
        // ReadTransform is the one that gives it.
        if (entry.read(*this, record))
            RefileInGrid();
        return true;
    }
    return false;
}

namespace {

// What the object grid keeps of an object besides its place: its plan
// bounds and its joints.
struct PlacedShape {
    float bounds[4] = {};
    std::int32_t joints = 0;
    double at[3 * CKZRParts::kMaxJoints]; // x, y, z of the first `joints`

    bool operator==(const PlacedShape& other) const
    {
        // The bounds are compared by their bytes and the joints by value. Only the first `joints`
        // triples are looked at, because the rest of `at` is not initialised.
        if (std::memcmp(bounds, other.bounds, sizeof bounds) != 0 || joints != other.joints)
            return false;
        for (std::int32_t i = 0; i < 3 * joints; ++i)
            if (at[i] != other.at[i])
                return false;
        return true;
    }
};

PlacedShape PlacedShapeOf(const CKZRData& object)
{
    PlacedShape shape;
    shape.bounds[0] = object.boundsMinX;
    shape.bounds[1] = object.boundsMinZ;
    shape.bounds[2] = object.boundsMaxX;
    shape.bounds[3] = object.boundsMaxZ;
    // `at` has room for kMaxJoints triples, so a larger count must not drive the loop below.
    shape.joints = std::clamp(object.jointCount, 0, CKZRParts::kMaxJoints);
    for (std::int32_t k = 0; k < shape.joints; ++k) {
        const Vec3d& p = object.joints[k].position;
        shape.at[3 * k] = p.x;
        shape.at[3 * k + 1] = p.y;
        shape.at[3 * k + 2] = p.z;
    }
    return shape;
}

} // namespace

void CKZRData::AfterLoad()
{
    // A train keeps its own link to its rail; the stored id is not used.
    trainOnRail = 0;
    railTrain = nullptr;
    // The id 0 stands for no script. A script that is found makes the object scriptable whatever
    // its own record said; when the lookup fails, script and scriptable stay as they were.
    if (loadedScriptId != 0) {
        if (CObjectScript* loaded = ObjectScriptServices().FindLoadedScript(document, loadedScriptId)) {
            script = loaded;
            scriptable = 1;
            ObjectScriptServices().SetOwner(*loaded, this);
            ObjectScriptServices().ConvertLegacyText(*loaded);
        }
    }
    CopyKasenFromPart();
    // An object a layout read made was filed in the grid, once the read
    // ended, with the joints and bounds its records hold: its entry is
    // refreshed only when those placed now differ. Others are always.
    const bool filedFromRecords = (readState & kReadGeometryAwaitsLoad) != 0;
    // The copy has to be made before TransformJoints and PlaceBounds change the joints and bounds,
    // or there would be nothing to compare with.
    PlacedShape before;
    if (filedFromRecords)
        before = PlacedShapeOf(*this);
    TransformJoints(false);
    if (!(readState & kReadPathsAwaitRebuild))
        TransformPaths();
    // Cleared only now because both flags are needed above: one was saved in filedFromRecords, the
    // other decides whether TransformPaths runs.
    readState = 0;
    if (!part)
        return;
    PlaceBounds();
    // An object filed from its records whose shape came out the same already has a correct grid
    // entry, so the refresh is saved.
    if (filedFromRecords && PlacedShapeOf(*this) == before)
        return;
    if (CObjectGrid* grid = Grid())
        grid->Refresh(this);
}

// [SECTION] Kept records

void CKZRData::KeepUnknownChunk(const CChunkRecord& record)
{
    if (chunkLoadStopped)
        return;
    // Stores a copy of tag and payload, because ReadAll reads the next record into the same
    // CChunkRecord. A record without data is kept too, with an empty payload, and is written back
    // as a bare head.
    KeptChunk kept;
    kept.tag = record.GetTag();
    if (const std::uint8_t* data = record.GetReadData())
        kept.payload.assign(data, data + record.GetLength());
    keptChunks.push_back(std::move(kept));
}

HRESULT CKZRData::SaveKeptChunks(CDiskFile& file) const
{
    std::vector<std::uint8_t> block;
    for (const KeptChunk& kept : keptChunks) {
        // One buffer serves all kept records. resize sets the exact length for each, so nothing of
        // a longer record before it reaches the file.
        block.resize(12 + kept.payload.size());
        StoreLE32(block.data(), kept.tag);
        StoreLE32(block.data() + 4, static_cast<std::uint32_t>(kept.payload.size()));
        StoreLE32(block.data() + 8, ByteSum(kept.payload.data(), kept.payload.size()));
        if (!kept.payload.empty())
            std::memcpy(block.data() + 12, kept.payload.data(), kept.payload.size());
        if (file.WriteBytes(block.data(), block.size()) != block.size())
            return E_FAIL;
    }
    return S_OK;
}

// [SECTION] Older stream format

bool ReadOldRecordHead(CDiskFile& file, const char* what, std::uint32_t id, OldRecordHead& head)
{
    // Taken before the read, so that log lines name the place where the record starts. An older
    // head is 8 bytes, tag and size, without the byte sum of the newer records.
    head.offset = file.Tell();
    std::uint8_t bytes[8];
    if (!file.Read(bytes, sizeof bytes)) {
        BootLog().Print("%s %u: older records end at offset %lld without their end record", what, id,
                        static_cast<long long>(head.offset));
        return false;
    }
    head.tag = LoadLE32(bytes);
    // The size is not checked here: callers first compare the tag with their end or section tags,
    // and ask OldRecordFits only when they are about to read the payload.
    head.size = static_cast<std::int32_t>(LoadLE32(bytes + 4));
    return true;
}

bool OldRecordFits(CDiskFile& file, const char* what, std::uint32_t id, const OldRecordHead& head, std::int32_t limit)
{
    const std::int64_t left = file.GetSize() - file.Tell();
    // Must pass before the payload buffer is resized: a negative size would turn into a huge
    // std::size_t, and a damaged large one would ask for memory the file cannot fill.
    if (head.size >= 0 && head.size <= limit && head.size <= left)
        return true;
    BootLog().Print("%s %u: older record 0x%X at offset %lld: size %d runs past the file", what, id, head.tag,
                    static_cast<long long>(head.offset), head.size);
    return false;
}

bool ReadOldClassRecords(CDiskFile& file, const char* what, std::uint32_t id, std::uint32_t endTag,
                         const OldRecordTaker& take, std::int32_t limit)
{
    std::vector<std::uint8_t> payload;
    for (;;) {
        OldRecordHead head;
        if (!ReadOldRecordHead(file, what, id, head))
            return false;
        // The end record is recognised by its tag alone; its size is neither checked nor used to
        // skip anything.
        if (head.tag == endTag)
            return true;
        if (!OldRecordFits(file, what, id, head, limit))
            return false;
        payload.resize(static_cast<std::size_t>(head.size));
        if (head.size > 0 && !file.Read(payload.data(), payload.size()))
            return false;
        // The taker sees a buffer that the next round overwrites, so it must copy what it wants to
        // keep.
        take(head.tag, payload, head.offset);
    }
}

bool OldRecordName(const std::vector<std::uint8_t>& payload, std::u16string& name, std::size_t units)
{
    // The field has a fixed width: all `units` must be there even when the name ends earlier. On
    // failure `name` is not touched.
    if (payload.size() < units * 2)
        return false;
    name.clear();
    for (std::size_t i = 0; i < units; ++i) {
        // Low byte first: the bytes 0x42 0x30 give 0x3042. The unit is put together by hand, so
        // this does not depend on the machine's byte order.
        const auto unit = static_cast<char16_t>(payload[2 * i] | (payload[2 * i + 1] << 8));
        if (unit == 0)
            break;
        name.push_back(unit);
    }
    return true;
}

bool ReadOldNamedClassRecords(CDiskFile& file, CKZRData& object, const char* what, std::uint32_t endTag,
                              std::uint32_t nameTag, std::initializer_list<OldValueRecord> values,
                              const OldRecordTaker& take, std::size_t nameUnits)
{
    const std::uint32_t id = object.id;
    // Wraps the caller's taker: the name record is handled here, tags in `values` are passed on
    // once they are long enough, and other tags are skipped silently. A short record is logged and
    // skipped, and reading goes on, unlike the base records below, where it stops the object.
    return ReadOldClassRecords(
        file, what, id, endTag, [&](std::uint32_t tag, const std::vector<std::uint8_t>& payload, std::int64_t offset) {
            bool fits = false;
            if (tag == nameTag) {
                std::u16string name;
                fits = OldRecordName(payload, name, nameUnits);
                if (fits)
                    object.SetName(name);
            } else {
                const OldValueRecord* value = std::find_if(values.begin(), values.end(),
                                                           [tag](const OldValueRecord& v) { return v.tag == tag; });
                if (value == values.end())
                    return;
                // This is a lower bound; a longer payload is passed on whole.
                fits = payload.size() >= value->leastBytes;
                if (fits)
                    take(tag, payload, offset);
            }
            if (!fits)
                BootLog().Print("%s %u: older record 0x%X at offset %lld is too short (%zu bytes); skipped", what, id,
                                tag, static_cast<long long>(offset), payload.size());
        });
}

namespace {

// Drops the rest of an object's older records at the record that was wrong.
struct OldRecordStop {
    CKZRData& object;
    std::uint32_t tag;
    std::int64_t offset;
    void operator()(const char* what) const
    {
        // Sets the same flag as StopChunkLoad. LoadOldFormat goes on reading afterwards, but no
        // longer applies what it reads.
        object.chunkLoadStopped = 1;
        BootLog().Print("object %u: older record 0x%X at offset %lld: %s; the rest of the object's records "
                        "are dropped",
                        object.id, tag, static_cast<long long>(offset), what);
    }
};

// One reader per older record tag. Each returns true when the record moved
// the object, which must then be filed in the grid again.
using OldRecordReader = bool (*)(CKZRData& o, PayloadCursor& in, const OldRecordStop& stop);

bool ReadOldTransform(CKZRData& o, PayloadCursor& in, const OldRecordStop& stop)
{
    // Nine floats and one int32 make 40 bytes. Checking them together up front means that the
    // reads below cannot fail halfway and leave the object partly changed.
    if (!in.Has(40)) {
        stop("payload too short");
        return false;
    }
    float v[9]; // position, second point, one unused, rotation, z rotation
    for (float& f : v)
        f = in.Float();
    const std::int32_t flag = in.Int();
    o.previousPosition = o.position;
    o.position = Vec3d{v[0], v[1], v[2]};
    o.secondPoint = Vec3d{v[3], v[4], v[5]};
    o.rotation = CKZRData::NormalizeAngle(v[7]);
    o.rotationZ = v[8];
    o.manualHeight = flag != 0 ? 1 : 0;
    return true;
}

bool ReadOldJoints(CKZRData& o, PayloadCursor& in, const OldRecordStop& stop)
{
    // Each joint takes 32 bytes, four floats and four int32, so a count of 2 needs 64 bytes behind
    // it. The negative case is tested before the cast to std::size_t.
    const std::int32_t n = in.Int();
    // The joint array comes from the part: the stored count may not reach
    // past it, nor past the record.
    if (n < 0 || n > o.jointCount || !in.Has(static_cast<std::size_t>(n) * 32)) {
        stop("joint count does not fit the object's joints");
        return false;
    }
    for (std::int32_t k = 0; k < n; ++k) {
        JointRecord& joint = o.joints[k];
        // Separate initialisers run from left to right, so x, y and z match the order in the file;
        // as arguments of one function call the reads would have no fixed order.
        const float x = in.Float(), y = in.Float(), z = in.Float();
        joint.position = Vec3d{x, y, z};
        joint.angle = CKZRData::NormalizeAngle(in.Float());
        joint.linkedId = in.Int();
        (void)in.Int();
        (void)in.Int();
        joint.linkedJoint = in.Int();
        // The record names the partner by id and joint number only; a pointer left from before
        // could belong to another object.
        joint.linkedObject = nullptr;
    }
    // The stored count can lower the object's joint count but not raise it, as larger ones were
    // refused above.
    o.jointCount = n;
    return false;
}

bool ReadOldScriptId(CKZRData& o, PayloadCursor& in, const OldRecordStop& stop)
{
    if (!in.Has(4)) {
        stop("payload too short");
        return false;
    }
    o.loadedScriptId = in.Int();
    if (o.document)
        o.document->ReserveScriptId(o.loadedScriptId);
    return false;
}

bool ReadOldHideModel(CKZRData& o, PayloadCursor& in, const OldRecordStop& stop)
{
    if (!in.Has(4)) {
        stop("payload too short");
        return false;
    }
    // Only the lowest bit counts: 3 hides the model, 2 does not.
    o.hideModel = (in.Int() & 1) ? 1 : 0;
    return false;
}

bool ReadOldName(CKZRData& o, PayloadCursor& in, const OldRecordStop& stop)
{
    if (!in.Has(128)) {
        stop("payload too short");
        return false;
    }
    char16_t units[64];
    in.Copy(units, sizeof units);
    // The field holds 64 units and needs no terminator, so the scan is bounded by the array and
    // the length is handed to the string explicitly.
    std::size_t n = 0;
    while (n < 64 && units[n])
        ++n;
    o.SetName(std::u16string(units, n));
    return false;
}

bool ReadOldColour(CKZRData& o, PayloadCursor& in, const OldRecordStop& stop)
{
    if (!in.Has(4)) {
        stop("payload too short");
        return false;
    }
    std::uint8_t rgba[4];
    in.Copy(rgba, 4);
    // Maps a byte to the range 0 to 1: 255 becomes 1.0 and 51 becomes 0.2.
    for (int i = 0; i < 4; ++i)
        o.colour[i] = rgba[i] / 255.0f;
    return false;
}

bool ReadOldTreeState(CKZRData& o, PayloadCursor& in, const OldRecordStop& stop)
{
    if (!in.Has(16)) {
        stop("payload too short");
        return false;
    }
    const std::int32_t expanded = in.Int(), locked = in.Int(), shown = in.Int();
    if (o.treeNode && o.document) {
        // The current state is read first and written back, so whatever else it holds is kept. The
        // record stores "shown" where the state has "hidden", hence the inverted test below.
        ObjectTreeState state = o.document->GetTreeState(o.treeNode);
        state.expanded = expanded != 0;
        state.locked = locked != 0;
        state.hidden = shown == 0;
        o.document->SetTreeStateRaw(o.treeNode, state);
    }
    return false;
}

bool ReadOldBounds(CKZRData& o, PayloadCursor& in, const OldRecordStop& stop)
{
    if (!in.Has(40)) {
        stop("payload too short");
        return false;
    }
    // Four pairs of plan coordinates. The first pair is taken as the minimum and the last as the
    // maximum; the two between are read but not used.
    float corner[8];
    for (float& f : corner)
        f = in.Float();
    o.boundsMinX = corner[0];
    o.boundsMinZ = corner[1];
    o.boundsMaxX = corner[6];
    o.boundsMaxZ = corner[7];
    return false;
}

struct OldRecordTag {
    std::uint32_t tag;
    OldRecordReader read;
};

// Tags not listed here are skipped by their size.
constexpr OldRecordTag kOldRecordReaders[] = {
    {0x20102, ReadOldTransform}, {0x20103, ReadOldJoints}, {0x20105, ReadOldScriptId},  {0x20106, ReadOldHideModel},
    {0x20203, ReadOldName},      {0x20204, ReadOldColour}, {0x20205, ReadOldTreeState}, {0x20206, ReadOldBounds},
};

} // namespace

int CKZRData::LoadOldFormat(CDiskFile& file)
{
    // An object without a script record must not keep an id from before, which AfterLoad would
    // look up.
    loadedScriptId = 0;
    std::vector<std::uint8_t> payload;
    for (;;) {
        OldRecordHead head;
        if (!ReadOldRecordHead(file, "object", id, head))
            return kOldSectionDamaged;
        const std::uint32_t tag = head.tag;
        if (tag == 0x20101)
            return kOldSectionEnd;
        // Section tags are looked for before the size check. On a match only the 8-byte head has
        // been consumed, so the file stands right behind it when the code is returned.
        for (const OldSectionTag& section : kOldSections) {
            if (section.tag != tag)
                continue;
            // This section counts for structure piers alone; for an object of another type its tag
            // ends the older records like the end tag.
            if (tag == 0x20701 && typeCode != kTypeStructurePier)
                return kOldSectionEnd;
            return section.code;
        }
        if (!OldRecordFits(file, "object", id, head, kOldRecordLimit))
            return kOldSectionDamaged;
        payload.resize(static_cast<std::size_t>(head.size));
        if (head.size > 0 && !file.Read(payload.data(), payload.size()))
            return kOldSectionDamaged;
        // Once the object has stopped, its records are passed over so that
        // the stream stays in step for the next object.
        if (chunkLoadStopped)
            continue;
        for (const OldRecordTag& entry : kOldRecordReaders) {
            if (entry.tag != tag)
                continue;
            PayloadCursor in(payload.data(), payload.size());
            // `stop` carries the tag and the offset of the record's head, so a reader can report
            // the place without knowing the file.
            if (entry.read(*this, in, OldRecordStop{*this, tag, head.offset}))
                RefileInGrid();
            break;
        }
    }
}

// [SECTION] Object blocks

HRESULT WriteObjectBlock(CDiskFile& file, CKZRData& object)
{
    CChunkRecord record;
    // Take reads these three values back in this order: object id, part id, type code.
    record.Begin(ObjectChunk::kBegin);
    record.PutInt(static_cast<std::int32_t>(object.id));
    record.PutInt(object.GetPartId());
    record.PutInt(object.typeCode);
    bool failed = record.Write(file) < 0;
    if (object.SaveKZR(file) != S_OK)
        failed = true;
    // Written even after a failure, so that the block is closed wherever the file still accepts
    // data; the result reports the failure all the same.
    record.Begin(ObjectChunk::kEnd);
    if (record.Write(file) < 0)
        failed = true;
    return failed ? E_FAIL : S_OK;
}

CObjectBlockReader::CObjectBlockReader(CKZRDataList& list, PartResolver resolver)
    : m_list(list), m_resolver(std::move(resolver))
{
}

bool CObjectBlockReader::Take(CChunkRecord& record)
{
    switch (record.GetTag()) {
    case ObjectChunk::kBegin: {
        // Cleared first, so that if no object gets made, the records of this block cannot land in
        // the object of the block before it.
        m_current = nullptr;
        const std::int32_t objectId = record.GetInt();
        const std::int32_t partId = record.GetInt();
        const std::int32_t typeCode = record.GetInt();
        if (record.IsReadPastEnd() || objectId == 0) {
            BootLog().Print("object block at offset %lld: damaged header, the block is skipped",
                            static_cast<long long>(record.GetOffset()));
            return true;
        }
        const auto id = static_cast<std::uint32_t>(objectId);
        // An object with a part is made only when the resolver finds that part. Otherwise
        // m_current stays null, and the block's records are neither loaded nor kept.
        if (partId != 0) {
            if (CKZRParts* part = m_resolver ? m_resolver(static_cast<std::uint32_t>(partId)) : nullptr)
                m_current = m_list.CreateObject(part, id);
        } else if (typeCode == kTypeData) {
            m_current = m_list.CreateObject(nullptr, id);
        }
        return true;
    }
    case ObjectChunk::kEnd:
        m_current = nullptr;
        return true;
    default:
        // False has three causes: no current object, a stopped object, or a tag LoadKZR does not
        // know. KeepUnclaimed tells them apart again and stores the record only in the last case.
        return m_current && !m_current->IsChunkLoadStopped() && m_current->LoadKZR(record);
    }
}

bool CObjectBlockReader::KeepUnclaimed(const CChunkRecord& record)
{
    if (!m_current || m_current->IsChunkLoadStopped())
        return false;
    m_current->KeepUnknownChunk(record);
    return true;
}

int CObjectBlockReader::ReadAll(CDiskFile& file)
{
    int made = 0;
    CChunkRecord record;
    while (record.Read(file) != 0) {
        const bool begin = record.GetTag() == ObjectChunk::kBegin;
        if (!Take(record))
            KeepUnclaimed(record);
        // Counts objects, not blocks: a begin record with a damaged header or an unresolved part
        // leaves m_current null.
        if (begin && m_current)
            ++made;
    }
    // A file that ends inside a block would otherwise leave the last object current for records
    // handed to Take later.
    m_current = nullptr;
    return made;
}
