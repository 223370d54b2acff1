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
#include "layout/objects/base/object_chunks.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <vector>

#include "core/base/app_log.h"
#include "core/io/chunk_record.h"
#include "core/io/disk_file.h"
#include "core/math/byte_sum.h"
#include "layout/objects/base/layout_object.h"
#include "layout/objects/base/object_grid.h"
#include "layout/objects/base/object_list.h"
#include "layout/objects/base/object_services.h"
#include "platform/byte_order.h"

// Path points go into and out of their byte block as they lie in memory.
static_assert(std::endian::native == std::endian::little);
// Three doubles without padding. SaveKZR and LoadKZR move whole point arrays as raw bytes and
// count 24 for each point, so another layout of Vec3d would change the file format.
static_assert(sizeof(Vec3d) == 24);

namespace {

// [SECTION] Helpers

constexpr std::size_t kPathPointBytes = 24;

// One record object builds all records of an object, as the layout writer
// does; the finished records are gathered and leave in one file write per
// object, byte for byte what a write per record gives.
class RecordWriter {
public:
    // The reserve only saves reallocations; the block grows past 2048 bytes when an object has
    // long paths.
    explicit RecordWriter(CDiskFile& file) : m_file(file) { m_block.reserve(2048); }
    // The reference is to the one shared record, so the values of a record must be put and Write
    // called before the next Begin. The tag is kept here because Write makes the file header
    // itself.
    CChunkRecord& Begin(std::uint32_t tag)
    {
        m_tag = tag;
        m_record.Begin(tag);
        return m_record;
    }
    // Appends a 12-byte header of tag, payload size and byte sum, each a little-endian 32-bit
    // number, followed by the payload. A 5-byte payload makes the block 17 bytes longer.
    void Write()
    {
        const std::size_t size = m_record.GetWriteSize();
        const std::size_t at = m_block.size();
        m_block.resize(at + 12 + size);
        // Taken after the resize, which may move the block to other memory.
        std::uint8_t* out = m_block.data() + at;
        StoreLE32(out, m_tag);
        StoreLE32(out + 4, static_cast<std::uint32_t>(size));
        // The payload is copied and summed in the same pass, so the sum describes exactly the
        // bytes that go to the file.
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
        // With nothing gathered the file is not touched and the result is true. The block is
        // emptied even after a failed write, so calling again does not repeat the data.
        const bool written = m_block.empty() || m_file.WriteBytes(m_block.data(), m_block.size()) == m_block.size();
        m_block.clear();
        return written;
    }

private:
    // Held by reference, so the file must outlive the writer. Nothing reaches it until Flush;
    // whatever must follow these records may be written only after that.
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
    // The values are copied out of the record's array at once, so a further read from the record
    // cannot change a vector already taken.
    const double(&v)[3] = record.GetVector();
    return Vec3d{v[0], v[1], v[2]};
}

// For a Vec3d argument this overload wins over the template below, since a plain function is
// preferred when both match equally well.
bool Finite(const Vec3d& v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

template <typename... T>
bool Finite(T... values)
{
    // The fold joins the tests with &&, so a single NaN or infinity makes the whole group false.
    return (std::isfinite(values) && ...);
}

// A damaged or foreign file may hold NaN or an infinity where a number
// belongs; such a record is skipped whole, so the object keeps what it had.
bool RefuseNotFinite(std::uint32_t objectId, const CChunkRecord& record, bool finite)
{
    if (!finite)
        BootLog().Print("object %u: record 0x%X at offset %lld holds a number that is not finite; skipped", objectId,
                        record.GetTag(), static_cast<long long>(record.GetOffset()));
    // The result is turned round: true means the record is refused, which lets callers join it to
    // shortRecord with || and leave on either.
    return !finite;
}

// A bounds-checked cursor over a payload held in memory (older stream format).
class PayloadCursor {
public:
    PayloadCursor(const std::uint8_t* data, std::size_t size) : m_data(data), m_size(size) {}
    // Written as a subtraction because m_at never passes m_size, so the difference cannot wrap,
    // while m_at + bytes could for a very large request.
    bool Has(std::size_t bytes) const { return bytes <= m_size - m_at; }
    std::int32_t Int()
    {
        // A failed Copy leaves v alone, so a read past the end gives 0. Code that must tell a
        // missing value from a stored 0 asks Has first.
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
        // A read that does not fit moves the cursor to the end, so later reads fail too and cannot
        // pick up bytes at a wrong position.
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

// Pairs the tag that opens a class's own section in the older stream with the code LoadOldFormat
// returns for it.
struct OldSectionTag {
    std::uint32_t tag;
    int code;
};

// A tag listed here ends the base records. LoadOldFormat has then read only the section's 8-byte
// head and leaves what follows to its caller.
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
    RecordWriter out(file);
    // An object without a name gets no name record, so loading leaves the name as it was. When
    // there is one, both forms are stored, but LoadKZR takes only the UTF-8 one.
    if (!name.empty()) {
        CChunkRecord& r = out.Begin(ObjectChunk::kName);
        r.PutWString(name);
        r.PutString(nameUtf8);
        out.Write();
    }
    {
        // The order and types of these nine values must match the kTransform case of LoadKZR,
        // because the payload carries no field names.
        CChunkRecord& r = out.Begin(ObjectChunk::kTransform);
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
    // One record for each joint, led by its index. The link is stored as the other object's id and
    // joint number, since a pointer means nothing in a file.
    for (std::int32_t k = 0; k < jointCount; ++k) {
        const JointRecord& joint = joints[k];
        CChunkRecord& r = out.Begin(ObjectChunk::kJoint);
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
        // The stored count is held to the array's real size, so PutBytes cannot read past the
        // points. A pointCount of 12 with 10 points stores 10, and the block is 240 bytes.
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
    // Only an object bound to a tree node has this record. The first number is the object's own
    // id, by which LoadKZR finds the node again; the four links after it are read there but not
    // used.
    if (treeNode && document) {
        const ObjectTreeLinks links = document->GetTreeLinks(treeNode);
        CChunkRecord& r = out.Begin(ObjectChunk::kTreeBinding);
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
        r.PutBool(isCurve != 0);
        for (const Vec3d& p : curvePoints)
            PutVector(r, p);
        for (const Vec3d& p : curveHandles)
            PutVector(r, p);
        out.Write();
    }
    out.Int(ObjectChunk::kTrainOnRail, trainOnRail);
    // Flushed here because the script and the kept records write to the file themselves, and would
    // otherwise land ahead of the gathered ones.
    bool failed = !out.Flush();
    // A failure is noted and the saving goes on, so the remaining records are still tried while
    // the result stays E_FAIL.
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
    // From here on LoadKZR and KeepUnknownChunk refuse this object's records, and the older reader
    // only steps over them. Values already applied stay.
    chunkLoadStopped = 1;
    BootLog().Print("object %u: record 0x%X at offset %lld: %s; the rest of the object's records are dropped", id,
                    record.GetTag(), static_cast<long long>(record.GetOffset()), what);
}

// Returns true when the tag is one of its own, even if the payload was refused, and false when the
// record should be offered elsewhere. Returning false for a known tag would have it kept as
// unknown and written a second time by the next save.
bool CKZRData::LoadKZR(CChunkRecord& record)
{
    if (chunkLoadStopped)
        return false;
    // Values are taken into locals first and applied only when the payload
    // held all of them, so a short record changes nothing.
    auto shortRecord = [&] {
        // Meaningful only after the last read of a record, since it reports whether any read so
        // far went past the end. It stops the object as a side effect, unlike a number that is not
        // finite, which costs only the one record.
        if (!record.IsReadPastEnd())
            return false;
        StopChunkLoad(record, "payload too short");
        return true;
    };
    switch (record.GetTag()) {
    case ObjectChunk::kName: {
        (void)record.GetWCString();
        // The wide form before it is read only to move the position on to the UTF-8 text.
        const char* text = record.GetCString();
        if (shortRecord())
            return true;
        SetNameUtf8(text);
        return true;
    }
    case ObjectChunk::kRouteSetting: {
        const std::int32_t value = record.GetInt();
        if (!shortRecord())
            routeSetting = value;
        return true;
    }
    case ObjectChunk::kTransform: {
        const Vec3d p = GetVector(record);
        const Vec3d second = GetVector(record);
        const float rot = record.GetFloat();
        const float rotZ = record.GetFloat();
        const float scale = record.GetFloat();
        const bool manual = record.GetBool();
        const float offsetX = record.GetFloat();
        const float offsetZ = record.GetFloat();
        const float length = record.GetFloat();
        // shortRecord stands first, so the values are tested for NaN only when all of them really
        // came from the payload.
        if (shortRecord() ||
            RefuseNotFinite(id, record,
                            Finite(p) && Finite(second) && Finite(rot, rotZ, scale, offsetX, offsetZ, length)))
            return true;
        // The old position must be saved before the next line overwrites it.
        previousPosition = position;
        position = p;
        secondPoint = second;
        // Files of other writers may hold any angle; ours stay in [0, 360).
        rotation = NormalizeAngle(rot);
        rotationZ = rotZ;
        lengthScale = scale;
        manualHeight = manual ? 1 : 0;
        fitOffsetX = offsetX;
        fitOffsetZ = offsetZ;
        fitLength = length;
        // The factory filed the object in the grid when it was made, before this position was
        // known, so it has to be filed again.
        RefileInGrid();
        return true;
    }
    case ObjectChunk::kJoint: {
        const std::int32_t index = record.GetInt();
        JointRecord joint;
        joint.linkedJoint = record.GetInt();
        joint.linkedId = record.GetInt();
        joint.secondEnd = record.GetBool() ? 1 : 0;
        joint.position = GetVector(record);
        joint.angle = record.GetFloat();
        if (shortRecord() || RefuseNotFinite(id, record, Finite(joint.position) && Finite(joint.angle)))
            return true;
        if (index < 0 || index >= jointCount)
            return true; // a joint the part does not give the object
        // Copied field by field and not as a whole record, because the target holds further
        // members, such as linkedObject, that this record does not carry.
        JointRecord& target = joints[index];
        target.linkedJoint = joint.linkedJoint;
        target.linkedId = joint.linkedId;
        target.secondEnd = joint.secondEnd;
        target.position = joint.position;
        target.angle = joint.angle;
        return true;
    }
    case ObjectChunk::kPath: {
        const std::int32_t index = record.GetInt();
        const std::int32_t subdivisions = record.GetInt();
        const std::int32_t count = record.GetInt();
        if (shortRecord())
            return true;
        if (index < 0 || index >= pathCount)
            return true; // a path the part does not give the object
        TrackPath& path = paths[index];
        // The point array was sized from the part template: a stored count
        // beyond it must not write past its end.
        if (count < 0 || static_cast<std::size_t>(count) > path.points.size()) {
            StopChunkLoad(record, "path point count does not fit the path");
            return true;
        }
        // The block's own length (the next int32) must be the count's points.
        std::int32_t blockBytes = -1;
        // Length minus remaining is the current read position. The number is only looked at and
        // not taken, because GetBytes reads it again as the head of its block.
        if (record.GetRemaining() >= 4)
            std::memcpy(&blockBytes, record.GetReadData() + (record.GetLength() - record.GetRemaining()), 4);
        // For a count of 10 the block must say 240. Without this test a count larger than the
        // block would leave old points counted as loaded ones.
        if (blockBytes != static_cast<std::int32_t>(count * kPathPointBytes)) {
            StopChunkLoad(record, "path point block does not match its count");
            return true;
        }
        const bool taken = record.GetBytes(path.points.data(), path.points.size() * kPathPointBytes);
        if (shortRecord() || !taken)
            return true;
        // Set last, once the points are in place, so the count never covers points that were not
        // read.
        path.subdivisions = subdivisions;
        path.pointCount = count;
        return true;
    }
    case ObjectChunk::kScriptable: {
        const bool value = record.GetBool();
        if (!shortRecord())
            scriptable = value ? 1 : 0;
        return true;
    }
    case ObjectChunk::kBounds: {
        const float minX = record.GetFloat();
        const float minZ = record.GetFloat();
        const float maxX = record.GetFloat();
        const float maxZ = record.GetFloat();
        if (shortRecord() || RefuseNotFinite(id, record, Finite(minX, minZ, maxX, maxZ)))
            return true;
        boundsMinX = minX;
        boundsMinZ = minZ;
        boundsMaxX = maxX;
        boundsMaxZ = maxZ;
        return true;
    }
    case ObjectChunk::kTreeBinding: {
        // All five numbers are read so that a short record is noticed, though only the first is
        // used.
        std::int32_t ids[5];
        for (std::int32_t& v : ids)
            v = record.GetInt();
        if (shortRecord())
            return true;
        if (!document)
            return true;
        const auto nodeId = static_cast<std::uint32_t>(ids[0]);
        CTreeContent* node = document->FindTreeNode(nodeId);
        if (!node) {
            BootLog().PrintW(u"ERROR NULL: LoadKZR() / [%d] / no tree_ID[%d]", static_cast<int>(id), ids[0]);
            return true;
        }
        CKZRData* holder = document->GetTreeNodeObject(node);
        // Finding this same object on the node is no conflict, so a repeated record simply binds
        // it again. A node that belongs to another object is left with it.
        if (holder && holder != this) {
            BootLog().PrintW(u"ERROR EXIST: LoadKZR() / [%d] / dup tree_ID[%d]", static_cast<int>(id), ids[0]);
            return true;
        }
        // The link is set on both sides: the document learns the node's object here and the object
        // its node in the next call.
        document->BindTreeNode(node, this);
        SetTreeNode(node);
        return true;
    }
    case ObjectChunk::kColour: {
        float rgba[4];
        const bool fits = record.GetBytes(rgba, sizeof rgba);
        // rgba is filled only when GetBytes succeeded, so fits has to be tested before the values
        // are looked at.
        if (shortRecord() || (fits && RefuseNotFinite(id, record, Finite(rgba[0], rgba[1], rgba[2], rgba[3]))))
            return true;
        // The payload needs 20 bytes: the block's own 4-byte length and four floats. A smaller
        // block leaves the colour as it was.
        if (fits && record.GetLength() >= 4 + sizeof rgba)
            std::copy(std::begin(rgba), std::end(rgba), colour);
        return true;
    }
    case ObjectChunk::kScriptId: {
        const std::int32_t value = record.GetInt();
        if (shortRecord())
            return true;
        // Only the number is kept; AfterLoad turns it into a script. The id is reserved with the
        // document straight away, before the script itself is looked up.
        loadedScriptId = value;
        if (document)
            document->ReserveScriptId(value);
        return true;
    }
    case ObjectChunk::kHideModel: {
        const bool value = record.GetBool();
        if (!shortRecord())
            hideModel = value ? 1 : 0;
        return true;
    }
    case ObjectChunk::kCurve: {
        const bool curve = record.GetBool();
        Vec3d points[4], handles[4];
        for (Vec3d& p : points)
            p = GetVector(record);
        for (Vec3d& p : handles)
            p = GetVector(record);
        // All eight points are judged together, so a curve is either replaced whole or not at all.
        bool finite = true;
        for (int i = 0; i < 4; ++i)
            finite = finite && Finite(points[i]) && Finite(handles[i]);
        if (shortRecord() || RefuseNotFinite(id, record, finite))
            return true;
        isCurve = curve ? 1 : 0;
        // The curve lies in the plan; its heights come from the joints.
        for (int i = 0; i < 4; ++i) {
            curvePoints[i] = points[i];
            curvePoints[i].y = 0.0;
            curveHandles[i] = handles[i];
            curveHandles[i].y = 0.0;
        }
        return true;
    }
    case ObjectChunk::kTrainOnRail: {
        const std::int32_t value = record.GetInt();
        // The value is taken here, though AfterLoad sets it back to 0, so that the record counts
        // as known and is not kept for the next save.
        if (!shortRecord())
            trainOnRail = value;
        return true;
    }
    case ObjectChunk::kLevelTagRule: {
        const bool value = record.GetBool();
        if (!shortRecord())
            noJointAcrossLevelTags = value ? 1 : 0;
        return true;
    }
    case ObjectChunk::kUndergroundLight: {
        const bool value = record.GetBool();
        if (!shortRecord())
            undergroundLight = value ? 1 : 0;
        return true;
    }
    default:
        // An unknown tag is no error; CObjectBlockReader hands such a record to KeepUnclaimed, and
        // it survives the next save.
        return false;
    }
}

void CKZRData::AfterLoad()
{
    // A train keeps its own link to its rail; the stored id is not used.
    trainOnRail = 0;
    railTrain = nullptr;
    // 0 stands for no script. An id that finds none leaves script and scriptable as they are.
    if (loadedScriptId != 0) {
        if (CScript* loaded = ObjectScriptServices().FindLoadedScript(document, loadedScriptId)) {
            script = loaded;
            // A script that was found overrides the value from the kScriptable record, whatever
            // that said.
            scriptable = 1;
            ObjectScriptServices().SetOwner(*loaded, this);
            ObjectScriptServices().ConvertLegacyText(*loaded);
        }
    }
    // These work on the position, joints and paths taken from the records, so AfterLoad must come
    // after the object's last record. The bounds are updated last, when joints and paths have been
    // transformed.
    CopyKasenFromPart();
    TransformJoints();
    TransformPaths();
    UpdateBounds();
}

// [SECTION] Kept records

void CKZRData::KeepUnknownChunk(const CChunkRecord& record)
{
    if (chunkLoadStopped)
        return;
    KeptChunk kept;
    kept.tag = record.GetTag();
    // The payload is copied from its start, however much of it has been read. A record without
    // data is kept as a tag with an empty payload.
    if (const std::uint8_t* data = record.GetReadData())
        kept.payload.assign(data, data + record.GetLength());
    keptChunks.push_back(std::move(kept));
}

HRESULT CKZRData::SaveKeptChunks(CDiskFile& file) const
{
    // The same 12-byte header as RecordWriter::Write makes: tag, size and byte sum. The records go
    // out in the order they were kept, and the buffer is used again for each one.
    std::vector<std::uint8_t> block;
    for (const KeptChunk& kept : keptChunks) {
        block.resize(12 + kept.payload.size());
        StoreLE32(block.data(), kept.tag);
        StoreLE32(block.data() + 4, static_cast<std::uint32_t>(kept.payload.size()));
        StoreLE32(block.data() + 8, ByteSum(kept.payload.data(), kept.payload.size()));
        // An empty payload may have a null data pointer, which memcpy must not be given even for 0
        // bytes.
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
    // Taken before the head is read, so log lines name the place where the record starts and not
    // its payload.
    head.offset = file.Tell();
    std::uint8_t bytes[8];
    if (!file.Read(bytes, sizeof bytes)) {
        BootLog().Print("%s %u: older records end at offset %lld without their end record", what, id,
                        static_cast<long long>(head.offset));
        return false;
    }
    head.tag = LoadLE32(bytes);
    // The size is signed: a stored 0xFFFFFFFF becomes -1, which OldRecordFits refuses.
    head.size = static_cast<std::int32_t>(LoadLE32(bytes + 4));
    return true;
}

bool OldRecordFits(CDiskFile& file, const char* what, std::uint32_t id, const OldRecordHead& head, std::int32_t limit)
{
    // The head has been read by now, so this is the room left for the payload alone. With 60 bytes
    // left, a size of 100 is refused before any memory is set aside for it.
    const std::int64_t left = file.GetSize() - file.Tell();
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
        // Tested before the size, so the end record's size is not checked and no payload is read
        // for it.
        if (head.tag == endTag)
            return true;
        if (!OldRecordFits(file, what, id, head, limit))
            return false;
        payload.resize(static_cast<std::size_t>(head.size));
        if (head.size > 0 && !file.Read(payload.data(), payload.size()))
            return false;
        // The taker gets the shared buffer, which the next record overwrites, so it must copy what
        // it wants to keep.
        take(head.tag, payload, head.offset);
    }
}

bool OldRecordName(const std::vector<std::uint8_t>& payload, std::u16string& name)
{
    constexpr std::size_t kUnits = 48;
    // The field has a fixed width of 48 UTF-16 units, that is 96 bytes. A shorter payload returns
    // false and leaves the name untouched.
    if (payload.size() < kUnits * 2)
        return false;
    name.clear();
    for (std::size_t i = 0; i < kUnits; ++i) {
        // The low byte comes first: the bytes 0x42 0x30 give the unit 0x3042. A name that fills
        // all 48 units has no closing zero, and the loop's limit ends it.
        const auto unit = static_cast<char16_t>(payload[2 * i] | (payload[2 * i + 1] << 8));
        if (unit == 0)
            break;
        name.push_back(unit);
    }
    return true;
}

// Reads base records until one ends them and returns a code for what comes next: the end, a class
// section the caller has to read, or a damaged stream that cannot be followed further. An object
// that has stopped still reads on to that point.
int CKZRData::LoadOldFormat(CDiskFile& file)
{
    loadedScriptId = 0;
    std::vector<std::uint8_t> payload;
    for (;;) {
        OldRecordHead head;
        if (!ReadOldRecordHead(file, "object", id, head))
            return kOldSectionDamaged;
        // Plain copies: clang before 16 cannot capture structured bindings.
        const std::uint32_t tag = head.tag;
        const std::int32_t size = head.size;
        const std::int64_t offset = head.offset;
        if (tag == 0x20101)
            return kOldSectionEnd;
        for (const OldSectionTag& section : kOldSections) {
            if (section.tag != tag)
                continue;
            // A pier section on an object of another type is reported as the end, so the caller
            // gets no pier code for it.
            if (tag == 0x20701 && typeCode != kTypeStructurePier)
                return kOldSectionEnd;
            return section.code;
        }
        if (!OldRecordFits(file, "object", id, head, kOldRecordLimit))
            return kOldSectionDamaged;
        payload.resize(static_cast<std::size_t>(size));
        if (size > 0 && !file.Read(payload.data(), payload.size()))
            return kOldSectionDamaged;
        // Once the object has stopped, its records are passed over so that
        // the stream stays in step for the next object.
        if (chunkLoadStopped)
            continue;
        PayloadCursor in(payload.data(), payload.size());
        auto stop = [&](const char* what) {
            chunkLoadStopped = 1;
            BootLog().Print("object %u: older record 0x%X at offset %lld: %s; the rest of the object's records "
                            "are dropped",
                            id, tag, static_cast<long long>(offset), what);
        };
        switch (tag) {
        case 0x20102: {
            // Nine floats and one integer of 4 bytes each make 40. The check comes first because
            // the cursor would otherwise fill missing values with zeros.
            if (!in.Has(40)) {
                stop("payload too short");
                break;
            }
            float v[9]; // position, second point, one unused, rotation, z rotation
            for (float& f : v)
                f = in.Float();
            const std::int32_t flag = in.Int();
            previousPosition = position;
            position = Vec3d{v[0], v[1], v[2]};
            secondPoint = Vec3d{v[3], v[4], v[5]};
            rotation = NormalizeAngle(v[7]);
            rotationZ = v[8];
            manualHeight = flag != 0 ? 1 : 0;
            RefileInGrid();
            break;
        }
        case 0x20103: {
            const std::int32_t n = in.Int();
            // The joint array comes from the part: the stored count may not
            // reach past it, nor past the record.
            if (n < 0 || n > jointCount || !in.Has(static_cast<std::size_t>(n) * 32)) {
                stop("joint count does not fit the object's joints");
                break;
            }
            for (std::int32_t k = 0; k < n; ++k) {
                JointRecord& joint = joints[k];
                const float x = in.Float(), y = in.Float(), z = in.Float();
                joint.position = Vec3d{x, y, z};
                joint.angle = NormalizeAngle(in.Float());
                joint.linkedId = in.Int();
                (void)in.Int();
                (void)in.Int();
                joint.linkedJoint = in.Int();
                // Only the id of the linked object is known at this point, so a pointer from
                // before must not remain beside it.
                joint.linkedObject = nullptr;
            }
            // The stored count may be smaller than the part's, and the object then goes on with
            // only the joints that were read.
            jointCount = n;
            break;
        }
        case 0x20105:
            if (!in.Has(4)) {
                stop("payload too short");
                break;
            }
            loadedScriptId = in.Int();
            if (document)
                document->ReserveScriptId(loadedScriptId);
            break;
        case 0x20106:
            if (!in.Has(4)) {
                stop("payload too short");
                break;
            }
            // Only the lowest bit counts: a stored 3 hides the model, a stored 2 does not.
            hideModel = (in.Int() & 1) ? 1 : 0;
            break;
        case 0x20203: {
            if (!in.Has(128)) {
                stop("payload too short");
                break;
            }
            char16_t units[64];
            in.Copy(units, sizeof units);
            std::size_t n = 0;
            // Stops at the first zero or after 64 units, since a name that fills the field has no
            // closing zero.
            while (n < 64 && units[n])
                ++n;
            SetName(std::u16string(units, n));
            break;
        }
        case 0x20204: {
            if (!in.Has(4)) {
                stop("payload too short");
                break;
            }
            std::uint8_t rgba[4];
            in.Copy(rgba, 4);
            for (int i = 0; i < 4; ++i)
                colour[i] = rgba[i] / 255.0f;
            break;
        }
        case 0x20205: {
            if (!in.Has(16)) {
                stop("payload too short");
                break;
            }
            const std::int32_t expanded = in.Int(), locked = in.Int(), shown = in.Int();
            if (treeNode && document) {
                // The present state is read first and only three flags are changed, so whatever
                // else it holds is written back as it was.
                ObjectTreeState state = document->GetTreeState(treeNode);
                state.expanded = expanded != 0;
                state.locked = locked != 0;
                // The file stores whether the object is shown and the tree stores whether it is
                // hidden, so the value is turned round.
                state.hidden = shown == 0;
                document->SetTreeStateRaw(treeNode, state);
            }
            break;
        }
        case 0x20206: {
            if (!in.Has(40)) {
                stop("payload too short");
                break;
            }
            float corner[8];
            for (float& f : corner)
                f = in.Float();
            // The eight floats are taken as four x and z pairs. The first pair gives the minimum
            // and the last the maximum; the two between are not used.
            boundsMinX = corner[0];
            boundsMinZ = corner[1];
            boundsMaxX = corner[6];
            boundsMaxZ = corner[7];
            break;
        }
        default:
            break; // skipped by its size
        }
    }
}

// [SECTION] Object blocks

HRESULT WriteObjectBlock(CDiskFile& file, CKZRData& object)
{
    // The header's three numbers must stay in the order in which CObjectBlockReader::Take reads
    // them: id, part id, type code.
    CChunkRecord record;
    record.Begin(ObjectChunk::kBegin);
    record.PutInt(static_cast<std::int32_t>(object.id));
    record.PutInt(object.GetPartId());
    record.PutInt(object.typeCode);
    bool failed = record.Write(file) < 0;
    if (object.SaveKZR(file) != S_OK)
        failed = true;
    // The end record is written even after a failure, so that the block is still closed where the
    // file allows it.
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
        // Cleared before the header is judged. If the new object cannot be made, its records then
        // find no object, where they would otherwise go to the one before.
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
        // m_current stays null when the part is not found or the id is already in use, and the
        // rest of the block is passed over. Without a part only the plain data type is made, since
        // other types need one.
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
        // False covers three cases: no object, a stopped object, or a tag LoadKZR does not know.
        // KeepUnclaimed sorts them out and keeps only the last kind.
        return m_current && !m_current->IsChunkLoadStopped() && m_current->LoadKZR(record);
    }
}

bool CObjectBlockReader::KeepUnclaimed(const CChunkRecord& record)
{
    // Records outside a block, or in a block whose object was not made, have no owner to be saved
    // with, so they are not kept.
    if (!m_current || m_current->IsChunkLoadStopped())
        return false;
    m_current->KeepUnknownChunk(record);
    return true;
}

int CObjectBlockReader::ReadAll(CDiskFile& file)
{
    int made = 0;
    CChunkRecord record;
    // Runs until Read returns 0. AfterLoad is not called here, so the scripts, joints and paths of
    // the new objects still wait for it.
    while (record.Read(file) != 0) {
        const bool begin = record.GetTag() == ObjectChunk::kBegin;
        if (!Take(record))
            KeepUnclaimed(record);
        // Counted at the begin record and only if an object came of it, so a skipped block does
        // not add to the result.
        if (begin && m_current)
            ++made;
    }
    // The pointer is dropped so that a later call does not give stray records to an object of this
    // file, which may have been deleted by then.
    m_current = nullptr;
    return made;
}
