#pragma once
// The records through which a layout object is written into a layout file
// and read back, and a reader of objects' blocks.
//
// In a layout file each object is one block of chunk records:
//   0x20100 {int32 object id, int32 part id (0: none), int32 type code}
//   the object's records (CKZRData::SaveKZR: the base records below, the
//   object's script, then the records of its class)
//   0x20FFF (empty)
// CKZRData::LoadKZR takes the base records back; a class's LoadKZR takes its
// own tags and hands the rest to the base. A record of an object's block that
// no reader takes (written by a newer version, or by a class not built here)
// is kept with the object as it was read and written back unchanged by the
// next SaveKZR, so opening and saving a layout loses nothing.
//
// A record whose payload is too short for its values, or whose count does not
// fit the table it fills, stops the object: one log line names the object, the
// tag and the file offset, the object keeps what it had read, and every
// further record of its block is dropped. The next object's block loads as
// usual.
//
// Index
//   [SECTION] Tags
//   [SECTION] Older stream format
//   [SECTION] Object blocks
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <limits>
#include <string>
#include <vector>

#include "core/base/result.h"

class CChunkRecord;
class CDiskFile;
class CKZRData;
class CKZRDataList;
class CKZRParts;

// [SECTION] Tags
namespace ObjectChunk {
enum Tag : std::uint32_t {
    kBegin = 0x20100, // {object id, part id, type code}
    kEnd = 0x20FFF,
    kName = 0x20101,             // wide string; narrow string (UTF-8)
    kRouteSetting = 0x20102,     // int32
    kTransform = 0x20103,        // 76 bytes
    kJoint = 0x20104,            // 44 bytes, one per joint
    kPath = 0x20105,             // index, subdivisions, point count, point block
    kScriptable = 0x20106,       // bool
    kBounds = 0x20108,           // min x, min z, max x, max z floats
    kTreeBinding = 0x20109,      // node, parent, previous, next, first child ids
    kColour = 0x2010A,           // byte block of four floats
    kScriptId = 0x2010B,         // int32
    kHideModel = 0x2010C,        // bool
    kCurve = 0x20111,            // bool; four control points; four handles
    kTrainOnRail = 0x20112,      // int32
    kLevelTagRule = 0x20113,     // bool
    kUndergroundLight = 0x20114, // bool
};
} // namespace ObjectChunk

// [SECTION] Older stream format
// One record head of the older stream format: its tag, its payload size as
// stored (not yet checked) and where the head starts.
struct OldRecordHead {
    std::uint32_t tag = 0;
    std::int32_t size = 0;
    std::int64_t offset = 0;
};
// Reads the next head; false, with one log line naming the object, when the
// stream ends first.
bool ReadOldRecordHead(CDiskFile& file, const char* what, std::uint32_t id, OldRecordHead& head);
// True when the payload fits in what is left of the file and under `limit`;
// false with one log line otherwise (the reader then stops).
bool OldRecordFits(CDiskFile& file, const char* what, std::uint32_t id, const OldRecordHead& head,
                   std::int32_t limit = std::numeric_limits<std::int32_t>::max());

// Reads a class's own older records from the stream's position up to the
// end tag, handing each other record's payload to `take` (tag, payload, head
// offset). False, with one log line, when the stream ends first or a size
// cannot be right; a record over `limit` bytes counts as damage.
using OldRecordTaker =
    std::function<void(std::uint32_t tag, const std::vector<std::uint8_t>& payload, std::int64_t offset)>;
bool ReadOldClassRecords(CDiskFile& file, const char* what, std::uint32_t id, std::uint32_t endTag,
                         const OldRecordTaker& take, std::int32_t limit = 1 << 20);
// The name record of the older format (48 UTF-16 units unless a class says
// otherwise, not always terminated) as text; false for a shorter payload.
constexpr std::size_t kOldObjectNameUnits = 48;
bool OldRecordName(const std::vector<std::uint8_t>& payload, std::u16string& name,
                   std::size_t units = kOldObjectNameUnits);
// The older records of a class that holds the object's name (`nameUnits`
// long) and values of a known least size: the name record names `object`, a
// value record at least
// `leastBytes` long goes to `take`, a shorter one of either is logged and
// skipped, and other tags are skipped. As ReadOldClassRecords otherwise.
struct OldValueRecord {
    std::uint32_t tag;
    std::size_t leastBytes;
};
bool ReadOldNamedClassRecords(CDiskFile& file, CKZRData& object, const char* what, std::uint32_t endTag,
                              std::uint32_t nameTag, std::initializer_list<OldValueRecord> values,
                              const OldRecordTaker& take, std::size_t nameUnits = kOldObjectNameUnits);

// What CKZRData::LoadOldFormat returns: 0 at the end of the base records, the
// code of the class section that ends them, or kOldSectionDamaged when the
// stream ends or a record's size cannot be right (the reader then stops).
enum OldFormatSection : int {
    kOldSectionDamaged = -1,
    kOldSectionEnd = 0,
    kOldSectionRail = 1,
    kOldSection20401 = 2,
    kOldSectionTrain = 3,
    kOldSectionPier = 4,
    kOldSectionCamera = 5,
    kOldSectionPoint = 6,
    kOldSectionBell = 7,
    kOldSectionTurntable = 8,
    kOldSectionCrossing = 9,
    kOldSectionSignal = 10,
    kOldSectionMotionPath = 11,
    kOldSectionATS = 12,
    kOldSectionEmitter = 13,
    kOldSection20A01 = 100,
    kOldSection20D81 = 101,
};

// [SECTION] Object blocks

// Writes one object's whole block: 0x20100, SaveKZR, 0x20FFF. E_FAIL when
// the file did not take every record.
HRESULT WriteObjectBlock(CDiskFile& file, CKZRData& object);

// Routes the records of objects' blocks to their objects. A layout reader
// offers each record to Take in its turn among its other takers and, when
// none took a record, to KeepUnclaimed, so that records of newer versions
// stay with their object.
class CObjectBlockReader {
public:
    // Finds an installed part template by id (null when there is none).
    using PartResolver = std::function<CKZRParts*(std::uint32_t partId)>;

    CObjectBlockReader(CKZRDataList& list, PartResolver resolver);

    // 0x20100 makes the block's object through the factory with the saved id
    // (no part and type code 1: a group object; a part not installed or an id
    // in use: no object, and the block's records find no taker); 0x20FFF
    // ends the block; any other record goes to the current object's LoadKZR.
    // False when the record was not taken.
    bool Take(CChunkRecord& record);
    // Keeps a record that no reader took with the current object (nothing
    // without one, or when the object has stopped). True when kept.
    bool KeepUnclaimed(const CChunkRecord& record);
    // The object whose block is being read, or null.
    CKZRData* GetCurrent() const { return m_current; }

    // Reads records from the file's position up to the end of the file or a
    // damaged record, every record being an object block's (records no
    // object takes are kept). The number of objects made.
    int ReadAll(CDiskFile& file);

private:
    CKZRDataList& m_list;
    PartResolver m_resolver;
    CKZRData* m_current = nullptr;
};
